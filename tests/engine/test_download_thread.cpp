// A worker's successful runs against the local HTTPS server: progress values, names, logs,
// ./tmp and the version record.
#include "download_expectations.h"
#include "download_thread.h"
#include "https_fixture.h"
#include "log_capture.h"
#include "scratch_directory.h"
#include "worker_run.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>

// Qt Test pairs a slot ending in _data with the slot of the same name: the first fills a table,
// the second runs once per row and reads the columns with QFETCH. All tests share one server, but
// each run makes its own ScratchDirectory, so files from one row cannot pass for those of the
// next. Expected progress splits 90 points equally among the steps; a step sends a value per chunk
// and another once its digest matches, and 100 closes a successful run.
class TestDownloadThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void progress_of_a_release_data();
    void progress_of_a_release();
    void bodies_of_every_shape_data();
    void bodies_of_every_shape();
    void names_from_the_url_data();
    void names_from_the_url();
    void log_lines_and_record_of_a_run();
    void request_carries_the_browser_user_agent();
    void tmp_emptied_at_each_run();
    void later_download_of_the_same_name_replaces_the_earlier();

private:
    // Created in initTestCase rather than with the object, so that the environment is cleared
    // before the server exists. The tests use it without a null check.
    std::unique_ptr<HttpsFixture> server;
};

// Qt Test calls this before the first test function. A failed check here keeps the others from
// running, so none of them meets a server that did not start.
void TestDownloadThread::initTestCase()
{
    clear_proxy_environment();
    server = std::make_unique<HttpsFixture>();
    QVERIFY2(server->isValid(), qPrintable(server->failure()));
}

void TestDownloadThread::progress_of_a_release_data()
{
    QTest::addColumn<int>("step_count");
    QTest::addColumn<int>("body_size");
    // Values are whole numbers with the fraction cut off. In the first row the chunks end at 40,
    // 80 and 100 percent of the body, so step 1 sends 9, 18 and 22 (from 22.5), then 22 again
    // after its digest check. Step 2 counts on from 22 with 31, 40 and 44 (from 44.5) and closes
    // with 2 * 22.5 = 45. Step 4 goes from 67 to 89 in the same way, then to 90.
    QTest::addColumn<QList<int>>("expected");

    // 22.5 per step: the fraction carries, so step 2 ends its download at 44 and then sends 45.
    QTest::newRow("four steps") << 4 << three_chunk_size
                                << QList<int>{9,  18, 22, 22, 31, 40, 44, 45, 54,
                                              63, 67, 67, 76, 85, 89, 90, 100};
    // With 30 points per step there is no fraction to lose, so the last chunk and the end of the
    // step send the same value. Both are expected; equal neighbours are not merged.
    QTest::newRow("three steps") << 3 << three_chunk_size
                                 << QList<int>{12, 24, 30, 30, 42, 54, 60, 60, 72, 84, 90, 90, 100};
    // Chunks of 102400 and 1 bytes: 102400 / 102401 of 90 points is 89; a chunk of 100000
    // would send 87, one of the whole body no value before 90.
    QTest::newRow("one step, one byte past a chunk") << 1 << 102401 << QList<int>{89, 90, 90, 100};
}

void TestDownloadThread::progress_of_a_release()
{
    QFETCH(int, step_count);
    QFETCH(int, body_size);
    QFETCH(QList<int>, expected);
    ScratchDirectory scratch;
    StepList steps;
    for (int index = 0; index < step_count; ++index) {
        const QByteArray content = sample_content(body_size, index);
        const QString name = QStringLiteral("step%1.bin").arg(index);
        steps.push_back(step_for(server->serve(name, content), content));
    }

    const WorkerRun run = run_worker(steps, veltra_dir_in(scratch), options_for(*server));

    QVERIFY(run.finished);
    // Joining the list puts the text of any unexpected error into the failure output. An empty
    // list joins to an empty string.
    QCOMPARE(run.errors.join(QLatin1Char('\n')), QString());
    QCOMPARE(run.progress, expected);
    // Files of earlier steps are still there at the end: tmp is emptied when a run starts, not
    // between its steps.
    for (int index = 0; index < step_count; ++index)
        QVERIFY(QFileInfo::exists(tmp_file(QStringLiteral("step%1.bin").arg(index))));
}

