/*
 * Checks the version record as exact bytes, as a file that is replaced whole or left alone, and as
 * something that can be read back. Expected texts are put together by hand from values already
 * escaped, so the escaping under test never produces its own expectation. Most failures are
 * provoked inside the process and must surface as a std::runtime_error that begins with the path.
 * The case of a directory closed to writing needs a separate writer program, because root ignores
 * permission bits and a test run as root has to hand the write to another user.
 */
#include "file_size_limit.h"
#include "scratch_directory.h"
#include "version_record.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <stdexcept>
#include <unistd.h>

namespace
{

// Takes JSON values that are already encoded, quotes included: record("\"old\"", "\"v1\"") gives
// four lines with "old" and "v1" as the values and no line break after the closing brace.
QByteArray record(const QByteArray &sdk_value, const QByteArray &kordex_value)
{
    return "{\n    \"sdk_version\": " + sdk_value + ",\n    \"kordex_version\": " + kordex_value +
           "\n}";
}

// Mode 0555. On a directory this lets everyone enter and list it but stops anyone except root from
// creating, renaming or removing entries.
constexpr QFileDevice::Permissions read_execute_for_all =
    QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::ExeUser |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
// Mode 0755.
constexpr QFileDevice::Permissions owner_may_write = read_execute_for_all | QFileDevice::WriteOwner;
// Mode 0666, so that a record made by root can still be written by the unprivileged child.
constexpr QFileDevice::Permissions read_write_for_all =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
    QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther;

// setpriv's arguments that run the rest of its command line as nobody.
const QStringList as_nobody{"--reuid=65534", "--regid=65534", "--clear-groups"};

// Why a child cannot run as a user whom permission bits stop, or empty when it can. Only root
// has to give its privileges up, and the user it becomes must reach the scratch directory.
QString unprivileged_run_impossible(const QString &scratch_path)
{
    // An ordinary user is already bound by permission bits, so there is nothing to give up.
    if (::geteuid() != 0)
        return {};
    // Climbs from the parent of the scratch directory to the root and looks for execute permission
    // for others at each level; one closed level is enough to block the child. The scratch
    // directory itself is left out, since the test opens it later.
    for (QDir parent(scratch_path); parent.cdUp();) {
        if (!(QFileInfo(parent.path()).permissions() & QFileDevice::ExeOther))
            return parent.path() + " cannot be entered by other users";
        if (parent.isRoot())
            break;
    }
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        return "running as root without setpriv to give root up";
    // Finding setpriv is not enough, as the environment may forbid changing users. Running the
    // harmless command true with the same arguments shows whether it works, and merged channels
    // bring its complaint into the returned text.
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start("setpriv", as_nobody + QStringList{"true"});
    if (!probe.waitForFinished() || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        return "setpriv cannot give up root here: " + QString::fromLocal8Bit(probe.readAll());
    return {};
}

struct ChildWrite {
    // Stays at -1 when the child did not start, timed out or crashed. The test expects 0 or 1, so
    // such a run can never pass for a real result.
    int exit_code = -1;
    QString failure_text;
};

// Runs `writer` on `arguments`, as uid and gid 65534 when this process is root.
ChildWrite write_unprivileged(const QString &writer, const QStringList &arguments)
{
    QProcess child;
    // As root, setpriv comes first and the writer with its arguments follows as the command it
    // runs; otherwise the writer is started directly.
    if (::geteuid() == 0)
        child.start("setpriv", as_nobody + QStringList{writer} + arguments);
    else
        child.start(writer, arguments);
    if (!child.waitForFinished() || child.exitStatus() != QProcess::NormalExit)
        return {};
    return {child.exitCode(), QString::fromUtf8(child.readAllStandardError())};
}

// What stands in the way of writing Veltra/version.json.
enum class WriteObstacle { record_is_directory, veltra_dir_is_file, veltra_dir_missing };

// Returns false when the obstacle could not be set up. A missing directory needs no work, because
// the scratch directory starts without Veltra.
bool arrange_write_obstacle(const QString &veltra_dir, WriteObstacle obstacle)
{
    switch (obstacle) {
    case WriteObstacle::record_is_directory:
        // The nested directory serves as a witness: if it is still there after the failure, the
        // directory in the record's place was not cleared away.
        return QDir().mkpath(veltra_dir + "/version.json/inside");
    case WriteObstacle::veltra_dir_is_file:
        return write_file(veltra_dir, "a file");
    case WriteObstacle::veltra_dir_missing:
        return true;
    }
    return false;
}

} // namespace

// Needed for the enum to be stored in a data column and fetched again.
Q_DECLARE_METATYPE(WriteObstacle)

class TestVersionRecord : public QObject
{
    Q_OBJECT

private slots:
    void text_is_exact_data();
    void text_is_exact();
    void write_replaces_the_record_whole();
    void write_failures_data();
    void write_failures();
    void failed_write_keeps_the_old_record();
    void read_gives_back_what_was_written();
    void unwritable_directory_data();
    void unwritable_directory();
};

void TestVersionRecord::text_is_exact_data()
{
    QTest::addColumn<QString>("sdk_version");
    QTest::addColumn<QString>("kordex_version");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("release 1") << "q560_lumivo_sdcard_v1.3"
                               << "v2.7.0" << record("\"q560_lumivo_sdcard_v1.3\"", "\"v2.7.0\"");
    QTest::newRow("empty texts") << ""
                                 << "" << record("\"\"", "\"\"");
    // The second text covers the edges of printable ASCII, from space to tilde, which must stay as
    // they are.
    QTest::newRow("quotes and backslash escaped, slash not")
        << "say \"hi\" \\ a/b"
        << " !~" << record("\"say \\\"hi\\\" \\\\ a/b\"", "\" !~\"");
    QTest::newRow("non-ASCII as lowercase UTF-16 escapes")
        << QString::fromUtf8("Veltra é 中文") << QString::fromUtf8("ÿ")
        << record("\"Veltra \\u00e9 \\u4e2d\\u6587\"", "\"\\u00ff\"");
    // U+1F600 minus 0x10000 is 0xF600. Its upper ten bits, 0x3D, give d83d and its lower ten,
    // 0x200, give de00.
    QTest::newRow("beyond U+FFFF as a surrogate pair")
        << QString::fromUtf8("v😀") << QString::fromUtf8("𝄞")
        << record("\"v\\ud83d\\ude00\"", "\"\\ud834\\udd1e\"");
    QTest::newRow("control characters and DEL")
        << QString::fromLatin1("\b\f\n\r\t") << QString::fromLatin1("\x01\x1f\x7f")
        << record("\"\\b\\f\\n\\r\\t\"", "\"\\u0001\\u001f\\u007f\"");
}

void TestVersionRecord::text_is_exact()
{
    QFETCH(QString, sdk_version);
    QFETCH(QString, kordex_version);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(version_record_text(sdk_version, kordex_version)), expected);
}

