// The VYRBIN writers (see vyrbin.h): one value into a compact or standard
// image, with its symbol table.
//
// Sharing: the node that identifies a value (the context node of a bound
// word, an object, error or function; the series node of the rest) is
// recorded with its index path when first written. The path is the stack of
// positions of the enclosing values, each counted within its parent: the
// elements of a series, the fields of an object or error, the argument block (0) and
// the body (1) of a function. A later occurrence is written as that path.
// The readers resolve paths over the decoded values in the same terms.
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "datatypes/bitset.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/image-backend/bitmap.h"
#include "datatypes/image.h"
#include "datatypes/map.h"
#include "datatypes/symbol.h"
#include "io/vyrbin.h"
#include "io/vyrbin_format.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/unicode.h"

namespace vyr::vyrbin {

namespace {

using namespace format;

// Holds the state of one encoding: the bytes written so far, the symbol table built in first-use
// order, and the index path of every node already written. A Writer serves one call to image,
// because none of that state is reset.
class Writer {
public:
    // compact selects variable-length fields and one-byte heads; otherwise every field is a 32-bit
    // little-endian word and data is padded to 4 bytes.
    explicit Writer(bool compact) : compact_(compact) {}

    // Each value is a root record; the positions of index paths count them.
    std::vector<uint8_t> image(std::span<const Cell> roots) {
        // The records are written first because the symbol table that precedes them in the image
        // is complete only once every value has been visited.
        for (const Cell& v : roots) value(v);
        std::vector<uint8_t> records;
        // Moves the finished records aside so that out_ can be refilled from the start with the
        // magic, version, flags, counts and table, before the records are appended.
        records.swap(out_);
        bool symbols = !symbols_.empty();
        out_.assign(magic, magic + sizeof magic);
        out_.push_back(writer_version);
        out_.push_back(uint8_t((compact_ ? flag_compact : 0) | (symbols ? flag_symbols : 0)));
        // Root count, then the records' length in bytes, so a reader knows where the records end.
        field(uint32_t(roots.size()));
        field(uint32_t(records.size()));
        // An image whose values use no symbols carries no table, and its flag byte says so.
        if (symbols) table();
        out_.insert(out_.end(), records.begin(), records.end());
        return std::move(out_);
    }

private:
    // ---- Emitting ----------------------------------------------------------

    void byte(uint8_t b) { out_.push_back(b); }
    void raw32(uint32_t v) {
        // Little-endian: the low byte is emitted first.
        for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(v >> (8 * i)));
    }
    void uleb(uint32_t v) {
        // Unsigned LEB128, seven bits per byte with the high bit meaning "more follows". For
        // example, 300 (0x12C) becomes 0xAC 0x02.
        while (v >= 0x80) {
            out_.push_back(uint8_t(v | 0x80));
            v >>= 7;
        }
        out_.push_back(uint8_t(v));
    }
    // The same count or index costs one to five bytes in compact form and always four bytes in
    // standard form.
    void field(uint32_t v) { compact_ ? uleb(v) : raw32(v); }
    void signed_field(int32_t v) {
        // The zigzag mapping keeps small negatives short: -1 becomes 1, 1 becomes 2, and -2
        // becomes 3, before LEB128 is applied.
        if (compact_) uleb((uint32_t(v) << 1) ^ uint32_t(v >> 31));
        else raw32(uint32_t(v));
    }
    void data(const uint8_t* p, size_t n) {
        out_.insert(out_.end(), p, p + n);
        // Standard form pads to a 4-byte boundary. For example, n = 5 adds (4 - 1) % 4 = 3 zero
        // bytes, and n = 8 adds none.
        if (!compact_) out_.resize(out_.size() + (4 - n % 4) % 4, 0);
    }
    // The record's head: compact, the type byte (bit 6 = `flag`); standard,
    // the header word with its bits. The new-line mark comes from the value.
    void head(uint32_t type, bool flag, uint32_t bits = 0) {
        if (compact_) {
            uint8_t f = flag ? type_flag : 0;
            // Type numbers below long_type share the byte with the flag bit; larger ones are
            // marked by long_type followed by the type number in LEB128.
            if (type < long_type) {
                byte(uint8_t(type | f));
            } else {
                byte(uint8_t(long_type | f));
                uleb(type);
            }
        } else {
            // Standard form carries the new-line mark in the header word, whereas compact form
            // writes a separate prefix byte before the head (see value).
            raw32(type | bits | (new_line_ ? std_new_line : 0));
        }
    }

