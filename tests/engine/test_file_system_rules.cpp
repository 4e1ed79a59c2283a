/*
 * Checks path helpers and directory operations against real entries in a scratch directory. Most
 * tests are tables: a row names a kind of entry, make_entry builds it, the operation runs, and the
 * result, error text or directory listing is compared. EntryScene takes a listing before the
 * operation, so a refused call can be shown to have left the tree as it was. Failures arrive as
 * std::runtime_error and are turned into text by error_text_of. Symbolic links run through the
 * whole set, because queries follow them while removal and creation do not.
 */
#include "file_system_rules.h"
#include "scratch_directory.h"
#include "tree_listing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <utime.h>

namespace
{

// Builds one kind of entry at `path`: "missing", "file", "directory", "link to directory",
// "link to file" or "dangling link".
bool make_entry(const ScratchDirectory &scratch, const QString &kind, const QString &path)
{
    // Nothing is built, yet this is a success: absence is the state the row asks for.
    if (kind == "missing")
        return true;
    if (kind == "file")
        return write_file(path, "content");
    if (kind == "directory")
        return QDir().mkpath(path) && write_file(path + "/inner.txt", "inner");
    // The target stands beside the entry and holds a file of its own. An operation that wrongly
    // went through the link would lose kept.txt, which the listing then shows.
    if (kind == "link to directory")
        return QDir().mkpath(scratch.filePath("target_dir")) &&
               write_file(scratch.filePath("target_dir/kept.txt"), "kept") &&
               make_symlink(scratch.filePath("target_dir"), path);
    if (kind == "link to file")
        return write_file(scratch.filePath("target_file"), "kept") &&
               make_symlink(scratch.filePath("target_file"), path);
    // "nowhere" is not created by any branch, so the link has no target.
    if (kind == "dangling link")
        return make_symlink(scratch.filePath("nowhere"), path);
    // A kind misspelt in a row ends here, and the caller's QVERIFY fails instead of testing an
    // entry that was never built.
    return false;
}

// A scratch directory with one entry of `kind` at "entry", and the listing taken before
// anything is done to it.
struct EntryScene {
    // Members are initialised in the order of their declaration, not of this list. scratch must
    // come first since the other two use it, and made must precede before, or the listing would
    // miss the entry and unchanged() would be false from the start.
    explicit EntryScene(const QString &kind)
        : made(make_entry(scratch, kind, scratch.filePath("entry"))),
          before(list_tree(scratch.path()))
    {
    }
    // Takes a fresh listing on each call, so it must be asked after the operation under test.
    bool unchanged() const { return list_tree(scratch.path()) == before; }

    ScratchDirectory scratch;
    // A constructor cannot report failure through QVERIFY, so the result is kept here and each
    // test checks it before going on.
    const bool made;
    const QStringList before;
};

// An empty result means that the action returned normally, which is how renewal() recognises
// success. Exceptions not derived from std::runtime_error pass through and are not turned into
// text.
QString error_text_of(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::runtime_error &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

// Each table slot ending in _data feeds the slot of the same name, which runs once per row. The
// tests share no fields; each run builds its own scratch directory, so their order does not
// matter.
class TestFileSystemRules : public QObject
{
    Q_OBJECT

private slots:
    void parent_dir_from_text_data();
    void parent_dir_from_text();
    void join_path_data();
    void join_path();
    void tests_follow_links_data();
    void tests_follow_links();
    void removal_keeps_links_as_links();
    void removal_refuses_data();
    void removal_refuses();
    void creation_makes_parents();
    void creation_refuses_existing_entry_data();
    void creation_refuses_existing_entry();
    void renewal_data();
    void renewal();
    void copy_keeps_contents_and_permissions_not_times();
    void copy_failure_names_paths();
};

// The rows describe a rule on text alone: drop separators at the end, cut the last component, then
// drop the separators before it, but keep one for the root. "/data/tools/Veltra//" becomes
// "/data/tools/Veltra" and then "/data/tools"; "//Veltra" becomes "/". The file system is not
// consulted.
void TestFileSystemRules::parent_dir_from_text_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent");

    QTest::newRow("absolute") << "/data/tools/Veltra"
                              << "/data/tools";
    QTest::newRow("trailing separator") << "/data/tools/Veltra/"
                                        << "/data/tools";
    QTest::newRow("trailing separators") << "/data/tools/Veltra//"
                                         << "/data/tools";
    QTest::newRow("doubled separator before last") << "/data/tools//Veltra"
                                                   << "/data/tools";
    QTest::newRow("below root") << "/Veltra"
                                << "/";
    QTest::newRow("doubled root") << "//Veltra"
                                  << "/";
    QTest::newRow("root") << "/"
                          << "/";
    // A name without a directory gives an empty parent, not ".". join_path accepts that empty
    // string and returns the bare name, so splitting and joining fit together.
    QTest::newRow("bare name") << "Veltra"
                               << "";
    QTest::newRow("bare name with separator") << "Veltra/"
                                              << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("relative") << "tools/Veltra"
                              << "tools";
    QTest::newRow("dot") << "./Veltra"
                         << ".";
    // Resolving the dots would give "/", and with symbolic links the true parent could be yet
    // another directory. The components are therefore left as written.
    QTest::newRow("dot dot is not resolved") << "/data/../Veltra"
                                             << "/data/..";
    QTest::newRow("last dot dot is a component") << "/data/Veltra/.."
                                                 << "/data/Veltra";
    // toStdString gives UTF-8, in which no byte of a multibyte character equals the separator, so
    // cutting at bytes cannot split a character.
    QTest::newRow("non-ASCII") << "/数据/工具/Veltra"
                               << "/数据/工具";
    // The C++ literal holds one backslash, so the last component is "a\Veltra" as a whole.
    QTest::newRow("backslash is ordinary") << "/data/a\\Veltra"
                                           << "/data";
}

void TestFileSystemRules::parent_dir_from_text()
{
    QFETCH(QString, path);
    QFETCH(QString, parent);
    QCOMPARE(QString::fromStdString(::parent_dir(path.toStdString())), parent);
}

void TestFileSystemRules::join_path_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");

