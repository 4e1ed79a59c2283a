// How a worker's run ends when something fails: one error text, nothing after it, and what
// stays on disk. Also the digest on its own.
#include "download_thread.h"
#include "https_fixture.h"
#include "log_capture.h"
#include "scratch_directory.h"
#include "worker_run.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>

namespace
{

constexpr int three_chunk_size = 250000;

QString tmp_file(const QString &name)
{
    return QDir::current().filePath(QStringLiteral("tmp/") + name);
}

} // namespace

class TestDownloadFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void transfer_failures_data();
    void transfer_failures();
    void write_failure_mid_body();
    void error_status_at_step_two_keeps_step_one();
    void tmp_that_is_not_a_directory_data();
    void tmp_that_is_not_a_directory();
    void version_record_not_writable_data();
    void version_record_not_writable();
    void calculate_md5_data();
    void calculate_md5();
    void calculate_md5_failures_data();
    void calculate_md5_failures();

private:
    std::unique_ptr<HttpsFixture> server;
};

void TestDownloadFailures::initTestCase()
{
    clear_proxy_environment();
    server = std::make_unique<HttpsFixture>();
    QVERIFY2(server->isValid(), qPrintable(server->failure()));
    server->serve("f.bin", sample_content(three_chunk_size, 5));
}

void TestDownloadFailures::transfer_failures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("trust_fixture_ca");
    // "{base}" stands for the server's base URL.
    QTest::addColumn<QString>("expected_error");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<bool>("file_left");
    QTest::addColumn<QList<int>>("progress_before_error");

    const QString f = "{base}/files/f.bin";
    auto status_row = [&](const char *row, const QString &query, const QString &text) {
        QTest::newRow(row) << f + query << true << text + " for url: " + f + query << true << false
                           << QList<int>();
    };
    status_row("404", "?status=404&reason=Not%20Found", "404 Client Error: Not Found");
    status_row("400", "?status=400&reason=Bad%20Request", "400 Client Error: Bad Request");
    status_row("499", "?status=499&reason=Client%20Closed", "499 Client Error: Client Closed");
    status_row("500", "?status=500&reason=Internal%20Server%20Error",
               "500 Server Error: Internal Server Error");
    status_row("599 with its own reason phrase", "?status=599&reason=Try%20Later",
               "599 Server Error: Try Later");
    status_row("empty reason phrase", "?status=503&reason=", "503 Server Error: ");

    QTest::newRow("error after redirects names the final url")
        << "{base}/redirect/2/files/f.bin?status=404&reason=Not%20Found" << true
        << "404 Client Error: Not Found for url: {base}/files/f.bin?status=404&reason=Not%20Found"
        << true << false << QList<int>();
    QTest::newRow("redirect loop") << "{base}/loop" << true << "Maximum (30) redirects followed"
                                   << true << false << QList<int>();
    QTest::newRow("content-length not a number")
        << f + "?length=abc" << true << "Invalid Content-Length: value" << true << false
        << QList<int>();
    QTest::newRow("content-length with trailing text")
        << f + "?length=12abc" << true << "Invalid Content-Length: value" << true << false
        << QList<int>();
    QTest::newRow("stall mid-body")
        << f + "?stall=150000&stall_seconds=30" << true
        << "Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds" << true
        << true << QList<int>{12};
    QTest::newRow("connection dropped mid-body")
        << f + "?drop=150000" << true << "transfer closed with 100000 bytes remaining to read"
        << true << true << QList<int>{12};
    QTest::newRow("certificate not trusted")
        << f << false << "SSL certificate problem: " << false << false << QList<int>();
    QTest::newRow("nothing listens")
        << "https://127.0.0.1:1/files/f.bin" << true << "Failed to connect to 127.0.0.1 port 1 "
        << false << false << QList<int>();
    // Everything after the last "/" is the file name: here none, so ./tmp itself.
    QTest::newRow("step file cannot be created")
        << f + "?to=/" << true << "./tmp/: " << false << false << QList<int>();
}

void TestDownloadFailures::transfer_failures()
{
    QFETCH(QString, url);
    QFETCH(bool, trust_fixture_ca);
    QFETCH(QString, expected_error);
    QFETCH(bool, exact);
    QFETCH(bool, file_left);
    QFETCH(QList<int>, progress_before_error);
    ScratchDirectory scratch;
    const QString step_url = QString(url).replace("{base}", server->base_url());
    const QByteArray later = sample_content(100, 9);
    const StepList steps{PatchStep{step_url, md5_hex(sample_content(three_chunk_size, 5)), "none"},
                         step_for(server->serve("later.bin", later), later),
                         step_for(server->serve("later.bin", later), later)};
    WorkerOptions options = options_for(*server);
    if (!trust_fixture_ca)
        options.ca_file.clear();

    const WorkerRun run = run_worker(steps, veltra_dir_in(scratch), options);

    QVERIFY(run.finished);
    QCOMPARE(run.errors.size(), 1);
    const QString expected = QString(expected_error).replace("{base}", server->base_url());
    if (exact)
        QCOMPARE(run.errors.first(), expected);
    else
        QVERIFY2(run.errors.first().startsWith(expected), qPrintable(run.errors.first()));
    QCOMPARE(run.progress, progress_before_error);
    QCOMPARE(run.values_after_error, 0);
    const QString file_name = step_url.mid(step_url.lastIndexOf('/') + 1);
    QCOMPARE(QFileInfo(tmp_file(file_name)).isFile(), file_left);
    QVERIFY(!QFileInfo::exists(tmp_file("later.bin")));
}

