// The input decoder and the widgets' own handling: bytes go into the input
// buffer of a window made from faces built here, and the events the
// senders hand to the GUI engine are recorded by a sink in its place.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "datatypes/image-backend/bitmap.h"
#include "datatypes/image.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "runtime/series.h"
#include "tests/unit/object_fixture.h"
#include "tests/unit/tui_fixture.h"
#include "view/terminal/control.h"
#include "view/terminal/draw.h"
#include "view/terminal/faces.h"
#include "view/terminal/event_loop.h"
#include "view/terminal/gui.h"
#include "view/terminal/input.h"
#include "view/terminal/screen.h"
#include "view/terminal/text_cells.h"
#include "view/terminal/timers.h"
#include "view/terminal/widget_kinds.h"

namespace vyr::tui {
namespace {

struct Seen {
    int32_t type;
    Widget* widget;
    int32_t key;
    uint32_t flags;
    float x, y, delta;
};
std::vector<Seen> seen;
// What a handler of the GUI engine would do on an event (a test sets it).
std::function<void(int32_t type)> on_event;
bool record(int32_t type, const EventMessage& m, uint32_t flags) {
    seen.push_back({type, m.widget, m.key, flags, m.x, m.y, m.delta});
    if (on_event) on_event(type);
    return false;
}

class TuiInput : public test::TuiTest<test::ObjectTest> {
protected:
    void SetUp() override {
        TuiTest::SetUp();
        set_event_sink(record);
        event_loop_init();
        input_buffer() = InputBuffer{};
        mouse() = MouseState{};
        seen.clear();
        build();
    }
    void TearDown() override {
        on_event = nullptr;
        set_event_sink(nullptr);
        TuiTest::TearDown();
    }

    static std::string text_of_face(const Cell& f) {
        return test::text_of(*object_t::select_field(f, test::word_of("text")));
    }

    Cell window, field, button, list, check;
    Widget *window_w = nullptr, *field_w = nullptr, *button_w = nullptr, *list_w = nullptr, *check_w = nullptr;

    // window [field "abc" 10x1 at 0x0, button "OK" 4x1 at 0x1, text-list 6x2 at 0x2
    //         of a b c d, check at 0x4]
    void build() {
        Cell focusable = test::lit_word_of("focusable");
        field = face("field", {{"offset", pair_t::cell_of(0, 0)}, {"size", pair_t::cell_of(10, 1)},
                               {"text", test::string_cell("abc")}, {"flags", focusable}});
        button = face("button", {{"offset", pair_t::cell_of(0, 1)}, {"size", pair_t::cell_of(4, 1)},
                                 {"text", test::string_cell("OK")}, {"flags", focusable}});
        list = face("text-list", {{"offset", pair_t::cell_of(0, 2)}, {"size", pair_t::cell_of(6, 2)},
                                  {"flags", focusable}, {"selected", test::int_cell(1)},
                                  {"data", test::block_of({test::string_cell("a"), test::string_cell("b"),
                                                           test::string_cell("c"), test::string_cell("d")})}});
        check = face("check", {{"offset", pair_t::cell_of(0, 4)}, {"size", pair_t::cell_of(5, 1)},
                               {"text", test::string_cell("x")}, {"flags", focusable},
                               {"data", none_t::value}});
        window = face("window", {{"size", pair_t::cell_of(20, 6)}, {"pane", test::block_of({field, button, list, check})}});
        window_w = realise(window, nullptr);
        field_w = realise(field, window_w);
        button_w = realise(button, window_w);
        list_w = realise(list, window_w);
        check_w = realise(check, window_w);
        gui_os_show_window(window_w);
        seen.clear();
    }

