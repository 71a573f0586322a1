// The draw dialect interpreter (see draw_dialect.h).
#include "view/terminal/draw_dialect.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include "datatypes/errors.h"
#include "datatypes/float.h"
#include "datatypes/image.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/symbol.h"
#include "datatypes/point2d.h"
#include "datatypes/unwind.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/unicode.h"
#include "view/terminal/faces.h"
#include "view/terminal/text_cells.h"

namespace vyr::tui {

namespace {

// Blocks nested deeper than this end as infinite recursion: the C++ stack
// must never be what stops a draw block.
constexpr size_t deepest_nesting = 200;

// Thrown in silent mode: the rest of the block is abandoned.
struct Silenced {};

// The words the dialect reads. Those before `first_argument_word` are
// commands; the rest only appear as arguments.
enum Word : int {
    w_line, w_line_width, w_line_join, w_line_cap, w_line_pattern, w_box, w_triangle, w_pen, w_fill_pen,
    w_polygon, w_circle, w_anti_alias, w_font, w_text, w_ellipse, w_arc, w_curve, w_spline, w_matrix,
    w_reset_matrix, w_invert_matrix, w_push, w_clip, w_rotate, w_scale, w_translate, w_skew, w_transform,
    w_shape, w_image, w_shadow, w_border, w_crop,
    first_argument_word,
    w_off = first_argument_word, w_closed, w_inset,
    // line-join and line-cap
    w_miter, w_round, w_bevel, w_miter_bevel, w_flat, w_square,
    // gradients, patterns and their spreads and tiles
    w_linear, w_radial, w_diamond, w_pattern, w_bitmap, w_pad, w_repeat, w_reflect, w_tile, w_flip_x, w_flip_y,
    w_flip_xy, w_clamp,
    // clip modes
    w_replace, w_intersect, w_union, w_xor, w_exclude,
    // the shape sub-dialect
    w_move, w_hline, w_vline, w_curv, w_qcurve, w_qcurv, w_close, w_sweep, w_large,
    word_count
};

constexpr const char* word_names[word_count] = {
    "line", "line-width", "line-join", "line-cap", "line-pattern", "box", "triangle", "pen", "fill-pen",
    "polygon", "circle", "anti-alias", "font", "text", "ellipse", "arc", "curve", "spline", "matrix",
    "reset-matrix", "invert-matrix", "push", "clip", "rotate", "scale", "translate", "skew", "transform",
    "shape", "image", "shadow", "border", "crop",
    "off", "closed", "inset",
    "miter", "round", "bevel", "miter-bevel", "flat", "square",
    "linear", "radial", "diamond", "pattern", "bitmap", "pad", "repeat", "reflect", "tile", "flip-x", "flip-y",
    "flip-xy", "clamp",
    "replace", "intersect", "union", "xor", "exclude",
    "move", "hline", "vline", "curv", "qcurve", "qcurv", "close", "sweep", "large",
};

// The dialect's words by canonical symbol. Made once for a heap (symbols
// keep their ids through collections) and again for the next one.
struct Words {
    std::unordered_map<int32_t, int> by_symbol;
    Words() {
        for (int i = 0; i < word_count; ++i)
            by_symbol.emplace(symbol_t::resolve_alias(symbol_t::make(word_names[i])), i);
    }
    int of(const Cell& value) const {
        if (!any_word_q(type_of(value))) return -1;
        auto found = by_symbol.find(word_symbol(value));
        return found == by_symbol.end() ? -1 : found->second;
    }
};

bool silenced() {
    const Cell* silent = object_t::system_field({"view", "silent?"});
    return silent && is_true(*silent);
}

// A double truncated to a cell coordinate (NaN gives 0; huge values are held
// well inside the 32-bit range so that adding the origin cannot overflow).
int32_t to_coordinate(double v) {
    if (!(v == v)) return 0;
    return int32_t(std::clamp(std::trunc(v), -1e9, 1e9));
}

class Interpreter {
public:
    Interpreter(DrawContext& ctx, const Words& words) : ctx_(ctx), words_(words) {}

    // Draws the block from its index. `from` and `at` name the item of the
    // enclosing block that holds it (for the recursion error).
    void run(const Cell& block, const Cell* from, uint32_t at) {
        NodeId node = block.w2;
        if (ctx_.drawing.size() >= deepest_nesting ||
            std::find(ctx_.drawing.begin(), ctx_.drawing.end(), node) != ctx_.drawing.end()) {
            fail(err_id::script::draw_infinite, from ? *from : block, from ? at : block.w1);
        }
        ctx_.drawing.push_back(node);
        Cell saved_block = block_;
        uint32_t saved_i = i_, saved_command = command_;
        block_ = block;
        i_ = block.w1;
        while (i_ < length()) step();
        block_ = saved_block;
        i_ = saved_i;
        command_ = saved_command;
        ctx_.drawing.pop_back();
    }

private:
    DrawContext& ctx_;
    const Words& words_;
    Cell block_{};
    uint32_t i_ = 0, command_ = 0;

