#include "url_names.h"

#include <QByteArray>
#include <curl/curl.h>

#include <memory>
#include <optional>

namespace
{

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The path component exactly as the URL text writes it: no percent-decoding, no dot-segment
// removal. Nothing when libcurl cannot parse the URL.
std::optional<QString> written_path(const QString &url)
{
    const UrlHandle parsed(curl_url(), &curl_url_cleanup);
    const QByteArray text = url.toUtf8();
    const unsigned int as_written = CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME;
    char *path = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.constData(), as_written) ||
        curl_url_get(parsed.get(), CURLUPART_PATH, &path, 0))
        return std::nullopt;
    const QString result = QString::fromUtf8(path);
    curl_free(path);
    return result;
}

QString after_last_slash(const QString &text)
{
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString file_name_of(const QString &url)
{
    return after_last_slash(url);
}

QString url_basename_of(const QString &url)
{
    // Such a URL is not fetched either; its name is then what follows its last "/".
    return after_last_slash(written_path(url).value_or(url));
}
