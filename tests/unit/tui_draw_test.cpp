// The draw dialect in the cell grid: draw blocks in, cells out (shape,
// position, colour, clipping, labels, nested blocks, errors).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "runtime/memory.h"
#include "tests/unit/engine_fixture.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/tui_fixture.h"
#include "view/terminal/control.h"
#include "view/terminal/draw_dialect.h"
#include "view/terminal/screen.h"

namespace vyr::tui {
namespace {

constexpr int32_t grid_width = 16, grid_height = 9;

class TuiDraw : public test::TuiTest<test::EvalFixture> {
protected:
    void SetUp() override {
        TuiTest::SetUp();
        resize_grid(grid_width, grid_height);
        set_silent(false);
        set_global("blue", tuple3(0, 0, 255));
    }

    void set_silent(bool on) {
        Cell view = object({{"silent?", on ? logic_t::true_value : logic_t::false_value}});
        set_global("system", object({{"view", view}}));
    }

    // The block of the code, kept by the argument stack.
    static Cell block(const std::string& code) {
        Cell outer = test::load_code(code);
        Cell b = outer;
        b.w1 = 0;
        return *stack::push_copy(b);
    }

    // Draws the code into a cleared grid with the origin and clip box.
    void draw(const std::string& code, int32_t x = 0, int32_t y = 0, ClipBox clip = {0, 0, grid_width, grid_height}) {
        for (ScreenCell& c : screen().grid) c = ScreenCell{0, 0, 0, 0};
        DrawContext ctx;
        ctx.x = x;
        ctx.y = y;
        ctx.clip = clip;
        run_draw_block(ctx, block(code), false);
    }

    // The grid as rows: '.' untouched, '#' U+2588, '+' a box corner, '-' and
    // '|' box edges, '~' a fill space, other characters as themselves.
    static std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int32_t y = 0; y < grid_height; ++y) {
            std::string row;
            for (int32_t x = 0; x < grid_width; ++x) {
                uint32_t c = cell_at(x, y).code_point;
                row += c == 0 ? '.' : c == 0x2588 ? '#' : (c >= 0x250C && c <= 0x2518) ? '+' : c == 0x2500 ? '-'
                     : c == 0x2502 ? '|' : c == 32 ? '~' : char(c);
            }
            out.push_back(row);
        }
        return out;
    }
    static std::string rows_text() {
        std::string s;
        for (const std::string& r : rows()) s += r + "\n";
        return s;
    }
};

struct ShapeCase {
    const char* code;
    int32_t x, y;        // origin
    ClipBox clip;        // clip box
    const char* expected;  // the grid's rows, each ended by a line feed
};

constexpr ClipBox whole{0, 0, grid_width, grid_height};

