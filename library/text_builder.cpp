// Text built in C++ memory (see text_builder.h).
#include "library/text_builder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "datatypes/string.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace vyr::library {

namespace {

// Each unit is copied through memcpy because the byte buffers give no alignment for From or To.
// Converting to a narrower To keeps only the low bits, so callers pass only values that fit in the
// target width.
template <typename From, typename To>
void convert_units(const uint8_t* from, size_t count, uint8_t* to) {
    for (size_t i = 0; i < count; ++i) {
        From f;
        std::memcpy(&f, from + i * sizeof(From), sizeof(From));
        To t = To(f);
        std::memcpy(to + i * sizeof(To), &t, sizeof(To));
    }
}

// Units of one width re-encoded at another (never narrower than the values).
std::vector<uint8_t> rewidth(const uint8_t* from, size_t count, unsigned from_width, unsigned to_width) {
    std::vector<uint8_t> out(count * to_width);
    // With equal widths the bytes are copied as they are. Otherwise the branch picks the pair of
    // unit types to convert between.
    if (from_width == to_width) {
        std::memcpy(out.data(), from, count * to_width);
    } else if (from_width == 1) {
        if (to_width == 2) convert_units<uint8_t, uint16_t>(from, count, out.data());
        else convert_units<uint8_t, uint32_t>(from, count, out.data());
    } else if (from_width == 2) {
        if (to_width == 1) convert_units<uint16_t, uint8_t>(from, count, out.data());
        else convert_units<uint16_t, uint32_t>(from, count, out.data());
    } else {
        if (to_width == 1) convert_units<uint32_t, uint8_t>(from, count, out.data());
        else convert_units<uint32_t, uint16_t>(from, count, out.data());
    }
    return out;
}

}  // namespace

// Chunks of long output: big enough that a chunk costs little, small
// enough that filling one reuses the cache.
constexpr size_t chunk_bytes = size_t(1) << 20;

// Once the current chunk has reached chunk_bytes, it is cut to its written bytes and moved to
// chunks_. A fresh chunk of at least max(chunk_bytes, more) then starts. Below that size the
// buffer grows in place to the larger of twice its size and used_ + max(more, 64). For example, an
// empty builder asked for 4 bytes gets 64.
void TextBuilder::grow(size_t more) {
    if (used_ >= chunk_bytes) {
        bytes_.resize(used_);
        spilled_ += used_;
        chunks_.push_back(std::move(bytes_));
        bytes_ = std::vector<uint8_t>(std::max(chunk_bytes, more));
        used_ = 0;
        return;
    }
    bytes_.resize(std::max(2 * bytes_.size(), used_ + std::max<size_t>(more, 64)));
}

// This joins the spilled chunks and the written part of the current one into a single vector, so
// unit i sits at byte i * width_. It does nothing while nothing has spilled. Afterwards bytes_ has
// no spare room, so the next append grows it.
void TextBuilder::flatten() {
    if (chunks_.empty()) return;
    std::vector<uint8_t> all;
    all.reserve(spilled_ + used_);
    for (const auto& c : chunks_) all.insert(all.end(), c.begin(), c.end());
    all.insert(all.end(), bytes_.begin(), bytes_.begin() + ptrdiff_t(used_));
    chunks_.clear();
    spilled_ = 0;
    bytes_ = std::move(all);
    used_ = bytes_.size();
}

void TextBuilder::append_ascii(const char* text) { append_ascii(text, std::strlen(text)); }

void TextBuilder::append_text(const Cell& text) {
    Units u = Units::of(text);
    if (u.width == 1 && width_ == 1) {
        // A 1-byte buffer may hold Latin-1 above 127, which needs 2 here.
        bool ascii = true;
        for (size_t i = 0; i < u.count; ++i) ascii &= u.bytes[i] < 0x80;
        if (ascii) {
            append_units(u.bytes, u.count);
            return;
        }
    }
    // This is the slow path for wider sources and for non-ASCII 1-byte text. Each unit goes
    // through append, which widens the builder on the first one at or above limit_.
    for (size_t i = 0; i < u.count; ++i) append(u[i]);
}

