// Start-up's boot step: turns the embedded boot sources into the built-in
// values of the global context.
//
// Stands in for the decoding of a boot image: the type-name words get their
// datatype! values, `make` is bootstrapped so that the sources can make
// values, the library's routines are made, then each boot source is loaded
// and evaluated after its `Vyr [...]` header (engine/source.h) in the order
// of boot/boot_sources.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "boot/boot_sources.h"
#include "runtime/cell.h"

namespace vyr::boot {

// The series room that start-up needs: the runtime's tables and the boot
// code allocate about 2.1 MB, nearly all of which stays live. With the heap
// sized for it up front (the first frame and one more, taken on huge pages),
// start-up runs no collection and faults its heap in a few pages at a time.
inline constexpr size_t boot_heap_bytes = size_t(5) << 19;
// Sizes the heap for start-up; right after the first frames are made.
void reserve_boot_heap();

// Every datatype's name word holds its datatype! value, also the types whose
// modules are not registered yet (so that typesets and specs may name them).
void define_type_words();
// A provisional `make` action! (slot 1), through which the first source
// makes values before the actions source gives `make` its full spec.
void bootstrap_make();
// Loads a source's text into a new block whose words are bound to the
// global context, its index past the `Vyr [...]` header.
Cell load_source(const Source& source);
// Runs the boot step: all of the above, then every source evaluated in
// order. An error in a source propagates as the Unwind exception.
void run_boot_script();

}  // namespace vyr::boot