TEST_F(TuiDraw, ShapesInCells) {
    const ShapeCase cases[] = {
        {"line 0x0 5x0", 0, 0, whole,
         "######..........\n................\n................\n................\n................\n"
         "................\n................\n................\n................\n"},
        // Consecutive points: two segments; a steep one by Bresenham.
        {"line 0x0 2x0 2x3", 0, 0, whole,
         "###.............\n..#.............\n..#.............\n..#.............\n................\n"
         "................\n................\n................\n................\n"},
        {"line 0x0 4x2", 0, 0, whole,
         "##..............\n""..##............\n""....#...........\n""................\n""................\n""................\n""................\n""................\n""................\n"},
        // The face's origin moves a line and its clip box cuts it.
        {"line 0x0 20x0 line 0x1 0x20", 2, 1, {2, 1, 8, 4},
         "................\n..######........\n..#.............\n..#.............\n................\n"
         "................\n................\n................\n................\n"},
        // A line far outside the grid is cut, never walked cell by cell.
        {"line -2000000000x1 2000000000x1", 0, 0, whole,
         "................\n################\n................\n................\n................\n"
         "................\n................\n................\n................\n"},
        // The pen on and the fill off: only the border.
        {"fill-pen off box 0x0 3x3", 0, 0, whole,
         "+--+............\n|..|............\n|..|............\n+--+............\n................\n"
         "................\n................\n................\n................\n"},
        {"box 3x3 0x0", 0, 0, whole,
         "+--+............\n|..|............\n|..|............\n+--+............\n................\n"
         "................\n................\n................\n................\n"},
        // Filled: spaces inside; a box past the right edge has no right border.
        {"fill-pen 0.0.255 box 12x0 20x2 4", 0, 0, whole,
         "............+---\n............|~~~\n............+---\n................\n................\n"
         "................\n................\n................\n................\n"},
        // Moved by the origin and cut by the clip box.
        {"box 0x0 5x2", 3, 2, {3, 2, 7, 9},
         "................\n................\n...+---.........\n...|............\n...+---.........\n"
         "................\n................\n................\n................\n"},
        {"pen off fill-pen 0.0.255 box 0x0 2x1", 0, 0, whole,
         "~~~.............\n~~~.............\n................\n................\n................\n"
         "................\n................\n................\n................\n"},
        // A triangle with the fill off: its outline only; filled inside.
        {"triangle 0x0 6x0 0x3", 0, 0, whole,
         "#######.........\n""#..##...........\n""###.............\n""#...............\n""................\n""................\n""................\n""................\n""................\n"},
        {"pen off fill-pen 0.0.255 triangle 0x0 4x0 0x2", 1, 1, whole,
         "................\n.~~~~~..........\n.~~~............\n.~..............\n................\n"
         "................\n................\n................\n................\n"},
        // circle: horizontal radius doubled; radius 0 draws nothing.
        {"circle 6x3 2 circle 1x1 0", 0, 0, whole,
         "................\n""....#####.......\n""...#.....#......\n""..#.......#.....\n""...#.....#......\n""....#####.......\n""................\n""................\n""................\n"},
        {"fill-pen 0.0.255 ellipse 0x0 4x2", 0, 0, whole,
         ".###............\n""#~~~#...........\n"".###............\n""................\n""................\n""................\n""................\n""................\n""................\n"},
        // text: moved by the origin, clipped.
        {"text 1x1 \"hello\"", 2, 0, {2, 0, 6, 9},
         "................\n...hel..........\n................\n................\n................\n"
         "................\n................\n................\n................\n"},
        // Nested blocks and push draw in place with the same context.
        {"[line 0x0 1x0] push [pen off line 0x1 1x1] line 0x2 1x2", 0, 0, whole,
         "##..............\n................\n................\n................\n................\n"
         "................\n................\n................\n................\n"},
        // What the grid cannot show is consumed whole, never misread.
        {"pen linear 255.0.0 0 0.0.255 1.0 0x0 9x0 pad line-width 2 line-join round line-cap square "
         "line-pattern 2 3 anti-alias off polygon 0x0 1x1 2x0 arc 3x3 2x2 0 90 closed curve 0x0 1x1 2x2 "
         "spline 0x0 3x3 closed matrix pen [1 0 0 1 0 0] reset-matrix invert-matrix fill-pen "
         "clip 0x0 3x3 replace clip [move 0x0 'line 2x2 arc 3x3 2 2 0 sweep large close] intersect "
         "rotate 30 2x2 [line 0x0 1x0] scale 2 2 translate 1x1 skew 10 transform 1x1 30 1 1 0x0 "
         "shape [move 1x1 hline 3 vline 2 qcurv 1x1 curv 2x2 3x3] shadow 2x2 3 4 0.0.0 inset shadow off "
         "pen pattern 4x4 [line 0x0 1x1] fill-pen radial blue 0x0 5 repeat line 0x1 1x1",
         0, 0, whole,
         "##..............\n##..............\n................\n................\n................\n"
         "................\n................\n................\n................\n"},
    };
    for (const ShapeCase& c : cases) {
        draw(c.code, c.x, c.y, c.clip);
        EXPECT_EQ(rows_text(), c.expected) << c.code;
    }
}

TEST_F(TuiDraw, PenAndFillColours) {
    draw("pen blue line 0x0 5x0");  // a colour word stands for its tuple
    uint32_t blue = tui_rgb_to_256(0xFF0000);
    for (int32_t x = 0; x <= 5; ++x) EXPECT_EQ(cell_at(x, 0).foreground, blue);
    draw("pen 255.0.0 fill-pen 0.0.255 box 0x0 2x2");
    EXPECT_EQ(cell_at(0, 0).foreground, tui_rgb_to_256(0x0000FF));
    EXPECT_EQ(cell_at(1, 1).background, blue);
    EXPECT_EQ(cell_at(0, 0).background, blue);
    // Text takes the pen colour, or a font's colour once one is set; it
    // keeps the background under it.
    draw("fill-pen 0.0.255 box 0x0 4x1 pen 255.0.0 text 1x1 \"ab\"");
    EXPECT_EQ(cell_at(1, 1).code_point, uint32_t('a'));
    EXPECT_EQ(cell_at(1, 1).foreground, tui_rgb_to_256(0x0000FF));
    EXPECT_EQ(cell_at(1, 1).background, blue);
    set_global("green-font", object({{"color", tuple3(0, 255, 0)}}));
    draw("font green-font pen 255.0.0 text 0x0 \"ab\"");
    EXPECT_EQ(cell_at(0, 0).foreground, tui_rgb_to_256(0x00FF00));
}

TEST_F(TuiDraw, LabelsHoldTheBlockAtTheirPosition) {
    Cell b = block("start: line 0x0 1x0 end: ");
    DrawContext ctx;
    ctx.clip = whole;
    run_draw_block(ctx, b, false);
    Cell start = *word_t::get(word_t::make_global("start"));
    ASSERT_EQ(type_of(start), type_block);
    EXPECT_EQ(start.w2, b.w2);
    EXPECT_EQ(start.w1, 1u);
    EXPECT_EQ(word_t::get(word_t::make_global("end"))->w1, 5u);  // the tail
}

