// The platform routines as Vyr calls them: made from the routine source,
// placed into a `system/view/platform` object made here, and called as
// routine! values on faces made here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boot/boot.h"
#include "datatypes/function.h"
#include "datatypes/handle.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point2d.h"
#include "datatypes/string_buffer.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "engine/lexer.h"
#include "runtime/collector.h"
#include "library/routines.h"
#include "tests/unit/engine_fixture.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/tui_fixture.h"
#include "view/terminal/control.h"
#include "view/terminal/gui.h"
#include "view/terminal/input.h"
#include "view/terminal/platform_routines.h"
#include "view/terminal/screen.h"
#include "view/terminal/faces.h"
#include "view/terminal/text_cells.h"

namespace vyr::tui {
namespace {

class TuiRoutines : public test::TuiTest<test::EvalFixture> {
protected:
    void SetUp() override {
        TuiTest::SetUp();
        boot::define_type_words();
        Cell specs = load_routine_source();
        library::intern_names();
        library::make_routines(specs);
        tui::make_routines(specs);
        Cell platform = object({});
        for (const std::string& path : tui::routine_names()) {
            std::string field = path.substr(path.rfind('/') + 1);
            context_t::put_word_value(platform.w1, word_t::make_global(field.c_str()), test::none());
        }
        Cell view = object({{"platform", platform}, {"auto-sync?", logic_t::true_value}});
        test::global_word("system", object({{"view", view}}));
        library::place_held_routines();
    }
    void TearDown() override {
        set_event_sink(nullptr);
        TuiTest::TearDown();
    }

    static Cell load_routine_source() {
        for (uint32_t i = 0; i < boot::source_count; ++i)
            if (std::strcmp(boot::sources[i].name, "routines.vyr") == 0)
                return *stack::push_copy(boot::load_source(boot::sources[i]));
        ADD_FAILURE() << "no routine source";
        return test::none();
    }
    static Cell text(const char* s) { return *string_t::push_text(s, uint32_t(std::strlen(s)), string_t::encoding_utf8); }

