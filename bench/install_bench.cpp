// Runs one installation through DownloadThread, with no window, and reports its wall time,
// CPU time and the process's peak resident memory as "bench <name> <value>" lines.
//   install_bench --veltra-dir DIR --ca-file CA [--timeout S] OP MD5 URL [OP MD5 URL ...]
// Exit status: 0 after 100, 1 after an error text, 2 for bad arguments, 3 on time-out.

#include "bench_release.h"
#include "download_thread.h"
#include "log.h"
#include "logger_config.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdlib>
#include <iostream>

namespace
{

struct RunOutcome {
    bool succeeded = false;
    QString error_message;
    qint64 elapsed_ns = 0;
    long progress_values = 0;
};

// The worker cannot be stopped, and destroying it while it runs is not allowed either.
[[noreturn]] void give_up(int timeout_seconds)
{
    std::cerr << "installation did not end within " << timeout_seconds << " s\n";
    std::_Exit(3);
}

RunOutcome run_installation(const BenchRelease &release)
{
    const ReleaseVersions versions = derive_versions(release.release_name);
    DownloadThread worker(release.steps, release.veltra_dir, versions.sdk_img_version,
                          versions.kordex_version.value_or(QString()), release.worker_options());
    RunOutcome outcome;
    QElapsedTimer clock;
    // Values cross to this thread queued, as they reach the coordinator in the program.
    QObject::connect(&worker, &DownloadThread::progress_signal, qApp, [&](int value) {
        ++outcome.progress_values;
        if (value != DownloadThread::finished_progress)
            return;
        outcome.elapsed_ns = clock.nsecsElapsed();
        outcome.succeeded = true;
        QCoreApplication::quit();
    });
    QObject::connect(&worker, &DownloadThread::error_signal, qApp,
                     [&](const QString &error_message) {
                         outcome.elapsed_ns = clock.nsecsElapsed();
                         outcome.error_message = error_message;
                         QCoreApplication::quit();
                     });
    QTimer::singleShot(release.timeout_seconds * 1000, qApp,
                       [&] { give_up(release.timeout_seconds); });
    clock.start();
    worker.start();
    QCoreApplication::exec();
    worker.wait();
    return outcome;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::optional<BenchRelease> release =
        parse_bench_release(QCoreApplication::arguments(), std::cerr);
    if (!release)
        return 2;
    // The program's own log set-up, so its cost counts as it does in the program.
    logger = logger_config("veltra_patch.log", "PatchLogger");

    const RunOutcome outcome = run_installation(*release);
    if (!outcome.succeeded) {
        std::cerr << "installation failed: " << outcome.error_message.toStdString() << '\n';
        return 1;
    }
    print_figure("wall_seconds", static_cast<double>(outcome.elapsed_ns) / 1e9);
    print_figure("cpu_seconds", cpu_seconds());
    print_figure("peak_rss_kib", peak_rss_kib());
    print_figure("rusage_maxrss_kib", rusage_maxrss_kib());
    print_figure("progress_values", outcome.progress_values);
    return 0;
}
