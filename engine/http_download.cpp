#include "http_download.h"

#include "worker_texts.h"

#include <QByteArray>
#include <QFile>
#include <QTextCodec>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace
{

constexpr long max_redirects = 30;

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// Headers of the response being received. Each status line starts them afresh, so what
// redirects and interim responses carried does not count for the final one.
struct ResponseHead {
    long status = 0;
    QByteArray reason;
    std::optional<QByteArray> content_length;
};

bool is_error_status(long status)
{
    return status >= 400 && status <= 599;
}

// Reason phrases are mostly ASCII; anything that is not valid UTF-8 is taken as Latin-1.
QString decode_reason(const QByteArray &reason)
{
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(reason.constData(), reason.size(), &state);
    return state.invalidChars == 0 ? text : QString::fromLatin1(reason);
}

ResponseHead parse_status_line(const QByteArray &line)
{
    // "HTTP/1.1 404 Not Found": version, code, then the reason phrase, which may hold blanks.
    ResponseHead head;
    const int code_start = line.indexOf(' ') + 1;
    int code_end = line.indexOf(' ', code_start);
    if (code_end < 0)
        code_end = line.size();
    head.status = line.mid(code_start, code_end - code_start).toLong();
    head.reason = code_end < line.size() ? line.mid(code_end + 1) : QByteArray();
    return head;
}

std::optional<QByteArray> content_length_value(const QByteArray &line)
{
    const int colon = line.indexOf(':');
    if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length")
        return std::nullopt;
    return line.mid(colon + 1).trimmed();
}

qint64 parse_content_length(const std::optional<QByteArray> &value)
{
    if (!value)
        return 0;
    const bool only_digits =
        !value->isEmpty() &&
        std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; });
    bool converted = false;
    const qint64 length = only_digits ? value->toLongLong(&converted) : 0;
    if (!converted)
        fail(worker_texts::invalid_content_length);
    return length;
}

// The state of one GET between libcurl's callbacks. Callbacks must not throw into libcurl,
// so a failure is kept here and the transfer is refused.
class Transfer
{
public:
    Transfer(qint64 block_size, long stall_timeout_seconds, DownloadReceiver &receiver)
        : block_size(static_cast<size_t>(block_size)),
          stall_timeout(std::chrono::seconds(stall_timeout_seconds)), receiver(receiver)
    {
        chunk.reserve(this->block_size);
    }

    static size_t on_header(char *data, size_t size, size_t count, void *self)
    {
        return static_cast<Transfer *>(self)->guarded(size * count, [&] {
            return static_cast<Transfer *>(self)->take_header(QByteArray(data, int(size * count)));
        });
    }

    static size_t on_body(char *data, size_t size, size_t count, void *self)
    {
        return static_cast<Transfer *>(self)->guarded(size * count, [&] {
            return static_cast<Transfer *>(self)->take_body(data, size * count);
        });
    }

    // libcurl's low-speed check averages over its last seconds, so a body that stops after
    // data has flowed would be given up several seconds late; this measures the silence itself.
    static int on_progress(void *self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t)
    {
        return static_cast<Transfer *>(self)->watch_for_stall(downloaded) ? 1 : 0;
    }

    // After libcurl reported success: the last short chunk, or the start of an empty body.
    void finish()
    {
        if (!body_begun && !begin())
            return;
        if (!chunk.empty())
            deliver_chunk();
    }