int changes_fired = 0;
void count_change(Cell*, Cell*, Cell*, Cell*) { ++changes_fired; }

// A label that is a field of an object with change notification is stored
// without it: drawing runs no handler.
TEST_F(TuiDraw, LabelsOfObjectFieldsFireNoChange) {
    NodeId ctx = context_t::make(2, false, true, no_node, context_t::kind_object);
    context_t::put_word_value(ctx, word_t::make_global("here"), test::none());
    *context_t::self_slot(ctx) = Cell{type_object, ctx, 0, memory::alloc_cells(2)};  // its event record
    stack::push_copy(*context_t::self_slot(ctx));
    Cell b = block("line 0x0 1x0 here: line 0x1 1x1");
    Cell* label = memory::cell_at(b.w2, 3);
    ASSERT_GE(word_t::bind_to(*label, ctx), 0);
    context_t::set_fire_on_change(count_change);
    changes_fired = 0;
    DrawContext dc;
    dc.clip = whole;
    run_draw_block(dc, b, false);
    context_t::set_fire_on_change(nullptr);
    EXPECT_EQ(changes_fired, 0);
    Cell here = *context_t::context_value_at(ctx, 0);
    ASSERT_EQ(type_of(here), type_block);
    EXPECT_EQ(here.w1, 4u);
}

struct ErrorCase {
    const char* code;
    uint32_t at;  // the index the error's block starts at
};

TEST_F(TuiDraw, WrongBlocksRaiseTheDrawError) {
    const ErrorCase cases[] = {
        {"frob 1x1", 0},       {"line 0x0 1x1 box 0x0", 3}, {"line 0x0", 0},       {"pen \"red\"", 0},
        {"matrix [1 2 3]", 0}, {"text 1x1 2", 0},           {"42", 0},             {"circle 1x1", 0},
        {"[box 1x1]", 0},      {"line-join sharp", 0},      {"shape [move 0x0 \"x\"]", 0},
        {"pen linear 0x0", 0}, {"push 1x1", 0},             {"off", 0},
    };
    for (const ErrorCase& c : cases) {
        Cell b = block(c.code);
        DrawContext ctx;
        ctx.clip = whole;
        test::expect_raises([&] { run_draw_block(ctx, b, false); }, err_cat::script, err_id::script::draw_invalid,
                            c.code);
        const Cell& arg = errors::last_error().args[0];
        EXPECT_EQ(type_of(arg), type_block) << c.code;
        if (std::string(c.code) != "[box 1x1]") {
            EXPECT_EQ(arg.w2, b.w2) << c.code;
            EXPECT_EQ(arg.w1, c.at) << c.code;
        }
        EXPECT_TRUE(ctx.drawing.empty());
    }
}

// A block that holds itself, directly or through push, ends in the
// recursion error; so does nesting beyond the limit.
TEST_F(TuiDraw, SelfHoldingBlocksEndInTheRecursionError) {
    Cell direct = block("line 0x0 1x0 []");
    *memory::cell_at(direct.w2, 3) = direct;
    Cell pushed = block("push []");
    *memory::cell_at(pushed.w2, 1) = pushed;
    Cell through = block("[push []]");
    Cell inner = *memory::cell_at(through.w2, 0);
    *memory::cell_at(inner.w2, 1) = through;
    for (const Cell& b : {direct, pushed, through}) {
        DrawContext ctx;
        ctx.clip = whole;
        test::expect_raises([&] { run_draw_block(ctx, b, false); }, err_cat::script, err_id::script::draw_infinite,
                            "self-holding");
    }
    // A chain of distinct blocks, far deeper than any drawing needs.
    Cell innermost = block("line 0x0 1x0");
    for (int i = 0; i < 5000; ++i) {
        Cell next = block("x");
        *memory::cell_at(next.w2, 0) = innermost;
        innermost = next;
    }
    DrawContext ctx;
    ctx.clip = whole;
    test::expect_raises([&] { run_draw_block(ctx, innermost, false); }, err_cat::script,
                        err_id::script::draw_infinite, "deep chain");
}

TEST_F(TuiDraw, SilentModeAbandonsTheRest) {
    set_silent(true);
    draw("line 0x0 1x0 frob line 0x1 1x1");
    EXPECT_EQ(rows()[0], "##..............");
    EXPECT_EQ(rows()[1], "................");
}

TEST_F(TuiDraw, HeldErrorsAnswerFalse) {
    DrawContext ctx;
    ctx.clip = whole;
    uint32_t depth = stack::depth();
    EXPECT_FALSE(run_draw_block(ctx, block("box 0x0"), true));
    EXPECT_EQ(errors::last_error().id, err_id::script::draw_invalid);
    EXPECT_EQ(stack::depth(), depth + 1);  // only the block pushed here
    EXPECT_TRUE(run_draw_block(ctx, block(""), true));  // empty: nothing
}

}  // namespace
}  // namespace vyr::tui
