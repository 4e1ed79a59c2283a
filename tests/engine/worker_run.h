#pragma once

#include "download_expectations.h"
#include "download_thread.h"
#include "https_fixture.h"
#include "patch_step.h"
#include "proxy_environment.h"
#include "scratch_directory.h"
#include "worker_options.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What one worker sent, in the order it arrived on the test's thread.
struct WorkerRun {
    QList<int> progress;
    QStringList errors;
    // Progress values that arrived after an error text; a sound run has none.
    int values_after_error = 0;
    bool finished = false;
};

// Runs one worker on its own thread, waits (bounded) until the thread ends and delivers the
// signals that were queued for the test's thread.
WorkerRun run_worker(const StepList &steps, const QString &veltra_dir, const WorkerOptions &options,
                     const QString &sdk_img_version = QStringLiteral("sdk_v1"),
                     const QString &kordex_version = QStringLiteral("v9.9"));

// A fresh "Veltra" directory below the scratch directory.
QString veltra_dir_in(const ScratchDirectory &scratch);

// Trusts the fixture's CA and gives up on a silent peer after a second.
WorkerOptions options_for(const HttpsFixture &server);

// A step whose expected digest is that of `content`.
PatchStep step_for(const QString &url, const QByteArray &content,
                   const QString &op = QStringLiteral("none"));
// `size` bytes that do not repeat within a chunk, so a misplaced chunk changes the digest.
QByteArray sample_content(int size, int seed = 0);
