// A worker's deploy-code notices: where they go by default, and runs whose notices cannot be
// written. A notice that fails is lost; the run carries on to 100.
#include "descriptor_redirect.h"
#include "https_fixture.h"
#include "log_capture.h"
#include "logger_config.h"
#include "scratch_directory.h"
#include "worker_run.h"
#include "zip_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <unistd.h>

namespace
{

// Logged in this order while the deploy code is unpacked. The log is separate from the notices, so
// it must be complete even when no notice can be written.
const QStringList deploy_log{"开始deploy code路径初始化", "正在装载deploy code...",
                             "deploy code装载完成。"};

// Refuses the first write it is given and keeps everything after it.
class FailsFirstWrite final : public std::streambuf
{
public:
    std::string kept;

protected:
    // The buffer sets no put area, so single characters arrive here. They are passed to xsputn, so
    // that both ways of writing share the one refusal. An end-of-file argument carries no
    // character and counts as success.
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        const char byte = traits_type::to_char_type(ch);
        return xsputn(&byte, 1) == 1 ? ch : traits_type::eof();
    }

    std::streamsize xsputn(const char *data, std::streamsize size) override
    {
        if (!failed_once) {
            failed_once = true;
            // Accepting fewer characters than offered puts the ostream into an error state. Until
            // that state is cleared the stream refuses further output, so later text reaches kept
            // only if the failure is not allowed to stick.
            return 0;
        }
        kept.append(data, static_cast<size_t>(size));
        return size;
    }

private:
    bool failed_once = false;
};

} // namespace

class TestWorkerOutputFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void notices_go_to_standard_output();
    void a_broken_standard_output_loses_only_the_notices_data();
    void a_broken_standard_output_loses_only_the_notices();
    void a_failed_notice_loses_only_itself();

private:
    // A release of one deploy-code step, with deploy/ts_source standing and
    // deploy/source_template missing, so each notice form is printed once. Empty when the
    // scene cannot be made.
    StepList deploy_release(const QString &veltra_dir) const;
    static QString expected_notices(const QString &veltra_dir);
    static void verify_whole_run(const WorkerRun &run, const LogCapture &log,
                                 const QString &veltra_dir);

    std::unique_ptr<HttpsFixture> server;
};

void TestWorkerOutputFailures::initTestCase()
{
    clear_proxy_environment();
    server = std::make_unique<HttpsFixture>();
    QVERIFY2(server->isValid(), qPrintable(server->failure()));
}

// The archive carries its own ts_source, so the directory removed during the run stands again
// afterwards with main.c in it.
StepList TestWorkerOutputFailures::deploy_release(const QString &veltra_dir) const
{
    const QByteArray content =
        zip_bytes({zip_file_member("ts_source/main.c", "int main(void) { return 0; }\n")});
    if (content.isEmpty() || !QDir().mkpath(veltra_dir + "/deploy/ts_source"))
        return {};
    return {step_for(server->serve("code.zip", content), content, "unzip_code")};
}

// The order matters: the removal of ts_source is reported first, then the absence of
// source_template.
QString TestWorkerOutputFailures::expected_notices(const QString &veltra_dir)
{
    return "Directory " + veltra_dir + "/deploy/ts_source has been removed.\n" + "Directory " +
           veltra_dir + "/deploy/source_template does not exist or is not a directory.\n";
}

// A failed check returns from this helper only. The test is marked as failed, but the caller goes
// on with its own comparisons.
void TestWorkerOutputFailures::verify_whole_run(const WorkerRun &run, const LogCapture &log,
                                                const QString &veltra_dir)
{
    QVERIFY(run.finished);
    QCOMPARE(run.errors.join(QLatin1Char('\n')), QString());
    // With no progress at all the index is -1 and value() gives 0, so the check fails without
    // reading outside the list.
    QCOMPARE(run.progress.value(run.progress.size() - 1), 100);
    QVERIFY(QFileInfo(veltra_dir + "/deploy/ts_source/main.c").isFile());
    const QStringList messages = log.messages();
    const int deploy_start = static_cast<int>(messages.indexOf(deploy_log.first()));
    // The three lines must follow one another with nothing in between. If the first is absent the
    // index is -1, and no slice can then equal the expected list.
    QCOMPARE(messages.mid(deploy_start, deploy_log.size()), deploy_log);
}

