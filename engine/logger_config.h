#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <string>

// Builds the named logger: level DEBUG, a console output (standard error, DEBUG) attached
// first and an append-mode UTF-8 file output (INFO) second, both flushed on every record.
// Throws std::runtime_error with the file system's text when the file cannot be opened;
// nothing is attached to the logger in that case.
// An output that fails to write loses that line only. For that, the set-up makes the process
// ignore SIGPIPE and puts /dev/null on any closed standard descriptor, which also keeps the
// deploy-code notices on standard output from ending the program or reaching the log file.
std::shared_ptr<spdlog::logger> logger_config(const std::string &log_path,
                                              const std::string &logging_name);
