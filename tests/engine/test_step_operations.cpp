/*
 * Applies single patch steps to a workspace directory and compares the error, the log lines, the
 * notices and the resulting directory tree. Each test first arranges files and, where the case
 * needs one, a download, then passes one step to apply(), and then inspects the outcome and the
 * disk. The copy counter belongs to the test and is handed in; it stays at 0 throughout, since no
 * case here completes a copy. Where an operation must change nothing, a listing of the whole
 * workspace is taken after the arranging and compared again at the end.
 */
#include "step_workspace.h"
#include "tree_listing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace
{

// The complete log of a successful unzip_code, whatever stood in deploy before. A refused run
// stops after the first of these lines.
const QStringList unzip_code_lines{"开始deploy code路径初始化", "正在装载deploy code...",
                                   "deploy code装载完成。"};

// What stands in deploy before the deploy code is unpacked, and what the archive brings.
enum class DeployScene {
    // keep.txt and both sub-directories; the archive brings ts_source/new.ts.
    both_present,
    // No deploy directory; the archive brings ts_source/new.ts.
    missing,
    // No deploy directory; the archive has no members.
    missing_empty_archive,
    // keep.txt, a regular file named ts_source and source_template; the archive brings
    // other/new.ts.
    file_at_ts_source,
    // keep.txt, ts_source and a dangling link at source_template; the archive brings
    // ts_source/new.ts.
    dangling_source_template,
};

bool arrange_deploy(const QString &deploy, DeployScene scene)
{
    // The lambdas run only in the scenes that call them. They create no directories themselves and
    // rely on write_file to make the missing parents of a path such as ts_source/old/old.ts.
    const auto keep = [&] { return write_file(deploy + "/keep.txt", "kept"); };
    const auto ts_source = [&] { return write_file(deploy + "/ts_source/old/old.ts", "old"); };
    const auto source_template = [&] {
        return write_file(deploy + "/source_template/template.ts", "old");
    };
    switch (scene) {
    case DeployScene::both_present:
        return keep() && ts_source() && source_template();
    case DeployScene::missing:
    // Nothing is created, so deploy itself is absent when the operation starts.
    case DeployScene::missing_empty_archive:
        return true;
    case DeployScene::file_at_ts_source:
        return keep() && source_template() && write_file(deploy + "/ts_source", "a plain file");
    case DeployScene::dangling_source_template:
        return keep() && ts_source() &&
               make_symlink("../../../nowhere", deploy + "/source_template");
    }
    // Reached only by a value outside the enumeration. With no default label, a compiler can warn
    // when a new scene is left out of the switch.
    return false;
}

QVector<ZipMember> deploy_archive(DeployScene scene)
{
    switch (scene) {
    case DeployScene::missing_empty_archive:
        return {};
    // Brings another directory because ts_source is a regular file in this scene and stays one; a
    // member below ts_source/ would have to pass through that file.
    case DeployScene::file_at_ts_source:
        return {zip_file_member("other/new.ts", "new")};
    default:
        return {zip_file_member("ts_source/new.ts", "new")};
    }
}

} // namespace

// Lets Qt carry the enumeration in a QVariant, which addColumn and QFETCH need. It has to stand at
// global scope, after the enumeration and before its first use.
Q_DECLARE_METATYPE(DeployScene)

class TestStepOperations : public QObject
{
    Q_OBJECT

private slots:
    void unzip_kx_extracts_into_veltra_dir();
    void unzip_code_clears_subdirectories_data();
    void unzip_code_clears_subdirectories();
    void unzip_code_refuses_link_at_subdirectory();
    void failure_ends_operation_data();
    void failure_ends_operation();
    void unknown_operation_does_nothing_data();
    void unknown_operation_does_nothing();
};

