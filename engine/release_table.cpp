/*
 * Holds the built-in releases with their download steps and splits a release name into its
 * versions. The table is a vector of pairs searched from the front, which keeps the order of
 * insertion for both lookup and listing. Version splitting works on the text of the name alone and
 * never consults the table.
 */
#include "release_table.h"

#include "release_files.h"

namespace
{

// The host ends without a slash and each path starts with one, so plain joining gives a valid URL;
// keep both that way.
PatchStep step(const char *path, const char *md5, const char *op)
{
    return PatchStep{QString::fromLatin1(release_files::download_host) + QString::fromLatin1(path),
                     QString::fromLatin1(md5), QString::fromLatin1(op)};
}

} // namespace

ReleaseTable::ReleaseTable(std::initializer_list<std::pair<QString, StepList>> initial)
{
    for (const auto &release : initial)
        add(release.first, release.second);
}

// Names are not checked for duplicates: a second entry is stored and listed, but find() keeps
// returning the first.
void ReleaseTable::add(const QString &release_name, StepList steps)
{
    releases.emplace_back(release_name, std::move(steps));
}

// The pointer leads into the table's own vector, so a later add() may invalidate it, as does the
// table's end.
const StepList *ReleaseTable::find(const QString &release_name) const
{
    for (const auto &release : releases) {
        if (release.first == release_name)
            return &release.second;
    }
    return nullptr;
}

QStringList ReleaseTable::names() const
{
    QStringList result;
    for (const auto &release : releases)
        result << release.first;
    return result;
}

// Steps stand in the order they are listed, kordex archive first and image last. Releases may
// share files, such as the source template in both lumivo entries.
ReleaseTable builtin_release_table()
{
    using namespace release_files;
    return ReleaseTable{
        {QStringLiteral("q560_lumivo_sdcard_v1.3_kordex_v2.7.0"),
         {step(kordex_2_7_path, kordex_2_7_md5, "unzip_kx"),
          step(board_program_1_3_path, board_program_1_3_md5, "copy"),
          step(source_template_path, source_template_md5, "unzip_code"),
          step(image_lumivo_1_3_path, image_lumivo_1_3_md5, "copy")}},
        {QStringLiteral("q560_lumivo_sdcard_v1.4_kordex_v2.8.0"),
         {step(kordex_2_8_path, kordex_2_8_md5, "unzip_kx"),
          step(board_program_1_4_path, board_program_1_4_md5, "copy"),
          step(source_template_path, source_template_md5, "unzip_code"),
          step(image_lumivo_1_4_path, image_lumivo_1_4_md5, "copy")}},
        {QStringLiteral("Lumivo-Q560_tinyscript_v0.4_sdk_v1.3_kordex_v2.7.0"),
         {step(kordex_2_7_path, kordex_2_7_md5, "unzip_kx"),
          step(ts_source_path, ts_source_md5, "unzip_code"),
          step(image_tinyscript_0_4_path, image_tinyscript_0_4_md5, "copy")}},
        {QStringLiteral("Lumivo-Q560_tinyscript_v0.5_sdk_v1.4_kordex_v2.8.0"),
         {step(kordex_2_8_path, kordex_2_8_md5, "unzip_kx"),
          step(ts_source_path, ts_source_md5, "unzip_code"),
          step(image_tinyscript_0_5_path, image_tinyscript_0_5_md5, "copy")}},
    };
}

// "q560_lumivo_sdcard_v1.3_kordex_v2.7.0" gives kordex version "v2.7.0"; the field "kordex" is
// dropped, leaving "q560_lumivo_sdcard_v1.3".
ReleaseVersions derive_versions(const QString &release_name)
{
    const int last_separator = release_name.lastIndexOf(QLatin1Char('_'));
    if (last_separator < 0)
        return ReleaseVersions{release_name, std::nullopt};

    const QString kordex_version = release_name.mid(last_separator + 1);
    const QString head = release_name.left(last_separator);
    const int dropped_field_separator = head.lastIndexOf(QLatin1Char('_'));
    // With a single separator there is no field to drop: "a_b" gives "a" and "b".
    const QString sdk_img_version =
        dropped_field_separator < 0 ? head : head.left(dropped_field_separator);
    return ReleaseVersions{sdk_img_version, kordex_version};
}
