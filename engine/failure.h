#pragma once

#include "worker_texts.h"

#include <QFileDevice>
#include <QString>

#include <stdexcept>
#include <string>

// How the engine fails: a std::runtime_error carrying the failure's own text. In a run, the
// worker's one guard sends that text as the error text.
[[noreturn]] inline void fail(const std::string &text)
{
    throw std::runtime_error(text);
}

[[noreturn]] inline void fail(const QString &text)
{
    fail(text.toStdString());
}

// A file that cannot be opened, read or written: its name, then the system's own words.
[[noreturn]] inline void fail_on_file(const QFileDevice &file)
{
    fail(worker_texts::file_failure(file.fileName(), file.errorString()));
}