void TestStepOperations::unzip_kx_extracts_into_veltra_dir()
{
    Workspace workspace;
    QVERIFY(write_file(workspace.veltra_dir() + "/keep.txt", "kept"));
    QVERIFY(write_file(workspace.veltra_dir() + "/lib/kx.so", "old library"));
    // The three members cover a file that replaces an existing one, a directory without content,
    // and a path that climbs out of the target. The leading ".." must be dropped, so the last one
    // ends up as Veltra/bin/kx.
    QVERIFY(workspace.download_zip("kordex.zip", {zip_file_member("lib/kx.so", "new library"),
                                                  zip_directory_member("include/"),
                                                  zip_file_member("../bin/kx", "tool")}));
    int copy_count = 0;

    const Outcome outcome = apply(workspace.step("unzip_kx", "kordex.zip"), copy_count);

    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.log, QStringList({"正在装载kordex环境...", "kordex环境装载完成"}));
    QCOMPARE(outcome.notices, QString());
    QCOMPARE(copy_count, 0);
    // Listed from tools, one level above the target, so that a member written next to Veltra
    // instead of inside it would show. keep.txt must survive: unpacking adds and replaces but does
    // not clear the directory first.
    QCOMPARE(list_tree(workspace.path("tools")),
             QStringList({"Veltra/", "Veltra/Run.bin: run", "Veltra/bin/", "Veltra/bin/kx: tool",
                          "Veltra/include/", "Veltra/keep.txt: kept", "Veltra/lib/",
                          "Veltra/lib/kx.so: new library"}));
    QVERIFY(QFileInfo::exists(workspace.path("tmp/kordex.zip")));
}

void TestStepOperations::unzip_code_clears_subdirectories_data()
{
    QTest::addColumn<DeployScene>("scene");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("deploy_listing");

    QTest::newRow("both present, archive brings one")
        << DeployScene::both_present << QStringList{"ts_source", "source_template"}
        << QStringList{"keep.txt: kept", "ts_source/", "ts_source/new.ts: new"};
    QTest::newRow("deploy missing") << DeployScene::missing << QStringList{}
                                    << QStringList{"ts_source/", "ts_source/new.ts: new"};
    // An empty listing: deploy must not exist afterwards.
    QTest::newRow("deploy missing, archive without members")
        << DeployScene::missing_empty_archive << QStringList{} << QStringList{};
    QTest::newRow("regular file named ts_source")
        << DeployScene::file_at_ts_source << QStringList{"source_template"}
        << QStringList{"keep.txt: kept", "other/", "other/new.ts: new", "ts_source: a plain file"};
    // A link whose target doesn't exist counts as no directory: it is reported that way and left
    // in place. A link to an existing directory is refused instead, as
    // unzip_code_refuses_link_at_subdirectory shows.
    QTest::newRow("dangling link at source_template")
        << DeployScene::dangling_source_template << QStringList{"ts_source"}
        << QStringList{"keep.txt: kept", "source_template -> ../../../nowhere", "ts_source/",
                       "ts_source/new.ts: new"};
}

void TestStepOperations::unzip_code_clears_subdirectories()
{
    QFETCH(DeployScene, scene);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, deploy_listing);

    Workspace workspace;
    const QString deploy = workspace.deploy_dir();
    QVERIFY(arrange_deploy(deploy, scene));
    QVERIFY(workspace.download_zip("code.zip", deploy_archive(scene)));
    int copy_count = 0;

    const Outcome outcome = apply(workspace.step("unzip_code", "code.zip"), copy_count);

    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.log, unzip_code_lines);
    QString notices;
    // One notice is expected for each sub-directory, ts_source first, whether or not it was there.
    // With only ts_source removed, the first line ends in "has been removed." and the second in
    // "does not exist or is not a directory."
    for (const QString directory : {"ts_source", "source_template"}) {
        const QString state = removed.contains(directory)
                                  ? " has been removed."
                                  : " does not exist or is not a directory.";
        notices += "Directory " + deploy + "/" + directory + state + "\n";
    }
    QCOMPARE(outcome.notices, notices);
    if (deploy_listing.isEmpty())
        QVERIFY2(!QFileInfo::exists(deploy), "deploy made for an archive that brings nothing");
    else
        QCOMPARE(list_tree(deploy), deploy_listing);
    QCOMPARE(copy_count, 0);
}

