// How a worker's run ends when something fails, one row per fault: exactly one error text and
// nothing after it, no file touched outside ./tmp, Veltra and on_board, and the earlier
// version.json kept. Also the digest on its own.
#include "download_expectations.h"
#include "download_thread.h"
#include "fault_case.h"
#include "fault_rows.h"
#include "file_size_limit.h"
#include "http_download.h"
#include "https_fixture.h"
#include "log_capture.h"
#include "scratch_directory.h"
#include "tree_listing.h"
#include "worker_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <memory>
#include <sstream>
#include <stdexcept>

namespace
{

// The rows are built before their scratch directory exists, so their texts carry {scratch}, filled
// in here once the path is known.
QString with_scratch(QString text, const ScratchDirectory &scratch)
{
    return text.replace("{scratch}", scratch.path());
}

QStringList with_scratch(QStringList lines, const ScratchDirectory &scratch)
{
    return lines.replaceInStrings("{scratch}", scratch.path());
}

// Takes the body in chunks of one byte, timing the last sign of data: the end of the
// headers or a byte.
class TimedReceiver final : public DownloadReceiver
{
public:
    // The clock starts when the headers are complete, so a body that never sends a byte still has
    // a starting point for its silence.
    void begin_body(qint64) override { last_data.start(); }
    void receive_chunk(const char *data, qint64 size) override
    {
        // The chunk is appended before the clock restarts, so the time spent storing it does not
        // count as silence.
        body.append(data, static_cast<int>(size));
        last_data.start();
    }

    QByteArray body;
    // Invalid until the headers are complete.
    QElapsedTimer last_data;
};

} // namespace

class TestDownloadFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fault_table_data();
    void fault_table();
    void error_status_at_step_two_keeps_step_one();
    void only_silence_ends_a_transfer_data();
    void only_silence_ends_a_transfer();
    void calculate_md5_data();
    void calculate_md5();
    void calculate_md5_failures_data();
    void calculate_md5_failures();

private:
    // One server serves the whole test program. It is created in initTestCase() and not in the
    // constructor, so that a failed start can be reported as a test failure.
    std::unique_ptr<HttpsFixture> server;
};

// Qt Test calls this before the data functions, which matters because building the fault rows
// already puts files on the server. If it fails, none of the tests run. The proxy settings are
// cleared before the first transfer, as they could send requests away from the local server.
void TestDownloadFailures::initTestCase()
{
    clear_proxy_environment();
    server = std::make_unique<HttpsFixture>();
    QVERIFY2(server->isValid(), qPrintable(server->failure()));
}

void TestDownloadFailures::fault_table_data()
{
    QTest::addColumn<FaultCase>("fault");
    add_fault_rows(*server);
}

// Each row arranges a scene, records what must not change, runs the worker once and compares the
// result with the row's expectations.
void TestDownloadFailures::fault_table()
{
    QFETCH(FaultCase, fault);
    ScratchDirectory scratch;
    QVERIFY(arrange_scene(scratch.path(), fault.obstacle));
    // Both listings are taken after the scene is arranged, so an obstacle counts as part of the
    // earlier state, and before the run, so that whatever the worker changes shows up as a
    // difference.
    const QStringList outside_before = listing_outside_allowed_places(scratch.path());
    const QStringList record_before = record_listing(scratch.path());
    LogCapture log;
    std::ostringstream notices;
    WorkerOptions options = options_for(*server);
    options.notices = &notices;
    if (!fault.trust_fixture_ca)
        options.ca_file.clear();

    // The result is declared outside the block because it must outlive the limit, which ends with
    // the block. The comparisons below then run without it.
    WorkerRun run;
    {
        const FileSizeLimit limit(fault.file_size_limit);
        QVERIFY(limit.isValid());
        run = run_worker(fault.steps, scratch.filePath("Veltra"), options);
    }

    QVERIFY(run.finished);
    QCOMPARE(run.errors.size(), 1);
    const QString expected_error = with_scratch(fault.error, scratch);
    QVERIFY2(error_matches(run.errors.first(), expected_error, fault.match),
             qPrintable(run.errors.first() + "\n   expected: " + expected_error));
    QCOMPARE(run.progress, fault.progress);
    // The error must be the last thing the worker reports, so no progress value may follow it.
    QCOMPARE(run.values_after_error, 0);
    const QStringList messages = log.messages();
    const QStringList log_ending = with_scratch(fault.log_ending, scratch);
    // Only the tail is compared: with 10 messages and an ending of 2, mid(8) gives the last two.
    // An empty ending gives an empty tail, which would match whatever was logged, hence the
    // separate check below.
    QCOMPARE(messages.mid(messages.size() - log_ending.size()), log_ending);
    if (log_ending.isEmpty())
        QCOMPARE(messages, QStringList());
    // Where the obstacle stands in the place of ./tmp, the row's list of entries has nothing to be
    // compared with.
    if (!obstructs_tmp(fault.obstacle))
        QCOMPARE(tmp_entries(), fault.tmp_entries);
    QCOMPARE(listing_outside_allowed_places(scratch.path()), outside_before);
    QCOMPARE(record_listing(scratch.path()), record_before);
    // These lines must be present, but others may be too, so a row names just the leftovers that
    // matter to it.
    const QStringList after = list_tree(scratch.path());
    for (const QString &line : fault.left_behind)
        QVERIFY2(after.contains(line), qPrintable(line));
}

