#include "log.h"
#include "patch_window.h"
#include "window_texts.h"

#include <QApplication>

#include <exception>
#include <iostream>

namespace
{

int run_program(int argc, char *argv[])
{
    veltra::set_up_program_log();
    VELTRA_LOG_INFO(window_texts::startup_log);
    QApplication app(argc, argv);
    PatchWindow window;
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Nothing is logged about a failed start: the log itself may be what failed.
    try {
        return run_program(argc, argv);
    } catch (const std::exception &failure) {
        std::cerr << window_texts::startup_failed << failure.what() << std::endl;
    } catch (...) {
        std::cerr << window_texts::startup_failed << std::endl;
    }
    return 1;
}
