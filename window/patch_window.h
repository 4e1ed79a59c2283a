#pragma once

#include "release_table.h"
#include "worker_options.h"

#include <QString>
#include <QWidget>

#include <memory>

class QCloseEvent;
class QMovie;
class Ui_Form;
class Veltra_Patcher;

// The installer's one window: the form, the busy animation and the coordinator, with the
// idle state (animation hidden, 420x175, own title, buttons enabled) and the busy state of an
// installation (animation running, 550x175, busy title, buttons disabled).
class PatchWindow : public QWidget
{
    Q_OBJECT

public:
    // The program builds it without arguments; tests hand in their own releases and options.
    explicit PatchWindow(ReleaseTable releases = builtin_release_table(),
                         WorkerOptions worker_options = {});
    ~PatchWindow() override;

    // 设置按钮的启用状态
    void set_buttons_enabled(bool enabled);

    const Ui_Form &form() const { return *ui; }
    Veltra_Patcher &coordinator() { return *patcher; }

public slots:
    void select_veltra_directory();
    void restore_title();
    void install_patch();
    void update_progress_bar(int value);
    void inquire_version();
    void show_error_message(const QString &error_message);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setup_connections();
    void enter_busy_state();
    void enter_idle_state();

    std::unique_ptr<Ui_Form> ui;
    // Owned here, not by the label that shows it.
    std::unique_ptr<QMovie> movie;
    std::unique_ptr<Veltra_Patcher> patcher;
    QString original_title;
};
