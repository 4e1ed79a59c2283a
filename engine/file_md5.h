#pragma once

#include <QString>

// MD5 of the file's bytes as 32 lowercase hex digits. The file is read in 1 MiB pieces, and
// each piece is fed to the digest in blocks of 4096 bytes. Throws std::runtime_error with
// worker_texts::file_failure's text when the file cannot be opened or read.
QString md5_of_file(const QString &file_path);