    // Gives each distinct symbol a table index in first-use order. A symbol seen again gets its
    // earlier index back, so the table never holds duplicates.
    uint32_t slot(int32_t symbol) {
        auto found = slots_.find(symbol);
        if (found != slots_.end()) return found->second;
        auto s = uint32_t(symbols_.size());
        symbols_.push_back(symbol);
        slots_.emplace(symbol, s);
        return s;
    }

    // Names are stored NUL-terminated, back to back, in slot order. Standard form pads each name
    // to 8 bytes, so "ab" takes 8 bytes and the next offset is 8.
    void table() {
        std::vector<uint8_t> names;
        std::vector<uint32_t> offsets;
        for (int32_t symbol : symbols_) {
            offsets.push_back(uint32_t(names.size()));
            std::string_view name = symbol_t::name(symbol);
            names.insert(names.end(), name.begin(), name.end());
            names.push_back(0);
            if (!compact_) names.resize((names.size() + 7) & ~size_t(7), 0);
        }
        field(uint32_t(symbols_.size()));
        field(uint32_t(names.size()));
        // Offsets are raw 32-bit words in both forms, so a reader can index them directly.
        for (uint32_t o : offsets) raw32(o);
        out_.insert(out_.end(), names.begin(), names.end());
    }

    // ---- Sharing -----------------------------------------------------------

    // Answers true when the node was written before; else records its path
    // and opens its level of positions.
    bool enter(NodeId node) {
        // The current position is pushed before the lookup so that a new node's recorded path ends
        // with its own position. On a hit the push is undone, the stack is left as it was, and the
        // caller must not call leave.
        stack_.push_back(position_);
        if (paths_.count(node)) {
            stack_.pop_back();
            return true;
        }
        // A miss stores the path, and position_ restarts at 0 for the node's children. The caller
        // must pair this with one leave.
        paths_.emplace(node, stack_);
        position_ = 0;
        return false;
    }
    void leave() {
        position_ = stack_.back();
        stack_.pop_back();
    }
    void path_of(NodeId node) {
        const std::vector<int32_t>& p = paths_.at(node);
        // In compact form the caller has already written prefix_shared. In standard form the path
        // is introduced by its own reference_type word, followed by the path length and each
        // position.
        if (!compact_) raw32(reference_type);
        field(uint32_t(p.size()));
        for (int32_t i : p) field(uint32_t(i));
    }

    // An issue may be made of any text, but a stored name ends at its first
    // NUL, and the readers take only the UTF-8 that text decoding takes: a
    // name beyond that would read back cut, or not at all.
    static bool storable_name_q(std::string_view name) {
        // Each character is decoded in turn. Any status other than ok, or a NUL code point,
        // rejects the whole name.
        for (size_t i = 0; i < name.size();) {
            auto p = reinterpret_cast<const uint8_t*>(name.data()) + i;
            unicode::Utf8Char c = unicode::utf8_decode_lenient(p, name.size() - i);
            if (c.status != unicode::Utf8Status::ok || c.cp == 0) return false;
            i += c.length;
        }
        return true;
    }

    // Raises an access error with the id no_codec and never returns. A local copy of the value is
    // passed as the error's argument.
    [[noreturn]] void refuse(const Cell& v) {
        Cell arg = v;
        raise_error(err_cat::access, err_id::access::no_codec, &arg);
    }

    // ---- Values ------------------------------------------------------------

