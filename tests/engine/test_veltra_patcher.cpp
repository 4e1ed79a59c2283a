/*
 * Runs Veltra_Patcher against an HTTPS fixture and checks what it signals, logs and leaves on
 * disk. A test puts named lists of download steps into a ReleaseTable, starts one by name and
 * spins the event loop until an error or the value 100 arrives, because a worker's values reach
 * the patcher by queued delivery. The server and the notices stream are shared by the tests, so
 * each release is given file names of its own. Version queries need neither: they finish inside
 * the call, and their result, error signal and log lines are compared straight away.
 */
#include "https_fixture.h"
#include "log_capture.h"
#include "scratch_directory.h"
#include "veltra_patcher.h"
#include "worker_run.h"
#include "zip_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <sstream>

namespace
{

// Upper bound for a single wait. The waits end as soon as their condition holds, so a large value
// costs time only when a test fails.
constexpr int install_wait_ms = 30000;
const QString demo_release = QStringLiteral("demo_sdcard_v1.3_kordex_v2.7.0");

// The spy stores one argument list per emission, and the value is argument 0. Emission order is
// kept, which the exact sequence checks depend on.
QList<int> progress_values(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &arguments : spy)
        values << arguments.at(0).toInt();
    return values;
}

QStringList error_texts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &arguments : spy)
        texts << arguments.at(0).toString();
    return texts;
}

// What a query gave, on one line; empty when it gave nothing.
QString described(const std::optional<VersionInfo> &info)
{
    if (!info)
        return {};
    if (!info->is_object)
        return QStringLiteral("not an object");
    // The quotes keep three cases apart: a missing member gives absent, an empty text gives "",
    // and a text that happens to read absent gives "absent".
    const auto member = [](const std::optional<QString> &text) {
        return text ? '"' + *text + '"' : QStringLiteral("absent");
    };
    return "sdk_version " + member(info->sdk_version) + ", kordex_version " +
           member(info->kordex_version);
}

// Tells the waits when to stop. An error counts as well as 100, so a failed run ends the wait at
// once and the check that follows shows its text rather than a timeout.
bool ended(const QSignalSpy &progress, const QSignalSpy &errors)
{
    return !errors.isEmpty() || progress_values(progress).contains(100);
}

// What stands at version.json when the query looks.
enum class RecordEntry { file, none, dangling_link, directory };

// Returns false when the entry could not be made, so that a test stops before it queries the wrong
// scene.
bool arrange_record_entry(const QString &record_path, RecordEntry entry, const QByteArray &content,
                          const QString &gone_path)
{
    switch (entry) {
    case RecordEntry::file:
        return write_file(record_path, content);
    case RecordEntry::none:
        return true;
    case RecordEntry::dangling_link:
        // QFile::link takes the target first and the link's name second. Nothing creates
        // gone_path, so the link is there as an entry but leads nowhere.
        return QFile::link(gone_path, record_path);
    case RecordEntry::directory:
        return QDir().mkpath(record_path);
    }
    // Reached only with a value outside the enumeration.
    return false;
}

} // namespace

// Lets the type travel through QVariant in a data column. The macro has to stand outside the
// unnamed namespace and ahead of the QFETCH that uses the type.
Q_DECLARE_METATYPE(RecordEntry)

class TestVeltraPatcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void names_that_start_nothing_data();
    void names_that_start_nothing();
    void relays_pass_values_unchanged_data();
    void relays_pass_values_unchanged();
    void one_installation();
    void second_installation_silences_a_running_first();
    void second_installation_drops_what_the_first_left_queued();
    void inquire_version_data();
    void inquire_version();
    void missing_record_reported_before_the_log_line();

private:
    WorkerOptions worker_options();
    StepList quick_release(int step_count, int seed);

    // Belongs to the test object, while patchers are local to the test functions, so the server
    // outlives them.
    std::unique_ptr<HttpsFixture> server;
    // Worker options carry only a pointer to this stream, so it must live longer than the workers.
    std::ostringstream notices;
};

void TestVeltraPatcher::initTestCase()
{
    // Comes before any transfer, so that proxy settings inherited from the caller's environment
    // cannot divert requests meant for the fixture.
    clear_proxy_environment();
    server = std::make_unique<HttpsFixture>();
    // A failure here makes Qt Test skip the remaining test functions, so none of them has to check
    // the server again.
    QVERIFY2(server->isValid(), qPrintable(server->failure()));
}

