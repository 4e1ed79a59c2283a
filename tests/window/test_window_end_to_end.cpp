/*
 * Runs whole installations through the window against a local HTTPS server, then checks the boxes,
 * the log, the progress bar and the files on disk. init() builds the archives before the window,
 * because the release table takes its MD5 sums from them and hands them to the server. A test
 * clicks install and then waits for a log line or a box, since the work goes on after click() has
 * returned. The server and the log outlive the single test, while the window and its scratch
 * directory are made anew.
 */
#include "download_expectations.h"
#include "https_fixture.h"
#include "log_capture.h"
#include "modal_answerer.h"
#include "patch_window.h"
#include "proxy_environment.h"
#include "scratch_directory.h"
#include "tree_listing.h"
#include "ui_form.h"
#include "window_probe.h"
#include "zip_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <sstream>

namespace
{

// Upper limit for one wait, not a delay: the QTRY macros return as soon as their condition holds.
constexpr int run_timeout_ms = 60000;
const QString success_log = QStringLiteral("SDK环境刷入成功");
// The exact bytes expected in version.json, indentation included and without a final newline. The
// two values are the parts of q560_lumivo_sdcard_v1.3_kordex_v2.7.0 on either side of "_kordex_".
const QByteArray release_1_record = "{\n    \"sdk_version\": \"q560_lumivo_sdcard_v1.3\",\n"
                                    "    \"kordex_version\": \"v2.7.0\"\n}";
const QString release_3_name = QStringLiteral("Lumivo-Q560_tinyscript_v0.4_sdk_v1.3_kordex_v2.7.0");
const QString release_3_image =
    QStringLiteral("Lumivo-Q560_tinyscript_v0.4_sdk_v1.3_kordex_v2.7.0.img.gz");

// The files whose download the worker logged, in order.
QStringList downloaded_files(const QStringList &log)
{
    const QString download_started = QStringLiteral("开始下载");
    QStringList files;
    // What follows the prefix is taken whole as the file name, so "开始下载ts_source.zip" yields
    // "ts_source.zip".
    for (const QString &message : log) {
        if (message.startsWith(download_started))
            files << message.mid(download_started.size());
    }
    return files;
}

// Several of the worker's chunks, none alike.
QByteArray image_content()
{
    QByteArray content;
    // Appends "0,1,2," and so on until three chunks are full, so a lost or swapped chunk shows up
    // in a comparison. The result is the same on each call, which lets verify_installed_files()
    // build it again.
    for (int index = 0; content.size() < 3 * worker_chunk_size; ++index)
        content += QByteArray::number(index) + ',';
    return content;
}

} // namespace

class TestWindowEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Proxy settings inherited from the environment could lead the worker's requests away from
        // the fixture server. If the server did not start, failing here skips all the tests.
        clear_proxy_environment();
        QVERIFY2(server.isValid(), qPrintable(server.failure()));
    }

    void init()
    {
        // The scratch directory and the animation in it have to be there before the window, which
        // looks for its resources in the working directory.
        scratch = std::make_unique<ScratchDirectory>();
        QVERIFY(write_busy_animation(scratch->filePath("depoly_3.gif")));
        veltra = scratch->filePath("work/Veltra");
        QVERIFY(write_file(veltra + "/Run.bin", "ELF"));
        // Old content that an installation has to clear away: after either release, old.ts must be
        // gone from deploy.
        QVERIFY(write_file(veltra + "/deploy/ts_source/old.ts", "old"));

        kordex_zip = zip_bytes({zip_file_member("kordex/bin/kx", "kx v2.7"),
                                zip_file_member("kordex/README", "kordex")});
        template_zip = zip_bytes({zip_file_member("source_template/main.ts", "main")});
        ts_source_zip = zip_bytes({zip_file_member("ts_source/app.ts", "app")});
        // An empty archive would still get an MD5 sum and be served, and would fail much later
        // with a less telling message.
        QVERIFY(!kordex_zip.isEmpty() && !template_zip.isEmpty() && !ts_source_zip.isEmpty());
        window = std::make_unique<PatchWindow>(release_table(), worker_options());
        window->show();
        // The callback supplies what each record keeps as observed, so a test can judge the window
        // as it was while the box was up.
        answerer = std::make_unique<ModalAnswerer>(
            [this] { return QVariant::fromValue(window_state(*window, &log)); });
    }

    void cleanup()
    {
        // The order matters: the answerer's callback dereferences window, and the window works in
        // the scratch directory. The log is cleared last, so that lines written during the
        // teardown do not reach the next test.
        answerer.reset();
        window.reset();
        scratch.reset();
        log.clear();
    }

    void a_whole_installation_through_the_window()
    {
        // The answer is queued before the click, because the directory dialog is modal and click()
        // returns only after it has closed.
        answerer->answer_next_with(ModalAnswerer::choose_directory(veltra));
        window->form().pushButton_veltra_dir->click();
        QCOMPARE(window->form().lineEdit_veltra_path->text(), veltra);
        QSignalSpy bar_values(window->form().progressBar_install, &QProgressBar::valueChanged);
        // Drops the record of the directory dialog, so that the single record expected below is
        // the installation's own box.
        answerer->clear();

        window->form().pushButton_installer_patch->click();
        // Checked without waiting: the window must already be busy when click() returns.
        VERIFY_BUSY(window_state(*window));
        QTRY_VERIFY_WITH_TIMEOUT(log.messages().contains(success_log), run_timeout_ms);

        QCOMPARE(answerer->records().size(), 1);
        const ModalRecord &box = answerer->records().at(0);
        QCOMPARE(box.title, QStringLiteral("提示"));
        QCOMPARE(box.text, QStringLiteral("Veltra环境刷入成功"));
        // The success box must come up after the window has returned to idle, with the bar already
        // full. An error box, in contrast, comes up while the window is still busy.
        VERIFY_IDLE(box.observed.value<WindowState>());
        QCOMPARE(box.observed.value<WindowState>().progress_value, 100);
        verify_bar_values(bar_values);
        verify_installed_files();
        QCOMPARE(read_file(veltra + "/version.json"), release_1_record);

        answerer->clear();
        window->form().pushButton_version_inquire->click();
        QCOMPARE(answerer->records().size(), 1);
        QCOMPARE(answerer->records().at(0).text,
                 QStringLiteral("<div>SDK版本为: <b>q560_lumivo_sdcard_v1.3</b><br>"
                                "kordex版本为: <b>v2.7.0</b></div>"));
    }

    void the_chosen_release_is_the_one_installed()
    {
        window->form().comboBox_sdk_version->setCurrentIndex(2);
        // Guards the index: release_table() files the release under this very name.
        QCOMPARE(window->form().comboBox_sdk_version->currentText(), release_3_name);
        window->form().lineEdit_veltra_path->setText(veltra);
        // This file must not survive; the listing of on_board below allows the image alone.
        QVERIFY(write_file(scratch->filePath("work/on_board/stale.elf"), "stale"));

        window->form().pushButton_installer_patch->click();
        QTRY_VERIFY_WITH_TIMEOUT(log.messages().contains(success_log), run_timeout_ms);

        // Downloads follow the order of the release's steps. The parentheses keep the commas
        // inside the braces from splitting the macro's arguments.
        QCOMPARE(downloaded_files(log.messages()),
                 (QStringList{"kordex_patch_2.7.zip", "ts_source.zip", release_3_image}));
        QCOMPARE(read_file(veltra + "/kordex/bin/kx"), QByteArray("kx v2.7"));
        QCOMPARE(list_tree(veltra + "/deploy"),
                 (QStringList{"ts_source/", "ts_source/app.ts: app"}));
        // The image is served with its own name as content, hence the same string on both sides of
        // the colon.
        QCOMPARE(list_tree(scratch->filePath("work/on_board")),
                 QStringList{release_3_image + ": " + release_3_image});
        QCOMPARE(read_file(veltra + "/version.json"),
                 QByteArray("{\n    \"sdk_version\": \"Lumivo-Q560_tinyscript_v0.4_sdk_v1.3\",\n"
                            "    \"kordex_version\": \"v2.7.0\"\n}"));
    }

    void a_failing_step_after_a_success_shows_its_text_then_idles()
    {
        window->form().lineEdit_veltra_path->setText(veltra);
        window->form().pushButton_installer_patch->click();
        QTRY_VERIFY_WITH_TIMEOUT(log.messages().contains(success_log), run_timeout_ms);
        // Without clearing both, the first run's box and success line would satisfy or upset the
        // checks on the second run.
        answerer->clear();
        log.clear();

        // The table's MD5 sum was taken from the intact archive, so the download itself succeeds
        // and the verification after it fails.
        const QByteArray damaged = kordex_zip + "tail";
        server.serve("kordex_patch_2.7.zip", damaged);
        window->form().pushButton_installer_patch->click();
        QTRY_COMPARE_WITH_TIMEOUT(answerer->records().size(), 1, run_timeout_ms);

        const QString expected_text = QStringLiteral("MD5 verification failed for "
                                                     "kordex_patch_2.7.zip. Expected: ") +
                                      md5_hex(kordex_zip) + QStringLiteral(", Got: ") +
                                      md5_hex(damaged);
        const ModalRecord &box = answerer->records().at(0);
        QCOMPARE(box.title, QStringLiteral("错误"));
        QCOMPARE(box.text, expected_text);
        QCOMPARE(box.parent, window.get());
        VERIFY_BUSY(box.observed.value<WindowState>());
        // Once the error box has closed, the window is idle without further waiting.
        VERIFY_IDLE(window_state(*window));
        QCOMPARE(log.messages().last(), expected_text);
        QVERIFY(!log.messages().contains(success_log));
        // The record is still the one from the first run: a failed installation leaves it alone.
        QCOMPARE(read_file(veltra + "/version.json"), release_1_record);
        server.serve("kordex_patch_2.7.zip", kordex_zip);
    }

    void a_path_with_surrounding_blanks_installs_into_the_stripped_directory()
    {
        // Two blanks in front, a blank and a tab behind. The checks look under the plain path, so
        // they fail if the window does not strip the text. The version query, by contrast, keeps a
        // trailing blank.
        window->form().lineEdit_veltra_path->setText(QStringLiteral("  ") + veltra +
                                                     QStringLiteral(" \t"));

        window->form().pushButton_installer_patch->click();
        QTRY_VERIFY_WITH_TIMEOUT(log.messages().contains(success_log), run_timeout_ms);

        verify_installed_files();
        QCOMPARE(read_file(veltra + "/version.json"), release_1_record);
    }

