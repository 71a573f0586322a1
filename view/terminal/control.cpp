// Terminal control of the GUI back end (see control.h).
#include "view/terminal/control.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "io/terminal.h"
#include "runtime/memory.h"
#include "runtime/print_hooks.h"
#include "view/terminal/faces.h"
#include "view/terminal/screen.h"

namespace vyr::tui {

namespace {

ControlState control_state;
InputBuffer input;
Writer writer = nullptr;
ResizeSender resize_sender = nullptr;

void write_text(const std::string& s) { tui_write(s.data(), s.size()); }

// The screen face (the first face of `system/view/screens`), or null.
Cell* screen_face() {
    const Cell* screens = object_t::system_field({"view", "screens"});
    if (!screens || type_of(*screens) != type_block) return nullptr;
    if (screens->w1 >= memory::series_length(screens->w2)) return nullptr;
    Cell* face = memory::cell_at(screens->w2, screens->w1);
    return type_of(*face) == type_object ? face : nullptr;
}

// Terminal mode is the terminal's raw input for the GUI; the rest of what the
// console API switches (VT output, UTF-8) is how a Linux terminal is anyway.
void tui_save_modes() { terminal::enter_raw_mode(terminal::gui); }
void tui_restore_modes() { terminal::leave_raw_mode(terminal::gui); }

}  // namespace

ControlState& control() { return control_state; }
InputBuffer& input_buffer() { return input; }

size_t tui_write(const char* bytes, size_t count) {
    if (writer) writer(std::string_view(bytes, count));
    else terminal::write(std::string_view(bytes, count));
    return count;
}

void set_writer(Writer w) { writer = w; }

// The private modes are written through the terminal module, which keeps
// what must be undone should the process end while they are on.
void tui_set_private_mode(int n) {
    if (writer) write_text("\x1b[?" + std::to_string(n) + "h");
    else terminal::set_private_mode(n, true);
}
void tui_reset_private_mode(int n) {
    if (writer) write_text("\x1b[?" + std::to_string(n) + "l");
    else terminal::set_private_mode(n, false);
}

void tui_query_cursor() {
    tui_write("\x1b[6n");
    ++control_state.reports_awaited;
}

void tui_enter_alt_screen() {
    if (!screen().full_screen || control_state.alternate_screen_on) return;
    tui_set_private_mode(1049);
    tui_write("\x1b[2J");
    control_state.alternate_screen_on = true;
}

void tui_leave_alt_screen() {
    if (!control_state.alternate_screen_on) return;
    tui_reset_private_mode(1049);
    control_state.alternate_screen_on = false;
}

void tui_clear_alt_screen() {
    if (!control_state.alternate_screen_on) return;
    tui_write("\x1b[2J");
    std::fflush(nullptr);
}

constexpr int mouse_modes[] = {1000, 1003, 1015, 1006};

void tui_mouse_on() {
    for (int m : mouse_modes) tui_set_private_mode(m);
}
void tui_mouse_off() {
    for (int m : mouse_modes) tui_reset_private_mode(m);
}

void tui_hide_cursor() {
    if (control_state.cursor_hidden) return;
    tui_reset_private_mode(25);
    control_state.cursor_hidden = true;
}
void tui_show_cursor() {
    if (!control_state.cursor_hidden) return;
    tui_set_private_mode(25);
    control_state.cursor_hidden = false;
}

void tui_cursor_down(int32_t n) {
    if (n >= 1) write_text("\x1b[" + std::to_string(n) + "B");
}

bool tui_is_console() { return terminal::input_is_terminal(); }

void tui_enter_mode() {
    // From here on every console print steps around the interface.
    hooks::set_output_guards(tui_suspend_output, tui_resume_output);
    if (!control_state.terminal_mode && tui_is_console()) {
        tui_save_modes();
        tui_on_console_resize();
        control_state.terminal_mode = true;
    }
    // The inline interface is drawn from the row the answer reports (no
    // answer comes when the input is not the terminal).
    if (control_state.terminal_mode && !screen().full_screen) tui_query_cursor();
}

void tui_leave_mode() {
    if (!control_state.terminal_mode) return;
    tui_restore_modes();
    control_state.terminal_mode = false;
}

int32_t tui_console_size() {
    control_state.console_columns = 80;
    control_state.console_rows = 24;
    int32_t columns = terminal::columns(), rows = terminal::rows();
    if (columns <= 0 || rows <= 0) return -1;
    control_state.console_columns = columns;
    control_state.console_rows = rows;
    return 0;
}

void set_resize_sender(ResizeSender sender) { resize_sender = sender; }

void tui_on_console_resize() {
    tui_console_size();
    if (Cell* face = screen_face()) {
        // Stored directly: the size of the screen is not a change to react to.
        if (Cell* size = field_of(*face, "size"))
            *size = pair_t::cell_of(control_state.console_columns, control_state.console_rows);
    }
    if (!control_state.terminal_mode) return;
    if (resize_sender) resize_sender(control_state.console_columns, control_state.console_rows);
    if (control_state.alternate_screen_on) {
        screen().dirty = true;
        tui_render();
    }
}

int32_t tui_read_input(bool process) {
    if (terminal::take_resize(terminal::gui)) tui_on_console_resize();
    uint8_t bytes[4096];
    int32_t total = 0;
    for (;;) {
        ptrdiff_t n = terminal::read_available(bytes, sizeof bytes);
        if (n <= 0) break;
        total += int32_t(n);
        if (process) input.bytes.append(reinterpret_cast<const char*>(bytes), size_t(n));
        if (size_t(n) < sizeof bytes) break;
    }
    return total;
}

bool tui_wait_input(int32_t ms) { return terminal::wait_input(ms) == terminal::ready; }

void tui_unread_input(std::string_view bytes) {
    terminal::unread(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void tui_suspend_output() {
    if (!control_state.terminal_mode) return;
    tui_erase_inline();
    screen().drawn = false;
    std::fflush(nullptr);
}

void tui_resume_output() {
    if (!control_state.terminal_mode) return;
    screen().dirty = true;
    tui_query_cursor();
}

}  // namespace vyr::tui
