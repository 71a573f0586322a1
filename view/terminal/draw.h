// Drawing faces into the cell grid: the widget tree of a window, the common
// drawing of one face (background, widget text, face text or hint), and
// text into cells with the SGR sequences inside it.
#pragma once

#include <cstdint>
#include <string_view>

#include "view/terminal/screen.h"
#include "view/terminal/widgets.h"

namespace vyr::tui {

// The 256-colour code of a tuple colour value; 0 (the terminal's default)
// for any other value.
uint32_t colour_of(const Cell& value);

// The cells a widget may draw in: [left, right) x [top, bottom).
struct ClipBox {
    int32_t left, top, right, bottom;
    bool empty() const { return right - left < 1 || bottom - top < 1; }
};

// The widget's clip box at its absolute position: its box, cut to its
// parent's when the parent is not a window, and to the grid.
ClipBox clip_box(int32_t x, int32_t y, const Widget& widget);

// Draws a widget and its pane children (later siblings over earlier ones);
// hidden widgets are skipped with their children.
void draw_widget_tree(Widget& widget);
// The face drawing every widget's default draw callback runs.
void draw_face_cells(int32_t x, int32_t y, Widget& widget, uint32_t flags);
// The default draw callback: the face drawing with escape sequences read.
void draw_plain_face(int32_t x, int32_t y, Widget& widget);

// Style of drawn text: colours and the attribute bits ORed into each cell.
struct TextStyle {
    uint32_t foreground = 0, background = 0, attributes = 0;
};
// Draws text from (x0, y0) into the clip box; with `para_flag::wrap` in
// `para` lines wrap at the box's right edge; with `draw_flag::escapes` in
// `flags` SGR sequences in the text change the style. Pre-laid text gives
// `styles`, one cell per character: each character then keeps that cell's
// colours and attributes (with the flags' attributes ORed in).
void draw_text(std::u32string_view text, int32_t x0, int32_t y0, const ClipBox& clip, uint32_t flags,
               const TextStyle& style, uint32_t para, const ScreenCell* styles = nullptr);

// The face's `image`, when it is an image! with pixels, in half blocks over
// the widget's box at (x, y): the image is scaled to the box's width and
// twice its height, and each cell shows two pixel rows, the top one as the
// background of U+2584 and the bottom one as its foreground (a blank cell
// with default colours when the top pixel is fully transparent). Colours
// are RGB at colour level 4, else 256-colour codes.
void draw_image_cells(int32_t x, int32_t y, const Widget& widget, const ClipBox& clip);

}  // namespace vyr::tui
