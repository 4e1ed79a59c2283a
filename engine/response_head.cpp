/*
 * Gathers status, reason, length and redirect target from a response's head, one line at a time,
 * and answers questions about them. Lines must arrive in order, since a status line wipes what
 * earlier ones left. The length is kept as raw text and checked only when announced_length() is
 * called, so a bad one on a redirect does no harm.
 */
#include "response_head.h"

#include "failure.h"
#include "worker_texts.h"

#include <QTextCodec>

#include <algorithm>

namespace
{

ResponseHead parse_status_line(const QByteArray &line)
{
    // "HTTP/1.1 404 Not Found": version, code, then the reason phrase, which may hold blanks.
    ResponseHead head;
    const int code_start = line.indexOf(' ') + 1;
    int code_end = line.indexOf(' ', code_start);
    // Without a reason phrase, as in "HTTP/2 200", the code runs to the end of the line and the
    // reason stays empty.
    if (code_end < 0)
        code_end = line.size();
    head.status = line.mid(code_start, code_end - code_start).toLong();
    head.reason = code_end < line.size() ? line.mid(code_end + 1) : QByteArray();
    return head;
}

// The value of a header line whose name is `lower_case_name`, in any case.
std::optional<QByteArray> header_value(const QByteArray &line, const QByteArray &lower_case_name)
{
    const int colon = line.indexOf(':');
    if (colon < 0 || line.left(colon).trimmed().toLower() != lower_case_name)
        return std::nullopt;
    return line.mid(colon + 1).trimmed();
}

} // namespace

// A repeated header overwrites the earlier value, and an empty Location counts as none.
void ResponseHead::take_line(const QByteArray &line)
{
    if (line.startsWith("HTTP/"))
        *this = parse_status_line(line.trimmed());
    else if (std::optional<QByteArray> value = header_value(line, "content-length"))
        content_length = std::move(value);
    else if (std::optional<QByteArray> location = header_value(line, "location"))
        has_location = !location->isEmpty();
}

bool ResponseHead::is_error_status() const
{
    return status >= 400 && status <= 599;
}

// Also true while status is still 0, before any status line has been taken.
bool ResponseHead::another_response_follows() const
{
    return status < 200 || (status >= 300 && status <= 399 && has_location);
}

QString ResponseHead::reason_text() const
{
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(reason.constData(), reason.size(), &state);
    return state.invalidChars == 0 ? text : QString::fromLatin1(reason);
}

qint64 ResponseHead::announced_length() const
{
    if (!content_length)
        return 0;
    const QByteArray &value = *content_length;
    // toLongLong alone would accept a sign, as in "+5" or "-5"; the digit check rejects these and
    // an empty value.
    const bool only_digits =
        !value.isEmpty() &&
        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    bool converted = false;
    const qint64 length = only_digits ? value.toLongLong(&converted) : 0;
    // Also catches digits too large for qint64, where the conversion itself reports failure.
    if (!converted)
        fail(worker_texts::invalid_content_length);
    return length;
}
