// The platform layer for Linux.
#include "runtime/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "runtime/catch_codes.h"
#include "runtime/float_text.h"
#include "runtime/print_hooks.h"
#include "runtime/runtime_error.h"
#include "runtime/unicode.h"

namespace vyr::platform {

// ---- Start-up ------------------------------------------------------------

namespace {
// Set by io_init from whether standard output is a terminal; end_on_output_failure reads it to
// treat a terminal that hung up as the end of input.
bool is_console = false;
int out_fd = STDOUT_FILENO;
// Set first by end_on_output_failure, so that any write_all reached while the process ends returns
// at once instead of failing again.
bool output_ending = false;
// The arguments as passed to set_command_line; the pointers are kept, not copies of the texts.
int saved_argc = 0;
char** saved_argv = nullptr;
}  // namespace

namespace {
// Null until the terminal module installs one, and restore_terminal does nothing until then.
TerminalRestorer terminal_restorer = nullptr;
}  // namespace

void io_init() { is_console = isatty(STDOUT_FILENO) == 1; }

void restore_terminal() {
    // Reads the pointer once into a local, so the test and the call use the same value.
    if (TerminalRestorer r = terminal_restorer) r();
}
void set_terminal_restorer(TerminalRestorer restorer) { terminal_restorer = restorer; }
bool console_p() { return is_console; }

void set_command_line(int argc, char** argv) {
    saved_argc = argc;
    saved_argv = argv;
}
int arg_count() { return saved_argc; }
const char* const* arg_vector() { return saved_argv; }

void set_output_fd(int fd) { out_fd = fd; }
int output_fd() { return out_fd; }

// ---- Raw allocation list ------------------------------------------------

namespace {
// The header in front of every raw block.
struct RawBlock {
    RawBlock* prev;
    RawBlock* next;
    size_t size;
    // With the three fields above, this makes the header 32 bytes on a 64-bit target, so the
    // payload at b + 1 keeps the 16-byte alignment of the malloc result.
    size_t pad;  // keeps the payload 16-byte aligned
};
static_assert(sizeof(RawBlock) % 16 == 0);

// Doubly linked list of every live block in order of allocation; block_count follows its length.
RawBlock* first_block = nullptr;
RawBlock* last_block = nullptr;
size_t block_count = 0;

void link_block(RawBlock* b) {
    b->prev = last_block;
    b->next = nullptr;
    if (last_block) last_block->next = b; else first_block = b;
    last_block = b;
    ++block_count;
}

void unlink_block(RawBlock* b) {
    if (b->prev) b->prev->next = b->next; else first_block = b->next;
    if (b->next) b->next->prev = b->prev; else last_block = b->prev;
    --block_count;
}

// Linear search by payload address, so release and reallocate take longer as more blocks are live;
// an address the list never handed out gives null.
RawBlock* find_block(void* payload) {
    for (RawBlock* b = first_block; b; b = b->next)
        if (b + 1 == payload) return b;
    return nullptr;
}

[[noreturn]] void out_of_memory(uint32_t where) {
    runtime_error_quit(runtime_error_no::out_of_memory, where);
}
}  // namespace

void* allocate(size_t n) {
    // Header and payload come from one malloc call; the caller sees only the bytes after the
    // header.
    auto* b = static_cast<RawBlock*>(std::malloc(sizeof(RawBlock) + n));
    if (!b) out_of_memory(VYR_CODE_POSITION());
    b->size = n;
    link_block(b);
    return b + 1;
}

void* allocate_zeroed(size_t n) {
    void* p = allocate(n);
    std::memset(p, 0, n);
    return p;
}

void* reallocate(void* block, size_t n) {
    if (!block) return allocate(n);
    if (n == 0) {
        release(block);
        return nullptr;
    }
    RawBlock* b = find_block(block);
    // A pointer not on the list gets a fresh block of n bytes, and the old memory is left as it
    // is.
    if (!b) return allocate(n);
    // realloc may free the old header, so its neighbours are read before the call and relinked to
    // the new address after it; the count stays unchanged because the block stays on the list.
    RawBlock* prev = b->prev;
    RawBlock* next = b->next;
    auto* moved = static_cast<RawBlock*>(std::realloc(b, sizeof(RawBlock) + n));
    if (!moved) out_of_memory(VYR_CODE_POSITION());
    if (prev) prev->next = moved; else first_block = moved;
    if (next) next->prev = moved; else last_block = moved;
    moved->size = n;
    return moved + 1;
}

void release(void* block) {
    if (!block) return;
    RawBlock* b = find_block(block);
    if (!b) return;
    unlink_block(b);
    std::free(b);
}

// Reads each successor before freeing the block, since the header is gone once freed, then empties
// the list in one step instead of unlinking block by block.
void release_all_allocations() {
    RawBlock* b = first_block;
    while (b) {
        RawBlock* next = b->next;
        std::free(b);
        b = next;
    }
    first_block = last_block = nullptr;
    block_count = 0;
}

size_t allocation_count() { return block_count; }

size_t allocation_bytes() {
    size_t total = 0;
    // Counts header and payload: one 100-byte block gives 32 + 100 = 132 on a 64-bit target.
    for (RawBlock* b = first_block; b; b = b->next) total += sizeof(RawBlock) + b->size;
    return total;
}

// ---- Console writers ----------------------------------------------------

// Output that cannot be written ends the run: everything printed from then on
// would be lost while the run reported success.
void end_on_output_failure(int error) {
    output_ending = true;
    restore_terminal();
    if (error == EPIPE) {
        // The reader went away: end quietly, as the pipe's signal does when
        // it is not blocked or ignored.
        signal(SIGPIPE, SIG_DFL);
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
        raise(SIGPIPE);
        // Reached only if the raised signal did not end the process; 128 plus the signal number is
        // the status a shell shows for a process killed by that signal.
        _exit(128 + SIGPIPE);
    }
    // A terminal that hung up is gone as a closed pipe is: the session ends
    // as at the end of its input.
    if (error == EIO && is_console && out_fd == STDOUT_FILENO) _exit(0);
    char report[200];
    int n = snprintf(report, sizeof report, "*** Cannot write to standard output: %s\n", strerror(error));
    // snprintf returns the length it wanted, so the write is clipped to the bytes actually in the
    // buffer, without the terminating zero; a negative result writes nothing.
    if (n > 0) (void)!::write(STDERR_FILENO, report, std::min(size_t(n), sizeof report - 1));
    _exit(output_failure_status);
}

namespace {
constexpr size_t out_buffer_size = 1024;
// put flushes once more than 1020 bytes are held; an encoded code point takes at most 4 bytes, so
// a put starting at 1020 ends at 1024 at most, which still fits.
constexpr size_t out_flush_at = 1020;

void write_all(const unsigned char* p, size_t n) {
    if (output_ending) return;  // the report and the exit are under way
    while (n > 0) {
        // write may take fewer bytes than asked; the loop resumes after the part written, and an
        // interrupted call is retried.
        ssize_t w = ::write(out_fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            // Never returns, so a negative w never reaches the pointer step below.
            end_on_output_failure(errno);
        }
        p += w;
        n -= size_t(w);
    }
}

// Accumulates UTF-8 bytes and writes them in batches.
struct OutBuffer {
    unsigned char bytes[out_buffer_size];
    size_t used = 0;
    void put(uint32_t cp) {
        used += unicode::utf8_encode(cp, bytes + used);
        if (used > out_flush_at) flush();
    }
    void flush() {
        write_all(bytes, used);
        used = 0;
    }
};
}  // namespace

// Each call has its own buffer, flushed before it returns, so nothing stays pending between calls.
void write_text(const void* data, size_t length, unsigned unit, bool line_end) {
    OutBuffer out;
    const auto* p = static_cast<const unsigned char*>(data);
    switch (unit) {
        case 1:
            for (size_t i = 0; i < length; ++i) out.put(p[i]);
            break;
        case 2:
            // Each 2- or 4-byte unit is read in host byte order and passed as one code point; a
            // trailing partial unit is skipped, e.g. length 5 with unit 2 reads two units.
            for (size_t i = 0; i + 1 < length; i += 2) {
                uint16_t u;
                std::memcpy(&u, p + i, 2);
                out.put(u);
            }
            break;
        case 4:
            for (size_t i = 0; i + 3 < length; i += 4) {
                uint32_t u;
                std::memcpy(&u, p + i, 4);
                out.put(u);
            }
            break;
        default:
            // Any unit other than 1, 2 or 4 ends the run through runtime_error_quit.
            runtime_error_quit(runtime_error_no::no_switch_match, VYR_CODE_POSITION());
    }
    if (line_end) out.put('\n');
    out.flush();
}

// ---- Runtime print ------------------------------------------------------

std::string format_item(const PrintItem& item) {
    char buf[64];
    switch (item.kind) {
        // Logic and text return directly; the other kinds format into buf and share the return at
        // the end.
        case PrintItem::logic: return item.i ? "true" : "false";
        case PrintItem::integer: snprintf(buf, sizeof buf, "%lld", (long long)item.i); break;
        // One character, made into a zero-terminated string by hand.
        case PrintItem::byte_char: buf[0] = char(item.i); buf[1] = 0; break;
        case PrintItem::float32: return std::string(float_text::format_g(item.d, 7).view());
        case PrintItem::float64: return std::string(float_text::format_g(item.d, 16).view());
        case PrintItem::text: return item.s ? item.s : "";
        // Any other kind, hex among them, prints the low 32 bits as eight uppercase hex digits,
        // e.g. 255 as 000000FF.
        default: snprintf(buf, sizeof buf, "%08X", unsigned(uint32_t(item.i))); break;
    }
    return buf;
}

void runtime_print_c_text(const char* text, size_t length) {
    // Bytes go straight to the output descriptor, without buffering or UTF-8 conversion; the write
    // hooks then see the same bytes, with 0 as the extra word.
    write_all(reinterpret_cast<const unsigned char*>(text), length);
    hooks::run_write_hooks(text, uint32_t(length), 0);
}

void runtime_prin(std::initializer_list<PrintItem> items) {
    // One suspension covers the whole list, so the guard runs once per call rather than once per
    // item.
    hooks::OutputSuspension suspended;
    for (const PrintItem& item : items) {
        std::string s = format_item(item);
        runtime_print_c_text(s.data(), s.size());
    }
}

void runtime_print_line(std::initializer_list<PrintItem> items) {
    // The line feed is written while this suspension holds, so it follows the items before the
    // guard resumes.
    hooks::OutputSuspension suspended;
    runtime_prin(items);
    runtime_print_c_text("\n", 1);
}

// ---- Memory frames ------------------------------------------------------

void* os_virtual_alloc(size_t size, bool executable) {
    // Anonymous private mapping; its pages are zero-filled and backed only when first touched.
    int prot = PROT_READ | PROT_WRITE | (executable ? PROT_EXEC : 0);
    void* p = mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw_code(catch_code::frame_reserve_failed);
    return p;
}

void* os_virtual_alloc_huge(size_t size) {
    constexpr size_t page = 4096;
    // Rounds size up to whole 4096-byte pages, e.g. 5000 becomes 8192.
    size = (size + page - 1) & ~(page - 1);
    // Maps a huge page more than asked, then unmaps both ends around the
    // first aligned start.
    size_t span = size + huge_page_size;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw_code(catch_code::frame_reserve_failed);
    auto base = uintptr_t(p);
    // Example: if mmap returns an address 4 KB past a 2 MB boundary, start is the next boundary;
    // the first 2 MB minus 4 KB are unmapped in front and the last 4 KB behind, leaving exactly
    // size bytes from start.
    uintptr_t start = (base + huge_page_size - 1) & ~uintptr_t(huge_page_size - 1);
    if (start > base) munmap(p, start - base);
    if (base + span > start + size) munmap(reinterpret_cast<void*>(start + size), base + span - (start + size));
#ifdef MADV_HUGEPAGE
    // Advice only: where huge pages are off, the pages fault in one by one.
    if (size >= huge_page_size) madvise(reinterpret_cast<void*>(start), size & ~(huge_page_size - 1), MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(start);
}

void os_virtual_free(void* address, size_t size) {
    if (munmap(address, size) != 0) throw_code(catch_code::frame_release_failed);
}

void* os_virtual_reserve(size_t size) {
    // PROT_NONE with MAP_NORESERVE claims address space only; any access faults until
    // os_virtual_commit maps part of it.
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw_code(catch_code::frame_reserve_failed);
    return p;
}

void os_virtual_commit(void* address, size_t size) {
    // MAP_FIXED replaces that part of the reservation in place, and MAP_POPULATE maps its pages
    // during the call instead of on first touch.
    void* p = mmap(address, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw_code(catch_code::frame_reserve_failed);
}

void prefault(void* address, size_t size) {
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t page = 4096;
    // The range is widened outward to whole 4096-byte pages: 10 bytes at address 4090 give start 0
    // and end 8192, two pages. The madvise result is ignored, and the function does nothing where
    // MADV_POPULATE_WRITE is not defined at build time.
    uintptr_t start = uintptr_t(address) & ~(page - 1);
    uintptr_t end = (uintptr_t(address) + size + page - 1) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
}

// A fresh inaccessible mapping in place drops the pages and the commit charge
// in one call, and leaves the range reserved.
void os_virtual_decommit(void* address, size_t size) {
    void* p = mmap(address, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw_code(catch_code::frame_release_failed);
}

void os_virtual_move(void* from, void* to, size_t size) {
    // MREMAP_FIXED places the pages at `to` and replaces whatever was mapped there, so `to` must
    // lie in a range the caller owns.
    void* p = mremap(from, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, to);
    if (p == MAP_FAILED) throw_code(catch_code::frame_reserve_failed);
    // Plug the hole left behind, or a later mapping could land in the range.
    p = mmap(from, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw_code(catch_code::frame_reserve_failed);
}

// ---- Operating-system wrappers -----------------------------------------

std::string get_current_dir() {
    // getcwd fails with ERANGE while the buffer is too short; the buffer doubles from 256 to 512,
    // 1024 and so on, and any other error gives an empty string.
    std::string buf(256, '\0');
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return std::string();
        buf.resize(buf.size() * 2);
    }
    // Drops the unused zero bytes after the path.
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

bool set_current_dir(const std::string& path) { return chdir(path.c_str()) == 0; }

double angle_to_radians(double angle, int mode) {
    // fmod keeps the angle's sign and gives a value in (-360, 360); the next line folds that into
    // [-180, 180].
    double a = std::fmod(angle, 360.0);
    if (a > 180.0 || a < -180.0) a += a >= 0 ? -360.0 : 360.0;
    // Beyond ±90 degrees, the tangent is folded by its 180-degree period and the sine by sin(a) =
    // sin(180 − a); the cosine is left as it is. Example: 500 degrees gives 140 after fmod, then
    // −40 in mode 0, 40 in mode 2, and 140 in mode 1.
    if (a > 90.0 || a < -90.0) {
        if (mode == 0) a += a >= 0 ? -180.0 : 180.0;
        else if (mode == 2) a = a >= 0 ? 180.0 - a : -180.0 - a;
    }
    return a * M_PI / 180.0;
}

}  // namespace vyr::platform