private:
    // Builds the table and serves its files in one go; as init() calls it each time, a file
    // replaced by one test is served intact again in the next. The last field of a step decides
    // where the download goes: unzip_kx unpacks into the Veltra directory, unzip_code into its
    // deploy directory, and copy puts the file into on_board beside it.
    ReleaseTable release_table()
    {
        const QByteArray board_program = "board program v1.3";
        const QByteArray image = image_content();
        ReleaseTable releases;
        releases.add(
            first_release_name(),
            {
                PatchStep{server.serve("kordex_patch_2.7.zip", kordex_zip), md5_hex(kordex_zip),
                          "unzip_kx"},
                PatchStep{server.serve("main_v1.3.elf", board_program), md5_hex(board_program),
                          "copy"},
                PatchStep{server.serve("source_template.zip", template_zip), md5_hex(template_zip),
                          "unzip_code"},
                PatchStep{server.serve("q560_lumivo_sdcard_v1.3_kordex_v2.7.0.img.gz", image),
                          md5_hex(image), "copy"},
            });
        const QByteArray tinyscript_image = release_3_image.toUtf8();
        // Only the address is needed here, as the first release's step has already put this
        // archive on the server.
        releases.add(release_3_name, {
                                         PatchStep{server.url("/files/kordex_patch_2.7.zip"),
                                                   md5_hex(kordex_zip), "unzip_kx"},
                                         PatchStep{server.serve("ts_source.zip", ts_source_zip),
                                                   md5_hex(ts_source_zip), "unzip_code"},
                                         PatchStep{server.serve(release_3_image, tinyscript_image),
                                                   md5_hex(tinyscript_image), "copy"},
                                     });
        return releases;
    }

    WorkerOptions worker_options()
    {
        // The worker has to accept the fixture's certificate, hence its CA file. Ten seconds per
        // timeout lets a stuck connection fail with its own error well before run_timeout_ms.
        WorkerOptions options;
        options.ca_file = server.ca_file();
        options.connect_timeout_seconds = 10;
        options.stall_timeout_seconds = 10;
        options.notices = &notices;
        return options;
    }

    void verify_bar_values(const QSignalSpy &bar_values)
    {
        QList<int> values;
        for (const QList<QVariant> &change : bar_values)
            values << change.at(0).toInt();
        // Also makes sure that last() and the entry before it exist.
        QVERIFY2(values.size() > 4, qPrintable(QString::number(values.size())));
        QCOMPARE(values.last(), 100);
        // Each value must exceed the one before: 10, 40, 60, 75, 90, 100 would pass, while a bar
        // that falls back would not. The last change must be the jump from 90 to 100.
        for (int index = 1; index < values.size(); ++index)
            QVERIFY(values.at(index - 1) < values.at(index));
        QCOMPARE(values.at(values.size() - 2), 90);
    }

    // Checks the result of the first release only; the third one leaves other files behind.
    void verify_installed_files()
    {
        QCOMPARE(read_file(veltra + "/kordex/bin/kx"), QByteArray("kx v2.7"));
        QCOMPARE(read_file(veltra + "/deploy/source_template/main.ts"), QByteArray("main"));
        QVERIFY(!QFileInfo::exists(veltra + "/deploy/ts_source"));
        const QString on_board = scratch->filePath("work/on_board");
        QCOMPARE(read_file(on_board + "/main_v1.3.elf"), QByteArray("board program v1.3"));
        QCOMPARE(read_file(on_board + "/q560_lumivo_sdcard_v1.3_kordex_v2.7.0.img.gz"),
                 image_content());
    }

    // Members are destroyed in reverse order, so the server, the notices stream that the worker
    // options point to, and the log all outlive the window.
    HttpsFixture server;
    std::ostringstream notices;
    LogCapture log;
    std::unique_ptr<ScratchDirectory> scratch;
    QString veltra;
    QByteArray kordex_zip;
    QByteArray template_zip;
    QByteArray ts_source_zip;
    std::unique_ptr<PatchWindow> window;
    std::unique_ptr<ModalAnswerer> answerer;
};

QTEST_MAIN(TestWindowEndToEnd)
#include "test_window_end_to_end.moc"
