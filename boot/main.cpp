// The process entry: moves onto the interpreter thread and never comes back.
#include <malloc.h>

#include "boot/startup.h"

// The boot image the build makes (boot/tools/make_boot_image.cpp) and embeds.
namespace vyr::boot {
extern const uint8_t boot_image[];
extern const uint32_t boot_image_size;
}  // namespace vyr::boot

namespace {
struct Args {
    int argc;
    char** argv;
};
void run_entry(void* p) {
    auto* a = static_cast<Args*>(p);
    vyr::entry(a->argc, a->argv);
}
}  // namespace

int main(int argc, char** argv) {
    // One malloc arena: the main thread only waits while the interpreter
    // thread runs, and a second arena would be set up and grown page by page
    // during start-up.
    mallopt(M_ARENA_MAX, 1);
    vyr::runtime.boot_data = vyr::boot::boot_image;
    vyr::runtime.boot_size = vyr::boot::boot_image_size;
    Args args{argc, argv};
    vyr::run_on_interpreter_thread(run_entry, &args);
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build's runtime options. The leak check at exit follows the
// thread-local blocks that loaded libraries (the image codecs) get through
// __tls_get_addr, and now and then misreads the C library's records of them
// and stops with a fault of its own: it checks without them.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
