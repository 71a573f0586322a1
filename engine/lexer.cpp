// The lexer's scanning loop, its records and output buffer, containers,
// errors, trace events, and the scanners of the structural tokens (see
// lexer.h for the design and its invariants).
#include "engine/lexer.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/lexer_internal.h"
#include "engine/lexer_load.h"
#include "engine/lexer_scan.h"
#include "runtime/catch_codes.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/platform.h"
#include "runtime/unicode.h"

namespace vyr::lexer {

namespace {

// The shared output buffer starts with room for 1000 cells; new_cell doubles it each time it
// fills, so it grows 1000, 2000, 4000 and so on.
constexpr uint32_t initial_output_cells = 1000;
// Size of the shared scratch text area. ScratchUse takes slices from it while room remains and
// falls back to an allocation of its own otherwise.
constexpr uint32_t scratch_bytes = 100000;
constexpr uint32_t near_text_bytes = 30;

// One output buffer serves every active scan. A scan's cells lie between its head and tail
// indices, and a nested scan starts at its parent's tail. Scans keep indices rather than pointers
// because new_cell may move the buffer when it grows.
Cell* output = nullptr;
uint32_t output_capacity = 0;
// Used like a stack: ScratchUse takes room by raising scratch_used and puts the old value back
// when it ends, so nested string scans take successive slices.
uint8_t* scratch = nullptr;
uint32_t scratch_used = 0;
State* chain = nullptr;  // the first record; each record's `next` is the scan nested in it

// Allocates the two buffers on first use only. Every entry point calls it, so a scan never finds
// them missing, and later calls change nothing.
void ensure_buffers() {
    if (!output) {
        output = static_cast<Cell*>(platform::allocate(initial_output_cells * sizeof(Cell)));
        output_capacity = initial_output_cells;
    }
    if (!scratch) scratch = static_cast<uint8_t*>(platform::allocate(scratch_bytes));
}

// The collector hook: the cells built so far by every active scan, and the
// source and callback each scan holds.
void mark_states() {
    // Each active scan's cells from head to tail are marked, open-container markers included. Its
    // source and callback cells are marked too, so values held only by a scan in progress stay
    // alive.
    for (State* s = chain; s; s = s->next) {
        collector::mark_cells(output + s->head, output + s->tail);
        collector::mark_cells(&s->source, &s->source + 1);
        collector::mark_cells(&s->callback, &s->callback + 1);
    }
}

// Puts a record at the end of the chain for the lifetime of a scan.
class ChainLink {
public:
    // Appends the record after the last one and remembers that one as its parent. lexer_scan then
    // starts the new scan's cells at the parent's tail.
    explicit ChainLink(State* st) : st_(st) {
        State* last = chain;
        while (last && last->next) last = last->next;
        st->parent = last;
        if (last) last->next = st;
        else chain = st;
    }
    // Scans nest through calls, so the record dropped here is the last in the chain. Cutting its
    // parent's link removes it, or empties the chain when it was the only record.
    ~ChainLink() {
        if (st_->parent) st_->parent->next = nullptr;
        else chain = nullptr;
    }
    ChainLink(const ChainLink&) = delete;
    ChainLink& operator=(const ChainLink&) = delete;

private:
    State* st_;
};

// Containers that hold values. The path test relies on the path types being numbered as one range,
// from type_path to type_get_path.
bool is_block_kind(uint32_t kind) { return kind == type_block || kind == type_paren || kind == type_map; }
bool is_path_kind(uint32_t kind) { return kind >= type_path && kind <= type_get_path; }

// The marker of the innermost open container, or null at the top of the scan.
Cell* innermost_marker(State* st) { return st->container > st->head ? &output[st->container - 1] : nullptr; }

// Calls a routine under a catch of the quiet stop; false when it stopped.
bool guarded(Routine r, State* st, const uint8_t* start, const uint8_t* end, uint32_t flags, bool load) {
    // Only the lexer's own quiet stop is caught here. Any other unwind, such as a syntax error
    // raised in load mode, passes on to the caller.
    try {
        r(st, start, end, flags, load);
        return true;
    } catch (const Unwind& u) {
        if (u.code != catch_code::lexer_abort) throw;
        return false;
    }
}

// ---- Containers ----------------------------------------------------------------

void open_container(State* st, uint32_t kind, const uint8_t* start, const uint8_t* end) {
    // A two-value point being scanned cannot contain a container, so an opener inside one is an
    // error of that type.
    Cell* m = innermost_marker(st);
    if (m && marker_kind(*m) == type_point2d) lexer_error(st, start, end, type_point2d);
    uint32_t offset = uint32_t(start - st->input);
    // A traced open event that refuses the container leaves the output and the container index
    // untouched. path_open_scan detects the refusal by exactly that.
    if (st->traced && !lexer_event(st, event::open, int32_t(kind), nullptr, start, end)) return;
    // Markers are chained by distance. w1 holds how far back the enclosing container starts, w2
    // the kind, and w3 the opener's byte offset. Example: container 5 and tail 8 give back 3; the
    // marker lands at 8 and the container becomes 9. Closing it gives at 8 and restores container
    // 8 − 3 = 5.
    uint32_t back = st->tail - st->container;
    Cell* c = new_cell(st);
    *c = Cell{marker_type | (c->header & header::new_line), back, kind, offset};
    st->container = st->tail;
    st->start_state = start_normal;
}

// Closes the innermost container with `kind` (-1: whatever is open). Answers
// false when the close event's callback refused the close.
bool close_container(State* st, const uint8_t* start, const uint8_t* end, int32_t kind, bool quiet) {
    Cell* m = innermost_marker(st);
    uint32_t mkind = m ? marker_kind(*m) : 0;
    if (st->traced && !quiet) {
        // The close event names the closer's kind when nothing is open or when "]" meets an open
        // paren. Otherwise it names the kind that is open.
        int32_t reported = (!m || (mkind == type_paren && kind == type_block)) ? kind : int32_t(mkind);
        // The event spans from the opener recorded in the marker to the closer. Offsets are saved
        // first because the callback may move the text.
        const uint8_t* at = m ? st->input + m->w3 : start;
        uint32_t start_at = uint32_t(start - st->input), end_at = uint32_t(end - st->input);
        if (!lexer_event(st, event::close, reported, nullptr, at, end)) {
            st->start_state = start_normal;
            return false;
        }
        start = st->input + start_at;  // the text may have moved with its series
        end = st->input + end_at;
        // The marker is looked up again after the callback before it is checked.
        m = innermost_marker(st);
        mkind = m ? marker_kind(*m) : 0;
    }
    // A closer with nothing open. The kind is recorded so describe_error can name the delimiter.
    if (!m) {  // a stray closer
        st->error_container_kind = kind;
        lexer_error(st, start, end, code_missing);
    }
    // A close is accepted when the kind is -1 (close whatever is open), when it matches the open
    // kind, when "]" closes a map, or when a set-path close ends any of the three path kinds. For
    // example, "a/b:" ends an open path with kind type_set_path.
    bool accepted = kind < 0 || uint32_t(kind) == mkind || (mkind == type_map && kind == type_block) ||
                    ((mkind == type_lit_path || mkind == type_get_path || mkind == type_path) && kind == type_set_path);
    if (!accepted) {
        st->error_container_kind = int32_t(mkind);
        lexer_error(st, start, end, code_missing);
    }
    // Only a plain path turns into a set-path. A lit-path or get-path ended by ":" keeps its own
    // kind.
    uint32_t final_kind = (mkind == type_path && kind == type_set_path) ? type_set_path : mkind;
    // at is the marker's index, and count is the number of values stored after it.
    uint32_t at = st->container - 1;
    uint32_t count = st->tail - st->container;
    const uint8_t* opened = st->input + m->w3;
    // In load mode a map needs an even count, with every key at an even position being of a key
    // type. Example: "#[a 1 b]" holds 3 values and fails.
    if (final_kind == type_map && st->load_mode) {
        if (count % 2) lexer_error(st, opened, end, type_map);
        for (uint32_t i = 0; i < count; i += 2)
            if (!map_key_type(type_of(output[st->container + i]))) lexer_error(st, opened, end, type_map);
    }
    Cell marker = output[at];
    Cell value;
    // Outside load mode a map's contents are kept as a plain block.
    if (final_kind == type_map && st->load_mode) make_map(&value, output + st->container, count);
    else make_block(&value, output + st->container, count, final_kind == type_map ? type_block : final_kind);
    value.header |= marker.header & header::new_line;
    output[at] = value;
    // The finished value replaces the marker and everything after it. The enclosing container is
    // found again through the marker's back distance.
    st->container = at - marker.w1;
    st->tail = at + 1;
    st->token_type = int32_t(final_kind);
    // The next state stays in path scanning when the enclosing container is a path.
    st->start_state = resume_state(st);
    return true;
}

// ---- Errors ------------------------------------------------------------------

// Up to 30 bytes of the text from `start`, to its line end, never past the
// end of the input; a character cut by the limit is kept whole.
std::string near_text(const uint8_t* start, const uint8_t* end) {
    // The first loop stops at the end, at a line feed, or after 30 bytes. The second loop goes on
    // over UTF-8 continuation bytes. Example: 29 ASCII bytes and a 3-byte character; the first
    // loop stops 30 bytes in, and the second adds the 2 remaining bytes, giving 32.
    const uint8_t* p = start;
    while (p < end && *p != '\n' && uint32_t(p - start) < near_text_bytes) ++p;
    while (p < end && (*p & 0xC0) == 0x80 && *p != '\n') ++p;
    return std::string(reinterpret_cast<const char*>(start), size_t(p - start));
}

// Turns an internal error code into the syntax error reported to the user. A failure inside any
// path is reported as a bad character, whatever the code.
SyntaxError describe_error(State* st, const uint8_t* start, int32_t code) {
    SyntaxError e;
    e.line = st->line;
    e.near = near_text(start, st->input_end);
    if (is_path_kind(uint32_t(st->error_container_kind))) code = code_bad_char;
    switch (code) {
        case code_bad_char: e.id = syntax_id::bad_char; break;
        case code_malconstruct: e.id = syntax_id::malconstruct; break;
        case code_missing:
        case code_missing_at_end: {
            e.id = syntax_id::missing;
            // The byte that caused the error: the one at the scan position, or the input's last
            // byte when the position is at the end, or 0 for empty input.
            uint8_t current = st->pos < st->input_end ? *st->pos : st->input_end > st->input ? st->input_end[-1] : 0;
            // At the end of the input the byte counts as neither closer, so the expected delimiter
            // is the closer. A stray "]" or ")" makes the matching opener the expected one.
            if (code == code_missing_at_end) current = '_';
            uint32_t kind = uint32_t(st->error_container_kind);
            if (kind == type_block || kind == type_map) e.expected = current == ']' ? '[' : ']';
            else if (kind == type_paren || kind == type_point2d) e.expected = current == ')' ? '(' : ')';
            break;
        }
        default:
            e.id = syntax_id::invalid;
            e.type = code;
            break;
    }
    return e;
}

// Kept after the scan ends so that last_error can report it.
SyntaxError last_syntax_error;

// ---- Structural scanners -----------------------------------------------------------

void end_scan(State* st, const uint8_t*, const uint8_t*, uint32_t, bool) { st->pos = st->input_end; }

// The type comes from the state the token scanner was in before it failed. Inside a brace string
// the error is placed at the outer "{". A container kind is reported with a null start, so
// lexer_error places it at the innermost opener. The first of these calls that raises ends the
// routine.
void error_scan(State* st, const uint8_t* start, const uint8_t* end, uint32_t, bool) {
    uint32_t type = state_type[st->previous_state];
    if (st->brace_depth > 0 && st->brace_start) start = st->brace_start;
    if (type == 0) lexer_error(st, start, end, code_bad_char);
    if (is_block_kind(type) || is_path_kind(type)) lexer_error(st, nullptr, end, int32_t(type));
    lexer_error(st, start, end, int32_t(type));
}

// A "(" followed by a point literal starts the point state instead of a paren container. The
// token's line count is kept for the point value.
void open_scan(State* st, const uint8_t* start, const uint8_t* end, uint32_t, bool) {
    st->pos = end + 1;
    if (*end == '(' && point_literal_ahead(end + 1, st->input_end)) {
        st->point_line = st->token_lines;
        st->token_type = 0;
        st->start_state = start_point;
        return;
    }
    open_container(st, *end == '(' ? type_paren : type_block, start, end);
}

// The closer stays the current byte while it is checked: a missing
// delimiter is named from it.
void block_close_scan(State* st, const uint8_t* start, const uint8_t* end, uint32_t, bool) {
    // The offset after the closer is taken before the close, because a callback may move the text.
    uint32_t after = uint32_t(end - st->input) + 1;
    close_container(st, start, end, type_block, false);
    st->pos = st->input + after;
}

void paren_close_scan(State* st, const uint8_t* start, const uint8_t* end, uint32_t, bool) {
    uint32_t after = uint32_t(end - st->input) + 1;
    close_container(st, start, end, type_paren, false);
    st->pos = st->input + after;
}

void map_open_scan(State* st, const uint8_t* start, const uint8_t* end, uint32_t, bool) {
    st->pos = end + 1;
    open_container(st, type_map, start, end);
}

// Nested braces are only counted. Only the outermost one records the string's start, sends the
// open event, and sets the multiline flag when line feeds came before it.
void brace_open_scan(State* st, const uint8_t* start, const uint8_t* end, uint32_t flags, bool) {
    st->pos = end + 1;
    if (st->brace_depth == 0) {
        uint32_t start_at = uint32_t(start - st->input);
        if (st->traced) lexer_event(st, event::open, type_string, nullptr, start, end);
        st->brace_start = st->input + start_at;
        if (st->token_lines > 0) flags |= flag::multiline;
    }
    ++st->brace_depth;
    st->brace_flags |= flags;
    // The contents up to the matching "}" are read in a state of their own, where brackets are not
    // structure.
    st->start_state = start_brace_string;
}

// An inner "}" only lowers the depth. If the input ends right after it, the outer string is still
// open, and the error is placed at its "{".
void brace_close_scan(State* st, const uint8_t* start, const uint8_t* end, uint32_t flags, bool load) {
    st->pos = end + 1;
    st->brace_flags |= flags;
    if (st->brace_depth > 1) {
        --st->brace_depth;
        if (end + 1 >= st->input_end) lexer_error(st, st->brace_start, end, type_string);  // unclosed
        return;
    }
    // The brace state is reset before any event, so a callback sees a scan outside the string.
    st->brace_depth = 0;
    const uint8_t* open = st->brace_start;
    uint32_t all = st->brace_flags;
    st->brace_start = nullptr;
    st->brace_flags = 0;
    st->start_state = start_normal;
    uint32_t open_at = uint32_t(open - st->input), close_at = uint32_t(end - st->input);
    if (st->traced) lexer_event(st, event::close, type_string, nullptr, open, end + 1);
    open = st->input + open_at;
    end = st->input + close_at;
    // Outside load the string is only checked; the scan event has no say.
    if (!load) {
        string_scan(st, open, end, all, false);
        if (st->traced) lexer_event(st, event::scan, type_string, nullptr, open, end + 1);
        return;
    }
    // When loading, a refused scan event skips the load. A refused load event drops the value
    // again by moving the tail back.
    if (st->traced && !lexer_event(st, event::scan, type_string, nullptr, open, end + 1)) return;
    open = st->input + open_at;
    end = st->input + close_at;
    uint32_t before = st->tail;
    string_load(st, open, end, all, true);
    if (st->traced && st->tail > before) {
        Cell* c = &output[st->tail - 1];
        if (!lexer_event(st, event::load, int32_t(type_of(*c)), c, st->input + open_at, st->input + close_at + 1))
            st->tail = before;
    }
}

// The kind comes from the first byte: "'" gives a lit-path, ":" a get-path, and any other byte a
// plain path.
void path_open_scan(State* st, const uint8_t* start, const uint8_t* end, uint32_t flags, bool load) {
    uint32_t kind = *start == '\'' ? type_lit_path : *start == ':' ? type_get_path : type_path;
    uint32_t before = st->container;
    uint32_t start_at = uint32_t(start - st->input), end_at = uint32_t(end - st->input);
    open_container(st, kind, start, end);
    start = st->input + start_at;
    end = st->input + end_at;
    if (st->container == before) {  // the open event refused the path: the word stands alone
        st->pos = st->input + end_at;
        st->token_type = type_word;
        load_path_head(st, start, end, flags);
        return;
    }
    // The head word is read without its prefix byte and without the colon flag, since the colon
    // belongs to the path.
    const uint8_t* head = kind == type_path ? start : start + 1;
    load_path_head(st, head, end, flags & ~flag::colon);
    st->pos = st->input + end_at + 1;
    st->type_hint = type_word;
    st->start_state = start_path;
}

// start + 2 skips the "#(" of the construction. A cell is stored only when loading, but the token
// type is set in every mode.
void construct_scan(State* st, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    st->pos = end + 1;
    Construction c{};
    if (scan_construction(start + 2, end, registered_type_name, highest_registered_type(), c) != code_ok)
        lexer_error(st, start, end, code_malconstruct);
    switch (c.kind) {
        case Construction::logic_true:
        case Construction::logic_false: st->token_type = type_logic; break;
        case Construction::none: st->token_type = type_none; break;
        case Construction::unset: st->token_type = type_unset; break;
        case Construction::datatype: st->token_type = type_datatype; break;
    }
    if (load) make_construction(new_cell(st), c);
}

// Comments have no datatype, so the event reports the token kind negated, as lexer_loop does for
// untyped tokens.
void comment_scan(State* st, const uint8_t* start, const uint8_t* end, uint32_t, bool) {
    st->pos = end;
    if (st->traced) lexer_event(st, event::scan, -int32_t(kind_comment), nullptr, start, end);
}

// The first comma in a paren turns its marker into a point marker with a comma count of 1. Each
// further comma adds 1 to the count, kept from bit marker_comma_shift of w2. Example: "(1, 2, 3)"
// ends with a count of 2. A comma anywhere else is an error.
void comma_scan(State* st, const uint8_t* start, const uint8_t* end, uint32_t, bool) {
    st->pos = end + 1;
    Cell* m = innermost_marker(st);
    uint32_t kind = m ? marker_kind(*m) : 0;
    if (kind == type_paren) {
        m->w2 = type_point2d | (1u << marker_comma_shift);
    } else if (kind == type_point2d) {
        m->w2 += 1u << marker_comma_shift;
    } else {
        lexer_error(st, start, end, type_point2d);
    }
}

// After a segment of a path: the path goes on at a "/", ends at a byte that
// ends paths (a ":" there makes it a set-path), and any other byte is an error.
void path_continue(State* st) {
    // The path ends at the end of the input or at a byte of a class that ends paths. Kind -1
    // closes whatever path is open, and a ":" turns it into a set-path.
    const uint8_t* p = st->pos;
    const uint8_t* end = st->input_end;
    if (p >= end || path_end[byte_class[*p] & class_mask]) {
        int32_t kind = -1;
        if (p < end && *p == ':') {
            // ":/" after a segment is an error and does not start a new segment.
            if (p + 1 < end && p[1] == '/') lexer_error(st, nullptr, p + 1, type_path);
            kind = type_set_path;
            st->pos = p + 1;
        }
        close_container(st, p, st->pos, kind, false);
        return;
    }
    // A byte such as "}", "\" or a control byte after a segment must not be
    // taken for the "/" that continues the path.
    if (*p != '/' || p + 1 >= end) lexer_error(st, nullptr, p + 1, type_path);
    st->pos = p + 1;
}

// ---- The scanning loop ---------------------------------------------------------

// Moves past a token that is neither checked nor loaded (prescan mode, or a
// callback that refused it): past its closing byte where the token's last
// byte belongs to it, and always at least one byte on.
void skip_token(State* st, uint32_t state, const uint8_t* start) {
    // The position is set from the token's recorded end. Tokens whose last byte is a closing byte
    // of their own move one byte past it.
    const uint8_t* end = st->token_end;
    switch (kind_of_state(state)) {
        case kind_end: st->pos = st->input_end; return;
        case kind_block_open: case kind_block_close: case kind_paren_open: case kind_paren_close:
        case kind_brace_open: case kind_brace_close: case kind_map_open: case kind_construct: case kind_comma:
        case kind_string: case kind_char: case kind_binary: case kind_percent: case kind_tag:
            st->pos = end + 1;
            break;
        case kind_point:
            st->pos = end + 1;
            st->start_state = resume_state(st);
            break;
        case kind_file:
            // A quoted file token moves past its closing quote; an unquoted one stops at its end.
            st->pos = end - start >= 2 && start[1] == '"' ? end + 1 : end;
            break;
        default: st->pos = end; break;
    }
    // Moving at least one byte keeps the loop from reading the same token forever, and the clamp
    // keeps the position inside the input.
    if (st->pos <= start) st->pos = start + 1;
    if (st->pos > st->input_end) st->pos = st->input_end;
}

// The scanner of a structural token, in the mode of the scan. False when the
// loop is to end: a quiet stop that no callback asked to get over.
bool structural_token(State* st, Routine scanner, const uint8_t* start, uint32_t flags, bool load) {
    // The scanner runs in the scan's own mode, not the one asked for this token. After a quiet
    // stop the loop goes on only when loading and the stop came from a callback that refused an
    // error event.
    if (guarded(scanner, st, start, st->token_end, flags, st->load_mode)) return true;
    if (!load || !st->stopped_by_callback) return false;
    // The callback dropped the error: go on after the bad byte at least.
    if (st->pos <= start && start < st->input_end) st->pos = start + 1;
    return true;
}

// A value token: checked (unless nothing asks for the check before the
// load), then loaded when `load` is set and the callback lets it. False
// when the loop is to end.
bool value_token(State* st, const Routines& r, uint32_t start_at, uint32_t flags, bool load) {
    // A check runs unless the scan loads, the kind has no separate scanner, and no one listens for
    // scan events. When there is no scanner, the loader does the check with load set to false.
    const uint8_t* start = st->input + start_at;
    bool scan_event = st->traced && (st->tracer.mask & event::scan);
    if (!st->load_mode || r.scanner || scan_event) {
        bool checked = guarded(r.scanner ? r.scanner : r.loader, st, start, st->token_end, flags, false);
        // A quiet stop that no callback caused, such as an error in scan mode, ends the loop.
        if (!checked && !st->stopped_by_callback) return false;
        if (st->traced) {
            // A refused scan event, or a failed check, keeps the token from being loaded. The
            // start is recomputed because the text may have moved.
            load = load && checked && lexer_event(st, event::scan, st->token_type, nullptr, start, st->token_end);
            start = st->input + start_at;
        }
    }
    if (!load || !r.loader) return true;
    uint32_t before = st->tail;
    // A refused load event drops the new cell by moving the tail back to where it was.
    r.loader(st, start, st->token_end, flags, true);
    if (st->traced && st->tail > before) {
        Cell* c = &output[st->tail - 1];
        if (!lexer_event(st, event::load, int32_t(type_of(*c)), c, st->input + start_at, st->token_end))
            st->tail = before;
    }
    return true;
}

// In one-value and prescan modes: whether the output holds exactly one
// complete value at the top of the scan.
bool one_value_done(State* st, uint32_t state) {
    // No value is complete while a path or brace string is open or the token continues a path. In
    // prescan nothing is stored, so an empty output after a typed token counts as one value.
    if (st->token_type <= 0 || st->start_state == start_path || st->start_state == start_brace_string ||
        state == final_state(kind_path))
        return false;
    return st->tail == st->head || (st->tail == st->head + 1 && !is_marker(output[st->head]));
}

// Reads tokens one by one from the current position and sends each to its routine. It returns at
// the end of the input, after one value in one-value and prescan modes, or on a quiet stop that
// ends the scan.
void lexer_loop(State* st, bool one, bool prescan) {
    for (;;) {
        uint32_t start_state = st->start_state;
        Token tok = next_token(st->pos, st->input_end, start_state);
        st->line += tok.lines;
        st->pos = st->token_end = tok.end;
        // A value is marked as starting a new line by the line feeds before
        // it, not by those inside it (a multi-line string, a binary).
        st->token_lines = tok.lines_before;
        st->previous_state = tok.previous;
        st->type_hint = -1;
        st->error_container_kind = 0;
        st->stopped_by_callback = false;
        uint32_t state = tok.state;
        uint32_t kind = kind_of_state(state);
        const uint8_t* start = tok.start;
        st->token_type = state_type[state];
        bool scanned = false;
        // In prescan mode the structural tokens still run their scanners, so containers are
        // tracked. scanned keeps them from running a second time below.
        if (prescan && state <= first_value_state) {  // structure is followed even in prescan mode
            if (!guarded(routines[kind].scanner, st, start, st->pos, tok.flags, false)) return;
            scanned = true;
        }
        // A word token containing multi-byte lead bytes may start with Unicode blanks, which are
        // skipped. A token of nothing but blanks is passed over, or ends the scan when the input
        // ends there.
        if (state == final_state(kind_word) && (tok.flags & (flag::lead_2_3 | flag::lead_4))) {
            start = unicode_blank_skip(start, st->token_end);
            if (start == st->token_end) {  // only Unicode blanks
                if (st->pos < st->input_end) continue;
                state = final_state(kind_end);
                kind = kind_end;
                st->token_type = 0;
            }
        }
        // After a callback the text may have moved with its series: the
        // token start is taken again from its offset.
        uint32_t start_at = uint32_t(start - st->input);
        // In prescan mode a token goes past the skip only when a traced prescan event accepts it.
        // Bytes inside a brace string get no prescan event and always proceed.
        bool proceed = !prescan;
        if (st->traced) {
            int32_t type = st->token_type ? st->token_type : -int32_t(kind);
            proceed = start_state == start_brace_string ||
                      lexer_event(st, event::prescan, type, nullptr, start, st->token_end);
            start = st->input + start_at;
        }
        if (!proceed && !scanned) skip_token(st, state, start);
        if (proceed) {
            // A one-value scan in a mode other than load checks the token but does not load it.
            bool load = !(one && !st->load_mode);
            if (state < first_value_state) {
                if (!scanned && !structural_token(st, routines[kind].scanner, start, tok.flags, load)) return;
            } else if (!value_token(st, routines[kind], start_at, tok.flags, load)) {
                return;
            }
        }
        // After a token inside an open path, path_continue checks the next byte. Path and invalid
        // tokens are left to their own routines.
        if (st->start_state == start_path && state != final_state(kind_path) && state != final_state(kind_invalid))
            path_continue(st);
        if ((one || prescan) && one_value_done(st, state)) return;
        st->last_token_type = st->token_type;
        // The end of the input is a token of its own (callbacks see it); an
        // invalid token that reached the end ends the scan as well.
        if (state == final_state(kind_end) || (state == final_state(kind_invalid) && st->pos >= st->input_end))
            return;
    }
}

// The shape of the result once the loop has ended without an error.
void deliver(State* st, Cell* result, const Request& rq) {
    // In one-value mode without force_block, only the first value is delivered, alone. Otherwise
    // all values go out as one block, or are appended to the /into block.
    uint32_t count = st->tail - st->head;
    const Cell* cells = output + st->head;
    if (rq.one && !rq.force_block && count >= 1) {
        if (rq.into) append_to_block(*rq.into, cells, 1);
        else if (result) *result = cells[0];
        return;
    }
    if (rq.into) {
        append_to_block(*rq.into, cells, count);
    } else if (result) {
        Cell block;
        make_block(&block, cells, count, type_block);
        *result = block;
    }
}

// An error that ends a load keeps, in the /into block, the top-level values
// completed before it: those in front of the first container still open.
void deliver_before_error(State* st, const Request& rq) {
    // The values before the first marker are complete; anything from that marker on belongs to a
    // container that never closed.
    uint32_t end = st->head;
    while (end < st->tail && !is_marker(output[end])) ++end;
    append_to_block(*rq.into, output + st->head, end - st->head);
}

bool is_string_source(const Cell& source) {
    switch (type_of(source)) {
        case type_string: case type_file: case type_url: case type_tag: case type_email: case type_ref: return true;
        default: return false;
    }
}

// Gives the scratch text buffer's room back when a scan of a string ends.
class ScratchUse {
public:
    // Takes a slice of the shared scratch when it fits and its own allocation otherwise. Example:
    // used 0 and need 40000 gives the slice at 0 and used 40000; a nested need of 70000 exceeds
    // the 60000 left and gets its own memory.
    explicit ScratchUse(size_t need) : saved_(scratch_used) {
        if (scratch_bytes - scratch_used >= need) {
            text_ = scratch + scratch_used;
            scratch_used += uint32_t(need);
        } else {
            own_ = static_cast<uint8_t*>(platform::allocate(need));
            text_ = own_;
        }
    }
    // Putting back the saved level frees the slice. Slices are freed in the reverse order of
    // taking, as scans nest.
    ~ScratchUse() {
        scratch_used = saved_;
        if (own_) platform::release(own_);
    }
    ScratchUse(const ScratchUse&) = delete;
    ScratchUse& operator=(const ScratchUse&) = delete;
    uint8_t* text() const { return text_; }

private:
    uint32_t saved_;
    uint8_t* text_ = nullptr;
    uint8_t* own_ = nullptr;
};

}  // namespace

// ---- Shared with the loaders ----------------------------------------------------

const Routines routines[kind_count + 1] = {
    {nullptr, nullptr},
    {end_scan, nullptr},                    // 1 end of input
    {error_scan, nullptr},                  // 2 invalid token
    {open_scan, nullptr},                   // 3 [
    {block_close_scan, nullptr},            // 4 ]
    {open_scan, nullptr},                   // 5 (
    {paren_close_scan, nullptr},            // 6 )
    {brace_open_scan, nullptr},             // 7 {
    {brace_close_scan, nullptr},            // 8 }
    {map_open_scan, nullptr},               // 9 #[
    {path_open_scan, nullptr},              // 10 word/
    {construct_scan, nullptr},              // 11 #(...)
    {comment_scan, nullptr},                // 12 ;
    {comma_scan, nullptr},                  // 13 ,
    {string_scan, string_load},             // 14 "..."
    {word_scan, word_load},                 // 15 word
    {issue_scan, word_load},                // 16 #issue
    {nullptr, integer_load},                // 17
    {nullptr, refinement_load},             // 18
    {nullptr, char_load},                   // 19
    {nullptr, file_load},                   // 20
    {nullptr, binary_load},                 // 21
    {nullptr, percent_load},                // 22
    {nullptr, float_load},                  // 23
    {nullptr, float_special_load},          // 24
    {nullptr, tuple_load},                  // 25
    {nullptr, date_load},                   // 26
    {nullptr, pair_load},                   // 27
    {nullptr, point_load},                  // 28
    {nullptr, time_load},                   // 29
    {nullptr, money_load},                  // 30
    {nullptr, tag_load},                    // 31
    {nullptr, url_load},                    // 32
    {nullptr, email_load},                  // 33
    {nullptr, hex_integer_load},            // 34
    {nullptr, raw_string_load},             // 35
    {nullptr, ref_load},                    // 36
};

Cell* out_cell(uint32_t index) { return &output[index]; }

// The state after a container closes: path scanning when the enclosing container is a path, normal
// scanning otherwise.
uint32_t resume_state(State* st) {
    Cell* m = innermost_marker(st);
    return m && !is_block_kind(marker_kind(*m)) ? start_path : start_normal;
}

// Doubles the buffer when it is full, so pointers into output taken earlier may no longer be
// valid. A cell gets the new-line bit when line feeds came before the current token.
Cell* new_cell(State* st) {
    if (st->tail >= output_capacity) {
        void* grown = platform::reallocate(output, size_t(output_capacity) * 2 * sizeof(Cell));
        if (!grown) raise_no_memory();
        output = static_cast<Cell*>(grown);
        output_capacity *= 2;
    }
    Cell* c = &output[st->tail++];
    *c = Cell{type_unset | (st->token_lines > 0 ? header::new_line : 0u), 0, 0, 0};
    return c;
}

void stop() { throw_code(catch_code::lexer_abort); }

// Outside load mode errors are quiet: the token becomes an error and the scan stops. In load mode
// the error is described, offered to a traced callback, and raised.
void lexer_error(State* st, const uint8_t* start, const uint8_t* end, int32_t code) {
    if (!st->load_mode) {
        st->token_type = type_error;
        stop();
    }
    // With no start given, the error is placed at the innermost container's opener, or at the
    // start of the input.
    if (!start) {
        Cell* m = innermost_marker(st);
        start = m ? st->input + m->w3 : st->input;
    }
    if (st->traced) {
        // The event names the first known type: the code itself when positive, then the container,
        // the token, and the hint, with error as the default.
        int32_t type = code > 0                        ? code
                       : st->error_container_kind > 0 ? st->error_container_kind
                       : st->token_type > 0           ? st->token_type
                       : st->type_hint > 0            ? st->type_hint
                                                      : int32_t(type_error);
        Cell* m = innermost_marker(st);
        // An open path is closed quietly first, so the error event sees the path as one value.
        if (st->start_state == start_path && m && is_path_kind(marker_kind(*m))) {
            uint32_t start_at = uint32_t(start - st->input), end_at = uint32_t(end - st->input);
            close_container(st, start, end, -1, true);
            start = st->input + start_at;
            end = st->input + end_at;
        }
        last_syntax_error = describe_error(st, start, code);
        // A callback that refuses the error event makes the stop quiet and marks it, and the loop
        // can then go on past the bad byte.
        if (!lexer_event(st, event::error, type, nullptr, start, end)) {
            st->stopped_by_callback = true;
            stop();
        }
    } else {
        last_syntax_error = describe_error(st, start, code);
    }
    // The cells of the scan are dropped by lexer_scan as the error passes.
    raise_syntax_error(last_syntax_error);
}

// Sends one event to the tracer when its bit is in the mask, and returns the callback's answer.
// The callback may move the text or change the position it was given.
bool lexer_event(State* st, uint32_t ev, int32_t type, const Cell* value, const uint8_t* start,
                 const uint8_t* end) {
    if (!st->traced || !(st->tracer.mask & ev)) return true;
    if (ev == event::scan) {
        // A scan event for an invalid token is sent as an error event.
        if (type == -int32_t(kind_invalid)) {
            ev = event::error;
            type = type_error;
        }
        // Point tokens are reported from the byte before their start, so the "(" is included.
        if (type == type_point2d || type == type_point3d) --start;
    } else if (ev == event::prescan) {
        // A "(" that starts a point literal gets no prescan event of its own.
        if (start < st->input_end && *start == '(' && point_literal_ahead(start + 1, st->input_end)) return true;
        if (type == type_error && st->brace_depth > 0 && st->brace_start) start = st->brace_start;
        if (type == type_point2d) {
            --start;
            ++end;
        }
    }
    start = std::clamp(start, st->input, st->input_end);
    end = std::clamp(end, start, st->input_end);
    // Open events and prescan events for untyped tokens give the callback the token's start as the
    // position; all other events give its end.
    bool at_start = ev == event::open || (ev == event::prescan && type <= 0);
    TraceEvent te{ev,
                  type,
                  value,
                  uint32_t(start - st->input),
                  uint32_t(end - st->input),
                  st->line,
                  uint32_t((at_start ? start : end) - st->input)};
    uint32_t position = te.position;
    const uint8_t* input = st->input;
    bool go = st->tracer.fn(st->tracer.context, te, position);
    // When the callback moved the text, every pointer into it shifts by the same distance.
    if (st->input != input) {  // the text moved with its series
        ptrdiff_t delta = st->input - input;
        st->input_end += delta;
        st->pos += delta;
        st->token_end += delta;
        if (st->brace_start) st->brace_start += delta;
    }
    // A position changed by the callback becomes the next place to scan, clamped to the end of the
    // input.
    if (position != te.position) st->pos = st->input + std::min<size_t>(position, size_t(st->input_end - st->input));
    return go;
}

// ---- Entry points ------------------------------------------------------------------

int32_t lexer_scan(Cell* result, const Request& rq, uint32_t* consumed) {
    ensure_buffers();
    State st;
    ChainLink link(&st);
    // A nested scan's cells start above everything its parent has stored, so the parent's values
    // stay in place.
    st.head = st.container = st.tail = st.parent ? st.parent->tail : 0;
    st.input = st.pos = st.token_end = rq.text;
    st.input_end = rq.text + rq.length;
    st.source = rq.source ? *rq.source : Cell{type_unset, 0, 0, 0};
    st.callback = Cell{type_unset, 0, 0, 0};
    st.load_mode = rq.mode == Mode::load;
    collector::AddressRoot input_root(st.input);
    // A Vyr callback gets a tracer built from it. Otherwise a C++ tracer is used when one is
    // given. Without either, no events are sent.
    if (rq.callback) {
        st.callback = *rq.callback;
        st.tracer = callback_tracer(&st, *rq.callback);
        st.traced = true;
    } else if (rq.tracer && rq.tracer->fn) {
        st.tracer = *rq.tracer;
        st.traced = true;
    }

    // Failures other than the quiet stop are held, not rethrown at once, so the consumed count and
    // any partial /into values are still delivered first.
    std::exception_ptr pending;
    try {
        lexer_loop(&st, rq.one, rq.mode == Mode::prescan);
    } catch (const Unwind& u) {
        if (u.code != catch_code::lexer_abort) pending = std::current_exception();
    } catch (...) {
        pending = std::current_exception();
    }
    int32_t type = st.token_type;
    if (!pending) {
        try {
            // A container still open at the end is an error of the missing kind. In prescan mode
            // an open path is not an error, and the scan answers with the path's kind.
            if (Cell* m = innermost_marker(&st)) {  // a container is still open
                if (rq.mode == Mode::prescan && st.start_state == start_path && st.token_type != type_error) {
                    type = int32_t(marker_kind(*m));
                } else {
                    st.error_container_kind = int32_t(marker_kind(*m));
                    lexer_error(&st, st.input + m->w3, st.input_end, code_missing_at_end);
                }
            }
            if (rq.mode != Mode::scan) deliver(&st, result, rq);
        } catch (const Unwind& u) {
            if (u.code != catch_code::lexer_abort) {
                pending = std::current_exception();
            } else {  // the missing delimiter was reported quietly
                type = st.token_type;
                if (result && !rq.into) make_none(result);
            }
        } catch (...) {
            pending = std::current_exception();
        }
    }
    // Consumed counts characters for string-like sources and bytes for other sources.
    if (consumed) {
        size_t bytes = size_t(std::min(st.pos, st.input_end) - st.input);
        *consumed = is_string_source(st.source) ? uint32_t(unicode::utf8_count_chars(st.input, st.input + bytes))
                                                : uint32_t(bytes);
    }
    if (pending) {
        // A failed load into a block keeps the values completed before the error.
        if (rq.into && rq.mode == Mode::load && !rq.one) deliver_before_error(&st, rq);
        std::rethrow_exception(pending);
    }
    return type;
}

int32_t lexer_scan_string(Cell* result, const Cell& string, int32_t length, Request rq, uint32_t* consumed) {
    ensure_buffers();
    memory::SeriesBuffer* b = memory::buffer_of(string.w2);
    uint32_t unit = b->unit();
    uint32_t total = b->length();
    // The start index is clamped to the length and the count is cut to what is left. Example:
    // length 10 and index 4 give 6 available; a request for 20, or any negative length, reads
    // those 6.
    uint32_t index = std::min(string.w1, total);
    uint32_t available = total - index;
    // A length past the tail is cut to it: the text is never read beyond it.
    uint32_t count = length < 0 ? available : std::min(uint32_t(length), available);
    // The text is converted to UTF-8 in scratch room sized for count units of this width. The room
    // is given back when the scan returns.
    ScratchUse room(unicode::utf8_conversion_size(count, unit));
    b = memory::buffer_of(string.w2);
    size_t bytes = unicode::utf8_encode_units(b->head_ptr() + size_t(index) * unit, count, unit, room.text(), false,
                                              false);
    Cell source = string;
    rq.text = room.text();
    rq.length = uint32_t(bytes);
    rq.source = &source;
    return lexer_scan(result, rq, consumed);
}

void lexer_init() {
    ensure_buffers();
    // Removing before adding keeps a repeated init from registering the hook twice.
    collector::remove_mark_callback(mark_states);
    collector::add_mark_callback(mark_states);
}

uint32_t active_scans() {
    uint32_t n = 0;
    for (State* s = chain; s; s = s->next) ++n;
    return n;
}

const SyntaxError& last_error() { return last_syntax_error; }

// The scan caches one pair of byte offset and character count, and counts only the bytes between
// the cached offset and the one asked for, in either direction. Example: a cache at byte 10 with 8
// characters, asked for byte 15, counts just the characters in bytes 10 to 15.
uint32_t char_offset(State* st, uint32_t byte_offset) {
    byte_offset = std::min(byte_offset, uint32_t(st->input_end - st->input));
    if (byte_offset >= st->cache_pos)
        st->cache_count += uint32_t(unicode::utf8_count_chars(st->input + st->cache_pos, st->input + byte_offset));
    else
        st->cache_count -= uint32_t(unicode::utf8_count_chars(st->input + byte_offset, st->input + st->cache_pos));
    st->cache_pos = byte_offset;
    return st->cache_count;
}

uint32_t byte_offset_of_chars(const State* st, uint32_t chars) {
    return uint32_t(unicode::utf8_skip_chars(st->input, st->input_end, chars) - st->input);
}

}  // namespace vyr::lexer
