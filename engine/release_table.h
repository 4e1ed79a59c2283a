#pragma once

#include "patch_step.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// Release name to ordered steps, kept in insertion order. Lookup is by exact text.
class ReleaseTable
{
public:
    ReleaseTable() = default;
    ReleaseTable(std::initializer_list<std::pair<QString, StepList>> releases);

    void add(const QString &release_name, StepList steps);
    // Nothing when the name is not a key.
    const StepList *find(const QString &release_name) const;
    QStringList names() const;

private:
    std::vector<std::pair<QString, StepList>> releases;
};

// The four image releases this installer knows.
ReleaseTable builtin_release_table();

struct ReleaseVersions {
    QString sdk_img_version;
    // Absent when the name holds no "_".
    std::optional<QString> kordex_version;
};

// The kordex version is the last "_"-separated field; the SDK image version is the name
// less its last two fields and their separators.
ReleaseVersions derive_versions(const QString &release_name);
