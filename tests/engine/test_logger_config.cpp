/*
 * Builds loggers through logger_config, sends records through them and compares what arrives on
 * standard error and in the log file. A typical test makes a scratch directory, redirects standard
 * error into a file there, configures the logger, logs, reads the console text back and then reads
 * the log file. That order matters: the log name is usually relative and is looked up in the
 * scratch directory, and the redirect has to be in place before anything is logged. Tests that go
 * through the logging macro swap the program-wide logger for their own and put the previous one
 * back before checking, because a failed check returns from the test at once.
 */
#include "descriptor_redirect.h"
#include "log.h"
#include "log_capture.h"
#include "logger_config.h"
#include "scratch_directory.h"

#include <QRegularExpression>
#include <QtTest>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <iostream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace
{

// Sends standard error into a file while it lives, so the console output can be read back.
class StderrCapture : public DescriptorRedirect
{
public:
    explicit StderrCapture(const QString &path)
        : DescriptorRedirect(STDERR_FILENO, Target::file, path)
    {
    }
};

// Matches a date, a time and a three-digit fraction after a comma, such as 2001-02-03
// 04:05:06,789. It has neither anchors nor groups, so the tests can insert it at the start of a
// larger pattern that does the anchoring.
const QString time_stamp = QStringLiteral(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3})");

// Passes a source location made up by the test, so the file name and line number in the output are
// known in advance and don't depend on where the call stands. The location keeps the file pointer
// and not a copy, so the name must live until the call returns.
void log_at(const std::shared_ptr<spdlog::logger> &target, const char *file, int line,
            std::string_view text, spdlog::level::level_enum level = spdlog::level::info)
{
    // With a plain string view and no format arguments, spdlog takes the text as it is and does
    // not parse braces in it.
    target->log(spdlog::source_loc{file, line, "caller"}, level,
                spdlog::string_view_t(text.data(), text.size()));
}

