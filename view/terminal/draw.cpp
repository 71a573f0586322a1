// Drawing faces into the cell grid (see draw.h).
#include "view/terminal/draw.h"

#include <algorithm>

#include "datatypes/image-backend/bitmap.h"
#include "runtime/char_width.h"
#include "runtime/memory.h"
#include "view/terminal/draw_dialect.h"
#include "view/terminal/faces.h"
#include "view/terminal/text_cells.h"

namespace vyr::tui {

namespace {

// ESC as a code point; draw_text treats it as the start of a sequence only when '[' follows it.
constexpr char32_t escape = 27;

// The style after one SGR sequence's parameters.
void apply_sgr(const uint32_t* p, int count, TextStyle& style, const TextStyle& base) {
    // The indexed-colour form 38;5;n or 48;5;n must be checked before the loop, since the loop
    // would read 38 and 5 as plain attributes. For example, "38;5;208" arrives as p = {38, 5, 208}
    // with count 3 and sets the foreground to indexed(208).
    if (count == 3 && (p[0] == 38 || p[0] == 48) && p[1] == 5) {
        (p[0] == 38 ? style.foreground : style.background) = colour::indexed(p[2]);
        return;
    }
    // SGR 1-9 and 21-29 set and clear these bits (6: nothing).
    static constexpr uint32_t attribute_of[10] = {0, attr::bold, attr::dim, attr::italic, attr::underline,
                                                  attr::blink, 0, attr::reverse, attr::concealed, attr::strike};
    // Parameters apply left to right, so later ones win: "1;0" ends in the base style. Numbers
    // outside the listed ranges leave the style unchanged.
    for (int i = 0; i < count; ++i) {
        uint32_t n = p[i];
        // The base already carries the caller's flag attributes, so SGR 0 keeps those bits.
        if (n == 0) style = base;
        else if (n <= 9) style.attributes |= attribute_of[n];
        else if (n >= 21 && n <= 29) style.attributes &= ~attribute_of[n - 20];
        else if ((n >= 30 && n <= 37) || n == 39) style.foreground = colour::basic(n - 30);
        else if ((n >= 40 && n <= 47) || n == 49) style.background = colour::basic(n - 40);
        else if (n >= 90 && n <= 97) style.foreground = colour::basic(n - 90 + 10);
        else if (n >= 100 && n <= 107) style.background = colour::basic(n - 100 + 10);
    }
}

// Reads an SGR sequence from text[i] (the escape byte) on; answers the index
// of its last character.
size_t read_sgr(std::u32string_view text, size_t i, TextStyle& style, const TextStyle& base) {
    // Parameters start at 0, so an empty one counts as 0. For example, "ESC[m" reads as a single 0
    // and resets the style.
    uint32_t params[3] = {0, 0, 0};
    int count = 1;
    // Scanning starts past the ESC and '['.
    size_t j = i + 2;
    for (; j < text.size(); ++j) {
        char32_t c = text[j];
        if (c >= U'0' && c <= U'9') {
            // Digits after the third parameter are dropped. The modulo keeps a long digit run from
            // overflowing the value.
            if (count <= 3) params[count - 1] = (params[count - 1] * 10 + uint32_t(c - U'0')) % 65535;
        } else if (c == U';') {
            ++count;
        } else {
            // Only an 'm' final byte applies the parameters, at most three of them.
            if (c == U'm') apply_sgr(params, std::min(count, 3), style, base);
            return j;  // other final bytes (cursor moves, erasures) are read and ignored
        }
    }
    // Answering the last index makes the caller's ++i end its loop.
    return text.size() - 1;  // cut short: the rest was the sequence
}

// The alignment offset is worked out for the whole text against the widget's box. The clip box is
// still the caller's.
void draw_placed_text(const Cell& text, int32_t x, int32_t y, const Widget& w, const ClipBox& clip, uint32_t flags,
                      const TextStyle& style, uint32_t para) {
    std::u32string t = text_of(text);
    AlignOffset a = tui_align_offset(t, box_width(w), box_height(w), para);
    draw_text(t, x + a.dx, y + a.dy, clip, flags, style, para);
}

}  // namespace

void draw_text(std::u32string_view text, int32_t x0, int32_t y0, const ClipBox& clip, uint32_t flags,
               const TextStyle& given, uint32_t para, const ScreenCell* styles) {
    bool wrap = para & para_flag::wrap;
    TextStyle base = given;
    // The flags' attribute bits are folded into the base, so every drawn cell carries them.
    base.attributes |= flags & attr::all;
    TextStyle style = base;
    int32_t column = x0, row = y0;
    bool rest_of_line_skipped = false;
    // Drawing stops once a row reaches the clip's bottom. Escape sequences and newlines take no
    // cells.
    for (size_t i = 0; i < text.size() && row < clip.bottom; ++i) {
        char32_t c = text[i];
        if ((flags & draw_flag::escapes) && c == escape && i + 1 < text.size() && text[i + 1] == U'[') {
            i = read_sgr(text, i, style, base);
            continue;
        }
        // A newline also ends any skipping of an over-long line.
        if (c == U'\n') {
            ++row;
            column = x0;
            rest_of_line_skipped = false;
            continue;
        }
        if (rest_of_line_skipped) continue;
        int32_t cw = char_width(int32_t(c));
        // A zero-width character (a combining mark) has no cell of its own.
        if (cw == 0) continue;
        // A character that does not fit is handled one of two ways. Without wrap, or when the line
        // has no room even for its first character, the rest of the line up to the next newline is
        // dropped. With wrap, drawing moves to the next row: with x0 0 and right 10, a width-2
        // character at column 9 goes to column 0 of the next row.
        if (column + cw > clip.right) {
            if (!wrap || column == x0) {
                rest_of_line_skipped = true;
                continue;
            }
            ++row;
            column = x0;
            if (row >= clip.bottom) break;
        }
        // styles is indexed by position in text, so it needs an entry for every code point,
        // escapes and newlines included.
        if (styles) {
            const ScreenCell& laid = styles[i];
            style = {laid.foreground, laid.background, laid.attributes | (flags & attr::all)};
        }
        // Cells left of or above the clip are not written, but the column still advances past
        // them.
        if (row >= clip.top && column >= clip.left) {
            ScreenCell& cell = cell_at(column, row);
            uint32_t background = (flags & draw_flag::keep_background) ? cell.background : style.background;
            cell = {uint32_t(c), background, style.foreground, style.attributes};
            // Each further cell of a wide character copies it and is marked as a continuation. The
            // right-edge check above keeps these cells inside the clip.
            for (int32_t k = 1; k < cw; ++k) {
                ScreenCell& rest = cell_at(column + k, row);
                rest = cell;
                rest.attributes |= attr::continuation;
            }
        }
        column += cw;
    }
}

uint32_t colour_of(const Cell& value) {
    return type_of(value) == type_tuple ? tui_rgb_to_256(tuple_colour(value)) : 0;
}

// The parent's absolute origin is the widget's origin minus its offset in the parent. For example,
// x = 12 with x1 = 2 puts the parent at 10, and a parent width of 5 cuts right to 15.
ClipBox clip_box(int32_t x, int32_t y, const Widget& w) {
    ClipBox b{x, y, x + box_width(w), y + box_height(w)};
    if (w.parent && !is_window(w.parent)) {
        int32_t px = x - int32_t(w.x1), py = y - int32_t(w.y1);
        b.right = std::min(b.right, px + box_width(*w.parent));
        b.bottom = std::min(b.bottom, py + box_height(*w.parent));
        b.left = std::max(b.left, px);
        b.top = std::max(b.top, py);
    }
    // The box is always cut to the grid, even when there is no parent cut.
    b.right = std::min(b.right, screen().width);
    b.bottom = std::min(b.bottom, screen().height);
    b.left = std::max(b.left, 0);
    b.top = std::max(b.top, 0);
    return b;
}

// Drawing runs in order: the background, then the image, the widget's own text, and last the face
// text or hint.
void draw_face_cells(int32_t x, int32_t y, Widget& w, uint32_t flags) {
    Cell face = w.face;
    TextStyle style;
    style.background = colour_of(field_value(face, "color"));
    style.foreground = colour_of(field_value(field_value(face, "font"), "color"));
    uint32_t para = para_to_flags(field_value(face, "para"));
    ClipBox clip = clip_box(x, y, w);
    if (clip.empty()) return;
    // The fill sets only the character and background. Foreground and attributes stay as the grid
    // had them.
    for (int32_t row = clip.top; row < clip.bottom; ++row) {
        for (int32_t column = clip.left; column < clip.right; ++column) {
            ScreenCell& c = cell_at(column, row);
            c.code_point = 32;
            c.background = style.background;
        }
    }
    draw_image_cells(x, y, w, clip);
    // The widget text is drawn at the box origin, without alignment.
    if (has_characters(w.ui)) draw_text(text_of(w.ui), x, y, clip, flags, style, para);
    if (flags & draw_flag::no_face_text) return;
    Cell text = field_value(face, "text");
    // The hint is drawn, dimmed, only when the face text has no characters.
    if (!has_characters(text)) {
        Cell hint = option_of(field_value(face, "options"), "hint");
        if (type_of(hint) == type_string) draw_placed_text(hint, x, y, w, clip, flags | draw_flag::dim, style, para);
        return;
    }
    draw_placed_text(text, x, y, w, clip, flags, style, para);
}

void draw_image_cells(int32_t x, int32_t y, const Widget& w, const ClipBox& clip) {
    Cell image = field_value(w.face, "image");
    if (type_of(image) != type_image) return;
    const image_backend::Bitmap* bitmap = image_backend::bitmap_of(image.w2);
    int32_t width = box_width(w), height = box_height(w);
    if (!bitmap || bitmap->width == 0 || bitmap->height == 0 || width < 1 || height < 1) return;
    // At colour level 4 and above, true RGB is used; otherwise pixels map to 256-colour codes.
    bool rgb = screen().colour_level >= 4;
    auto colour_of_pixel = [rgb](uint32_t p) {
        using namespace image_backend;
        if (rgb) return colour::rgb(red(p), green(p), blue(p));
        // The packing puts red in bits 0-7 and blue in bits 16-23.
        return tui_rgb_to_256(uint32_t(red(p)) | uint32_t(green(p)) << 8 | uint32_t(blue(p)) << 16);
    };
    // The pixel of the scaled image at (column, pixel row), nearest first.
    auto pixel = [&](int32_t column, int32_t pixel_row) {
        // This is a nearest-neighbour pick, with 64-bit products so they cannot overflow. For
        // example, bitmap width 40 and box width 20 map column 3 to sx 6; bitmap height 40 and box
        // height 10 (20 pixel rows) map pixel row 5 to sy 10.
        uint64_t sx = uint64_t(column) * bitmap->width / uint64_t(width);
        uint64_t sy = uint64_t(pixel_row) * bitmap->height / (2 * uint64_t(height));
        return bitmap->pixels[size_t(sy * bitmap->width + sx)];
    };
    // The loop covers only the overlap of the clip and the image box.
    for (int32_t row = std::max(clip.top, y); row < std::min(clip.bottom, y + height); ++row) {
        for (int32_t column = std::max(clip.left, x); column < std::min(clip.right, x + width); ++column) {
            uint32_t top = pixel(column - x, 2 * (row - y)), bottom = pixel(column - x, 2 * (row - y) + 1);
            ScreenCell& cell = cell_at(column, row);
            // A transparent top pixel blanks the whole cell, whatever the bottom pixel holds.
            if (image_backend::alpha(top) == 0) cell = {32, 0, 0, 0};
            else cell = {0x2584, colour_of_pixel(top), colour_of_pixel(bottom), 0};
        }
    }
}

void draw_plain_face(int32_t x, int32_t y, Widget& w) { draw_face_cells(x, y, w, draw_flag::escapes); }

// Children are drawn after the widget's callback and its draw block, so they appear over their
// parent.
void draw_widget_tree(Widget& w) {
    if (w.flags & widget_flag::hidden) return;
    float fx, fy;
    absolute_origin(&w, fx, fy);
    // The float origin is truncated toward zero.
    int32_t x = int32_t(fx), y = int32_t(fy);
    if (w.draw) w.draw(x, y, w);
    draw_face_block(x, y, w);  // the face's draw block over its own drawing
    for_each_pane_face(w.face, [](const Cell& face) {
        if (Widget* child = widget_of_face(face)) draw_widget_tree(*child);
    });
}

}  // namespace vyr::tui
