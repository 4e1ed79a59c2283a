/*
 * Turns the form's button clicks into calls on the coordinator, and the coordinator's progress and
 * error signals back into changes of the window. An installation switches the window to busy
 * before the coordinator is asked to start, and the finished progress value or an error switches
 * it back. Installing and inquiring both take their directory from the path field, which
 * select_veltra_directory fills only after finding the marker file there. A version inquiry gets
 * its answer as a return value and needs no busy state.
 */
#include "patch_window.h"

#include "download_thread.h"
#include "file_system_rules.h"
#include "information_box.h"
#include "log.h"
#include "ui_form.h"
#include "veltra_patcher.h"
#include "version_record.h"
#include "window_texts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>

#include <optional>

namespace
{

// Both sizes sit on the limits set in Ui_Form::setup_window: 420 is the minimum width, 550 the
// maximum, and 175 the only height. Qt clamps a resize to those limits, so a new size here needs
// new limits there.
const QSize idle_size(420, 175);
const QSize busy_size(550, 175);

// A member that is missing or null reads "None"; any other goes in as its text.
QString version_member_text(const std::optional<QString> &member)
{
    return member.value_or(window_texts::absent_version);
}

} // namespace

// The order matters: setupUi creates the label that shows the movie, and the coordinator must
// exist before setup_connections uses it as a sender.
PatchWindow::PatchWindow(ReleaseTable releases, WorkerOptions worker_options) : QWidget(nullptr)
{
    VELTRA_LOG_INFO(window_texts::init_started_log);
    ui = std::make_unique<Ui_Form>();
    movie = std::make_unique<QMovie>(QString::fromLatin1(window_texts::busy_animation_file));
    ui->setupUi(this);
    ui->label->setMovie(movie.get());
    patcher = std::make_unique<Veltra_Patcher>(std::move(releases), std::move(worker_options));
    setup_connections();
    // Read after setupUi, which sets the title, and before any installation can replace it with
    // the busy one.
    original_title = windowTitle();
    setWindowIcon(QIcon(QString::fromLatin1(window_texts::window_icon_file)));
    // Changing window flags hides a widget that is already visible, so this belongs before the
    // caller's show().
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    VELTRA_LOG_INFO(window_texts::init_finished_log);
}

// The coordinator goes first: it waits for a worker that is still running.
PatchWindow::~PatchWindow() = default;

// Disabled together during an installation, so no click can start a second one, change the
// directory or inquire the version meanwhile.
void PatchWindow::set_buttons_enabled(bool enabled)
{
    ui->pushButton_installer_patch->setEnabled(enabled);
    ui->pushButton_version_inquire->setEnabled(enabled);
    ui->pushButton_veltra_dir->setEnabled(enabled);
}

void PatchWindow::setup_connections()
{
    VELTRA_LOG_INFO(window_texts::connecting_log);
    connect(ui->pushButton_veltra_dir, &QPushButton::clicked, this,
            &PatchWindow::select_veltra_directory);
    connect(ui->pushButton_installer_patch, &QPushButton::clicked, this,
            &PatchWindow::install_patch);
    connect(ui->pushButton_version_inquire, &QPushButton::clicked, this,
            &PatchWindow::inquire_version);
    connect(patcher.get(), &Veltra_Patcher::progress_signal, this,
            &PatchWindow::update_progress_bar);
    // install_patch and inquire_version also call this slot directly, so their own failures end in
    // the same idle state as reported ones.
    connect(patcher.get(), &Veltra_Patcher::error_signal, this, &PatchWindow::show_error_message);
    VELTRA_LOG_INFO(window_texts::connected_log);
}

void PatchWindow::select_veltra_directory()
{
    // Any call here can fail, if only for want of memory; a failure only means that no
    // directory was taken, and the user is not bothered with it.
    try {
        const QString chosen = QFileDialog::getExistingDirectory(
            this, window_texts::directory_dialog_caption, QString());
        // A cancelled dialog returns an empty string; the path chosen earlier then stays in the
        // field.
        if (chosen.isEmpty())
            return;
        // Follows links: a dangling Run.bin does not make a Veltra directory.
        if (QFileInfo::exists(join_path(chosen, window_texts::directory_marker))) {
            ui->lineEdit_veltra_path->setText(chosen);
            return;
        }
        show_information_box(window_texts::wrong_directory);
    } catch (...) {
    }
}

void PatchWindow::restore_title()
{
    setWindowTitle(original_title);
}

void PatchWindow::install_patch()
{
    VELTRA_LOG_INFO(window_texts::install_started_log);
    // Trimming makes a path of nothing but spaces count as no directory.
    const QString veltra_path = ui->lineEdit_veltra_path->text().trimmed();
    if (veltra_path.isEmpty()) {
        QMessageBox::warning(this, window_texts::warning_title,
                             window_texts::choose_directory_first);
        return;
    }
    // Busy comes before the start, so that an error or finish signal arriving at once is not
    // overwritten by a late switch to busy.
    enter_busy_state();
    const QString sdk_version = ui->comboBox_sdk_version->currentText();
    // Nothing would ever end the busy state if no worker started.
    if (!patcher->install_veltra_patch(sdk_version, veltra_path))
        show_error_message(window_texts::release_not_supported(sdk_version));
}

void PatchWindow::update_progress_bar(int value)
{
    // The bar follows each value, but only finished_progress ends the installation;
    // enter_idle_state leaves the bar where it stands.
    ui->progressBar_install->setValue(value);
    if (value != DownloadThread::finished_progress)
        return;
    // The information box blocks until it is closed, so the window goes idle first and the success
    // is logged only afterwards.
    enter_idle_state();
    show_information_box(window_texts::install_succeeded);
    VELTRA_LOG_INFO(window_texts::install_succeeded_log);
}

void PatchWindow::inquire_version()
{
    const QString extract_to_path = ui->lineEdit_veltra_path->text();
    if (extract_to_path.isEmpty()) {
        QMessageBox::warning(this, window_texts::warning_title,
                             window_texts::choose_directory_first);
        return;
    }
    const std::optional<VersionInfo> version_info = patcher->inquire_version(extract_to_path);
    // Without a result the inquiry ends here, with no message from this method.
    if (!version_info)
        return;
    if (!version_info->is_object) {
        show_error_message(window_texts::record_not_object);
        return;
    }
    // For example, an SDK version of 1.3 and a null kordex version are displayed as 1.3 and None.
    show_information_box(
        window_texts::version_display(version_member_text(version_info->sdk_version),
                                      version_member_text(version_info->kordex_version)));
}

void PatchWindow::show_error_message(const QString &error_message)
{
    // The box blocks here, so after a failed installation the title and buttons stay busy until
    // the user closes it.
    QMessageBox::critical(this, window_texts::error_title, error_message);
    enter_idle_state();
    VELTRA_LOG_INFO(error_message);
}

// Closing is not refused during an installation; the wait for a running worker happens in the
// destructor.
void PatchWindow::closeEvent(QCloseEvent *event)
{
    VELTRA_LOG_INFO(window_texts::closing_log);
    QWidget::closeEvent(event);
}

void PatchWindow::enter_busy_state()
{
    ui->label->show();
    movie->start();
    resize(busy_size);
    set_buttons_enabled(false);
    setWindowTitle(window_texts::busy_title);
}

void PatchWindow::enter_idle_state()
{
    ui->label->hide();
    movie->stop();
    resize(idle_size);
    restore_title();
    set_buttons_enabled(true);
}
