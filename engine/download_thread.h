#pragma once

#include "patch_step.h"
#include "worker_options.h"

#include <QString>
#include <QThread>

#include <atomic>

// Runs one installation of one release on its own thread: empties ./tmp, downloads and
// verifies each step's file, applies its operation, writes version.json and reports 100.
// Any failure ends the run with exactly one error_signal carrying its text.
class DownloadThread : public QThread
{
    Q_OBJECT

public:
    DownloadThread(StepList support_list, QString veltra_dir, QString sdk_img_version,
                   QString kordex_version, WorkerOptions options = {});
    ~DownloadThread() override;

    // The progress value that means the installation succeeded: the last one a run sends,
    // and only after version.json is written.
    static constexpr int finished_progress = 100;

    // 32 lowercase hex digits; throws std::runtime_error when the file cannot be read.
    static QString calculate_md5(const QString &file_path);

signals:
    void progress_signal(int value);
    void error_signal(const QString &error_message);

protected:
    void run() override;

private:
    void run_installation();
    void run_step(const PatchStep &patch_step, int &i, double &progress, double step);
    void download(const QString &url, const QString &local_filename, double progress, double step);

    const QString veltra_dir;
    const StepList support_list;
    const QString tmp_dir;
    const QString sdk_img_version;
    const QString kordex_version;
    const WorkerOptions options;
    // Set as run's last act and read on destruction. Whoever destroys a worker has waited for
    // its thread through Qt, whose futex-based locking ThreadSanitizer cannot see; this pair
    // states the same order in terms it understands.
    std::atomic<bool> run_returned{false};
};
