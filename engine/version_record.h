#pragma once

#include <QString>

#include <optional>
#include <string>

// version.json: {"sdk_version": ..., "kordex_version": ...}, indent 4, pure ASCII,
// no line feed after the closing brace.
std::string version_record_text(const QString &sdk_version, const QString &kordex_version);

// Replaces the record whole: a failed write leaves the previous record as it was. In a
// directory that the user may not write, a record that the user may write is emptied and
// written in place instead, where only a failure while writing leaves it cut short.
// Throws std::runtime_error with the file system's text.
void write_version_record(const QString &file_path, const QString &sdk_version,
                          const QString &kordex_version);

// What a read record says about the two versions. Any JSON value is accepted: a value that
// is not an object has neither member.
struct VersionInfo {
    bool is_object = false;
    // Each member's text: a JSON string as it stands, any other value as its JSON text.
    // Nothing when the member is missing or null.
    std::optional<QString> sdk_version;
    std::optional<QString> kordex_version;
};

// The record as read, or, when it cannot be opened, read or parsed, the cause's text.
struct VersionRecordRead {
    std::optional<VersionInfo> info;
    QString failure;
};

VersionRecordRead read_version_record(const QString &file_path);
