#include "logger_config.h"

#include "failure.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

const char *const line_pattern = "%Y-%m-%d %H:%M:%S,%e: %-8* %16s %3#: %v";
const char level_name_flag = '*';

std::string upper_level_name(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
        return "TRACE";
    case spdlog::level::debug:
        return "DEBUG";
    case spdlog::level::info:
        return "INFO";
    case spdlog::level::warn:
        return "WARNING";
    case spdlog::level::err:
        return "ERROR";
    case spdlog::level::critical:
        return "CRITICAL";
    default:
        return "NOTSET";
    }
}

// spdlog's own level names are lower case; the log shows them upper case, padded as asked.
class UpperLevelFlag final : public spdlog::custom_flag_formatter
{
public:
    void format(const spdlog::details::log_msg &msg, const std::tm &,
                spdlog::memory_buf_t &dest) override
    {
        const std::string name = upper_level_name(msg.level);
        const size_t padding = padinfo_.width_ > name.size() ? padinfo_.width_ - name.size() : 0;
        const bool pad_before = padinfo_.side_ == spdlog::details::padding_info::pad_side::left;
        if (pad_before)
            dest.append(std::string(padding, ' '));
        dest.append(name);
        if (!pad_before)
            dest.append(std::string(padding, ' '));
    }

    std::unique_ptr<spdlog::custom_flag_formatter> clone() const override
    {
        return std::make_unique<UpperLevelFlag>();
    }
};

std::unique_ptr<spdlog::formatter> make_line_formatter()
{
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local,
                                                                 std::string("\n"));
    formatter->add_flag<UpperLevelFlag>(level_name_flag).set_pattern(line_pattern);
    return formatter;
}

std::shared_ptr<spdlog::logger> named_logger(const std::string &logging_name)
{
    if (auto existing = spdlog::get(logging_name))
        return existing;
    auto created = std::make_shared<spdlog::logger>(logging_name);
    spdlog::register_logger(created);
    return created;
}

// A write to a console whose reader has gone then fails like any other write (EPIPE) and loses
// that line, where SIGPIPE would end the process. The disposition is process-wide, so the
// deploy-code notices on standard output are covered too.
void survive_gone_readers()
{
    std::signal(SIGPIPE, SIG_IGN);
}

// A closed standard descriptor would be handed to the log file by the next open, and the
// console's lines (or the notices) would land in the file. /dev/null takes its place, so
// what is written there is lost, as it would be on the closed descriptor.
void occupy_closed_standard_descriptors()
{
    for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower ones are open by now, so open() returns exactly this number.
        static_cast<void>(::open("/dev/null", O_RDWR));
    }
}

// spdlog would create missing directories and retry; the log file is opened as it is named.
void open_for_append_or_throw(const std::string &log_path)
{
    std::FILE *file = std::fopen(log_path.c_str(), "ab");
    if (!file)
        fail("Cannot open log file '" + log_path + "': " + std::strerror(errno));
    std::fclose(file);
}

} // namespace

std::shared_ptr<spdlog::logger> logger_config(const std::string &log_path,
                                              const std::string &logging_name)
{
    survive_gone_readers();
    occupy_closed_standard_descriptors();
    auto configured = named_logger(logging_name);
    configured->set_level(spdlog::level::debug);
    // spdlog already lets each output fail on its own; its default report of a failed write
    // would add a line of its own to the console.
    configured->set_error_handler([](const std::string &) {});

    open_for_append_or_throw(log_path);
    auto file_output = std::make_shared<spdlog::sinks::basic_file_sink_mt>(log_path, false);
    file_output->set_level(spdlog::level::info);
    file_output->set_formatter(make_line_formatter());

    auto console_output = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    console_output->set_level(spdlog::level::debug);
    console_output->set_formatter(make_line_formatter());

    configured->sinks().push_back(console_output);
    configured->sinks().push_back(file_output);
    configured->flush_on(spdlog::level::trace);
    return configured;
}
