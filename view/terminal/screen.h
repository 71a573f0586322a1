// The screen model and the renderer of the GUI back end.
//
// The active window's widget tree is drawn into a grid of character cells,
// and the grid is written to the terminal as one block of bytes with VT
// escape sequences, in one of two display modes: full-screen (the window
// has the `fullscreen` flag; the alternate screen is used and each frame
// starts at the home position) or inline (the interface is drawn below the
// console's cursor and each frame first moves back up over what the last
// one drew). Escape codes are written only where an attribute or a colour
// changes from the cell written before.
//
// A packed colour is one 32-bit word: its top byte is the kind (0 the
// terminal's default, 1 a basic colour index, 2 a 256-colour index, 4 RGB),
// the other bytes its value. Face and font colours always become 256-colour
// codes (`tui_rgb_to_256`); only image cells use RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::tui {

struct Widget;
struct WindowRecord;

// ---- Cells and colours --------------------------------------------------------

// One character cell: an untouched cell (code point 0) prints as a space.
struct ScreenCell {
    uint32_t code_point;
    uint32_t background;
    uint32_t foreground;
    uint32_t attributes;
};
static_assert(sizeof(ScreenCell) == 16);

namespace attr {
inline constexpr uint32_t blink = 0x1;  // set by SGR 5 in text; never written
inline constexpr uint32_t bold = 0x2;
inline constexpr uint32_t dim = 0x4;
inline constexpr uint32_t reverse = 0x8;
inline constexpr uint32_t underline = 0x10;
inline constexpr uint32_t strike = 0x40;
inline constexpr uint32_t italic = 0x100;
inline constexpr uint32_t concealed = 0x200;     // set by SGR 8 in text; never written
inline constexpr uint32_t continuation = 0x400;  // right half of a wide character: skipped
inline constexpr uint32_t masked = 0x800;        // prints as "*"
inline constexpr uint32_t all = 0xFFF;
}  // namespace attr

namespace colour {
inline constexpr uint32_t kind_shift = 24;
inline constexpr uint32_t value_mask = 0xFFFFFF;
inline constexpr uint32_t kind_default = 0, kind_basic = 1, kind_256 = 2, kind_rgb = 4;
inline constexpr uint32_t basic(uint32_t index) { return kind_basic << kind_shift | index; }
inline constexpr uint32_t indexed(uint32_t index) { return kind_256 << kind_shift | (index & 0xFF); }
inline constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return kind_rgb << kind_shift | r << 16 | g << 8 | b;
}
// The SGR codes of the 18 basic colours, background code first.
extern const char* const basic_codes[36];
// The xterm palette: per entry the nearest basic colour (0-15), then R, G, B.
struct PaletteEntry {
    uint8_t basic, r, g, b;
};
extern const PaletteEntry (&palette)[256];
}  // namespace colour

// The 256-colour code of a tuple colour (R in the low byte, then G and B;
// the top byte is alpha): 0, the terminal default, for alpha 0xFF.
uint32_t tui_rgb_to_256(uint32_t colour);

// ---- Screen state --------------------------------------------------------------

struct ScreenState {
    std::vector<ScreenCell> grid;  // width x height, row by row
    int32_t width = 0, height = 0;
    int32_t lines_drawn = 0;  // inline: rows the cursor stands below the interface's top
    bool dirty = false;
    int32_t caret_column = -1, caret_row = -1;
    int32_t top_row = 0;  // console row on which the inline interface begins
    bool full_screen = false;
    bool drawn = false;  // a frame was written since the last erase
    int32_t colour_level = 4;
    std::string output;  // one frame, written with one call
    std::vector<WindowRecord*> windows;
    std::vector<Widget*> pressed;
    Widget* active_window_widget = nullptr;  // the window shown (its record has the screen box)
    Widget* focused = nullptr;
    Widget* hovered = nullptr;
    Widget* pressed_widget = nullptr;
};
ScreenState& screen();

inline ScreenCell& cell_at(int32_t x, int32_t y) { return screen().grid[size_t(y) * size_t(screen().width) + size_t(x)]; }

// ---- Frames --------------------------------------------------------------------

// Appends to the frame: the SGR sequences that turn `previous` into `next`
// (attributes in a fixed order, then the foreground, then the background),
// and one colour.
void tui_sgr_diff(const ScreenCell& previous, const ScreenCell& next, std::string& out);
void tui_sgr_color(uint32_t packed, bool foreground, std::string& out);

// Renders one frame when the screen is dirty.
void tui_render();
// Sets the grid's size from the window's screen box (while in terminal mode).
void tui_resize_screen(const WindowRecord& window);
// Sets the grid's size (clipped to the console); a larger grid is
// reallocated, a smaller one keeps its buffer.
void resize_grid(int32_t width, int32_t height);
void tui_clear_screen();
// Writes the grid as one block.
void tui_flush_screen();
// Erases the inline interface before the runtime prints.
void tui_erase_inline();
// Marks the screen dirty when the widget (or the focused one, for null)
// belongs to the active window.
void tui_mark_dirty(const Widget* widget);
// At the end of an inline event loop: moves below the interface.
void tui_leave_screen();
// Drops every window and zeroes the screen state.
void tui_reset_screen();

// Whether the focused widget shows a caret.
bool focused_shows_caret();

}  // namespace vyr::tui
