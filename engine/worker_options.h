#pragma once

#include <QString>

#include <iostream>

// What the program keeps at its defaults and tests may change: whom HTTPS trusts, how long
// a silent peer is waited for, and where the deploy-code notices are printed.
struct WorkerOptions {
    // Empty: libcurl's standard CA list.
    QString ca_file;
    long connect_timeout_seconds = 10;
    // No data for this long ends the transfer; the transfer as a whole has no limit.
    long stall_timeout_seconds = 10;
    std::ostream *notices = &std::cout;
};
