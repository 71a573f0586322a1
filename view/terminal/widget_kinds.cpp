// The terminal widgets (see widget_kinds.h).
#include "view/terminal/widget_kinds.h"

#include <algorithm>
#include <unordered_map>

#include "datatypes/block.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/string_buffer.h"
#include "runtime/char_width.h"
#include "runtime/memory.h"
#include "view/terminal/draw.h"
#include "view/terminal/event_loop.h"
#include "view/terminal/faces.h"
#include "view/terminal/input.h"
#include "view/terminal/screen.h"
#include "view/terminal/text_cells.h"
#include "view/terminal/vyr_call.h"

namespace vyr::tui {

namespace {

// The edit records of the fields, by widget handle (a new field's record
// replaces what a freed one left under the same handle).
std::unordered_map<uint32_t, FieldEdit> edits;

bool focused(const Widget& w) { return w.flags & widget_flag::focused; }

void draw_with(int32_t x, int32_t y, Widget& w, uint32_t flags) { draw_face_cells(x, y, w, flags); }

// ---- Field ----------------------------------------------------------------------

int32_t width_of(std::u32string_view text) {
    int32_t n = 0;
    // Characters of negative width count as zero columns.
    for (char32_t c : text) n += std::max(char_width(int32_t(c)), 0);
    return n;
}

// The record kept inside the text, which a script may have changed.
FieldEdit& edit_of(Widget& w, const std::u32string& text) {
    // operator[] makes a zeroed record for a field that has none yet.
    FieldEdit& e = edits[w.handle];
    // The caret is clamped first: caret 5 in "ab" becomes 2, and its column becomes the width of
    // "ab".
    e.caret_index = std::clamp(e.caret_index, 0, int32_t(text.size()));
    e.caret_column = width_of(std::u32string_view(text).substr(0, size_t(e.caret_index)));
    e.text_width = width_of(text);
    return e;
}

// The caret starts after the characters of the text that fit the box width.
void make_field(Widget& w) {
    FieldEdit e;
    Cell text = field_value(w.face, "text");
    if (type_of(text) == type_string) {
        TextWidth fit = tui_text_width(text_of(text), box_width(w));
        e.caret_index = fit.characters;
        e.caret_column = e.text_width = fit.width;
    }
    // Replaces any record that a freed widget with the same handle left behind.
    edits[w.handle] = e;
}

void draw_field(int32_t x, int32_t y, Widget& w) {
    // A field is always one row tall, whatever its face size.
    w.y2 = w.y1 + 1;
    draw_with(x, y, w, (w.flags & widget_flag::password) ? draw_flag::escapes | draw_flag::masked : draw_flag::escapes);
    if (!focused(w)) return;
    // The record is rebuilt from the current text before the caret is placed.
    FieldEdit& e = edit_of(w, text_of(field_value(w.face, "text")));
    // The caret column is measured from the field's left edge x.
    screen().caret_column = x + e.caret_column;
    screen().caret_row = y;
}

// The face's text, made an empty string first when it is not one.
Cell field_text(Widget& w) {
    Cell* text = field_of(w.face, "text");
    if (!text) return none_t::value;
    // A non-string text is replaced in the face by a new empty string, so typing into a field
    // whose text is none starts one.
    if (type_of(*text) != type_string) *text = string_t::make_cell(memory::alloc_series(16, 1));
    return *text;
}

void field_key(Widget& w, int32_t key) {
    // These keys change nothing and do not mark the field dirty.
    if (key == 0 || key == key_code::tab || key == key_code::enter || key == 10) return;
    Cell text = field_text(w);
    if (type_of(text) != type_string) return;
    std::u32string t = text_of(text);
    FieldEdit& e = edit_of(w, t);
    // The text's head index; caret positions count from it, so edits land at head plus caret in
    // the series.
    uint32_t head = text.w1;
    if (key == 2 || key == key_code::left) {
        if (e.caret_index > 0) --e.caret_index;
    } else if (key == 6 || key == key_code::right) {
        if (e.caret_index < int32_t(t.size())) ++e.caret_index;
    } else if (key == 8 || key == key_code::backspace) {
        // The caret steps back and the character now after it is removed: caret 3 in "abcd"
        // removes 'c' and leaves caret 2.
        if (e.caret_index > 0) string_t::remove_char(text, head + uint32_t(--e.caret_index));
    } else if (key == key_code::del) {
        // Removes the character after the caret; the caret stays.
        if (e.caret_index < int32_t(t.size())) string_t::remove_char(text, head + uint32_t(e.caret_index));
    } else if (key >= 32) {
        int32_t cw = std::max(char_width(key), 0);
        // A character that would make the text wider than the box is refused: with box 10 and
        // width 9, a two-column character gives 11 and is dropped.
        if (e.text_width + cw > box_width(w)) return;  // it would not fit
        // Inserted at the caret, which then moves past it.
        string_t::insert_char(text.w2, head + uint32_t(e.caret_index++), uint32_t(key));
    } else {
        // Other control keys change nothing and do not redraw.
        return;
    }
    // The text is read again from the face after the edit, so column and width match the changed
    // series.
    edit_of(w, text_of(field_value(w.face, "text")));
    tui_mark_dirty(&w);
}

void field_event(int32_t type, EventMessage& m) {
    Widget& w = *m.widget;
    if (type == event_type::key) {
        field_key(w, m.key);
    } else if (type == event_type::click) {
        std::u32string t = text_of(field_value(w.face, "text"));
        // A click puts the caret after the characters that fit within the clicked column.
        TextWidth fit = tui_text_width(t, int32_t(m.x));
        FieldEdit& e = edits[w.handle];
        e.caret_index = fit.characters;
        // Clamps the new index and recomputes column and width.
        edit_of(w, t);
        tui_mark_dirty(&w);
    }
}

// ---- Button --------------------------------------------------------------------

void draw_button(int32_t x, int32_t y, Widget& w) {
    draw_with(x, y, w, focused(w) ? draw_flag::escapes | draw_flag::reverse : draw_flag::escapes);
}

void button_event(int32_t type, EventMessage& m) {
    if (type != event_type::key) return;
    Widget* w = m.widget;
    // Space acts as a click at the button's origin; other keys send no event.
    if (m.key == key_code::space) tui_send_pointer_event(event_type::click, w, 0, 0, 0);
    tui_mark_dirty(nullptr);
}

// ---- Progress, check, radio: texts built by the helpers -----------------------------

void update_progress(Widget& w) { call_tui_helper("make-progress-ui", w.face); }

// Draws the widget's text as is, without reading escape sequences.
void draw_no_escapes(int32_t x, int32_t y, Widget& w) { draw_with(x, y, w, 0); }

void update_check(Widget& w) {
    // The helper runs Vyr code that may free this widget, so the record is written only while it
    // still lives.
    WidgetRef ref(&w);
    Cell ui = call_tui_helper("make-checkbox-ui", w.face);
    // A failed helper or a non-string answer keeps the old mark text.
    if (ref.alive() && type_of(ui) == type_string) w.ui = ui;
}

void update_radio(Widget& w) {
    WidgetRef ref(&w);
    Cell ui = call_tui_helper("make-radio-ui", w.face);
    if (ref.alive() && type_of(ui) == type_string) w.ui = ui;
}

void draw_mark(int32_t x, int32_t y, Widget& w) {
    // The mark comes from the widget text, not the face's text; focus shows in reverse video.
    uint32_t flags = draw_flag::escapes | draw_flag::no_face_text;
    draw_with(x, y, w, focused(w) ? flags | draw_flag::reverse : flags);
}

bool is_space_key(int32_t type, const EventMessage& m) { return type == event_type::key && m.key == key_code::space; }

// A check box and a radio button share their keys: a focus change redraws
// the mark; a click or Space sets `data` (a check box toggles it, a radio
// button turns it on), lets the face's update run, and sends `change`
// when the widget is still there.
void mark_event(int32_t type, EventMessage& m, bool toggles) {
    Widget* w = m.widget;
    if (type == event_type::focus || type == event_type::unfocus) {
        tui_mark_dirty(w);
        return;
    }
    if (type != event_type::click && !is_space_key(type, m)) return;
    Cell* data = field_of(w->face, "data");
    if (!data) return;
    // A radio button always turns on; a check box turns on from none or false and off from
    // anything else: true gives false, none gives true.
    bool on = !toggles || type_of(*data) == type_none || (type_of(*data) == type_logic && !is_true(*data));
    *data = logic_t::value_of(on);
    WidgetRef ref(w);
    // The update rebuilds the mark text through the helper, which may free the widget.
    if (w->update) w->update(*w);
    if (!ref.alive()) return;
    tui_mark_dirty(w);
    // change is sent only after both data and the mark text hold the new state.
    tui_send_value_event(event_type::change, w, 0);
}

void check_event(int32_t type, EventMessage& m) { mark_event(type, m, true); }
void radio_event(int32_t type, EventMessage& m) { mark_event(type, m, false); }

// ---- Text list ----------------------------------------------------------------------

void update_text_list(Widget& w) { call_tui_helper("make-text-list-ui", w.face); }

int32_t item_count(const Widget& w) {
    Cell data = field_value(w.face, "data");
    if (type_of(data) != type_block) return 0;
    // Counts the items from the block's head to its tail: head 2 in a series of 5 gives 3.
    return int32_t(memory::series_length(data.w2)) - int32_t(data.w1);
}

int32_t selected_of(const Widget& w) {
    Cell s = field_value(w.face, "selected");
    // The index counts from 1; anything that is not an integer reads 0, meaning no item.
    return type_of(s) == type_integer ? int32_t(s.w2) : 0;
}

// Sends select, then takes the new index and sends change unless a
// handler of select decided otherwise.
void select_item(Widget* w, int32_t old, int32_t now) {
    WidgetRef ref(w);
    // The select event's answer; a nonzero answer keeps change from being sent.
    int32_t done = tui_send_value_event(event_type::select, w, now);
    if (!ref.alive()) return;
    // Stops when the face has lost its state block, or when a select handler set selected to
    // another value.
    if (type_of(field_value(w->face, "state")) != type_block || selected_of(*w) != old) return;
    // Stored in w2, where selected_of reads it.
    if (Cell* selected = field_of(w->face, "selected")) *selected = Cell{type_integer, 0, uint32_t(now), 0};
    if (w->update) w->update(*w);
    if (!ref.alive()) return;
    tui_mark_dirty(w);
    if (!done) tui_send_value_event(event_type::change, w, now);
}

void text_list_event(int32_t type, EventMessage& m) {
    Widget* w = m.widget;
    int32_t old = selected_of(*w), now = old;
    // state holds the index of the first shown item, counted from 0.
    int32_t first = int32_t(w->state), height = box_height(*w), n = item_count(*w);
    if (type == event_type::focus || type == event_type::unfocus) {
        WidgetRef ref(w);
        // A focus change rebuilds the lines through the helper and redraws; the selection stays.
        if (w->update) w->update(*w);
        if (ref.alive()) tui_mark_dirty(w);
        return;
    }
    if (type == event_type::key) {
        // Up stops at the first item and scrolls when the new item is above the shown rows: old 5
        // with first 4 gives now 4 and first 3.
        if (m.key == key_code::up && old > 1) {
            now = old - 1;
            if (now - 1 < first) w->state = uint32_t(now - 1);
        } else if (m.key == key_code::down && old < n) {
            now = old + 1;
            // Down stops at the last item and scrolls when it falls below the rows: height 5,
            // first 0 and old 5 give now 6 and first 1.
            if (first < now - height) w->state = uint32_t(now - height);
        } else {
            return;
        }
    } else if (type == event_type::click) {
        if (n == 0) return;
        // Row m.y picks item first + m.y + 1, capped at the last: first 2 and row 0 pick item 3.
        now = std::min(first + int32_t(m.y) + 1, n);
        // A non-integer selected becomes integer 0, matching old (which selected_of read as 0), so
        // the unchanged check in select_item still passes.
        if (Cell* selected = field_of(w->face, "selected"); selected && type_of(*selected) != type_integer)
            *selected = Cell{type_integer, 0, 0, 0};
    } else {
        return;
    }
    // No event is sent when the selection stays, as when the selected item is clicked again.
    if (now != old) select_item(w, old, now);
}

// ---- Group box ------------------------------------------------------------------------

void draw_group_box(int32_t x, int32_t y, Widget& w) {
    // The face is drawn without its text, which goes on the top border afterwards.
    draw_with(x, y, w, draw_flag::no_face_text);
    Cell options = field_value(w.face, "options");
    bool round = is_word(option_of(options, "border-corners"), "round");
    // A border colour of 0 keeps each cell's foreground.
    uint32_t border = colour_of(option_of(options, "border-color"));
    ClipBox clip = clip_box(x, y, w);
    int32_t right = x + box_width(w) - 1, bottom = y + box_height(w) - 1;
    auto put = [&](int32_t cx, int32_t cy, char32_t c) {
        // Each border cell is checked against the clip box on its own, so a partly hidden box
        // draws its visible part.
        if (cx < clip.left || cx >= clip.right || cy < clip.top || cy >= clip.bottom) return;
        ScreenCell& cell = cell_at(cx, cy);
        cell.code_point = uint32_t(c);
        cell.attributes = 0;
        if (border) cell.foreground = border;
    };
    // Edges come first and corners are drawn over their ends; a box two cells wide has only
    // corners on its top and bottom rows.
    for (int32_t cx = x + 1; cx < right; ++cx) {
        put(cx, y, U'\u2500');
        put(cx, bottom, U'\u2500');
    }
    for (int32_t cy = y + 1; cy < bottom; ++cy) {
        put(x, cy, U'\u2502');
        put(right, cy, U'\u2502');
    }
    put(x, y, round ? U'\u256D' : U'\u250C');
    put(right, y, round ? U'\u256E' : U'\u2510');
    put(x, bottom, round ? U'\u2570' : U'\u2514');
    put(right, bottom, round ? U'\u256F' : U'\u2518');
    Cell text = field_value(w.face, "text");
    if (type_of(text) != type_string) return;
    TextStyle style;
    style.foreground = colour_of(field_value(field_value(w.face, "font"), "color"));
    style.background = colour_of(field_value(w.face, "color"));
    // The title starts one cell right of the left corner, over the top border.
    draw_text(text_of(text), x + 1, y, clip, draw_flag::escapes, style, 0);
}

// ---- Base with a caret ------------------------------------------------------------

// The face after the key `caret` in the face's `options` (a block of key
// and value pairs), or none.
Cell caret_target(const Widget& w) {
    Cell options = field_value(w.face, "options");
    // An odd count of values cannot be read as key and value pairs, so there is no target.
    if (type_of(options) != type_block || (memory::series_length(options.w2) - options.w1) % 2 != 0)
        return none_t::value;
    Cell target = option_of(options, "caret");
    return type_of(target) == type_object ? target : none_t::value;
}

// A base that carries a caret for another face draws nothing: it shows the
// caret where it stands while that face has the focus. The target may be
// made after the base, so it gets its caret flag at each draw.
void place_caret(int32_t x, int32_t y, Widget& w) {
    // Null when there is no target, or when the target face has no live record.
    Widget* target = widget_of_face(caret_target(w));
    if (!target) return;
    target->flags |= widget_flag::caret;
    if (!focused(*target)) return;
    // The caret goes to the base's own position, not to the target's.
    screen().caret_column = x;
    screen().caret_row = y;
}

void make_base(Widget& w) {
    // A base without a caret target keeps the plain face drawing.
    if (type_of(caret_target(w)) != type_object) return;
    w.flags |= widget_flag::base_caret;
    w.draw = place_caret;
    // Runs once so that a target that already exists gets its caret flag before the first draw.
    place_caret(0, 0, w);
}

// ---- Rich text --------------------------------------------------------------------

// The pre-laid cells of the rich-text widgets, by widget handle.
std::unordered_map<uint32_t, std::vector<ScreenCell>> rich_cells;

// One cell per character of the text, on the face's colour, then the
// styles of `data`; without a text or a style block the old cells stay.
void update_rich_text(Widget& w) {
    Cell text = field_value(w.face, "text"), data = field_value(w.face, "data");
    // The old cells stay when the text is empty or missing, or when data is not a block.
    if (!has_characters(text) || type_of(data) != type_block) return;
    std::u32string t = text_of(text);
    uint32_t background = 0;
    if (Cell colour = field_value(w.face, "color"); type_of(colour) == type_tuple)
        background = tui_rgb_to_256(tuple_colour(colour));
    std::vector<ScreenCell> cells(t.size());
    // One cell per character, with foreground and attributes zero until the styles of data are
    // applied.
    for (size_t i = 0; i < t.size(); ++i) cells[i] = {uint32_t(t[i]), background, 0, 0};
    apply_rich_text_styles(data, cells);
    rich_cells[w.handle] = std::move(cells);
}

void draw_rich_text(int32_t x, int32_t y, Widget& w) {
    auto found = rich_cells.find(w.handle);
    Cell text = field_value(w.face, "text");
    // Without laid cells or a string text, the face draws plainly.
    if (found == rich_cells.end() || type_of(text) != type_string) {
        draw_with(x, y, w, 0);
        return;
    }
    draw_with(x, y, w, draw_flag::no_face_text);
    const std::vector<ScreenCell>& cells = found->second;
    std::u32string t = text_of(text);
    if (t.size() > cells.size()) t.resize(cells.size());  // a text longer than its cells: not laid yet
    uint32_t para = para_to_flags(field_value(w.face, "para"));
    // The alignment offsets come from the trimmed text, so they match what is drawn.
    AlignOffset a = tui_align_offset(t, box_width(w), box_height(w), para);
    draw_text(t, x + a.dx, y + a.dy, clip_box(x, y, w), 0, TextStyle{}, para, cells.data());
}

}  // namespace

FieldEdit field_edit(const Widget& w) {
    auto found = edits.find(w.handle);
    // A widget without a record reads as all zeros.
    return found == edits.end() ? FieldEdit{} : found->second;
}

Cell call_tui_helper(const char* name, const Cell& face) {
    Cell fn = tui_helper(name);
    if (type_of(fn) != type_function) return none_t::value;
    Cell answer = none_t::value;
    Status s = call_vyr(fn, name, {face}, answer, Errors::contain);
    // A halt or a throw inside a helper requests quitting; every other failure only gives none.
    if (s == Status::halt || s == Status::throw_) request_quit();
    return s == Status::ok ? answer : none_t::value;
}

void attach_widget_kind(Widget& w) {
    Cell type = field_value(w.face, "type");
    // Face types not listed get no callbacks and keep the plain face drawing.
    if (is_word(type, "field")) {
        w.draw = draw_field;
        w.event = field_event;
        w.flags |= widget_flag::caret;
        make_field(w);
    } else if (is_word(type, "button")) {
        w.draw = draw_button;
        w.event = button_event;
    } else if (is_word(type, "progress")) {
        w.update = update_progress;
        w.draw = draw_no_escapes;
    } else if (is_word(type, "text-list")) {
        w.update = update_text_list;
        w.event = text_list_event;
    } else if (is_word(type, "check")) {
        w.update = update_check;
        w.draw = draw_mark;
        w.event = check_event;
    } else if (is_word(type, "radio")) {
        w.update = update_radio;
        w.draw = draw_mark;
        w.event = radio_event;
    } else if (is_word(type, "group-box")) {
        w.draw = draw_group_box;
    } else if (is_word(type, "base")) {
        // make_base sets callbacks only for a base that has a caret target.
        make_base(w);
    } else if (is_word(type, "rich-text")) {
        rich_cells.erase(w.handle);  // what a freed widget of the same handle left
        w.update = update_rich_text;
        w.draw = draw_rich_text;
    }
    // Runs after the callbacks are set, so marks and list lines exist before the first draw.
    if (w.update) w.update(w);
}

}  // namespace vyr::tui