    uint32_t length() const { return memory::series_length(block_.w2); }
    bool more() const { return i_ < length(); }
    Cell item() const { return *memory::cell_at(block_.w2, i_); }
    uint32_t kind() const { return more() ? type_of(item()) : type_none; }

    [[noreturn]] void fail(int id, const Cell& block, uint32_t position) {
        if (silenced()) throw Silenced{};
        Cell at = block;
        at.w1 = position;
        raise_error(err_cat::script, id, &at);
    }
    // A wrong command: the error names the block from the command on.
    [[noreturn]] void invalid() { fail(err_id::script::draw_invalid, block_, command_); }

    // ---- Arguments ----

    bool point(int32_t& x, int32_t& y) {
        if (!more()) return false;
        Cell v = item();
        if (type_of(v) == type_pair) {
            x = pair_t::x_of(v);
            y = pair_t::y_of(v);
        } else if (type_of(v) == type_point2d) {
            x = to_coordinate(point2d_t::x_of(v));
            y = to_coordinate(point2d_t::y_of(v));
        } else {
            return false;
        }
        x = std::clamp(x, -1000000000, 1000000000);
        y = std::clamp(y, -1000000000, 1000000000);
        ++i_;
        return true;
    }
    void need_point(int32_t& x, int32_t& y) {
        if (!point(x, y)) invalid();
    }
    bool is_point() const { return kind() == type_pair || kind() == type_point2d; }
    // The run of points from here on, as x y pairs.
    std::vector<int32_t> points() {
        std::vector<int32_t> out;
        int32_t x, y;
        while (point(x, y)) {
            out.push_back(x);
            out.push_back(y);
        }
        return out;
    }
    void need_points(size_t least, size_t most = SIZE_MAX) {
        size_t n = points().size() / 2;
        if (n < least || n > most) invalid();
    }

    bool number(double& n) {
        if (kind() == type_integer) n = double(int32_t(item().w2));
        else if (kind() == type_float) n = float_t::get(item());
        else return false;
        ++i_;
        return true;
    }
    double need_number() {
        double n = 0;
        if (!number(n)) invalid();
        return n;
    }
    void skip_numbers() {
        double n;
        while (number(n)) {}
    }

    // The dialect word here when it is one of [first, last].
    bool word_in(int first, int last) {
        if (!more()) return false;
        int w = words_.of(item());
        if (type_of(item()) != type_word || w < first || w > last) return false;
        ++i_;
        return true;
    }
    bool word_is(int w) { return word_in(w, w); }
    void need_word_in(int first, int last) {
        if (!word_in(first, last)) invalid();
    }

    // A value of the type here, or a word (not of the dialect) whose value
    // is one.
    bool value_of_type(uint32_t type, Cell& out) {
        if (!more()) return false;
        Cell v = item();
        if (type_of(v) == type_word && words_.of(v) < 0) v = value_of_word(v);
        if (type_of(v) != type) return false;
        out = v;
        ++i_;
        return true;
    }
    bool colour(uint32_t& packed) {
        Cell t{};
        if (!value_of_type(type_tuple, t)) return false;
        packed = tuple_colour(t);
        return true;
    }
    // An optional `pen` or `fill-pen` after a transform keyword.
    void target() { word_in(w_pen, w_fill_pen); }

    // A nested block: drawn in place with the same context.
    void enter(const Cell& nested, uint32_t at) {
        Cell enclosing = block_;
        run(nested, &enclosing, at);
    }

    // ---- The commands ----

    void step() {
        Cell v = item();
        uint32_t type = type_of(v);
        command_ = i_;
        if (type == type_set_word) {
            // A label: the word holds the block at the next position. It is
            // the dialect's own bookkeeping, stored without the change
            // notification of an object, which would run Vyr code while
            // the screen is being drawn.
            ++i_;
            Cell here = block_;
            here.w1 = i_;
            unwind::Site site;
            try {
                word_t::set_in_context(v, here, v.w1, false);
            } catch (const Unwind&) {
                site.restore();
                errors::clear_last_error();
                invalid();
            }
            return;
        }
        if (type == type_block) {
            ++i_;
            enter(v, command_);
            return;
        }
        int w = type == type_word ? words_.of(v) : -1;
        if (w < 0 || w >= first_argument_word) invalid();
        ++i_;
        command(w);
    }

