/*
 * Tests the patch window inside the test process: its idle look, its three buttons, errors raised
 * while busy and while idle, and closing. A test acts on the window through its buttons or its
 * coordinator, then compares a snapshot from window_state() and the captured log with what it
 * expects. The log capture is created before the window, and where a later step is under test it
 * is cleared just before that step. A ModalAnswerer has to exist before the step that opens a box;
 * it records the box and can run a callback while the box is open.
 */
#include "log_capture.h"
#include "modal_answerer.h"
#include "patch_window.h"
#include "scratch_directory.h"
#include "ui_form.h"
#include "veltra_patcher.h"
#include "window_probe.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace
{

constexpr int box_wait_ms = 5000;

// Packs the state into a QVariant, the form in which a ModalRecord carries what the answerer's
// callback saw; observed_state() unpacks it.
QVariant observe(const PatchWindow &window, const LogCapture &log)
{
    return QVariant::fromValue(window_state(window, &log));
}

// A QVariant holding some other type would give a default-constructed WindowState here, so this is
// only meaningful for records whose callback was observe().
WindowState observed_state(const ModalRecord &record)
{
    return record.observed.value<WindowState>();
}

} // namespace

class TestPatchWindow : public QObject
{
    Q_OBJECT

private slots:
    void construction_logs_its_steps_in_order()
    {
        // Created first, because the expected lines are logged while the window is being
        // constructed.
        LogCapture log;
        PatchWindow window;
        const QStringList expected = {"界面开始初始化！", "开始建立信号连接。。。",
                                      "信号连接成功！", "界面初始化成功！"};
        QCOMPARE(log.messages(), expected);
    }

    void a_new_window_is_idle_but_for_its_size()
    {
        ScratchDirectory scratch;
        PatchWindow window;
        const WindowState state = window_state(window);
        QCOMPARE(state.title, QStringLiteral("Veltra Patch V1.0"));
        QVERIFY(!state.label_visible);
        QVERIFY(!state.movie_running);
        QVERIFY(state.install_enabled && state.inquire_enabled && state.directory_enabled);
        // An untouched widget supplies the platform's default flags. The check that these include
        // the maximize button comes first; without it the comparison below could pass with nothing
        // removed.
        const QWidget plain;
        QVERIFY(plain.windowFlags() & Qt::WindowMaximizeButtonHint);
        QCOMPARE(window.windowFlags(), plain.windowFlags() & ~Qt::WindowMaximizeButtonHint);
        QVERIFY(window.size().width() >= 420 && window.size().width() <= 550);
        // The form's minimum and maximum height are both 175, so unlike the width it can be
        // compared exactly.
        QCOMPARE(window.size().height(), 175);
        QVERIFY(!window.isVisible());
        // Opens without its resources in the working directory.
        QVERIFY(window.windowIcon().availableSizes().isEmpty());
    }

    void the_busy_animation_and_the_icon_come_from_the_working_directory()
    {
        ScratchDirectory scratch;
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::darkGreen);
        // Written before the window exists, since the icon is expected to be there as soon as the
        // window is constructed.
        QVERIFY(icon.save(scratch.filePath("patch.ico"), "ICO"));

