#pragma once

#include "patch_step.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// Prefix: for texts that carry something of the moment, such as a time in milliseconds.
enum class ErrorMatch { exact, prefix };

// What stands in the scratch root besides the usual scene: a Veltra directory holding Run.bin
// and an earlier version.json, and a directory "elsewhere" that no run may touch.
enum class Obstacle {
    none,
    tmp_file,
    tmp_link,
    tmp_dangling_link,
    // A file at Veltra/lib, where an archive member's directory must go.
    member_blocker,
    board_dir_file,
    board_dir_link,
    board_dir_dangling_link,
    record_directory,
    veltra_dir_file,
};

// One run that must fail, and what it must leave behind.
struct FaultCase {
    StepList steps;
    bool trust_fixture_ca = true;
    Obstacle obstacle = Obstacle::none;
    // How far any file of the process may grow during the run; 0 sets no limit.
    qint64 file_size_limit = 0;
    // "{scratch}" stands for the scratch root.
    QString error;
    ErrorMatch match = ErrorMatch::exact;
    QList<int> progress;
    // The last lines logged; empty when nothing may be logged at all.
    QStringList log_ending;
    // What ./tmp holds afterwards, when the run could make it a directory.
    QStringList tmp_entries;
    // Lines of the scratch root's listing that must be there afterwards.
    QStringList left_behind;
};
Q_DECLARE_METATYPE(FaultCase)

inline const QByteArray earlier_record =
    "{\n    \"sdk_version\": \"earlier\",\n    \"kordex_version\": \"v1\"\n}";

// Builds the scene below `root`; false when the disk refused.
bool arrange_scene(const QString &root, Obstacle obstacle);

bool obstructs_tmp(Obstacle obstacle);

// The listing of `root`, without what lies inside ./tmp, Veltra and on_board or the
// directories themselves: a file or a link standing at one of those names stays in it.
QStringList listing_outside_allowed_places(const QString &root);

// The listing lines of version.json and of anything named like it beside it.
QStringList record_listing(const QString &root);

bool error_matches(const QString &error, const QString &expected, ErrorMatch match);