    void feed(const std::string& bytes) {
        input_buffer().bytes += bytes;
        tui_decode_input();
    }
    // The events of one type, in order.
    std::vector<Seen> of_type(int32_t type) {
        std::vector<Seen> out;
        for (const Seen& s : seen)
            if (s.type == type) out.push_back(s);
        return out;
    }
};

// Bytes in, key events out: each case's key code and flags (special keys
// carry the special-key flag 1).
TEST_F(TuiInput, KeysFromBytes) {
    struct Case {
        std::string bytes;
        int32_t key;
        uint32_t flags;
    } cases[] = {
        {"a", 'a', 0},           {"\xc3\xa9", 0xE9, 0},  {"\xe2\x82\xac", 0x20AC, 0}, {"\xf0\x9f\x98\x80", 0x1F600, 0},
        {"\r", 13, 0},           {"\n", 13, 0},          {"\x08", 127, 0},           {"\x7f", 127, 0},
        {"\t", 9, 0},            {"\x01", 1, 0},         {"\x1b", 27, 0},            {"\x1b[A", -20, 1},
        {"\x1b[B", -21, 1},      {"\x1b[C", -22, 1},     {"\x1b[D", -23, 1},         {"\x1b[H", -25, 1},
        {"\x1b[F", -24, 1},      {"\x1b[3~", -27, 1},    {"\x1b[5~", -28, 1},        {"\x1b[6~", -29, 1},
        {"\x1bOP", -31, 1},      {"\x1bOS", -34, 1},     {"\x1b[15~", -35, 1},       {"\x1b[24~", -42, 1},
        {"\x1b[Z", 9, 0x20000000},
    };
    for (const Case& c : cases) {
        seen.clear();
        feed(c.bytes);
        auto keys = of_type(event_type::key);
        ASSERT_EQ(keys.size(), 1u) << testing::PrintToString(c.bytes);
        EXPECT_EQ(keys[0].key, c.key) << testing::PrintToString(c.bytes);
        EXPECT_EQ(keys[0].flags, c.flags) << testing::PrintToString(c.bytes);
        EXPECT_EQ(of_type(event_type::key_down).size(), 1u);
        EXPECT_TRUE(input_buffer().bytes.empty());
    }
}

TEST_F(TuiInput, SequencesThatSendNothing) {
    // OSC and DCS strings, an unknown sequence, a modified arrow, a mouse
    // report with too few parameters, and bytes that start no character.
    for (const char* bytes : {"\x1b]0;title\x1b\\", "\x1bPq#0\x1b\\", "\x1b[99~", "\x1b[1;5A", "\x1b[<0;5M", "\x1bx",
                              "\x80", "\xff"}) {
        seen.clear();
        feed(bytes);
        EXPECT_TRUE(seen.empty()) << testing::PrintToString(std::string(bytes));
        EXPECT_TRUE(input_buffer().bytes.empty());
    }
}

TEST_F(TuiInput, ItemsCutShortWaitForTheRest) {
    for (std::string whole : {"\x1b[A", "\x1b[15~", "\xe2\x82\xac", "\x1bOP", "\x1b[<0;2;2M", "\x1b]0;t\x1b\\"}) {
        for (size_t cut = 2; cut < whole.size(); ++cut) {
            seen.clear();
            feed("x" + whole.substr(0, cut));
            EXPECT_TRUE(input_buffer().incomplete) << cut;
            EXPECT_EQ(input_buffer().bytes, whole.substr(0, cut));
            size_t before = seen.size();
            feed(whole.substr(cut));
            EXPECT_FALSE(input_buffer().incomplete);
            EXPECT_TRUE(input_buffer().bytes.empty());
            if (whole[1] != ']' && whole[2] != '<') {
                EXPECT_EQ(of_type(event_type::key).size(), 2u) << cut;
            }
            EXPECT_GE(seen.size(), before);
        }
    }
}

TEST_F(TuiInput, CursorReportSetsTheTopRow) {
    feed("\x1b[12;1R");
    EXPECT_EQ(screen().top_row, 11);
    EXPECT_TRUE(seen.empty());
}

// A press and a release on the button: down, up, click go to the button and
// then to the window, innermost first; the point is the widget's own.
TEST_F(TuiInput, ClickRoutedInnermostFirst) {
    feed("\x1b[<0;3;2M\x1b[<0;3;2m");
    std::vector<std::pair<int32_t, Widget*>> got;
    for (const Seen& s : seen)
        if (s.type != event_type::over && s.type != event_type::focus && s.type != event_type::unfocus)
            got.emplace_back(s.type, s.widget);
    std::vector<std::pair<int32_t, Widget*>> want = {
        {event_type::down, button_w}, {event_type::down, window_w}, {event_type::up, button_w},
        {event_type::click, button_w}, {event_type::up, window_w}, {event_type::click, window_w}};
    EXPECT_EQ(got, want);
    auto downs = of_type(event_type::down);
    EXPECT_EQ(downs[0].x, 2.0f);
    EXPECT_EQ(downs[0].y, 0.0f);  // row 2 is the button's first
    EXPECT_EQ(downs[1].y, 1.0f);
    EXPECT_EQ(screen().focused, button_w);  // a click gives a focusable widget the focus
}

TEST_F(TuiInput, DoubleClickAndThenASingleOne) {
    auto click = [&] { feed("\x1b[<0;3;2M\x1b[<0;3;2m"); };
    click();
    click();
    EXPECT_EQ(of_type(event_type::click).size(), 4u);
    EXPECT_EQ(of_type(event_type::dbl_click).size(), 2u);  // the button's and the window's
    seen.clear();
    click();
    EXPECT_EQ(of_type(event_type::dbl_click).size(), 0u);
    // Late: the time since the click has passed 500 ms.
    mouse().ms_since_click = 600;
    seen.clear();
    click();
    EXPECT_EQ(of_type(event_type::dbl_click).size(), 0u);
}

TEST_F(TuiInput, ModifiersDragAndWheel) {
    feed("\x1b[<20;3;2M");  // a press with shift (4) and control (16)
    ASSERT_FALSE(of_type(event_type::down).empty());
    EXPECT_EQ(of_type(event_type::down)[0].flags, 0x10000000u | 0x20000000u);
    seen.clear();
    feed("\x1b[<32;6;4M");  // a move with the button held: over with the down flag
    auto overs = of_type(event_type::over);
    ASSERT_FALSE(overs.empty());
    for (const Seen& s : overs) EXPECT_TRUE(s.flags & 0x2000000u);
    feed("\x1b[<0;6;4m");
    seen.clear();
    feed("\x1b[<64;2;3M\x1b[<65;2;3M");  // wheel up and down over the text list
    auto wheels = of_type(event_type::wheel);
    ASSERT_EQ(wheels.size(), 4u);  // the list's and the window's for each
    EXPECT_EQ(wheels[0].widget, list_w);
    EXPECT_EQ(wheels[0].delta, 1.0f);
    EXPECT_EQ(wheels[2].delta, -1.0f);
}

TEST_F(TuiInput, MovingToASiblingSendsAwayThenOver) {
    feed("\x1b[<35;2;1M");  // over the field
    seen.clear();
    feed("\x1b[<35;2;2M");  // over the button
    auto overs = of_type(event_type::over);
    ASSERT_EQ(overs.size(), 2u);
    EXPECT_EQ(overs[0].widget, field_w);
    EXPECT_TRUE(overs[0].flags & 0x4000000u);
    EXPECT_EQ(overs[1].widget, button_w);
    EXPECT_FALSE(overs[1].flags & 0x4000000u);
}

// The field edits its text: typing at the caret, moving, deleting both ways;
// it refuses what would pass its width.
TEST_F(TuiInput, FieldEditing) {
    ASSERT_EQ(screen().focused, field_w);
    EXPECT_EQ(field_edit(*field_w).caret_index, 3);
    feed("xy");
    EXPECT_EQ(text_of_face(field), "abcxy");
    feed("\x1b[D\x1b[D\x7f");  // left twice, backspace
    EXPECT_EQ(text_of_face(field), "abxy");
    feed("\x1b[3~");  // delete
    EXPECT_EQ(text_of_face(field), "aby");
    feed("\x1b[C\x1b[C\x1b[C");  // right past the end stays at the end
    EXPECT_EQ(field_edit(*field_w).caret_index, 3);
    feed("\x1b[D\x1b[D\x1b[D\x7f");  // backspace at the start does nothing
    EXPECT_EQ(text_of_face(field), "aby");
    feed("\r\t");  // enter and tab stay with the engine
    EXPECT_EQ(text_of_face(field), "aby");
    feed("\x1b[F");  // keys the field does not know
    feed("1234567");  // 3 + 7 = 10 cells fit
    EXPECT_EQ(text_of_face(field).size(), 10u);
    feed("8");
    EXPECT_EQ(text_of_face(field).size(), 10u);
    // A wide character that would pass the width is refused.
    feed("\x7f\xe4\xb8\xad");
    EXPECT_EQ(text_of_face(field).size(), 9u);
    EXPECT_EQ(field_edit(*field_w).text_width, 9);
}

TEST_F(TuiInput, SpaceOnAButtonClicksIt) {
    tui_set_focus(button_w);
    seen.clear();
    feed(" ");
    auto clicks = of_type(event_type::click);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].widget, button_w);
}

