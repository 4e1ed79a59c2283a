/*
 * Builds the window's contents in code: a column of three rows on the left and the animation label
 * on the right. setupUi fixes the order, because each row appends itself to the column, the label
 * joins the outer layout after the column, and the texts can be set only on widgets that exist.
 * Texts are kept apart in retranslateUi, so they can be set again without rebuilding anything.
 */
#include "ui_form.h"

#include "window_texts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <QWidget>

#include <initializer_list>
#include <iterator>

namespace
{

constexpr int row_spacing = 3;
// Both the filling and the naming of the combo box loop to this count, so a name added to the
// array gets its item without further changes.
constexpr int release_count = static_cast<int>(std::size(window_texts::release_names));

// Qt returns the source text itself when no installed translator knows it, so the form is never
// left blank for want of a translation.
QString translated(const char *source_text)
{
    return QCoreApplication::translate(window_texts::translation_context, source_text);
}

// Stretch 0 both ways, keeping the height-for-width flag of the policy `widget` has now.
QSizePolicy unstretched_policy(const QWidget *widget, QSizePolicy::Policy horizontal,
                               QSizePolicy::Policy vertical)
{
    QSizePolicy size_policy(horizontal, vertical);
    size_policy.setHorizontalStretch(0);
    size_policy.setVerticalStretch(0);
    size_policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    return size_policy;
}

// The row starts without a parent; the caller's addLayout on verticalLayout hands it over to the
// form's layout tree.
QHBoxLayout *make_row(const char *object_name)
{
    auto *row = new QHBoxLayout();
    row->setSpacing(row_spacing);
    row->setObjectName(QString::fromLatin1(object_name));
    return row;
}

// Stretch factors by index; set once the layout holds an item at each of them.
void set_stretches(QBoxLayout *layout, std::initializer_list<int> factors)
{
    // The position in the list is the item's index: {2, 8} gives item 0 the factor 2 and item 1
    // the factor 8.
    int index = 0;
    for (int factor : factors)
        layout->setStretch(index++, factor);
}

} // namespace

void Ui_Form::setupUi(QWidget *form)
{
    setup_window(form);

    // Constructed with the form as parent, this becomes the form's top-level layout; the others
    // are nested in it.
    horizontalLayout_4 = new QHBoxLayout(form);
    // The window's own limits decide its size, not the layout's.
    horizontalLayout_4->setSizeConstraint(QLayout::SetNoConstraint);
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    setup_release_row(form);
    setup_directory_row(form);
    setup_action_row(form);
    horizontalLayout_4->addLayout(verticalLayout);
    setup_animation_label(form);
    // With the label shown at a width of 550, a 4 in 10 share would be about 220 before margins,
    // but the label's maximum stops it at 133 and the column takes the rest. A hidden label takes
    // no space.
    set_stretches(horizontalLayout_4, {6, 4});

    label->hide();
    // Sized while the label is hidden and every text is still empty.
    form->adjustSize();
    retranslateUi(form);
    // Qt matches slots named on_object_signal against the children's object names. PatchWindow
    // declares none, and connects its buttons itself in setup_connections.
    QMetaObject::connectSlotsByName(form);
}

// Item texts are replaced in place, so the selected release keeps its index. The items must
// already exist, since setItemText ignores an index that has none.
void Ui_Form::retranslateUi(QWidget *form)
{
    form->setWindowTitle(translated(window_texts::window_title));
    label_sdk_version->setText(translated(window_texts::sdk_version_caption));
    for (int index = 0; index < release_count; ++index)
        comboBox_sdk_version->setItemText(index, translated(window_texts::release_names[index]));
    pushButton_veltra_dir->setText(translated(window_texts::veltra_dir_button));
    pushButton_installer_patch->setText(translated(window_texts::install_button));
    pushButton_version_inquire->setText(translated(window_texts::inquire_button));
}

void Ui_Form::setup_window(QWidget *form)
{
    form->setObjectName(QStringLiteral("Form"));
    // Only a starting size; adjustSize at the end of setupUi replaces it, within the limits below.
    form->resize(550, 175);
    form->setSizePolicy(unstretched_policy(form, QSizePolicy::Expanding, QSizePolicy::Fixed));
    // Equal minimum and maximum heights pin the window to 175, while the width can range from 420
    // to 550.
    form->setMinimumSize(QSize(420, 175));
    form->setMaximumSize(QSize(550, 175));
}