void TestDownloadThread::bodies_of_every_shape_data()
{
    QTest::addColumn<QString>("path_and_query");
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<QByteArray>("expected_file");
    QTest::addColumn<QList<int>>("expected");

    // Each row is step 2 of three, between two plain three-chunk downloads.
    const QByteArray plain = sample_content(three_chunk_size, 7);
    // A run of equal bytes compresses to far less than its own size, which the gzip row needs: the
    // decoded body must be larger than the length the server announces.
    const QByteArray zeros(three_chunk_size, '\0');

    // No chunk arrives, so the step sends nothing while downloading and goes from 30 straight to
    // 60 when the digest of the empty file matches.
    QTest::newRow("content-length 0, empty body")
        << "/files/shape.bin" << QByteArray() << QByteArray()
        << QList<int>{12, 24, 30, 30, 60, 72, 84, 90, 90, 100};
    // Without a length no share can be worked out. The three chunks each send the step's starting
    // value, 30, and the step then jumps to 60 at its end.
    QTest::newRow("no content-length: no movement within the step")
        << "/files/shape.bin?length=omit" << plain << plain
        << QList<int>{12, 24, 30, 30, 30, 30, 30, 60, 72, 84, 90, 90, 100};
    // Progress measures decoded bytes against the compressed length, so the first chunk already
    // exceeds it. The share is held at the step's full 30 points: three chunks send 60, and the
    // end of the step sends it once more.
    QTest::newRow("gzip body outgrows its announced length")
        << "/files/shape.bin?gzip=1" << zeros << zeros
        << QList<int>{12, 24, 30, 30, 60, 60, 60, 60, 72, 84, 90, 90, 100};
    // The progress and the file are those of the plain body. Had the 5000 extra bytes been
    // written, both the digest and the comparison of the file would fail.
    QTest::newRow("bytes beyond the announced length are not taken")
        << "/files/shape.bin?extra=5000" << plain << plain
        << QList<int>{12, 24, 30, 30, 42, 54, 60, 60, 72, 84, 90, 90, 100};
    QTest::newRow("redirects followed")
        << "/redirect/3/files/shape.bin" << plain << plain
        << QList<int>{12, 24, 30, 30, 42, 54, 60, 60, 72, 84, 90, 90, 100};
    // The header's name is matched in any case; the other rows spell it "Content-Length".
    QTest::newRow("content-length spelt in lower case")
        << "/files/shape.bin?length_name=content-length" << plain << plain
        << QList<int>{12, 24, 30, 30, 42, 54, 60, 60, 72, 84, 90, 90, 100};
    QTest::newRow("status 399 passes")
        << "/files/shape.bin?status=399&reason=Unusual" << plain << plain
        << QList<int>{12, 24, 30, 30, 42, 54, 60, 60, 72, 84, 90, 90, 100};
}

void TestDownloadThread::bodies_of_every_shape()
{
    QFETCH(QString, path_and_query);
    QFETCH(QByteArray, served);
    QFETCH(QByteArray, expected_file);
    QFETCH(QList<int>, expected);
    ScratchDirectory scratch;
    const QByteArray first = sample_content(three_chunk_size, 1);
    const QByteArray last = sample_content(three_chunk_size, 3);
    // The returned URL is not used, because each row builds its own from path_and_query. Serving
    // comes before the run, as the worker fetches while run_worker is under way.
    server->serve("shape.bin", served);
    const StepList steps{step_for(server->serve("first.bin", first), first),
                         step_for(server->url(path_and_query), expected_file),
                         step_for(server->serve("last.bin", last), last)};

    const WorkerRun run = run_worker(steps, veltra_dir_in(scratch), options_for(*server));

    QVERIFY(run.finished);
    QCOMPARE(run.errors.join(QLatin1Char('\n')), QString());
    QCOMPARE(run.progress, expected);
    // Mirrors the worker's naming: whatever follows the last slash, query included.
    // "/files/shape.bin?gzip=1" is therefore looked up as "shape.bin?gzip=1", and
    // "/redirect/3/files/shape.bin" as "shape.bin".
    const QString file_name = path_and_query.mid(path_and_query.lastIndexOf('/') + 1);
    // Made once the status passed, even for an empty body.
    QVERIFY(QFileInfo(tmp_file(file_name)).isFile());
    QCOMPARE(read_file(tmp_file(file_name)), expected_file);
}

