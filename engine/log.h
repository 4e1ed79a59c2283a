#pragma once

#include <QString>
#include <spdlog/logger.h>

#include <memory>
#include <string_view>

// The program-wide logger. Start-up sets it once, before any other object exists;
// until then (and in tests that leave it unset) logging calls write nothing.
extern std::shared_ptr<spdlog::logger> logger;

namespace veltra
{

void log_info(const spdlog::source_loc &where, std::string_view text);
void log_info(const spdlog::source_loc &where, const QString &text);
void log_info(const spdlog::source_loc &where, const char *text);

} // namespace veltra

// A macro, so that each record names the file and line of its caller.
#define VELTRA_LOG_INFO(text)                                                                      \
    ::veltra::log_info(                                                                            \
        ::spdlog::source_loc{__FILE__, __LINE__, static_cast<const char *>(__func__)}, (text))
