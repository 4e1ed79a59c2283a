/*
 * Runs the copy operation on scratch scenes and checks when on_board is renewed and what it holds
 * afterwards. The counter handed to apply() decides this: at 0 the directory is made anew before
 * the file goes in, at 1 it is kept, and each successful copy adds one. A test that plays a whole
 * run therefore keeps one counter and passes it through the steps in order. Expected log lines
 * carry %D, which is replaced by the directory's path before the comparison.
 */
#include "step_workspace.h"
#include "tree_listing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

namespace
{

const QStringList copy_lines_first_of_run_missing{"开始拷贝镜像...", "'%D' 不存在，将被创建",
                                                  "'%D' 创建成功", "拷贝 board.bin 至 %D",
                                                  "镜像拷贝完成"};
// An existing directory is removed and made again, so its creation is logged here too, after the
// line saying it was emptied.
const QStringList copy_lines_first_of_run_existing{
    "开始拷贝镜像...", "'%D' 已被清空", "'%D' 创建成功", "拷贝 board.bin 至 %D", "镜像拷贝完成"};
// With the counter above 0 the directory is not touched, so no line about emptying or creating it
// may appear.
const QStringList copy_lines_later{"开始拷贝镜像...", "拷贝 board.bin 至 %D", "镜像拷贝完成"};

} // namespace

class TestCopyOperation : public QObject
{
    Q_OBJECT

private slots:
    void copy_steps_data();
    void copy_steps();
    void release_renews_board_dir_once_data();
    void release_renews_board_dir_once();
    void second_run_empties_board_dir_again();
    void copy_replaces_file_with_permission_bits();
    void board_dir_beside_veltra_dir_data();
    void board_dir_beside_veltra_dir();
};

void TestCopyOperation::copy_steps_data()
{
    QTest::addColumn<bool>("board_dir_exists");
    QTest::addColumn<int>("copy_count");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("board_listing");

    QTest::newRow("first copy step, on_board missing")
        << false << 0 << copy_lines_first_of_run_missing << QStringList{"board.bin: board program"};
    QTest::newRow("first copy step, on_board holding files")
        << true << 0 << copy_lines_first_of_run_existing << QStringList{"board.bin: board program"};
    // Starting at 1 stands for a copy already made in this run, so both stale files must survive
    // beside the new one.
    QTest::newRow("later copy step keeps on_board")
        << true << 1 << copy_lines_later
        << QStringList{"board.bin: board program", "old/", "old/stale.txt: stale",
                       "stale.img.gz: stale"};
}

void TestCopyOperation::copy_steps()
{
    QFETCH(bool, board_dir_exists);
    QFETCH(int, copy_count);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, board_listing);

    Workspace workspace;
    if (board_dir_exists) {
        QVERIFY(write_file(workspace.board_dir() + "/stale.img.gz", "stale"));
        QVERIFY(write_file(workspace.board_dir() + "/old/stale.txt", "stale"));
    }
    QVERIFY(workspace.download("board.bin", "board program"));
    // apply() changes the counter in place, so the starting value is kept for the check that it
    // grew by exactly one.
    const int copy_count_before = copy_count;

    const Outcome outcome = apply(workspace.step("copy", "board.bin"), copy_count);

    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.log, with_dest_path(lines, workspace.board_dir()));
    QCOMPARE(outcome.notices, QString());
    QCOMPARE(copy_count, copy_count_before + 1);
    QCOMPARE(list_tree(workspace.board_dir()), board_listing);
    // The download must still be in ./tmp, which shows that the file was copied and not moved.
    QCOMPARE(read_file(workspace.path("tmp/board.bin")), QByteArray("board program"));
    QCOMPARE(list_tree(workspace.veltra_dir()), QStringList({"Run.bin: run"}));
}

void TestCopyOperation::release_renews_board_dir_once_data()
{
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<QStringList>("board_listing");

    // The first copy brings board.bin and the second image.img.gz. Finding both at the end proves
    // that the second copy did not empty the directory again.
    QTest::newRow("copy steps second and fourth")
        << QStringList{"unzip_kx", "copy", "unzip_code", "copy"}
        << QStringList{"board.bin: board program", "image.img.gz: image"};
    QTest::newRow("single copy step")
        << QStringList{"unzip_kx", "unzip_code", "copy"} << QStringList{"image.img.gz: image"};
}

