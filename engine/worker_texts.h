#pragma once

#include <QString>

// Every text the download worker and its HTTPS client send, log or put on the wire.
namespace worker_texts
{

// Ends in "537.3" on purpose: the download host has always been sent exactly this.
inline constexpr char user_agent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                                     "(KHTML, like Gecko) Chrome/58.0.3029.110 Safari/537.3";

inline const QString download_started = QStringLiteral("SDK资源开始下载");
inline const QString installation_done = QStringLiteral("SDK环境装载完成");
inline const QString record_writing = QStringLiteral("开始写入版本号...");

inline QString download_step(const QString &url_basename)
{
    return QStringLiteral("开始下载") + url_basename;
}

inline QString verify_step(const QString &url_basename)
{
    return QStringLiteral("开始校验") + url_basename + QStringLiteral("的md5");
}

inline QString verified_step(const QString &url_basename)
{
    return url_basename + QStringLiteral("md5校验完成");
}

inline QString sdk_version_written(const QString &sdk_img_version)
{
    return QStringLiteral("写入sdk版本号为：") + sdk_img_version;
}

inline QString kordex_version_written(const QString &kordex_version)
{
    return QStringLiteral("写入kordex版本号为：") + kordex_version;
}

inline QString md5_mismatch(const QString &file_name, const QString &expected_md5,
                            const QString &file_md5)
{
    return QStringLiteral("MD5 verification failed for ") + file_name +
           QStringLiteral(". Expected: ") + expected_md5 + QStringLiteral(", Got: ") + file_md5;
}

inline QString status_failure(long status, const QString &reason, const QString &final_url)
{
    const QString kind =
        status < 500 ? QStringLiteral(" Client Error: ") : QStringLiteral(" Server Error: ");
    return QString::number(status) + kind + reason + QStringLiteral(" for url: ") + final_url;
}

// libcurl's own words for the lengths it rejects itself, so a bad length always reads the same.
inline const QString invalid_content_length = QStringLiteral("Invalid Content-Length: value");

// Worded as libcurl words its own low-speed failure, so every stall reads the same.
inline QString stalled_transfer(long stall_timeout_seconds)
{
    return QStringLiteral(
               "Operation too slow. Less than 1 bytes/sec transferred the last %1 seconds")
        .arg(stall_timeout_seconds);
}

// A file-system failure: the path, then the system's own words.
inline QString file_failure(const QString &path, const QString &cause)
{
    return path + QStringLiteral(": ") + cause;
}

inline const QString client_unavailable = QStringLiteral("libcurl 无法创建下载会话");
inline const QString unknown_failure = QStringLiteral("未知错误");

} // namespace worker_texts
