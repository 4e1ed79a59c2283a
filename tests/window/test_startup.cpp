/*
 * Runs the built program as a separate process and judges it by its log file, exit code, standard
 * error and, on a private X server, its window titles. Each test gets a new scratch directory as
 * the program's working directory, so the log read back is that of this start alone. Tests without
 * a real window use Qt's offscreen platform or an environment with no display at all. Those that
 * press keys or close the window go through start_on_x_server(), which sets up the display and
 * environment that run_helper() then shares.
 */
#include "descriptor_redirect.h"
#include "proxy_environment.h"
#include "scratch_directory.h"
#include "stalled_peer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace
{

constexpr int start_timeout_ms = 15000;
constexpr int exit_timeout_ms = 15000;
const QString idle_title = QStringLiteral("Veltra Patch V1.0");
const QString busy_title = QStringLiteral("正在刷入，请稍后...");
const QString dialog_title = QStringLiteral("请选择Veltra文件目录");
// The first line is logged before the window exists; the other four come from the window's
// construction. Tests rely on both the order and the count of 5.
const QStringList startup_lines = {"程序启动", "界面开始初始化！", "开始建立信号连接。。。",
                                   "信号连接成功！", "界面初始化成功！"};

// The message part of each line of a log file, in order.
QStringList logged_messages(const QString &log_path)
{
    // Expects date, time with milliseconds, level, file and line number before the message:
    // "2026-01-01 10:00:00,000: INFO main.cpp 17: 软件关闭" yields "软件关闭". Lines of another shape are
    // dropped, among them the empty piece after the last newline.
    static const QRegularExpression line_format(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3}: INFO\\s+\\S+\\s+\\d+: (.*)$"));
    QStringList messages;
    const QStringList lines = QString::fromUtf8(read_file(log_path)).split('\n');
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = line_format.match(line);
        if (match.hasMatch())
            messages << match.captured(1);
    }
    return messages;
}