void TestVersionRecord::write_replaces_the_record_whole()
{
    ScratchDirectory scratch;
    const QString path = scratch.filePath("version.json");
    // Longer than the new record, so leftovers of the old content would show if the file were
    // overwritten without being cut.
    QVERIFY(write_file(path, QByteArray(500, 'x')));

    write_version_record(path, "q560_lumivo_sdcard_v1.4", QString::fromUtf8("v2.8.0é"));

    QCOMPARE(read_file(path), record("\"q560_lumivo_sdcard_v1.4\"", "\"v2.8.0\\u00e9\""));
    // Hidden files are listed too, so a temporary file left beside the record is noticed.
    QCOMPARE(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"version.json"});
}

void TestVersionRecord::write_failures_data()
{
    QTest::addColumn<WriteObstacle>("obstacle");
    QTest::newRow("version.json is a directory") << WriteObstacle::record_is_directory;
    QTest::newRow("its directory is a regular file") << WriteObstacle::veltra_dir_is_file;
    QTest::newRow("its directory is missing") << WriteObstacle::veltra_dir_missing;
}

void TestVersionRecord::write_failures()
{
    QFETCH(WriteObstacle, obstacle);
    ScratchDirectory scratch;
    const QString veltra_dir = scratch.filePath("Veltra");
    const QString path = veltra_dir + "/version.json";
    QVERIFY(arrange_write_obstacle(veltra_dir, obstacle));

    try {
        write_version_record(path, "sdk", "kordex");
        // QFAIL leaves the test function, so the checks below run only after a failure was caught.
        QFAIL("no failure");
    } catch (const std::runtime_error &failure) {
        // Only the start is compared, because the reason after the path differs from row to row.
        QVERIFY2(QString::fromUtf8(failure.what()).startsWith(path + ": "), failure.what());
    }
    if (obstacle == WriteObstacle::record_is_directory)
        QVERIFY(QFileInfo(path + "/inside").isDir());
    if (obstacle == WriteObstacle::veltra_dir_is_file)
        QCOMPARE(read_file(veltra_dir), QByteArray("a file"));
}