void Ui_Form::setup_release_row(QWidget *form)
{
    horizontalLayout = make_row("horizontalLayout");
    label_sdk_version = new QLabel(form);
    label_sdk_version->setObjectName(QStringLiteral("label_sdk_version"));
    horizontalLayout->addWidget(label_sdk_version);

    // Qt selects the first item added to an empty combo box, so a release is chosen from the start
    // and install_patch needs no check for a missing selection.
    comboBox_sdk_version = new QComboBox(form);
    comboBox_sdk_version->setObjectName(QStringLiteral("comboBox_sdk_version"));
    // Empty items for now; retranslateUi names them by index.
    for (int index = 0; index < release_count; ++index)
        comboBox_sdk_version->addItem(QString());
    horizontalLayout->addWidget(comboBox_sdk_version);

    set_stretches(horizontalLayout, {2, 8});
    verticalLayout->addLayout(horizontalLayout);
}

void Ui_Form::setup_directory_row(QWidget *form)
{
    horizontalLayout_2 = make_row("horizontalLayout_2");
    pushButton_veltra_dir = new QPushButton(form);
    pushButton_veltra_dir->setObjectName(QStringLiteral("pushButton_veltra_dir"));
    horizontalLayout_2->addWidget(pushButton_veltra_dir);

    lineEdit_veltra_path = new QLineEdit(form);
    lineEdit_veltra_path->setEnabled(true);
    lineEdit_veltra_path->setAcceptDrops(true);
    // Only the directory choice fills it.
    lineEdit_veltra_path->setReadOnly(true);
    lineEdit_veltra_path->setObjectName(QStringLiteral("lineEdit_veltra_path"));
    horizontalLayout_2->addWidget(lineEdit_veltra_path);

    // The same 2 to 8 split as in the release row, so the two rows divide their width alike.
    set_stretches(horizontalLayout_2, {2, 8});
    verticalLayout->addLayout(horizontalLayout_2);
}

void Ui_Form::setup_action_row(QWidget *form)
{
    horizontalLayout_3 = make_row("horizontalLayout_3");
    pushButton_installer_patch = new QPushButton(form);
    pushButton_installer_patch->setObjectName(QStringLiteral("pushButton_installer_patch"));
    horizontalLayout_3->addWidget(pushButton_installer_patch);

    pushButton_version_inquire = new QPushButton(form);
    pushButton_version_inquire->setObjectName(QStringLiteral("pushButton_version_inquire"));
    horizontalLayout_3->addWidget(pushButton_version_inquire);

    progressBar_install = new QProgressBar(form);
    // With Qt's default minimum of 0, progress values read directly as percentages.
    progressBar_install->setMaximum(100);
    // 0 rather than Qt's reset state, so the bar shows 0% from the start.
    progressBar_install->setProperty("value", QVariant(0));
    progressBar_install->setObjectName(QStringLiteral("progressBar_install"));
    horizontalLayout_3->addWidget(progressBar_install);

    // The factors add up to 10: each button is given a tenth of the stretch and the bar the
    // remaining eight tenths.
    set_stretches(horizontalLayout_3, {1, 1, 8});
    verticalLayout->addLayout(horizontalLayout_3);
}

void Ui_Form::setup_animation_label(QWidget *form)
{
    label = new QLabel(form);
    // Ignored makes the layout disregard the label's size hint, so the dimensions of the movie's
    // frames do not affect the window.
    label->setSizePolicy(unstretched_policy(label, QSizePolicy::Ignored, QSizePolicy::Ignored));
    // Equal limits hold the animation at one size and cap the label's share of the width.
    label->setMinimumSize(QSize(133, 157));
    label->setMaximumSize(QSize(133, 157));
    label->setText(QString());
    // Scales each frame to the label's fixed 133x157, whatever size the animation file has,
    // without keeping its proportions.
    label->setScaledContents(true);
    label->setObjectName(QStringLiteral("label"));
    // Added after verticalLayout, which makes it item 1, the one that setupUi gives the factor 4.
    horizontalLayout_4->addWidget(label);
}
