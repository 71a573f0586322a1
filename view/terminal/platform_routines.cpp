// The platform routines of the GUI back end (see platform_routines.h).
#include "view/terminal/platform_routines.h"

#include "datatypes/handle.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "library/routines.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "datatypes/image.h"
#include "view/terminal/draw_dialect.h"
#include "view/terminal/faces.h"
#include "view/terminal/event_loop.h"
#include "view/terminal/gui.h"
#include "view/terminal/text_cells.h"
#include "view/terminal/vyr_call.h"

namespace vyr::tui {

namespace {

// Routines answer in their first argument cell and report ok.
Status answer(Cell* result, const Cell& value) {
    *result = value;
    return Status::ok;
}
Status answer_none(Cell* result) { return answer(result, none_t::value); }

// The error's argument is a datatype cell naming the type of the value it got.
[[noreturn]] void raise_invalid_type(const Cell& value) {
    Cell type{type_datatype, type_of(value), 0, 0};
    raise_error(err_cat::script, err_id::script::invalid_type, &type);
}

// Any value that is not a handle gives a null widget, which the routines below pass on.
Widget* widget_of_handle_cell(const Cell& h) { return type_of(h) == type_handle ? widget_of_handle(h.w2) : nullptr; }

Status make_null_handle(Cell* args, uint32_t) { return answer(args, handle_t::cell_of(0, handle_t::kind_null)); }
Status fetch_all_screens(Cell* args, uint32_t) { return answer_none(args); }
// The screen index is read from w2 of the first argument.
Status get_screen_size(Cell* args, uint32_t) { return answer(args, gui_get_screen_size(int32_t(args[0].w2))); }

// The size of a text in cells: the value when it is a string, the face's
// text for none.
Status size_text(Cell* args, uint32_t) {
    // args[0] is the face and args[1] the text. None falls back to the face's text, and any other
    // non-string raises an error.
    Cell text = args[1];
    if (type_of(text) == type_none) text = field_value(args[0], "text");
    else if (type_of(text) != type_string) raise_invalid_type(text);
    // Reached with a face whose own text is not a string: the answer is none.
    if (type_of(text) != type_string) return answer_none(args);
    Cell point{};
    gui_get_text_size(args[0], text, point);
    return answer(args, point);
}

Status on_change_facet(Cell* args, uint32_t) {
    // The last two arguments are passed as integers taken from their w2.
    gui_os_update_facet(args[0], args[1], args[2], args[3], args[4], int32_t(args[5].w2), int32_t(args[6].w2));
    return answer_none(args);
}

Status update_text(Cell* args, uint32_t) { return answer_none(args); }

Status update_font(Cell* args, uint32_t) {
    gui_update_font(args[0], int32_t(args[1].w2));
    return answer_none(args);
}

Status update_para(Cell* args, uint32_t) {
    gui_update_para(args[0], int32_t(args[1].w2));
    return answer_none(args);
}

Status destroy_view(Cell* args, uint32_t) {
    // The second argument's truth picks how the engine destroys the view.
    gui_os_destroy_view(args[0], is_true(args[1]));
    return answer_none(args);
}

bool is_state_block(const Cell& face) { return type_of(field_value(face, "state")) == type_block; }

// A block of faces (each must be an object; those with a state block are
// updated), or one face (unless a screen).
// The block is read from its argument cell at each step: the updates run
// Vyr code, which may renumber its node.
Status update_view(Cell* args, uint32_t) {
    // Every element is checked before any update, so one that is not an object raises an error
    // before any face changes.
    const Cell& value = args[0];
    if (type_of(value) == type_block) {
        for (uint32_t i = value.w1; i < memory::series_length(value.w2); ++i)
            if (type_of(*memory::cell_at(value.w2, i)) != type_object) raise_invalid_type(*memory::cell_at(value.w2, i));
        for (uint32_t i = value.w1; i < memory::series_length(value.w2); ++i) {
            Cell face = *memory::cell_at(value.w2, i);
            // Faces without a state block are skipped.
            if (type_of(face) == type_object && is_state_block(face)) gui_os_update_view(face);
        }
    } else if (type_of(value) == type_object) {
        // A screen face is never updated this way.
        if (!is_word(field_value(value, "type"), "screen")) gui_os_update_view(value);
    } else {
        raise_invalid_type(value);
    }
    return answer_none(args);
}

Status refresh_window(Cell* args, uint32_t) {
    gui_os_refresh_window(widget_of_handle_cell(args[0]));
    return answer_none(args);
}

Status redraw(Cell* args, uint32_t) {
    // Redraws only when the face has a widget.
    if (Widget* w = gui_face_handle_q(args[0])) gui_os_redraw(w);
    return answer_none(args);
}

Status show_window(Cell* args, uint32_t) {
    gui_os_show_window(widget_of_handle_cell(args[0]));
    return answer_none(args);
}

// The face stays in its argument cell, where the collector keeps it up to
// date while the widget's helpers run.
Status make_view(Cell* args, uint32_t) {
    // args[1] is the parent's handle. A failed creation answers handle 0.
    Widget* w = gui_os_make_view(args[0], widget_of_handle_cell(args[1]), handle_t::kind_window);
    return answer(args, handle_t::cell_of(w ? w->handle : 0, handle_t::kind_window));
}

// The draw commands run for an image; nothing for an empty image.
Status draw_image(Cell* args, uint32_t) {
    // For example, a 0x10 image runs no draw commands.
    if (image_t::width_of(args[0]) > 0 && image_t::height_of(args[0]) > 0) gui_os_do_draw(args[0], args[1]);
    return answer_none(args);
}

// The answer for toggle-GPU and detach-image.
Status nothing(Cell* args, uint32_t) { return answer_none(args); }
// The back end's answers to what a terminal has no use for.
Status draw_face(Cell* args, uint32_t) {
    gui_os_draw_face();
    return answer_none(args);
}
Status update_scroller(Cell* args, uint32_t) {
    gui_update_scroller();
    return answer_none(args);
}
Status set_dark_mode(Cell* args, uint32_t) {
    gui_set_dark_mode();
    return answer_none(args);
}

// The first argument's truth is passed to gui_do_events, and its result answers as a logic value.
Status do_event_loop(Cell* args, uint32_t) { return answer(args, logic_t::value_of(gui_do_events(is_true(args[0])))); }
Status exit_event_loop(Cell* args, uint32_t) {
    gui_post_quit_msg();
    return answer_none(args);
}

Status gui_init_routine(Cell* args, uint32_t) {
    gui_init();
    return answer_none(args);
}

// The TUI helpers' view of a face's widget.
Status widget_focused(Cell* args, uint32_t) { return answer(args, logic_t::value_of(gui_has_focus_q(gui_face_handle_q(args[0])))); }
Status widget_data(Cell* args, uint32_t) {
    // The widget data answers as an integer in w2.
    return answer(args, Cell{type_integer, 0, gui_widget_data(gui_face_handle_q(args[0])), 0});
}
Status set_face_ui(Cell* args, uint32_t) {
    gui_set_widget_ui(gui_face_handle_q(args[0]), args[1]);
    return answer_none(args);
}
Status support_dark_mode(Cell* args, uint32_t) { return answer(args, logic_t::value_of(gui_support_dark_mode_q())); }
Status request_font(Cell* args, uint32_t) { return answer(args, gui_os_request_font(args[0])); }

// The file and folder requesters are windows of the GUI engine's own
// (`TUI-helpers`); the routine hands them its five values.
Status call_helper(const char* name, Cell* args, uint32_t count) {
    // A missing helper answers none. A failing helper's status goes back to the caller unchanged,
    // and its answer lands in args[0].
    Cell fn = tui_helper(name);
    if (type_of(fn) != type_function) return answer_none(args);
    Cell result = none_t::value;
    Status s = call_vyr(fn, name, args, count, result, Errors::pass_on);
    if (s != Status::ok) return s;
    return answer(args, result);
}
Status request_file(Cell* args, uint32_t count) { return call_helper("request-file", args, count); }
Status request_dir(Cell* args, uint32_t count) { return call_helper("request-dir", args, count); }

// The metrics of a rich-text face's text; none when its text is not a string.
Status text_box_metrics(Cell* args, uint32_t) {
    // Raises face_type, carrying the face's type, for any face that is not rich-text.
    if (!is_word(field_value(args[0], "type"), "rich-text")) {
        Cell type = field_value(args[0], "type");
        raise_error(err_cat::script, err_id::script::face_type, &type);
    }
    if (type_of(field_value(args[0], "text")) != type_string) return answer_none(args);
    return answer(args, gui_os_text_box_metrics(args[0], args[1], int32_t(args[2].w2)));
}

// Each entry gives a routine's name, the function behind it, and its answer's datatype where that
// is fixed; -1 is used where the answer varies or is none. The entries prefixed with _tui- serve
// the GUI engine's TUI helpers.
const library::RoutineEntry routine_entries[] = {
    {"system/view/platform/make-null-handle", make_null_handle, type_handle},
    {"system/view/platform/fetch-all-screens", fetch_all_screens, -1},
    {"system/view/platform/get-screen-size", get_screen_size, type_pair},
    {"system/view/platform/size-text", size_text, -1},
    {"system/view/platform/on-change-facet", on_change_facet, -1},
    {"system/view/platform/update-text", update_text, -1},
    {"system/view/platform/update-font", update_font, -1},
    {"system/view/platform/update-para", update_para, -1},
    {"system/view/platform/destroy-view", destroy_view, -1},
    {"system/view/platform/update-view", update_view, -1},
    {"system/view/platform/refresh-window", refresh_window, -1},
    {"system/view/platform/redraw", redraw, -1},
    {"system/view/platform/show-window", show_window, -1},
    {"system/view/platform/make-view", make_view, type_handle},
    {"system/view/platform/draw-image", draw_image, -1},
    {"system/view/platform/draw-face", draw_face, -1},
    {"system/view/platform/request-font", request_font, -1},
    {"system/view/platform/request-file", request_file, -1},
    {"system/view/platform/request-dir", request_dir, -1},
    {"system/view/platform/text-box-metrics", text_box_metrics, -1},
    {"system/view/platform/update-scroller", update_scroller, -1},
    {"system/view/platform/set-dark-mode", set_dark_mode, -1},
    {"system/view/platform/support-dark-mode?", support_dark_mode, type_logic},
    {"system/view/platform/toggle-GPU", nothing, -1},
    {"system/view/platform/do-event-loop", do_event_loop, type_logic},
    {"system/view/platform/exit-event-loop", exit_event_loop, -1},
    {"system/view/platform/detach-image", nothing, -1},
    {"_tui-gui-init", gui_init_routine, -1},
    {"_tui-focused?", widget_focused, type_logic},
    {"_tui-widget-data", widget_data, type_integer},
    {"_tui-set-face-ui", set_face_ui, -1},
};

}  // namespace

// Binds each entry to its spec.
void make_routines(const Cell& specs) { library::bind_routines(specs, routine_entries, std::size(routine_entries)); }

// The names of all entries, in table order.
std::vector<std::string> routine_names() {
    return library::entry_words(routine_entries, std::size(routine_entries));
}

}  // namespace vyr::tui
