#include "worker_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QObject>

namespace
{

constexpr unsigned long worker_wait_ms = 60000;

} // namespace

WorkerRun run_worker(const StepList &steps, const QString &veltra_dir, const WorkerOptions &options,
                     const QString &sdk_img_version, const QString &kordex_version)
{
    WorkerRun run;
    QObject receiver;
    DownloadThread worker(steps, veltra_dir, sdk_img_version, kordex_version, options);
    // The receiver lives on this thread, so the values come by queued delivery, as they
    // do to the coordinator.
    QObject::connect(&worker, &DownloadThread::progress_signal, &receiver, [&run](int value) {
        run.progress << value;
        if (!run.errors.isEmpty())
            ++run.values_after_error;
    });
    QObject::connect(&worker, &DownloadThread::error_signal, &receiver,
                     [&run](const QString &text) { run.errors << text; });
    worker.start();
    run.finished = worker.wait(worker_wait_ms);
    QCoreApplication::sendPostedEvents();
    if (!run.finished) {
        // Nothing stops a worker; wait for it so the object is not destroyed while it runs.
        worker.wait();
    }
    return run;
}

QString veltra_dir_in(const ScratchDirectory &scratch)
{
    const QString veltra_dir = scratch.filePath(QStringLiteral("Veltra"));
    QDir().mkpath(veltra_dir);
    return veltra_dir;
}

WorkerOptions options_for(const HttpsFixture &server)
{
    WorkerOptions options;
    options.ca_file = server.ca_file();
    // Connecting keeps its default: loading the system's CA list alone can take seconds in a
    // sanitizer build, and no test waits for a connection that never completes.
    options.stall_timeout_seconds = 1;
    return options;
}

PatchStep step_for(const QString &url, const QByteArray &content, const QString &op)
{
    return PatchStep{url, md5_hex(content), op};
}

QByteArray sample_content(int size, int seed)
{
    QByteArray content(size, Qt::Uninitialized);
    for (int index = 0; index < size; ++index)
        content[index] = static_cast<char>((index * 7 + index / 251 + seed) % 256);
    return content;
}
