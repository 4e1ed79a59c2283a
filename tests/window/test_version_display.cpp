#include "log_capture.h"
#include "modal_answerer.h"
#include "patch_window.h"
#include "scratch_directory.h"
#include "ui_form.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

namespace
{

QString display_text(const QString &sdk_version, const QString &kordex_version)
{
    return QStringLiteral("<div>SDK版本为: <b>") + sdk_version +
           QStringLiteral("</b><br>kordex版本为: <b>") + kordex_version +
           QStringLiteral("</b></div>");
}

} // namespace

class TestVersionDisplay : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        scratch = std::make_unique<ScratchDirectory>();
        window = std::make_unique<PatchWindow>();
        window->show();
    }

    void cleanup()
    {
        window.reset();
        scratch.reset();
    }

    void an_empty_field_only_warns()
    {
        LogCapture log;
        ModalAnswerer answerer;

        window->form().pushButton_version_inquire->click();

        QCOMPARE(answerer.records().size(), 1);
        const ModalRecord &box = answerer.records().at(0);
        QCOMPARE(box.title, QStringLiteral("警告"));
        QCOMPARE(box.text, QStringLiteral("请先选择Veltra目录！"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.parent, window.get());
        // The coordinator would have logged its failed query.
        QVERIFY(log.messages().isEmpty());
    }

    void a_missing_record_shows_only_the_critical_box()
    {
        LogCapture log;
        window->form().lineEdit_veltra_path->setText(scratch->path());
        ModalAnswerer answerer;

        window->form().pushButton_version_inquire->click();

        QCOMPARE(answerer.records().size(), 1);
        const ModalRecord &box = answerer.records().at(0);
        QCOMPARE(box.title, QStringLiteral("错误"));
        QCOMPARE(box.text, QStringLiteral("版本信息不存在，请刷入对应的Veltra环境！"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.parent, window.get());
        const QStringList expected = {"版本信息不存在，请刷入对应的Veltra环境！",
                                      "查询失败，缺少版本信息文件。"};
        QCOMPARE(log.messages(), expected);
    }

    void a_record_is_shown_in_bold_on_two_lines_data()
    {
        QTest::addColumn<QString>("directory_name");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("expected");

        QTest::newRow("release 1")
            << "veltra"
            << QByteArray("{\n    \"sdk_version\": \"q560_lumivo_sdcard_v1.3\",\n"
                          "    \"kordex_version\": \"v2.7.0\"\n}")
            << display_text("q560_lumivo_sdcard_v1.3", "v2.7.0");
        QTest::newRow("empty object")
            << "veltra" << QByteArray("{}") << display_text("None", "None");
        QTest::newRow("sdk_version alone")
            << "veltra" << QByteArray(R"({"sdk_version": "q560_lumivo_sdcard_v1.4"})")
            << display_text("q560_lumivo_sdcard_v1.4", "None");
        QTest::newRow("null members")
            << "veltra" << QByteArray(R"({"sdk_version": null, "kordex_version": null})")
            << display_text("None", "None");
        QTest::newRow("markup stays markup")
            << "veltra" << QByteArray(R"({"sdk_version": "<i>v1.3</i>", "kordex_version": "a&b"})")
            << display_text("<i>v1.3</i>", "a&b");
        QTest::newRow("non-ASCII text")
            << "veltra"
            << QByteArray(R"({"sdk_version": "\u955c\u50cf", "kordex_version": "版本"})")
            << display_text("镜像", "版本");
        QTest::newRow("non-text members")
            << "veltra" << QByteArray(R"({"sdk_version": 13, "kordex_version": [2, "7"]})")
            << display_text("13", R"([2,"7"])");
        QTest::newRow("boolean and object members")
            << "veltra" << QByteArray(R"({"sdk_version": true, "kordex_version": {"v": 2.5}})")
            << display_text("true", R"({"v":2.5})");
        QTest::newRow("directory name ends in a blank")
            << "veltra " << QByteArray(R"({"sdk_version": "s", "kordex_version": "k"})")
            << display_text("s", "k");
    }

    void a_record_is_shown_in_bold_on_two_lines()
    {
        QFETCH(QString, directory_name);
        QFETCH(QByteArray, record);
        QFETCH(QString, expected);
        const QString veltra_path = scratch->filePath(directory_name);
        QVERIFY(write_file(QDir(veltra_path).filePath("version.json"), record));
        window->form().lineEdit_veltra_path->setText(veltra_path);
        LogCapture log;
        ModalAnswerer answerer;

        window->form().pushButton_version_inquire->click();

        QCOMPARE(answerer.records().size(), 1);
        const ModalRecord &box = answerer.records().at(0);
        QCOMPARE(box.class_name, QStringLiteral("QMessageBox"));
        QCOMPARE(box.title, QStringLiteral("提示"));
        QCOMPARE(box.text, expected);
        QCOMPARE(box.text_format, Qt::AutoText);
        QVERIFY(Qt::mightBeRichText(box.text));
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!box.parent);
        QVERIFY(log.messages().isEmpty());
    }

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
        QVERIFY(write_file(scratch->filePath("version.json"), record));
        window->form().lineEdit_veltra_path->setText(scratch->path());
        ModalAnswerer answerer;

        window->form().pushButton_version_inquire->click();

        QCOMPARE(answerer.records().size(), 1);
        const ModalRecord &box = answerer.records().at(0);
        QCOMPARE(box.title, QStringLiteral("错误"));
        QCOMPARE(box.text, QStringLiteral("版本信息格式错误，请重新刷入对应的Veltra环境！"));
        QCOMPARE(box.parent, window.get());
    }

    void an_unreadable_record_is_reported_once()
    {
        QVERIFY(write_file(scratch->filePath("version.json"), "{\"sdk_version\": "));
        window->form().lineEdit_veltra_path->setText(scratch->path());
        ModalAnswerer answerer;

        window->form().pushButton_version_inquire->click();

        QCOMPARE(answerer.records().size(), 1);
        QCOMPARE(answerer.records().at(0).title, QStringLiteral("错误"));
    }

private:
    std::unique_ptr<ScratchDirectory> scratch;
    std::unique_ptr<PatchWindow> window;
};

QTEST_MAIN(TestVersionDisplay)
#include "test_version_display.moc"
