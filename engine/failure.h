#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// How the engine fails: a std::runtime_error carrying the failure's own text, which the
// worker's one guard sends as the error text.
[[noreturn]] inline void fail(const std::string &text)
{
    throw std::runtime_error(text);
}

[[noreturn]] inline void fail(const QString &text)
{
    fail(text.toStdString());
}
