/*
 * Supplies the window tests with scenes and with checks on what they see. window_state() copies
 * the widgets' values, so a state taken while a box was open can still be judged after it has
 * closed. StalledInstallation holds a window in mid-installation with the help of a silent peer.
 * The checks return a verdict or a text instead of failing, and the header's macros turn that into
 * a failure inside the calling test.
 */
#include "window_probe.h"

#include "proxy_environment.h"
#include "ui_form.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>

namespace
{

const QSize idle_size(420, 175);
const QSize busy_size(550, 175);
constexpr long patient_seconds = 300;

} // namespace

bool WindowState::is_idle() const
{
    return !label_visible && !movie_running && size == idle_size &&
           title == QStringLiteral("Veltra Patch V1.0") && install_enabled && inquire_enabled &&
           directory_enabled && combo_enabled && path_enabled;
}

// Not the opposite of is_idle(): a window caught halfway, say 550x175 with the label still hidden,
// is neither.
bool WindowState::is_busy() const
{
    return label_visible && movie_running && size == busy_size &&
           title == QStringLiteral("正在刷入，请稍后...") && !install_enabled && !inquire_enabled &&
           !directory_enabled && combo_enabled && path_enabled;
}

QString WindowState::describe() const
{
    // Each arg() call fills the lowest marker left, so the calls must follow the numbering. Flags
    // print as 1 or 0, so a busy window shows buttons 0/0/0.
    return QStringLiteral("label %1, movie %2, %3x%4, title '%5', buttons %6/%7/%8, "
                          "combo box %9, path field %10, bar %11")
        .arg(label_visible ? "shown" : "hidden", movie_running ? "running" : "stopped")
        .arg(size.width())
        .arg(size.height())
        .arg(title)
        .arg(install_enabled)
        .arg(inquire_enabled)
        .arg(directory_enabled)
        .arg(combo_enabled)
        .arg(path_enabled)
        .arg(progress_value);
}

WindowState window_state(const PatchWindow &window, const LogCapture *log)
{
    const Ui_Form &ui = window.form();
    WindowState state;
    // Shown or hidden by the window itself, whether or not the window is on screen.
    state.label_visible = !ui.label->isHidden();
    // A label without a movie counts as not running.
    state.movie_running = ui.label->movie() && ui.label->movie()->state() == QMovie::Running;
    state.size = window.size();
    state.title = window.windowTitle();
    state.install_enabled = ui.pushButton_installer_patch->isEnabled();
    state.inquire_enabled = ui.pushButton_version_inquire->isEnabled();
    state.directory_enabled = ui.pushButton_veltra_dir->isEnabled();
    state.combo_enabled = ui.comboBox_sdk_version->isEnabled();
    state.path_enabled = ui.lineEdit_veltra_path->isEnabled();
    state.progress_value = ui.progressBar_install->value();
    // Without a log the list stays empty, which looks the same as a log without messages.
    if (log)
        state.log = log->messages();
    return state;
}

bool write_busy_animation(const QString &path)
{
    // 1x1 pixels, a black and a white frame of 0.1 s each, looping for ever.
    static const unsigned char gif[] = {
        'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
        0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xFF, 0x0B, 'N',  'E',  'T',  'S',  'C',  'A',  'P',  'E',
        '2',  '.',  '0',  0x03, 0x01, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00,
        0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01,
        0x00, 0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x4C, 0x01, 0x00, 0x3B,
    };
    // The size is passed explicitly because the data contains zero bytes, at which a C string
    // would end.
    return write_file(path, QByteArray(reinterpret_cast<const char *>(gif), sizeof(gif)));
}

QString first_release_name()
{
    // value(0) gives an empty string for an empty table, where at(0) would assert.
    return builtin_release_table().names().value(0);
}