WorkerOptions TestVeltraPatcher::worker_options()
{
    WorkerOptions options = options_for(*server);
    options.notices = &notices;
    return options;
}

// Seed and index go into both content and name, so the releases with seeds 10, 20 and 30 share no
// file. For example, quick_release(3, 10) serves quick_10_0.bin to quick_10_2.bin with content
// seeds 10 to 12.
StepList TestVeltraPatcher::quick_release(int step_count, int seed)
{
    StepList steps;
    for (int index = 0; index < step_count; ++index) {
        const QByteArray content = sample_content(250000, seed + index);
        const QString name = QStringLiteral("quick_%1_%2.bin").arg(seed).arg(index);
        steps.push_back(step_for(server->serve(name, content), content));
    }
    return steps;
}

void TestVeltraPatcher::names_that_start_nothing_data()
{
    QTest::addColumn<QString>("sdk_version");
    QTest::newRow("not a key") << "other_sdcard_v1.3_kordex_v2.7.0";
    QTest::newRow("case differs") << "DEMO_sdcard_v1.3_kordex_v2.7.0";
    QTest::newRow("leading blank") << " " + demo_release;
    QTest::newRow("trailing blank") << demo_release + " ";
    // This name is in the table and has a step, so it is the form of the name that stops it, not a
    // failed lookup.
    QTest::newRow("a key without an underscore") << "plain";
    // Also found in the table, but its list of steps is empty.
    QTest::newRow("a key with no steps") << "empty_kordex_v1";
    QTest::newRow("empty name") << "";
}

// A refusal has to be complete: the call returns false and leaves no worker, signal, log line or
// tmp directory behind.
void TestVeltraPatcher::names_that_start_nothing()
{
    QFETCH(QString, sdk_version);
    ScratchDirectory scratch;
    LogCapture log;
    const StepList steps{PatchStep{server->url("/files/none.bin"), QString(32, '0'), "none"}};
    Veltra_Patcher patcher(
        ReleaseTable{{demo_release, steps}, {"plain", steps}, {"empty_kordex_v1", {}}},
        worker_options());
    QSignalSpy progress(&patcher, &Veltra_Patcher::progress_signal);
    QSignalSpy errors(&patcher, &Veltra_Patcher::error_signal);

    QVERIFY(!patcher.install_veltra_patch(sdk_version, veltra_dir_in(scratch)));
    // Delivers anything that was queued during the call; without it the zero counts below could
    // merely mean that nothing had been delivered yet.
    QCoreApplication::processEvents();

    QCOMPARE(patcher.current_worker(), nullptr);
    QCOMPARE(progress.count(), 0);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(log.messages(), QStringList());
    QVERIFY(!QFileInfo::exists(scratch.filePath("tmp")));
}

void TestVeltraPatcher::relays_pass_values_unchanged_data()
{
    QTest::addColumn<bool>("is_error");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("progress 37") << false << 37 << "";
    // Outside a run, 100 is relayed like any other number and causes no log line.
    QTest::newRow("progress 100, nothing special") << false << 100 << "";
    QTest::newRow("empty error text") << true << 0 << "";
    // The percent sign, the braces and the line break would be changed or lost if the text were
    // used as a format string or cut to one line.
    QTest::newRow("error text kept as it is") << true << 0 << "50% {0} 失败\n第二行";
}

// Calls the two handlers directly on a patcher that has no worker, so what the spies see comes
// from the relays alone.
void TestVeltraPatcher::relays_pass_values_unchanged()
{
    QFETCH(bool, is_error);
    QFETCH(int, value);
    QFETCH(QString, text);
    LogCapture log;
    Veltra_Patcher patcher;
    QSignalSpy progress(&patcher, &Veltra_Patcher::progress_signal);
    QSignalSpy errors(&patcher, &Veltra_Patcher::error_signal);

    if (is_error)
        patcher.handle_error(text);
    else
        patcher.update_progress(value);

    // Both spies are checked in each row, so a value sent through the wrong signal shows up too.
    QCOMPARE(progress_values(progress), is_error ? QList<int>() : QList<int>{value});
    QCOMPARE(error_texts(errors), is_error ? QStringList{text} : QStringList());
    QCOMPARE(log.messages(), QStringList());
    QCOMPARE(patcher.current_worker(), nullptr);
}