    void value(const Cell& v) {
        // Caps recursion depth. The Leave guard lowers nesting_ on every exit, including the early
        // return for op and errors raised below.
        if (nesting_ >= max_nesting) raise_error(err_cat::internal, err_id::internal::too_deep);
        ++nesting_;
        struct Leave {
            uint32_t& depth;
            ~Leave() { --depth; }
        } leave_level{nesting_};
        uint32_t t = type_of(v);
        // new_line_ is set per value and read by head, so each head must be emitted before any
        // child value overwrites the flag.
        new_line_ = v.header & header::new_line;
        if (compact_ && new_line_) byte(prefix_new_line);
        switch (t) {
            case type_none: case type_unset:
                head(t, false);
                break;
            case type_datatype:
                head(t, false);
                field(v.w1);
                break;
            case type_logic:
                // Compact form spends a single byte on a logic value. Standard form writes a head
                // followed by a 0 or 1 word.
                if (compact_) byte(v.w1 == 1 ? byte_true : byte_false);
                else head(t, false), raw32(v.w1 == 1);
                break;
            case type_integer: {
                auto i = int32_t(v.w2);
                // Integers from 0 to 63 become the single byte small_integer + i. Values such as
                // -1 or 64 take a head plus a zigzag field.
                if (compact_ && i >= 0 && i < 64) {
                    byte(uint8_t(small_integer + i));
                } else {
                    head(t, false);
                    signed_field(i);
                }
                break;
            }
            case type_char:
                head(t, false);
                field(v.w2);
                break;
            case type_pair:
                head(t, false);
                signed_field(int32_t(v.w2));
                signed_field(int32_t(v.w3));
                break;
            case type_point2d:
                head(t, false);
                // Point coordinates are written as raw 32-bit words in both forms.
                raw32(v.w1), raw32(v.w2);
                break;
            case type_point3d:
                head(t, false);
                raw32(v.w1), raw32(v.w2), raw32(v.w3);
                break;
            case type_float: case type_time: case type_percent:
                real(v);
                break;
            case type_date:
                // A compact date without the time bit needs only w1 and is written with the flag
                // clear. Otherwise the flag is set and all three words follow, which standard form
                // always does.
                if (compact_ && !(v.w1 & date_has_time)) {
                    head(t, false);
                    raw32(v.w1);
                } else {
                    head(t, true);
                    raw32(v.w1), raw32(v.w2), raw32(v.w3);
                }
                break;
            case type_typeset: {
                head(t, false);
                // The typeset's three words form a 12-byte map. Compact form drops trailing zero
                // bytes, so a map whose bits all lie in the first byte is written as the count 1
                // plus that one byte.
                uint8_t map[12];
                std::memcpy(map, &v.w1, 4), std::memcpy(map + 4, &v.w2, 4), std::memcpy(map + 8, &v.w3, 4);
                if (compact_) {
                    uint8_t n = 12;
                    while (n > 0 && map[n - 1] == 0) --n;
                    byte(n);
                    data(map, n);
                } else {
                    data(map, 12);
                }
                break;
            }
            case type_tuple: {
                // The tuple's byte count comes from the header. In compact form the flag marks a
                // size other than 3, and only then is the size byte written. For example, a 4-byte
                // tuple is the flagged head, the byte 4, and 4 data bytes.
                uint32_t n = (v.header & header::tuple_size_mask) >> header::tuple_size_shift;
                uint8_t b[12];
                std::memcpy(b, &v.w1, 4), std::memcpy(b + 4, &v.w2, 4), std::memcpy(b + 8, &v.w3, 4);
                if (compact_) {
                    head(t, n != 3);
                    if (n != 3) byte(uint8_t(n));
                    data(b, n);
                } else {
                    head(t, false, n << 8);
                    data(b, 12);
                }
                break;
            }
            case type_money: {
                // The sign is carried in the head, as the compact flag or the standard
                // std_negative bit. The three words follow unchanged.
                bool negative = v.header & money_sign;
                head(t, negative, negative ? std_negative : 0);
                raw32(v.w1), raw32(v.w2), raw32(v.w3);
                break;
            }
            case type_issue:
                // An issue's name must read back the same, or the value is refused before any of
                // its bytes are written.
                if (!storable_name_q(symbol_t::name(int32_t(v.w2)))) refuse(v);
                head(t, false);
                field(slot(int32_t(v.w2)));
                break;
            case type_native: case type_action:
                native(v, t);
                break;
            case type_op: {
                // Only a wrapped native, action or function is accepted. The wrapped type travels
                // in the header bits of the op's head.
                uint32_t wrapped = (v.header & header::op_type_mask) >> header::op_type_shift;
                if (wrapped != type_native && wrapped != type_action && wrapped != type_function) refuse(v);
                head(t, false, wrapped << header::op_type_shift);
                Cell inner = v;
                // The inner copy's header holds just the wrapped type, so the new-line bit is not
                // emitted a second time.
                inner.header = wrapped;
                value(inner);
                // Returning here skips the increment below, so the op and its inner record
                // together occupy one position.
                return;  // the wrapped record counted the position
            }
            case type_error:
                error(v);
                break;
            case type_word: case type_set_word: case type_lit_word: case type_get_word: case type_refinement:
                word(v, t);
                break;
            case type_object: case type_function:
                owner(v, t, false);
                break;
            case type_block: case type_paren: case type_path: case type_lit_path: case type_set_path:
            case type_get_path: case type_hash: case type_map: case type_string: case type_file: case type_url:
            case type_tag: case type_email: case type_ref: case type_binary: case type_vector: case type_bitset:
                series(v, t);
                break;
            case type_image:
                image(v);
                break;
            default:
                refuse(v);
        }
        // Counts this value as one position at the current level, which is the number later index
        // paths refer to.
        ++position_;
    }

