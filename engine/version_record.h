#pragma once

#include <QString>
#include <nlohmann/json.hpp>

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