    QTest::newRow("plain") << "/data/tools"
                           << "on_board"
                           << "/data/tools/on_board";
    QTest::newRow("root") << "/"
                          << "on_board"
                          << "/on_board";
    // Putting a separator after the empty directory would give "/on_board" and turn a relative
    // path into one at the root.
    QTest::newRow("empty directory stays relative") << ""
                                                    << "on_board"
                                                    << "on_board";
    QTest::newRow("directory ending in separator") << "tools/"
                                                   << "deploy"
                                                   << "tools/deploy";
    QTest::newRow("dot") << "."
                         << "on_board"
                         << "./on_board";
}

void TestFileSystemRules::join_path()
{
    QFETCH(QString, directory);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    // The leading :: is required. Inside this class the plain name finds the test slot
    // join_path(), which takes no arguments and hides the global function.
    QCOMPARE(QString::fromStdString(::join_path(directory.toStdString(), name.toStdString())),
             joined);
}

void TestFileSystemRules::tests_follow_links_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("directory");

    QTest::newRow("missing") << "missing" << false << false;
    QTest::newRow("file") << "file" << true << false;
    QTest::newRow("directory") << "directory" << true << true;
    QTest::newRow("link to directory") << "link to directory" << true << true;
    QTest::newRow("link to file") << "link to file" << true << false;
    // The link itself is there, but its target is not, so entry_exists says false. That answer
    // does not mean the name is free: creation_refuses_existing_entry expects a directory of this
    // name to be refused.
    QTest::newRow("dangling link") << "dangling link" << false << false;
}

void TestFileSystemRules::tests_follow_links()
{
    QFETCH(QString, kind);
    QFETCH(bool, exists);
    QFETCH(bool, directory);

    ScratchDirectory scratch;
    const QString path = scratch.filePath("entry");
    QVERIFY(make_entry(scratch, kind, path));
    QCOMPARE(entry_exists(local_path(path)), exists);
    QCOMPARE(is_directory(local_path(path)), directory);
}

void TestFileSystemRules::removal_keeps_links_as_links()
{
    ScratchDirectory scratch;
    QVERIFY(write_file(scratch.filePath("outside/keep.txt"), "keep"));
    QVERIFY(write_file(scratch.filePath("tree/a/b/deep.txt"), "deep"));
    // Links to a directory, to a file and to nothing are placed at two depths. Following the first
    // two could delete or alter outside/keep.txt, and treating the third as missing could leave
    // the tree impossible to remove.
    QVERIFY(make_symlink(scratch.filePath("outside"), scratch.filePath("tree/a/to_dir")));
    QVERIFY(make_symlink(scratch.filePath("outside/keep.txt"), scratch.filePath("tree/to_file")));
    QVERIFY(make_symlink(scratch.filePath("nowhere"), scratch.filePath("tree/dangling")));

    remove_directory_tree(local_path(scratch.filePath("tree")));

    // The root of the tree goes as well as its contents, so just the outside directory and its
    // file remain.
    QCOMPARE(list_tree(scratch.path()), QStringList({"outside/", "outside/keep.txt: keep"}));
}