    void real(const Cell& v) {
        uint32_t t = type_of(v);
        double d = cell_float(v);
        // A negative zero always goes as raw bits, because the integer shortcuts below would lose
        // its sign.
        bool negative_zero = d == 0 && std::signbit(d);
        if (compact_ && !negative_zero) {
            if (t == type_percent) {
                // The bound keeps d * 100 within int32: 21474836 * 100 = 2147483600.
                if (d >= -21474836.0 && d <= 21474836.0) {
                    double k = std::round(d * 100);  // halves away from zero
                    // The shortcut is used only when the hundredths reproduce d exactly. 0.25
                    // gives k = 25 and is written as the flagged field 25, while 0.123 gives 12,
                    // fails the check, and falls through to raw bits.
                    if (k / 100.0 == d) {
                        head(t, true);
                        signed_field(int32_t(k));
                        return;
                    }
                }
            } else if (d >= -2147483000.0 && d <= 2147483000.0 && d == std::trunc(d)) {
                // A whole number in range is written as a flagged signed field. For example, 3.0
                // becomes 3.
                head(t, true);
                signed_field(int32_t(d));
                return;
            }
        }
        head(t, false);
        // Otherwise the cell's w2 and w3 words are written unchanged, with the flag clear.
        raw32(v.w2), raw32(v.w3);
    }

