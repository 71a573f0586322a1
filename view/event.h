// event!: what the GUI dispatcher hands to handlers and actors.
//
// Two kinds share one cell layout:
//   header  type id 54; header::event_in_block set when the event stores its
//           own values (made from a block by a script);
//   w1      the event type id (1-38; 0 for an event made without a type);
//   w2      stored-values event: the node of a 4-cell block
//           [face window offset picked], or 0 when none was given;
//           back-end event: the back end's message id (an index into its
//           own table, never an address);
//   w3      flags: bits 0-15 the key code, modifier and button bits above.
//
// The fields of a back-end event are read through the back end's accessors
// at the moment a script asks; until a back end installs them, such an event
// reads as one with no values (face none, offset 0x0, key none, picked 0).
// Every read of `flags` answers a new block, so that a kept block never
// changes under its holder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/cell.h"

namespace vyr::event_t {

// Event type ids, as the type words number them.
inline constexpr uint32_t type_count = 38;
inline constexpr uint32_t type_close = 28;

// Flag bits of w3.
namespace flag {
inline constexpr uint32_t key_mask = 0xFFFF;
inline constexpr uint32_t special_key = 0x1;  // back-end events: the key is a named key
inline constexpr uint32_t control = 0x10000000;
inline constexpr uint32_t shift = 0x20000000;
inline constexpr uint32_t alt = 0x40000000;
inline constexpr uint32_t command = 0x80000000;
inline constexpr uint32_t away = 0x04000000;
inline constexpr uint32_t down = 0x02000000;
inline constexpr uint32_t mid_down = 0x01000000;
inline constexpr uint32_t alt_down = 0x00800000;
inline constexpr uint32_t aux_down = 0x00400000;
}  // namespace flag

// Field indices, as `pick` numbers them.
enum Field : int32_t {
    field_type = 1, field_face, field_window, field_offset, field_key, field_picked, field_flags,
    field_away_q, field_down_q, field_mid_down_q, field_alt_down_q, field_aux_down_q, field_ctrl_q,
    field_shift_q, field_orientation,
};
inline constexpr int32_t field_count = 15;

// What the back end fills in to serve its own events. Each reader answers one
// field of the message `message` (w2 of a back-end event) into `out`; the
// flags and type live in the event cell itself. A null reader (or no back end
// at all) answers that field's empty value.
struct Backend {
    void (*face)(uint32_t message, Cell* out) = nullptr;
    void (*window)(uint32_t message, Cell* out) = nullptr;
    void (*offset)(uint32_t message, Cell* out) = nullptr;
    // The key: a char!, or a key-name word when `flags` has special_key.
    void (*key)(uint32_t message, uint32_t flags, Cell* out) = nullptr;
    // The picked value: an integer!, or a float! wheel delta for wheel events.
    void (*picked)(uint32_t message, uint32_t type, Cell* out) = nullptr;
    // Passes an event to the back end's queue; answers whether it took it.
    bool (*send)(const Cell& event, bool queued) = nullptr;
};

// Installs the back end's readers (null removes them). The table is copied.
void install_backend(const Backend* backend);

// A back-end event of the type with the message and flags.
Cell make_backend_event(uint32_t type, uint32_t message, uint32_t flags);

// Reads field `field` (1-15) of the event into `out`.
void read_field(const Cell& event, int32_t field, Cell* out);

// The type word of a type id, or none for 0 and unknown ids.
Cell type_name_word(uint32_t type);

// ---- Actions -------------------------------------------------------------------

Cell* make(Cell* proto, Cell* spec, uint32_t type);
int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget);
int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget, int32_t indent);
Cell* path_access(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* grand_parent, Cell* previous,
                  int32_t index, bool case_, bool get, bool tail, bool event);
int32_t compare(Cell* a, Cell* b, int32_t op);
Cell* pick(Cell* value, int32_t index, Cell* index_cell);

// Start-up: registers event! with the registry (type id 54, no parent).
void init();
// Start-up, once the symbol table exists: interns the type, flag and field
// words.
void make_words();
// Start-up (boot step): the routines of the GUI engine (`send-event-os`).
void make_routines(const Cell& specs);
std::vector<std::string> routine_names();

}  // namespace vyr::event_t
