#include "version_record.h"

#include "failure.h"
#include "write_all.h"

#include <QFile>
#include <QSaveFile>
#include <nlohmann/json.hpp>

#include <string>

std::string version_record_text(const QString &sdk_version, const QString &kordex_version)
{
    nlohmann::ordered_json record;
    record["sdk_version"] = sdk_version.toStdString();
    record["kordex_version"] = kordex_version.toStdString();
    return record.dump(4, ' ', true);
}

namespace
{

std::optional<QString> member_text(const nlohmann::json &record, const char *member)
{
    const auto found = record.find(member);
    if (found == record.end() || found->is_null())
        return std::nullopt;
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>());
    return QString::fromStdString(found->dump());
}

VersionInfo version_info(const nlohmann::json &record)
{
    if (!record.is_object())
        return VersionInfo{};
    return VersionInfo{true, member_text(record, "sdk_version"),
                       member_text(record, "kordex_version")};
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
        fail_on_file(file);
    if (!write_all(file, text.data(), static_cast<qint64>(text.size())))
        fail_on_file(file);
    if (!file.commit())
        fail_on_file(file);
}

VersionRecordRead read_version_record(const QString &file_path)
{
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return VersionRecordRead{std::nullopt, file.errorString()};
    const QByteArray content = file.readAll();
    file.close();
    try {
        return VersionRecordRead{version_info(nlohmann::json::parse(
                                     content.constData(), content.constData() + content.size())),
                                 QString()};
    } catch (const nlohmann::json::exception &failure) {
        return VersionRecordRead{std::nullopt, QString::fromUtf8(failure.what())};
    }
}
