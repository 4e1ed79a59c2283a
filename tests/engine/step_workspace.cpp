/*
 * Builds the scene that one step operation runs in, then runs the operation and gathers its error
 * text, log and notices into one value that a test can compare.
 */
#include "step_workspace.h"

#include "log_capture.h"

#include <QtGlobal>

#include <sstream>
#include <stdexcept>

Workspace::Workspace()
{
    // As the scratch directory does, end the program rather than let a test run on half a scene.
    if (!write_file(veltra_dir() + "/Run.bin", "run"))
        qFatal("workspace: cannot write %s", qPrintable(veltra_dir() + "/Run.bin"));
}

bool Workspace::download(const QString &file_name, const QByteArray &content) const
{
    return write_file(path("tmp/" + file_name), content);
}

bool Workspace::download_zip(const QString &file_name, const QVector<ZipMember> &members) const
{
    return write_zip(path("tmp/" + file_name), members);
}

StepOperationInput Workspace::step(const QString &operation, const QString &file_name) const
{
    // The relative path finds what download() wrote only while the scratch directory is the
    // working directory.
    return {operation, "./tmp/" + file_name, file_name, veltra_dir()};
}

// A runtime_error becomes text in the outcome, while other exceptions pass through. The counter is
// the caller's, so it carries over from one operation to the next.
Outcome apply(const StepOperationInput &input, int &copy_count)
{
    LogCapture capture;
    std::ostringstream notices;
    Outcome outcome;
    try {
        apply_step_operation(input, copy_count, notices);
    } catch (const std::runtime_error &error) {
        outcome.error = QString::fromUtf8(error.what());
    }
    outcome.log = capture.messages();
    outcome.notices = QString::fromStdString(notices.str());
    return outcome;
}

QStringList with_dest_path(QStringList lines, const QString &dest_path)
{
    return lines.replaceInStrings("%D", dest_path);
}