// Splitting "a\nb\n" gives "a", "b" and an empty piece after the last line feed; that piece is
// dropped, leaving two lines. Empty input gives an empty list. A blank line in the middle, or a
// last line without its line feed, is kept, so a torn or stray line still shows up in the counts.
QList<QByteArray> lines_of(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the slot
// of the same name without that ending. The class has no fields, so what one test could leave
// behind for the next is process-wide: the program-wide logger, the logger registry and the
// redirected descriptors.
class TestLoggerConfig : public QObject
{
    Q_OBJECT

private slots:
    void line_layout_data();
    void line_layout();
    void message_is_written_unchanged_data();
    void message_is_written_unchanged();
    void program_log_is_patch_logger();
    void a_failing_console_loses_only_its_lines_data();
    void a_failing_console_loses_only_its_lines();
    void a_failing_log_file_leaves_the_console_whole();
    void appends_to_existing_file();
    void creates_file_at_setup();
    void debug_record_reaches_console_only();
    void unopenable_file_fails_before_attaching_data();
    void unopenable_file_fails_before_attaching();
    void program_wide_macro_names_the_caller();
    void concurrent_records_stay_whole_lines();
};

// The expected text has the level left-aligned in eight columns, a blank, the file name without
// its directories right-aligned in sixteen, a blank, and the line number right-aligned in three.
// For a.cpp and 7 that is INFO, sixteen blanks (four to fill the level, one between, eleven to
// fill the name), the name, three blanks and 7.
void TestLoggerConfig::line_layout_data()
{
    QTest::addColumn<QString>("source_file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected_middle");

    QTest::newRow("short name padded, short line padded")
        << "/src/engine/a.cpp" << 7 << "INFO                a.cpp   7";
    // Twelve letters and ".cpp" fill the sixteen columns exactly, so no padding is added; the
    // leading "x/" must be gone.
    QTest::newRow("name of exactly sixteen")
        << "x/abcdefghijkl.cpp" << 42 << "INFO     abcdefghijkl.cpp  42";
    // At 26 characters the name exceeds its column. The width is a minimum, so the name is neither
    // cut nor allowed to swallow the blank before the line number.
    QTest::newRow("longer name written whole")
        << "download_thread_worker.cpp" << 120 << "INFO     download_thread_worker.cpp 120";
    QTest::newRow("long line number written whole")
        << "b.cpp" << 12345 << "INFO                b.cpp 12345";
}

void TestLoggerConfig::line_layout()
{
    QFETCH(QString, source_file);
    QFETCH(int, line);
    QFETCH(QString, expected_middle);

    ScratchDirectory scratch;
    StderrCapture console(scratch.filePath("stderr.txt"));
    QVERIFY(console.isValid());
    // Names are keys in spdlog's process-wide registry, so every logger configured here gets a
    // name of its own and no test meets a logger left by an earlier one.
    auto configured = logger_config("veltra_patch.log", unique_logger_name().toStdString());
    // Held in a variable because the record carries just a pointer to these bytes; a temporary
    // would be gone before log_at ran.
    const QByteArray source = source_file.toUtf8();
    log_at(configured, source.constData(), line, "程序启动");
    const QByteArray console_text = console.text();
    const QByteArray file_text = read_file(scratch.filePath("veltra_patch.log"));

    // Escaping keeps the dot in a.cpp from matching any character. The two-argument arg() fills
    // both places in a single pass, so inserted text is not searched for further places.
    const QRegularExpression expected(
        QStringLiteral("^%1: %2: 程序启动\n$")
            .arg(time_stamp, QRegularExpression::escape(expected_middle)));
    QVERIFY2(expected.match(QString::fromUtf8(file_text)).hasMatch(), file_text.constData());
    // Same record, same time stamp, on both outputs.
    QCOMPARE(console_text, file_text);
}

// These texts would change, or fail to format, if the message were used as a format string or as a
// logging pattern instead of as data. In spdlog patterns, for instance, %v stands for the message
// and %Y for the year.
void TestLoggerConfig::message_is_written_unchanged_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("empty braces") << "{}";
    QTest::newRow("numbered braces") << "下载失败 {0} {1}";
    QTest::newRow("format spec in braces") << "{:>10} {0:x}";
    QTest::newRow("unbalanced braces") << "{ } }{ {{";
    QTest::newRow("percent, printf and logging patterns") << "100% %s %d %(message)s %v %Y";
    QTest::newRow("line feed and escaped URL") << "line one\nhttps://h/a%20b?x={y}&z=%7B%7D";
}

void TestLoggerConfig::message_is_written_unchanged()
{
    QFETCH(QString, message);
    ScratchDirectory scratch;
    StderrCapture console(scratch.filePath("stderr.txt"));
    QVERIFY(console.isValid());
    // Kept so that the program-wide logger can be put back; the macro writes to that variable,
    // which is why it is replaced and not just passed along.
    const auto previous = logger;
    logger = logger_config("veltra_patch.log", unique_logger_name().toStdString());
    // The macro and the program-wide logger, as every caller in the program writes.
    VELTRA_LOG_INFO(message);
    logger = previous;
    const QByteArray console_text = console.text();

    const QByteArray file_text = read_file(scratch.filePath("veltra_patch.log"));
    // The ": " that ends the record's prefix is part of the tail, so text added in front of the
    // message is caught as well as text lost from it. A line feed within the message stays as it
    // is and the record then covers two lines.
    const QByteArray expected_tail = ": " + message.toUtf8() + "\n";
    QVERIFY2(file_text.endsWith(expected_tail), file_text.constData());
    QCOMPARE(console_text, file_text);
}

void TestLoggerConfig::program_log_is_patch_logger()
{
    ScratchDirectory scratch;
    StderrCapture console(scratch.filePath("stderr.txt"));
    QVERIFY(console.isValid());
    const auto previous = logger;
    veltra::set_up_program_log();
    // A second handle is needed because the variable is set back to the previous logger before the
    // checks look at the name, the registry entry and the sinks.
    const auto program_log = logger;
    VELTRA_LOG_INFO("程序启动");
    logger = previous;
    console.text();

    QVERIFY(program_log);
    QCOMPARE(QString::fromStdString(program_log->name()), QStringLiteral("PatchLogger"));
    QCOMPARE(spdlog::get("PatchLogger"), program_log);
    QCOMPARE(program_log->sinks().size(), size_t(2));
    const QByteArray file_text = read_file(scratch.filePath("veltra_patch.log"));
    QVERIFY2(file_text.endsWith(": 程序启动\n"), file_text.constData());
}