void TestWorkerOutputFailures::notices_go_to_standard_output()
{
    ScratchDirectory scratch;
    LogCapture log;
    const QString veltra_dir = veltra_dir_in(scratch);
    const StepList steps = deploy_release(veltra_dir);
    // An empty list means the scene could not be made, and a run on it would say nothing about
    // notices.
    QVERIFY(!steps.empty());
    // The options keep their default stream.
    const WorkerOptions options = options_for(*server);

    DescriptorRedirect output(STDOUT_FILENO, DescriptorRedirect::Target::file,
                              scratch.filePath("stdout.txt"));
    DescriptorRedirect error(STDERR_FILENO, DescriptorRedirect::Target::file,
                             scratch.filePath("stderr.txt"));
    QVERIFY(output.isValid() && error.isValid());
    const WorkerRun run = run_worker(steps, veltra_dir, options);
    const QByteArray error_text = error.text();
    const QByteArray output_text = output.text();

    verify_whole_run(run, log, veltra_dir);
    QCOMPARE(QString::fromUtf8(output_text), expected_notices(veltra_dir));
    // Standard error may carry other output, so only the start of a notice is looked for.
    QVERIFY2(!error_text.contains("Directory "), error_text.constData());
}

void TestWorkerOutputFailures::a_broken_standard_output_loses_only_the_notices_data()
{
    QTest::addColumn<DescriptorRedirect::Target>("target");
    // Each write fails with an error, but the descriptor itself stays open.
    QTest::newRow("full device") << DescriptorRedirect::Target::full_device;
    // Writing to such a pipe raises SIGPIPE, which by default ends the process, so reaching the
    // checks at all is part of the result.
    QTest::newRow("a pipe whose reader has gone")
        << DescriptorRedirect::Target::pipe_without_reader;
    // A newly opened file takes the lowest free descriptor. With standard output closed, the log
    // file could receive its number and the notices with it.
    QTest::newRow("closed before the log set-up") << DescriptorRedirect::Target::closed;
}

void TestWorkerOutputFailures::a_broken_standard_output_loses_only_the_notices()
{
    QFETCH(DescriptorRedirect::Target, target);
    ScratchDirectory scratch;
    const QString veltra_dir = veltra_dir_in(scratch);
    const StepList steps = deploy_release(veltra_dir);
    QVERIFY(!steps.empty());

    DescriptorRedirect output(STDOUT_FILENO, target);
    QVERIFY(output.isValid());
    // Set up as start-up does, on the broken standard output; the records themselves go to
    // the capture.
    logger_config(scratch.filePath("veltra_patch.log").toStdString(),
                  unique_logger_name().toStdString());
    // Created after logger_config, so the records go here and the log file stays empty unless a
    // notice strays into it.
    LogCapture log;
    const WorkerRun run = run_worker(steps, veltra_dir, options_for(*server));
    // Comes before the checks, because Qt Test reports failures on standard output by default.
    output.restore();

    verify_whole_run(run, log, veltra_dir);
    // No notice found its way into a file that took the place of standard output.
    QCOMPARE(read_file(scratch.filePath("veltra_patch.log")), QByteArray());
}

void TestWorkerOutputFailures::a_failed_notice_loses_only_itself()
{
    ScratchDirectory scratch;
    LogCapture log;
    const QString veltra_dir = veltra_dir_in(scratch);
    FailsFirstWrite buffer;
    // Both the buffer and the stream are locals that the options reach by pointer, so they have to
    // last until the run is over.
    std::ostream notices(&buffer);
    WorkerOptions options = options_for(*server);
    options.notices = &notices;

    const StepList steps = deploy_release(veltra_dir);
    QVERIFY(!steps.empty());

    const WorkerRun run = run_worker(steps, veltra_dir, options);

    verify_whole_run(run, log, veltra_dir);
    // section('\n', 1) drops everything up to the first line break. The refused notice is
    // therefore missing as a whole, not in part, and the second one is complete.
    QCOMPARE(QString::fromStdString(buffer.kept), expected_notices(veltra_dir).section('\n', 1));
}

QTEST_GUILESS_MAIN(TestWorkerOutputFailures)
#include "test_worker_output_failures.moc"
