#include "fault_rows.h"

#include "fault_case.h"
#include "worker_run.h"
#include "zip_fixture.h"

#include <QFileInfo>
#include <QUrl>
#include <QtTest>

namespace
{

const QString stall_text =
    QStringLiteral("Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds");

// The step's file in ./tmp is named by all that follows the URL's last "/", query included.
QString local_name_of(const QString &url)
{
    return url.mid(url.lastIndexOf('/') + 1);
}

void add_row(const char *name, const FaultCase &fault)
{
    QTest::newRow(name) << fault;
}

// A stored member whose bytes no longer match its checksum.
QByteArray archive_with_damaged_member()
{
    const ZipMember damaged =
        zip_file_member("damaged.txt", "DAMAGE-ME-DAMAGE-ME", ZipCompression::stored);
    return with_damaged_member_data(zip_bytes({zip_file_member("first.txt", "first"), damaged}),
                                    damaged.content);
}

class FaultRows
{
public:
    explicit FaultRows(const HttpsFixture &server);
    void add_all();

private:
    void add_connection_faults();
    void add_transfer_faults();
    void add_status_faults();
    void add_digest_faults();
    void add_archive_faults();
    void add_board_dir_faults();
    void add_tmp_faults();
    void add_record_faults();

    FaultCase failing_first(const PatchStep &step) const;
    FaultCase download_fault(const QString &url, const QString &error,
                             ErrorMatch match = ErrorMatch::exact) const;
    FaultCase operation_fault(const QString &op, const QString &path, const QByteArray &content,
                              const QString &error, ErrorMatch match = ErrorMatch::exact) const;
    FaultCase record_fault(Obstacle obstacle, const QString &error) const;