StalledInstallation::StalledInstallation()
{
    clear_proxy_environment();
    if (!peer.isValid())
        qFatal("stalled installation: the loopback peer does not listen");
    ReleaseTable releases;
    // start() leaves the combo box alone, so the single release must bear the name that the form
    // preselects.
    releases.add(first_release_name(),
                 {PatchStep{peer.url(QStringLiteral("kordex_patch_2.7.zip")),
                            QStringLiteral("00000000000000000000000000000000"),
                            QStringLiteral("unzip_kx")}});
    // A constructor has no test to fail, so a scene it cannot build ends the program.
    if (!write_busy_animation(scratch.filePath(QStringLiteral("depoly_3.gif"))))
        qFatal("stalled installation: cannot write the busy animation");
    // Five minutes for both timeouts, so that the test and not a timeout ends the installation.
    WorkerOptions patient;
    patient.connect_timeout_seconds = patient_seconds;
    patient.stall_timeout_seconds = patient_seconds;
    patch_window = std::make_unique<PatchWindow>(std::move(releases), patient);
    if (!QDir().mkpath(veltra_path()))
        qFatal("stalled installation: cannot make %s", qPrintable(veltra_path()));
}

StalledInstallation::~StalledInstallation()
{
    // Left to the members' own order, the window would go first, being declared last, and would
    // wait for its worker while the peer still kept it hanging.
    peer.close();
    patch_window.reset();
}

void StalledInstallation::start()
{
    window().form().lineEdit_veltra_path->setText(veltra_path());
    window().form().pushButton_installer_patch->click();
}

namespace
{

// Both values pass through QVariant to become text, so callers hand in strings or integers and
// convert flags and pointers first. A wrong icon reads "icon 2 instead of 3". One arg() call fills
// all three markers at once, so a percent sign in a box's text is not taken for a marker.
template <typename Value>
void note_difference(QStringList &differences, const char *field, const Value &seen,
                     const Value &expected)
{
    if (seen != expected)
        differences << QStringLiteral("%1 %2 instead of %3")
                           .arg(QLatin1String(field), QVariant::fromValue(seen).toString(),
                                QVariant::fromValue(expected).toString());
}

QString hex(QMessageBox::StandardButtons buttons)
{
    return QStringLiteral("0x%1").arg(int(buttons), 0, 16);
}

// The address tells two widgets of the same class apart, and a null parent becomes "none", so
// comparing these texts compares the parents themselves.
QString parent_name(const QWidget *parent)
{
    return parent ? parent->metaObject()->className() + QStringLiteral(" at 0x") +
                        QString::number(reinterpret_cast<quintptr>(parent), 16)
                  : QStringLiteral("none");
}

} // namespace

QString one_box_mismatch(const QList<ModalRecord> &records, const ExpectedBox &expected)
{
    // Has to come first: at(0) needs a record, and with several boxes it would be unclear which
    // one to compare.
    if (records.size() != 1)
        return QStringLiteral("%1 modal widgets came up instead of one").arg(records.size());
    const ModalRecord &box = records.at(0);
    QStringList differences;
    // Collects all the differences instead of stopping at the first, so one failed run shows
    // everything that is wrong with the box. An empty result means a match.
    note_difference(differences, "class", box.class_name, QStringLiteral("QMessageBox"));
    note_difference(differences, "title", box.title, expected.title);
    note_difference(differences, "text", box.text, expected.text);
    note_difference(differences, "icon", int(box.icon), int(expected.icon));
    note_difference(differences, "buttons", hex(box.buttons), hex(QMessageBox::Ok));
    note_difference(differences, "parent", parent_name(box.parent), parent_name(expected.parent));
    return differences.join(QStringLiteral("; "));
}

ShownWindow::ShownWindow()
{
    // Both members already exist here, the scratch directory before the window, as they are
    // declared in that order.
    window.show();
}

PatchWindow &show_busy(StalledInstallation &installation)
{
    installation.window().show();
    installation.start();
    // The reference points into the installation, so it must not be used after that object is
    // gone.
    return installation.window();
}