    // Series records: the head index, then the whole buffer from its head.
    void series(const Cell& v, uint32_t t) {
        NodeId node = v.w2;
        memory::SeriesBuffer* b = memory::buffer_of(node);
        // Sharing is decided by the series node, so two values over the same buffer with different
        // heads share it.
        bool shared = enter(node);
        if (compact_ && shared) byte(prefix_shared);
        // Maps and bitsets have no head index of their own and are treated as 0.
        bool has_head = t != type_map && t != type_bitset;
        uint32_t index = has_head ? v.w1 : 0;
        uint32_t unit = b->unit();
        uint32_t bits = shared ? std_shared : 0;
        if (t == type_bitset && (b->flags & bitset_t::complemented)) bits |= std_complemented;
        // For text and vector types, standard form puts the buffer's unit width in bits 8 and up
        // of the header.
        if (t == type_string || t == type_file || t == type_url || t == type_tag || t == type_email ||
            t == type_ref || t == type_vector)
            bits |= unit << 8;
        // A bitset's flag means complemented; for the other types the flag means a nonzero head
        // index follows.
        if (t == type_bitset) head(t, bits & std_complemented, bits);
        else head(t, index != 0, bits);
        // Compact form omits a zero index, since the clear flag already says it is 0. Standard
        // form always writes the index, and for a map writes a 0 word in its place.
        if (has_head && (index != 0 || !compact_)) field(index);
        if (!compact_ && t == type_map) field(0);
        if (shared) {
            // A shared series is written as its head and index followed by its path. enter pushed
            // nothing in that case, so leave is skipped.
            path_of(node);
            return;
        }
        uint32_t length = b->length();
        switch (t) {
            case type_string: case type_file: case type_url: case type_tag: case type_email: case type_ref:
                // Compact text packs the length (in units) with a unit code in the two low bits.
                // For example, 5 units of width 2 give 5 << 2 | 1 = 21. The raw buffer bytes
                // follow.
                if (compact_) uleb(length << 2 | (unit == 1 ? 0 : unit == 2 ? 1 : 2));
                else raw32(length);
                data(b->head_ptr(), b->used());
                break;
            case type_binary: case type_bitset:
                // Binary data and bitsets give their length in bytes, not units.
                field(b->used());
                data(b->head_ptr(), b->used());
                break;
            case type_vector:
                if (compact_) {
                    // Compact vectors pack v.w3 above a two-bit unit code in one byte, then the
                    // element count.
                    byte(uint8_t(v.w3 << 2 | (unit == 1 ? 0 : unit == 2 ? 1 : unit == 4 ? 2 : 3)));
                    uleb(length);
                } else {
                    raw32(length);
                    raw32(v.w3);
                }
                data(b->head_ptr(), b->used());
                break;
            case type_map:
                map(node);
                break;
            default:
                field(length);
                // Block-like types write each cell as a nested value, so the elements are numbered
                // 0, 1, … within this node's level.
                for (uint32_t i = 0; i < length; ++i) value(*memory::cell_at(node, i));
        }
        leave();
    }

    // An image: its head index, then its size and every pixel as the four
    // stored bytes (B, G, R, A). The pixel record is what is shared; an image
    // without pixels has none and is always written whole, as 0 x 0.
    void image(const Cell& v) {
        NodeId record = v.w2;
        // Only a nonzero pixel record takes part in sharing. Without one, nothing is entered, and
        // leave is skipped at the end.
        bool shared = record && enter(record);
        if (compact_ && shared) byte(prefix_shared);
        head(type_image, v.w1 != 0, shared ? std_shared : 0);
        if (v.w1 != 0 || !compact_) field(v.w1);
        if (shared) {
            path_of(record);
            return;
        }
        const image_backend::Bitmap* bitmap = record ? image_backend::bitmap_of(record) : nullptr;
        uint32_t width = bitmap ? bitmap->width : 0, height = bitmap ? bitmap->height : 0;
        if (compact_) {
            uleb(width);
            uleb(height);
        } else {
            // Standard form packs the width into the low 16 bits and the height into the high 16
            // bits of one word.
            raw32(width | height << 16);
        }
        // The pixels are copied as they sit in memory. The assert ensures those bytes come out in
        // B, G, R, A order.
        static_assert(std::endian::native == std::endian::little, "pixels are stored as B, G, R, A bytes");
        if (bitmap) data(reinterpret_cast<const uint8_t*>(bitmap->pixels.data()), bitmap->pixels.size() * 4);
        if (record) leave();
    }

