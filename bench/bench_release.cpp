/*
 * Turns a bench program's arguments into a BenchRelease, and reads and prints the process's own
 * memory and CPU figures. Parsing comes first, then the check for required options and whole
 * triples, and only after both are the fields filled. A refusal writes its reason to the caller's
 * stream and yields no release. The measuring functions share no state with the parsing and read
 * the kernel's counters afresh on each call.
 */
#include "bench_release.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>

#include <sys/resource.h>

#include <cstdio>

namespace
{

constexpr int default_timeout_seconds = 600;
constexpr int values_per_step = 3;

const QCommandLineOption veltra_dir_option(QStringLiteral("veltra-dir"),
                                           QStringLiteral("The Veltra directory."),
                                           QStringLiteral("dir"));
const QCommandLineOption ca_file_option(QStringLiteral("ca-file"),
                                        QStringLiteral("CA certificate the server is trusted by."),
                                        QStringLiteral("file"));
const QCommandLineOption release_option(QStringLiteral("release"),
                                        QStringLiteral("Release name (default: the first one)."),
                                        QStringLiteral("name"));
const QCommandLineOption timeout_option(QStringLiteral("timeout"),
                                        QStringLiteral("Give up after this many seconds."),
                                        QStringLiteral("seconds"));

// Cuts the flat argument list into triples. PatchStep takes its values in the reverse of the
// command line's order, hence index + 2 first: for "OP MD5 URL" the URL is passed first and OP
// last. An incomplete triple at the end would be dropped, but check_parsed has refused such a list
// before.
StepList steps_of(const QStringList &values)
{
    StepList steps;
    for (int index = 0; index + values_per_step <= values.size(); index += values_per_step)
        steps.push_back(PatchStep{values.at(index + 2), values.at(index + 1), values.at(index)});
    return steps;
}

// Returns false so that a failed check can report and return in one statement.
bool report(std::ostream &errors, const QString &reason)
{
    errors << reason.toStdString() << '\n';
    return false;
}

bool check_parsed(const QCommandLineParser &parser, std::ostream &errors)
{
    if (!parser.isSet(veltra_dir_option) || !parser.isSet(ca_file_option))
        return report(errors, QStringLiteral("--veltra-dir and --ca-file are required"));
    const QStringList values = parser.positionalArguments();
    // Four values leave 4 % 3 = 1 and are refused, as is an empty list.
    if (values.isEmpty() || values.size() % values_per_step != 0)
        return report(errors, QStringLiteral("steps come as OP MD5 URL triples"));
    return true;
}

// A missing, non-numeric, zero or negative time-out is no error: "abc", "0" and "-5" all give 600.
int timeout_of(const QCommandLineParser &parser)
{
    bool is_number = false;
    const int seconds = parser.value(timeout_option).toInt(&is_number);
    return is_number && seconds > 0 ? seconds : default_timeout_seconds;
}

} // namespace

WorkerOptions BenchRelease::worker_options() const
{
    // Options other than the CA file keep the defaults of WorkerOptions.
    WorkerOptions options;
    options.ca_file = ca_file;
    return options;
}

ReleaseTable BenchRelease::release_table() const
{
    ReleaseTable table;
    table.add(release_name, steps);
    return table;
}

std::optional<BenchRelease> parse_bench_release(const QStringList &arguments, std::ostream &errors)
{
    QCommandLineParser parser;
    parser.addOptions({veltra_dir_option, ca_file_option, release_option, timeout_option});
    parser.addPositionalArgument(QStringLiteral("steps"), QStringLiteral("OP MD5 URL ..."));
    // parse, unlike process, does not end the program on bad arguments, so the caller chooses the
    // exit status. It expects the program's name as the first argument and skips it.
    if (!parser.parse(arguments)) {
        report(errors, parser.errorText());
        return std::nullopt;
    }
    if (!check_parsed(parser, errors))
        return std::nullopt;

    BenchRelease release;
    release.release_name = parser.isSet(release_option) ? parser.value(release_option)
                                                        : builtin_release_table().names().first();
    release.steps = steps_of(parser.positionalArguments());
    release.veltra_dir = parser.value(veltra_dir_option);
    release.ca_file = parser.value(ca_file_option);
    release.timeout_seconds = timeout_of(parser);
    return release;
}

long peak_rss_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // The loop ends on an empty read, since files in /proc report no usable size. A blank line
        // still holds its newline and does not end it.
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            // For "VmHWM:    5120 kB", mid(6) drops the label, trimming leaves "5120 kB" and the
            // first part gives 5120. Without such a line the function falls back to ru_maxrss.
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return rusage_maxrss_kib();
}

long rusage_maxrss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Joins whole seconds and microseconds: 2 s and 500000 us give 2.5.
    const auto seconds = [](const timeval &time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void print_figure(const char *name, double value)
{
    std::printf("bench %s %.6f\n", name, value);
    // Flushed at once, because standard output is block-buffered when it goes to a pipe.
    std::fflush(stdout);
}

void print_figure(const char *name, long value)
{
    std::printf("bench %s %ld\n", name, value);
    std::fflush(stdout);
}