void TestFileSystemRules::removal_refuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause");

    QTest::newRow("missing") << "missing"
                             << "No such file or directory";
    QTest::newRow("file") << "file"
                          << "Not a directory";
    // At the root of the removal a link is refused, whereas links found inside the tree are
    // unlinked. The caller thus cannot empty a directory through another name.
    QTest::newRow("link to directory") << "link to directory"
                                       << "symbolic link";
    QTest::newRow("link to file") << "link to file"
                                  << "symbolic link";
    // The message must speak of a link, not of a missing file, so the entry has to be examined
    // without following it.
    QTest::newRow("dangling link") << "dangling link"
                                   << "symbolic link";
}

void TestFileSystemRules::removal_refuses()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);

    const EntryScene scene(kind);
    QVERIFY(scene.made);
    const QString path = scene.scratch.filePath("entry");

    const QString error = error_text_of([&] { remove_directory_tree(local_path(path)); });

    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY2(error.contains(cause), qPrintable(error));
    QVERIFY(scene.unchanged());
}

void TestFileSystemRules::creation_makes_parents()
{
    ScratchDirectory scratch;
    create_new_directory(local_path(scratch.filePath("a/b/on_board")));
    // A relative path is taken from the working directory, which ScratchDirectory has made its
    // own: the result appears in the listing of scratch.path().
    create_new_directory("relative_dir");

    QCOMPARE(list_tree(scratch.path()),
             QStringList({"a/", "a/b/", "a/b/on_board/", "relative_dir/"}));
}

void TestFileSystemRules::creation_refuses_existing_entry_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");

    // An existing directory is an error too, unlike with QDir::mkpath, so a normal return tells
    // the caller that the directory is new.
    QTest::newRow("directory") << "directory"
                               << "entry";
    QTest::newRow("file") << "file"
                          << "entry";
    QTest::newRow("link to directory") << "link to directory"
                                       << "entry";
    QTest::newRow("dangling link") << "dangling link"
                                   << "entry";
    // Here the path lies below the entry: "entry" is a file, so "entry/on_board" cannot be made,
    // and the file must survive the attempt.
    QTest::newRow("file where a parent must go") << "file"
                                                 << "entry/on_board";
}

void TestFileSystemRules::creation_refuses_existing_entry()
{
    QFETCH(QString, kind);
    QFETCH(QString, path);

    const EntryScene scene(kind);
    QVERIFY(scene.made);
    const QString full_path = scene.scratch.filePath(path);

    const QString error = error_text_of([&] { create_new_directory(local_path(full_path)); });

    // Just the start of the message is fixed, with the full requested path. The cause after the
    // colon varies between the rows.
    QVERIFY2(error.startsWith("Cannot create directory '" + full_path + "': "), qPrintable(error));
    QVERIFY(scene.unchanged());
}

void TestFileSystemRules::renewal_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    // "{path}" stands for the renewed path; empty: the renewal succeeds.
    QTest::addColumn<QString>("error");

    // remove_directory_tree refuses a missing path, as removal_refuses shows, so renewal has to
    // skip the removal when there is nothing to remove.
    QTest::newRow("missing") << "missing"
                             << "entry" << QString();
    QTest::newRow("missing, with missing parents") << "missing"
                                                   << "a/b/entry" << QString();
    QTest::newRow("directory with contents: emptied") << "directory"
                                                      << "entry" << QString();
    QTest::newRow("file") << "file"
                          << "entry"
                          << "Cannot remove directory tree '{path}': Not a directory";
    QTest::newRow("link to directory: its target stays")
        << "link to directory"
        << "entry"
        << "Cannot remove directory tree '{path}': it is a symbolic link";
    // entry_exists is false for this link, yet the expected error comes from removal. Renewal
    // therefore cannot use that test to decide whether something stands at the path.
    QTest::newRow("dangling link")
        << "dangling link"
        << "entry"
        << "Cannot remove directory tree '{path}': it is a symbolic link";
    // The error comes from creation, not removal: a path below a file counts as absent at first,
    // and making it then fails.
    QTest::newRow("file where a parent must go")
        << "file"
        << "entry/tmp"
        << "Cannot create directory '{path}': Not a directory";
}

