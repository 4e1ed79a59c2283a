/*
 * Drives an installation through the main window and checks its visible state, message boxes and
 * log at each stage. The tests cover a refused start, a running worker, progress values, the end
 * at 100 and a release missing from the table. Progress is fed straight to the coordinator while a
 * stalled installation keeps its worker running, so the outcome does not depend on a real
 * download. Since a modal box blocks the call that opens it, the state during the box is captured
 * by a function handed to `ModalAnswerer` and compared with the state afterwards.
 */
#include "log_capture.h"
#include "modal_answerer.h"
#include "patch_window.h"
#include "scratch_directory.h"
#include "ui_form.h"
#include "veltra_patcher.h"
#include "window_probe.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace
{

// Logged by the click itself, before the path is checked, so it appears even for a refused start.
const QString install_log = QStringLiteral("SDK环境开始刷入");
const QString success_log = QStringLiteral("SDK环境刷入成功");

} // namespace

class TestInstallFromWindow : public QObject
{
    Q_OBJECT

private slots:
    void a_blank_path_only_warns_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("tab and blank") << "\t ";
        // U+3000 lies outside ASCII but is whitespace in Unicode, so a test for ASCII blanks alone
        // would let it through as a path.
        QTest::newRow("ideographic space") << QStringLiteral("\u3000");
    }

    void a_blank_path_only_warns()
    {
        QFETCH(QString, path);
        LogCapture log;
        ScratchDirectory scratch;
        PatchWindow window;
        window.show();
        // A value other than 0, so that a click resetting the bar would show in the state
        // comparison.
        window.update_progress_bar(42);
        window.form().lineEdit_veltra_path->setText(path);
        const WindowState before = window_state(window);
        log.clear();
        // Runs while the box is open and stores the state in the record's `observed`, which shows
        // whether the window changed before the warning.
        ModalAnswerer answerer([&] { return QVariant::fromValue(window_state(window)); });

        window.form().pushButton_installer_patch->click();

        VERIFY_ONE_BOX(answerer.records(), "警告", "请先选择Veltra目录！", QMessageBox::Warning,
                       &window);
        const ModalRecord &box = answerer.records().at(0);
        QCOMPARE(box.observed.value<WindowState>().describe(), before.describe());
        QCOMPARE(window_state(window).describe(), before.describe());
        QVERIFY(!window.coordinator().current_worker());
        QCOMPARE(log.messages(), QStringList{install_log});
    }

    void a_chosen_directory_makes_the_window_busy()
    {
        LogCapture log;
        StalledInstallation installation;
        PatchWindow &window = installation.window();
        window.show();
        window.update_progress_bar(42);
        log.clear();
        ModalAnswerer answerer;

        installation.start();

        const WindowState state = window_state(window, &log);
        VERIFY_BUSY(state);
        QCOMPARE(state.progress_value, 42);
        // `value(0)` gives an empty string when nothing was logged, so the comparison fails
        // instead of reading past the list's end.
        QCOMPARE(state.log.value(0), install_log);
        QVERIFY(window.coordinator().current_worker());
        QVERIFY(window.coordinator().current_worker()->isRunning());
        // Keeps the event loop running for a moment, so a box opened by a delayed event would
        // still be recorded.
        QTest::qWait(50);
        QVERIFY(answerer.records().isEmpty());
    }

    void progress_below_the_end_only_moves_the_bar_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("bar");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("37") << 37 << 37;
        QTest::newRow("99") << 99 << 99;
        // Qt keeps the bar where it was for a value outside its range.
        QTest::newRow("above 100") << 101 << 10;
        QTest::newRow("negative") << -1 << 10;
    }

    void progress_below_the_end_only_moves_the_bar()
    {
        QFETCH(int, value);
        QFETCH(int, bar);
        LogCapture log;
        StalledInstallation installation;
        PatchWindow &window = installation.window();
        installation.start();
        // Sets a known starting point: an ignored value such as 101 or -1 must leave 10 behind,
        // while 0 must really move the bar.
        window.coordinator().update_progress(10);
        ModalAnswerer answerer;

        window.coordinator().update_progress(value);

        const WindowState state = window_state(window, &log);
        // Also holds for 101: a value beyond the end does not finish the installation, only 100
        // itself does.
        VERIFY_BUSY(state);
        QCOMPARE(state.progress_value, bar);
        QVERIFY(!state.log.contains(success_log));
        QTest::qWait(20);
        QVERIFY(answerer.records().isEmpty());
    }

    void the_value_100_ends_the_installation_before_the_success_box()
    {
        LogCapture log;
        StalledInstallation installation;
        PatchWindow &window = show_busy(installation);
        window.coordinator().update_progress(37);
        ModalAnswerer answerer([&] { return QVariant::fromValue(window_state(window, &log)); });

        // Returns only once the success box is closed, so the checks below see both the recorded
        // moment and the time after it.
        window.coordinator().update_progress(100);

        VERIFY_ONE_BOX(answerer.records(), "提示", "Veltra环境刷入成功", QMessageBox::Information,
                       nullptr);
        const ModalRecord &box = answerer.records().at(0);
        QVERIFY(box.application_modal);
        // By the time the box shows, the window is idle and the bar is at 100. The success line is
        // not yet logged; it follows once the box closes.
        const WindowState at_box = box.observed.value<WindowState>();
        VERIFY_IDLE(at_box);
        QCOMPARE(at_box.progress_value, 100);
        QVERIFY(!at_box.log.contains(success_log));
        QCOMPARE(log.messages().count(success_log), 1);

        // The next installation starts where the bar was left.
        installation.start();
        const WindowState next = window_state(window);
        VERIFY_BUSY(next);
        // Starting again does not reset the bar; it moves only with the next progress value.
        QCOMPARE(next.progress_value, 100);
    }

    void a_release_outside_the_table_returns_to_idle_data()
    {
        QTest::addColumn<bool>("with_other_case_key");
        QTest::newRow("empty table") << false;
        QTest::newRow("key differs by case") << true;
    }

    void a_release_outside_the_table_returns_to_idle()
    {
        QFETCH(bool, with_other_case_key);
        LogCapture log;
        ScratchDirectory scratch;
        QVERIFY(write_busy_animation(scratch.filePath("depoly_3.gif")));
        ReleaseTable releases;
        // The key differs from the looked-up name only in case and must not match. Its step exists
        // only to make the entry non-empty and must not be started.
        if (with_other_case_key)
            releases.add(first_release_name().toUpper(),
                         {PatchStep{QStringLiteral("https://127.0.0.1:9/kordex_patch_2.7.zip"),
                                    QStringLiteral("00000000000000000000000000000000"),
                                    QStringLiteral("unzip_kx")}});
        PatchWindow window(std::move(releases));
        window.show();
        window.form().lineEdit_veltra_path->setText(scratch.path());
        log.clear();
        ModalAnswerer answerer([&] { return QVariant::fromValue(window_state(window, &log)); });

        window.form().pushButton_installer_patch->click();

        const QString expected_text =
            QStringLiteral("不支持的镜像版本：q560_lumivo_sdcard_v1.3_kordex_v2.7.0，未开始刷入！");
        VERIFY_ONE_BOX(answerer.records(), "错误", expected_text, QMessageBox::Critical, &window);
        const ModalRecord &box = answerer.records().at(0);
        // The order is the reverse of the success case: the window is still busy while the error
        // box shows and turns idle only after it closes.
        VERIFY_BUSY(box.observed.value<WindowState>());
        VERIFY_IDLE(window_state(window));
        QVERIFY(!window.coordinator().current_worker());
        // The extra parentheses keep the macro from splitting its argument at the comma inside the
        // braces.
        QCOMPARE(log.messages(), (QStringList{install_log, expected_text}));
    }
};

// Supplies the QApplication that the windows and boxes need.
QTEST_MAIN(TestInstallFromWindow)
#include "test_install_from_window.moc"