// The value is formed or molded, with no length limit, into a temporary string held on the stack.
// The text is copied in, and restoring the mark drops the temporary.
void TextBuilder::append_formed(const Cell& value, bool mold) {
    stack::Mark mark;
    Cell* buffer = stack::push_copy(Cell{});
    string_t::make_at(*buffer, 64);
    Cell v = value;
    if (mold) string_t::mold_value(v, *buffer, INT32_MAX, false);
    else string_t::form_value(v, *buffer, INT32_MAX, false);
    append_text(*buffer);
    mark.restore();
}

// The UTF-8 bytes become a temporary string on the stack, which checks them. Its characters are
// appended, and the mark then drops the string.
void TextBuilder::append_utf8(std::string_view utf8) {
    stack::Mark mark;
    Cell* text = string_t::push_from_utf8(reinterpret_cast<const uint8_t*>(utf8.data()), uint32_t(utf8.size()));
    append_text(*text);
    mark.restore();
}

// This flattens first, so i indexes the whole text, not the current chunk.
uint32_t TextBuilder::at(size_t i) {
    flatten();
    switch (width_) {
        case 1: return bytes_[i];
        case 2: { uint16_t u; std::memcpy(&u, &bytes_[2 * i], 2); return u; }
        default: { uint32_t u; std::memcpy(&u, &bytes_[4 * i], 4); return u; }
    }
}

// Every chunk and the current buffer are re-encoded at the width char_unit gives, and spilled_ is
// scaled to match. For example, 10 one-byte units plus U+0100 gives 20 bytes at width 2, with
// limit_ set to 0x10000.
void TextBuilder::widen_for(uint32_t cp) {
    unsigned width = string_t::char_unit(cp);
    if (width <= width_) return;
    for (auto& c : chunks_) c = rewidth(c.data(), c.size() / width_, width_, width);
    spilled_ = spilled_ / width_ * width;
    bytes_ = rewidth(bytes_.data(), used_ / width_, width_, width);
    used_ = bytes_.size();
    width_ = width;
    limit_ = width == 2 ? 0x10000 : UINT32_MAX;
}

// The chunks are copied oldest first, then the written part of the current buffer. An empty
// builder still allocates room for one unit.
Cell TextBuilder::make_string() const {
    size_t total = spilled_ + used_;
    if (total > memory::max_series_bytes) raise_error(err_cat::internal, err_id::internal::no_memory);
    uint32_t count = uint32_t(total / width_);
    NodeId node = memory::alloc_series(count ? count : 1, width_, 0);
    memory::SeriesBuffer* b = memory::buffer_of(node);
    uint8_t* at = b->head_ptr();
    for (const auto& c : chunks_) {
        std::memcpy(at, c.data(), c.size());
        at += c.size();
    }
    if (used_) std::memcpy(at, bytes_.data(), used_);
    b->tail = b->head + uint32_t(total);
    return string_t::make_cell(node);
}

// An index past the tail is clamped, so the view is empty (count 0) rather than out of range.
Units Units::of(const Cell& text) {
    Units u;
    memory::SeriesBuffer* b = memory::buffer_of(text.w2);
    u.width = b->unit();
    size_t total = b->length();
    size_t index = text.w1 < total ? text.w1 : total;
    u.count = total - index;
    u.bytes = b->head_ptr() + index * u.width;
    return u;
}

// The range is scanned for its highest code point to find the narrowest width. For example, "abc"
// held in 2-byte units becomes a 1-byte string through rewidth.
Cell make_string_of(const Units& units, size_t from, size_t to) {
    uint32_t highest = 0;
    for (size_t i = from; i < to; ++i) {
        uint32_t cp = units[i];
        if (cp > highest) highest = cp;
    }
    unsigned width = string_t::char_unit(highest);
    Cell cell{};
    const uint8_t* start = units.bytes + from * units.width;
    if (width == units.width) {
        string_t::make_from_units_at(cell, start, uint32_t(to - from), width);
    } else {
        std::vector<uint8_t> narrowed = rewidth(start, to - from, units.width, width);
        string_t::make_from_units_at(cell, narrowed.data(), uint32_t(to - from), width);
    }
    return cell;
}

}  // namespace vyr::library
