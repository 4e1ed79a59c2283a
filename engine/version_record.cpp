#include "version_record.h"

#include "worker_texts.h"
#include "write_all.h"

#include <QSaveFile>

#include <stdexcept>

std::string version_record_text(const QString &sdk_version, const QString &kordex_version)
{
    nlohmann::ordered_json record;
    record["sdk_version"] = sdk_version.toStdString();
    record["kordex_version"] = kordex_version.toStdString();
    return record.dump(4, ' ', true);
}

namespace
{

[[noreturn]] void fail_writing(const QString &file_path, const QSaveFile &file)
{
    throw std::runtime_error(
        worker_texts::file_failure(file_path, file.errorString()).toStdString());
}

} // namespace

void write_version_record(const QString &file_path, const QString &sdk_version,
                          const QString &kordex_version)
{
    const std::string text = version_record_text(sdk_version, kordex_version);
    // Written beside the old record and renamed over it, so a failure keeps the old one.
    // Where nothing may be created beside it, the record is rewritten where it stands.
    QSaveFile file(file_path);
    file.setDirectWriteFallback(true);
    // Unbuffered: a short write shows at once, before commit() could put it in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail_writing(file_path, file);
    if (!write_all(file, text.data(), static_cast<qint64>(text.size())))
        fail_writing(file_path, file);
    if (!file.commit())
        fail_writing(file_path, file);
}
