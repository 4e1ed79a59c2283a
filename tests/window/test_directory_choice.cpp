/*
 * Checks how the window's directory button treats what the user picks: a directory goes into the
 * path field only if it has an existing entry named Run.bin. `init` gives each run a new window
 * whose field already holds `earlier_choice`, so an unchanged field can be told from an accepted
 * choice. A `ModalAnswerer` must exist before the click, since the click returns only after the
 * modal dialogs are closed. Its records then tell which dialogs and boxes appeared, and in what
 * order.
 */
#include "modal_answerer.h"
#include "patch_window.h"
#include "scratch_directory.h"
#include "ui_form.h"
#include "window_probe.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace
{

const QString earlier_choice = QStringLiteral("/earlier/veltra");

// What stands under the name Run.bin in the directory, or, for the last value, under a name
// differing only in case.
enum class Marker { none, file, directory, link_to_file, dangling_link, lower_case_file };

// Returns false when any step fails, so that a test stops at its preparation instead of judging a
// half-made directory.
bool make_veltra_directory(const QString &path, Marker marker)
{
    if (!QDir().mkpath(path))
        return false;
    const QString run_bin = QDir(path).filePath("Run.bin");
    switch (marker) {
    case Marker::none:
        return true;
    case Marker::file:
        return write_file(run_bin, "ELF");
    case Marker::directory:
        return QDir().mkpath(run_bin);
    case Marker::link_to_file:
        return write_file(QDir(path).filePath("Run.real"), "ELF") &&
               QFile::link(QDir(path).filePath("Run.real"), run_bin);
    case Marker::dangling_link:
        // missing.bin is not created, so the link exists while an existence check that follows it
        // finds nothing.
        return QFile::link(QDir(path).filePath("missing.bin"), run_bin);
    case Marker::lower_case_file:
        return write_file(QDir(path).filePath("run.bin"), "ELF");
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Marker)

class TestDirectoryChoice : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so no row sees the
    // field or files of another.
    void init()
    {
        shown = std::make_unique<ShownWindow>();
        window().form().lineEdit_veltra_path->setText(earlier_choice);
    }

    void cleanup() { shown.reset(); }

    void cancelling_changes_nothing()
    {
        // No answer is queued, which stands for the user cancelling the dialog.
        ModalAnswerer answerer;

        window().form().pushButton_veltra_dir->click();

        QCOMPARE(answerer.records().size(), 1);
        const ModalRecord &dialog = answerer.records().at(0);
        QCOMPARE(dialog.class_name, QStringLiteral("QFileDialog"));
        QCOMPARE(dialog.title, QStringLiteral("请选择Veltra文件目录"));
        QCOMPARE(dialog.parent, &window());
        QCOMPARE(window().form().lineEdit_veltra_path->text(), earlier_choice);
    }

    void a_directory_counts_by_its_run_bin_entry_data()
    {
        QTest::addColumn<QString>("directory_name");
        QTest::addColumn<Marker>("marker");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Run.bin file") << "veltra" << Marker::file << true;
        // The entry's kind does not matter, only that it exists.
        QTest::newRow("Run.bin directory") << "veltra" << Marker::directory << true;
        QTest::newRow("Run.bin link to a file") << "veltra" << Marker::link_to_file << true;
        // The chosen path must reach the check and the field untrimmed; without its final blank it
        // would name a directory that does not exist.
        QTest::newRow("name ends in a blank") << "veltra " << Marker::file << true;
        QTest::newRow("dangling Run.bin link") << "veltra" << Marker::dangling_link << false;
        QTest::newRow("no Run.bin") << "veltra" << Marker::none << false;
        // Relies on a file system that distinguishes case, where run.bin and Run.bin are different
        // names.
        QTest::newRow("run.bin in lower case") << "veltra" << Marker::lower_case_file << false;
    }

    void a_directory_counts_by_its_run_bin_entry()
    {
        QFETCH(QString, directory_name);
        QFETCH(Marker, marker);
        QFETCH(bool, accepted);
        const QString chosen = scratch().filePath(directory_name);
        QVERIFY(make_veltra_directory(chosen, marker));
        ModalAnswerer answerer;
        answerer.answer_next_with(ModalAnswerer::choose_directory(chosen));

        window().form().pushButton_veltra_dir->click();

        QCOMPARE(window().form().lineEdit_veltra_path->text(), accepted ? chosen : earlier_choice);
        // An accepted choice shows only the file dialog; a refused one adds the message box,
        // making two records.
        QCOMPARE(answerer.records().size(), accepted ? 1 : 2);
        if (accepted)
            return;
        // After the dialog, the box.
        VERIFY_ONE_BOX(answerer.records().mid(1), "提示", "请选择正确的Veltra目录！",
                       QMessageBox::Information, nullptr);
    }

    void a_valid_choice_survives_a_later_invalid_one()
    {
        const QString valid = scratch().filePath("veltra");
        const QString invalid = scratch().filePath("elsewhere");
        QVERIFY(make_veltra_directory(valid, Marker::file));
        QVERIFY(make_veltra_directory(invalid, Marker::none));
        ModalAnswerer answerer;
        // The answers are used in the order they are queued, one for each click below.
        answerer.answer_next_with(ModalAnswerer::choose_directory(valid));
        answerer.answer_next_with(ModalAnswerer::choose_directory(invalid));

        window().form().pushButton_veltra_dir->click();
        QCOMPARE(window().form().lineEdit_veltra_path->text(), valid);
        window().form().pushButton_veltra_dir->click();

        QCOMPARE(window().form().lineEdit_veltra_path->text(), valid);
        // Two file dialogs and then the box for the second choice, so the box is at index 2.
        QCOMPARE(answerer.records().size(), 3);
        QCOMPARE(answerer.records().at(2).text, QStringLiteral("请选择正确的Veltra目录！"));
    }

private:
    // Both accessors dereference `shown`, so they may be used only between `init` and `cleanup`.
    ScratchDirectory &scratch() { return shown->scratch; }
    PatchWindow &window() { return shown->window; }

    std::unique_ptr<ShownWindow> shown;
};

// Widgets need the QApplication that this macro provides.
QTEST_MAIN(TestDirectoryChoice)
#include "test_directory_choice.moc"
