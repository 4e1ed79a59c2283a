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

// Start-up's first step: `logger` becomes the logger "PatchLogger" writing to the console
// and to "veltra_patch.log" in the working directory. Throws as logger_config does.
void set_up_program_log();

void log_info(const spdlog::source_loc &where, std::string_view text);
void log_info(const spdlog::source_loc &where, const QString &text);
void log_info(const spdlog::source_loc &where, const char *text);

} // namespace veltra

// A macro, so that each record names the file and line of its caller.
#define VELTRA_LOG_INFO(text)                                                                      \
    ::veltra::log_info(                                                                            \
        ::spdlog::source_loc{__FILE__, __LINE__, static_cast<const char *>(__func__)}, (text))
