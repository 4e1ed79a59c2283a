#pragma once

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The installer window's layouts, widgets, size limits and texts, built on a given widget.
// The widgets belong to that widget; the pointers here only name them.
class Ui_Form
{
public:
    QHBoxLayout *horizontalLayout_4 = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label_sdk_version = nullptr;
    QComboBox *comboBox_sdk_version = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QPushButton *pushButton_veltra_dir = nullptr;
    QLineEdit *lineEdit_veltra_path = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QPushButton *pushButton_installer_patch = nullptr;
    QPushButton *pushButton_version_inquire = nullptr;
    QProgressBar *progressBar_install = nullptr;
    QLabel *label = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);

private:
    void setup_window(QWidget *form);
    void setup_release_row(QWidget *form);
    void setup_directory_row(QWidget *form);
    void setup_action_row(QWidget *form);
    void setup_animation_label(QWidget *form);
};