// A failure in the second step must not undo the first, nor let the third begin. The earlier
// version.json stays as it was, because the record is written after all steps have succeeded.
void TestDownloadFailures::error_status_at_step_two_keeps_step_one()
{
    ScratchDirectory scratch;
    const QString veltra_dir = scratch.filePath("Veltra");
    QVERIFY(write_file(veltra_dir + "/version.json", earlier_record));
    const QByteArray board_program = sample_content(three_chunk_size, 1);
    const QByteArray never = sample_content(100, 2);
    const StepList steps{
        step_for(server->serve("main.elf", board_program), board_program, "copy"),
        step_for(server->url("/files/f.bin?status=404&reason=Not%20Found"), never, "copy"),
        step_for(server->serve("never.bin", never), never, "copy")};

    const WorkerRun run = run_worker(steps, veltra_dir, options_for(*server));

    QVERIFY(run.finished);
    QCOMPARE(run.errors.size(), 1);
    QVERIFY2(run.errors.first().startsWith("404 Client Error: "), qPrintable(run.errors.first()));
    // With three steps, each has a share of 30. The first gives 12, 24 and 30 as its three chunks
    // arrive and 30 again once its copy is done; the second fails before it adds a value.
    QCOMPARE(run.progress, (QList<int>{12, 24, 30, 30}));
    QCOMPARE(run.values_after_error, 0);
    QCOMPARE(read_file(scratch.filePath("on_board/main.elf")), board_program);
    QCOMPARE(read_file(tmp_file("main.elf")), board_program);
    // The status is checked before the step's file is opened, so the 404 leaves no entry here, not
    // even an empty one.
    QCOMPARE(QDir(scratch.filePath("tmp")).entryList(QDir::Files), QStringList{"main.elf"});
    QCOMPARE(read_file(veltra_dir + "/version.json"), earlier_record);
}

void TestDownloadFailures::only_silence_ends_a_transfer_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("body_size");
    QTest::addColumn<long>("stall_seconds");
    QTest::addColumn<bool>("headers_come");
    QTest::addColumn<int>("bytes_before_silence");

    // -1: the whole body comes, however slowly.
    QTest::newRow("a byte every 0.4 s for 3 s") << "?trickle=0.4" << 8 << 1L << true << -1;
    // Under a byte a second on average, yet never silent for the stall time.
    QTest::newRow("a byte every 1.5 s, stall time 2 s") << "?trickle=1.5" << 2 << 2L << true << -1;
    // No headers arrive, so the receiver's clock never starts and the silence is measured from the
    // request.
    QTest::newRow("silent before the response") << "?delay=30" << 8 << 1L << false << 0;
    QTest::newRow("silent after its headers")
        << "?stall=0&stall_seconds=30" << 8 << 1L << true << 0;
    // Five of the eight bytes come before the silence, and exactly those five must have reached
    // the receiver.
    QTest::newRow("silent mid-body") << "?stall=5&stall_seconds=30" << 8 << 1L << true << 5;
}

