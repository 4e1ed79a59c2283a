#include "scratch_directory.h"
#include "version_record.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

namespace
{

QByteArray record(const QByteArray &sdk_value, const QByteArray &kordex_value)
{
    return "{\n    \"sdk_version\": " + sdk_value + ",\n    \"kordex_version\": " + kordex_value +
           "\n}";
}

} // namespace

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
    QTest::newRow("quotes and backslash escaped, slash not")
        << "say \"hi\" \\ a/b"
        << " !~" << record("\"say \\\"hi\\\" \\\\ a/b\"", "\" !~\"");
    QTest::newRow("non-ASCII as lowercase UTF-16 escapes")
        << QString::fromUtf8("Veltra é 中文") << QString::fromUtf8("ÿ")
        << record("\"Veltra \\u00e9 \\u4e2d\\u6587\"", "\"\\u00ff\"");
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
    QVERIFY(write_file(path, QByteArray(500, 'x')));

    write_version_record(path, "q560_lumivo_sdcard_v1.4", QString::fromUtf8("v2.8.0é"));

    QCOMPARE(read_file(path), record("\"q560_lumivo_sdcard_v1.4\"", "\"v2.8.0\\u00e9\""));
    QCOMPARE(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"version.json"});
}

void TestVersionRecord::write_failures_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("version.json is a directory") << "directory";
    QTest::newRow("its directory is a regular file") << "file";
    QTest::newRow("its directory is missing") << "missing";
}

void TestVersionRecord::write_failures()
{
    QFETCH(QString, obstacle);
    ScratchDirectory scratch;
    const QString veltra_dir = scratch.filePath("Veltra");
    const QString path = veltra_dir + "/version.json";
    if (obstacle == "directory")
        QVERIFY(QDir().mkpath(path + "/inside"));
    else if (obstacle == "file")
        QVERIFY(write_file(veltra_dir, "a file"));

    try {
        write_version_record(path, "sdk", "kordex");
        QFAIL("no failure");
    } catch (const std::runtime_error &failure) {
        QVERIFY2(QString::fromUtf8(failure.what()).startsWith(path + ": "), failure.what());
    }
    if (obstacle == "directory")
        QVERIFY(QFileInfo(path + "/inside").isDir());
    else if (obstacle == "file")
        QCOMPARE(read_file(veltra_dir), QByteArray("a file"));
}

void TestVersionRecord::failed_write_keeps_the_old_record()
{
    ScratchDirectory scratch;
    const QString path = scratch.filePath("version.json");
    const QByteArray old_record = record("\"old\"", "\"v1\"");
    QVERIFY(write_file(path, old_record));

    // A file-size limit cuts the write short after a few bytes, even for root.
    struct rlimit saved_limit {
    };
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    const sighandler_t saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small_limit = saved_limit;
    small_limit.rlim_cur = 16;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small_limit), 0);
    QString failure_text;
    try {
        write_version_record(path, "q560_lumivo_sdcard_v1.4", "v2.8.0");
    } catch (const std::runtime_error &failure) {
        failure_text = QString::fromUtf8(failure.what());
    }
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, saved_handler);

    QCOMPARE(failure_text, path + ": File too large");
    QCOMPARE(read_file(path), old_record);
    QCOMPARE(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"version.json"});
}

QTEST_GUILESS_MAIN(TestVersionRecord)
#include "test_version_record.moc"
