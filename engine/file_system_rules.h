#pragma once

#include <QString>

#include <string>

// The engine's file-system rules and path texts. Paths are plain texts; failures throw
// std::runtime_error naming the path and the cause.

// Both tests follow symbolic links, so a dangling link counts as missing.
bool entry_exists(const std::string &path);
bool is_directory(const std::string &path);

// Removes the directory at `path` with everything below it. Links inside are removed as
// links, never followed. Fails for a symbolic link at `path` itself (its target stays), for
// a non-directory and for a missing path.
void remove_directory_tree(const std::string &path);

// Creates `path` and its missing parents; fails when any entry, even a dangling link,
// already stands at `path`.
void create_new_directory(const std::string &path);

// Empties a scratch directory: removes the tree at `path` when any entry stands there, with
// the refusals of remove_directory_tree (so a symbolic link, even a dangling one, fails), then
// creates `path` and its missing parents; a directory that stands there by then is no error.
// Failures read as those of the two routines above.
void renew_directory(const std::string &path);

// Copies contents and permission bits, not times, replacing a file at `destination`.
void copy_file_replacing(const std::string &source, const std::string &destination);

// `directory` + "/" + `name`, with no doubled separator; an empty directory gives `name`.
std::string join_path(const std::string &directory, const std::string &name);
QString join_path(const QString &directory, const QString &name);

// The bytes Qt uses for `path`, so these rules meet the files that QFile reads and writes.
std::string local_path(const QString &path);

// `path` without its last component, from the text alone: trailing "/" separators are not a
// component, nothing is resolved. "Veltra" gives "", "/Veltra" and "/" give "/".
std::string parent_dir(const std::string &path);