// Each of the two streams is paired with each of three faults. The closed rows are the subtle
// ones: an open() takes the lowest free descriptor number, so the log file could itself become
// descriptor 1 or 2 and collect text meant for the console. The exact count of two file lines
// would then fail.
void TestLoggerConfig::a_failing_console_loses_only_its_lines_data()
{
    QTest::addColumn<int>("broken");
    QTest::addColumn<DescriptorRedirect::Target>("target");

    using Target = DescriptorRedirect::Target;
    QTest::newRow("standard error on a full device") << STDERR_FILENO << Target::full_device;
    QTest::newRow("standard error a pipe whose reader has gone")
        << STDERR_FILENO << Target::pipe_without_reader;
    QTest::newRow("standard error closed before set-up") << STDERR_FILENO << Target::closed;
    QTest::newRow("standard output on a full device") << STDOUT_FILENO << Target::full_device;
    QTest::newRow("standard output a pipe whose reader has gone")
        << STDOUT_FILENO << Target::pipe_without_reader;
    QTest::newRow("standard output closed before set-up") << STDOUT_FILENO << Target::closed;
}

// The console lines go to standard error, the deploy-code notices to standard output. One of
// the two fails; the log file and the other one still receive all that was meant for them.
void TestLoggerConfig::a_failing_console_loses_only_its_lines()
{
    QFETCH(int, broken);
    QFETCH(DescriptorRedirect::Target, target);
    ScratchDirectory scratch;
    const int other = broken == STDERR_FILENO ? STDOUT_FILENO : STDERR_FILENO;
    DescriptorRedirect other_output(other, DescriptorRedirect::Target::file,
                                    scratch.filePath("other.txt"));
    // Redirected after the healthy stream, so that with a closed target the file opened for the
    // other one cannot take over the freed number.
    DescriptorRedirect broken_output(broken, target);
    QVERIFY(other_output.isValid() && broken_output.isValid());
    auto configured = logger_config("veltra_patch.log", unique_logger_name().toStdString());
    log_at(configured, "a.cpp", 1, "first record");
    // std::endl flushes, so the notice reaches descriptor 1 between the two records and while the
    // fault is in force. Left in the buffer, it could be written after restore() and miss the
    // fault.
    std::cout << "Directory deploy/ts_source has been removed." << std::endl;
    log_at(configured, "a.cpp", 2, "second record");
    // Qt Test reports on standard output by default, so the broken descriptor is put back before
    // the checks; otherwise a failure message could be lost with it.
    broken_output.restore();
    const QByteArray other_text = other_output.text();

    const QList<QByteArray> file_lines = lines_of(read_file(scratch.filePath("veltra_patch.log")));
    QCOMPARE(file_lines.size(), 2);
    QVERIFY2(file_lines[0].endsWith(": first record"), file_lines[0].constData());
    QVERIFY2(file_lines[1].endsWith(": second record"), file_lines[1].constData());
    // When standard error is the healthy stream it must hold the same two lines as the file, and
    // no notice. When it is standard output, it must hold the notice and no log lines.
    if (other == STDERR_FILENO)
        QCOMPARE(lines_of(other_text), file_lines);
    else
        QCOMPARE(other_text, QByteArray("Directory deploy/ts_source has been removed.\n"));
}