    // The live pairs only: a removed pair is marked in its value's header.
    void map(NodeId node) {
        // Cells are taken in key/value pairs; masking clears the low bit, so an odd trailing cell
        // is ignored.
        uint32_t n = memory::series_length(node) & ~1u;
        uint32_t live = 0;
        for (uint32_t i = 0; i < n; i += 2)
            if (memory::cell_at(node, i + 1)->header != map_t::removed_header) live += 2;
        field(live);
        for (uint32_t i = 0; i < n; i += 2) {
            if (memory::cell_at(node, i + 1)->header == map_t::removed_header) continue;
            value(*memory::cell_at(node, i));
            value(*memory::cell_at(node, i + 1));
        }
    }

    // The value that owns a context, when it is one the readers can rebuild.
    static bool writable_owner_q(NodeId ctx, Cell& owner) {
        // A null or global context cannot be rebuilt, and neither can a context whose self slot
        // holds something other than an object or function.
        if (!ctx || ctx == context_t::global_context) return false;
        owner = *context_t::self_slot(ctx);
        return type_of(owner) == type_object || type_of(owner) == type_function;
    }

    void word(const Cell& v, uint32_t t) {
        Cell owner;
        // Words whose context cannot be written are reduced to their symbol with std_word_flag
        // set.
        if (!writable_owner_q(v.w1, owner)) {
            // Read back bound to the global context.
            head(t, false, std_word_flag);
            field(slot(int32_t(v.w2)));
            return;
        }
        // Bound words are shared by their context node, so every later word of the same context
        // writes just a path.
        bool shared = enter(v.w1);
        if (compact_ && shared) byte(prefix_shared);
        head(t, true, shared ? std_shared : 0);
        field(slot(int32_t(v.w2)));
        // After the symbol slot comes w3 as a signed field, then either a path or the owner.
        signed_field(int32_t(v.w3));
        if (shared) {
            path_of(v.w1);
            return;
        }
        // The owner follows in full, on the word's own level of positions.
        uint32_t ot = type_of(owner);
        // The owner does not go through value, so it takes no position of its own. Its children
        // are numbered inside the word's level.
        bool events = ot == type_object && owner.w3;
        head(ot, events, events ? std_events : 0);
        owner_body(owner, ot);
        leave();
    }

    void owner(const Cell& v, uint32_t t, bool) {
        bool shared = enter(v.w1);
        // The events flag is set only when the object is written in full; a shared object is just
        // a path.
        bool events = t == type_object && v.w3 && !shared;
        if (compact_ && shared) byte(prefix_shared);
        head(t, events, (shared ? std_shared : 0) | (events ? std_events : 0));
        if (shared) {
            path_of(v.w1);
            return;
        }
        owner_body(v, t);
        leave();
    }

    void owner_body(const Cell& v, uint32_t t) {
        NodeId ctx = v.w1;
        if (t == type_object) {
            // An object writes w2, and when an events series is present, the w2 of its first two
            // cells.
            signed_field(int32_t(v.w2));
            if (v.w3) {
                signed_field(int32_t(memory::cell_at(v.w3, 0)->w2));
                signed_field(int32_t(memory::cell_at(v.w3, 1)->w2));
            }
        } else {
            // A function writes its spec length, then its body length (0 when the body is not a
            // block), before its context.
            field(memory::series_length(v.w2));
            Cell body = *memory::cell_at(v.w3, function_t::record::body);
            field(type_of(body) == type_block ? memory::series_length(body.w2) : 0);
        }
        context_body(ctx);
        if (t == type_function) {
            // The spec and body are written as values, at positions 0 and 1 inside the function.
            // Each is given a plain block header at head index 0, so no new-line bit or offset is
            // carried.
            Cell spec{type_block, 0, v.w2, 0};
            Cell body = *memory::cell_at(v.w3, function_t::record::body);
            // A body that is not a block is replaced by a block over a newly allocated node.
            if (type_of(body) != type_block) body = Cell{type_block, 0, memory::alloc_cells(1), 0};
            body.header = type_block;
            body.w1 = 0;
            value(spec);
            value(body);
        }
    }