TEST_F(TuiInput, TextListKeysAndClicks) {
    auto selected = [&] { return object_t::select_field(list, test::word_of("selected")); };
    tui_set_focus(list_w);
    seen.clear();
    feed("\x1b[B");  // from 1 down to 2
    EXPECT_EQ(selected()->w2, 2u);
    auto picks = of_type(event_type::select);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].key, 2);
    EXPECT_EQ(of_type(event_type::change).size(), 1u);
    feed("\x1b[B");  // 3: past the last visible line, the list scrolls
    EXPECT_EQ(selected()->w2, 3u);
    EXPECT_EQ(list_w->state, 1u);
    feed("\x1b[B\x1b[B");  // no further than the last item
    EXPECT_EQ(selected()->w2, 4u);
    feed("\x1b[A\x1b[A\x1b[A\x1b[A");  // up, scrolling back, not above the first
    EXPECT_EQ(selected()->w2, 1u);
    EXPECT_EQ(list_w->state, 0u);
    feed("\x1b[<0;2;4M\x1b[<0;2;4m");  // a click on the second visible row
    EXPECT_EQ(selected()->w2, 2u);
}

TEST_F(TuiInput, CheckToggles) {
    auto data = [&] { return *object_t::select_field(check, test::word_of("data")); };
    EXPECT_EQ(type_of(data()), type_none);
    tui_set_focus(check_w);
    feed(" ");  // none becomes true
    EXPECT_TRUE(type_of(data()) == type_logic && is_true(data()));
    feed("\x1b[<0;2;5M\x1b[<0;2;5m");  // a click flips it
    EXPECT_TRUE(type_of(data()) == type_logic && !is_true(data()));
    EXPECT_EQ(of_type(event_type::change).size(), 2u);
}

