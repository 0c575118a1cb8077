// A program's output as the terminal view takes it: through the input filter into the mode tracker and
// libvterm (the system's library, set up as the view sets it up), whole and cut into chunks. libvterm
// must neither crash nor trip the sanitizers; the filter's output must not depend on where the input
// was cut and must pass the filter unchanged once settled; and every answer written back to the program
// (libvterm's query answers and clipboard reads, answered from a clipboard holding any bytes) must be one
// that types nothing into a shell. The view itself needs Qt, which the fuzz build leaves out; these are the
// parts of `TerminalView::feed` that see the bytes.

#include "CorvantaUI/Terminal/ClipboardRequest.h"
#include "CorvantaUI/Terminal/TerminalAnswer.h"
#include "CorvantaUI/Terminal/TerminalInputFilter.h"
#include "CorvantaUI/Terminal/TerminalModeTracker.h"
#include "Fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>
#include <vterm.h>

using namespace corvanta;

namespace {

// No control byte but the framing of escape sequences; in particular no line end.
bool typesNothing(std::string_view answer) {
    for (std::size_t i = 0; i < answer.size(); ++i) {
        const auto c = static_cast<unsigned char>(answer[i]);
        if (c >= 0x80 || c == 0x7F || c == '\r' || c == '\n') {
            return false;
        }
        if (c < 0x20 && c != 0x1B && c != 0x07) {
            return false;
        }
    }
    return true;
}

struct Emulator {
    Emulator(int rows, int columns, std::span<const std::uint8_t> clipboard) : clipboard(clipboard) {
        vterm = vterm_new(rows, columns);
        vterm_set_utf8(vterm, 1);
        vterm_output_set_callback(vterm, onOutput, this);
        vterm_state_set_bold_highbright(vterm_obtain_state(vterm), 1);
        screen = vterm_obtain_screen(vterm);
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCREEN);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        modes.onClipboardRequest = [this](std::string_view payload) {
            if (auto request = ClipboardRequest::parse(payload);
                request && request->kind == ClipboardRequest::Kind::read) {
                check(request->answer(this->clipboard));
            }
        };
    }
    ~Emulator() { vterm_free(vterm); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // As the view feeds: filtered bytes to the tracker, then to libvterm; its output is answers.
    void feed(std::span<const std::uint8_t> bytes) {
        std::string filtered;
        filter.filter(bytes, filtered);
        if (filtered.empty()) {
            return;
        }
        modes.scan(std::span(reinterpret_cast<const std::uint8_t*>(filtered.data()), filtered.size()));
        // In a buffer of its own exact size, so that reading past it trips the sanitizer.
        const auto exact = std::make_unique<char[]>(filtered.size());
        std::memcpy(exact.get(), filtered.data(), filtered.size());
        vterm_input_write(vterm, exact.get(), filtered.size());
        check(std::exchange(answers, {}));
        vterm_screen_flush_damage(screen);
    }

    static void check(std::string_view answer) {
        FUZZ_CHECK(isSafeTerminalAnswer(answer));
        FUZZ_CHECK(typesNothing(answer));
    }

    static void onOutput(const char* bytes, std::size_t length, void* user) {
        static_cast<Emulator*>(user)->answers.append(bytes, length);
    }
    static int onDamage(VTermRect, void*) { return 1; }
    static int onMoveCursor(VTermPos, VTermPos, int, void*) { return 1; }
    static int onProperty(VTermProp, VTermValue*, void*) { return 1; }
    static int onBell(void*) { return 1; }
    static int onPushLine(int columns, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Emulator*>(user);
        self->scrollback.assign(cells, cells + columns);
        return 1;
    }
    static int onPopLine(int columns, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Emulator*>(user);
        if (self->scrollback.empty()) {
            return 0;
        }
        // As the view gives lines back: a wide character that no longer fits is left out.
        for (int column = 0; column < columns; ++column) {
            cells[column] = column < static_cast<int>(self->scrollback.size())
                                ? self->scrollback[static_cast<std::size_t>(column)]
                                : VTermScreenCell{};
            if (column >= static_cast<int>(self->scrollback.size()) ||
                (cells[column].width == 2 && column + 1 >= columns)) {
                cells[column] = VTermScreenCell{};
                cells[column].width = 1;
            }
        }
        self->scrollback.clear();
        return 1;
    }
    static constexpr VTermScreenCallbacks callbacks = {
        onDamage, nullptr, onMoveCursor, onProperty, onBell, nullptr, onPushLine, onPopLine,
    };

    std::span<const std::uint8_t> clipboard;
    VTerm* vterm = nullptr;
    VTermScreen* screen = nullptr;
    TerminalInputFilter filter;
    TerminalModeTracker modes;
    std::string answers;
    std::vector<VTermScreenCell> scrollback; // the last line pushed, enough to pop one back
};

std::string filteredWhole(std::string_view bytes) {
    TerminalInputFilter filter;
    std::string out;
    filter.filter(bytes, out);
    return out;
}

} // namespace

// The whole input is the stream; its first two bytes also choose the chunk size and the grid.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::string_view stream = fuzz::text(data, size);
    const std::size_t chunk = data[0] % 64 + 1;
    const int rows = 2 + data[1] % 30;
    const int columns = 2 + (data[1] / 30) % 100;

    const std::string whole = filteredWhole(stream);
    // Ended by CAN, which settles whatever is unfinished, the output passes the filter unchanged.
    const std::string settled = filteredWhole(std::string(stream) + '\x18');
    FUZZ_CHECK(filteredWhole(settled) == settled);
    TerminalInputFilter cutFilter;
    std::string cut;
    for (std::size_t at = 0; at < size; at += chunk) {
        cutFilter.filter(stream.substr(at, chunk), cut);
    }
    FUZZ_CHECK(cut == whole);

    // The clipboard holds the input itself, control bytes and all.
    const std::span<const std::uint8_t> clipboard(data, size);
    {
        Emulator emulator(rows, columns, clipboard);
        emulator.feed(std::span(data, size));
    }
    {
        Emulator emulator(rows, columns, clipboard);
        for (std::size_t at = 0; at < size; at += chunk) {
            emulator.feed(std::span(data + at, std::min(chunk, size - at)));
        }
        vterm_set_size(emulator.vterm, columns, rows); // the grid turned round: reflow and pop lines
    }
    return 0;
}
