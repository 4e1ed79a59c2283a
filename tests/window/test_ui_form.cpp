/*
 * Checks the form that Ui_Form builds on a plain widget: the layout tree, stretches, margins, size
 * limits, texts and initial state of the controls. init() builds a new form for each test and data
 * row, so a test may change it freely. The data tables name objects as strings, and member() turns
 * a name into the pointer held by the current Ui_Form. Where a value belongs to the style, it is
 * compared with an untouched layout and not with a number.
 */
#include "release_table.h"
#include "ui_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <map>
#include <memory>

namespace
{

// Lets data rows refer to objects by name, as rows are made before init() builds the form they are
// checked against. The map is rebuilt on each call because its pointers belong to the current
// form. An unknown name gives null, which the callers check.
QObject *member(const Ui_Form &ui, const QString &name)
{
    const std::map<QString, QObject *> members = {
        {"horizontalLayout_4", ui.horizontalLayout_4},
        {"verticalLayout", ui.verticalLayout},
        {"horizontalLayout", ui.horizontalLayout},
        {"label_sdk_version", ui.label_sdk_version},
        {"comboBox_sdk_version", ui.comboBox_sdk_version},
        {"horizontalLayout_2", ui.horizontalLayout_2},
        {"pushButton_veltra_dir", ui.pushButton_veltra_dir},
        {"lineEdit_veltra_path", ui.lineEdit_veltra_path},
        {"horizontalLayout_3", ui.horizontalLayout_3},
        {"pushButton_installer_patch", ui.pushButton_installer_patch},
        {"pushButton_version_inquire", ui.pushButton_version_inquire},
        {"progressBar_install", ui.progressBar_install},
        {"label", ui.label},
    };
    const auto found = members.find(name);
    return found == members.end() ? nullptr : found->second;
}

// A layout item holds a widget, a nested layout or a spacer. A spacer gives null, and so does the
// null item that itemAt() returns for a position out of range, so a wrong position fails the
// comparison without a crash.
QObject *item_object(QLayoutItem *item)
{
    if (!item)
        return nullptr;
    if (item->widget())
        return item->widget();
    return item->layout();
}

QStringList combo_texts(const QComboBox *combo)
{
    QStringList texts;
    for (int index = 0; index < combo->count(); ++index)
        texts << combo->itemText(index);
    return texts;
}

// The order matters to the_texts(): six fixed texts, then the combo box entries. With 4 entries
// that makes the 10 strings it expects.
QStringList widget_texts(const Ui_Form &ui, const QWidget *form)
{
    return QStringList{form->windowTitle(),
                       ui.label_sdk_version->text(),
                       ui.pushButton_veltra_dir->text(),
                       ui.pushButton_installer_patch->text(),
                       ui.pushButton_version_inquire->text(),
                       ui.label->text()} +
           combo_texts(ui.comboBox_sdk_version);
}

} // namespace

class TestUiForm : public QObject
{
    Q_OBJECT

private slots:
    // Replacing the widget deletes the previous form and its children, which leaves the old
    // pointers in ui dangling; ui is therefore reset and filled again by setupUi().
    void init()
    {
        form = std::make_unique<QWidget>();
        ui = Ui_Form();
        ui.setupUi(form.get());
    }

    // Each row gives an object, its class, the layout that holds it and its index there. The
    // outermost layout has no row, since the form widget holds it and no other layout does.
    void every_object_sits_where_the_tree_puts_it_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("class_name");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<int>("position");

