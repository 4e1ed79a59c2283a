// Drives one installation through the window and measures how long the GUI thread goes
// between two ticks of a 10 ms timer, from just before the click until the success box has
// been answered. Reports "bench <name> <value>" lines.
//   gui_responsiveness_bench --veltra-dir DIR --ca-file CA [--timeout S] OP MD5 URL ...
// Exit status: 0 after success, 1 after an error text, 2 for bad arguments, 3 on time-out.

#include "bench_release.h"
#include "download_thread.h"
#include "log.h"
#include "logger_config.h"
#include "modal_answerer.h"
#include "patch_window.h"
#include "ui_form.h"
#include "veltra_patcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace
{

constexpr int tick_interval_ms = 10;
// Lets the window finish its first paint before the measuring starts, and the timer
// settle before the click.
constexpr int settle_ms = 200;

class TickGapMeter
{
public:
    TickGapMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(tick_interval_ms);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { tick(); });
    }

    void start()
    {
        clock.start();
        last_tick_ns = 0;
        timer.start();
    }

    void stop() { timer.stop(); }

    double longest_gap_ms() const
    {
        return gaps_ns.empty() ? 0.0 : to_ms(*std::max_element(gaps_ns.begin(), gaps_ns.end()));
    }

    double percentile_gap_ms(double fraction) const
    {
        if (gaps_ns.empty())
            return 0.0;
        std::vector<qint64> sorted = gaps_ns;
        std::sort(sorted.begin(), sorted.end());
        const auto index = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1));
        return to_ms(sorted[index]);
    }

    long ticks() const { return static_cast<long>(gaps_ns.size()); }
    double measured_seconds() const { return static_cast<double>(last_tick_ns) / 1e9; }

private:
    void tick()
    {
        const qint64 now_ns = clock.nsecsElapsed();
        gaps_ns.push_back(now_ns - last_tick_ns);
        last_tick_ns = now_ns;
    }

    static double to_ms(qint64 nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

    QTimer timer;
    QElapsedTimer clock;
    qint64 last_tick_ns = 0;
    std::vector<qint64> gaps_ns;
};

struct GuiOutcome {
    bool succeeded = false;
    QString error_message;
};

[[noreturn]] void give_up(int timeout_seconds)
{
    std::cerr << "installation did not end within " << timeout_seconds << " s\n";
    std::_Exit(3);
}

// Both connections come after the window's own, so they run once its slot, message box
// included, has returned.
void watch_end(PatchWindow &window, TickGapMeter &meter, GuiOutcome &outcome)
{
    Veltra_Patcher &patcher = window.coordinator();
    QObject::connect(&patcher, &Veltra_Patcher::progress_signal, &window, [&](int value) {
        if (value != DownloadThread::finished_progress)
            return;
        meter.stop();
        outcome.succeeded = true;
        QApplication::quit();
    });
    QObject::connect(&patcher, &Veltra_Patcher::error_signal, &window,
                     [&](const QString &error_message) {
                         meter.stop();
                         outcome.error_message = error_message;
                         QApplication::quit();
                     });
}

void click_install(PatchWindow &window, const QString &veltra_dir)
{
    window.form().lineEdit_veltra_path->setText(veltra_dir);
    window.form().pushButton_installer_patch->click();
}

void report(const TickGapMeter &meter)
{
    print_figure("longest_gap_ms", meter.longest_gap_ms());
    print_figure("p99_gap_ms", meter.percentile_gap_ms(0.99));
    print_figure("median_gap_ms", meter.percentile_gap_ms(0.5));
    print_figure("ticks", meter.ticks());
    print_figure("measured_seconds", meter.measured_seconds());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const std::optional<BenchRelease> release =
        parse_bench_release(QApplication::arguments(), std::cerr);
    if (!release)
        return 2;
    logger = logger_config("veltra_patch.log", "PatchLogger");

    PatchWindow window(release->release_table(), release->worker_options());
    window.show();
    // Answers the success box (or an error box) as soon as it is up.
    ModalAnswerer answerer;
    TickGapMeter meter;
    GuiOutcome outcome;
    watch_end(window, meter, outcome);

    QTimer::singleShot(settle_ms, &window, [&] {
        meter.start();
        QTimer::singleShot(settle_ms, &window, [&] { click_install(window, release->veltra_dir); });
    });
    QTimer::singleShot(release->timeout_seconds * 1000, &window,
                       [&] { give_up(release->timeout_seconds); });
    QApplication::exec();

    if (!outcome.succeeded) {
        std::cerr << "installation failed: " << outcome.error_message.toStdString() << '\n';
        return 1;
    }
    report(meter);
    return 0;
}