void TestDownloadFailures::write_failure_mid_body()
{
    ScratchDirectory scratch;
    const QByteArray content = sample_content(three_chunk_size, 5);
    const StepList steps{step_for(server->url("/files/f.bin"), content)};
    const QString veltra_dir = veltra_dir_in(scratch);

    // A file-size limit makes the second chunk's write fail, even for root.
    struct rlimit saved_limit {
    };
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    const sighandler_t saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small_limit = saved_limit;
    small_limit.rlim_cur = 150000;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small_limit), 0);
    const WorkerRun run = run_worker(steps, veltra_dir, options_for(*server));
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, saved_handler);

    QVERIFY(run.finished);
    QCOMPARE(run.errors, QStringList{"./tmp/f.bin: File too large"});
    // The first chunk's value, 36 of one step's 90, and nothing after the failed second.
    QCOMPARE(run.progress, QList<int>{36});
    QCOMPARE(run.values_after_error, 0);
    QCOMPARE(QFileInfo(tmp_file("f.bin")).size(), qint64(150000));
}

void TestDownloadFailures::error_status_at_step_two_keeps_step_one()
{
    ScratchDirectory scratch;
    const QString veltra_dir = scratch.filePath("Veltra");
    const QByteArray old_record =
        "{\n    \"sdk_version\": \"old\",\n    \"kordex_version\": \"v1\"\n}";
    QVERIFY(write_file(veltra_dir + "/version.json", old_record));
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
    QCOMPARE(run.progress, (QList<int>{12, 24, 30, 30}));
    QCOMPARE(run.values_after_error, 0);
    QCOMPARE(read_file(scratch.filePath("on_board/main.elf")), board_program);
    QCOMPARE(read_file(tmp_file("main.elf")), board_program);
    QCOMPARE(QDir(scratch.filePath("tmp")).entryList(QDir::Files), QStringList{"main.elf"});
    QCOMPARE(read_file(veltra_dir + "/version.json"), old_record);
}

void TestDownloadFailures::tmp_that_is_not_a_directory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("regular file") << "file";
    QTest::newRow("symbolic link to a directory") << "link";
    QTest::newRow("dangling symbolic link") << "dangling";
}

void TestDownloadFailures::tmp_that_is_not_a_directory()
{
    QFETCH(QString, kind);
    ScratchDirectory scratch;
    LogCapture log;
    QVERIFY(write_file(scratch.filePath("elsewhere/kept.bin"), "kept"));
    if (kind == "file")
        QVERIFY(write_file(scratch.filePath("tmp"), "a file"));
    else if (kind == "link")
        QVERIFY(QFile::link(scratch.filePath("elsewhere"), scratch.filePath("tmp")));
    else
        QVERIFY(QFile::link(scratch.filePath("missing"), scratch.filePath("tmp")));
    const QByteArray content = sample_content(100);

    const WorkerRun run = run_worker({step_for(server->serve("a.bin", content), content)},
                                     veltra_dir_in(scratch), options_for(*server));

    QVERIFY(run.finished);
    QCOMPARE(run.errors.size(), 1);
    QVERIFY2(run.errors.first().contains("./tmp"), qPrintable(run.errors.first()));
    QCOMPARE(run.progress, QList<int>());
    QCOMPARE(log.messages(), QStringList());
    if (kind == "file")
        QCOMPARE(read_file(scratch.filePath("tmp")), QByteArray("a file"));
    else
        QVERIFY(QFileInfo(scratch.filePath("tmp")).isSymLink());
    QCOMPARE(read_file(scratch.filePath("elsewhere/kept.bin")), QByteArray("kept"));
}

void TestDownloadFailures::version_record_not_writable_data()
{
    QTest::addColumn<bool>("veltra_dir_is_a_file");
    QTest::newRow("version.json is a directory") << false;
    QTest::newRow("the Veltra directory is a regular file") << true;
}

void TestDownloadFailures::version_record_not_writable()
{
    QFETCH(bool, veltra_dir_is_a_file);
    ScratchDirectory scratch;
    const QString veltra_dir = scratch.filePath("Veltra");
    if (veltra_dir_is_a_file)
        QVERIFY(write_file(veltra_dir, "not a directory"));
    else
        QVERIFY(QDir().mkpath(veltra_dir + "/version.json/inside"));
    const QByteArray content = sample_content(1000);

    const WorkerRun run = run_worker({step_for(server->serve("a.bin", content), content)},
                                     veltra_dir, options_for(*server));

    QVERIFY(run.finished);
    QCOMPARE(run.errors.size(), 1);
    QVERIFY2(run.errors.first().startsWith(veltra_dir + "/version.json: "),
             qPrintable(run.errors.first()));
    QCOMPARE(run.progress, (QList<int>{90, 90}));
    QCOMPARE(run.values_after_error, 0);
    if (veltra_dir_is_a_file)
        QCOMPARE(read_file(veltra_dir), QByteArray("not a directory"));
    else
        QVERIFY(QFileInfo(veltra_dir + "/version.json/inside").isDir());
}

void TestDownloadFailures::calculate_md5_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QByteArray() << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
    QByteArray cycling(4097, Qt::Uninitialized);
    for (int index = 0; index < cycling.size(); ++index)
        cycling[index] = static_cast<char>(index % 251);
    QTest::newRow("one byte past a block") << cycling << "e4df5b23488e51a7998f218196a6ef6d";
    QTest::newRow("several blocks") << QByteArray(10000, 'a') << "0d0c9c4db6953fee9e03f528cafd7d3e";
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
    if (directory)
        QVERIFY(QDir().mkpath(path));
    try {
        DownloadThread::calculate_md5(path);
        QFAIL("no failure");
    } catch (const std::runtime_error &failure) {
        QVERIFY2(QString::fromUtf8(failure.what()).startsWith(path + ": "), failure.what());
    }
}

QTEST_GUILESS_MAIN(TestDownloadFailures)
#include "test_download_failures.moc"