// The group box: its border on its outermost cells, the title on the top.
TEST_F(TuiInput, GroupBoxBorder) {
    Cell box = face("group-box", {{"offset", pair_t::cell_of(0, 0)}, {"size", pair_t::cell_of(6, 3)},
                                  {"text", test::string_cell("T")},
                                  {"options", test::block_of({test::word_of("border-corners"), test::word_of("round")})}});
    Cell small = face("group-box", {{"offset", pair_t::cell_of(7, 0)}, {"size", pair_t::cell_of(2, 2)}});
    Cell win = face("window", {{"size", pair_t::cell_of(10, 3)}, {"pane", test::block_of({box, small})}});
    Widget* ww = realise(win, nullptr);
    realise(box, ww);
    realise(small, ww);
    gui_os_show_window(ww);
    tui_render();
    std::u32string rows[3];
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) rows[y] += char32_t(cell_at(x, y).code_point ? cell_at(x, y).code_point : ' ');
    EXPECT_EQ(rows[0], U"╭T───╮ ┌┐");
    EXPECT_EQ(rows[1], U"│    │ └┘");
    EXPECT_EQ(rows[2], U"╰────╯   ");
}

// A freed record's handle goes to the next record made; a reference to the
// freed one does not name the new one.
TEST_F(TuiInput, AReusedHandleIsNotTheRecordItNamedBefore) {
    WidgetRef old(button_w);
    uint32_t handle = button_w->handle;
    destroy_widget_tree(button_w);
    EXPECT_FALSE(old.alive());
    Widget* next = new_widget();
    EXPECT_EQ(next->handle, handle);
    EXPECT_EQ(old.get(), nullptr);
    EXPECT_EQ(WidgetRef(next).get(), next);
    free_widget(next);
}

