// The console's side of the terminal (see terminal.h).
#include "console/terminal.h"

#include <signal.h>

#include <cstring>
#include <string>

#include "io/terminal.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/platform.h"

namespace vyr::console::terminal {

namespace io = vyr::terminal;

namespace {

// The console's size-pair lookup, set by set_size_cell_hook; while it is null, follow_resize
// leaves everything alone.
Cell* (*size_cell)() = nullptr;

// The handler only records an interrupt request; the code that reads keys or runs a command acts
// on it later.
void on_interrupt(int) { interrupt::request(); }

// After a change of the window, the console's `size` pair follows.
void follow_resize() {
    if (!io::take_resize(io::line_editor) || !size_cell) return;
    int32_t width = io::columns(), height = io::rows();
    // An unknown width (0 or -1) leaves the pair as it was.
    if (width <= 0) return;
    // The hook is asked again at each change, and only a pair! is written: w2 takes the width, w3
    // the height.
    if (Cell* size = size_cell(); size && type_of(*size) == type_pair) {
        size->w2 = uint32_t(width);
        size->w3 = uint32_t(height);
    }
}

// ---- Key bytes ------------------------------------------------------------------

constexpr int escape_wait_ms = 50;

// For '~' the first parameter picks the key, e.g. ESC [ 3 ~ gives del; any other final byte or
// parameter gives key::other.
int32_t csi_key(int final, int param) {
    switch (final) {
        case 'A': return key::up;
        case 'B': return key::down;
        case 'C': return key::right;
        case 'D': return key::left;
        case 'H': return key::home;
        case 'F': return key::end;
        case '~':
            switch (param) {
                case 1: case 7: return key::home;
                case 2: return key::insert;
                case 3: return key::del;
                case 4: case 8: return key::end;
                case 5: return key::page_up;
                case 6: return key::page_down;
            }
    }
    return key::other;
}

// After ESC: a CSI or SS3 sequence, or the Esc key alone.
int32_t escape_key() {
    // Only the answers -2 and -3 make the lone Esc key; any other negative answer is a failed
    // read.
    int b = io::next_byte(escape_wait_ms);
    if (b == -2 || b == -3) return 27;
    if (b < 0) return key::failed;
    if (b == '[') {
        int param = 0, c;
        bool first = true;
        // Digits build only the first parameter, so ESC [ 1 ; 5 C keeps 1 and answers right; bytes
        // 0x20–0x3F other than digits and ';' are skipped, and a byte outside 0x20–0x7E ends the
        // sequence.
        while ((c = io::next_byte(escape_wait_ms)) >= 0) {
            if (c >= '0' && c <= '9') {
                if (first) param = param * 10 + (c - '0');
            } else if (c == ';') {
                first = false;
            } else if (c >= 0x40 && c <= 0x7E) {
                return csi_key(c, param);
            } else if (c < 0x20 || c > 0x3F) {
                break;
            }
        }
        // Only -1 is a failure; a timeout or stray byte drops the sequence as key::other.
        return c == -1 ? key::failed : key::other;
    }
    if (b == 'O') {
        int c = io::next_byte(escape_wait_ms);
        return c < 0 ? (c == -1 ? key::failed : key::other) : csi_key(c, 0);
    }
    // The byte after ESC is consumed and not reported.
    return key::other;  // Alt with a key
}

}  // namespace

void init(const Cell& title) {
    // Only printable ASCII goes into the title, so no character can end the OSC sequence early.
    if (platform::console_p()) {
        // The title as an OSC sequence; the title is plain ASCII.
        std::string osc = "\x1b]0;";
        if (type_of(title) == type_string) {
            const memory::SeriesBuffer* b = memory::buffer_of(title.w2);
            unsigned unit = b->unit();
            uint32_t n = memory::series_length(title.w2);
            for (uint32_t i = title.w1; i < n; ++i) {
                uint32_t cp = 0;
                std::memcpy(&cp, b->data() + b->head + uint64_t(i) * unit, unit);
                if (cp >= 0x20 && cp < 0x7F) osc.push_back(char(cp));
            }
        }
        osc += "\x07";
        write(osc);
    }
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls cut off by Ctrl-C resume instead of failing.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    // Discards any change noted before start-up, so the first key read does not rewrite the size
    // pair at once.
    io::take_resize(io::line_editor);
}

bool input_is_terminal() { return io::input_is_terminal(); }

// Both size queries first let a pending resize update the console's pair.
int32_t columns() {
    follow_resize();
    return io::columns();
}
int32_t rows() {
    follow_resize();
    return io::rows();
}

void set_size_cell_hook(Cell* (*hook)()) { size_cell = hook; }

void enter_raw_mode() {
    // Also keeps a second call from entering raw mode again; a stale interrupt is cleared before a
    // new line is read.
    if (!input_is_terminal() || io::raw_mode_held_by(io::line_editor)) return;
    interrupt::clear();
    io::enter_raw_mode(io::line_editor);
}

void leave_raw_mode() { io::leave_raw_mode(io::line_editor); }

int32_t read_key() {
    for (;;) {
        follow_resize();
        int b = io::next_byte(-1);
        // A -3 answer is not a key: the loop follows the size again and waits anew.
        if (b == -3) continue;
        if (b < 0) return key::failed;
        if (b == 27) return escape_key();
        if (b == '\n' || b == '\r') return key::enter;
        if (b < 0x80) return b;
        // A UTF-8 character: its further bytes follow at once.
        int length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0) return 0xFFFD;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E.g. C3
        // A9 gives (3 << 6) | 0x29 = 0xE9.
        int32_t cp = b & (0x3F >> (length - 1));
        for (int i = 1; i < length; ++i) {
            int c = io::next_byte(escape_wait_ms);
            if (c == -1) return key::failed;
            // A byte that is no continuation is pushed back so it begins the next key.
            if (c < 0 || (c & 0xC0) != 0x80) {
                if (c >= 0) {
                    uint8_t back = uint8_t(c);
                    io::unread(&back, 1);
                }
                return 0xFFFD;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        return cp;
    }
}

void write(std::string_view bytes) { io::write(bytes); }

bool cursor_position(int32_t& row, int32_t& column) { return io::cursor_position(row, column); }

}  // namespace vyr::console::terminal
