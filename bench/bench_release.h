#pragma once

#include "patch_step.h"
#include "release_table.h"
#include "worker_options.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>

// One release as the bench programs take it from their command line:
//   --veltra-dir DIR --ca-file CA [--release NAME] [--timeout SECONDS] OP MD5 URL [OP MD5 URL ...]
struct BenchRelease {
    QString release_name;
    StepList steps;
    QString veltra_dir;
    QString ca_file;
    int timeout_seconds = 0;

    // What the installation trusts: the bench's own CA, the program's time-outs.
    WorkerOptions worker_options() const;
    // A table holding only this release, under its name.
    ReleaseTable release_table() const;
};

// Nothing, after the reason was written to `errors`.
std::optional<BenchRelease> parse_bench_release(const QStringList &arguments, std::ostream &errors);

// The peak resident set of this program's own memory so far, in KiB (VmHWM). getrusage's
// ru_maxrss is not used for it: Linux carries the launching process's size across exec into
// it, so a bench started from a large parent would report the parent's memory.
long peak_rss_kib();

// getrusage's ru_maxrss, in KiB, for comparison.
long rusage_maxrss_kib();

// CPU time the process has used so far, user and system together, in seconds.
double cpu_seconds();

// One "bench <name> <value>" line on standard output, the form run_bench.py reads.
void print_figure(const char *name, double value);
void print_figure(const char *name, long value);