void TestVersionRecord::failed_write_keeps_the_old_record()
{
    ScratchDirectory scratch;
    const QString path = scratch.filePath("version.json");
    const QByteArray old_record = record("\"old\"", "\"v1\"");
    QVERIFY(write_file(path, old_record));

    // A file-size limit cuts the write short after a few bytes, even for root.
    QString failure_text;
    {
        // 16 bytes cannot hold any record: the brace, the line break, the indentation and the
        // first key already take 19. The block confines the limit to the write, after the old
        // record has been stored in full.
        const FileSizeLimit limit(16);
        QVERIFY(limit.isValid());
        try {
            write_version_record(path, "q560_lumivo_sdcard_v1.4", "v2.8.0");
        } catch (const std::runtime_error &failure) {
            // If nothing is thrown, the text stays empty and the comparison below fails.
            failure_text = QString::fromUtf8(failure.what());
        }
    }

    QCOMPARE(failure_text, path + ": File too large");
    QCOMPARE(read_file(path), old_record);
    QCOMPARE(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"version.json"});
}

void TestVersionRecord::read_gives_back_what_was_written()
{
    ScratchDirectory scratch;
    const QString path = scratch.filePath("version.json");
    // Combines the characters that need escaping, from quotes to a surrogate pair and a tab, so
    // the reader has to undo each kind.
    const QString sdk_version = QString::fromUtf8("say \"hi\" \\ 中文 v😀\t");
    write_version_record(path, sdk_version, QString());

    const VersionRecordRead read = read_version_record(path);

    QCOMPARE(read.failure, QString());
    QVERIFY(read.info);
    QVERIFY(read.info->is_object);
    QCOMPARE(read.info->sdk_version, std::optional<QString>(sdk_version));
    // An empty text is still a text, not a missing member.
    QCOMPARE(read.info->kordex_version, std::optional<QString>(QString()));
}

void TestVersionRecord::unwritable_directory_data()
{
    QTest::addColumn<bool>("record_present");
    QTest::addColumn<QString>("failure");

    QTest::newRow("writable record: written in place") << true << "";
    QTest::newRow("no record: refused") << false << ": Permission denied";
}

// Nothing can be put beside the record in a directory that its user may not write, so the
// record that the user may write is rewritten where it stands.
void TestVersionRecord::unwritable_directory()
{
    QFETCH(bool, record_present);
    QFETCH(QString, failure);

    ScratchDirectory scratch;
    const QString impossible = unprivileged_run_impossible(scratch.path());
    // Skips instead of failing, because the obstacle lies in the machine and not in the writer.
    if (!impossible.isEmpty())
        QSKIP(qPrintable("needs a user whom permission bits stop: " + impossible));
    // Other users need to enter the scratch directory to reach both the writer and the record.
    QVERIFY(QFile::setPermissions(scratch.path(), owner_may_write));
    // A copy that the unprivileged user can surely reach and run.
    const QString writer = scratch.filePath("version_record_writer");
    QVERIFY(QFile::copy(QStringLiteral(VERSION_RECORD_WRITER), writer));
    QVERIFY(QFile::setPermissions(writer, read_execute_for_all));
    const QString veltra_dir = scratch.filePath("Veltra");
    const QString path = veltra_dir + "/version.json";
    QVERIFY(QDir().mkpath(veltra_dir));
    // With the 100 blanks the old record is 76 bytes longer than the new one, so rewriting in
    // place must also cut the file or blanks would remain.
    const QByteArray old_record = record("\"old\"", "\"v1\"") + QByteArray(100, ' ');
    if (record_present) {
        QVERIFY(write_file(path, old_record));
        QVERIFY(QFile::setPermissions(path, read_write_for_all));
    }
    // Closed only now, because the record inside had to be created first.
    QVERIFY(QFile::setPermissions(veltra_dir, read_execute_for_all));

    const ChildWrite run = write_unprivileged(writer, {path, "q560_lumivo_sdcard_v1.4", "v2.8.0"});

    // Opened again before any comparison, since a failed comparison returns at once and would
    // leave a directory whose contents an ordinary user cannot delete.
    QVERIFY(QFile::setPermissions(veltra_dir, owner_may_write));
    if (failure.isEmpty()) {
        QCOMPARE(run.failure_text, QString());
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(read_file(path), record("\"q560_lumivo_sdcard_v1.4\"", "\"v2.8.0\""));
    } else {
        // The whole error output is compared, so the writer may print nothing besides the path and
        // the reason, not even a line break.
        QCOMPARE(run.failure_text, path + failure);
        QCOMPARE(run.exit_code, 1);
    }
    // Neither outcome may leave an extra file, and a refused write must not create the record.
    QCOMPARE(QDir(veltra_dir).entryList(QDir::Files | QDir::Hidden),
             record_present ? QStringList{"version.json"} : QStringList{});
}

QTEST_GUILESS_MAIN(TestVersionRecord)
#include "test_version_record.moc"