    void command(int w) {
        int32_t x1, y1, x2, y2;
        switch (w) {
        case w_line: {
            std::vector<int32_t> p = points();
            if (p.size() < 4) invalid();
            draw_line(ctx_, p);
            break;
        }
        case w_line_width: need_number(); break;
        case w_line_join: need_word_in(w_miter, w_miter_bevel); break;
        case w_line_cap:
            if (!word_is(w_flat) && !word_is(w_square) && !word_is(w_round)) invalid();
            break;
        case w_line_pattern: {
            size_t n = 0;
            while (kind() == type_integer) ++i_, ++n;
            if (n == 0) invalid();
            break;
        }
        case w_box: {
            need_point(x1, y1);
            need_point(x2, y2);
            double radius;
            number(radius);  // read and ignored
            draw_box(ctx_, x1, y1, x2, y2);
            break;
        }
        case w_triangle: {
            int32_t p[6];
            need_point(p[0], p[1]);
            need_point(p[2], p[3]);
            need_point(p[4], p[5]);
            draw_triangle(ctx_, p);
            break;
        }
        case w_pen:
        case w_fill_pen: pen(w == w_fill_pen); break;
        case w_polygon: need_points(3); break;
        case w_circle: {
            need_point(x1, y1);
            double r = need_number();
            number(r);  // a second radius: the last one counts
            draw_circle(ctx_, x1, y1, to_coordinate(r));
            break;
        }
        case w_anti_alias:
            if (kind() != type_word) invalid();
            ++i_;
            break;
        case w_font: {
            Cell font{};
            if (!value_of_type(type_object, font)) invalid();
            draw_font(ctx_, font);
            break;
        }
        case w_text: {
            need_point(x1, y1);
            Cell text{};
            if (kind() == type_string || kind() == type_object) text = item();
            else invalid();
            ++i_;
            draw_text_at(ctx_, x1, y1, text);
            break;
        }
        case w_ellipse:
            need_point(x1, y1);
            need_point(x2, y2);
            draw_ellipse_box(ctx_, x1, y1, x2, y2);
            break;
        case w_arc: {
            need_point(x1, y1);
            double n;
            if (!point(x2, y2) && !number(n)) invalid();
            need_number();
            need_number();
            word_is(w_closed);
            break;
        }
        case w_curve: need_points(3, 4); break;
        case w_spline:
            need_points(2);
            word_is(w_closed);
            break;
        case w_matrix: {
            target();
            if (kind() != type_block) invalid();
            Cell m = item();
            uint32_t n = memory::series_length(m.w2), count = 0;
            for (uint32_t k = m.w1; k < n; ++k, ++count) {
                uint32_t t = type_of(*memory::cell_at(m.w2, k));
                if (t != type_integer && t != type_float) invalid();
            }
            if (count != 6) invalid();
            ++i_;
            break;
        }
        case w_reset_matrix:
        case w_invert_matrix: target(); break;
        case w_push: {
            if (kind() != type_block) invalid();
            Cell nested = item();
            uint32_t at = command_;
            ++i_;
            enter(nested, at);
            break;
        }
        case w_clip:
            if (point(x1, y1)) {
                need_point(x2, y2);
            } else {
                word_is(w_shape);
                shape_block();
            }
            word_in(w_replace, w_exclude);
            break;
        case w_rotate: transform(1); break;
        case w_scale: transform(2); break;
        case w_translate: transform(1); break;
        case w_skew: transform(1); break;
        case w_transform: transform(1); break;
        case w_shape: shape_block(); break;
        case w_image: image(); break;
        case w_shadow: shadow(); break;
        case w_border: break;
        case w_crop:
            need_point(x1, y1);
            need_point(x2, y2);
            break;
        default: invalid();
        }
    }

    // pen and fill-pen: a colour, off, or a gradient or pattern form
    // (checked and consumed whole, drawing nothing).
    void pen(bool fill) {
        uint32_t c = 0;
        if (word_is(w_off)) {
            (fill ? draw_fill_colour : draw_pen_colour)(ctx_, 0, true);
        } else if (colour(c)) {
            (fill ? draw_fill_colour : draw_pen_colour)(ctx_, c, false);
        } else if (word_in(w_linear, w_diamond)) {
            // [colour [offset]]... [start end | centre radius ...] [spread]
            size_t colours = 0;
            for (;;) {
                double n;
                int32_t x, y;
                if (colour(c)) ++colours;
                else if (!number(n) && !point(x, y)) break;
            }
            if (colours == 0) invalid();
            word_in(w_pad, w_reflect);
        } else if (word_is(w_pattern)) {
            int32_t x, y;
            need_point(x, y);
            points();
            if (kind() != type_block) invalid();
            ++i_;
        } else if (word_is(w_bitmap)) {
            Cell img{};
            if (!value_of_type(type_image, img)) invalid();
            points();
            word_in(w_tile, w_clamp);
        } else {
            invalid();
        }
    }

