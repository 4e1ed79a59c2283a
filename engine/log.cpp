#include "log.h"

#include "logger_config.h"

#include <memory>

std::shared_ptr<spdlog::logger> logger;

namespace veltra
{

void set_up_program_log()
{
    std::atomic_store(&logger, logger_config("veltra_patch.log", "PatchLogger"));
}

void log_info(const spdlog::source_loc &where, std::string_view text)
{
    // An atomic copy: the worker logs while a test may swap the logger on the GUI thread.
    const std::shared_ptr<spdlog::logger> target = std::atomic_load(&logger);
    if (!target)
        return;
    // The text is passed as a view, never as a pattern, so '%' and braces stay as written.
    target->log(where, spdlog::level::info, spdlog::string_view_t(text.data(), text.size()));
}

void log_info(const spdlog::source_loc &where, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    log_info(where, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

void log_info(const spdlog::source_loc &where, const char *text)
{
    log_info(where, std::string_view(text));
}

} // namespace veltra
