#pragma once

#include "download_thread.h"
#include "release_table.h"
#include "version_record.h"
#include "worker_options.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The one engine object the window talks to: starts installations on a worker thread,
// relays the worker's signals on the GUI thread and reads the installed versions back.
class Veltra_Patcher : public QObject
{
    Q_OBJECT

public:
    explicit Veltra_Patcher(ReleaseTable releases = builtin_release_table(),
                            WorkerOptions worker_options = {});
    ~Veltra_Patcher() override;

    // Returns whether a worker was started; a name that is not a release starts nothing.
    bool install_veltra_patch(const QString &sdk_version, const QString &veltra_path);
    // The read record, or nothing after the problem was reported through error_signal.
    std::optional<VersionInfo> inquire_version(const QString &extract_to_path);

    const DownloadThread *current_worker() const { return download_thread.get(); }

signals:
    void progress_signal(int value);
    void error_signal(const QString &error_message);

public slots:
    void update_progress(int value);
    void handle_error(const QString &error_message);

private:
    void retire(std::unique_ptr<DownloadThread> worker);

    std::unique_ptr<DownloadThread> download_thread;
    const ReleaseTable support_list;
    const WorkerOptions worker_options;
    // Counts started workers; only the newest one's signals are relayed.
    quint64 worker_generation = 0;
    // Replaced workers whose thread was still running when they were replaced.
    std::vector<QPointer<DownloadThread>> retired_workers;
};
