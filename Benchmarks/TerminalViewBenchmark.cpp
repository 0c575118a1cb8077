// Terminal output through libvterm alone and through the terminal view drawing at 60 frames per
// second, and the time of one full repaint of a 200 × 60 screen.

#include "CorvantaUI/Terminal/TerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vterm.h>

using namespace corvanta;

namespace {

// The grid for both libvterm and the view, and also the range of the cursor moves in the sample,
// which therefore stay on the screen.
constexpr int columns = 200;
constexpr int rows = 60;
constexpr std::size_t totalBytes = 50u * 1024 * 1024;
constexpr std::size_t chunk = 4096;

QApplication& application() {
    // A platform chosen in the environment is kept; only without one is it offscreen. This must be
    // settled before the QApplication is constructed.
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static int argc = 1;
    static char name[] = "TerminalViewBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv); // never destroyed: at exit it would outlive Qt's statics
    return *app;
}

// About a megabyte of what agents and shells print: prose, coloured compiler and test output in
// 16, 256 and true colours, wide characters, cursor movement, line clearing and scrolling.
const std::string& sample() {
    static const std::string text = [] {
        std::string out;
        unsigned seed = 7;
        // A linear congruential generator with a fixed seed, so the text does not vary from run to
        // run. The unsigned arithmetic wraps, which is well defined.
        auto next = [&] { return seed = seed * 1103515245u + 12345u; };
        const char* words[] = {"build", "test",  "src/main.cpp", "warning:", "error", "passed",
                               "the",   "agent", "diff",         "commit",   "漢字",  "résumé",
                               "→",     "│",     "function",     "return"};
        // The size is tested only between lines, so the text ends with a whole line, a little over
        // 1 MiB. Replaying it from the start therefore never joins two halves of an escape
        // sequence or a character.
        while (out.size() < 1024 * 1024) {
            switch (next() % 8) {
            case 0:
                out += "\x1b[" + std::to_string(31 + next() % 7) + "m";
                break;
            case 1:
                out += "\x1b[38;5;" + std::to_string(next() % 256) + "m";
                break;
            case 2:
                out += "\x1b[38;2;" + std::to_string(next() % 256) + ";" + std::to_string(next() % 256) +
                       ";" + std::to_string(next() % 256) + "m";
                break;
            case 3:
                out += "\x1b[0m";
                break;
            case 4:
                // Rows and columns count from 1 in this sequence, hence 1 to 60 and 1 to 200. The
                // K then clears from there to the end of the line.
                out += "\x1b[" + std::to_string(1 + next() % rows) + ";" +
                       std::to_string(1 + next() % columns) + "H\x1b[K";
                break;
            case 5:
                // Bold and underline stay on over the following lines until case 3 resets them.
                out += "\x1b[1m\x1b[4m";
                break;
            default:
                break;
            }
            const int count = 3 + static_cast<int>(next() % 12);
            for (int i = 0; i < count; ++i) {
                out += words[next() % (sizeof words / sizeof *words)];
                out += ' ';
            }
            // The carriage return is needed too: a line feed alone moves down without going back
            // to the first column.
            out += "\r\n";
        }
        return out;
    }();
    return text;
}

// Replays the sample in pieces of up to 4096 bytes until at least totalBytes are fed. The last
// piece of a replay is shorter: with 1,048,600 bytes, 256 full pieces are followed by one of 24,
// and the offset returns to 0. Pieces may end inside an escape sequence or a character, so the
// receiver must carry its state from one call to the next.
template <typename Feed> void feedAll(Feed&& feed) {
    const std::string& text = sample();
    std::size_t fed = 0;
    std::size_t offset = 0;
    while (fed < totalBytes) {
        const std::size_t length = std::min(chunk, text.size() - offset);
        feed(text.data() + offset, length);
        fed += length;
        offset = (offset + length) % text.size();
    }
}

void LibvtermAlone(benchmark::State& state) {
    for (auto _ : state) {
        VTerm* vterm = vterm_new(rows, columns);
        vterm_set_utf8(vterm, 1);
        VTermScreen* screen = vterm_obtain_screen(vterm);
        vterm_screen_enable_altscreen(screen, 1);
        // libvterm requires a reset before the screen layer is used.
        vterm_screen_reset(screen, 1);
        feedAll([&](const char* bytes, std::size_t length) {
            vterm_input_write(vterm, bytes, length);
            vterm_screen_flush_damage(screen);
        });
        vterm_free(vterm);
    }
    // Counts the nominal 50 MiB per pass; the last piece can exceed it by less than one chunk.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes));
}
BENCHMARK(LibvtermAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

// Counts the frames the view really paints.
class PaintCounter : public QObject {
public:
    int frames = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++frames;
        }
        // False lets the event go on to the view; true would swallow the paint being counted.
        return false;
    }
};

void TerminalViewAt60FramesPerSecond(benchmark::State& state) {
    application();
    int frames = 0;
    for (auto _ : state) {
        TerminalView view;
        PaintCounter counter;
        view.installEventFilter(&counter);
        view.resize(columns * view.cellPixelSize().width() + 20, rows * view.cellPixelSize().height());
        view.show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        // Zero makes the very first piece process events.
        qint64 nextFrame = 0;
        feedAll([&](const char* bytes, std::size_t length) {
            view.feed(std::string_view(bytes, length));
            if (clock.nsecsElapsed() >= nextFrame) {
                QCoreApplication::processEvents(); // the frame timer's damage, painted into the offscreen
                                                   // image
                nextFrame = clock.nsecsElapsed() + 16'666'667;
            }
        });
        // Handles what is pending since the last frame, so that the end of the output is part of
        // the time.
        QCoreApplication::processEvents();
        frames += counter.frames;
        view.removeEventFilter(&counter);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes));
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}
BENCHMARK(TerminalViewAt60FramesPerSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

void FullRepaint200x60(benchmark::State& state) {
    application();
    TerminalView view;
    view.resize(columns * view.cellPixelSize().width() + 20, rows * view.cellPixelSize().height());
    view.show();
    QCoreApplication::processEvents();
    const std::string& text = sample();
    // Fills the screen once, outside the measured loop. The sample holds at least 1 MiB, so 256
    // KiB is always within it.
    view.feed(std::string_view(text.data(), 256 * 1024));
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Draws the whole widget into the image directly, whether or not anything has changed, so
        // every pass does the full work.
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["columns"] = view.columns();
    state.counters["rows"] = view.rows();
}
BENCHMARK(FullRepaint200x60)->Unit(benchmark::kMillisecond);

} // namespace