void TestDownloadFailures::only_silence_ends_a_transfer()
{
    QFETCH(QString, query);
    QFETCH(int, body_size);
    QFETCH(long, stall_seconds);
    QFETCH(bool, headers_come);
    QFETCH(int, bytes_before_silence);
    const QByteArray content = sample_content(body_size);
    WorkerOptions options = options_for(*server);
    options.stall_timeout_seconds = stall_seconds;
    TimedReceiver receiver;
    QElapsedTimer since_request;
    since_request.start();

    QString failure;
    try {
        // The 1 asks for chunks of one byte, so each byte restarts the clock. Larger chunks would
        // hold bytes back and make the measured silence too short.
        http_download(server->serve("slow.bin", content) + query, options, 1, receiver);
    } catch (const std::runtime_error &error) {
        failure = QString::fromUtf8(error.what());
    }

    QCOMPARE(receiver.last_data.isValid(), headers_come);
    if (bytes_before_silence < 0) {
        QCOMPARE(failure, QString());
        QCOMPARE(receiver.body, content);
        return;
    }
    const qint64 silence_ms = (headers_come ? receiver.last_data : since_request).elapsed();
    // The text names a stall time of 1 second, so each row that ends in silence must use that
    // value.
    QCOMPARE(failure, QStringLiteral("Operation too slow. Less than 1 bytes/sec transferred the "
                                     "last 1 seconds"));
    QCOMPARE(receiver.body, content.left(bytes_before_silence));
    // Before the response, the time measured here also holds the connection's set-up.
    const qint64 latest_ms = headers_come ? 1300 : 3000;
    // Ending before 1000 ms would cut off a transfer that was still allowed to be silent. The
    // upper bound leaves 300 ms for delay once the headers have come, and 2000 ms before that.
    QVERIFY2(silence_ms >= 1000 && silence_ms <= latest_ms,
             qPrintable(QString::number(silence_ms)));
}

void TestDownloadFailures::calculate_md5_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QByteArray() << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
    // The period 251 is prime, so the pattern never lines up with pieces whose size is a power of
    // two. The second 1 MiB piece starts with 149, not 0, so reading a piece twice or out of order
    // changes the digest.
    const auto cycling = [](int size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int index = 0; index < bytes.size(); ++index)
            bytes[index] = static_cast<char>(index % 251);
        return bytes;
    };
    QTest::newRow("one byte past a block") << cycling(4097) << "e4df5b23488e51a7998f218196a6ef6d";
    QTest::newRow("several blocks") << QByteArray(10000, 'a') << "0d0c9c4db6953fee9e03f528cafd7d3e";
    // The file is read in 1 MiB pieces: two whole ones, then a short one that ends in part
    // of a block.
    const int read_piece = 1024 * 1024;
    // The size is 2 * 1048576 + 4097 = 2101249 bytes. The last piece fills 64 MD5 blocks of 64
    // bytes and leaves one byte over.
    QTest::newRow("past two read pieces, no whole block at the end")
        << cycling(2 * read_piece + 4097) << "ef30b523cc6cf46800272d93eb9e783b";
}

void TestDownloadFailures::calculate_md5()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    ScratchDirectory scratch;
    QVERIFY(write_file(scratch.filePath("file.bin"), content));
    QCOMPARE(DownloadThread::calculate_md5(scratch.filePath("file.bin")), expected);
}

void TestDownloadFailures::calculate_md5_failures_data()
{
    QTest::addColumn<bool>("directory");
    QTest::newRow("missing file") << false;
    QTest::newRow("a directory") << true;
}

void TestDownloadFailures::calculate_md5_failures()
{
    QFETCH(bool, directory);
    ScratchDirectory scratch;
    const QString path = scratch.filePath("subject");
    // Without this the path does not exist at all, which is the missing-file row.
    if (directory)
        QVERIFY(QDir().mkpath(path));
    try {
        DownloadThread::calculate_md5(path);
        // QFAIL records the failure and returns from the test, so a call that wrongly succeeds
        // cannot pass unnoticed.
        QFAIL("no failure");
    } catch (const std::runtime_error &failure) {
        // Only the leading path is fixed. The reason after it differs between the two rows and is
        // left open.
        QVERIFY2(QString::fromUtf8(failure.what()).startsWith(path + ": "), failure.what());
    }
}

// The tests need Qt's core application object but no GUI, so they also run without a display.
QTEST_GUILESS_MAIN(TestDownloadFailures)
#include "test_download_failures.moc"
