#pragma once

#include <QString>

#include <iosfwd>

// Standard output, where the program prints the deploy-code notices.
std::ostream &standard_notices();

// What the program keeps at its defaults and tests may change: whom HTTPS trusts, how long
// a silent peer is waited for, and where the deploy-code notices are printed.
struct WorkerOptions {
    // Empty: libcurl's standard CA list.
    QString ca_file;
    long connect_timeout_seconds = 10;
    // No data for this long ends the transfer; the transfer as a whole has no limit.
    long stall_timeout_seconds = 10;
    std::ostream *notices = &standard_notices();
};
