#pragma once

#include "scratch_directory.h"
#include "step_operations.h"
#include "zip_fixture.h"

#include <QString>
#include <QStringList>
#include <QVector>

// What one operation left behind besides the disk.
struct Outcome {
    QString error;
    QStringList log;
    QString notices;
};

// A Veltra directory at <scratch>/tools/Veltra, with the downloads in ./tmp of the scratch
// working directory.
class Workspace
{
public:
    Workspace();

    QString path(const QString &relative) const { return scratch.filePath(relative); }
    QString veltra_dir() const { return path("tools/Veltra"); }
    QString board_dir() const { return path("tools/on_board"); }
    QString deploy_dir() const { return path("tools/Veltra/deploy"); }

    bool download(const QString &file_name, const QByteArray &content) const;
    bool download_zip(const QString &file_name, const QVector<ZipMember> &members) const;
    StepOperationInput step(const QString &operation, const QString &file_name) const;

private:
    ScratchDirectory scratch;
};

// Applies one operation with the log captured and the notices kept.
Outcome apply(const StepOperationInput &input, int &copy_count);

// `lines` with each "%D" replaced by `dest_path`.
QStringList with_dest_path(QStringList lines, const QString &dest_path);
