/*
 * Clicks the version query button of a shown window and checks the box that comes up, and in
 * several tests the log lines too. init() gives each test a new window; the test then fills the
 * path field or leaves it empty, and writes a version.json where the case has one. The
 * ModalAnswerer has to exist before the click, since its records are read as soon as click() has
 * returned. The tests share one pointer, shown, which cleanup() empties.
 */
#include "log_capture.h"
#include "modal_answerer.h"
#include "patch_window.h"
#include "scratch_directory.h"
#include "ui_form.h"
#include "window_probe.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

class TestVersionDisplay : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test and before each data row, so no version.json is left over
    // from the row before.
    void init() { shown = std::make_unique<ShownWindow>(); }
    // Destroys the old window first; make_unique in init() would otherwise build the next one
    // while this one still lives.
    void cleanup() { shown.reset(); }

    void an_empty_field_only_warns()
    {
        LogCapture log;
        ModalAnswerer answerer;

        window().form().pushButton_version_inquire->click();

        VERIFY_ONE_BOX(answerer.records(), "警告", "请先选择Veltra目录！", QMessageBox::Warning,
                       &window());
        // The coordinator would have logged its failed query.
        QVERIFY(log.messages().isEmpty());
    }

    void a_missing_record_shows_only_the_critical_box()
    {
        LogCapture log;
        // The directory exists but holds no version.json, so the query gets past the empty-field
        // warning and fails on the file.
        window().form().lineEdit_veltra_path->setText(scratch().path());
        ModalAnswerer answerer;

        window().form().pushButton_version_inquire->click();

        VERIFY_ONE_BOX(answerer.records(), "错误", "版本信息不存在，请刷入对应的Veltra环境！",
                       QMessageBox::Critical, &window());
        // The box's text is logged first, then the failed query. Comparing whole lists also
        // catches a third line.
        const QStringList expected = {"版本信息不存在，请刷入对应的Veltra环境！",
                                      "查询失败，缺少版本信息文件。"};
        QCOMPARE(log.messages(), expected);
    }

    // Each row names a directory under the scratch directory, the raw bytes of its version.json
    // and the complete text of the box.
    void a_record_is_shown_in_bold_on_two_lines_data()
    {
        QTest::addColumn<QString>("directory_name");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("expected");

        QTest::newRow("release 1")
            << "veltra"
            << QByteArray("{\n    \"sdk_version\": \"q560_lumivo_sdcard_v1.3\",\n"
                          "    \"kordex_version\": \"v2.7.0\"\n}")
            << "<div>SDK版本为: <b>q560_lumivo_sdcard_v1.3</b><br>kordex版本为: "
               "<b>v2.7.0</b></div>";
        QTest::newRow("empty object")
            << "veltra" << QByteArray("{}")
            << "<div>SDK版本为: <b>None</b><br>kordex版本为: <b>None</b></div>";
        QTest::newRow("sdk_version alone")
            << "veltra" << QByteArray(R"({"sdk_version": "q560_lumivo_sdcard_v1.4"})")
            << "<div>SDK版本为: <b>q560_lumivo_sdcard_v1.4</b><br>kordex版本为: <b>None</b></div>";
        // A null member must read the same as an absent one: None.
        QTest::newRow("null members")
            << "veltra" << QByteArray(R"({"sdk_version": null, "kordex_version": null})")
            << "<div>SDK版本为: <b>None</b><br>kordex版本为: <b>None</b></div>";
        QTest::newRow("markup stays markup")
            << "veltra" << QByteArray(R"({"sdk_version": "<i>v1.3</i>", "kordex_version": "a&b"})")
            << "<div>SDK版本为: <b><i>v1.3</i></b><br>kordex版本为: <b>a&b</b></div>";
        QTest::newRow("non-ASCII text")
            << "veltra"
            << QByteArray(R"({"sdk_version": "\u955c\u50cf", "kordex_version": "版本"})")
            << "<div>SDK版本为: <b>镜像</b><br>kordex版本为: <b>版本</b></div>";
        // Values that are not text appear as compact JSON: 13 stays 13, and the array loses the
        // blank after its comma.
        QTest::newRow("non-text members")
            << "veltra" << QByteArray(R"({"sdk_version": 13, "kordex_version": [2, "7"]})")
            << R"(<div>SDK版本为: <b>13</b><br>kordex版本为: <b>[2,"7"]</b></div>)";
        QTest::newRow("boolean and object members")
            << "veltra" << QByteArray(R"({"sdk_version": true, "kordex_version": {"v": 2.5}})")
            << R"(<div>SDK版本为: <b>true</b><br>kordex版本为: <b>{"v":2.5}</b></div>)";
        // The query must use the field's text untrimmed: a trimmed path would name "veltra", which
        // does not exist in this row.
        QTest::newRow("directory name ends in a blank")
            << "veltra " << QByteArray(R"({"sdk_version": "s", "kordex_version": "k"})")
            << "<div>SDK版本为: <b>s</b><br>kordex版本为: <b>k</b></div>";
    }

    void a_record_is_shown_in_bold_on_two_lines()
    {
        QFETCH(QString, directory_name);
        QFETCH(QByteArray, record);
        QFETCH(QString, expected);
        const QString veltra_path = scratch().filePath(directory_name);
        QVERIFY(write_file(QDir(veltra_path).filePath("version.json"), record));
        window().form().lineEdit_veltra_path->setText(veltra_path);
        LogCapture log;
        ModalAnswerer answerer;

        window().form().pushButton_version_inquire->click();

        VERIFY_ONE_BOX(answerer.records(), "提示", expected, QMessageBox::Information, nullptr);
        const ModalRecord &box = answerer.records().at(0);
        // With AutoText, Qt renders rich text only if mightBeRichText() accepts the string, so
        // both checks are needed to show that the bold and the line break take effect.
        QCOMPARE(box.text_format, Qt::AutoText);
        QVERIFY(Qt::mightBeRichText(box.text));
        QVERIFY(log.messages().isEmpty());
    }

    // All four records are valid JSON whose top level is not an object, unlike the truncated text
    // of the last test.
    void a_record_that_is_no_object_gets_a_critical_box_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("array") << QByteArray(R"(["q560_lumivo_sdcard_v1.3", "v2.7.0"])");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("text") << QByteArray(R"("v2.7.0")");
        QTest::newRow("number") << QByteArray("42");
    }

    void a_record_that_is_no_object_gets_a_critical_box()
    {
        QFETCH(QByteArray, record);
        QVERIFY(write_file(scratch().filePath("version.json"), record));
        window().form().lineEdit_veltra_path->setText(scratch().path());
        ModalAnswerer answerer;

        window().form().pushButton_version_inquire->click();

        VERIFY_ONE_BOX(answerer.records(), "错误", "版本信息格式错误，请重新刷入对应的Veltra环境！",
                       QMessageBox::Critical, &window());
    }

    void an_unreadable_record_is_reported_once()
    {
        // The text ends where the value should start, so parsing itself fails. Only the number of
        // boxes and the title are checked, not the wording.
        QVERIFY(write_file(scratch().filePath("version.json"), "{\"sdk_version\": "));
        window().form().lineEdit_veltra_path->setText(scratch().path());
        ModalAnswerer answerer;

        window().form().pushButton_version_inquire->click();

        QCOMPARE(answerer.records().size(), 1);
        QCOMPARE(answerer.records().at(0).title, QStringLiteral("错误"));
    }

private:
    // Both accessors dereference shown, so they may be used only between init() and cleanup().
    ScratchDirectory &scratch() { return shown->scratch; }
    PatchWindow &window() { return shown->window; }

    std::unique_ptr<ShownWindow> shown;
};

QTEST_MAIN(TestVersionDisplay)
#include "test_version_display.moc"