    const HttpsFixture &server;
    const QByteArray plain_content;
    const QString plain_url;
    const QByteArray later_content;
    const PatchStep never_fetched;
};

FaultRows::FaultRows(const HttpsFixture &server)
    : server(server), plain_content(sample_content(three_chunk_size, 5)),
      plain_url(server.serve("f.bin", plain_content)), later_content(sample_content(100, 9)),
      never_fetched(step_for(server.serve("later.bin", later_content), later_content))
{
}

void FaultRows::add_all()
{
    add_connection_faults();
    add_transfer_faults();
    add_status_faults();
    add_digest_faults();
    add_archive_faults();
    add_board_dir_faults();
    add_tmp_faults();
    add_record_faults();
}

// What every row expects unless it says otherwise (the builders below add to this):
// - the scene is a Veltra directory holding Run.bin and an earlier version.json, and a
//   directory "elsewhere"; no obstacle beside it, the fixture's CA trusted, no file-size limit;
// - the error text is matched exactly;
// - no progress value at all, and ./tmp ends empty;
// - an empty log ending means that nothing at all may be logged;
// - nothing needs to be left behind beyond what the scene had.

// A release of three steps whose first one fails, so nothing of the other two may appear.
FaultCase FaultRows::failing_first(const PatchStep &step) const
{
    FaultCase fault;
    fault.steps = {step, never_fetched, never_fetched};
    return fault;
}

// The first step's download fails: no progress value, the log ends with "开始下载<file>"
// and ./tmp ends empty.
FaultCase FaultRows::download_fault(const QString &url, const QString &error,
                                    ErrorMatch match) const
{
    FaultCase fault = failing_first(PatchStep{url, md5_hex(plain_content), QStringLiteral("none")});
    fault.error = error;
    fault.match = match;
    fault.log_ending = QStringList{"开始下载" + QUrl(url).fileName()};
    return fault;
}

// The step's file comes through whole and verified; its operation then fails: progress 30
// alone, the log ends with "<file>md5校验完成" (rows add the operation's lines), and ./tmp
// holds that one file.
FaultCase FaultRows::operation_fault(const QString &op, const QString &path,
                                     const QByteArray &content, const QString &error,
                                     ErrorMatch match) const
{
    FaultCase fault = failing_first(step_for(server.serve(path, content), content, op));
    fault.error = error;
    fault.match = match;
    fault.progress = {30};
    const QString file_name = QFileInfo(path).fileName();
    fault.log_ending = QStringList{file_name + "md5校验完成"};
    fault.tmp_entries = QStringList{file_name};
    return fault;
}

// Every step succeeds; the record cannot be written: progress 90 and 90, the log ends with
// "SDK环境装载完成" and "开始写入版本号...", and ./tmp holds tiny.bin.
FaultCase FaultRows::record_fault(Obstacle obstacle, const QString &error) const
{
    const QByteArray tiny = "0123456789";
    FaultCase fault;
    fault.steps = {step_for(server.serve("tiny.bin", tiny), tiny)};
    fault.obstacle = obstacle;
    fault.error = error;
    fault.progress = {90, 90};
    fault.log_ending = QStringList{"SDK环境装载完成", "开始写入版本号..."};
    fault.tmp_entries = QStringList{"tiny.bin"};
    return fault;
}

void FaultRows::add_connection_faults()
{
    const int port = QUrl(server.base_url()).port();
    add_row("connection refused",
            download_fault("https://127.0.0.1:1/files/f.bin",
                           "Failed to connect to 127.0.0.1 port 1 ", ErrorMatch::prefix));
    // A label longer than 63 characters cannot be put into a DNS query, so the name fails to
    // resolve on this machine without any query leaving it.
    const QString unknown_host = QString(70, QLatin1Char('x')) + QStringLiteral(".invalid");
    add_row("unknown host",
            download_fault(QString("https://%1:%2/files/f.bin").arg(unknown_host).arg(port),
                           "Could not resolve host: " + unknown_host));
    FaultCase unknown_ca = download_fault(
        plain_url, "SSL certificate problem: unable to get local issuer certificate");
    unknown_ca.trust_fixture_ca = false;
    add_row("certificate from an unknown CA", unknown_ca);
    // libcurl takes every name below .localhost for the loopback address, without asking DNS.
    add_row("certificate for another name",
            download_fault(QString("https://other.localhost:%1/files/f.bin").arg(port),
                           "SSL: no alternative certificate subject name matches target host "
                           "name 'other.localhost'"));
    add_row("stall before headers", download_fault(plain_url + "?delay=30", stall_text));
    add_row("redirect loop",
            download_fault(server.url("/loop"), "Maximum (30) redirects followed"));
}

void FaultRows::add_transfer_faults()
{
    // The file is opened once the status has passed, before any byte of the body.
    FaultCase silent_body = download_fault(plain_url + "?stall=0&stall_seconds=30", stall_text);
    silent_body.tmp_entries = QStringList{local_name_of(silent_body.steps.front().url)};
    silent_body.left_behind = QStringList{"tmp/" + silent_body.tmp_entries.front() + ": "};
    add_row("stall after the headers leaves the empty file", silent_body);

    FaultCase stall = download_fault(plain_url + "?stall=150000&stall_seconds=30", stall_text);
    stall.progress = {12};
    stall.tmp_entries = QStringList{local_name_of(stall.steps.front().url)};
    add_row("stall mid-body", stall);

    FaultCase dropped = download_fault(plain_url + "?drop=150000",
                                       "transfer closed with 100000 bytes remaining to read");
    dropped.progress = {12};
    dropped.tmp_entries = QStringList{local_name_of(dropped.steps.front().url)};
    add_row("connection dropped mid-body", dropped);

    FaultCase cut_short = download_fault(plain_url, "./tmp/f.bin: File too large");
    cut_short.file_size_limit = 150000;
    cut_short.progress = {12};
    cut_short.tmp_entries = QStringList{"f.bin"};
    add_row("write fails mid-body", cut_short);

    // Everything after the last "/" is the file name: here none, so ./tmp itself.
    add_row("step file cannot be created",
            download_fault(plain_url + "?to=/", "./tmp/: Is a directory"));
    add_row("content-length not a number",
            download_fault(plain_url + "?length=abc", "Invalid Content-Length: value"));
    add_row("content-length with trailing text",
            download_fault(plain_url + "?length=12abc", "Invalid Content-Length: value"));
}

void FaultRows::add_status_faults()
{
    const auto status_row = [&](const char *row, const QString &query, const QString &text) {
        add_row(row, download_fault(plain_url + query, text + " for url: " + plain_url + query));
    };
    status_row("404", "?status=404&reason=Not%20Found", "404 Client Error: Not Found");
    status_row("400", "?status=400&reason=Bad%20Request", "400 Client Error: Bad Request");
    status_row("499", "?status=499&reason=Client%20Closed", "499 Client Error: Client Closed");
    status_row("500 with its reason phrase", "?status=500&reason=Internal%20Server%20Error",
               "500 Server Error: Internal Server Error");
    status_row("599 with its own reason phrase", "?status=599&reason=Try%20Later",
               "599 Server Error: Try Later");
    status_row("empty reason phrase", "?status=503&reason=", "503 Server Error: ");
    // The status is checked before the length is read.
    status_row("404 with a content-length that is not a number",
               "?status=404&reason=Not%20Found&length=abc", "404 Client Error: Not Found");

    const QString final_query = "/files/f.bin?status=404&reason=Not%20Found";
    add_row("error after redirects names the final url",
            download_fault(server.url("/redirect/2" + final_query),
                           "404 Client Error: Not Found for url: " + server.url(final_query)));
}

void FaultRows::add_digest_faults()
{
    const QString wrong_md5 = md5_hex("something else");
    const auto digest_fault = [&](const QString &url, const QByteArray &content) {
        FaultCase fault = failing_first(PatchStep{url, wrong_md5, QStringLiteral("none")});
        const QString url_basename = QUrl(url).fileName();
        fault.error = "MD5 verification failed for " + local_name_of(url) +
                      ". Expected: " + wrong_md5 + ", Got: " + md5_hex(content);
        fault.log_ending =
            QStringList{"开始下载" + url_basename, "开始校验" + url_basename + "的md5"};
        fault.tmp_entries = QStringList{local_name_of(url)};
        return fault;
    };
    FaultCase wrong = digest_fault(plain_url, plain_content);
    wrong.progress = {12, 24, 30};
    add_row("wrong MD5", wrong);

    // A few hundred compressed bytes announced, 250000 delivered: no value passes the step.
    const QByteArray zeros(three_chunk_size, '\0');
    FaultCase outgrown = digest_fault(server.serve("zeros.bin", zeros) + "?gzip=1", zeros);
    outgrown.progress = {30, 30, 30};
    add_row("gzip body longer than announced, wrong MD5", outgrown);
}

void FaultRows::add_archive_faults()
{
    const QString kordex_loading = "正在装载kordex环境...";
    const QStringList deploy_loading{"开始deploy code路径初始化", "正在装载deploy code..."};

    FaultCase not_an_archive =
        operation_fault("unzip_kx", "text/kordex.zip", "not an archive at all",
                        "Cannot open zip archive './tmp/kordex.zip': Not a zip archive");
    not_an_archive.log_ending << kordex_loading;
    add_row("unzip_kx: not an archive", not_an_archive);

    FaultCase truncated = operation_fault(
        "unzip_code", "truncated/code.zip", zip_bytes({zip_file_member("a.txt", "a")}).left(20),
        "Cannot open zip archive './tmp/code.zip': Not a zip archive");
    truncated.log_ending << deploy_loading;
    add_row("unzip_code: corrupt archive", truncated);

    FaultCase damaged = operation_fault(
        "unzip_kx", "damaged/kordex.zip", archive_with_damaged_member(),
        "Cannot read member 'damaged.txt' of zip archive './tmp/kordex.zip': CRC error");
    damaged.log_ending << kordex_loading;
    damaged.left_behind = QStringList{"Veltra/first.txt: first"};
    add_row("unzip_kx: damaged member after a written one", damaged);

    const QByteArray with_secret =
        zip_bytes({zip_file_member("first.txt", "first"), encrypted_member("secret.txt")});
    FaultCase secret_kordex = operation_fault(
        "unzip_kx", "secret/kordex.zip", with_secret,
        "Cannot read member 'secret.txt' of zip archive './tmp/kordex.zip': No password provided");
    secret_kordex.log_ending << kordex_loading;
    secret_kordex.left_behind = QStringList{"Veltra/first.txt: first"};
    add_row("unzip_kx: encrypted member after a written one", secret_kordex);

    FaultCase secret_code = operation_fault(
        "unzip_code", "secret/code.zip", with_secret,
        "Cannot read member 'secret.txt' of zip archive './tmp/code.zip': No password provided");
    secret_code.log_ending << deploy_loading;
    secret_code.left_behind = QStringList{"Veltra/deploy/first.txt: first"};
    add_row("unzip_code: encrypted member after a written one", secret_code);

    // The member's bytes wait in the output buffer and fail only when the file is closed;
    // the limit lets the small archive itself through.
    FaultCase unclosable = operation_fault(
        "unzip_kx", "unclosable/kordex.zip",
        zip_bytes({zip_file_member("small.txt", QByteArray(3000, 'a'))}),
        "Cannot extract member 'small.txt' to '{scratch}/Veltra/small.txt': File too large");
    unclosable.file_size_limit = 1000;
    unclosable.log_ending << kordex_loading;
    add_row("unzip_kx: a member that fails only when closed", unclosable);

    FaultCase blocked = operation_fault(
        "unzip_kx", "blocked/kordex.zip",
        zip_bytes({zip_file_member("first.txt", "first"), zip_file_member("lib/kx.so", "kx")}),
        "Cannot extract member 'lib/kx.so' to '{scratch}/Veltra/lib': Not a directory");
    blocked.obstacle = Obstacle::member_blocker;
    blocked.log_ending << kordex_loading;
    blocked.left_behind = QStringList{"Veltra/first.txt: first", "Veltra/lib: a file named lib"};
    add_row("unzip_kx: a file stands where a member's directory must go", blocked);
}

void FaultRows::add_board_dir_faults()
{
    const QString copy_started = "开始拷贝镜像...";
    const auto board_dir_fault = [&](Obstacle obstacle, const QString &error) {
        FaultCase fault = operation_fault("copy", "board.bin", "board program", error);
        fault.obstacle = obstacle;
        fault.log_ending << copy_started;
        return fault;
    };
    add_row("on_board is a file",
            board_dir_fault(Obstacle::board_dir_file,
                            "Cannot remove directory tree '{scratch}/on_board': Not a directory"));
    add_row("on_board is a link to a directory",
            board_dir_fault(Obstacle::board_dir_link,
                            "Cannot remove directory tree "
                            "'{scratch}/on_board': it is a symbolic link"));
    // A dangling link counts as missing, so creating the directory is what fails.
    FaultCase dangling =
        board_dir_fault(Obstacle::board_dir_dangling_link,
                        "Cannot create directory '{scratch}/on_board': File exists");
    dangling.log_ending << "'{scratch}/on_board' 不存在，将被创建";
    add_row("on_board is a dangling link", dangling);
}

void FaultRows::add_tmp_faults()
{
    const auto tmp_fault = [&](Obstacle obstacle, const QString &cause) {
        FaultCase fault =
            download_fault(plain_url, "Cannot remove directory tree './tmp': " + cause);
        fault.obstacle = obstacle;
        // ./tmp is renewed before the first line is logged, so nothing at all may be logged.
        fault.log_ending.clear();
        return fault;
    };
    add_row("./tmp is a file", tmp_fault(Obstacle::tmp_file, "Not a directory"));
    add_row("./tmp is a link to a directory",
            tmp_fault(Obstacle::tmp_link, "it is a symbolic link"));
    add_row("./tmp is a dangling link",
            tmp_fault(Obstacle::tmp_dangling_link, "it is a symbolic link"));
}

void FaultRows::add_record_faults()
{
    add_row("version.json is a directory",
            record_fault(Obstacle::record_directory,
                         "{scratch}/Veltra/version.json: Filename refers to a directory"));
    add_row(
        "the Veltra directory is a regular file",
        record_fault(Obstacle::veltra_dir_file, "{scratch}/Veltra/version.json: Not a directory"));
    // The limit lets the 10-byte download through and cuts the record short.
    FaultCase cut_short =
        record_fault(Obstacle::none, "{scratch}/Veltra/version.json: File too large");
    cut_short.file_size_limit = 16;
    add_row("version.json write cut short", cut_short);
}

} // namespace

void add_fault_rows(const HttpsFixture &server)
{
    FaultRows(server).add_all();
}