void TestCopyOperation::release_renews_board_dir_once()
{
    QFETCH(QStringList, operations);
    QFETCH(QStringList, board_listing);

    Workspace workspace;
    QVERIFY(write_file(workspace.board_dir() + "/previous.img.gz", "previous run"));
    QVERIFY(workspace.download_zip("kordex.zip", {zip_file_member("kx.txt", "kx")}));
    QVERIFY(workspace.download_zip("code.zip", {zip_file_member("ts_source/main.ts", "code")}));
    QVERIFY(workspace.download("board.bin", "board program"));
    QVERIFY(workspace.download("image.img.gz", "image"));
    const int copy_steps = operations.count("copy");
    // One name per copy step, in the order of use. With two copies the list is board.bin,
    // image.img.gz; with one it is image.img.gz alone, so takeFirst() below never meets an empty
    // list.
    QStringList copied_files{"image.img.gz"};
    if (copy_steps == 2)
        copied_files.prepend("board.bin");

    // The counter lives outside the loop because all the steps belong to one run. Resetting it for
    // each step would make the second copy wipe out the first one's file.
    int copy_count = 0;
    QStringList log;
    for (const QString &operation : operations) {
        const QString file_name = operation == "unzip_kx"     ? "kordex.zip"
                                  : operation == "unzip_code" ? "code.zip"
                                                              : copied_files.takeFirst();
        const Outcome outcome = apply(workspace.step(operation, file_name), copy_count);
        QCOMPARE(outcome.error, QString());
        log << outcome.log;
    }

    // The unzip steps must leave the counter alone: four operations with two copies end at 2, not
    // 4.
    QCOMPARE(copy_count, copy_steps);
    QCOMPARE(list_tree(workspace.board_dir()), board_listing);
    const QString dest_path = workspace.board_dir();
    QCOMPARE(log.count("'" + dest_path + "' 已被清空"), 1);
    QCOMPARE(log.count("'" + dest_path + "' 创建成功"), 1);
    QCOMPARE(log.count("镜像拷贝完成"), copy_steps);
}

void TestCopyOperation::second_run_empties_board_dir_again()
{
    Workspace workspace;
    QVERIFY(workspace.download("board.bin", "board program"));
    QVERIFY(workspace.download("image.img.gz", "image"));

    int first_run_count = 0;
    QCOMPARE(apply(workspace.step("copy", "board.bin"), first_run_count).error, QString());
    QCOMPARE(apply(workspace.step("copy", "image.img.gz"), first_run_count).error, QString());
    QCOMPARE(list_tree(workspace.board_dir()),
             QStringList({"board.bin: board program", "image.img.gz: image"}));

    // A new run starts again at 0, although the directory still holds the first run's files. Going
    // on with the first counter, now 2, would keep board.bin.
    int second_run_count = 0;
    const Outcome outcome = apply(workspace.step("copy", "image.img.gz"), second_run_count);

    QCOMPARE(outcome.error, QString());
    QVERIFY(outcome.log.contains("'" + workspace.board_dir() + "' 已被清空"));
    QCOMPARE(list_tree(workspace.board_dir()), QStringList({"image.img.gz: image"}));
}

// The old file is longer than the new one, so a copy that overwrote it without cutting it short
// would leave a tail behind. The modes differ as well: 0600 on the old file must give way to 0751
// from the download.
void TestCopyOperation::copy_replaces_file_with_permission_bits()
{
    Workspace workspace;
    QVERIFY(write_file(workspace.board_dir() + "/board.bin", "an older and longer board program"));
    QCOMPARE(::chmod(QFile::encodeName(workspace.board_dir() + "/board.bin").constData(), 0600), 0);
    QVERIFY(workspace.download("board.bin", "board program"));
    QCOMPARE(::chmod(QFile::encodeName(workspace.path("tmp/board.bin")).constData(), 0751), 0);
    // Starting at 1 keeps the directory and thus the old file. At 0 the file would vanish with the
    // directory, and nothing would be replaced.
    int copy_count = 1;

    QCOMPARE(apply(workspace.step("copy", "board.bin"), copy_count).error, QString());

    QCOMPARE(read_file(workspace.board_dir() + "/board.bin"), QByteArray("board program"));
    QCOMPARE(permissions_of(workspace.board_dir() + "/board.bin"), mode_t(0751));
    QCOMPARE(copy_count, 2);
}

// The destination is formed from the text of the Veltra path by swapping its last part, after
// dropping a trailing separator. Dots stay as written, so tools/../Veltra gives tools/../on_board.
void TestCopyOperation::board_dir_beside_veltra_dir_data()
{
    QTest::addColumn<QString>("veltra_dir");
    QTest::addColumn<QString>("dest_path");

    QTest::newRow("relative") << "tools/Veltra"
                              << "tools/on_board";
    QTest::newRow("trailing separator") << "tools/Veltra/"
                                        << "tools/on_board";
    QTest::newRow("bare name") << "Veltra"
                               << "on_board";
    QTest::newRow("dot") << "./Veltra"
                         << "./on_board";
    QTest::newRow("dot dot stays unresolved") << "tools/../Veltra"
                                              << "tools/../on_board";
}

void TestCopyOperation::board_dir_beside_veltra_dir()
{
    QFETCH(QString, veltra_dir);
    QFETCH(QString, dest_path);

    Workspace workspace;
    // The system looks up every part of a path, so tools/../on_board can be reached only while
    // tools exists.
    QVERIFY(QDir().mkpath(workspace.path("tools")));
    QVERIFY(workspace.download("board.bin", "board program"));
    StepOperationInput input = workspace.step("copy", "board.bin");
    input.veltra_dir = veltra_dir;
    int copy_count = 0;

    const Outcome outcome = apply(input, copy_count);

    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.log, with_dest_path(copy_lines_first_of_run_missing, dest_path));
    // The relative destination is resolved against the scratch working directory, so the bare name
    // puts on_board at the scratch root and not under tools.
    QCOMPARE(read_file(workspace.path(dest_path + "/board.bin")), QByteArray("board program"));
}

QTEST_GUILESS_MAIN(TestCopyOperation)
#include "test_copy_operation.moc"
