#include "download_thread.h"

// Placeholder until the worker lands.
DownloadThread::DownloadThread(StepList support_list, QString veltra_dir, QString sdk_img_version,
                               QString kordex_version, WorkerOptions options)
    : QThread(nullptr), veltra_dir(std::move(veltra_dir)), support_list(std::move(support_list)),
      tmp_dir(QStringLiteral("./tmp")), sdk_img_version(std::move(sdk_img_version)),
      kordex_version(std::move(kordex_version)), options(std::move(options))
{
}

QString DownloadThread::calculate_md5(const QString &)
{
    return {};
}

void DownloadThread::run()
{
    emit error_signal(QStringLiteral("not built yet"));
}

void DownloadThread::run_installation() {}
void DownloadThread::run_step(const PatchStep &, int &, double &, double) {}