// By default spdlog reports a failing sink on standard error, the stream captured here, so such a
// report would push the line count above three. Logging three times also shows that the console
// goes on after the first failed write.
void TestLoggerConfig::a_failing_log_file_leaves_the_console_whole()
{
    ScratchDirectory scratch;
    StderrCapture console(scratch.filePath("stderr.txt"));
    QVERIFY(console.isValid());
    // Opens for appending like any file, then refuses every write: a disk that has filled up.
    auto configured = logger_config("/dev/full", unique_logger_name().toStdString());
    log_at(configured, "a.cpp", 1, "first");
    log_at(configured, "a.cpp", 2, "second");
    log_at(configured, "a.cpp", 3, "third");
    const QList<QByteArray> lines = lines_of(console.text());

    // Each record whole, and nothing else: no report of the failed writes in between.
    QCOMPARE(lines.size(), 3);
    const QStringList messages{"first", "second", "third"};
    for (int index = 0; index < lines.size(); ++index) {
        const QRegularExpression expected(QStringLiteral("^%1: INFO                a.cpp   %2: %3$")
                                              .arg(time_stamp)
                                              .arg(index + 1)
                                              .arg(messages[index]));
        QVERIFY2(expected.match(QString::fromUtf8(lines[index])).hasMatch(),
                 lines[index].constData());
    }
}

void TestLoggerConfig::appends_to_existing_file()
{
    ScratchDirectory scratch;
    // Written before the logger is configured, because it is the opening of the file that must not
    // truncate it; if it did, two lines would be left instead of three.
    QVERIFY(write_file(scratch.filePath("veltra_patch.log"), "line of an earlier run\n"));
    StderrCapture console(scratch.filePath("stderr.txt"));
    QVERIFY(console.isValid());
    auto configured = logger_config("veltra_patch.log", unique_logger_name().toStdString());
    log_at(configured, "a.cpp", 1, "first");
    log_at(configured, "a.cpp", 2, "second");
    console.text();

    const QList<QByteArray> lines = lines_of(read_file(scratch.filePath("veltra_patch.log")));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QByteArray("line of an earlier run"));
    QVERIFY(lines[1].endsWith(": first"));
    QVERIFY(lines[2].endsWith(": second"));
}

// Nothing is logged here, so the empty file can come only from the set-up itself. That early
// opening is also what lets a bad path fail at set-up and not at the first record.
void TestLoggerConfig::creates_file_at_setup()
{
    ScratchDirectory scratch;
    StderrCapture console(scratch.filePath("stderr.txt"));
    QVERIFY(console.isValid());
    auto configured = logger_config("veltra_patch.log", unique_logger_name().toStdString());
    QFileInfo created(scratch.filePath("veltra_patch.log"));
    QVERIFY(created.isFile());
    QCOMPARE(created.size(), 0);

    // spdlog tests a record against the logger's own level before it asks the sinks, so the logger
    // must be as permissive as its most permissive sink. With info here, debug records would never
    // get to the first sink.
    QCOMPARE(configured->level(), spdlog::level::debug);
    QCOMPARE(configured->sinks().size(), size_t(2));
    QCOMPARE(configured->sinks()[0]->level(), spdlog::level::debug);
    QCOMPARE(configured->sinks()[1]->level(), spdlog::level::info);
}

void TestLoggerConfig::debug_record_reaches_console_only()
{
    ScratchDirectory scratch;
    StderrCapture console(scratch.filePath("stderr.txt"));
    QVERIFY(console.isValid());
    auto configured = logger_config("veltra_patch.log", unique_logger_name().toStdString());
    log_at(configured, "a.cpp", 3, "hidden from the file", spdlog::level::debug);
    const QByteArray console_text = console.text();

    QVERIFY(read_file(scratch.filePath("veltra_patch.log")).isEmpty());
    // DEBUG is one letter longer than INFO, so fifteen blanks precede a.cpp where an info record
    // has sixteen.
    const QRegularExpression expected(
        QStringLiteral("^%1: DEBUG               a.cpp   3: hidden from the file\n$")
            .arg(time_stamp));
    QVERIFY2(expected.match(QString::fromUtf8(console_text)).hasMatch(), console_text.constData());
}

void TestLoggerConfig::unopenable_file_fails_before_attaching_data()
{
    QTest::addColumn<QString>("log_path");
    QTest::newRow("path names a directory") << "is_a_directory";
    // spdlog's own file sinks create missing parent directories. Here a missing directory has to
    // be an error, and the test later checks that it was not created on the way.
    QTest::newRow("missing directory") << "missing/veltra_patch.log";
    QTest::newRow("file where a directory must be") << "plain_file/veltra_patch.log";
}

