// Text laid out in character cells (see text_cells.h).
#include "view/terminal/text_cells.h"

#include <algorithm>

#include "datatypes/float.h"
#include "datatypes/pair.h"
#include "datatypes/point2d.h"
#include "datatypes/string_buffer.h"
#include "datatypes/word.h"
#include "runtime/char_width.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "view/terminal/faces.h"

namespace vyr::tui {

namespace {

constexpr char32_t line_feed = U'\n';

// Walks a text placing each character at (column, line), with wrapping at
// `wrap` cells (0: none) and the line feed starting a new line. `visit` is
// called with (index, column, line, width) for every character, the line
// feed included, and stops the walk by answering false.
template <typename Visit>
void walk(std::u32string_view text, int32_t wrap, Visit visit) {
    int32_t column = 0, line = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The line feed is visited at the column after its line's last character, with width 0,
        // and then the next line begins.
        if (c == line_feed) {
            if (!visit(i, column, line, 0)) return;
            column = 0;
            ++line;
            continue;
        }
        int32_t w = char_width(int32_t(c));
        if (wrap > 0 && column + w > wrap && column > 0) {
            column = 0;
            ++line;
        }
        if (!visit(i, column, line, w)) return;
        column += w;
    }
}

// The x or y of a pair, or of a point2D truncated to an integer; any other value gives 0.
int32_t size_limit(const Cell& size, bool x) {
    if (type_of(size) == type_pair) return x ? pair_t::x_of(size) : pair_t::y_of(size);
    if (type_of(size) == type_point2d) return int32_t(x ? point2d_t::x_of(size) : point2d_t::y_of(size));
    return 0;
}

// A position value's column and line.
bool position_of(const Cell& p, int32_t& x, int32_t& y) {
    // On false, x and y are left unchanged, so callers set their defaults first.
    if (type_of(p) == type_pair) {
        x = pair_t::x_of(p);
        y = pair_t::y_of(p);
        return true;
    }
    if (type_of(p) == type_point2d) {
        x = int32_t(point2d_t::x_of(p));
        y = int32_t(point2d_t::y_of(p));
        return true;
    }
    return false;
}

}  // namespace

// Anything but an object gives 0. Right and center exclude each other because align holds one
// word, and so do middle and bottom.
uint32_t para_to_flags(const Cell& para) {
    if (type_of(para) != type_object) return 0;
    uint32_t flags = 0;
    Cell align = field_value(para, "align");
    if (is_word(align, "right")) flags |= para_flag::right;
    else if (is_word(align, "center")) flags |= para_flag::center;
    Cell v_align = field_value(para, "v-align");
    if (is_word(v_align, "middle")) flags |= para_flag::middle;
    else if (is_word(v_align, "bottom")) flags |= para_flag::bottom;
    if (is_true(field_value(para, "wrap?"))) flags |= para_flag::wrap;
    return flags;
}

std::u32string text_of(const Cell& string) {
    std::u32string out;
    // Reads from the string's index w1 up to the series' end.
    if (!string_t::string_like_q(type_of(string))) return out;
    uint32_t n = memory::series_length(string.w2);
    for (uint32_t i = string.w1; i < n; ++i) out.push_back(char32_t(string_t::char_at(string, i)));
    return out;
}

TextWidth tui_text_width(std::u32string_view text, int32_t limit) {
    int32_t widest = 0, line = 0, characters = 0, lines = 1, last = 0;
    for (char32_t c : text) {
        ++characters;
        if (c == line_feed) {
            ++lines;
            line = 0;
            continue;
        }
        last = char_width(int32_t(c));
        line += last;
        widest = std::max(widest, line);
        // The character whose width made the line reach the limit is already counted when the walk
        // stops.
        if (limit > 0 && line >= limit) break;
    }
    // Only a character that pushed the line past the limit is taken back. With limit 2, "ab" keeps
    // both characters (width 2). A 1-cell character followed by a 2-cell one reaches 3, so the
    // result drops to width 1 and 1 character.
    if (limit > 0 && widest > limit) {
        widest -= last;
        --characters;
    }
    return {widest, characters, lines};
}

