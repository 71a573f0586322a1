// The screen model and the renderer (see screen.h).
#include "view/terminal/screen.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "runtime/unicode.h"
#include "view/terminal/control.h"
#include "view/terminal/draw.h"
#include "view/terminal/widgets.h"

namespace vyr::tui {

// ---- Colours ------------------------------------------------------------------------

namespace colour {

// Indexed by 2 × the basic index, plus 1 for the foreground code; tui_sgr_color reads it only for
// indexes below 18.
const char* const basic_codes[36] = {
    "40",  "30", "41",  "31", "42",  "32", "43",  "33", "44",  "34", "45",  "35",
    "46",  "36", "47",  "37", "0",   "0",  "49",  "39", "100", "90", "101", "91",
    "102", "92", "103", "93", "104", "94", "105", "95", "106", "96", "107", "97",
};

namespace {

struct Rgb {
    uint8_t r, g, b;
};
// The 16 xterm colours.
constexpr Rgb basic_rgb[16] = {
    {0, 0, 0},       {0x80, 0, 0},    {0, 0x80, 0},    {0x80, 0x80, 0},    {0, 0, 0x80},    {0x80, 0, 0x80},
    {0, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0x80, 0x80, 0x80}, {0xFF, 0, 0}, {0, 0xFF, 0}, {0xFF, 0xFF, 0},
    {0, 0, 0xFF},    {0xFF, 0, 0xFF}, {0, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};
// The six channel levels of the xterm 6×6×6 colour cube, which fills entries 16 to 231.
constexpr uint8_t cube_levels[6] = {0, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

// Squared RGB distance: it is only compared, so no square root is needed.
constexpr int distance(Rgb a, Rgb b) {
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// The comparison is strict, so of equally near basic colours the lowest index wins.
constexpr uint8_t nearest_basic(Rgb c) {
    uint8_t best = 0;
    for (uint8_t i = 1; i < 16; ++i)
        if (distance(c, basic_rgb[i]) < distance(c, basic_rgb[best])) best = i;
    return best;
}

// Entry 196: k = 180 gives levels 180/36 = 5, 180/6%6 = 0 and 180%6 = 0, so (0xFF, 0, 0). Entries
// 232 to 255 are greys from 8 in steps of 10, with 255 giving 238.
constexpr Rgb entry_rgb(int i) {
    if (i < 16) return basic_rgb[i];
    if (i < 232) {
        int k = i - 16;
        return {cube_levels[k / 36], cube_levels[k / 6 % 6], cube_levels[k % 6]};
    }
    uint8_t grey = uint8_t(8 + 10 * (i - 232));
    return {grey, grey, grey};
}

// Built at compile time; entries 0-15 are their own basic colour, and the others take the nearest
// of those 16.
struct Palette {
    PaletteEntry entries[256];
    constexpr Palette() : entries{} {
        for (int i = 0; i < 256; ++i) {
            Rgb c = entry_rgb(i);
            entries[i] = {i < 16 ? uint8_t(i) : nearest_basic(c), c.r, c.g, c.b};
        }
    }
};
constexpr Palette built_palette;

}  // namespace

// Binds the header's reference to the compile-time table.
const PaletteEntry (&palette)[256] = built_palette.entries;

}  // namespace colour

namespace {

// Rounds a channel to its cube level: 100 gives 1 (0x5F), 200 gives 165/40 = 4 (0xD7), and 255
// gives 5.
int cube_level(int v) { return v < 48 ? 0 : v <= 114 ? 1 : (v - 35) / 40; }

int palette_distance(int index, int r, int g, int b) {
    const colour::PaletteEntry& e = colour::palette[index];
    int dr = e.r - r, dg = e.g - g, db = e.b - b;
    return dr * dr + dg * dg + db * db;
}

}  // namespace

// Takes whichever is closer: the nearest cube entry or the nearest grey. For 0x0000FF (red 255),
// the cube entry is 16 + 36·5 = 196; the average 85 gives grey 240; the cube entry is at distance
// 0, so the answer is index 196.
uint32_t tui_rgb_to_256(uint32_t c) {
    if ((c >> 24) == 0xFF) return 0;  // fully transparent: the terminal's default
    int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
    int cube = 16 + 36 * cube_level(r) + 6 * cube_level(g) + cube_level(b);
    int average = (r + g + b) / 3;
    // Averages above 238 take the last grey (255); lower ones step every 10 from 232, so an
    // average of 128 gives 232 + 12 = 244.
    int grey = 232 + (average > 238 ? 23 : (average - 3) / 10);
    int index = palette_distance(cube, r, g, b) < palette_distance(grey, r, g, b) ? cube : grey;
    return colour::indexed(uint32_t(index));
}

// ---- SGR ------------------------------------------------------------------------------

void tui_sgr_color(uint32_t packed, bool foreground, std::string& out) {
    // Each colour is written as its own complete sequence.
    out += "\x1b[";
    uint32_t value = packed & colour::value_mask;
    char buf[32];
    switch (packed >> colour::kind_shift) {
        case colour::kind_default:
            out += foreground ? "39" : "49";
            break;
        // An index of 0-17 picks its pair in basic_codes; a larger index falls back to SGR 0.
        case colour::kind_basic: {
            uint32_t index = value & 0xFF;
            out += index < 18 ? colour::basic_codes[2 * index + (foreground ? 1 : 0)] : "0";
            break;
        }
        case colour::kind_256:
            std::snprintf(buf, sizeof buf, foreground ? "38;5;%u" : "48;5;%u", unsigned(value & 0xFF));
            out += buf;
            break;
        case colour::kind_rgb:
            std::snprintf(buf, sizeof buf, foreground ? "38;2;%u;%u;%u" : "48;2;%u;%u;%u", unsigned(value >> 16 & 0xFF),
                          unsigned(value >> 8 & 0xFF), unsigned(value & 0xFF));
            out += buf;
            break;
        // Any other kind (3, or above 4) writes SGR 0, a full reset.
        default:
            out += "0";
    }
    out += "m";
}

// Writes nothing when both cells share attributes and colours, so a run of equal cells costs no
// escape codes.
void tui_sgr_diff(const ScreenCell& p, const ScreenCell& n, std::string& out) {
    struct Switch {
        uint32_t bit;
        const char* on;
        const char* off;
    };
    // The order is fixed and kept: a change from bold to dim writes dim on
    // before bold off, and SGR 22 ends both.
    static constexpr Switch switches[] = {
        {attr::dim, "\x1b[2m", "\x1b[22m"},       {attr::reverse, "\x1b[7m", "\x1b[27m"},
        {attr::bold, "\x1b[1m", "\x1b[22m"},      {attr::italic, "\x1b[3m", "\x1b[23m"},
        {attr::strike, "\x1b[9m", "\x1b[29m"},    {attr::underline, "\x1b[4m", "\x1b[24m"},
    };
    for (const Switch& s : switches) {
        bool was = p.attributes & s.bit, is = n.attributes & s.bit;
        if (is && !was) out += s.on;
        if (was && !is) out += s.off;
    }
    // Colours compare as whole packed words, so a change of kind alone also writes the colour
    // again.
    if (p.foreground != n.foreground) tui_sgr_color(n.foreground, true, out);
    if (p.background != n.background) tui_sgr_color(n.background, false, out);
}

// ---- State ------------------------------------------------------------------------------

namespace {
// The single screen model; screen() returns this same object to every caller.
ScreenState state;
}  // namespace

ScreenState& screen() { return state; }

bool focused_shows_caret() { return state.focused && (state.focused->flags & widget_flag::caret); }

// ---- Grid ---------------------------------------------------------------------------------

void resize_grid(int32_t width, int32_t height) {
    // Both sizes are clipped to the range 0 to the console size, so a window larger than the
    // console is cut off.
    ControlState& c = control();
    width = std::max(0, std::min(width, c.console_columns));
    height = std::max(0, std::min(height, c.console_rows));
    if (width == state.width && height == state.height) return;
    // Growing in either dimension drops the old buffer so that resize allocates afresh. Shrinking
    // keeps the capacity and stale cells, which tui_render clears before drawing.
    if (width > state.width || height > state.height) {
        state.grid.clear();
        state.grid.shrink_to_fit();
    }
    // A zero width or height leaves an empty grid, and tui_flush_screen writes nothing for it.
    state.grid.resize(size_t(width) * size_t(height));
    state.width = width;
    state.height = height;
}

void tui_resize_screen(const WindowRecord& window) {
    if (!control().terminal_mode) return;
    resize_grid(int32_t(window.x2 - window.x1), int32_t(window.y2 - window.y1));
}

// All-zero cells: code point 0 prints as a space, colour 0 is the terminal default, and no
// attributes are set.
void tui_clear_screen() { std::fill(state.grid.begin(), state.grid.end(), ScreenCell{0, 0, 0, 0}); }

// ---- Frames ---------------------------------------------------------------------------------

namespace {

void append_number_sequence(std::string& out, int32_t n, char final) {
    out += "\x1b[" + std::to_string(n) + final;
}

void append_code_point(std::string& out, uint32_t cp) {
    // A control code would act on the terminal instead of showing.
    if (cp < 32 || (cp >= 127 && cp < 160) || cp > 0x10FFFF) cp = '?';
    // The result of utf8_encode_char is used as the number of bytes to append.
    uint8_t bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), unicode::utf8_encode_char(cp, bytes));
}

}  // namespace

void tui_flush_screen() {
    // An empty grid leaves lines_drawn, drawn and dirty as they were.
    if (state.width < 1 || state.height < 1) return;
    std::string& out = state.output;
    out.clear();
    // Inline frames go back to column 0, climb lines_drawn rows to the interface's top, and erase
    // everything below it.
    if (state.full_screen) {
        out += "\x1b[H";
    } else {
        out += "\r";
        if (state.lines_drawn > 0) append_number_sequence(out, state.lines_drawn, 'A');
        out += "\x1b[0J";
    }
    // The diff starts from the default state, which is also the state every frame ends in.
    ScreenCell previous{0, 0, 0, 0};
    for (int32_t y = 0; y < state.height; ++y) {
        for (int32_t x = 0; x < state.width; ++x) {
            const ScreenCell& c = cell_at(x, y);
            // The wide character to its left already covers this cell, so writing it would shift
            // the rest of the row.
            if (c.attributes & attr::continuation) continue;
            tui_sgr_diff(previous, c, out);
            previous = c;
            if (c.attributes & attr::masked) out += '*';
            else if (c.code_point == 0) out += ' ';
            else append_code_point(out, c.code_point);
        }
        // Between rows only: the background is reset before the line break, and previous records
        // that reset so the next row's first cell writes its background again.
        if (y + 1 < state.height) {
            previous.background = 0;
            out += "\x1b[49m\r\n";
        }
    }
    tui_sgr_diff(previous, ScreenCell{0, 0, 0, 0}, out);
    // After the last row the cursor stands on the grid's bottom row. With height 5, caret row 1
    // and caret column 3, it moves up 5 − 2 = 3 rows and right 3 columns, and lines_drawn becomes
    // 1.
    if (focused_shows_caret() && !(state.caret_column < 0 && state.caret_row < 0)) {
        out += "\r";
        int32_t k = state.height - (state.caret_row + 1);
        if (k > 0) append_number_sequence(out, k, 'A');
        if (state.caret_column > 0) append_number_sequence(out, state.caret_column, 'C');
        // The next inline frame and tui_erase_inline climb this many rows to reach the top.
        state.lines_drawn = state.caret_row;
    } else {
        state.lines_drawn = state.height - 1;
    }
    tui_write(out.data(), out.size());
    out.clear();
    state.drawn = true;
    state.dirty = false;
}

void tui_render() {
    ControlState& c = control();
    // In inline mode this keeps the interface's bottom inside the console by pulling top_row up.
    // It runs even when no frame follows.
    if (state.full_screen) state.top_row = 0;
    else if (state.top_row + state.height > c.console_rows) state.top_row = c.console_rows - state.height;
    if (!state.dirty) return;
    // The grid takes the active window's size before it is cleared and drawn.
    if (is_window(state.active_window_widget)) tui_resize_screen(*state.active_window_widget->window);
    tui_clear_screen();
    if (state.active_window_widget) draw_widget_tree(*state.active_window_widget);
    bool caret = focused_shows_caret();
    // The cursor is shown only after the flush has moved it to the caret cell.
    if (!caret) tui_hide_cursor();
    // fflush(nullptr) flushes every C output stream, both before the frame and after it.
    std::fflush(nullptr);
    tui_flush_screen();
    if (caret) tui_show_cursor();
    std::fflush(nullptr);
}

void tui_erase_inline() {
    if (!state.drawn) return;
    std::string out = "\r";
    // Climbs to the interface's top and erases to the end of the screen. Zeroing lines_drawn keeps
    // the next frame from climbing again.
    if (state.lines_drawn > 0) out += "\x1b[" + std::to_string(state.lines_drawn) + "A\x1b[0J";
    state.lines_drawn = 0;
    tui_write(out.data(), out.size());
}

void tui_mark_dirty(const Widget* widget) {
    const Widget* w = widget ? widget : state.focused;
    while (w && !is_window(w)) w = w->parent;
    if (w && w == state.active_window_widget) state.dirty = true;
}

void tui_leave_screen() {
    // Only when the caret is below the first row does the cursor move down, by height −
    // lines_drawn rows (height 5, caret row 2: 3 rows), before the final line break.
    if (state.caret_row > 0) tui_cursor_down(state.height - state.lines_drawn);
    tui_write("\r\n");
}

void tui_reset_screen() {
    // Each pass destroys the last window; the loop ends only if destroy_widget_tree takes that
    // window's record off windows.
    while (!state.windows.empty()) {
        Widget* w = state.windows.back()->window;
        destroy_widget_tree(w);
    }
    free_all_widgets();  // records no window reaches any more
    int32_t level = state.colour_level;
    // Every field returns to its default except colour_level, which survives the reset.
    state = ScreenState{};
    state.colour_level = level;
}

}  // namespace vyr::tui