// Tries the system's interpreter before the one on the PATH and returns the first that can import
// the Xlib modules, or an empty string when neither can.
QString python_with_xlib()
{
    for (const QString &candidate :
         {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess probe;
        probe.start(candidate, {"-c", "import Xlib.display, Xlib.ext.xtest"});
        // waitForFinished() is also false when the candidate could not be started, so a missing
        // interpreter just moves on to the next one.
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return candidate;
    }
    return {};
}

// The time stamp of the first line of a log file, read as it is written.
QDateTime first_time_stamp(const QString &log_path)
{
    // The stamp takes up the first 23 characters: 10 for the date, a space, 8 for the time, a
    // comma and 3 for the milliseconds.
    const QString first_line = QString::fromUtf8(read_file(log_path)).section('\n', 0, 0);
    QDateTime stamp =
        QDateTime::fromString(first_line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    // Relabels the clock reading as UTC without shifting it. The caller compares it with a
    // Shanghai clock reading labelled the same way, so the test machine's own time zone plays no
    // part.
    stamp.setTimeSpec(Qt::UTC);
    return stamp;
}

// A QProcess that can start its program with standard descriptors pointed elsewhere, as a
// user's shell would: at a full device, into a pipe whose reader has gone, or closed.
class RedirectingProcess : public QProcess
{
public:
    // Target::file is not used: the program's own output is not read back.
    using Target = DescriptorRedirect::Target;

    // Covers tests that end before they call close_replacement() themselves.
    ~RedirectingProcess() override { close_replacement(); }

    // For the next start only; false when the target could not be opened.
    bool redirect(const QList<int> &standard_descriptors, Target target)
    {
        // The descriptors are remembered for the child. Closing the earlier replacement avoids a
        // leak on repeated calls and leaves -1, which is what setupChildProcess() takes to mean
        // "close them" for Target::closed.
        descriptors = standard_descriptors;
        close_replacement();
        if (target == Target::closed)
            return true;
        replacement = open_redirect_target(target);
        return replacement >= 0;
    }

    // Can be called repeatedly: the -1 keeps a second call from closing a descriptor number that
    // has since been given to something else.
    void close_replacement()
    {
        if (replacement >= 0)
            ::close(replacement);
        replacement = -1;
    }

protected:
    // Runs in the child between fork and exec: only plain system calls.
    void setupChildProcess() override
    {
        // QProcess has already connected its own pipes by this point, so these calls override
        // them. With no descriptors listed the loop does nothing and the program starts as usual.
        for (int descriptor : descriptors) {
            if (replacement < 0)
                ::close(descriptor);
            else
                ::dup2(replacement, descriptor);
        }
    }

private:
    QList<int> descriptors;
    // -1 means that no descriptor is held.
    int replacement = -1;
};

// A private X server for the test's lifetime.
class XvfbDisplay
{
public:
    XvfbDisplay()
    {
        // With -displayfd 1 the server picks a free display number itself and writes it to
        // standard output, so parallel runs do not compete for a fixed one.
        server.start(QStringLiteral("Xvfb"),
                     {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        if (!server.waitForStarted(start_timeout_ms))
            return;
        // Xvfb writes its display number once it accepts clients.
        while (!server.canReadLine() && server.waitForReadyRead(start_timeout_ms)) {
        }
        // Output "99" becomes the name ":99". If the server timed out or ended, the line is empty
        // and so is the name, which the caller checks.
        const QByteArray number = server.readLine().trimmed();
        if (!number.isEmpty())
            name = QStringLiteral(":") + QString::fromLatin1(number);
    }

    ~XvfbDisplay()
    {
        // Asks politely first and kills only after 5 seconds; the last wait collects the killed
        // process before the QProcess is destroyed.
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished(5000);
    }

    QString display() const { return name; }

private:
    QProcess server;
    QString name;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and before each data row, so neither a redirection nor log lines carry
    // over from one start to the next.
    void init()
    {
        scratch = std::make_unique<ScratchDirectory>();
        program = std::make_unique<RedirectingProcess>();
        program->setWorkingDirectory(scratch->path());
    }

    void cleanup()
    {
        // Reached after failed tests too, when the program may still be running. It is ended
        // first, before the X server it draws on and the directory it works in are taken away.
        if (program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(exit_timeout_ms);
        }
        program.reset();
        helper_python.clear();
        xvfb.reset();
        scratch.reset();
    }

    void a_start_appends_its_first_lines_in_order_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("platform_in_environment");
        QTest::newRow("no arguments") << QStringList{} << true;
        QTest::newRow("an argument Qt does not know")
            << QStringList{"--veltra-unknown", "x"} << true;
        // No display and no platform variable: only the option can make the application.
        QTest::newRow("Qt's own platform option") << QStringList{"-platform", "offscreen"} << false;
    }

    void a_start_appends_its_first_lines_in_order()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, platform_in_environment);
        const QString log_path = scratch->filePath("veltra_patch.log");
        // Stands for the log of a previous run, in the format logged_messages() reads, so it
        // counts as one message.
        const QByteArray earlier_run =
            "2026-01-01 10:00:00,000: INFO             main.cpp  17: 软件关闭\n";
        QVERIFY(write_file(log_path, earlier_run));

        start(arguments,
              platform_in_environment ? offscreen_environment() : headless_environment());
        // Waits for 1 + 5 = 6 messages, but gives up as soon as the program ends, so an early exit
        // shows at once in the state check below and not after the full timeout.
        QTRY_VERIFY_WITH_TIMEOUT(logged_messages(log_path).size() >= 1 + startup_lines.size() ||
                                     program->state() == QProcess::NotRunning,
                                 start_timeout_ms);

        QCOMPARE(program->state(), QProcess::Running);
        QCOMPARE(logged_messages(log_path), QStringList{"软件关闭"} + startup_lines);
        // Compares bytes, so the earlier content must be untouched and not merely still readable.
        QVERIFY(read_file(log_path).startsWith(earlier_run));
    }

    void without_a_display_the_log_still_holds_the_start()
    {
        start(QStringList(), headless_environment());

        QVERIFY(program->waitForFinished(exit_timeout_ms));
        // Without a usable platform Qt aborts the program. Either a crash or a non-zero exit code
        // is accepted.
        QVERIFY(program->exitStatus() == QProcess::CrashExit || program->exitCode() != 0);
        // The first line has to be in the file before Qt gives up, and none of the window's lines
        // may follow it.
        QCOMPARE(logged_messages(scratch->filePath("veltra_patch.log")), QStringList{"程序启动"});
    }

    void a_broken_console_leaves_the_start_whole_data()
    {
        QTest::addColumn<QList<int>>("descriptors");
        QTest::addColumn<RedirectingProcess::Target>("target");

        const QList<int> error{STDERR_FILENO};
        QTest::newRow("standard error a pipe whose reader has gone")
            << error << RedirectingProcess::Target::pipe_without_reader;
        QTest::newRow("standard output and error one pipe whose reader has gone")
            << QList<int>{STDOUT_FILENO, STDERR_FILENO}
            << RedirectingProcess::Target::pipe_without_reader;
        QTest::newRow("standard error on a full device")
            << error << RedirectingProcess::Target::full_device;
        QTest::newRow("standard error closed") << error << RedirectingProcess::Target::closed;
    }

    void a_broken_console_leaves_the_start_whole()
    {
        QFETCH(QList<int>, descriptors);
        QFETCH(RedirectingProcess::Target, target);
        const QString log_path = scratch->filePath("veltra_patch.log");

        // Must come before the start, as the child picks up the descriptors when it is forked.
        QVERIFY(program->redirect(descriptors, target));
        start(QStringList(), offscreen_environment());
        // The child has its own copy by now, so this closes only the test's.
        program->close_replacement();
        QTRY_VERIFY_WITH_TIMEOUT(logged_messages(log_path).size() >= startup_lines.size() ||
                                     program->state() == QProcess::NotRunning,
                                 start_timeout_ms);

        QCOMPARE(logged_messages(log_path), startup_lines);
        // Still running once the window is up and Qt has had its say on the console.
        QVERIFY(!program->waitForFinished(1000));
        // Needed besides the wait above: waitForFinished() also returns false for a process that
        // has already ended.
        QCOMPARE(program->state(), QProcess::Running);
    }

    void time_stamps_are_local_time()
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/Asia/Shanghai")))
            QSKIP("needs the time zone data (scripts/install_deps.sh installs tzdata)");
        QProcessEnvironment environment = offscreen_environment();
        // Eight hours ahead of UTC all year: a stamp in UTC is far off.
        environment.insert("TZ", "Asia/Shanghai");
        const QString log_path = scratch->filePath("veltra_patch.log");

        start(QStringList(), environment);
        QTRY_VERIFY_WITH_TIMEOUT(!logged_messages(log_path).isEmpty(), start_timeout_ms);

        // Shanghai's clock reading with a UTC label, to match first_time_stamp().
        const QDateTime shanghai_now = QDateTime::currentDateTimeUtc().addSecs(8 * 3600);
        const QDateTime stamp = first_time_stamp(log_path);
        QVERIFY2(stamp.isValid(), read_file(log_path).constData());
        // Two minutes allow for a slow start, while a stamp written in UTC would be off by 8 *
        // 3600 = 28800 seconds.
        QVERIFY2(
            qAbs(stamp.secsTo(shanghai_now)) < 120,
            qPrintable(stamp.toString(Qt::ISODate) + " vs " + shanghai_now.toString(Qt::ISODate)));
    }

    void an_unopenable_log_fails_the_start()
    {
        // A directory under the log's name makes opening the file fail, whatever the user's
        // permissions.
        QVERIFY(QDir(scratch->path()).mkdir("veltra_patch.log"));

        start(QStringList(), offscreen_environment());

        QVERIFY(program->waitForFinished(exit_timeout_ms));
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 1);
        const QString report = QString::fromUtf8(program->readAllStandardError());
        QVERIFY2(report.contains(QStringLiteral("程序启动失败：")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("veltra_patch.log")), qPrintable(report));
    }

    void closing_the_window_ends_the_process_with_0()
    {
        start_on_x_server({});
        // The title shows that the window is up; only then is there something to close.
        QVERIFY(run_helper({"wait", idle_title}));

        QVERIFY(run_helper({"close", idle_title}));

        QVERIFY(program->waitForFinished(exit_timeout_ms));
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
        const QStringList messages = logged_messages(scratch->filePath("veltra_patch.log"));
        QCOMPARE(messages, startup_lines + QStringList{"软件关闭"});
    }

    void closing_during_an_installation_waits_for_the_worker_and_ends_with_0()
    {
        // The working directory is the Veltra directory, so the dialog's first proposal is it.
        QVERIFY(write_file(scratch->filePath("Run.bin"), "ELF"));
        // Every download goes through a proxy that never answers, so the run stays busy.
        StalledPeer proxy;
        QVERIFY(proxy.isValid());
        // The proxy address is handed over as an environment variable of the program, so the test
        // process itself is not affected.
        start_on_x_server(
            {{"https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port())}});
        QVERIFY(run_helper({"wait", idle_title}));
        // The key presses depend on the form's focus order. One Tab and a space open the directory
        // dialog, Return accepts its proposal, and two more Tabs and a space start the
        // installation. Changing the tab order means changing these lines.
        QVERIFY(run_helper({"keys", idle_title, "Tab", "space"}));
        QVERIFY(run_helper({"keys", dialog_title, "Return"}));
        QVERIFY(run_helper({"keys", idle_title, "Tab", "Tab", "space"}));
        QVERIFY(run_helper({"wait", busy_title}));

        QVERIFY(run_helper({"close", busy_title}));
        const QString log_path = scratch->filePath("veltra_patch.log");
        QTRY_VERIFY_WITH_TIMEOUT(logged_messages(log_path).contains("软件关闭"), exit_timeout_ms);
        // The closing is already logged, yet the process has to live on for its worker. Had it
        // ended already, this would pass but the wait for its end further down would fail.
        QVERIFY(!program->waitForFinished(500));

        // Breaks the stalled download, which lets the worker finish and the process end.
        proxy.close();
        QVERIFY(program->waitForFinished(exit_timeout_ms));
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
        const QStringList messages = logged_messages(log_path);
        // Only the first 5 messages are compared exactly, because the installation adds its own
        // after them.
        QCOMPARE(messages.mid(0, startup_lines.size()), startup_lines);
        QVERIFY(messages.contains("SDK环境开始刷入"));
    }

private:
    // Lets the program open its window without any display.
    static QProcessEnvironment offscreen_environment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }

    // Nothing that tells Qt which platform to use or where a display is.
    static QProcessEnvironment headless_environment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        return environment;
    }

    // The environment is set first because QProcess hands it over at the moment of starting.
    void start(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        program->setProcessEnvironment(environment);
        program->start(QStringLiteral(VELTRA_PATCH_EXECUTABLE), arguments);
        QVERIFY(program->waitForStarted(start_timeout_ms));
    }

    void start_on_x_server(const QList<QPair<QString, QString>> &extra_environment)
    {
        // Both tools are looked for before anything is started, so a machine lacking one of them
        // skips the test instead of failing it.
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            QSKIP("needs Xvfb (scripts/install_deps.sh installs it)");
        helper_python = python_with_xlib();
        if (helper_python.isEmpty())
            QSKIP("needs python3-xlib (scripts/install_deps.sh installs it)");
        xvfb = std::make_unique<XvfbDisplay>();
        QVERIFY2(!xvfb->display().isEmpty(), "Xvfb did not start");

        // Kept in a member because run_helper() must reach the same display as the program.
        x_environment = QProcessEnvironment::systemEnvironment();
        x_environment.insert("DISPLAY", xvfb->display());
        x_environment.insert("QT_QPA_PLATFORM", "xcb");
        // Removed before the extra variables go in; the other way round, the proxy a test passes
        // would be removed as well.
        remove_proxy_variables(x_environment);
        for (const auto &variable : extra_environment)
            x_environment.insert(variable.first, variable.second);
        program->setProcessEnvironment(x_environment);
        program->start(QStringLiteral(VELTRA_PATCH_EXECUTABLE), QStringList());
        QVERIFY(program->waitForStarted(start_timeout_ms));
    }

    bool run_helper(const QStringList &arguments)
    {
        QProcess helper;
        helper.setProcessEnvironment(x_environment);
        helper.start(helper_python,
                     QStringList{QStringLiteral(VELTRA_SOURCE_DIR "/scripts/x11_window.py")} +
                         arguments);
        // Remembered in a variable, since the later waitForFinished() returns false for a helper
        // that has already ended.
        const bool finished = helper.waitForFinished(start_timeout_ms + 5000);
        if (!finished)
            helper.kill();
        // Gives a killed helper a second to go, so that its error output can be read and no
        // running process is destroyed.
        helper.waitForFinished(1000);
        const bool succeeded =
            finished && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
        // The caller's QVERIFY reports only that the helper failed; this adds which command it was
        // and what it printed.
        if (!succeeded)
            qWarning() << arguments << helper.readAllStandardError();
        return succeeded;
    }

    std::unique_ptr<ScratchDirectory> scratch;
    std::unique_ptr<XvfbDisplay> xvfb;
    std::unique_ptr<RedirectingProcess> program;
    // Filled by start_on_x_server() and read by run_helper(), so the helper can only be used after
    // that start.
    QProcessEnvironment x_environment;
    QString helper_python;
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