        QTest::newRow("verticalLayout") << "verticalLayout"
                                        << "QVBoxLayout"
                                        << "horizontalLayout_4" << 0;
        QTest::newRow("horizontalLayout") << "horizontalLayout"
                                          << "QHBoxLayout"
                                          << "verticalLayout" << 0;
        QTest::newRow("label_sdk_version") << "label_sdk_version"
                                           << "QLabel"
                                           << "horizontalLayout" << 0;
        QTest::newRow("comboBox_sdk_version") << "comboBox_sdk_version"
                                              << "QComboBox"
                                              << "horizontalLayout" << 1;
        QTest::newRow("horizontalLayout_2") << "horizontalLayout_2"
                                            << "QHBoxLayout"
                                            << "verticalLayout" << 1;
        QTest::newRow("pushButton_veltra_dir") << "pushButton_veltra_dir"
                                               << "QPushButton"
                                               << "horizontalLayout_2" << 0;
        QTest::newRow("lineEdit_veltra_path") << "lineEdit_veltra_path"
                                              << "QLineEdit"
                                              << "horizontalLayout_2" << 1;
        QTest::newRow("horizontalLayout_3") << "horizontalLayout_3"
                                            << "QHBoxLayout"
                                            << "verticalLayout" << 2;
        QTest::newRow("pushButton_installer_patch") << "pushButton_installer_patch"
                                                    << "QPushButton"
                                                    << "horizontalLayout_3" << 0;
        QTest::newRow("pushButton_version_inquire") << "pushButton_version_inquire"
                                                    << "QPushButton"
                                                    << "horizontalLayout_3" << 1;
        QTest::newRow("progressBar_install") << "progressBar_install"
                                             << "QProgressBar"
                                             << "horizontalLayout_3" << 2;
        QTest::newRow("label") << "label"
                               << "QLabel"
                               << "horizontalLayout_4" << 1;
    }

    void every_object_sits_where_the_tree_puts_it()
    {
        QFETCH(QString, name);
        QFETCH(QString, class_name);
        QFETCH(QString, holder);
        QFETCH(int, position);

        QObject *object = member(ui, name);
        QVERIFY(object);
        QCOMPARE(object->objectName(), name);
        // Compares the exact class name, so a subclass would not pass, as it would with
        // qobject_cast.
        QCOMPARE(QString::fromLatin1(object->metaObject()->className()), class_name);
        auto *holding_layout = qobject_cast<QLayout *>(member(ui, holder));
        QVERIFY(holding_layout);
        // For the row "progressBar_install" this asks horizontalLayout_3 for item 2 and expects
        // the progress bar itself back.
        QCOMPARE(item_object(holding_layout->itemAt(position)), object);
        // Layouts only arrange widgets and do not own them, so even a widget in a nested layout
        // has the form as its parent. For rows that name a layout the cast gives null and the
        // check is left out.
        if (auto *widget = qobject_cast<QWidget *>(object))
            QCOMPARE(widget->parentWidget(), form.get());
    }

    // Complements the tree test, which would not notice an extra item at the end of a layout. The
    // counts add up to 2 + 3 + 2 + 2 + 3 = 12, one for each row of that test.
    void the_layouts_hold_exactly_their_items_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        QTest::newRow("horizontalLayout_4") << "horizontalLayout_4" << 2;
        QTest::newRow("verticalLayout") << "verticalLayout" << 3;
        QTest::newRow("horizontalLayout") << "horizontalLayout" << 2;
        QTest::newRow("horizontalLayout_2") << "horizontalLayout_2" << 2;
        QTest::newRow("horizontalLayout_3") << "horizontalLayout_3" << 3;
    }

    void the_layouts_hold_exactly_their_items()
    {
        QFETCH(QString, name);
        QFETCH(int, count);
        auto *layout = qobject_cast<QLayout *>(member(ui, name));
        QVERIFY(layout);
        QCOMPARE(layout->count(), count);
    }

    void the_form_widget_is_the_outer_layouts_home()
    {
        QCOMPARE(form->objectName(), QStringLiteral("Form"));
        QCOMPARE(form->layout(), ui.horizontalLayout_4);
        // With no constraint the outer layout does not impose its own minimum size on the form, so
        // the limits set on the widget itself decide.
        QCOMPARE(ui.horizontalLayout_4->sizeConstraint(), QLayout::SetNoConstraint);
    }

    void stretches_and_spacing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("stretches");
        QTest::addColumn<int>("spacing");
        // Marks a spacing that is not compared with a number here;
        // margins_and_spacing_are_the_styles() compares it with the style's value.
        const int style_default = -1;
        // 6 to 4 between the column of controls and the animation label.
        QTest::newRow("horizontalLayout_4")
            << "horizontalLayout_4" << QList<int>{6, 4} << style_default;
        QTest::newRow("horizontalLayout") << "horizontalLayout" << QList<int>{2, 8} << 3;
        QTest::newRow("horizontalLayout_2") << "horizontalLayout_2" << QList<int>{2, 8} << 3;
        // The two buttons get one part each and the progress bar eight of the ten.
        QTest::newRow("horizontalLayout_3") << "horizontalLayout_3" << QList<int>{1, 1, 8} << 3;
    }

    void stretches_and_spacing()
    {
        QFETCH(QString, name);
        QFETCH(QList<int>, stretches);
        QFETCH(int, spacing);
        auto *layout = qobject_cast<QBoxLayout *>(member(ui, name));
        QVERIFY(layout);
        // Goes by the length of the list in the row, so only the positions listed there are
        // checked.
        for (int index = 0; index < stretches.size(); ++index)
            QCOMPARE(layout->stretch(index), stretches.at(index));
        if (spacing >= 0)
            QCOMPARE(layout->spacing(), spacing);
    }

    // The three rows with false have a spacing of their own, 3, checked in
    // stretches_and_spacing(); for them only the margins are compared.
    void margins_and_spacing_are_the_styles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("spacing_is_the_styles");
        QTest::newRow("horizontalLayout_4") << "horizontalLayout_4" << true;
        QTest::newRow("verticalLayout") << "verticalLayout" << true;
        QTest::newRow("horizontalLayout") << "horizontalLayout" << false;
        QTest::newRow("horizontalLayout_2") << "horizontalLayout_2" << false;
        QTest::newRow("horizontalLayout_3") << "horizontalLayout_3" << false;
    }

    // Compared with untouched layouts on a widget of the same style: the form's own layout
    // with one nested in it.
    void margins_and_spacing_are_the_styles()
    {
        QFETCH(QString, name);
        QFETCH(bool, spacing_is_the_styles);
        QWidget reference;
        auto *untouched_outer = new QHBoxLayout(&reference);
        auto *untouched_nested = new QVBoxLayout();
        // The nesting decides the values: a layout set directly on a widget takes its margins from
        // the style, while a nested one has none by default and takes its spacing from its parent.
        // A loose layout would be the wrong measure for verticalLayout.
        untouched_outer->addLayout(untouched_nested);
        // The cast gives both branches a common type; pointers to the two layout classes do not
        // convert to each other.
        QLayout *untouched = name == "horizontalLayout_4" ? static_cast<QLayout *>(untouched_outer)
                                                          : untouched_nested;

        auto *layout = qobject_cast<QLayout *>(member(ui, name));
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), untouched->contentsMargins());
        if (spacing_is_the_styles)
            QCOMPARE(layout->spacing(), untouched->spacing());
    }

    void the_window_stays_within_its_size_limits()
    {
        QCOMPARE(form->minimumSize(), QSize(420, 175));
        // Minimum and maximum height are equal, so only the width can change, between 420 and 550.
        QCOMPARE(form->maximumSize(), QSize(550, 175));
        // Sized to its hint while every text is still empty, which the minimum width exceeds.
        QCOMPARE(form->size(), QSize(420, 175));
        QCOMPARE(form->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(form->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }

    void the_animation_label_is_fixed_and_hidden()
    {
        // isHidden() and not !isVisible(): the form has not been shown, so every child is
        // invisible at this point, but only an explicitly hidden one reports itself hidden.
        QVERIFY(ui.label->isHidden());
        // Equal minimum and maximum pin the label to one size.
        QCOMPARE(ui.label->minimumSize(), QSize(133, 157));
        QCOMPARE(ui.label->maximumSize(), QSize(133, 157));
        QCOMPARE(ui.label->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
        QCOMPARE(ui.label->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
        // The picture is scaled to the label, so its own dimensions do not affect the form.
        QVERIFY(ui.label->hasScaledContents());
        QCOMPARE(ui.label->text(), QString());
    }

    void the_texts()
    {
        const QStringList expected = {
            "Veltra Patch V1.0",
            "镜像版本：",
            "Veltra目录",
            "一键刷入",
            "环境查询",
            "",
            "q560_lumivo_sdcard_v1.3_kordex_v2.7.0",
            "q560_lumivo_sdcard_v1.4_kordex_v2.8.0",
            "Lumivo-Q560_tinyscript_v0.4_sdk_v1.3_kordex_v2.7.0",
            "Lumivo-Q560_tinyscript_v0.5_sdk_v1.4_kordex_v2.8.0",
        };
        // Title, label, three buttons and the empty animation label come first, then the combo box
        // entries, in the order widget_texts() collects them.
        QCOMPARE(widget_texts(ui, form.get()), expected);
        // The full-width colon U+FF1A is easily mistaken for an ASCII one when the text is edited,
        // so its code is checked separately.
        QCOMPARE(ui.label_sdk_version->text().back(), QChar(0xFF1A));
    }

    void the_combo_box_offers_the_release_table_in_order()
    {
        // Compared with the table itself, so an entry added to the table but not to the form shows
        // up here.
        QCOMPARE(combo_texts(ui.comboBox_sdk_version), builtin_release_table().names());
        QCOMPARE(ui.comboBox_sdk_version->currentIndex(), 0);
    }

    void the_initial_state()
    {
        QCOMPARE(ui.progressBar_install->minimum(), 0);
        QCOMPARE(ui.progressBar_install->maximum(), 100);
        QCOMPARE(ui.progressBar_install->value(), 0);
        QVERIFY(ui.lineEdit_veltra_path->isEnabled());
        // Enabled and read-only together: the text can be selected and copied but not typed over.
        QVERIFY(ui.lineEdit_veltra_path->isReadOnly());
        QVERIFY(ui.lineEdit_veltra_path->acceptDrops());
        QCOMPARE(ui.lineEdit_veltra_path->text(), QString());
        QVERIFY(ui.pushButton_veltra_dir->isEnabled());
        QVERIFY(ui.pushButton_installer_patch->isEnabled());
        QVERIFY(ui.pushButton_version_inquire->isEnabled());
    }

    void typing_into_the_path_field_changes_nothing()
    {
        form->show();
        // Shown and focused first, so that the empty result is due to the field being read-only
        // and not to the keys missing it.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        ui.lineEdit_veltra_path->setFocus();
        QTest::keyClicks(ui.lineEdit_veltra_path, "/home/veltra");
        QCOMPARE(ui.lineEdit_veltra_path->text(), QString());
    }

    void a_second_retranslation_changes_nothing()
    {
        // Moves away from the initial index 0, so that a reset of the selection would be seen.
        ui.comboBox_sdk_version->setCurrentIndex(2);
        const QStringList before = widget_texts(ui, form.get());
        const QSize size_before = form->size();

        ui.retranslateUi(form.get());

        QCOMPARE(widget_texts(ui, form.get()), before);
        // Appending the entries again instead of replacing their texts would make 8.
        QCOMPARE(ui.comboBox_sdk_version->count(), 4);
        QCOMPARE(ui.comboBox_sdk_version->currentIndex(), 2);
        // Retranslating must leave the size alone, or a window resized by its user would jump.
        QCOMPARE(form->size(), size_before);
        QVERIFY(ui.label->isHidden());
    }

private:
    // Owns the form and, through Qt's parent relation, the widgets and layouts that ui points to.
    std::unique_ptr<QWidget> form;
    // Holds plain pointers that are valid only as long as the current form lives.
    Ui_Form ui;
};

QTEST_MAIN(TestUiForm)
#include "test_ui_form.moc"