    void context_body(NodeId ctx) {
        const Cell c = *context_t::context_cell(ctx);
        uint32_t kind = context_t::kind_of(c);
        bool on_stack = context_t::values_on_stack(c);
        bool object = c.header & header::context_object;
        uint32_t n = context_t::word_count(ctx);
        bool values = false;
        // Values held on the stack are not written, and the values flag stays clear when every
        // value is unset, leaving only the names.
        if (!on_stack) {
            for (uint32_t i = 0; i < n; ++i)
                if (type_of(*context_t::context_value_at(ctx, int32_t(i))) != type_unset) values = true;
        }
        if (compact_) {
            byte(type_context);
            byte(uint8_t(kind | (on_stack ? context_on_stack : 0) | (object ? context_object : 0) |
                         (values ? context_values : 0)));
        } else {
            raw32(type_context | kind << std_context_kind_shift | (object ? std_context_object : 0) |
                  (on_stack ? std_context_on_stack : 0) | (values ? std_context_values : 0));
        }
        field(n);
        // Each word of the context is written as its symbol-table slot.
        for (uint32_t i = 0; i < n; ++i) field(slot(int32_t(context_t::word_at(ctx, int32_t(i))->w2)));
        if (values) {
            for (uint32_t i = 0; i < n; ++i) value(*context_t::context_value_at(ctx, int32_t(i)));
        }
    }

    // A native's argument block is written in full on the native's own level:
    // index paths reach its elements through the native.
    void native(const Cell& v, uint32_t t) {
        head(t, false);
        // Writes the native's w1 plus one.
        field(v.w1 + 1);
        // A level of positions is opened without recording a path, so the native's argument block
        // can never be written as a reference. Index paths reach its elements through the native.
        stack_.push_back(position_);
        position_ = 0;
        bool line = new_line_;
        // The flag is saved and put back after the elements, each of which sets its own.
        new_line_ = false;
        uint32_t n = memory::series_length(v.w2);
        if (compact_) {
            byte(type_block);
        } else {
            raw32(type_block);
            // In standard form, the block's index word is 0.
            raw32(0);
        }
        field(n);
        for (uint32_t i = 0; i < n; ++i) value(*memory::cell_at(v.w2, i));
        new_line_ = line;
        leave();
    }

    void error(const Cell& v) {
        // An error's node gets a path on first sight, but the error is always written in full,
        // never as a reference.
        bool seen = paths_.count(v.w1);
        stack_.push_back(position_);
        if (!seen) paths_.emplace(v.w1, stack_);
        position_ = 0;
        head(type_error, false);
        Cell code = *error_t::field_at(v, error_t::field::code);
        // A code that is not an integer is written as 0.
        field(type_of(code) == type_integer ? code.w2 : 0);
        // The fields from arg1 through stack are written in order, each taking the next position
        // inside the error.
        for (uint32_t i = error_t::field::arg1; i <= error_t::field::stack; ++i) value(*error_t::field_at(v, i));
        leave();
    }

    bool compact_;
    bool new_line_ = false;
    std::vector<uint8_t> out_;
    std::vector<int32_t> symbols_;
    std::unordered_map<int32_t, uint32_t> slots_;
    // Maps each node to the positions leading to where it was first written.
    std::unordered_map<NodeId, std::vector<int32_t>> paths_;
    // Holds the positions of the enclosing values, outermost first.
    std::vector<int32_t> stack_;
    uint32_t nesting_ = 0;  // values being written, one inside the other
    // Counts the values already written at the current level.
    int32_t position_ = 0;
};

}  // namespace

std::vector<uint8_t> encode(const Cell& value, bool compact) {
    // Sets the global codec_q flag before writing.
    codec_q = true;
    Writer writer(compact);
    // Encodes the single value as an image with one root.
    return writer.image({&value, 1});
}

std::vector<uint8_t> encode_roots(std::span<const Cell> values, bool compact) {
    codec_q = true;
    Writer writer(compact);
    return writer.image(values);
}

}  // namespace vyr::vyrbin