// Follows one release from download to version record. The archives are built on disk first and
// read back as bytes, because serving a file and describing its step both need the content.
void TestVeltraPatcher::one_installation()
{
    ScratchDirectory scratch;
    const QString veltra_dir = veltra_dir_in(scratch);
    QVERIFY(write_file(veltra_dir + "/Run.bin", "run"));
    const QString zip_path = scratch.filePath("build/kordex_patch_2.7.zip");
    const QString code_path = scratch.filePath("build/source_template.zip");
    QDir().mkpath(scratch.filePath("build"));
    QVERIFY(write_zip(zip_path, {zip_file_member("kordex/bin/tool.txt", "tool")}));
    QVERIFY(write_zip(code_path, {zip_file_member("source_template/main.c", "int main;")}));
    const QByteArray kordex = read_file(zip_path);
    const QByteArray code = read_file(code_path);
    const QByteArray board_program = sample_content(120000, 1);
    const QByteArray image = sample_content(300000, 2);
    // The last argument decides where a file ends up, as the checks below show: unzip_kx unpacks
    // into the Veltra directory, unzip_code into its deploy directory, and copy puts the file
    // unchanged into on_board in the scratch directory.
    const StepList steps{
        step_for(server->serve("kordex_patch_2.7.zip", kordex), kordex, "unzip_kx"),
        step_for(server->serve("main_v1.3.elf", board_program), board_program, "copy"),
        step_for(server->serve("source_template.zip", code), code, "unzip_code"),
        step_for(server->serve(demo_release + ".img.gz", image), image, "copy")};
    Veltra_Patcher patcher(ReleaseTable{{demo_release, steps}}, worker_options());
    QSignalSpy progress(&patcher, &Veltra_Patcher::progress_signal);
    QSignalSpy errors(&patcher, &Veltra_Patcher::error_signal);

    QVERIFY(patcher.install_veltra_patch(demo_release, veltra_dir));
    const DownloadThread *worker = patcher.current_worker();
    QVERIFY(worker);
    // Values come by queued delivery, so none can have arrived while the call ran.
    QCOMPARE(progress.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(ended(progress, errors), install_wait_ms);

    QCOMPARE(error_texts(errors), QStringList());
    const QList<int> values = progress_values(progress);
    // 100 marks the end of the whole release, so it may appear once only and nothing may follow
    // it.
    QCOMPARE(values.count(100), 1);
    // The list cannot be empty here: the wait ended without an error, so 100 must have arrived.
    QCOMPARE(values.last(), 100);
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    QCOMPARE(read_file(veltra_dir + "/kordex/bin/tool.txt"), QByteArray("tool"));
    QCOMPARE(read_file(veltra_dir + "/deploy/source_template/main.c"), QByteArray("int main;"));
    QCOMPARE(read_file(scratch.filePath("on_board/main_v1.3.elf")), board_program);
    QCOMPARE(read_file(scratch.filePath("on_board/" + demo_release + ".img.gz")), image);
    // The release name demo_sdcard_v1.3_kordex_v2.7.0 is split into demo_sdcard_v1.3 and v2.7.0,
    // and the _kordex_ between them is dropped. The comparison is by byte, so indentation and the
    // absence of a final line break count too.
    QCOMPARE(read_file(veltra_dir + "/version.json"),
             QByteArray("{\n    \"sdk_version\": \"demo_sdcard_v1.3\",\n"
                        "    \"kordex_version\": \"v2.7.0\"\n}"));

    // A name that starts nothing leaves the last worker in place.
    QVERIFY(!patcher.install_veltra_patch("unknown_kordex_v1", veltra_dir));
    QCOMPARE(patcher.current_worker(), worker);
}

// Starts a second release while the first is held up by the server, and expects the signals to
// carry the second run alone.
void TestVeltraPatcher::second_installation_silences_a_running_first()
{
    ScratchDirectory scratch;
    LogCapture log;
    const StepList stalling{
        PatchStep{server->url("/files/quick_0_0.bin?stall=0&stall_seconds=30"), QString(), "none"}};
    const StepList quick = quick_release(3, 10);
    Veltra_Patcher patcher(ReleaseTable{{"first_kordex_v1", stalling}, {"second_kordex_v2", quick}},
                           worker_options());
    // The file may be served after the table is built, because its address is requested only once
    // the first worker runs.
    server->serve("quick_0_0.bin", "stalls before its body");
    QSignalSpy progress(&patcher, &Veltra_Patcher::progress_signal);
    QSignalSpy errors(&patcher, &Veltra_Patcher::error_signal);

    QVERIFY(patcher.install_veltra_patch("first_kordex_v1", veltra_dir_in(scratch)));
    // QPointer turns null when the thread object is destroyed, which gives the test a way to wait
    // for the end of a worker that the patcher no longer exposes.
    QPointer<QThread> first = const_cast<DownloadThread *>(patcher.current_worker());
    // The log line proves that the first worker is really under way. Without this wait the second
    // installation could overtake it before it began.
    QTRY_VERIFY_WITH_TIMEOUT(log.messages().contains("开始下载quick_0_0.bin"), install_wait_ms);
    QVERIFY(patcher.install_veltra_patch("second_kordex_v2", veltra_dir_in(scratch)));
    QVERIFY(patcher.current_worker() != first.data());

    QTRY_VERIFY_WITH_TIMEOUT(ended(progress, errors), install_wait_ms);
    // The first ends by itself, with the stall's error text, which must not come through.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), install_wait_ms);
    // Lets a late error from the first worker arrive, if one is still queued, before the spies are
    // read.
    QCoreApplication::processEvents();
    QCOMPARE(error_texts(errors), QStringList());
    // Three steps share 90 points, 30 each, and bring four values apiece: 12, 24, 30, 30 for the
    // first, the same plus 30 and plus 60 for the others, then 100. One value from the first
    // release would break the sequence.
    QCOMPARE(progress_values(progress),
             (QList<int>{12, 24, 30, 30, 42, 54, 60, 60, 72, 84, 90, 90, 100}));
}

// Covers the opposite timing: the first worker has already finished, and its values wait
// undelivered when the second installation begins.
void TestVeltraPatcher::second_installation_drops_what_the_first_left_queued()
{
    ScratchDirectory scratch;
    Veltra_Patcher patcher(ReleaseTable{{"first_kordex_v1", quick_release(1, 20)},
                                        {"second_kordex_v2", quick_release(3, 30)}},
                           worker_options());
    QSignalSpy progress(&patcher, &Veltra_Patcher::progress_signal);
    QSignalSpy errors(&patcher, &Veltra_Patcher::error_signal);

    QVERIFY(patcher.install_veltra_patch("first_kordex_v1", veltra_dir_in(scratch)));
    // No event is processed meanwhile, so every value of the first stays queued.
    const DownloadThread *first = patcher.current_worker();
    QDeadlineTimer deadline(install_wait_ms);
    // Sleeps instead of using a QTRY wait, because a QTRY wait would process events and deliver
    // the very values that have to stay queued.
    while (!first->isFinished() && !deadline.hasExpired())
        QThread::msleep(10);
    QVERIFY(first->isFinished());
    QVERIFY(patcher.install_veltra_patch("second_kordex_v2", veltra_dir_in(scratch)));

    QTRY_VERIFY_WITH_TIMEOUT(ended(progress, errors), install_wait_ms);
    QCOMPARE(error_texts(errors), QStringList());
    // Had the first release's values been delivered, its own 100 would have ended the wait early
    // and stood ahead of these.
    QCOMPARE(progress_values(progress),
             (QList<int>{12, 24, 30, 30, 42, 54, 60, 60, 72, 84, 90, 90, 100}));
}

// An empty expected_info marks a row in which the query must give nothing; reported_missing then
// chooses which of the two error texts is due.
void TestVeltraPatcher::inquire_version_data()
{
    QTest::addColumn<RecordEntry>("entry");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("directory_text");
    QTest::addColumn<QString>("expected_info");
    QTest::addColumn<bool>("reported_missing");

    const QByteArray release_record = "{\n    \"sdk_version\": \"q560_lumivo_sdcard_v1.3\",\n    "
                                      "\"kordex_version\": \"v2.7.0\"\n}";
    const QString release_info =
        R"(sdk_version "q560_lumivo_sdcard_v1.3", kordex_version "v2.7.0")";

    QTest::newRow("record of release 1")
        << RecordEntry::file << release_record << "Veltra" << release_info << false;
    QTest::newRow("trailing separator")
        << RecordEntry::file << release_record << "Veltra/" << release_info << false;
    QTest::newRow("empty text: the working directory")
        << RecordEntry::file << release_record << "" << release_info << false;
    // Valid JSON with unknown members is still a result: the object is accepted and both texts are
    // absent.
    QTest::newRow("object of another shape")
        << RecordEntry::file << QByteArray(R"({"other": [1, 2]})") << "Veltra"
        << "sdk_version absent, kordex_version absent" << false;
    QTest::newRow("array") << RecordEntry::file << QByteArray("[\"a\", 1]") << "Veltra"
                           << "not an object" << false;
    QTest::newRow("missing") << RecordEntry::none << QByteArray() << "Veltra" << QString() << true;
    // The entry exists but cannot be followed to a file, and is treated like no entry at all.
    QTest::newRow("dangling link counts as missing")
        << RecordEntry::dangling_link << QByteArray() << "Veltra" << QString() << true;
    // Something does stand at the path here, so the error must say unreadable rather than missing.
    QTest::newRow("directory named version.json")
        << RecordEntry::directory << QByteArray() << "Veltra" << QString() << false;
    QTest::newRow("invalid JSON") << RecordEntry::file << QByteArray("{\"sdk_version\": ")
                                  << "Veltra" << QString() << false;
    QTest::newRow("empty file") << RecordEntry::file << QByteArray() << "Veltra" << QString()
                                << false;
}

void TestVeltraPatcher::inquire_version()
{
    QFETCH(RecordEntry, entry);
    QFETCH(QByteArray, content);
    QFETCH(QString, directory_text);
    QFETCH(QString, expected_info);
    QFETCH(bool, reported_missing);
    ScratchDirectory scratch;
    LogCapture log;
    // An empty directory_text places the record in the scratch directory itself and hands the
    // query an empty text. Otherwise the record goes to Veltra, and the query gets the row's
    // spelling, such as Veltra/ with its separator.
    const QString directory =
        directory_text.isEmpty() ? scratch.path() : scratch.filePath("Veltra");
    QDir().mkpath(directory);
    const QString record_path = directory + "/version.json";
    QVERIFY(arrange_record_entry(record_path, entry, content, scratch.filePath("gone.json")));
    const QString query_text =
        directory_text.isEmpty() ? QString() : scratch.filePath(directory_text);
    Veltra_Patcher patcher;
    QSignalSpy errors(&patcher, &Veltra_Patcher::error_signal);

    const std::optional<VersionInfo> result = patcher.inquire_version(query_text);

    // Rows with a result end here, after checking that success raises no error and writes no log
    // line.
    if (!expected_info.isEmpty()) {
        QCOMPARE(described(result), expected_info);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(log.messages(), QStringList());
        return;
    }
    QVERIFY(!result);
    QCOMPARE(errors.count(), 1);
    const QString text = errors.first().first().toString();
    // The two failures also differ in the log: a missing record adds one line, an unreadable one
    // adds none.
    if (reported_missing) {
        QCOMPARE(text, QStringLiteral("版本信息不存在，请刷入对应的Veltra环境！"));
        QCOMPARE(log.messages(), QStringList{"查询失败，缺少版本信息文件。"});
    } else {
        // A record that is there but unusable is reported as such, never as missing.
        QVERIFY2(text.startsWith("版本信息文件无法读取：" + record_path + "（") &&
                     text.endsWith("）"),
                 qPrintable(text));
        QCOMPARE(log.messages(), QStringList());
    }
}

void TestVeltraPatcher::missing_record_reported_before_the_log_line()
{
    ScratchDirectory scratch;
    LogCapture log;
    Veltra_Patcher patcher;
    QStringList seen_at_error;
    // Sender and receiver live in the same thread, so the lambda runs inside the emit. It copies
    // the log as it stands then and adds a marker; a log line written earlier would appear ahead
    // of the marker.
    connect(&patcher, &Veltra_Patcher::error_signal, this,
            [&](const QString &) { seen_at_error = log.messages() << "error delivered"; });

    QVERIFY(!patcher.inquire_version(scratch.path()));

    // Delivered inside the call, before the log line was written.
    QCOMPARE(seen_at_error, QStringList{"error delivered"});
    QCOMPARE(log.messages(), QStringList{"查询失败，缺少版本信息文件。"});
}

// Supplies a QCoreApplication, which queued delivery needs, without requiring a display.
QTEST_GUILESS_MAIN(TestVeltraPatcher)
#include "test_veltra_patcher.moc"
