#include "http_download.h"

#include "failure.h"
#include "response_head.h"
#include "worker_texts.h"

#include <QByteArray>
#include <QFile>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace
{

constexpr long max_redirects = 30;
// How often a silent transfer wakes up to see whether the stall time has passed: the give-up
// comes at most this much after it.
constexpr int silence_check_ms = 100;

// How long the peer has sent nothing. Connecting is not waiting for data (the connect
// time-out bounds it), so the clock runs from the moment a request is ready to go out and
// starts afresh with every byte that comes in.
class SilenceWatch
{
public:
    explicit SilenceWatch(long stall_timeout_seconds)
        : stall_timeout(std::chrono::seconds(stall_timeout_seconds))
    {
    }

    void connecting() { heard_last.reset(); }
    void heard() { heard_last = std::chrono::steady_clock::now(); }

    // Body bytes as they come off the wire, before any content encoding is undone, so a
    // trickle that the decoder holds back still counts.
    void body_bytes_so_far(curl_off_t count)
    {
        if (count != body_bytes) {
            body_bytes = count;
            heard();
        }
    }

    bool stalled() const
    {
        return heard_last && std::chrono::steady_clock::now() - *heard_last >= stall_timeout;
    }

private:
    const std::chrono::steady_clock::duration stall_timeout;
    std::optional<std::chrono::steady_clock::time_point> heard_last;
    curl_off_t body_bytes = 0;
};

// The state of one GET between libcurl's callbacks. Callbacks must not throw into libcurl,
// so a failure is kept here and the transfer is refused.
class Transfer
{
public:
    Transfer(qint64 block_size, long stall_timeout_seconds, DownloadReceiver &receiver)
        : watch(stall_timeout_seconds), block_size(static_cast<size_t>(block_size)),
          receiver(receiver)
    {
        chunk.reserve(this->block_size);
    }

    static size_t on_header(char *data, size_t size, size_t count, void *self)
    {
        Transfer &transfer = *static_cast<Transfer *>(self);
        const size_t result = transfer.guarded(size * count, [&] {
            return transfer.take_header(QByteArray(data, int(size * count)));
        });
        // Once the line is handled, so that the silence after the headers is measured from
        // where the receiver saw them end.
        transfer.watch.heard();
        return result;
    }

    static size_t on_body(char *data, size_t size, size_t count, void *self)
    {
        return static_cast<Transfer *>(self)->guarded(size * count, [&] {
            return static_cast<Transfer *>(self)->take_body(data, size * count);
        });
    }

    // A new connection is being made (also after a redirect to another host).
    static int on_socket(void *self, curl_socket_t, curlsocktype)
    {
        static_cast<Transfer *>(self)->watch.connecting();
        return CURL_SOCKOPT_OK;
    }

    // Connected, TLS included; the request goes out now and the wait for data begins.
    static int on_request_ready(void *self, char *, char *, int, int)
    {
        static_cast<Transfer *>(self)->watch.heard();
        return CURL_PREREQFUNC_OK;
    }

    // After libcurl reported success: the last short chunk, or the start of a body that the
    // headers did not begin.
    void finish()
    {
        if (!body_begun && !begin())
            return;
        if (!chunk.empty())
            deliver_chunk();
    }

    SilenceWatch watch;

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

    bool take_header(const QByteArray &line)
    {
        if (body_begun)
            return true; // trailers
        if (line.trimmed().isEmpty())
            return head.another_response_follows() || begin();
        head.take_line(line);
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

    // The final response's headers are complete: its status first, so an error status wins
    // over a bad length and leaves no file; then the receiver opens its file.
    bool begin()
    {
        if (head.is_error_status())
            return false;
        receiver.begin_body(head.announced_length());
        body_begun = true;
        return true;
    }

    void deliver_chunk()
    {
        receiver.receive_chunk(chunk.data(), static_cast<qint64>(chunk.size()));
        chunk.clear();
    }

    const size_t block_size;
    DownloadReceiver &receiver;
    std::vector<char> chunk;
    ResponseHead head;
    bool body_begun = false;
    std::exception_ptr kept_failure;
};

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

void initialise_client()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHandle new_handle()
{
    initialise_client();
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
    set_option(handle, CURLOPT_ACCEPT_ENCODING, "");
    set_option(handle, CURLOPT_NOSIGNAL, 1L);
    if (!request.ca_file.isEmpty())
        set_option(handle, CURLOPT_CAINFO, request.ca_file.constData());
    set_option(handle, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set_option(handle, CURLOPT_HEADERDATA, &transfer);
    set_option(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set_option(handle, CURLOPT_WRITEDATA, &transfer);
    set_option(handle, CURLOPT_SOCKOPTFUNCTION, &Transfer::on_socket);
    set_option(handle, CURLOPT_SOCKOPTDATA, &transfer);
    set_option(handle, CURLOPT_PREREQFUNCTION, &Transfer::on_request_ready);
    set_option(handle, CURLOPT_PREREQDATA, &transfer);
}

void check_multi(CURLMcode code)
{
    if (code != CURLM_OK)
        fail(QString::fromUtf8(curl_multi_strerror(code)));
}

// One easy handle driven by a multi handle of its own, so that the wait for data can be
// watched between short polls; the call still blocks until the transfer ends.
class Drive
{
public:
    explicit Drive(CURL *easy) : easy(easy), multi(curl_multi_init())
    {
        if (!multi)
            fail(worker_texts::client_unavailable);
        const CURLMcode added = curl_multi_add_handle(multi, easy);
        if (added != CURLM_OK) {
            curl_multi_cleanup(multi);
            check_multi(added);
        }
    }

    ~Drive()
    {
        curl_multi_remove_handle(multi, easy);
        curl_multi_cleanup(multi);
    }

    Drive(const Drive &) = delete;
    Drive &operator=(const Drive &) = delete;

    // The transfer's own result, or nothing when the watch gave it up first.
    std::optional<CURLcode> run(SilenceWatch &watch)
    {
        for (;;) {
            int running = 0;
            check_multi(curl_multi_perform(multi, &running));
            if (running == 0)
                return result();
            watch.body_bytes_so_far(body_bytes());
            if (watch.stalled())
                return std::nullopt;
            check_multi(curl_multi_poll(multi, nullptr, 0, silence_check_ms, nullptr));
        }
    }

private:
    curl_off_t body_bytes() const
    {
        curl_off_t count = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &count);
        return count;
    }

    CURLcode result() const
    {
        int queued = 0;
        while (const CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE)
                return message->data.result;
        }
        return CURLE_OK;
    }

    CURL *const easy;
    CURLM *const multi;
};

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

    const std::optional<CURLcode> code = Drive(handle.get()).run(transfer.watch);
    const QString final_url = effective_url(handle.get());
    if (transfer.failure())
        std::rethrow_exception(transfer.failure());
    // Whatever else went wrong with an error response, its status is what the user is told.
    const ResponseHead &head = transfer.final_head();
    if (head.is_error_status())
        fail(worker_texts::status_failure(head.status, head.reason_text(), final_url));
    if (!code)
        fail(worker_texts::stalled_transfer(options.stall_timeout_seconds));
    if (*code != CURLE_OK)
        fail(client_failure_text(*code, error_buffer));
    transfer.finish();
}