void TestDownloadThread::names_from_the_url_data()
{
    // local_name is the file expected in tmp, logged_name the one expected in the log lines. They
    // differ as soon as the URL has a query, so a change to one naming rule must not be carried
    // over to the other.
    QTest::addColumn<QString>("path_and_query");
    QTest::addColumn<bool>("upper_case_digest");
    QTest::addColumn<QString>("local_name");
    QTest::addColumn<QString>("logged_name");

    QTest::newRow("plain name, upper-case digest never matches")
        << "/files/a.zip" << true << "a.zip"
        << "a.zip";
    QTest::newRow("query: kept in the file name, left out of the log")
        << "/files/a.zip?x=1" << true << "a.zip?x=1"
        << "a.zip";
    // The file name is cut after the last slash of the whole URL, which here lies in the query and
    // leaves "y". The logged name comes from the path alone and stays "a.zip".
    QTest::newRow("a slash inside the query") << "/redirect/0/files/a.zip?x=1/y" << true << "y"
                                              << "a.zip";
    QTest::newRow("query, matching digest") << "/files/a.zip?x=1" << false << "a.zip?x=1"
                                            << "a.zip";
    // The logged name is the path's last element as the URL writes it, never decoded.
    QTest::newRow("encoded blank") << "/files/main%20v1.3.elf" << false << "main%20v1.3.elf"
                                   << "main%20v1.3.elf";
    QTest::newRow("encoded slash is no separator") << "/files/a%2Fb.elf" << false << "a%2Fb.elf"
                                                   << "a%2Fb.elf";
    QTest::newRow("encoded NUL stays three characters")
        << "/files/a%00b.elf" << false << "a%00b.elf"
        << "a%00b.elf";
    QTest::newRow("encoded blank with a query")
        << "/files/main%20v1.3.elf?x=1" << false << "main%20v1.3.elf?x=1"
        << "main%20v1.3.elf";
}

void TestDownloadThread::names_from_the_url()
{
    QFETCH(QString, path_and_query);
    QFETCH(bool, upper_case_digest);
    QFETCH(QString, local_name);
    QFETCH(QString, logged_name);
    ScratchDirectory scratch;
    LogCapture log;
    const QByteArray content = sample_content(1000);
    // Served under its name as the URL writes it, percent signs and all.
    server->serve(logged_name, content);
    PatchStep step = step_for(server->url(path_and_query), content);
    // Kept before the digest is changed below, because the error message quotes both forms: the
    // expected one as given in the step and the computed one in lower case.
    const QString actual_md5 = step.md5;
    // Digests are compared as text with case counting, so the right digest in capitals is enough
    // to make the step fail without altering the content.
    if (upper_case_digest)
        step.md5 = step.md5.toUpper();

    const WorkerRun run = run_worker({step}, veltra_dir_in(scratch), options_for(*server));

    // The run counts as finished even when its step failed. The file is also left in tmp after a
    // mismatch, so the next check holds for both kinds of row.
    QVERIFY(run.finished);
    QCOMPARE(read_file(tmp_file(local_name)), content);
    QStringList expected_log{"SDK资源开始下载", "开始下载" + logged_name,
                             "开始校验" + logged_name + "的md5"};
    if (upper_case_digest) {
        QCOMPARE(run.errors,
                 QStringList{"MD5 verification failed for " + local_name +
                             ". Expected: " + actual_md5.toUpper() + ", Got: " + actual_md5});
        // The chunk's value, and nothing for the failed step after it.
        QCOMPARE(run.progress, QList<int>{90});
        QCOMPARE(run.values_after_error, 0);
    } else {
        QCOMPARE(run.errors.join(QLatin1Char('\n')), QString());
        expected_log << logged_name + "md5校验完成";
    }
    // Just the leading messages are compared, since a successful run goes on to log its version
    // record. log_lines_and_record_of_a_run compares the complete list.
    QCOMPARE(log.messages().mid(0, expected_log.size()), expected_log);
}

