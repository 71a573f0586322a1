// The renderer and the widget records: a window with a text and a button,
// made through the gui/ interface from faces built in the test, rendered
// full-screen and inline; the bytes written are compared whole.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "tests/unit/object_fixture.h"
#include "tests/unit/tui_fixture.h"
#include "view/terminal/control.h"
#include "view/terminal/draw.h"
#include "view/terminal/gui.h"
#include "view/terminal/screen.h"
#include "view/terminal/text_cells.h"
#include "view/terminal/timers.h"

namespace vyr::tui {
namespace {

class TuiRender : public test::TuiTest<test::ObjectTest> {
protected:
    void TearDown() override {
        TuiTest::TearDown();
        EXPECT_EQ(widget_count(), 0u);
        EXPECT_TRUE(timers().empty());
    }

    Cell window, text, button;
    Widget *window_widget = nullptr, *text_widget = nullptr;

    // window [text "Hi" at 0x0 (5x1), button "OK" at 0x1 (4x1) on red]
    void build(bool full_screen) {
        Cell flags = full_screen ? test::lit_word_of("fullscreen") : none_t::value;
        text = face("text", {{"offset", pair_t::cell_of(0, 0)}, {"size", pair_t::cell_of(5, 1)},
                             {"text", test::string_cell("Hi")}});
        button = face("button", {{"offset", pair_t::cell_of(0, 1)}, {"size", pair_t::cell_of(4, 1)},
                                 {"text", test::string_cell("OK")}, {"color", tuple3(255, 0, 0)}});
        window = face("window", {{"size", pair_t::cell_of(12, 6)}, {"flags", flags},
                                 {"pane", test::block_of({text, button})}});
        window_widget = realise(window, nullptr);
        text_widget = realise(text, window_widget);
        realise(button, window_widget);
        gui_os_show_window(window_widget);
    }
};

constexpr const char* rows = "Hi   \x1b[49m\r\n\x1b[48;5;196mOK  \x1b[49m ";

TEST_F(TuiRender, InlineFrameOfAWindowWithATextAndAButton) {
    build(false);
    EXPECT_EQ(screen().full_screen, false);
    tui_render();
    EXPECT_EQ(written, std::string("\x1b[?25l\r\x1b[0J") + rows);
    EXPECT_EQ(screen().width, 5);  // the window takes only what its pane needs
    EXPECT_EQ(screen().height, 2);
    EXPECT_EQ(screen().lines_drawn, 1);

    written.clear();
    tui_render();
    EXPECT_EQ(written, "");  // nothing changed, nothing written

    // One change: the next frame moves up over the last one and draws again.
    *object_t::select_field(text, test::word_of("text")) = test::string_cell("Yo");
    gui_os_redraw(text_widget);
    tui_render();
    EXPECT_EQ(written, std::string("\r\x1b[1A\x1b[0JYo   \x1b[49m\r\n\x1b[48;5;196mOK  \x1b[49m "));
}

TEST_F(TuiRender, FullScreenFrameStartsAtHome) {
    build(true);
    EXPECT_EQ(screen().full_screen, true);
    tui_render();
    EXPECT_EQ(written, std::string("\x1b[?25l\x1b[H") + rows);
}

TEST_F(TuiRender, CaretIsPlacedAfterTheFrame) {
    build(false);
    text_widget->flags |= widget_flag::caret;
    give_focus(text_widget);
    screen().caret_column = 2;
    screen().caret_row = 0;
    tui_render();
    // The window had no caret widget when shown: the cursor was hidden, and
    // comes back with the caret.
    EXPECT_EQ(written, std::string("\x1b[?25l\r\x1b[0J") + rows + "\r\x1b[1A\x1b[2C\x1b[?25h");
    EXPECT_EQ(screen().lines_drawn, 0);

    written.clear();
    screen().caret_column = 0;  // column 0: no move to the right
    screen().caret_row = 1;
    screen().dirty = true;
    tui_render();
    EXPECT_EQ(written, std::string("\r\x1b[0J") + rows + "\r");
    EXPECT_EQ(screen().lines_drawn, 1);
}

TEST_F(TuiRender, UpdateViewAppliesTheDirtyFacets) {
    build(false);
    tui_render();
    written.clear();
    *object_t::select_field(button, test::word_of("visible?")) = logic_t::false_value;
    *object_t::select_field(button, test::word_of("offset")) = pair_t::cell_of(1, 0);
    Cell state = *object_t::select_field(button, test::word_of("state"));
    memory::cell_at(state.w2, 1)->w2 = dirty::visible | dirty::offset;
    gui_os_update_view(button);
    EXPECT_EQ(memory::cell_at(state.w2, 1)->w2, 0u);  // the mask is cleared
    Widget* w = gui_face_handle_q(button);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->flags & widget_flag::hidden);
    EXPECT_EQ(w->x1, 1.0f);
    EXPECT_EQ(w->x2, 5.0f);
    tui_render();
    EXPECT_EQ(written, "\r\x1b[1A\x1b[0JHi   \x1b[49m\r\n     ");  // the hidden button is not drawn
}

TEST_F(TuiRender, DestroyingTheWindowFreesEveryRecord) {
    build(false);
    EXPECT_EQ(widget_count(), 3u);
    gui_os_destroy_view(window, false);
    EXPECT_EQ(widget_count(), 0u);
    EXPECT_TRUE(screen().windows.empty());
    EXPECT_EQ(gui_face_handle_q(text), nullptr);
    EXPECT_EQ(type_of(*object_t::select_field(window, test::word_of("state"))), type_none);
}

TEST_F(TuiRender, AHandleLeftBehindNamesNoOtherRecord) {
    build(false);
    Cell stale = *object_t::select_field(text, test::word_of("state"));
    gui_os_destroy_view(text, false);
    EXPECT_EQ(gui_face_handle_q(text), nullptr);
    // The freed entry is taken by the next record; the old handle, put back
    // into the face, still names nothing.
    Cell other = face("base", {{"size", pair_t::cell_of(1, 1)}});
    Widget* w = realise(other, window_widget);
    EXPECT_EQ(w->handle, memory::cell_at(stale.w2, 0)->w2);
    *object_t::select_field(text, test::word_of("state")) = stale;
    EXPECT_EQ(gui_face_handle_q(text), nullptr);
    EXPECT_EQ(gui_face_handle_q(other), w);
}

TEST_F(TuiRender, RecordsKeepTheirFacesThroughACollection) {
    build(false);
    gui_init();
    stack::set_top(stack::top() - 3);  // only the widget records hold the faces now
    stress_collect();
    Widget* w = widget_of_handle(text_widget->handle);
    ASSERT_EQ(w, text_widget);
    Cell t = *object_t::select_field(w->face, test::word_of("text"));
    EXPECT_EQ(test::text_of(t), "Hi");
    tui_render();
    EXPECT_EQ(written, std::string("\x1b[?25l\r\x1b[0J") + rows);
}

TEST_F(TuiRender, TextListFollowsItemsTakenOut) {
    build(false);
    Cell items = test::block_of({test::string_cell("a"), test::string_cell("b")});
    Cell list = face("text-list", {{"size", pair_t::cell_of(4, 2)}, {"data", items}, {"selected", test::int_cell(3)}});
    Widget* w = realise(list, window_widget);
    w->state = 5;  // the first visible line
    gui_os_update_facet(list, test::word_of("data"), items, test::word_of("remove"), none_t::value, 1, 1);
    EXPECT_EQ(w->state, 1u);
    EXPECT_EQ(object_t::select_field(list, test::word_of("selected"))->w2, 1u);
    gui_os_update_facet(list, test::word_of("data"), items, test::word_of("clear"), none_t::value, 0, 2);
    EXPECT_EQ(w->state, 0u);
    EXPECT_EQ(object_t::select_field(list, test::word_of("selected"))->w2, 0u);
}

TEST_F(TuiRender, PrintsStepAroundTheInlineInterface) {
    build(false);
    tui_render();
    written.clear();
    tui_suspend_output();  // two lines drawn: up over them and erase
    EXPECT_EQ(written, "\r\x1b[1A\x1b[0J");
    EXPECT_EQ(screen().lines_drawn, 0);
    written.clear();
    tui_resume_output();  // the next frame goes below the printed text
    EXPECT_EQ(written, "\x1b[6n");
    EXPECT_TRUE(screen().dirty);
    tui_render();
    written.clear();
    screen().lines_drawn = 0;  // an interface of one line is only left
    tui_suspend_output();
    EXPECT_EQ(written, "\r");
    written.clear();
    control().terminal_mode = false;  // without the GUI a print touches nothing
    tui_suspend_output();
    tui_resume_output();
    EXPECT_EQ(written, "");
}

std::vector<Widget*> fired;
void record_firing(Widget* w) { fired.push_back(w); }

TEST_F(TuiRender, RateGivesATimerCountedInPasses) {
    build(false);
    set_timer_hook(record_firing);
    fired.clear();
    Cell ticking = face("base", {{"size", pair_t::cell_of(1, 1)}, {"rate", test::int_cell(10)}});
    Widget* w = realise(ticking, window_widget);
    ASSERT_EQ(timers().size(), 1u);
    EXPECT_EQ(timers()[0].period, 100.0);
    for (int pass = 0; pass < 3; ++pass) advance_timers(33);
    EXPECT_TRUE(fired.empty());
    advance_timers(33);  // 132 ms: the fourth pass fires
    EXPECT_EQ(fired, std::vector<Widget*>{w});
    Cell* rate = object_t::select_field(ticking, test::word_of("rate"));
    Cell* mask = memory::cell_at(object_t::select_field(ticking, test::word_of("state"))->w2, 1);
    *rate = test::int_cell(3);
    mask->w2 = dirty::rate;
    gui_os_update_view(ticking);
    ASSERT_EQ(timers().size(), 1u);
    EXPECT_EQ(timers()[0].period, 333.0);
    Cell half{type_time, 0, 0, 0};
    set_cell_float(half, 0.5);
    *rate = half;
    mask->w2 = dirty::rate;
    gui_os_update_view(ticking);
    EXPECT_EQ(timers()[0].period, 500.0);
    *rate = none_t::value;  // none removes the timer without adding one
    mask->w2 = dirty::rate;
    gui_os_update_view(ticking);
    EXPECT_TRUE(timers().empty());
    for (Cell bad : {test::int_cell(0), Cell{type_time, 0, 0, 0}, test::string_cell("1")}) {
        *rate = bad;
        mask->w2 = dirty::rate;
        test::expect_raises([&] { gui_os_update_view(ticking); }, err_cat::script, err_id::script::invalid_facet_type,
                            "a refused rate");
    }
    set_timer_hook(nullptr);
}

TEST_F(TuiRender, FaceFlagsToBits) {
    EXPECT_EQ(face_flags_to_bits(test::block_of({test::word_of("all-over"), test::word_of("focusable")})), 3u);
    EXPECT_EQ(face_flags_to_bits(test::word_of("fullscreen")), face_flag::fullscreen);
    EXPECT_EQ(face_flags_to_bits(none_t::value), 0u);
    test::expect_raises([] { face_flags_to_bits(test::word_of("shiny")); }, err_cat::script,
                        err_id::script::invalid_arg, "unknown flag");
}

// ---- Cells into bytes ----------------------------------------------------------------

TEST_F(TuiRender, GridCellsBecomeBytes) {
    screen().full_screen = true;
    resize_grid(4, 2);
    tui_clear_screen();
    cell_at(0, 0) = {0x4E00, 0, 0, 0};  // a wide character and its continuation
    cell_at(1, 0) = {0x4E00, 0, 0, attr::continuation};
    cell_at(2, 0) = {'p', 0, 0, attr::masked};
    cell_at(3, 0) = {27, colour::indexed(21), 0, attr::bold};  // a control code never reaches the terminal
    cell_at(0, 1) = {'z', colour::indexed(21), 0, 0};            // the background is written again
    tui_flush_screen();
    EXPECT_EQ(written, "\x1b[H\xE4\xB8\x80*\x1b[1m\x1b[48;5;21m?\x1b[49m\r\n\x1b[22m\x1b[48;5;21mz\x1b[49m   ");
}

TEST_F(TuiRender, TextWithEscapeSequencesAndWrapping) {
    screen().full_screen = true;
    resize_grid(6, 3);
    tui_clear_screen();
    ClipBox clip{0, 0, 4, 3};
    draw_text(U"a\x1b[1mb\x1b[0mc\x1b[38;5;9md\x1b[2Jef", 0, 0, clip, draw_flag::escapes, {}, para_flag::wrap);
    EXPECT_EQ(cell_at(1, 0).attributes, attr::bold);
    EXPECT_EQ(cell_at(2, 0).attributes, 0u);
    EXPECT_EQ(cell_at(3, 0).foreground, colour::indexed(9));
    EXPECT_EQ(cell_at(0, 1).code_point, uint32_t('e'));  // wrapped at the clip box
    tui_clear_screen();
    draw_text(U"abcdef\ngh", 0, 0, clip, 0, {}, 0);  // without wrap the rest of the line is skipped
    EXPECT_EQ(cell_at(3, 0).code_point, uint32_t('d'));
    EXPECT_EQ(cell_at(4, 0).code_point, 0u);
    EXPECT_EQ(cell_at(0, 1).code_point, uint32_t('g'));
    tui_clear_screen();
    draw_text(U"ab\u4E00", 0, 2, ClipBox{0, 0, 4, 3}, 0, {}, 0);
    EXPECT_EQ(cell_at(2, 2).code_point, 0x4E00u);
    EXPECT_EQ(cell_at(3, 2).attributes, attr::continuation);
    tui_clear_screen();
    // A combining mark has no cell of its own (it would take the next
    // character's); a wide character cut by the left edge is not drawn.
    draw_text(U"e\u0301x\n\u4E00y", -1, 0, ClipBox{0, 0, 4, 3}, 0, {}, 0);
    EXPECT_EQ(cell_at(0, 0).code_point, uint32_t('x'));
    EXPECT_EQ(cell_at(1, 0).code_point, 0u);
    EXPECT_EQ(cell_at(0, 1).code_point, 0u);
    EXPECT_EQ(cell_at(1, 1).code_point, uint32_t('y'));
}

}  // namespace
}  // namespace vyr::tui