    // rotate, scale, translate, skew, transform: [pen | fill-pen], numbers
    // and points, then an optional block that is drawn.
    void transform(size_t least) {
        target();
        size_t n = 0;
        for (;;) {
            double d;
            int32_t x, y;
            if (number(d) || point(x, y)) ++n;
            else break;
        }
        if (n < least) invalid();
        if (kind() == type_block) {
            Cell nested = item();
            uint32_t at = i_;
            ++i_;
            enter(nested, at);
        }
    }

    // A block of the shape sub-dialect: its commands (plain or lit-words)
    // with numbers and points; anything else is an error.
    void shape_block() {
        if (kind() != type_block) invalid();
        Cell shape = item();
        uint32_t n = memory::series_length(shape.w2);
        for (uint32_t k = shape.w1; k < n; ++k) {
            Cell v = *memory::cell_at(shape.w2, k);
            uint32_t t = type_of(v);
            if (t == type_integer || t == type_float || t == type_pair || t == type_point2d) continue;
            int w = (t == type_word || t == type_lit_word) ? words_.of(v) : -1;
            bool known = w == w_line || w == w_arc || w == w_curve || (w >= w_move && w <= w_large);
            if (!known) invalid();
        }
        ++i_;
    }

    // image source [top-left [top-right [bottom-left [bottom-right]]]]
    // [key colour] [border] [crop offset size]
    void image() {
        Cell img{};
        if (!value_of_type(type_image, img)) invalid();
        if (points().size() > 8) invalid();
        uint32_t c;
        colour(c);
        word_is(w_border);
        if (word_is(w_crop)) {
            int32_t x, y;
            need_point(x, y);
            need_point(x, y);
        }
    }

    // shadow off | offset [blur [spread]] [colour] [inset]
    void shadow() {
        if (word_is(w_off)) return;
        int32_t x, y;
        need_point(x, y);
        double n;
        if (number(n)) number(n);
        uint32_t c;
        colour(c);
        word_is(w_inset);
    }
};

}  // namespace

namespace {

const Words& dialect_words() {
    static Words words;
    static uint32_t made_for = collector::heap_generation();
    if (made_for != collector::heap_generation()) {
        words = Words();
        made_for = collector::heap_generation();
    }
    return words;
}

}  // namespace

void draw_dialect(DrawContext& ctx, const Cell& block) { Interpreter(ctx, dialect_words()).run(block, nullptr, 0); }

bool run_draw_block(DrawContext& ctx, const Cell& block, bool hold) {
    if (type_of(block) != type_block || block.w1 >= memory::series_length(block.w2)) return true;
    draw_begin(ctx);
    ctx.drawing.clear();
    std::optional<unwind::Site> site;  // a held error leaves the argument stack as it was
    if (hold) site.emplace();
    try {
        draw_dialect(ctx, block);
    } catch (const Silenced&) {
        ctx.drawing.clear();
    } catch (const Unwind&) {
        ctx.drawing.clear();
        draw_end(ctx);
        if (!hold) throw;
        site->restore();
        return false;
    }
    draw_end(ctx);
    return true;
}

void gui_os_do_draw(const Cell&, const Cell& commands) {
    DrawContext ctx;  // an empty clip box: nothing of the grid is painted
    run_draw_block(ctx, commands, false);
}

namespace {

// The characters of UTF-8 text; a byte that starts no character shows as
// U+FFFD.
std::u32string from_utf8(const std::string& text) {
    std::u32string out;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end) {
        unicode::Utf8Char c = unicode::utf8_decode_lenient(p, size_t(end - p));
        bool ok = c.status == unicode::Utf8Status::ok;
        out.push_back(ok ? char32_t(c.cp) : U'\uFFFD');
        p += ok ? c.length : 1;
    }
    return out;
}

}  // namespace

void draw_face_block(int32_t x, int32_t y, Widget& widget) {
    Cell block = field_value(widget.face, "draw");
    if (type_of(block) != type_block) return;
    DrawContext ctx;
    ctx.widget = &widget;
    ctx.x = x;
    ctx.y = y;
    ctx.clip = clip_box(x, y, widget);
    if (run_draw_block(ctx, block, true)) return;
    std::string message = errors::message_line(errors::last_error());
    errors::clear_last_error();
    if (ctx.clip.empty()) return;
    draw_text(from_utf8(message), ctx.clip.left, ctx.clip.top, ctx.clip, 0, TextStyle{}, para_flag::wrap);
}

}  // namespace vyr::tui
