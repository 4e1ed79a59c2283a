#include "veltra_patcher.h"

#include "file_system_rules.h"
#include "log.h"
#include "patcher_texts.h"

Veltra_Patcher::Veltra_Patcher(ReleaseTable releases, WorkerOptions worker_options)
    : QObject(nullptr), download_thread(nullptr), support_list(std::move(releases)),
      worker_options(std::move(worker_options))
{
}

Veltra_Patcher::~Veltra_Patcher()
{
    // A worker's thread must end before the worker is destroyed; nothing asks it to stop,
    // so the end of the program waits for the run to finish by itself.
    retire(std::move(download_thread));
    for (const QPointer<DownloadThread> &worker : retired_workers) {
        if (worker) {
            worker->wait();
            delete worker.data();
        }
    }
}

bool Veltra_Patcher::install_veltra_patch(const QString &sdk_version, const QString &veltra_path)
{
    const ReleaseVersions versions = derive_versions(sdk_version);
    const StepList *sdk_list = support_list.find(sdk_version);
    if (!versions.kordex_version || !sdk_list || sdk_list->empty())
        return false;

    retire(std::move(download_thread));
    download_thread = std::make_unique<DownloadThread>(
        *sdk_list, veltra_path, versions.sdk_img_version, *versions.kordex_version, worker_options);
    // Values a replaced worker left queued must not reach the window: each connection
    // knows its worker's generation and drops what comes from an older one.
    const quint64 generation = ++worker_generation;
    connect(download_thread.get(), &DownloadThread::progress_signal, this,
            [this, generation](int value) {
                if (generation == worker_generation)
                    update_progress(value);
            });
    connect(download_thread.get(), &DownloadThread::error_signal, this,
            [this, generation](const QString &error_message) {
                if (generation == worker_generation)
                    handle_error(error_message);
            });
    download_thread->start();
    return true;
}

void Veltra_Patcher::update_progress(int value)
{
    emit progress_signal(value);
}

void Veltra_Patcher::handle_error(const QString &error_message)
{
    emit error_signal(error_message);
}

std::optional<VersionInfo> Veltra_Patcher::inquire_version(const QString &extract_to_path)
{
    const QString version_file_path = join_path(extract_to_path, QStringLiteral("version.json"));
    // A dangling link, or a path whose status cannot be read, counts as missing.
    if (!entry_exists(local_path(version_file_path))) {
        handle_error(patcher_texts::record_missing);
        VELTRA_LOG_INFO(patcher_texts::query_failed_log);
        return std::nullopt;
    }
    const VersionRecordRead record = read_version_record(version_file_path);
    if (!record.info)
        handle_error(patcher_texts::record_unreadable(version_file_path, record.failure));
    return record.info;
}

void Veltra_Patcher::retire(std::unique_ptr<DownloadThread> worker)
{
    if (!worker)
        return;
    // Only the newest worker's signals may reach the window.
    worker->disconnect(this);
    if (!worker->isRunning())
        return;
    DownloadThread *running = worker.release();
    connect(running, &QThread::finished, running, &QObject::deleteLater);
    if (running->isFinished())
        running->deleteLater(); // it ended before the connection was made
    retired_workers.emplace_back(running);
}
