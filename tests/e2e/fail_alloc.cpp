// Preloaded into the program by an end-to-end case: one allocation fails, as when memory
// runs out for a moment. KNOBWRIGHT_FAIL_REALLOC=SIZE makes the first realloc of a null
// block to SIZE bytes fail (the first room of a growing buffer), and no other.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_realloc(void* block, size_t size);

namespace {
long failSize = -2; // -2: not read yet; -1: none fails
}

extern "C" void* realloc(void* block, size_t size) {
    if (failSize == -2) {
        const char* text = std::getenv("KNOBWRIGHT_FAIL_REALLOC");
        failSize = text != nullptr ? std::strtol(text, nullptr, 10) : -1;
    }
    if (block == nullptr && failSize >= 0 && size == static_cast<size_t>(failSize)) {
        failSize = -1;
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(block, size);
}