// ts_source is a link to a real directory outside deploy. Clearing through it would delete files
// elsewhere, so the operation must fail with the link's path in the error. It must do so before it
// removes anything, which is why source_template has to survive too and no notice may appear.
void TestStepOperations::unzip_code_refuses_link_at_subdirectory()
{
    Workspace workspace;
    const QString deploy = workspace.deploy_dir();
    QVERIFY(write_file(workspace.path("elsewhere/kept.ts"), "kept"));
    QVERIFY(QDir().mkpath(deploy));
    QVERIFY(make_symlink(workspace.path("elsewhere"), deploy + "/ts_source"));
    QVERIFY(write_file(deploy + "/source_template/template.ts", "template"));
    QVERIFY(workspace.download_zip("code.zip", {zip_file_member("ts_source/new.ts", "new")}));
    // Taken from the workspace root so that it covers the link's target in elsewhere as well as
    // deploy.
    const QStringList before = list_tree(workspace.path("."));
    int copy_count = 0;

    const Outcome outcome = apply(workspace.step("unzip_code", "code.zip"), copy_count);

    QVERIFY2(outcome.error.contains(deploy + "/ts_source"), qPrintable(outcome.error));
    QCOMPARE(outcome.log, QStringList({"开始deploy code路径初始化"}));
    QCOMPARE(outcome.notices, QString());
    QCOMPARE(list_tree(workspace.path(".")), before);
}

// Failures that a worker's run can reach are rows of the worker's fault table; a download
// that vanished before its operation can only be staged here.
void TestStepOperations::failure_ends_operation_data()
{
    // "lines" holds the messages expected up to the failure, with %D standing for the board
    // directory until with_dest_path fills it in. "kept" is a path that must exist afterwards; an
    // empty one skips that check.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("kept");

    QTest::newRow("unzip_kx, missing download")
        << "unzip_kx" << QStringList{"正在装载kordex环境..."} << "";
    // The destination is made before the download is opened, so both messages about it appear and
    // the new directory remains after the failure.
    QTest::newRow("copy, missing download")
        << "copy" << QStringList{"开始拷贝镜像...", "'%D' 不存在，将被创建", "'%D' 创建成功"}
        << "tools/on_board";
}

void TestStepOperations::failure_ends_operation()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, lines);
    QFETCH(QString, kept);

    Workspace workspace;
    int copy_count = 0;

    // No step.file was ever placed in the workspace, so the operation itself has to notice that
    // and name the path in its error.
    const Outcome outcome = apply(workspace.step(operation, "step.file"), copy_count);

    QVERIFY2(!outcome.error.isEmpty(), "the operation reported success");
    QVERIFY2(outcome.error.contains("tmp/step.file"), qPrintable(outcome.error));
    QCOMPARE(outcome.log, with_dest_path(lines, workspace.board_dir()));
    QCOMPARE(copy_count, 0);
    if (!kept.isEmpty())
        QVERIFY(QFileInfo::exists(workspace.path(kept)));
}

// Operation names are compared exactly: a change of case, a blank, a line feed or a shortened form
// makes a different and therefore unknown name.
void TestStepOperations::unknown_operation_does_nothing_data()
{
    QTest::addColumn<QString>("operation");

    QTest::newRow("upper case") << "COPY";
    QTest::newRow("capitalised") << "Unzip_kx";
    QTest::newRow("trailing space") << "copy ";
    QTest::newRow("leading space") << " unzip_code";
    QTest::newRow("trailing line feed") << "unzip_code\n";
    QTest::newRow("prefix only") << "unzip";
    QTest::newRow("empty") << "";
}

void TestStepOperations::unknown_operation_does_nothing()
{
    QFETCH(QString, operation);

    Workspace workspace;
    // The stale image, the old deploy file and a valid archive give the known operations something
    // to change, so a name accepted by mistake would show up in the tree comparison.
    QVERIFY(write_file(workspace.board_dir() + "/stale.img.gz", "stale"));
    QVERIFY(write_file(workspace.deploy_dir() + "/ts_source/old.ts", "old"));
    QVERIFY(workspace.download_zip("step.zip", {zip_file_member("new.txt", "new")}));
    const QStringList before = list_tree(workspace.path("."));
    int copy_count = 0;

    const Outcome outcome = apply(workspace.step(operation, "step.zip"), copy_count);

    // An unknown operation is not an error. It ends without a message of any kind, so a caller
    // can't tell it from success by the outcome's error.
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.log, QStringList());
    QCOMPARE(outcome.notices, QString());
    QCOMPARE(copy_count, 0);
    QCOMPARE(list_tree(workspace.path(".")), before);
}

QTEST_GUILESS_MAIN(TestStepOperations)
#include "test_step_operations.moc"
