// Text laid out in character cells: what the terminal back end measures.
//
// Every width is in cells, each character taking the runtime's display
// width (runtime/char_width.h: 0, 1 or 2). A line feed starts a new line;
// with a wrap width, a character that would make its line wider than the
// wrap width starts the next line. The paragraph flags place a text inside a
// box; the text-box metrics convert between character offsets and cell
// positions for rich-text faces; the rich-text styles of a face's `data`
// colour and mark the cells of its text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/cell.h"
#include "view/terminal/screen.h"

namespace vyr::tui {

namespace para_flag {
inline constexpr uint32_t right = 1;
inline constexpr uint32_t center = 2;
inline constexpr uint32_t middle = 4;
inline constexpr uint32_t bottom = 8;
inline constexpr uint32_t wrap = 0x20;
}  // namespace para_flag

// The paragraph flags of a para object (0 for none).
uint32_t para_to_flags(const Cell& para);

// The code points of a string value from its index (empty for a non-string).
std::u32string text_of(const Cell& string);

struct TextWidth {
    int32_t width;       // the widest line
    int32_t characters;  // the characters walked
    int32_t lines;
};
// Walks the text until a line's width reaches the limit (no limit when it
// is 0 or less); a character that passed the limit is taken off again.
TextWidth tui_text_width(std::u32string_view text, int32_t limit);

struct TextExtent {
    int32_t width;  // the widest line
    int32_t lines;
};
// The extent of the text wrapped at `wrap_width` cells (0: no wrapping); a
// character wider than the wrap width alone ends the walk.
TextExtent tui_text_extent(std::u32string_view text, int32_t wrap_width);

struct AlignOffset {
    int32_t dx, dy, right, bottom;  // right = dx + width, bottom = dy + lines
};
// Where the text sits in a box of w x h cells by the paragraph flags.
AlignOffset tui_align_offset(std::u32string_view text, int32_t w, int32_t h, uint32_t flags);

// `gui/get-text-size`: the extent without a wrap width into the point2D.
void gui_get_text_size(const Cell& face, const Cell& text, Cell& point);

// `gui/OS-text-box-metrics` of a rich-text face: type 0 and 6 answer the
// position of a character offset, 1 and 5 the offset at a position, 2 the
// line height, 3 the extent, others the number of lines.
Cell gui_os_text_box_metrics(const Cell& face, const Cell& argument, int32_t type);

// Applies the rich-text styles of a `data` block to the cells of its text
// (one cell per character). An item the styles do not know raises the
// script error invalid-arg.
void apply_rich_text_styles(const Cell& data, std::vector<ScreenCell>& cells);

}  // namespace vyr::tui