// A handler that closes the window and opens another in its place (the same
// handles again) ends the key: the new field is not edited by it.
TEST_F(TuiInput, AKeyEndsWithTheWindowItsHandlerClosed) {
    on_event = [&](int32_t type) {
        if (type != event_type::key_down) return;
        on_event = nullptr;
        gui_os_destroy_view(window, false);
        build();
    };
    feed("z");
    EXPECT_EQ(text_of_face(field), "abc");
    EXPECT_TRUE(of_type(event_type::key).empty());
}

// The focus moves on only to a widget that outlived the unfocus handler; a
// window shown whose focus handler closes it is left alone.
TEST_F(TuiInput, FocusAfterAHandlerClosedTheTarget) {
    on_event = [&](int32_t type) {
        if (type == event_type::unfocus) gui_os_destroy_view(window, false);
    };
    tui_set_focus(button_w);  // the button went with its window
    EXPECT_EQ(screen().focused, nullptr);
    EXPECT_TRUE(of_type(event_type::focus).empty());

    on_event = nullptr;
    build();
    Cell other = face("window", {{"size", pair_t::cell_of(5, 1)}});
    Widget* other_w = realise(other, nullptr);
    on_event = [&](int32_t type) {
        if (type == event_type::focus) gui_os_destroy_view(other, false);
    };
    gui_os_show_window(other_w);
    EXPECT_EQ(widget_of_face(other), nullptr);
    EXPECT_EQ(screen().active_window_widget, window_w);
}

// A window whose caret-showing widgets are all gone hides the cursor when
// it is shown.
TEST_F(TuiInput, AWindowWithoutCaretWidgetsHidesTheCursor) {
    gui_os_destroy_view(field, false);
    control().cursor_hidden = false;
    written.clear();
    gui_os_show_window(window_w);
    EXPECT_NE(written.find("\x1b[?25l"), std::string::npos);
}

// When a window closes, what was typed goes to the console: the keys as
// their bytes, without the terminal's own answers (cursor and mouse
// reports, OSC strings), each cursor report counted as answered.
TEST_F(TuiInput, TypedKeysTakenWithoutTheTerminalsAnswers) {
    control().reports_awaited = 2;
    input_buffer().bytes = "a\x1b[12;1R\x1b[<0;3;2Mb\x1b[A\x1b]0;t\x1b\\\xc3\xa9\r\x1b[1";
    EXPECT_EQ(tui_take_typed_input(false), "ab\x1b[A\xc3\xa9\r");
    EXPECT_EQ(control().reports_awaited, 1);
    EXPECT_EQ(input_buffer().bytes, "\x1b[1");  // cut short: it may be the other report
    input_buffer().bytes += ";5R\x1b";
    EXPECT_EQ(tui_take_typed_input(true), "\x1b");  // the last Esc is a key
    EXPECT_EQ(control().reports_awaited, 0);
    EXPECT_TRUE(input_buffer().bytes.empty());
    EXPECT_TRUE(seen.empty());
}

// A key whose handler closes the loop's window ends the decoding: the keys
// after it stay in the buffer for the console.
TEST_F(TuiInput, DecodingStopsWhenTheLoopLevelEnds) {
    on_event = [&](int32_t type) {
        if (type == event_type::key && seen.back().key == 'q') gui_post_quit_msg();
    };
    feed("q\x1b[Ax");
    EXPECT_EQ(of_type(event_type::key).size(), 1u);
    EXPECT_EQ(input_buffer().bytes, "\x1b[Ax");
}