void TestDownloadThread::log_lines_and_record_of_a_run()
{
    ScratchDirectory scratch;
    LogCapture log;
    const QByteArray kordex = sample_content(5000, 1);
    const QByteArray image = sample_content(3000, 2);
    const StepList steps{step_for(server->serve("kordex_patch_2.7.zip", kordex), kordex),
                         step_for(server->serve("image.img.gz", image), image)};
    const QString veltra_dir = scratch.filePath("Veltra");
    QDir().mkpath(veltra_dir);
    // The old text gives the run something to overwrite. If the record were appended or written
    // over the start without truncation, remains of this text would show in the exact comparison
    // at the end.
    write_file(veltra_dir + "/version.json", "an older, longer record that must go entirely");

    const WorkerRun run =
        run_worker(steps, veltra_dir, options_for(*server), "q560_lumivo_sdcard_v1.3", "v2.7.0");

    QVERIFY(run.finished);
    QCOMPARE(run.errors.join(QLatin1Char('\n')), QString());
    // Two steps have 45 points each, and both bodies fit in one chunk, so each step sends its end
    // value twice. The outer parentheses are needed because the macro would otherwise split the
    // braced list at its commas.
    QCOMPARE(run.progress, (QList<int>{45, 45, 90, 90, 100}));
    QCOMPARE(
        log.messages(),
        (QStringList{"SDK资源开始下载", "开始下载kordex_patch_2.7.zip",
                     "开始校验kordex_patch_2.7.zip的md5", "kordex_patch_2.7.zipmd5校验完成",
                     "开始下载image.img.gz", "开始校验image.img.gz的md5", "image.img.gzmd5校验完成",
                     "SDK环境装载完成", "开始写入版本号...",
                     "写入sdk版本号为：q560_lumivo_sdcard_v1.3", "写入kordex版本号为：v2.7.0"}));
    // Compared byte for byte: four blanks of indentation, sdk_version before kordex_version, and
    // no line break after the closing brace.
    QCOMPARE(read_file(veltra_dir + "/version.json"),
             QByteArray("{\n    \"sdk_version\": \"q560_lumivo_sdcard_v1.3\",\n"
                        "    \"kordex_version\": \"v2.7.0\"\n}"));
}

void TestDownloadThread::request_carries_the_browser_user_agent()
{
    ScratchDirectory scratch;
    // The echoed headers are not known beforehand, so the digest fails and the file stays.
    const PatchStep step{server->url("/echo"), QString(32, '0'), "none"};

    const WorkerRun run = run_worker({step}, veltra_dir_in(scratch), options_for(*server));

    QVERIFY(run.finished);
    QCOMPARE(run.errors.size(), 1);
    // The reply has one header per line. value() yields an empty array for an index beyond the
    // end, so a short or missing file fails the comparisons instead of reading out of range.
    const QList<QByteArray> headers = read_file(tmp_file("echo")).split('\n');
    QCOMPARE(headers.value(0),
             QByteArray("User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) "
                        "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/58.0.3029.110 "
                        "Safari/537.3"));
    QVERIFY2(headers.value(1).contains("gzip"), headers.value(1).constData());
}

void TestDownloadThread::tmp_emptied_at_each_run()
{
    ScratchDirectory scratch;
    QVERIFY(write_file(scratch.filePath("outside/kept.bin"), "outside"));
    QVERIFY(write_file(scratch.filePath("tmp/old.bin"), "old"));
    QVERIFY(write_file(scratch.filePath("tmp/nested/deeper/old.bin"), "old"));
    // The link sits inside a nested directory, so the clearing meets it while descending.
    // Following it would delete outside/kept.bin.
    QVERIFY(QFile::link(scratch.filePath("outside"), scratch.filePath("tmp/nested/to_outside")));
    const QByteArray content = sample_content(100);

    const WorkerRun run = run_worker({step_for(server->serve("new.bin", content), content)},
                                     veltra_dir_in(scratch), options_for(*server));

    QVERIFY(run.finished);
    QCOMPARE(run.errors.join(QLatin1Char('\n')), QString());
    QCOMPARE(tmp_entries(), QStringList{"new.bin"});
    // The link inside was removed as a link: what it pointed at stays.
    QCOMPARE(read_file(scratch.filePath("outside/kept.bin")), QByteArray("outside"));
}

void TestDownloadThread::later_download_of_the_same_name_replaces_the_earlier()
{
    ScratchDirectory scratch;
    // Both URLs end in "same.bin" and so share one local file. The longer body comes first:
    // without truncation, 199500 of its bytes would remain after the second one's 500. Step 1
    // still passes, as its digest is checked before step 2 starts to write.
    const QByteArray longer = sample_content(200000, 1);
    const QByteArray shorter = sample_content(500, 2);
    const StepList steps{step_for(server->serve("one/same.bin", longer), longer),
                         step_for(server->serve("two/same.bin", shorter), shorter)};

    const WorkerRun run = run_worker(steps, veltra_dir_in(scratch), options_for(*server));

    QVERIFY(run.finished);
    QCOMPARE(run.errors.join(QLatin1Char('\n')), QString());
    QCOMPARE(read_file(tmp_file("same.bin")), shorter);
}

// Supplies main() with a QCoreApplication, so the tests need no display. The .moc file has to be
// included after it because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestDownloadThread)
#include "test_download_thread.moc"