void TestFileSystemRules::renewal()
{
    QFETCH(QString, kind);
    QFETCH(QString, path);
    QFETCH(QString, error);

    const EntryScene scene(kind);
    QVERIFY(scene.made);
    const QString full_path = scene.scratch.filePath(path);

    const QString failure = error_text_of([&] { renew_directory(local_path(full_path)); });

    if (!error.isEmpty()) {
        // replace() changes the string it is called on, so it works on a copy of the column's
        // value.
        QCOMPARE(failure, QString(error).replace("{path}", full_path));
        QVERIFY(scene.unchanged());
        return;
    }
    QCOMPARE(failure, QString());
    QVERIFY(QFileInfo(full_path).isDir());
    // Hidden and System are needed for a full check: without them entryList leaves out dot files
    // and dangling links, and leftovers of that kind would go unnoticed.
    QCOMPARE(QDir(full_path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                       QDir::System),
             QStringList());
}

void TestFileSystemRules::copy_keeps_contents_and_permissions_not_times()
{
    ScratchDirectory scratch;
    const QString source = scratch.filePath("source.bin");
    const QString destination = scratch.filePath("destination.bin");
    QVERIFY(write_file(source, "new contents"));
    // 28 bytes against the source's 12, so a copy that did not truncate would leave 16 old bytes
    // at the end.
    QVERIFY(write_file(destination, "old contents that are longer"));
    // 0751 differs from the destination's 0600 and is not a mode that plain file creation gives,
    // so finding it afterwards shows that it was taken from the source, even though the
    // destination already existed.
    QCOMPARE(::chmod(QFile::encodeName(source).constData(), 0751), 0);
    QCOMPARE(::chmod(QFile::encodeName(destination).constData(), 0600), 0);
    const struct utimbuf old_times {
        946684800, 946684800
    };
    // Set after the contents are written, because writing would move the modification time back to
    // the present.
    QCOMPARE(::utime(QFile::encodeName(source).constData(), &old_times), 0);

    copy_file_replacing(local_path(source), local_path(destination));

    QCOMPARE(read_file(destination), QByteArray("new contents"));
    QCOMPARE(permissions_of(destination), mode_t(0751));
    const QDateTime copied_at = QFileInfo(destination).lastModified();
    // The source's time lies years back, far outside this hour, so a copy that carried it over
    // fails here. The hour leaves ample room for a slow run.
    QVERIFY2(copied_at.secsTo(QDateTime::currentDateTime()) < 3600,
             qPrintable(copied_at.toString(Qt::ISODate)));
}

void TestFileSystemRules::copy_failure_names_paths()
{
    ScratchDirectory scratch;
    QVERIFY(write_file(scratch.filePath("source.bin"), "data"));
    QVERIFY(QDir().mkpath(scratch.filePath("occupied.bin")));

    // The names are relative and resolve inside the scratch directory, so the lambdas need no
    // captures and the messages can be searched for the short names as passed.
    const QString missing_source = error_text_of([] { copy_file_replacing("absent.bin", "x"); });
    QVERIFY2(missing_source.contains("'absent.bin'"), qPrintable(missing_source));
    QVERIFY2(missing_source.contains("No such file or directory"), qPrintable(missing_source));

    // The source is fine here and the destination is a directory, so the message has to name the
    // destination. The cause is not checked.
    const QString into_directory =
        error_text_of([] { copy_file_replacing("source.bin", "occupied.bin"); });
    QVERIFY2(into_directory.contains("'occupied.bin'"), qPrintable(into_directory));

    // Copying does not make missing parents, unlike create_new_directory. The quoted path shows
    // that the failure is blamed on the destination, although the same cause text also serves for
    // a missing source.
    const QString missing_parent =
        error_text_of([] { copy_file_replacing("source.bin", "no_dir/source.bin"); });
    QVERIFY2(missing_parent.contains("'no_dir/source.bin'"), qPrintable(missing_parent));
    QVERIFY2(missing_parent.contains("No such file or directory"), qPrintable(missing_parent));
}

// Provides main() with a QCoreApplication and no GUI. The .moc include has to stay below the
// class, whose Q_OBJECT code it completes.
QTEST_GUILESS_MAIN(TestFileSystemRules)
#include "test_file_system_rules.moc"