void TestLoggerConfig::unopenable_file_fails_before_attaching()
{
    QFETCH(QString, log_path);
    ScratchDirectory scratch;
    QVERIFY(QDir(scratch.path()).mkdir("is_a_directory"));
    QVERIFY(write_file(scratch.filePath("plain_file"), "x"));
    const std::string name = unique_logger_name().toStdString();

    // QFAIL returns from the test, so the code after the catch runs only when set-up has thrown.
    // spdlog's own exception type does not derive from std::runtime_error, so letting it through
    // would not satisfy this handler.
    try {
        logger_config(log_path.toStdString(), name);
        QFAIL("set-up did not fail");
    } catch (const std::runtime_error &failure) {
        QVERIFY2(QString::fromUtf8(failure.what()).contains(log_path), failure.what());
    }
    // The logger is already registered under its name when the failure comes, but it has no sinks,
    // not even the console one. A caller that looks the name up afterwards gets a logger that
    // writes nowhere.
    auto named = spdlog::get(name);
    QVERIFY(named);
    QVERIFY(named->sinks().empty());
    QVERIFY(!QFileInfo::exists(scratch.filePath("missing")));
}

void TestLoggerConfig::program_wide_macro_names_the_caller()
{
    ScratchDirectory scratch;
    StderrCapture console(scratch.filePath("stderr.txt"));
    QVERIFY(console.isValid());
    const auto previous = logger;
    logger = logger_config("veltra_patch.log", unique_logger_name().toStdString());
    // The macro call must stay on the very next line; anything put between the two, even a
    // comment, makes the expected number wrong.
    const int line = __LINE__ + 1;
    VELTRA_LOG_INFO(QStringLiteral("界面初始化成功！"));
    logger = previous;
    console.text();

    // The file name has 22 characters, more than its sixteen columns, so it stands unpadded;
    // arg(line, 3) pads the number to the same three columns as the logger.
    const QString expected_tail =
        QStringLiteral("INFO     test_logger_config.cpp %1: 界面初始化成功！\n").arg(line, 3);
    const QString file_text = QString::fromUtf8(read_file(scratch.filePath("veltra_patch.log")));
    QVERIFY2(file_text.endsWith(expected_tail), qPrintable(file_text));
}

void TestLoggerConfig::concurrent_records_stay_whole_lines()
{
    ScratchDirectory scratch;
    StderrCapture console(scratch.filePath("stderr.txt"));
    QVERIFY(console.isValid());
    auto configured = logger_config("veltra_patch.log", unique_logger_name().toStdString());
    const int records_per_thread = 400;
    // Captures by reference, which is fine because both threads are joined before the logger and
    // the count go out of scope.
    auto write_records = [&](const char *text) {
        for (int n = 0; n < records_per_thread; ++n)
            log_at(configured, "thread.cpp", 9, text);
    };
    std::thread gui(write_records, "GUI 线程的记录");
    std::thread worker(write_records, "worker thread record");
    gui.join();
    worker.join();
    const QByteArray console_text = console.text();

    // A line mixing pieces of two records matches neither alternative, and a lost or split record
    // changes the total of 800 lines. The order in which the threads take turns is left open.
    const QRegularExpression whole_line(
        QStringLiteral("^%1: INFO           thread.cpp   9: (GUI 线程的记录|worker thread record)$")
            .arg(time_stamp));
    for (const QByteArray &output :
         {console_text, read_file(scratch.filePath("veltra_patch.log"))}) {
        const QList<QByteArray> lines = lines_of(output);
        QCOMPARE(lines.size(), 2 * records_per_thread);
        for (const QByteArray &line : lines)
            QVERIFY2(whole_line.match(QString::fromUtf8(line)).hasMatch(), line.constData());
    }
}

QTEST_GUILESS_MAIN(TestLoggerConfig)
#include "test_logger_config.moc"