        PatchWindow window;
        QMovie *movie = window.form().label->movie();
        QVERIFY(movie);
        // A bare file name, so it is looked up relative to the working directory. No such file is
        // created here, and the movie is expected to be set all the same.
        QCOMPARE(movie->fileName(), QStringLiteral("depoly_3.gif"));
        QCOMPARE(movie->state(), QMovie::NotRunning);
        QVERIFY(!window.windowIcon().availableSizes().isEmpty());
    }

    void set_buttons_enabled_touches_exactly_the_three_buttons()
    {
        PatchWindow window;
        const Ui_Form &ui = window.form();
        // Disabling twice and enabling once must leave the buttons enabled: the switch sets a
        // state and does not count calls.
        for (int call = 0; call < 2; ++call) {
            window.set_buttons_enabled(false);
            QVERIFY(!ui.pushButton_installer_patch->isEnabled());
            QVERIFY(!ui.pushButton_version_inquire->isEnabled());
            QVERIFY(!ui.pushButton_veltra_dir->isEnabled());
            QVERIFY(ui.comboBox_sdk_version->isEnabled());
            QVERIFY(ui.lineEdit_veltra_path->isEnabled());
            QVERIFY(ui.progressBar_install->isEnabled());
        }
        window.set_buttons_enabled(true);
        QVERIFY(ui.pushButton_installer_patch->isEnabled());
        QVERIFY(ui.pushButton_version_inquire->isEnabled());
        QVERIFY(ui.pushButton_veltra_dir->isEnabled());
    }

    void one_click_runs_its_slot_once_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("modal_class");
        QTest::addColumn<QString>("modal_title");
        QTest::newRow("directory") << "pushButton_veltra_dir"
                                   << "QFileDialog"
                                   << "请选择Veltra文件目录";
        // No directory has been chosen in the new window, so installing and inquiring both end in
        // a warning box.
        QTest::newRow("install") << "pushButton_installer_patch"
                                 << "QMessageBox"
                                 << "警告";
        QTest::newRow("inquire") << "pushButton_version_inquire"
                                 << "QMessageBox"
                                 << "警告";
    }

    void one_click_runs_its_slot_once()
    {
        QFETCH(QString, button);
        QFETCH(QString, modal_class);
        QFETCH(QString, modal_title);
        PatchWindow window;
        window.show();
        // Has to be in place before the click, because a modal box runs its own event loop until
        // something answers it.
        ModalAnswerer answerer;

        auto *clicked = window.findChild<QPushButton *>(button);
        QVERIFY(clicked);
        clicked->click();
        // Leaves time for a second box to appear, as it would if the button were connected to its
        // slot twice; the count of 1 below then fails.
        QTest::qWait(50);

        QCOMPARE(answerer.records().size(), 1);
        QCOMPARE(answerer.records().at(0).class_name, modal_class);
        QCOMPARE(answerer.records().at(0).title, modal_title);
        QCOMPARE(answerer.records().at(0).parent, &window);
    }

    void an_error_while_busy_is_shown_before_the_window_goes_idle()
    {
        LogCapture log;
        StalledInstallation installation;
        PatchWindow &window = show_busy(installation);
        // A value that is neither 0 nor 100, so the check after the error can tell that the
        // progress bar was left alone.
        window.coordinator().update_progress(37);
        VERIFY_BUSY(window_state(window));
        log.clear();

        // The callback takes its snapshot while the box is open, which is how the test sees the
        // order: still busy and not yet logged during the box, idle and logged after it.
        ModalAnswerer answerer([&] { return observe(window, log); });
        window.coordinator().handle_error(QStringLiteral("HTTP 404: kordex_patch_2.7.zip"));

        VERIFY_ONE_BOX(answerer.records(), "错误", "HTTP 404: kordex_patch_2.7.zip",
                       QMessageBox::Critical, &window);
        const ModalRecord &box = answerer.records().at(0);
        VERIFY_BUSY(observed_state(box));
        // The stalled worker may log on its own thread; the window's line comes after the box.
        QVERIFY(!observed_state(box).log.contains(box.text));

        const WindowState after = window_state(window, &log);
        VERIFY_IDLE(after);
        QCOMPARE(after.progress_value, 37);
        // Exactly one line with the error text, and it is the last one, even if the worker has
        // logged lines of its own in between.
        QCOMPARE(after.log.count(box.text), 1);
        QCOMPARE(after.log.last(), box.text);
    }

    void an_error_while_idle_restores_the_idle_size()
    {
        LogCapture log;
        PatchWindow window;
        window.show();
        // 500 lies within the form's limits of 420 to 550, so the resize takes effect and the
        // error has a changed width to restore.
        window.resize(500, 175);
        QCOMPARE(window.width(), 500);
        log.clear();
        ModalAnswerer answerer;

        window.coordinator().handle_error(QString());

        VERIFY_ONE_BOX(answerer.records(), "错误", QString(), QMessageBox::Critical, &window);
        VERIFY_IDLE(window_state(window));
        // One empty line, not an empty log: an error without text is still logged and still shown.
        QCOMPARE(log.messages(), QStringList{QString()});
    }

    void restore_title_brings_back_the_saved_title()
    {
        PatchWindow window;
        window.setWindowTitle(QStringLiteral("正在刷入，请稍后..."));
        window.restore_title();
        QCOMPARE(window.windowTitle(), QStringLiteral("Veltra Patch V1.0"));
    }

    void closing_an_idle_window_is_logged_and_accepted()
    {
        LogCapture log;
        PatchWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        log.clear();
        ModalAnswerer answerer;

        QVERIFY(window.close());

        QVERIFY(!window.isVisible());
        // The whole log is compared, so closing writes this line once and nothing else.
        QCOMPARE(log.messages(), QStringList{"软件关闭"});
        QVERIFY(answerer.records().isEmpty());
    }

    void closing_a_busy_window_leaves_the_installation_running()
    {
        LogCapture log;
        StalledInstallation installation;
        PatchWindow &window = show_busy(installation);
        VERIFY_BUSY(window_state(window));
        // Checked here because the last line of the test dereferences the worker.
        QVERIFY(window.coordinator().current_worker());
        log.clear();

        QVERIFY(window.close());

        QVERIFY(!window.isVisible());
        // Counted instead of comparing the whole log, since the worker may add lines from its own
        // thread.
        QCOMPARE(log.messages().count("软件关闭"), 1);
        // Closing only hides the window; the object and its coordinator live on and are still used
        // here.
        QVERIFY(window.coordinator().current_worker()->isRunning());
    }
};

QTEST_MAIN(TestPatchWindow)
#include "test_patch_window.moc"
