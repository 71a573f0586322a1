// Text in character cells: widths with wide and combining characters,
// extents with wrapping, alignment, the text-box metrics and the rich-text
// styles; and the packed colours with the SGR difference of two cells.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/point2d.h"
#include "datatypes/float.h"
#include "datatypes/none.h"
#include "datatypes/pair.h"
#include "tests/unit/object_fixture.h"
#include "view/terminal/screen.h"
#include "view/terminal/text_cells.h"

namespace vyr::tui {
namespace {

TEST(TuiTextWidth, CountsCellsOfWideAndCombiningCharacters) {
    struct Case {
        std::u32string text;
        int32_t limit, width, characters, lines;
    } cases[] = {
        {U"abc", 0, 3, 3, 1},
        {U"a\u4E00b", 0, 4, 3, 1},         // a wide character takes two cells
        {U"e\u0301x", 0, 2, 3, 1},         // a combining mark takes none
        {U"ab\ncdef\ng", 0, 4, 9, 3},      // the widest line
        {U"", 0, 0, 0, 1},
        {U"abcdef", 3, 3, 3, 1},           // stops when the line reaches the limit
        {U"ab\u4E00cd", 3, 2, 2, 1},       // the wide character passing it is taken off
    };
    for (const Case& c : cases) {
        TextWidth w = tui_text_width(c.text, c.limit);
        EXPECT_EQ(w.width, c.width) << c.limit;
        EXPECT_EQ(w.characters, c.characters) << c.limit;
        EXPECT_EQ(w.lines, c.lines) << c.limit;
    }
}

TEST(TuiTextWidth, ExtentWrapsAtTheWrapWidth) {
    struct Case {
        std::u32string text;
        int32_t wrap, width, lines;
    } cases[] = {
        {U"abcdef", 0, 6, 1},
        {U"abcdef", 4, 4, 2},
        {U"abc\u4E00", 4, 3, 2},  // the wide character near the edge moves to the next line
        {U"ab\ncd", 0, 2, 2},
        {U"a\u4E00", 1, 1, 1},    // a character wider than the wrap width ends the walk
    };
    for (const Case& c : cases) {
        TextExtent e = tui_text_extent(c.text, c.wrap);
        EXPECT_EQ(e.width, c.width) << c.wrap;
        EXPECT_EQ(e.lines, c.lines) << c.wrap;
    }
}

TEST(TuiTextWidth, AlignsByTheParagraphFlags) {
    AlignOffset a = tui_align_offset(U"abc", 10, 5, para_flag::center | para_flag::middle);
    EXPECT_EQ(a.dx, 3);
    EXPECT_EQ(a.dy, 2);
    EXPECT_EQ(a.right, 6);
    EXPECT_EQ(a.bottom, 3);
    a = tui_align_offset(U"abc", 10, 5, para_flag::right | para_flag::bottom);
    EXPECT_EQ(a.dx, 7);
    EXPECT_EQ(a.dy, 4);
    a = tui_align_offset(U"abc", 10, 5, 0);
    EXPECT_EQ(a.dx, 0);
    EXPECT_EQ(a.right, 0);  // nothing measured without flags
}

// ---- Colours and the SGR difference ------------------------------------------------

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t alpha = 0) { return r | g << 8 | b << 16 | alpha << 24; }

TEST(TuiColours, TupleColoursBecome256ColourCodes) {
    struct Case {
        uint32_t colour, index;
    } cases[] = {
        {rgb(255, 0, 0), 196},   {rgb(0, 0, 0), 16},      {rgb(255, 255, 255), 231},
        {rgb(128, 128, 128), 244},  // the grey ramp is nearer than the cube
        {rgb(0, 0, 128), 18},    {rgb(100, 150, 200), 68},
    };
    for (const Case& c : cases) EXPECT_EQ(tui_rgb_to_256(c.colour), colour::indexed(c.index)) << std::hex << c.colour;
    EXPECT_EQ(tui_rgb_to_256(rgb(10, 20, 30, 0xFF)), 0u);  // transparent: the terminal's default
}

TEST(TuiColours, PaletteHoldsTheXtermColours) {
    EXPECT_EQ(colour::palette[1].r, 0x80);
    EXPECT_EQ(colour::palette[9].r, 0xFF);
    EXPECT_EQ(colour::palette[16 + 36 * 2 + 6 * 3 + 4].g, 0xAF);
    EXPECT_EQ(colour::palette[255].r, 238);
    EXPECT_EQ(colour::palette[196].basic, 9);  // the cube's red is nearest to the bright red
}

std::string diff(ScreenCell p, ScreenCell n) {
    std::string out;
    tui_sgr_diff(p, n, out);
    return out;
}

TEST(TuiColours, SgrDiffWritesOnlyWhatChangesInItsOrder) {
    ScreenCell plain{' ', 0, 0, 0};
    struct Case {
        ScreenCell p, n;
        const char* bytes;
    } cases[] = {
        {plain, plain, ""},
        {{'a', 0, 0, attr::bold}, {'a', 0, 0, attr::dim}, "\x1b[2m\x1b[22m"},  // dim on before bold off
        {plain, {'a', 0, 0, attr::all & ~attr::continuation & ~attr::masked},
         "\x1b[2m\x1b[7m\x1b[1m\x1b[3m\x1b[9m\x1b[4m"},
        {{'a', 0, 0, attr::reverse | attr::italic | attr::strike | attr::underline}, plain,
         "\x1b[27m\x1b[23m\x1b[29m\x1b[24m"},
        {plain, {'a', colour::basic(1), colour::basic(12), 0}, "\x1b[92m\x1b[41m"},  // foreground first
        {plain, {'a', colour::indexed(196), colour::rgb(1, 2, 3), 0}, "\x1b[38;2;1;2;3m\x1b[48;5;196m"},
        {{'a', colour::basic(1), colour::basic(1), 0}, plain, "\x1b[39m\x1b[49m"},
        {plain, {'a', 0, 3u << 24, 0}, "\x1b[0m"},  // an unknown kind
    };
    for (const Case& c : cases) EXPECT_EQ(diff(c.p, c.n), c.bytes);
}

// ---- Metrics and rich-text styles (faces made in the test) -------------------------

class TuiMetrics : public test::ObjectTest {};

TEST_F(TuiMetrics, TextBoxMetricsOfARichTextFace) {
    Cell face = make_object(test::block_of({test::set_word_of("text"), test::string_cell("abcdef\ngh"),
                                            test::set_word_of("size"), pair_t::cell_of(4, 10)}));
    auto point = [&](Cell arg, int32_t type) {
        Cell p = gui_os_text_box_metrics(face, arg, type);
        EXPECT_EQ(type_of(p), type_point2d);
        return std::pair<float, float>(point2d_t::x_of(p), point2d_t::y_of(p));
    };
    EXPECT_EQ(point(test::int_cell(1), 0), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(point(test::int_cell(3), 0), std::make_pair(2.0f, 0.0f));
    EXPECT_EQ(point(test::int_cell(5), 0), std::make_pair(0.0f, 1.0f));  // wrapped at 4 cells
    EXPECT_EQ(point(test::int_cell(8), 0), std::make_pair(0.0f, 2.0f));  // after the line feed
    EXPECT_EQ(point(test::int_cell(3), 6), std::make_pair(3.0f, 1.0f));
    EXPECT_EQ(point(none_t::value, 3), std::make_pair(4.0f, 3.0f));
    Cell height = gui_os_text_box_metrics(face, none_t::value, 2);
    EXPECT_EQ(float_t::get(height), 1.0);
    EXPECT_EQ(int32_t(gui_os_text_box_metrics(face, none_t::value, 4).w2), 3);
    EXPECT_EQ(int32_t(gui_os_text_box_metrics(face, pair_t::cell_of(1, 1), 1).w2), 6);
    EXPECT_EQ(int32_t(gui_os_text_box_metrics(face, pair_t::cell_of(9, 9), 1).w2), 10);  // past the end
    EXPECT_EQ(int32_t(gui_os_text_box_metrics(face, pair_t::cell_of(9, 9), 5).w2), 9);
}

TEST_F(TuiMetrics, RichTextStylesMarkTheSelectedCells) {
    std::vector<ScreenCell> cells(8, ScreenCell{'x', 0, 0, 0});
    Cell red{type_tuple | (3u << header::tuple_size_shift), 0xFF, 0, 0};
    Cell data = test::block_of({pair_t::cell_of(3, 4), test::word_of("bold"), red, pair_t::cell_of(7, 5),
                                test::word_of("underline"), red, test::word_of("dotted"), test::string_cell("Arial"),
                                test::int_cell(12), test::word_of("italic")});
    apply_rich_text_styles(data, cells);
    for (size_t i = 0; i < cells.size(); ++i) {
        bool first = i >= 2 && i < 6, second = i >= 6;
        EXPECT_EQ(cells[i].attributes, (first ? attr::bold : 0) | (second ? attr::underline | attr::italic : 0)) << i;
        EXPECT_EQ(cells[i].foreground, first ? colour::indexed(196) : 0) << i;
    }
    Cell bad = test::block_of({pair_t::cell_of(1, 1), test::word_of("sparkle")});
    test::expect_raises([&] { apply_rich_text_styles(bad, cells); }, err_cat::script, err_id::script::invalid_arg,
                        "unknown style");
}

}  // namespace
}  // namespace vyr::tui