    bool status_failed() const { return status_refused; }
    bool stalled() const { return stall_seen; }
    const ResponseHead &final_head() const { return head; }
    std::exception_ptr failure() const { return kept_failure; }

private:
    template <typename Step> size_t guarded(size_t accepted, Step step)
    {
        try {
            return step() ? accepted : CURL_WRITEFUNC_ERROR;
        } catch (...) {
            kept_failure = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
    }

    bool watch_for_stall(curl_off_t downloaded)
    {
        const auto now = std::chrono::steady_clock::now();
        if (downloaded != downloaded_so_far) {
            downloaded_so_far = downloaded;
            last_data = now;
        }
        stall_seen = last_data && now - *last_data >= stall_timeout;
        return stall_seen;
    }

    bool take_header(const QByteArray &line)
    {
        last_data = std::chrono::steady_clock::now();
        if (body_begun)
            return true; // trailers
        if (line.startsWith("HTTP/")) {
            head = parse_status_line(line.trimmed());
            return true;
        }
        if (line.trimmed().isEmpty())
            return status_passes();
        if (std::optional<QByteArray> value = content_length_value(line))
            head.content_length = std::move(value);
        return true;
    }

    bool take_body(const char *data, size_t size)
    {
        if (!body_begun && !begin())
            return false;
        while (size > 0) {
            const size_t taken = std::min(size, block_size - chunk.size());
            chunk.insert(chunk.end(), data, data + taken);
            data += taken;
            size -= taken;
            if (chunk.size() == block_size)
                deliver_chunk();
        }
        return true;
    }

    // An error status fails before any body reaches the receiver, so it leaves no file.
    bool status_passes()
    {
        status_refused = is_error_status(head.status);
        return !status_refused;
    }

    bool begin()
    {
        if (!status_passes())
            return false;
        receiver.begin_body(parse_content_length(head.content_length));
        body_begun = true;
        return true;
    }

    void deliver_chunk()
    {
        receiver.receive_chunk(chunk.data(), static_cast<qint64>(chunk.size()));
        chunk.clear();
    }

    const size_t block_size;
    const std::chrono::steady_clock::duration stall_timeout;
    DownloadReceiver &receiver;
    // When the last byte of this GET arrived; unset until the first one.
    std::optional<std::chrono::steady_clock::time_point> last_data;
    curl_off_t downloaded_so_far = 0;
    bool stall_seen = false;
    std::vector<char> chunk;
    ResponseHead head;
    bool body_begun = false;
    bool status_refused = false;
    std::exception_ptr kept_failure;
};

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

CurlHandle new_handle()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlHandle handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle)
        fail(worker_texts::client_unavailable);
    return handle;
}

template <typename Value> void set_option(CURL *handle, CURLoption option, Value value)
{
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK)
        fail(QString::fromUtf8(curl_easy_strerror(code)));
}

struct RequestTexts {
    QByteArray url;
    QByteArray ca_file;
};

void configure(CURL *handle, const RequestTexts &request, const WorkerOptions &options,
               char *error_buffer, Transfer &transfer)
{
    set_option(handle, CURLOPT_ERRORBUFFER, error_buffer);
    set_option(handle, CURLOPT_URL, request.url.constData());
    set_option(handle, CURLOPT_USERAGENT, worker_texts::user_agent);
    // The status texts need the reason phrase, which HTTP/2 does not carry.
    set_option(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    set_option(handle, CURLOPT_FOLLOWLOCATION, 1L);
    set_option(handle, CURLOPT_MAXREDIRS, max_redirects);
    set_option(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set_option(handle, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
    // A silent peer ends the transfer; a slow but moving one may take as long as it needs.
    set_option(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set_option(handle, CURLOPT_LOW_SPEED_TIME, options.stall_timeout_seconds);
    set_option(handle, CURLOPT_ACCEPT_ENCODING, "");
    set_option(handle, CURLOPT_NOSIGNAL, 1L);
    if (!request.ca_file.isEmpty())
        set_option(handle, CURLOPT_CAINFO, request.ca_file.constData());
    set_option(handle, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set_option(handle, CURLOPT_HEADERDATA, &transfer);
    set_option(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set_option(handle, CURLOPT_WRITEDATA, &transfer);
    set_option(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    set_option(handle, CURLOPT_XFERINFODATA, &transfer);
    set_option(handle, CURLOPT_NOPROGRESS, 0L);
}

QString effective_url(CURL *handle)
{
    char *url = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url);
    return url ? QString::fromUtf8(url) : QString();
}

QString client_failure_text(CURLcode code, const char *error_buffer)
{
    return error_buffer[0] != '\0' ? QString::fromUtf8(error_buffer)
                                   : QString::fromUtf8(curl_easy_strerror(code));
}

} // namespace

void http_download(const QString &url, const WorkerOptions &options, qint64 block_size,
                   DownloadReceiver &receiver)
{
    const RequestTexts request{url.toUtf8(), QFile::encodeName(options.ca_file)};
    char error_buffer[CURL_ERROR_SIZE] = {};
    Transfer transfer(block_size, options.stall_timeout_seconds, receiver);
    const CurlHandle handle = new_handle();
    configure(handle.get(), request, options, error_buffer, transfer);

    const CURLcode code = curl_easy_perform(handle.get());
    const QString final_url = effective_url(handle.get());
    if (transfer.failure())
        std::rethrow_exception(transfer.failure());
    if (code == CURLE_OK)
        transfer.finish();
    if (transfer.status_failed()) {
        const ResponseHead &head = transfer.final_head();
        fail(worker_texts::status_failure(head.status, decode_reason(head.reason), final_url));
    }
    if (transfer.stalled())
        fail(worker_texts::stalled_transfer(options.stall_timeout_seconds));
    if (code != CURLE_OK)
        fail(client_failure_text(code, error_buffer));
}
