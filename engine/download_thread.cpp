/*
 * Carries out an installation on a worker thread, one step after another, and reports to the
 * outside only through signals. For each step the body streams through StepFile into ./tmp, its
 * digest is compared, and only then is the step's operation applied to the installation directory.
 * Failures travel as exceptions from any depth up to run, which turns them into one error signal,
 * so no later step or record follows a failure. Progress is kept as a fraction and cut to an
 * integer only when it is sent.
 */
#include "download_thread.h"

#include "failure.h"
#include "file_md5.h"
#include "file_system_rules.h"
#include "http_download.h"
#include "log.h"
#include "step_operations.h"
#include "url_names.h"
#include "version_record.h"
#include "worker_texts.h"
#include "write_all.h"

#include <QFile>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

namespace
{

// Size of the chunks handed to StepFile, and so the spacing of the progress signals; the last
// chunk may be shorter.
constexpr qint64 block_size = 102400;

// The value sent for a chunk: its share of the step, never past the step's end, even when
// the decoded body outgrows the announced length. No announced length, no movement.
int chunk_progress(double progress, double step, qint64 downloaded_size, qint64 total_size)
{
    // With progress 45 and step 45 the end is 90. After 50 of 200 bytes the share is 11.25, cut to
    // 11, so 56 is sent; after 300 of 200 bytes the sum would be 112 and is held at 90.
    const int step_end = static_cast<int>(progress + step);
    if (total_size <= 0)
        return static_cast<int>(progress);
    const int download_progress = static_cast<int>(static_cast<double>(downloaded_size) /
                                                   static_cast<double>(total_size) * step);
    return std::min(static_cast<int>(progress + download_progress), step_end);
}

// The step's file in ./tmp, made only once the response has passed its status check.
class StepFile final : public DownloadReceiver
{
public:
    StepFile(const QString &local_filename, std::function<void(qint64, qint64)> on_chunk)
        : file(local_filename), on_chunk(std::move(on_chunk))
    {
    }

    void begin_body(qint64 announced_size) override
    {
        total_size = announced_size;
        // Unbuffered, so a failing write is reported by the write itself.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            fail_on_file(file);
    }

    void receive_chunk(const char *data, qint64 size) override
    {
        // Written before it is counted, so progress never covers bytes that failed to reach the
        // file. An exception thrown here is kept by the transfer and rethrown by http_download.
        if (!write_all(file, data, size))
            fail_on_file(file);
        downloaded_size += size;
        on_chunk(downloaded_size, total_size);
    }

    void close() { file.close(); }

private:
    QFile file;
    std::function<void(qint64, qint64)> on_chunk;
    qint64 total_size = 0;
    qint64 downloaded_size = 0;
};

} // namespace

DownloadThread::DownloadThread(StepList support_list, QString veltra_dir, QString sdk_img_version,
                               QString kordex_version, WorkerOptions options)
    : QThread(nullptr), veltra_dir(std::move(veltra_dir)), support_list(std::move(support_list)),
      tmp_dir(QStringLiteral("./tmp")), sdk_img_version(std::move(sdk_img_version)),
      kordex_version(std::move(kordex_version)), options(std::move(options))
{
}

DownloadThread::~DownloadThread()
{
    // The loaded value is discarded; the call is there for its ordering, paired with the release
    // store at the end of run.
    run_returned.load(std::memory_order_acquire);
}

QString DownloadThread::calculate_md5(const QString &file_path)
{
    return md5_of_file(file_path);
}

void DownloadThread::run()
{
    // The one place a failure of the run ends up: one error text, then nothing.
    try {
        run_installation();
    } catch (const std::exception &failure) {
        // fail stores its text as UTF-8, so it is decoded the same way here.
        emit error_signal(QString::fromUtf8(failure.what()));
    } catch (...) {
        emit error_signal(worker_texts::unknown_failure);
    }
    // Reached after a failure too, since both handlers fall through to it.
    run_returned.store(true, std::memory_order_release);
}

void DownloadThread::run_installation()
{
    int i = 0;
    // Comes before any download, so files left by an earlier run cannot mix with this one's. The
    // path is relative to the process's working directory.
    renew_directory(local_path(tmp_dir));
    double progress = 0;
    // The steps share 90 points and the rest is left for the final 100. Four steps get 22.5 each
    // and end at 22, 45, 67 and 90.
    const double step = 90.0 / static_cast<double>(support_list.size());
    VELTRA_LOG_INFO(worker_texts::download_started);

    for (const PatchStep &patch_step : support_list)
        run_step(patch_step, i, progress, step);

    VELTRA_LOG_INFO(worker_texts::installation_done);
    VELTRA_LOG_INFO(worker_texts::record_writing);
    // Reached only when every step has returned without throwing, so a failed run does not write
    // the record.
    write_version_record(join_path(veltra_dir, QStringLiteral("version.json")), sdk_img_version,
                         kordex_version);
    VELTRA_LOG_INFO(worker_texts::sdk_version_written(sdk_img_version));
    VELTRA_LOG_INFO(worker_texts::kordex_version_written(kordex_version));
    emit progress_signal(finished_progress);
}

void DownloadThread::run_step(const PatchStep &patch_step, int &i, double &progress, double step)
{
    const QString &url = patch_step.url;
    const QString &expected_md5 = patch_step.md5;
    const QString file_name = file_name_of(url);
    const QString local_filename = tmp_dir + QLatin1Char('/') + file_name;
    const QString url_basename = url_basename_of(url);

    VELTRA_LOG_INFO(worker_texts::download_step(url_basename));
    download(url, local_filename, progress, step);

    VELTRA_LOG_INFO(worker_texts::verify_step(url_basename));
    const QString file_md5 = calculate_md5(local_filename);
    // An exact, case-sensitive comparison: calculate_md5 gives lowercase hex, so the expected
    // digest must be lowercase as well. A mismatch throws before the installation directory is
    // touched by this step.
    if (file_md5 != expected_md5)
        fail(worker_texts::md5_mismatch(file_name, expected_md5, file_md5));
    VELTRA_LOG_INFO(worker_texts::verified_step(url_basename));

    apply_step_operation(StepOperationInput{patch_step.op, local_filename, file_name, veltra_dir},
                         i, *options.notices);

    // The fraction is carried on uncut, so rounding does not add up: seven steps of about 12.857
    // send 12, 25, 38, where summing cut values would give 12, 24, 36.
    progress += step;
    emit progress_signal(static_cast<int>(progress));
}

void DownloadThread::download(const QString &url, const QString &local_filename, double progress,
                              double step)
{
    // Runs on the worker thread inside http_download, which blocks until the transfer ends, so the
    // captured references stay valid.
    StepFile step_file(local_filename, [&](qint64 downloaded_size, qint64 total_size) {
        emit progress_signal(chunk_progress(progress, step, downloaded_size, total_size));
    });
    http_download(url, options, block_size, step_file);
    // Closed before the digest reads it; on a failure the destructor closes it.
    step_file.close();
}
