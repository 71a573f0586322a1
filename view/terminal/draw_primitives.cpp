// The draw dialect's primitives in the cell grid (see draw_dialect.h).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "datatypes/pair.h"
#include "view/terminal/draw_dialect.h"
#include "view/terminal/faces.h"
#include "view/terminal/text_cells.h"

namespace vyr::tui {

namespace {

constexpr uint32_t full_block = 0x2588;
// Radii beyond this cover any terminal many times over; larger ones draw
// nothing rather than walk billions of steps.
constexpr int64_t largest_radius = 1 << 16;
// Segments longer than this are first cut to the clip box.
constexpr int64_t longest_walk = 1 << 16;

// Half-open test: left and top are inside, right and bottom are not. It takes int64 so that
// origin-shifted points beyond the 32-bit range can be tested before they are narrowed.
bool inside(const DrawContext& ctx, int64_t x, int64_t y) {
    return x >= ctx.clip.left && x < ctx.clip.right && y >= ctx.clip.top && y < ctx.clip.bottom;
}

// A pen cell at the absolute position, when it lies in the clip box.
void plot(const DrawContext& ctx, int64_t x, int64_t y) {
    if (!inside(ctx, x, y)) return;
    // The narrowing to int32 is reached only after the clip test, so x and y lie inside the clip
    // box, which lies inside the grid.
    ScreenCell& c = cell_at(int32_t(x), int32_t(y));
    c.code_point = full_block;
    c.foreground = ctx.pen;
    c.attributes = 0;
}

// Fill cells of row y from x1 to x2 (absolute, inclusive), cut to the clip box.
void fill_span(const DrawContext& ctx, int64_t x1, int64_t x2, int64_t y) {
    if (y < ctx.clip.top || y >= ctx.clip.bottom) return;
    // The ends may come in either order. If the span lies wholly outside the clip box, clamping
    // leaves x1 > x2 and the loop runs no times: with clip 0..10 and span 15..20, x1 stays 15 and
    // x2 becomes 9.
    if (x1 > x2) std::swap(x1, x2);
    x1 = std::max<int64_t>(x1, ctx.clip.left);
    x2 = std::min<int64_t>(x2, ctx.clip.right - 1);
    for (int64_t x = x1; x <= x2; ++x) {
        ScreenCell& c = cell_at(int32_t(x), int32_t(y));
        c.code_point = 32;
        // A fill is a space on the fill background; the cell's foreground is left as it was.
        c.background = ctx.fill;
        c.attributes = 0;
    }
}

// Cuts the segment to the clip box (Liang-Barsky); false when it misses it.
bool cut_to_clip(const DrawContext& ctx, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) {
    // The segment is P0 + t*(dx, dy) for t in [0, 1]. Each of the four edges gives a bound p*t <=
    // q, and the right and bottom edges are the last cells inside (right - 1, bottom - 1).
    double t0 = 0, t1 = 1, dx = double(x1 - x0), dy = double(y1 - y0);
    double p[4] = {-dx, dx, -dy, dy};
    double q[4] = {double(x0 - ctx.clip.left), double(ctx.clip.right - 1 - x0), double(y0 - ctx.clip.top),
                   double(ctx.clip.bottom - 1 - y0)};
    for (int i = 0; i < 4; ++i) {
        // A zero p means the segment runs parallel to that edge; a negative q then puts it wholly
        // outside.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        double r = q[i] / p[i];
        // A negative p marks entry through that edge, so it raises t0; a positive p marks exit, so
        // it lowers t1.
        if (p[i] < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
    }
    if (t0 > t1) return false;
    int64_t ax = x0, ay = y0;
    // Example with clip left 0 and right 10, from (-100,5) to (100,5): t0 = 0.5 and t1 = 109/200.
    // The ends round to x0 = 0 and x1 = -100 + lround(109) = 9.
    x0 = ax + int64_t(std::lround(t0 * dx));
    y0 = ay + int64_t(std::lround(t0 * dy));
    x1 = ax + int64_t(std::lround(t1 * dx));
    y1 = ay + int64_t(std::lround(t1 * dy));
    return true;
}

// Bresenham between absolute points: error term dx - dy, stepping x and y.
void segment(const DrawContext& ctx, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    if (ctx.clip.empty()) return;
    // Only walks longer than longest_walk are cut first. Shorter ones are walked whole, with plot
    // dropping outside cells, so a walk never exceeds longest_walk steps plus the clip box's
    // extent.
    if (std::llabs(x1 - x0) + std::llabs(y1 - y0) > longest_walk && !cut_to_clip(ctx, x0, y0, x1, y1)) return;
    int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
    int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // Trace from (0,0) to (3,1): dx = 3, dy = 1, err = 2. The cells plotted are (0,0), (1,0),
    // (2,1) and (3,1), with y stepping only when 2*err < dx.
    int64_t err = dx - dy;
    for (;;) {
        plot(ctx, x0, y0);
        // The end point is plotted before the loop stops, so both ends are drawn.
        if (x0 == x1 && y0 == y1) break;
        int64_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 < dx) {
            err += dx;
            y0 += sy;
        }
    }
}

}  // namespace

void draw_begin(DrawContext& ctx) {
    // Only the pen state is reset; the origin, clip box and widget set by the caller stay.
    ctx.pen_on = true;
    ctx.flags = 0;
    ctx.pen = 0;
    ctx.text_colour = 0;
    ctx.fill_on = false;
    ctx.font_colour_set = false;
}

void draw_end(DrawContext&) {}

void draw_pen_colour(DrawContext& ctx, uint32_t colour, bool off) {
    if (off) {
        // Pen off keeps the old colour value; only a later colour turns the pen on again.
        ctx.pen_on = false;
        return;
    }
    // The tuple colour is turned into a palette value. Until a font with a colour is given, the
    // text colour follows the pen.
    ctx.pen = tui_rgb_to_256(colour);
    if (!ctx.font_colour_set) ctx.text_colour = ctx.pen;
    ctx.pen_on = true;
}

void draw_fill_colour(DrawContext& ctx, uint32_t colour, bool off) {
    if (off) {
        ctx.fill_on = false;
        return;
    }
    ctx.fill = tui_rgb_to_256(colour);
    ctx.fill_on = true;
}

void draw_font(DrawContext& ctx, const Cell& font) {
    Cell colour = field_value(font, "color");
    // A font without a tuple colour clears the flag, so text falls back to the pen colour in
    // draw_text_at.
    ctx.font_colour_set = type_of(colour) == type_tuple;
    if (ctx.font_colour_set) ctx.text_colour = tui_rgb_to_256(tuple_colour(colour));
}

void draw_line(DrawContext& ctx, const std::vector<int32_t>& points) {
    if (!ctx.pen_on) return;
    // Each pair of consecutive points makes one segment, so 3 points give 2 segments. A lone
    // trailing x is ignored, and the origin is added in int64.
    for (size_t i = 0; i + 3 < points.size(); i += 2)
        segment(ctx, int64_t(ctx.x) + points[i], int64_t(ctx.y) + points[i + 1], int64_t(ctx.x) + points[i + 2],
                int64_t(ctx.y) + points[i + 3]);
}

void draw_box(DrawContext& ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    int64_t width = ctx.clip.right - ctx.clip.left, height = ctx.clip.bottom - ctx.clip.top;
    // The relative corners are compared with the clip box's width and height. A box wholly left of
    // or above the origin, or starting past that extent, draws nothing.
    if (x1 > width || x2 <= 0 || y1 > height || y2 <= 0) return;
    // Left and top are raised to the origin (the border comes along); the
    // right and bottom edges keep their place, so a box cut there has no
    // border on that side.
    int64_t left = std::max<int64_t>(int64_t(ctx.x) + x1, ctx.x), top = std::max<int64_t>(int64_t(ctx.y) + y1, ctx.y);
    int64_t right = int64_t(ctx.x) + x2, bottom = int64_t(ctx.y) + y2;
    int64_t from_x = std::max<int64_t>(left, ctx.clip.left), to_x = std::min<int64_t>(right, ctx.clip.right - 1);
    int64_t from_y = std::max<int64_t>(top, ctx.clip.top), to_y = std::min<int64_t>(bottom, ctx.clip.bottom - 1);
    for (int64_t y = from_y; y <= to_y; ++y) {
        for (int64_t x = from_x; x <= to_x; ++x) {
            ScreenCell& c = cell_at(int32_t(x), int32_t(y));
            // Every cell of the box, border included, takes the fill first; the pen then
            // overwrites the border cells.
            if (ctx.fill_on) {
                c.code_point = 32;
                c.background = ctx.fill;
                c.attributes = 0;
            }
            if (!ctx.pen_on) continue;
            // The edges are tested against the uncut left, right, top and bottom. A side cut away
            // by the clip box therefore shows no border.
            bool l = x == left, r = x == right, t = y == top, b = y == bottom;
            uint32_t code = 0;
            // In a box one column wide, l and r both hold, and the corner tests pick the left
            // corners.
            if (t && l) code = 0x250C;
            else if (t && r) code = 0x2510;
            else if (b && l) code = 0x2514;
            else if (b && r) code = 0x2518;
            else if (l || r) code = 0x2502;
            else if (t || b) code = 0x2500;
            // Inside cells keep the fill, or their old content when fill is off.
            if (!code) continue;
            c.code_point = code;
            c.foreground = ctx.pen;
            c.attributes = 0;
        }
    }
}

void draw_triangle(DrawContext& ctx, const int32_t (&points)[6]) {
    std::array<std::array<int64_t, 2>, 3> p;
    for (int i = 0; i < 3; ++i) {
        p[i][0] = int64_t(ctx.x) + points[2 * i];
        p[i][1] = int64_t(ctx.y) + points[2 * i + 1];
    }
    // After sorting, p[0] is the top point, p[1] the middle one and p[2] the bottom one. Ties keep
    // their given order.
    std::stable_sort(p.begin(), p.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
    if (ctx.fill_on) {
        // The long edge runs from the top to the bottom point, the short ones
        // meet at the middle point; each row is filled between the two.
        auto x_on = [](const std::array<int64_t, 2>& a, const std::array<int64_t, 2>& b, int64_t y) {
            // A horizontal edge gives its first x, so there is no division by zero.
            if (b[1] == a[1]) return double(a[0]);
            return double(a[0]) + double(b[0] - a[0]) * double(y - a[1]) / double(b[1] - a[1]);
        };
        // Rows are cut to the clip box here; columns are cut by fill_span.
        int64_t from = std::max<int64_t>(p[0][1], ctx.clip.top), to = std::min<int64_t>(p[2][1], ctx.clip.bottom - 1);
        for (int64_t y = from; y <= to; ++y) {
            double a = x_on(p[0], p[2], y);
            // Example for (0,0), (4,2), (0,4) at row 1: the long edge gives x = 0, the upper short
            // edge gives x = 2, and the row is filled from 0 to 2.
            double b = y < p[1][1] ? x_on(p[0], p[1], y) : x_on(p[1], p[2], y);
            // Far points are clamped so that lround stays within range.
            a = std::clamp(a, -1e12, 1e12);
            b = std::clamp(b, -1e12, 1e12);
            fill_span(ctx, int64_t(std::lround(a)), int64_t(std::lround(b)), y);
        }
    }
    // The outline is drawn after the fill so that it stays on top.
    if (ctx.pen_on) {
        segment(ctx, p[0][0], p[0][1], p[1][0], p[1][1]);
        segment(ctx, p[1][0], p[1][1], p[2][0], p[2][1]);
        segment(ctx, p[2][0], p[2][1], p[0][0], p[0][1]);
    }
}

void draw_ellipse(DrawContext& ctx, int32_t centre_x, int32_t centre_y, int32_t radius_x, int32_t radius_y) {
    if (radius_x < 0 || radius_y < 0 || radius_x > largest_radius || radius_y > largest_radius) return;
    if (ctx.clip.empty()) return;
    int64_t cx = int64_t(ctx.x) + centre_x, cy = int64_t(ctx.y) + centre_y;
    int64_t rx = radius_x, ry = radius_y;
    // The outline points of the first quadrant, by the midpoint algorithm.
    std::vector<std::pair<int64_t, int64_t>> quadrant;
    // The squares are kept as doubles because rx2 * ry2 can reach 2^64 at the largest radius,
    // beyond int64.
    double rx2 = double(rx) * double(rx), ry2 = double(ry) * double(ry);
    int64_t x = 0, y = ry;
    double dx = 0, dy = 2 * rx2 * double(y);
    double d1 = ry2 - rx2 * double(ry) + 0.25 * rx2;
    // In the first region the outline is flatter than 45 degrees, so x steps every time and y only
    // when d1 says so.
    while (dx < dy) {
        quadrant.emplace_back(x, y);
        ++x;
        dx += 2 * ry2;
        if (d1 < 0) {
            d1 += dx + ry2;
        } else {
            --y;
            dy -= 2 * rx2;
            d1 += dx - dy + ry2;
        }
    }
    // In the second region y steps down to 0 every time, and d2 is taken at the midpoint (x + 0.5,
    // y - 1).
    double d2 = ry2 * (double(x) + 0.5) * (double(x) + 0.5) + rx2 * double(y - 1) * double(y - 1) - rx2 * ry2;
    while (y >= 0) {
        quadrant.emplace_back(x, y);
        --y;
        dy -= 2 * rx2;
        if (d2 > 0) {
            d2 += rx2 - dy;
        } else {
            ++x;
            dx += 2 * ry2;
            d2 += dx - dy + rx2;
        }
    }
    if (ctx.fill_on) {
        // Each row spans between its outermost outline points.
        std::vector<int64_t> widest(size_t(ry) + 1, -1);
        for (auto [px, py] : quadrant)
            if (py >= 0 && py <= ry) widest[size_t(py)] = std::max(widest[size_t(py)], px);
        for (int64_t row = 0; row <= ry; ++row) {
            if (widest[size_t(row)] < 0) continue;
            fill_span(ctx, cx - widest[size_t(row)], cx + widest[size_t(row)], cy + row);
            // Row 0 is filled once; every other row is mirrored above the centre.
            if (row) fill_span(ctx, cx - widest[size_t(row)], cx + widest[size_t(row)], cy - row);
        }
    }
    if (ctx.pen_on) {
        // Each first-quadrant point is mirrored into all four quadrants; points on an axis plot
        // the same cell twice.
        for (auto [px, py] : quadrant) {
            plot(ctx, cx + px, cy + py);
            plot(ctx, cx - px, cy + py);
            plot(ctx, cx + px, cy - py);
            plot(ctx, cx - px, cy - py);
        }
    }
}

void draw_circle(DrawContext& ctx, int32_t cx, int32_t cy, int32_t r) {
    if (r <= 0 || r > largest_radius) return;
    // Example: r = 3 gives radii 6 and 3. An r above 32768 passes the first test but doubles past
    // largest_radius, so draw_ellipse draws nothing.
    draw_ellipse(ctx, cx, cy, 2 * r, r);
}

void draw_ellipse_box(DrawContext& ctx, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w < 1 || h < 1) return;
    // Example: w = 5, h = 3 gives centre (x+2, y+1) and radii 2 and 1, which covers x..x+4 and
    // y..y+2. A size of 1 gives radius 0, a single cell.
    draw_ellipse(ctx, int32_t(int64_t(x) + w / 2), int32_t(int64_t(y) + h / 2), w / 2, h / 2);
}

void draw_text_at(DrawContext& ctx, int32_t x, int32_t y, const Cell& value) {
    TextStyle style;
    // The text colour is the font colour if one was set, else the pen colour while the pen is on,
    // else 0.
    style.foreground = ctx.font_colour_set ? ctx.text_colour : ctx.pen_on ? ctx.pen : 0;
    uint32_t flags = ctx.flags | draw_flag::escapes | draw_flag::keep_background;
    // The origin is added in int64 and clamped to half the int32 range before narrowing.
    int32_t x0 = int32_t(std::clamp<int64_t>(int64_t(ctx.x) + x, INT32_MIN / 2, INT32_MAX / 2));
    int32_t y0 = int32_t(std::clamp<int64_t>(int64_t(ctx.y) + y, INT32_MIN / 2, INT32_MAX / 2));
    if (type_of(value) == type_object) {
        // A face: its text laid out with its own paragraph flags in its own
        // box at the position, inside the context's clip box.
        ClipBox clip = ctx.clip;
        Cell size = field_value(value, "size");
        if (type_of(size) == type_pair) {
            // The face's size can only shrink the clip box, to the face's box at the position; it
            // never widens it.
            clip.right = int32_t(std::min<int64_t>(clip.right, int64_t(x0) + pair_t::x_of(size)));
            clip.bottom = int32_t(std::min<int64_t>(clip.bottom, int64_t(y0) + pair_t::y_of(size)));
        }
        if (clip.empty()) return;
        Cell font_colour = field_value(field_value(value, "font"), "color");
        // The face's own font colour overrides the context's text colour.
        if (type_of(font_colour) == type_tuple) style.foreground = colour_of(font_colour);
        draw_text(text_of(field_value(value, "text")), x0, y0, clip, flags, style,
                  para_to_flags(field_value(value, "para")));
        return;
    }
    if (ctx.clip.empty()) return;
    // A plain string uses the context's clip box and no paragraph flags.
    draw_text(text_of(value), x0, y0, ctx.clip, flags, style, 0);
}

}  // namespace vyr::tui