TextExtent tui_text_extent(std::u32string_view text, int32_t wrap_width) {
    int32_t widest = 0, lines = 1;
    bool ended = false;
    walk(text, wrap_width, [&](size_t, int32_t column, int32_t line, int32_t w) {
        // Width and lines keep only what was walked before the oversized character.
        if (wrap_width > 0 && w > wrap_width) {
            ended = true;
            return false;
        }
        // A line feed reports the line it ends, so a trailing feed adds no line: "ab\n" is 1 line
        // of 2 cells, and empty text is 1 line of width 0.
        lines = line + 1;
        widest = std::max(widest, column + w);
        return true;
    });
    (void)ended;
    return {widest, lines};
}

AlignOffset tui_align_offset(std::u32string_view text, int32_t w, int32_t h, uint32_t flags) {
    // With no flags the text is not measured, and all four values are 0.
    if (flags == 0) return {0, 0, 0, 0};
    // The box width is also the wrap width, whether or not the wrap flag is set.
    TextExtent e = tui_text_extent(text, w);
    AlignOffset a{0, 0, 0, 0};
    // A text as wide as the box or wider keeps dx 0. Center is checked before right: a box of 10
    // with a width of 3 centres at dx 3.
    if (e.width < w) {
        if (flags & para_flag::center) a.dx = (w - e.width) / 2;
        else if (flags & para_flag::right) a.dx = w - e.width;
    }
    if (e.lines < h) {
        if (flags & para_flag::middle) a.dy = (h - e.lines) / 2;
        else if (flags & para_flag::bottom) a.dy = h - e.lines;
    }
    a.right = a.dx + e.width;
    a.bottom = a.dy + e.lines;
    return a;
}

void gui_get_text_size(const Cell&, const Cell& text, Cell& point) {
    TextExtent e = tui_text_extent(text_of(text), 0);
    point = point2d_t::cell_of(float(e.width), float(e.lines));
}

Cell gui_os_text_box_metrics(const Cell& face, const Cell& argument, int32_t type) {
    std::u32string text = text_of(field_value(face, "text"));
    Cell size = field_value(face, "size");
    // The size's x is the wrap width; a negative or non-size value means no wrapping.
    int32_t wrap = std::max(size_limit(size, true), 0);
    switch (type) {
        case 0:
        case 6: {
            // A non-integer argument counts as offset 1; an integer's number is read from w2.
            int32_t n = type_of(argument) == type_integer ? int32_t(argument.w2) : 1;
            // Type 0: where character n (1-based) starts; type 6: the column
            // after it.
            size_t walked = size_t(std::max(type == 0 ? n - 1 : n, 0));
            int32_t column = 0, line = 0;
            walk(text, wrap, [&](size_t i, int32_t c, int32_t l, int32_t w) {
                if (i >= walked) return false;
                column = c + w;
                line = l;
                if (text[i] == line_feed) {
                    column = 0;
                    line = l + 1;
                }
                return true;
            });
            // The next character may start on the next line.
            if (type == 0 && walked < text.size() && text[walked] != line_feed && wrap > 0 &&
                column + char_width(int32_t(text[walked])) > wrap && column > 0) {
                // This is the same test walk uses, so the answer agrees with where the walk would
                // place that character.
                column = 0;
                ++line;
            }
            // Type 6 counts lines from 1, type 0 from 0.
            return point2d_t::cell_of(float(column), float(type == 6 ? line + 1 : line));
        }
        case 1:
        case 5: {
            int32_t x = 0, y = 0;
            position_of(argument, x, y);
            // This past-the-end offset stands when the position lies beyond the text.
            int32_t answer = int32_t(text.size()) + 1;
            walk(text, wrap, [&](size_t i, int32_t c, int32_t l, int32_t w) {
                // The answer is the first character on a later line, on line y with its right edge
                // past x, or the feed ending line y. For "abc" at (1, 0), a ends at 1 and b at 2,
                // so b answers 2.
                if (l > y || (l == y && (x < c + w || text[i] == line_feed))) {
                    answer = int32_t(i) + 1;
                    return false;
                }
                return true;
            });
            // Type 5 clamps a past-the-end answer to the text's length: beyond "abc", type 1 gives
            // 4 and type 5 gives 3.
            if (type == 5 && answer > int32_t(text.size())) answer = int32_t(text.size());
            return Cell{type_integer, 0, uint32_t(answer), 0};
        }
        case 2: {
            Cell one{};
            float_t::make_at(&one, 1.0);  // the line height in cells
            return one;
        }
        case 3: {
            TextExtent e = tui_text_extent(text, wrap);
            return point2d_t::cell_of(float(e.width), float(e.lines));
        }
        default:
            // The number of lines of the text wrapped at the size's width.
            return Cell{type_integer, 0, uint32_t(tui_text_extent(text, wrap).lines), 0};
    }
}

