#pragma once

#include <string>

// Extracts every member of the zip archive at `archive_path` below `target_dir`, in archive
// order and without a password. Each stored name is split at "/" and loses its empty, "."
// and ".." parts, so nothing lands outside the target; a backslash is an ordinary character.
// Missing directories are created on the way, files replace files, stored permissions and
// times are ignored, and entries the archive does not hold stay. A directory member whose
// name has no part left stands for the target itself; such a file member fails.
// Throws std::runtime_error naming the archive or member and the cause; what was extracted
// before the failure stays, and the archive is closed either way.
void extract_zip_archive(const std::string &archive_path, const std::string &target_dir);
