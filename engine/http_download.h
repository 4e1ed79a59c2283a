#pragma once

#include "worker_options.h"

#include <QString>
#include <QtGlobal>

// Takes the body of the final response of one GET, chunk by chunk.
class DownloadReceiver
{
public:
    virtual ~DownloadReceiver() = default;
    // Called once, as soon as the final response's headers are complete and its status has
    // passed: before its first chunk, also when the body is empty or never comes. total_size
    // is the announced length, 0 when none was sent.
    virtual void begin_body(qint64 total_size) = 0;
    // A throw ends the transfer; the exception reaches the caller of http_download.
    virtual void receive_chunk(const char *data, qint64 size) = 0;
};

// One HTTPS GET of `url` on a handle of its own, redirects followed. The body arrives in
// chunks of `block_size` bytes (the last may be shorter), counted after any content encoding
// is undone. Only silence ends a transfer: no byte for options.stall_timeout_seconds, before
// the response begins or between two of its bytes; a slow but moving peer is waited for.
// Throws std::runtime_error with the status text when the final response is 400-599 (whatever
// else was wrong with it), with what the receiver threw, or with the client's text.
void http_download(const QString &url, const WorkerOptions &options, qint64 block_size,
                   DownloadReceiver &receiver);