namespace {

// The cells of the selected range [from, to) get `fn` applied.
template <typename Fn>
void for_range(std::vector<ScreenCell>& cells, size_t from, size_t to, Fn fn) {
    // Indexes beyond the cells are skipped, so a range reaching past the text is cut at its end.
    for (size_t i = from; i < to && i < cells.size(); ++i) fn(cells[i]);
}

}  // namespace

// Items act in order on the current range. The latest pair sets that range, and it stays until the
// next pair; before any pair it is empty.
void apply_rich_text_styles(const Cell& data, std::vector<ScreenCell>& cells) {
    if (type_of(data) != type_block) return;
    uint32_t n = memory::series_length(data.w2);
    size_t from = 0, to = 0;
    // An optional tuple and an optional word after a decoration are its
    // colour and style: consumed, not applied.
    auto skip_decoration = [&](uint32_t& i) {
        if (i + 1 < n && type_of(*memory::cell_at(data.w2, i + 1)) == type_tuple) ++i;
        if (i + 1 < n && type_of(*memory::cell_at(data.w2, i + 1)) == type_word) ++i;
    };
    for (uint32_t i = data.w1; i < n; ++i) {
        Cell item = *memory::cell_at(data.w2, i);
        switch (type_of(item)) {
            case type_pair: {
                // A pair is a 1-based start and a length: (3, 4) selects [2, 6), clipped to the
                // cells.
                int32_t start = pair_t::x_of(item), length = pair_t::y_of(item);
                from = size_t(std::max(start - 1, 0));
                to = from + size_t(std::max(length, 0));
                from = std::min(from, cells.size());
                to = std::min(to, cells.size());
                continue;
            }
            case type_tuple: {
                // A bare tuple colours the range's foreground, converted to a 256-colour code.
                uint32_t fg = tui_rgb_to_256(tuple_colour(item));
                for_range(cells, from, to, [&](ScreenCell& c) { c.foreground = fg; });
                continue;
            }
            case type_string:
            case type_integer:
            case type_float:
                continue;  // font name and size: no effect in cells
            default:
                break;
        }
        // backdrop consumes the next item. A word there is looked up for its value, and only a
        // tuple sets the background.
        if (is_word(item, "backdrop") && i + 1 < n) {
            Cell colour = *memory::cell_at(data.w2, ++i);
            if (type_of(colour) == type_word) colour = value_of_word(colour);
            if (type_of(colour) == type_tuple) {
                uint32_t bg = tui_rgb_to_256(tuple_colour(colour));
                for_range(cells, from, to, [&](ScreenCell& c) { c.background = bg; });
            }
            continue;
        }
        uint32_t bit = 0;
        // border sets no bit, so its OR changes nothing; it only consumes its optional colour and
        // style.
        if (is_word(item, "bold")) bit = attr::bold;
        else if (is_word(item, "italic")) bit = attr::italic;
        else if (is_word(item, "underline")) bit = attr::underline;
        else if (is_word(item, "strike")) bit = attr::strike;
        else if (!is_word(item, "border")) raise_error(err_cat::script, err_id::script::invalid_arg, &item);
        // Underline, strike and border consume their optional colour and style; bold and italic
        // take none.
        if (bit == attr::underline || bit == attr::strike || bit == 0) skip_decoration(i);
        for_range(cells, from, to, [&](ScreenCell& c) { c.attributes |= bit; });
    }
}

}  // namespace vyr::tui
