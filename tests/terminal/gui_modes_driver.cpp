// A program that switches the terminal into the GUI's modes (raw input,
// alternate screen, mouse reporting, hidden cursor) through the back end's
// terminal control, and then ends in the way its argument names:
//   leave   leaves the modes as the event loop does, then ends
//   exit    ends (exit) with the modes on
//   error   ends through the runtime's error report with the modes on
//   fault   faults (SIGSEGV) with the runtime's fault handlers in place
//   wait    waits for input; Ctrl-C (a key in raw mode) ends it with exit,
//           a signal (SIGTERM, SIGINT, SIGHUP) ends it by the signal; each
//           new console size is shown as SIZE=columnsxrows
// The terminal test (gui_modes.py) compares `stty -a` before and after.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/platform.h"
#include "tests/fresh_heap.h"
#include "runtime/runtime_error.h"
#include "view/terminal/control.h"
#include "view/terminal/screen.h"

using namespace vyr;

int main(int argc, char** argv) {
    std::string how = argc > 1 ? argv[1] : "leave";
    platform::io_init();
    test::fresh_runtime();  // the heap that the back end's look-ups need
    install_fault_handlers(nullptr, nullptr);
    tui::screen().full_screen = true;
    tui::tui_enter_mode();
    tui::tui_enter_alt_screen();
    tui::tui_mouse_on();
    tui::tui_hide_cursor();
    auto show_size = [] {
        tui::ControlState& c = tui::control();
        tui::tui_write("SIZE=" + std::to_string(c.console_columns) + "x" + std::to_string(c.console_rows) + "\r\n");
    };
    show_size();
    tui::tui_write("GUI-MODES-ON\r\n");
    if (how == "leave") {
        tui::tui_mouse_off();
        tui::tui_leave_alt_screen();
        tui::tui_show_cursor();
        tui::tui_leave_mode();
        return 0;
    }
    if (how == "exit") std::exit(3);
    if (how == "error") runtime_error_quit(runtime_error_no::out_of_memory, 0);
    if (how == "fault") std::raise(SIGSEGV);
    for (;;) {
        int32_t rows = tui::control().console_rows, columns = tui::control().console_columns;
        tui::tui_wait_input(1000);
        tui::tui_read_input(true);
        if (rows != tui::control().console_rows || columns != tui::control().console_columns) show_size();
        if (tui::input_buffer().bytes.find('\x03') != std::string::npos) std::exit(130);
    }
}
