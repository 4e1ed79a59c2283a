#pragma once

#include "log_capture.h"
#include "modal_answerer.h"
#include "patch_window.h"
#include "scratch_directory.h"
#include "stalled_peer.h"

#include <QList>
#include <QMessageBox>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

// The parts of the window that the idle and busy states decide, plus the bar and the log.
struct WindowState {
    bool label_visible = false;
    bool movie_running = false;
    QSize size;
    QString title;
    bool install_enabled = false;
    bool inquire_enabled = false;
    bool directory_enabled = false;
    // Neither state touches these two, so both stay usable throughout.
    bool combo_enabled = false;
    bool path_enabled = false;
    int progress_value = -1;
    QStringList log;

    bool is_idle() const;
    bool is_busy() const;
    QString describe() const;
};

Q_DECLARE_METATYPE(WindowState)

WindowState window_state(const PatchWindow &window, const LogCapture *log = nullptr);

#define VERIFY_IDLE(state) QVERIFY2((state).is_idle(), qPrintable((state).describe()))
#define VERIFY_BUSY(state) QVERIFY2((state).is_busy(), qPrintable((state).describe()))

// Writes a tiny two-frame looping GIF, so that the busy animation can run.
bool write_busy_animation(const QString &path);

// The release name the form preselects.
QString first_release_name();

// A window, with its busy animation in a scratch working directory, whose installation waits
// on a loopback peer that never answers, so it stays busy until the test resolves it. The peer is
// reset before the window goes, so the coordinator's wait for its worker at destruction is short.
class StalledInstallation
{
public:
    StalledInstallation();
    ~StalledInstallation();
    StalledInstallation(const StalledInstallation &) = delete;
    StalledInstallation &operator=(const StalledInstallation &) = delete;

    PatchWindow &window() { return *patch_window; }
    // Fills the path field with its Veltra directory and clicks the install button.
    void start();

private:
    QString veltra_path() const { return scratch.filePath(QStringLiteral("veltra")); }

    ScratchDirectory scratch;
    StalledPeer peer;
    std::unique_ptr<PatchWindow> patch_window;
};

// A message box as a test expects it: a QMessageBox with the Ok button alone.
struct ExpectedBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Null for a box without a parent.
    const QWidget *parent = nullptr;
};

// Empty when exactly one modal widget came up and it is the expected box; otherwise what
// differs, with both values.
QString one_box_mismatch(const QList<ModalRecord> &records, const ExpectedBox &expected);

// `records` are a ModalAnswerer's; the further arguments are an ExpectedBox's: title, text,
// icon, parent.
#define VERIFY_ONE_BOX(records, ...)                                                               \
    do {                                                                                           \
        const QString box_mismatch = one_box_mismatch((records), ExpectedBox{__VA_ARGS__});        \
        QVERIFY2(box_mismatch.isEmpty(), qPrintable(box_mismatch));                                \
    } while (false)

// A shown window whose working directory is a fresh scratch directory, made before the window
// so that the window looks for its resources there; the window goes first.
struct ShownWindow {
    ShownWindow();

    ScratchDirectory scratch;
    PatchWindow window;
};

// Shows the installation's window and starts it, so that the window is busy; returns the window.
PatchWindow &show_busy(StalledInstallation &installation);
