/*
 * Builds the scratch directory for a run that must fail and gives the checks their views of what
 * is left. arrange_scene lays down a Veltra directory, an "elsewhere" directory and one obstacle;
 * the listing functions then filter list_tree to show stray entries or the version record, and
 * error_matches compares the error text.
 */
#include "fault_case.h"

#include "scratch_directory.h"
#include "tree_listing.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace
{

const QStringList allowed_places{"tmp", "Veltra", "on_board"};

bool arrange_veltra_dir(const QString &veltra_dir, Obstacle obstacle)
{
    // A plain file at this path can hold neither Run.bin nor a record, so nothing more is written.
    if (obstacle == Obstacle::veltra_dir_file)
        return write_file(veltra_dir, "not a directory");
    if (!write_file(veltra_dir + "/Run.bin", "run"))
        return false;
    // With version.json a directory that is not empty, no record file can be opened or renamed
    // into its place.
    if (obstacle == Obstacle::record_directory)
        return QDir().mkpath(veltra_dir + "/version.json/inside");
    return write_file(veltra_dir + "/version.json", earlier_record);
}

bool arrange_obstacle(const QString &root, Obstacle obstacle)
{
    const QString veltra_dir = root + "/Veltra";
    switch (obstacle) {
    case Obstacle::none:
        return true;
    case Obstacle::tmp_file:
        return write_file(root + "/tmp", "a file named tmp");
    case Obstacle::tmp_link:
        // The link leads to the directory holding kept.bin, so a run that writes or deletes
        // through it changes the listing.
        return make_symlink(root + "/elsewhere", root + "/tmp");
    case Obstacle::tmp_dangling_link:
        // Nothing in the scene creates "nowhere", so the link dangles.
        return make_symlink(root + "/nowhere", root + "/tmp");
    case Obstacle::member_blocker:
        return write_file(veltra_dir + "/lib", "a file named lib");
    case Obstacle::board_dir_file:
        return write_file(root + "/on_board", "a file named on_board");
    case Obstacle::board_dir_link:
        return make_symlink(root + "/elsewhere", root + "/on_board");
    case Obstacle::board_dir_dangling_link:
        return make_symlink(root + "/nowhere", root + "/on_board");
    // arrange_veltra_dir has already set these two up.
    case Obstacle::record_directory:
    case Obstacle::veltra_dir_file:
        return true;
    }
    return false;
}

} // namespace

bool arrange_scene(const QString &root, Obstacle obstacle)
{
    // The first refusal stops the chain, so a false result may leave a partly built scene.
    return write_file(root + "/elsewhere/kept.bin", "kept") &&
           arrange_veltra_dir(root + "/Veltra", obstacle) && arrange_obstacle(root, obstacle);
}

bool obstructs_tmp(Obstacle obstacle)
{
    return obstacle == Obstacle::tmp_file || obstacle == Obstacle::tmp_link ||
           obstacle == Obstacle::tmp_dangling_link;
}

QStringList listing_outside_allowed_places(const QString &root)
{
    QStringList lines = list_tree(root);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &line) {
                                   return std::any_of(allowed_places.begin(), allowed_places.end(),
                                                      [&line](const QString &place) {
                                                          // The added "/" limits the match to whole names:
                                                          // "tmp/a" is dropped, while "tmp" and "tmp2/a" stay.
                                                          return line.startsWith(place + "/");
                                                      });
                               }),
                lines.end());
    return lines;
}

QStringList record_listing(const QString &root)
{
    // Anchored only at the front, so a leftover such as Veltra/version.json.x is listed too.
    return list_tree(root).filter(QRegularExpression("^Veltra/version\\.json"));
}

bool error_matches(const QString &error, const QString &expected, ErrorMatch match)
{
    switch (match) {
    case ErrorMatch::exact:
        return error == expected;
    case ErrorMatch::prefix:
        return error.startsWith(expected);
    }
    return false;
}
