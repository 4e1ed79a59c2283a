#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// What a download needs from the head of one response. A status line starts it afresh, so
// what redirects and interim responses carried does not count for the final one.
struct ResponseHead {
    long status = 0;
    QByteArray reason;
    std::optional<QByteArray> content_length;
    bool has_location = false;

    // A status or header line as libcurl hands it over; header names match in any case.
    void take_line(const QByteArray &line);

    bool is_error_status() const;
    // libcurl follows every 3xx that names a Location and discards its body, and a 1xx is
    // interim: either way another response follows, and only the last one is the step's.
    bool another_response_follows() const;
    // Mostly ASCII; a phrase that is not valid UTF-8 is taken as Latin-1.
    QString reason_text() const;
    // 0 when no length was announced; fails for one that is not a whole number.
    qint64 announced_length() const;
};
