/*
 * Exercises `extract_zip_archive` on archives built for the purpose and compares what it leaves on
 * disk, or the text of the exception it throws, with what is expected. The tests write an archive
 * into the shared `archives` directory and extract it below a new scratch directory. Where layout
 * matters, they compare the whole scratch tree with the lines from `expected_listing`. The failure
 * tests also set up obstacles or damage beforehand and compare descriptor counts taken before and
 * after the call. `extraction_error` turns success into an empty string, so success and failure
 * are checked through the same helper.
 */
#include "file_system_rules.h"
#include "scratch_directory.h"
#include "tree_listing.h"
#include "zip_extractor.h"
#include "zip_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>
#include <sys/stat.h>

// Lets these types travel through the QVariant-based data columns that the `_data` slots fill and
// QFETCH reads.
Q_DECLARE_METATYPE(ZipMember)
Q_DECLARE_METATYPE(ZipCompression)

namespace
{

// The target lies three levels down, so a name that climbs out would still land in view.
const QString target_relative = QStringLiteral("deep/er/target");

// What the scratch directory should hold: the target's parents, the target and `lines` in it.
QStringList expected_listing(const QStringList &lines)
{
    // The parents and the target itself are expected even for empty `lines`. For {"a/", "a/b.txt:
    // data"} the result adds "deep/er/target/a/" and "deep/er/target/a/b.txt: data".
    QStringList listing{"deep/", "deep/er/", "deep/er/target/"};
    for (const QString &line : lines)
        listing << target_relative + "/" + line;
    // Callers may give their lines in any order: the update test names keep.txt before existing/.
    // Sorting here makes the comparison independent of that.
    listing.sort();
    return listing;
}

// Empty on success, otherwise the exception's text, so comparing with QString() prints the cause
// when an extraction fails unexpectedly. An exception that is not a std::runtime_error passes
// through.
QString extraction_error(const QString &archive_path, const QString &target_dir)
{
    try {
        extract_zip_archive(local_path(archive_path), local_path(target_dir));
    } catch (const std::runtime_error &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

int open_descriptor_count()
{
    // The entries here are links. Without QDir::System, those leading to pipes, sockets or deleted
    // files would be left out. Callers compare two counts and attach no meaning to the number
    // itself.
    return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size();
}

QByteArray repeatable_bytes(int size)
{
    // The seed depends on the size alone, so a size gives the same bytes in every run: 4096 is
    // seeded with 4103. Such bytes hardly compress, which keeps a deflated archive about as large
    // as its content.
    QRandomGenerator generator(quint32(size) + 7);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// What the failing member meets: an entry in its way at the first part of its name, or
// bytes of its own that no longer match their checksum.
enum class FailureScene { nothing, file_in_the_way, directory_in_the_way, damaged_data };

// Only the first part of the name counts: "blocker/x.txt" gives target/blocker, "plain/" gives
// target/plain and "occupied" gives target/occupied.
QString in_the_way(const QString &target, const ZipMember &member)
{
    return target + "/" + member.name.section('/', 0, 0);
}

// Prepares the target before extraction and returns false if that fails. Damaged data needs
// nothing here, because the damage is done to the archive once it is written.
bool arrange_in_target(const QString &target, const ZipMember &member, FailureScene scene)
{
    switch (scene) {
    case FailureScene::file_in_the_way:
        return write_file(in_the_way(target, member), "blocking");
    case FailureScene::directory_in_the_way:
        return QDir().mkpath(in_the_way(target, member));
    case FailureScene::nothing:
    case FailureScene::damaged_data:
        return true;
    }
    // Reached only by a value outside the enumeration. As the switch has no default label, a
    // compiler can warn when a new scene is not handled.
    return false;
}

// What stands at the archive's path instead of a readable archive.
enum class ArchiveScene { missing, empty_file, text_file, truncated_archive };

} // namespace

// Has to follow the unnamed namespace rather than stand in it, because the macro specialises a Qt
// template at global scope.
Q_DECLARE_METATYPE(FailureScene)
Q_DECLARE_METATYPE(ArchiveScene)

class TestZipExtractor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test pairs a slot with the one of the same name ending in `_data` and runs it once for
    // each row added there.
    void names_stay_inside_target_data();
    void names_stay_inside_target();
    void directory_members_data();
    void directory_members();
    void existing_entries_stay_or_are_replaced();
    void later_member_of_same_path_wins();
    void members_share_directories();
    void contents_survive_streaming_data();
    void contents_survive_streaming();
    void stored_permissions_and_times_are_ignored();
    void empty_archive_creates_nothing();
    void failure_keeps_earlier_members_data();
    void failure_keeps_earlier_members();
    void unreadable_archive_data();
    void unreadable_archive();

private:
    // Shared by the test functions and removed with the test object. It is separate from the
    // scratch directories, so the archives do not appear in the listed trees.
    QTemporaryDir archives;
};

void TestZipExtractor::initTestCase()
{
    // A failure in initTestCase keeps the other test functions from running, so an unusable
    // directory is reported once, with its cause.
    QVERIFY2(archives.isValid(), qPrintable(archives.errorString()));
}

void TestZipExtractor::names_stay_inside_target_data()
{
    QTest::addColumn<QString>("stored_name");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("plain") << "plain.txt" << QStringList{"plain.txt: data"};
    QTest::newRow("parent part") << "../evil.txt" << QStringList{"evil.txt: data"};
    // Five climbs from a target three levels deep would pass the scratch root. The parts are
    // dropped instead, and the file lands directly in the target.
    QTest::newRow("parent parts beyond the scratch root")
        << "../../../../../evil.txt" << QStringList{"evil.txt: data"};
    QTest::newRow("leading slash") << "/abs.txt" << QStringList{"abs.txt: data"};
    QTest::newRow("leading slashes") << "//abs/x.txt" << QStringList{"abs/", "abs/x.txt: data"};
    // A ".." is dropped, not resolved against the part before it. Resolving would lose "a" and
    // give b.txt, whereas dropping both gives a/b.txt.
    QTest::newRow("climbing in the middle")
        << "a/../../b.txt" << QStringList{"a/", "a/b.txt: data"};
    QTest::newRow("dot parts") << "./x/./y.txt" << QStringList{"x/", "x/y.txt: data"};
    QTest::newRow("empty part") << "a//b.txt" << QStringList{"a/", "a/b.txt: data"};
    // Only "." and ".." are special as whole parts; a longer run of dots is an ordinary file name.
    QTest::newRow("three dots are a name") << "..." << QStringList{"...: data"};
    // With "/" as the only separator this is a single part, so its leading dots are not a parent
    // reference and the name is kept whole.
    QTest::newRow("backslash is ordinary") << "..\\evil.txt" << QStringList{"..\\evil.txt: data"};
    QTest::newRow("backslash is no separator")
        << "dir\\file.txt" << QStringList{"dir\\file.txt: data"};
    QTest::newRow("non-ASCII") << "中文/名字.txt" << QStringList{"中文/", "中文/名字.txt: data"};
}

void TestZipExtractor::names_stay_inside_target()
{
    QFETCH(QString, stored_name);
    QFETCH(QStringList, lines);

    ScratchDirectory scratch;
    const QString archive = archives.filePath("names.zip");
    QVERIFY(write_zip(archive, {zip_file_member(stored_name, "data")}));

    QCOMPARE(extraction_error(archive, scratch.filePath(target_relative)), QString());
    // The comparison is exact, so a stray entry beside the target adds a line. A file that climbed
    // past the scratch root would show by its line missing from the target.
    QCOMPARE(list_tree(scratch.path()), expected_listing(lines));
}

void TestZipExtractor::directory_members_data()
{
    QTest::addColumn<QString>("stored_name");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("directory") << "dir/" << QStringList{"dir/"};
    QTest::newRow("nested directory") << "a/b/c/" << QStringList{"a/", "a/b/", "a/b/c/"};
    QTest::newRow("climbing directory") << "../up/" << QStringList{"up/"};
    // Nothing is left of this name once its special parts are dropped, and for a directory member
    // that means the target itself. The target and its parents are still created, so the listing
    // is not empty.
    QTest::newRow("parent alone is the target") << "../" << QStringList{};
    QTest::newRow("root alone is the target") << "/" << QStringList{};
    QTest::newRow("dot alone is the target") << "./" << QStringList{};
}

void TestZipExtractor::directory_members()
{
    QFETCH(QString, stored_name);
    QFETCH(QStringList, lines);

    ScratchDirectory scratch;
    const QString archive = archives.filePath("directories.zip");
    QVERIFY(write_zip(archive, {zip_directory_member(stored_name)}));

    QCOMPARE(extraction_error(archive, scratch.filePath(target_relative)), QString());
    QCOMPARE(list_tree(scratch.path()), expected_listing(lines));
}

void TestZipExtractor::existing_entries_stay_or_are_replaced()
{
    ScratchDirectory scratch;
    const QString target = scratch.filePath(target_relative);
    QVERIFY(write_file(target + "/keep.txt", "kept"));
    // The length matters: writing "new" over the start without truncating would leave "new
    // contents, longer than the new ones".
    QVERIFY(write_file(target + "/replace.txt", "old contents, longer than the new ones"));
    QVERIFY(write_file(target + "/existing/inner.txt", "inner"));
    const QString archive = archives.filePath("update.zip");
    // The directory member names a directory that already exists. That must be no error, and
    // inner.txt must survive it.
    QVERIFY(write_zip(archive,
                      {zip_file_member("replace.txt", "new"), zip_directory_member("existing/"),
                       zip_file_member("existing/added.txt", "added")}));

    QCOMPARE(extraction_error(archive, target), QString());

    QCOMPARE(list_tree(scratch.path()),
             expected_listing({"keep.txt: kept", "replace.txt: new", "existing/",
                               "existing/inner.txt: inner", "existing/added.txt: added"}));
}

void TestZipExtractor::later_member_of_same_path_wins()
{
    ScratchDirectory scratch;
    const QString archive = archives.filePath("order.zip");
    // The stored names differ, but each pair comes down to one path: "./same.txt" and "same.txt"
    // to same.txt, "../other.txt" and "/other.txt" to other.txt. Members are applied in archive
    // order, so "second" remains.
    QVERIFY(write_zip(archive, {zip_file_member("./same.txt", "first"),
                                zip_file_member("same.txt", "second"),
                                zip_file_member("../other.txt", "first"),
                                zip_file_member("/other.txt", "second")}));

    QCOMPARE(extraction_error(archive, scratch.filePath(target_relative)), QString());
    QCOMPARE(list_tree(scratch.path()),
             expected_listing({"same.txt: second", "other.txt: second"}));
}

void TestZipExtractor::members_share_directories()
{
    ScratchDirectory scratch;
    const QString target = scratch.filePath(target_relative);
    // Deeper after shallower and back, a directory member after files inside it, and siblings
    // whose names share a beginning.
    const QString archive = archives.filePath("shared.zip");
    // a/b and a/bc are the telling pair: comparing paths by their leading characters alone would
    // take a/bc for something inside a/b. The e/f/ member comes before the file in e, so e/
    // already exists when 6.txt is written.
    QVERIFY(write_zip(archive,
                      {zip_file_member("a/b/c/1.txt", "1"), zip_file_member("a/2.txt", "2"),
                       zip_directory_member("a/b/"), zip_file_member("a/bc/3.txt", "3"),
                       zip_file_member("a/b/c/d/4.txt", "4"), zip_file_member("a/b/5.txt", "5"),
                       zip_directory_member("e/f/"), zip_file_member("e/6.txt", "6")}));
    // A directory is listed once however many members lead to it. Here a/b/ has a member of its
    // own and also holds files from others.
    const QStringList expected = expected_listing(
        {"a/", "a/2.txt: 2", "a/b/", "a/b/5.txt: 5", "a/b/c/", "a/b/c/1.txt: 1", "a/b/c/d/",
         "a/b/c/d/4.txt: 4", "a/bc/", "a/bc/3.txt: 3", "e/", "e/f/", "e/6.txt: 6"});

    QCOMPARE(extraction_error(archive, target), QString());
    QCOMPARE(list_tree(scratch.path()), expected);

    // A second extraction to the same path, after the tree was removed, makes it all again.
    QVERIFY(QDir(scratch.filePath("deep")).removeRecursively());
    // The first call's directories are gone, including the target and its parents. This would fail
    // if knowledge of directories already made outlived a single call.
    QCOMPARE(extraction_error(archive, target), QString());
    QCOMPARE(list_tree(scratch.path()), expected);
}

void TestZipExtractor::contents_survive_streaming_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<ZipCompression>("compression");

    // The sizes sit on both sides of 262144 bytes, where a loop copying in pieces of that size
    // could lose or repeat data. The last, 786439, is three full blocks and a remainder of 7; 0
    // checks that an empty file is still created.
    const int block = 256 * 1024;
    const QVector<int> sizes{0, 1, block - 1, block, block + 1, 3 * block + 7};
    for (const int size : sizes) {
        QTest::addRow("%d bytes stored", size) << size << ZipCompression::stored;
        QTest::addRow("%d bytes deflated", size) << size << ZipCompression::deflated;
    }
}

void TestZipExtractor::contents_survive_streaming()
{
    QFETCH(int, size);
    QFETCH(ZipCompression, compression);

    ScratchDirectory scratch;
    const QByteArray content = repeatable_bytes(size);
    const QString archive = archives.filePath("large.zip");
    QVERIFY(write_zip(archive, {zip_file_member("dir/payload.bin", content, compression)}));

    QCOMPARE(extraction_error(archive, scratch.filePath(target_relative)), QString());
    QVERIFY(read_file(scratch.filePath(target_relative + "/dir/payload.bin")) == content);
}

void TestZipExtractor::stored_permissions_and_times_are_ignored()
{
    ScratchDirectory scratch;
    ZipMember member = zip_file_member("tool.sh", "#!/bin/sh\n");
    // Set-user-ID plus read, write and execute for everyone, so that any bit taken over from the
    // archive would show in the result.
    member.unix_permissions = 04777;
    member.modified = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    const QString archive = archives.filePath("attributes.zip");
    QVERIFY(write_zip(archive, {member}));

    // The mask belongs to the whole process. It is fixed so the expected mode does not depend on
    // the caller's environment, and put back before the first check, because a failing QCOMPARE
    // returns at once and would leave it changed for later tests.
    const mode_t previous_mask = ::umask(022);
    const QString error = extraction_error(archive, scratch.filePath(target_relative));
    ::umask(previous_mask);
    QCOMPARE(error, QString());

    const QFileInfo written(scratch.filePath(target_relative + "/tool.sh"));
    // The usual creation mode 0666 without the mask's 022 bits gives 0644: no execute bits and no
    // set-user-ID bit.
    QCOMPARE(permissions_of(written.filePath()), mode_t(0644));
    // The stored time lies in 2001, so a later year is enough to show that the file carries the
    // time of its writing.
    QVERIFY2(written.lastModified().date().year() > 2001,
             qPrintable(written.lastModified().toString(Qt::ISODate)));
}

void TestZipExtractor::empty_archive_creates_nothing()
{
    ScratchDirectory scratch;
    const QString archive = archives.filePath("empty.zip");
    QVERIFY(write_zip(archive, {}));

    // Unlike an archive holding only "./", one with no members does not even create the target
    // directory.
    QCOMPARE(extraction_error(archive, scratch.filePath("deploy")), QString());
    QCOMPARE(list_tree(scratch.path()), QStringList());
}

void TestZipExtractor::failure_keeps_earlier_members_data()
{
    QTest::addColumn<ZipMember>("failing_member");
    QTest::addColumn<FailureScene>("scene");
    QTest::addColumn<QString>("cause");

    // The cause begins at "target/" because the scratch path before it varies. The closing quote
    // pins the reported path to the blocking entry, not to the whole path of the member.
    QTest::newRow("file standing where a directory must go")
        << zip_file_member("blocker/x.txt", "x") << FailureScene::file_in_the_way
        << "target/blocker': Not a directory";
    // No obstacle is arranged: first.txt, extracted just before from the same archive, is the file
    // in the way.
    QTest::newRow("the archive's own file where a directory must go")
        << zip_file_member("first.txt/x.txt", "x") << FailureScene::nothing
        << "target/first.txt': Not a directory";
    QTest::newRow("directory standing where a file must go")
        << zip_file_member("occupied", "x") << FailureScene::directory_in_the_way
        << "Is a directory";
    QTest::newRow("directory member over a file")
        << zip_directory_member("plain/") << FailureScene::file_in_the_way << "Not a directory";
    // Dropping the special parts leaves no file name. A directory member in this state stands for
    // the target, but a file member is an error.
    QTest::newRow("file member without a name")
        << zip_file_member("..", "x") << FailureScene::nothing << "no part left";
    QTest::newRow("dot file member without a name")
        << zip_file_member("/.", "x") << FailureScene::nothing << "no part left";
    QTest::newRow("traditional encryption")
        << encrypted_member("secret.txt", ZipEncryption::traditional_pkware)
        << FailureScene::nothing << "No password provided";
    QTest::newRow("AES encryption") << encrypted_member("secret.txt", ZipEncryption::aes_256)
                                    << FailureScene::nothing << "No password provided";
    // Stored without compression, so the content appears in the archive byte for byte and
    // `damage_member_data` can be given it as the text to look for.
    QTest::newRow("damaged member data")
        << zip_file_member("damaged.txt", "DAMAGE-ME-DAMAGE-ME", ZipCompression::stored)
        << FailureScene::damaged_data << "CRC error";
}

void TestZipExtractor::failure_keeps_earlier_members()
{
    QFETCH(ZipMember, failing_member);
    QFETCH(FailureScene, scene);
    QFETCH(QString, cause);

    ScratchDirectory scratch;
    const QString target = scratch.filePath(target_relative);
    QVERIFY(QDir().mkpath(target));
    QVERIFY(arrange_in_target(target, failing_member, scene));
    const QString archive = archives.filePath("failing.zip");
    // The failing member stands in the middle: first.txt shows that earlier work is kept, and the
    // absence of last.txt shows that extraction stops at the failure.
    QVERIFY(write_zip(archive, {zip_file_member("first.txt", "first"), failing_member,
                                zip_file_member("last.txt", "last")}));
    // Must follow the writing of the archive, so that the recorded checksum belongs to the
    // undamaged bytes.
    if (scene == FailureScene::damaged_data)
        QVERIFY(damage_member_data(archive, failing_member.content));
    const int descriptors_before = open_descriptor_count();

    const QString error = extraction_error(archive, target);

    // The message quotes the name as stored, before special parts are dropped: '..' for the
    // nameless member.
    QVERIFY2(error.contains("'" + failing_member.name + "'"), qPrintable(error));
    QVERIFY2(error.contains(cause), qPrintable(error));
    QCOMPARE(read_file(target + "/first.txt"), QByteArray("first"));
    QVERIFY(!QFileInfo::exists(target + "/last.txt"));
    // The blocking file must keep its contents: the failed member may neither replace nor empty
    // it.
    if (scene == FailureScene::file_in_the_way)
        QCOMPARE(read_file(in_the_way(target, failing_member)), QByteArray("blocking"));
    // The error path must release what it opened, or repeated failures would use up the process's
    // descriptors.
    QCOMPARE(open_descriptor_count(), descriptors_before);
}

void TestZipExtractor::unreadable_archive_data()
{
    QTest::addColumn<ArchiveScene>("scene");
    QTest::addColumn<QString>("cause");

    QTest::newRow("missing") << ArchiveScene::missing << "No such file";
    QTest::newRow("empty file") << ArchiveScene::empty_file << "Not a zip archive";
    QTest::newRow("text file") << ArchiveScene::text_file << "Not a zip archive";
    QTest::newRow("truncated archive") << ArchiveScene::truncated_archive << "Not a zip archive";
}

void TestZipExtractor::unreadable_archive()
{
    QFETCH(ArchiveScene, scene);
    QFETCH(QString, cause);

    ScratchDirectory scratch;
    const QString archive = archives.filePath("unreadable.zip");
    // The rows share one path, so the previous row's file has to go. Otherwise the "missing" scene
    // would depend on running first.
    QFile::remove(archive);
    switch (scene) {
    case ArchiveScene::missing:
        break;
    case ArchiveScene::empty_file:
        QVERIFY(write_file(archive, QByteArray()));
        break;
    case ArchiveScene::text_file:
        QVERIFY(write_file(archive, "just some text, certainly not an archive\n"));
        break;
    case ArchiveScene::truncated_archive:
        QVERIFY(write_zip(archive, {zip_file_member("a.txt", repeatable_bytes(4096))}));
        // The 4096 random bytes do not shrink, so 3000 bytes end inside the member's data. The zip
        // directory at the end of the archive is cut off, and without it the file is not
        // recognised as an archive.
        QVERIFY(write_file(archive, read_file(archive).left(3000)));
        break;
    }
    const int descriptors_before = open_descriptor_count();

    const QString error = extraction_error(archive, scratch.filePath("deploy"));

    QVERIFY2(error.startsWith("Cannot open zip archive '" + archive + "': "), qPrintable(error));
    QVERIFY2(error.contains(cause), qPrintable(error));
    // The archive is opened before anything is created, so a failure here leaves no "deploy"
    // directory behind.
    QCOMPARE(list_tree(scratch.path()), QStringList());
    QCOMPARE(open_descriptor_count(), descriptors_before);
}

// Provides a QCoreApplication only, so no display is needed. The moc include below is required
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestZipExtractor)
#include "test_zip_extractor.moc"
