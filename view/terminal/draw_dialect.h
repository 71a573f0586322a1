// The draw dialect: a block of keywords and arguments that paints shapes
// into the cell grid.
//
// The interpreter reads the block item by item, checks each keyword's
// arguments and calls one primitive per drawing operation. The primitives
// paint cells: lines and outlines with the full block U+2588 in the pen
// colour, fills with spaces in the fill colour, boxes with box-drawing
// characters, text through the face text drawing. Every shape is moved by
// the context's origin and cut to its clip box, so a face's draw block
// paints inside the face wherever the face is; no cell outside the clip
// box (which lies inside the grid) is ever written. What a character grid
// cannot show (gradients, transforms, clipping, curves, images, shadows)
// is checked, consumed whole with its arguments and draws nothing.
//
// A wrong keyword or argument raises `draw-invalid` with the block from
// the faulty command on; a block entered again while it is being drawn
// raises `draw-infinite`, as does nesting deeper than the interpreter's
// limit, so that no draw block can exhaust the machine stack. With
// system/view/silent? true the rest of the block is abandoned instead.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/cell.h"
#include "view/terminal/draw.h"

namespace vyr::tui {

// The state of one draw run. Points of the block are relative to the
// origin (absolute cells); only cells inside `clip` are written.
struct DrawContext {
    Widget* widget = nullptr;
    int32_t x = 0, y = 0;
    ClipBox clip{0, 0, 0, 0};
    uint32_t pen = 0, text_colour = 0, fill = 0;  // packed colours
    bool pen_on = true, fill_on = false, font_colour_set = false;
    uint32_t flags = 0;  // attribute flags ORed into drawn text
    std::vector<NodeId> drawing;  // the blocks being drawn, outermost first
};

// ---- Primitives ------------------------------------------------------------------

// Resets the pen state: pen on with colour 0, fill off, no font colour.
void draw_begin(DrawContext& ctx);
void draw_end(DrawContext& ctx);
// A tuple colour (faces.h: tuple_colour) or off.
void draw_pen_colour(DrawContext& ctx, uint32_t colour, bool off);
void draw_fill_colour(DrawContext& ctx, uint32_t colour, bool off);
// A font object: its tuple `color` becomes the text colour.
void draw_font(DrawContext& ctx, const Cell& font);
// Segments between consecutive points (x0 y0 x1 y1 ...).
void draw_line(DrawContext& ctx, const std::vector<int32_t>& points);
// The corners in any order; inclusive.
void draw_box(DrawContext& ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void draw_triangle(DrawContext& ctx, const int32_t (&points)[6]);
// Midpoint ellipse about the centre.
void draw_ellipse(DrawContext& ctx, int32_t cx, int32_t cy, int32_t rx, int32_t ry);
// An ellipse of horizontal radius 2r and vertical radius r; nothing for r <= 0.
void draw_circle(DrawContext& ctx, int32_t cx, int32_t cy, int32_t r);
// The ellipse inside the box at (x, y) of the size; nothing for a size below 1.
void draw_ellipse_box(DrawContext& ctx, int32_t x, int32_t y, int32_t w, int32_t h);
// A string, or a face's text with its own paragraph flags, at the position.
void draw_text_at(DrawContext& ctx, int32_t x, int32_t y, const Cell& text);

// ---- The interpreter -------------------------------------------------------------

// Interprets the block (from its index) in the context; raises the draw
// errors (or, silenced, stops without a message).
void draw_dialect(DrawContext& ctx, const Cell& block);

// Runs a whole draw block: draw-begin, the block, draw-end. An error is
// raised again unless `hold` is set, in which case it is answered (the
// error record stays in errors::last_error) and the answer is false.
bool run_draw_block(DrawContext& ctx, const Cell& block, bool hold);

// `gui/OS-do-draw`: the commands checked and run for an image. The image is
// not part of the cell grid, so nothing is painted; errors are raised.
void gui_os_do_draw(const Cell& image, const Cell& commands);

// The face drawing's part: the face's `draw` block (when it is one) at the
// widget's absolute origin in its clip box. A faulty block leaves the
// error's message line in the face's cells and the rest of the window
// drawn as usual.
void draw_face_block(int32_t x, int32_t y, Widget& widget);

}  // namespace vyr::tui
