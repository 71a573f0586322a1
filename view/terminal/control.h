// Terminal control of the GUI back end: the lowest layer under the renderer
// and the input decoder. It switches the terminal into the GUI's terminal
// mode (raw input, through io/terminal.h, the one owner of the terminal's
// modes) and back, reads the console size and the pending input bytes,
// waits for input with a time-out, and writes the few VT sequences that are
// not part of a frame: private modes, the alternate screen, mouse
// reporting, the cursor's visibility and the cursor position query.
//
// Every byte the back end writes goes through `tui_write`. The runtime's
// console prints call `tui_suspend_output` before and `tui_resume_output`
// after writing (installed on the first entry into terminal mode): while the
// GUI is in terminal mode the inline interface is erased before the print
// and drawn again, below the printed text, on the next frame.
//
// With standard input not a terminal, terminal mode is never entered: the
// terminal is not touched and nothing is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vyr::tui {

// ---- State ------------------------------------------------------------------

struct ControlState {
    bool terminal_mode = false;
    bool cursor_hidden = false;
    bool alternate_screen_on = false;
    // Cursor queries written whose answers have not been read yet.
    int32_t reports_awaited = 0;
    int32_t console_columns = 80;
    int32_t console_rows = 24;
};
ControlState& control();

// The bytes read from the console, waiting for the input decoder, with the
// 1-based read position and the flag of an item cut short.
struct InputBuffer {
    std::string bytes;
    uint32_t position = 1;
    bool incomplete = false;
};
InputBuffer& input_buffer();

// ---- Output -----------------------------------------------------------------

// Writes the bytes to the terminal; answers the number written.
size_t tui_write(const char* bytes, size_t count);
inline size_t tui_write(std::string_view bytes) { return tui_write(bytes.data(), bytes.size()); }
// Tests capture the back end's output with a writer of their own (null
// puts the terminal back).
using Writer = void (*)(std::string_view bytes);
void set_writer(Writer writer);

void tui_set_private_mode(int n);
void tui_reset_private_mode(int n);
void tui_query_cursor();
void tui_enter_alt_screen();  // full-screen mode only
void tui_leave_alt_screen();
void tui_clear_alt_screen();
void tui_mouse_on();
void tui_mouse_off();
void tui_hide_cursor();
void tui_show_cursor();
void tui_cursor_down(int32_t n);

// ---- Modes ------------------------------------------------------------------

bool tui_is_console();
void tui_enter_mode();
void tui_leave_mode();

// ---- Size and input -------------------------------------------------------

// Reads the visible window's size into the console columns and rows; 0, or
// -1 (and 80 x 24) when it cannot be read.
int32_t tui_console_size();
// A new console size: the screen face's `size` follows, the windows get a
// resize event, and a full-screen interface is drawn again.
void tui_on_console_resize();
// The hook through which the resize events are sent (the input decoder's).
using ResizeSender = void (*)(int32_t columns, int32_t rows);
void set_resize_sender(ResizeSender sender);

// Takes the bytes at hand into the input buffer (dropped when `process` is
// false); follows a change of the window size. Answers the number of bytes.
int32_t tui_read_input(bool process);
// Waits for input at most `ms` milliseconds; answers whether input is there.
bool tui_wait_input(int32_t ms);
// Puts bytes back in front of the terminal's input, for the console to read.
void tui_unread_input(std::string_view bytes);

// ---- The runtime's prints -------------------------------------------------

void tui_suspend_output();
void tui_resume_output();

}  // namespace vyr::tui