// An image face in half blocks: two pixel rows to a cell, the top pixel
// as background and the bottom one as foreground; a transparent top pixel
// leaves a blank cell. RGB at colour level 4, 256 colours below it.
TEST_F(TuiInput, ImageInHalfBlocks) {
    // 1 x 4 pixels: red, blue, transparent, green; shown 2 x 2 cells.
    const uint8_t rgb[] = {255, 0, 0, 0, 0, 255, 9, 9, 9, 0, 255, 0};
    const uint8_t alpha[] = {0, 0, 255, 0};
    Cell img{};
    image_t::make_at(&img, image_backend::image_create(1, 4, {rgb, 12}, {alpha, 4}, nullptr));
    Cell pic = face("base", {{"offset", pair_t::cell_of(0, 0)}, {"size", pair_t::cell_of(2, 2)}, {"image", img},
                             {"text", test::string_cell("T")}});
    Cell win = face("window", {{"size", pair_t::cell_of(4, 3)}, {"pane", test::block_of({pic})}});
    Widget* ww = realise(win, nullptr);
    realise(pic, ww);
    gui_os_show_window(ww);
    for (int32_t level : {4, 2}) {
        screen().colour_level = level;
        screen().dirty = true;
        tui_render();
        uint32_t red = level == 4 ? colour::rgb(255, 0, 0) : colour::indexed(196);
        uint32_t blue = level == 4 ? colour::rgb(0, 0, 255) : colour::indexed(21);
        const ScreenCell& second = cell_at(1, 0);
        EXPECT_EQ(second.code_point, 0x2584u) << level;
        EXPECT_EQ(second.background, red);
        EXPECT_EQ(second.foreground, blue);
        EXPECT_EQ(cell_at(0, 0).code_point, uint32_t('T'));  // the text over the image
        EXPECT_EQ(cell_at(0, 1).code_point, 32u);
        EXPECT_EQ(cell_at(0, 1).background, 0u);
    }
}

// A base that carries the caret of the field shows it where the base
// stands while the field has the focus, and draws nothing itself.
TEST_F(TuiInput, BaseCarriesAFieldsCaret) {
    Cell mark = face("base", {{"offset", pair_t::cell_of(15, 3)}, {"size", pair_t::cell_of(2, 1)},
                              {"color", tuple3(255, 0, 0)},
                              {"options", test::block_of({test::word_of("caret"), field})}});
    *series::alloc_tail_cell(object_t::select_field(window, test::word_of("pane"))->w2) = mark;
    Widget* mark_w = realise(mark, window_w);
    EXPECT_TRUE(mark_w->flags & widget_flag::base_caret);
    tui_set_focus(field_w);
    screen().dirty = true;
    tui_render();
    EXPECT_EQ(screen().caret_column, 15);
    EXPECT_EQ(screen().caret_row, 3);
    EXPECT_EQ(cell_at(15, 3).background, 0u);
}

// A rich-text face draws its text with the styles of its data.
TEST_F(TuiInput, RichTextCells) {
    Cell rich = face("rich-text", {{"offset", pair_t::cell_of(12, 0)}, {"size", pair_t::cell_of(6, 1)},
                                   {"text", test::string_cell("abcd")},
                                   {"data", test::block_of({pair_t::cell_of(2, 2), test::word_of("bold")})}});
    *series::alloc_tail_cell(object_t::select_field(window, test::word_of("pane"))->w2) = rich;
    realise(rich, window_w);
    screen().dirty = true;
    tui_render();
    std::u32string shown;
    for (int x = 12; x < 16; ++x) shown += char32_t(cell_at(x, 0).code_point);
    EXPECT_EQ(shown, U"abcd");
    for (int x = 12; x < 16; ++x) EXPECT_EQ(cell_at(x, 0).attributes, x == 13 || x == 14 ? attr::bold : 0u) << x;
}

// Timers advance by the time that passed: a 100 ms timer fires once after
// 40 + 40 + 40 ms, however many passes made them.
TEST_F(TuiInput, TimersAdvanceByTheMeasuredTime) {
    tui_add_timer(100, button_w);
    advance_timers(40);
    advance_timers(40);
    EXPECT_TRUE(of_type(event_type::time).empty());
    advance_timers(40);
    EXPECT_EQ(of_type(event_type::time).size(), 1u);
    tui_remove_timer(button_w);
}

}  // namespace
}  // namespace vyr::tui