    // Calls the routine in system/view/platform.
    Cell call(const char* name, std::initializer_list<Cell> args) {
        Cell platform = *object_t::system_field({"view", "platform"});
        Cell fn = *object_t::select_field(platform, word_t::make_global(name));
        EXPECT_EQ(type_of(fn), type_routine) << name;
        stack::Mark mark;
        Cell* base = stack::top();
        for (const Cell& a : args) stack::push_copy(a);
        if (args.size() == 0) stack::push_copy(test::none());
        Cell answer{};
        Status s = function_t::call(fn, base, uint32_t(args.size()), no_node, word_t::make_global(name), answer);
        EXPECT_EQ(s, Status::ok);
        mark.restore();
        return answer;
    }
    // Shows the face in the parent's window as `show` does: the handle
    // make-view answers goes into a new state block.
    Cell realise(const Cell& f, const Cell& parent) {
        Cell handle = call("make-view", {f, parent});
        EXPECT_EQ(type_of(handle), type_handle);
        Cell state = test::block_of({handle, test::integer(0), test::none(), logic_t::false_value});
        *object_t::select_field(f, word_t::make_global("state")) = state;
        return handle;
    }
};

TEST_F(TuiRoutines, AWindowMadeAndShownThroughThePlatform) {
    Cell label = face("text", {{"offset", pair_t::cell_of(0, 0)}, {"size", pair_t::cell_of(3, 1)},
                               {"text", text("abc")}});
    Cell window = face("window", {{"size", pair_t::cell_of(10, 4)}, {"pane", test::block_of({label})}});
    Cell null = call("make-null-handle", {});
    EXPECT_EQ(type_of(null), type_handle);
    Cell h = realise(window, null);
    realise(label, h);
    // make-view turned the pair offset into a point.
    EXPECT_EQ(type_of(*object_t::select_field(label, word_t::make_global("offset"))), type_point2d);
    call("show-window", {h});
    tui_render();
    EXPECT_EQ(written, "\x1b[?25l\r\x1b[0Jabc");

    Cell size = call("size-text", {label, text("ab\ncde")});
    ASSERT_EQ(type_of(size), type_point2d);
    EXPECT_EQ(point2d_t::x_of(size), 3.0f);
    EXPECT_EQ(point2d_t::y_of(size), 2.0f);
    EXPECT_EQ(type_of(call("size-text", {label, test::none()})), type_point2d);  // the face's own text

    call("destroy-view", {window, logic_t::false_value});
    EXPECT_EQ(widget_count(), 0u);
}

int32_t resized_columns = 0, resized_rows = 0;
void record_resize(int32_t columns, int32_t rows) {
    resized_columns = columns;
    resized_rows = rows;
}

// A new console size goes into the screen face and to the windows.
TEST_F(TuiRoutines, ConsoleResizeReachesTheScreenFace) {
    Cell screen_face = face("screen", {{"size", pair_t::cell_of(1, 1)}});
    Cell view = *object_t::system_field({"view"});
    context_t::put_word_value(view.w1, word_t::make_global("screens"), test::block_of({screen_face}));
    set_resize_sender(record_resize);
    tui_on_console_resize();
    set_resize_sender(nullptr);
    Cell size = *object_t::select_field(screen_face, word_t::make_global("size"));
    ASSERT_EQ(type_of(size), type_pair);
    EXPECT_EQ(pair_t::x_of(size), control().console_columns);
    EXPECT_EQ(pair_t::y_of(size), control().console_rows);
    EXPECT_GT(control().console_rows, 0);
    EXPECT_EQ(resized_columns, control().console_columns);
    EXPECT_EQ(resized_rows, control().console_rows);
    Cell answer = call("get-screen-size", {test::integer(0)});
    EXPECT_EQ(pair_t::y_of(answer), control().console_rows);
}

TEST_F(TuiRoutines, RefusedArguments) {
    Cell plain = face("text", {{"text", text("x")}});
    test::expect_raises([&] { call("text-box-metrics", {plain, test::integer(1), test::integer(2)}); },
                        err_cat::script, err_id::script::face_type, "not a rich-text face");
    Cell rich = face("rich-text", {{"text", text("x")}});
    Cell one = call("text-box-metrics", {rich, test::none(), test::integer(2)});
    EXPECT_EQ(type_of(one), type_float);
    test::expect_raises([&] { call("update-view", {test::block_of({test::integer(1)})}); }, err_cat::script,
                        err_id::script::invalid_type, "a block of faces only");
    test::expect_raises([&] { call("size-text", {plain, test::integer(1)}); }, err_cat::script,
                        err_id::script::invalid_type, "a text or none");
    EXPECT_EQ(call("support-dark-mode?", {}).header, logic_t::false_value.header);
    // Without the GUI engine's helpers a requester answers none.
    Cell none = test::none();
    EXPECT_EQ(type_of(call("request-file", {text("t"), none, none, logic_t::false_value, none})), type_none);
}

// A string's characters (ASCII in these tests).
std::string text_cells_utf8(const Cell& s) {
    std::string out;
    for (char32_t c : text_of(s)) out += char(c);
    return out;
}

Cell* closing_window = nullptr;
// A focus handler that closes the window.
bool close_on_focus(int32_t type, const EventMessage&, uint32_t) {
    if (type == 17 && closing_window) gui_os_destroy_view(*closing_window, false);
    return false;
}

// The widget helpers run Vyr code, which here collects at every safe point
// (moving every series and renumbering every node), and a focus handler may
// close the window: update-view finds what it holds again afterwards.
TEST_F(TuiRoutines, UpdatesOutliveCollectionsAndClosedWindows) {
    define_function("checkbox-ui", "face", "\"[x]\"");
    Cell helpers = object({{"make-checkbox-ui", *word_t::get(word_t::make_global("checkbox-ui"))}});
    test::global_word("TUI-helpers", helpers);
    // Kept in argument cells, which the collector keeps up to date.
    Cell* check = stack::push_copy(face("check", {{"offset", pair_t::cell_of(0, 0)}, {"size", pair_t::cell_of(3, 1)},
                                                  {"data", logic_t::true_value}}));
    Cell* window = stack::push_copy(face("window", {{"size", pair_t::cell_of(10, 2)},
                                                    {"pane", test::block_of({*check})}, {"selected", test::none()}}));
    Cell* h = stack::push_copy(realise(*window, call("make-null-handle", {})));
    collector::add_mark_callback(mark_widgets);  // as the back end's start does
    collector::set_stress(true);
    realise(*check, *h);
    auto mask_of = [](const Cell& f) -> Cell& {
        Cell state = *object_t::select_field(f, word_t::make_global("state"));
        return *memory::cell_at(state.w2, state.w1 + 1);
    };
    auto auto_sync = [] { return *object_t::system_field({"view", "auto-sync?"}); };
    Widget* w = gui_face_handle_q(*check);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(text_cells_utf8(w->ui), "[x]");

    mask_of(*check).w2 = dirty::enabled;
    call("update-view", {*check});
    EXPECT_TRUE(is_true(auto_sync()));  // given back where it now lives
    EXPECT_EQ(mask_of(*check).w2, 0u);
    EXPECT_EQ(text_cells_utf8(gui_face_handle_q(*check)->ui), "[x]");

    // The window's focus goes to the check box, whose focus handler closes
    // the window: the rest of the update is left.
    *object_t::select_field(*window, word_t::make_global("selected")) = *check;
    mask_of(*window).w2 = dirty::selected | dirty::enabled;
    closing_window = window;
    set_event_sink(close_on_focus);
    call("update-view", {*window});
    closing_window = nullptr;
    collector::set_stress(false);
    EXPECT_EQ(gui_face_handle_q(*window), nullptr);
    EXPECT_EQ(widget_count(), 0u);
    EXPECT_TRUE(is_true(auto_sync()));
}

// A face's draw block paints inside the face, moved by its origin and cut to
// its box; a faulty one shows the error's message in its face while the
// rest of the window is drawn.
TEST_F(TuiRoutines, FaceDrawBlocksPaintInsideTheirFace) {
    Cell good = test::load_code("pen 255.0.0 box 0x0 3x2 line 0x3 9x3 text 1x1 \"hi\"");
    good.w1 = 0;
    Cell bad = test::load_code("line 0x0 frob");
    bad.w1 = 0;
    Cell drawn = face("base", {{"offset", pair_t::cell_of(2, 1)}, {"size", pair_t::cell_of(6, 4)},
                               {"draw", *stack::push_copy(good)}});
    Cell broken = face("base", {{"offset", pair_t::cell_of(0, 6)}, {"size", pair_t::cell_of(30, 2)},
                                {"draw", *stack::push_copy(bad)}});
    Cell label = face("text", {{"offset", pair_t::cell_of(20, 0)}, {"size", pair_t::cell_of(3, 1)},
                               {"text", text("abc")}});
    Cell window = face("window", {{"size", pair_t::cell_of(30, 8)},
                                  {"pane", test::block_of({drawn, broken, label})}});
    Cell h = realise(window, call("make-null-handle", {}));
    for (const Cell& f : {drawn, broken, label}) realise(f, h);
    call("show-window", {h});
    tui_render();
    auto row = [](int32_t y, int32_t from, int32_t count) {
        std::u32string out;
        for (int32_t x = from; x < from + count; ++x) out += char32_t(cell_at(x, y).code_point);
        return out;
    };
    EXPECT_EQ(row(1, 2, 4), U"\u250C\u2500\u2500\u2510");
    EXPECT_EQ(row(2, 2, 4), U"\u2502hi\u2502");
    EXPECT_EQ(row(3, 2, 4), U"\u2514\u2500\u2500\u2518");
    EXPECT_EQ(row(4, 2, 6), U"\u2588\u2588\u2588\u2588\u2588\u2588");  // cut to the face's six columns
    EXPECT_NE(cell_at(1, 4).code_point, 0x2588u);
    EXPECT_NE(cell_at(8, 4).code_point, 0x2588u);
    EXPECT_EQ(cell_at(2, 1).foreground, tui_rgb_to_256(0x0000FF));
    std::u32string message = row(6, 0, 30) + row(7, 0, 30);
    EXPECT_NE(message.find(U"DRAW - invalid input at:"), std::u32string::npos);
    EXPECT_EQ(row(0, 20, 3), U"abc");  // the rest of the window is drawn
    call("destroy-view", {window, logic_t::false_value});
}

// draw-image checks the commands (nothing of an image is in the grid) and
// does nothing for an empty image.
TEST_F(TuiRoutines, DrawImageChecksTheCommands) {
    Cell empty_image{type_image, 0, no_node, 0};
    Cell image{type_image, 0, no_node, 2u << 16 | 2u};
    Cell bad = test::load_code("box 1x1");
    bad.w1 = 0;
    bad = *stack::push_copy(bad);
    call("draw-image", {empty_image, bad});
    test::expect_raises([&] { call("draw-image", {image, bad}); }, err_cat::script, err_id::script::draw_invalid,
                        "a wrong block");
}

}  // namespace
}  // namespace vyr::tui
