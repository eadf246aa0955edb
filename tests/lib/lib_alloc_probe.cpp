// Makes each allocation of a load fail in turn, the first, the second, ... until a load
// needs no more than were allowed, and checks every load: the right shader, or an error of
// running out of memory; never a crash, and nothing left allocated afterwards.
//
//     lib_alloc_probe FOLDER
//
// FOLDER holds plastic.slo, which is loaded plain and gzip-compressed from memory and by
// name. The program replaces malloc, calloc and realloc (glibc's
// __libc_ functions do the work), so it is built only without the sanitizers. Prints what
// it checked; status 0 when every load was right, 1 otherwise.
#include "knobwright/knobwright.h"
#include "summary.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <zlib.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {

long allocationsLeft = -1; // fail the allocation after this many more; -1: none fails
bool anyFailed = false;

bool FailNow() {
    if (allocationsLeft < 0)
        return false;
    if (allocationsLeft-- == 0) {
        anyFailed = true;
        return true;
    }
    return false;
}

// Every block handed out and not freed yet, in a table of its own (open addressing; a freed
// slot keeps a mark so that the blocks after it are still found).
constexpr size_t LIVE_SLOTS = 1u << 20;
constexpr uintptr_t LIVE_GONE = 1;
uintptr_t liveSlots[LIVE_SLOTS];
long liveCount = 0;

size_t LiveHome(uintptr_t block) {
    return (block >> 4) * 0x9E3779B97F4A7C15ull >> 44 & (LIVE_SLOTS - 1);
}

void LiveAdd(void* pointer) {
    if (pointer == nullptr)
        return;
    auto block = reinterpret_cast<uintptr_t>(pointer);
    size_t slot = LiveHome(block);
    while (liveSlots[slot] != 0 && liveSlots[slot] != LIVE_GONE)
        slot = (slot + 1) & (LIVE_SLOTS - 1);
    liveSlots[slot] = block;
    ++liveCount;
}

void LiveRemove(void* pointer) {
    if (pointer == nullptr)
        return;
    auto block = reinterpret_cast<uintptr_t>(pointer);
    for (size_t slot = LiveHome(block); liveSlots[slot] != 0;
         slot = (slot + 1) & (LIVE_SLOTS - 1)) {
        if (liveSlots[slot] == block) {
            liveSlots[slot] = LIVE_GONE;
            --liveCount;
            return;
        }
    }
}

} // namespace

extern "C" void* malloc(size_t size) {
    void* block = FailNow() ? nullptr : __libc_malloc(size);
    LiveAdd(block);
    return block;
}

extern "C" void* calloc(size_t count, size_t size) {
    void* block = FailNow() ? nullptr : __libc_calloc(count, size);
    LiveAdd(block);
    return block;
}

extern "C" void* realloc(void* block, size_t size) {
    if (block != nullptr && size == 0) {
        LiveRemove(block);
        return __libc_realloc(block, size);
    }
    if (FailNow())
        return nullptr;
    void* moved = __libc_realloc(block, size);
    if (moved != nullptr) {
        LiveRemove(block);
        LiveAdd(moved);
    }
    return moved;
}

extern "C" void free(void* block) {
    LiveRemove(block);
    __libc_free(block);
}

namespace {

int wrong = 0;

void Wrong(const std::string& what) {
    ++wrong;
    std::printf("lib_alloc_probe: %s\n", what.c_str());
}

// One way of loading the shader.
struct Way {
    const char* name;
    // Every error of a failed allocation must be KW_ERROR_NO_MEMORY; otherwise a load that
    // could not open or read the file (the system's words for the memory) is right too.
    bool memoryErrorsOnly;
    kw_shader* (*load)(kw_error** error);
};

std::string folder;
std::string plain;
std::string gzip;

// Tries the way with allocation n failing, n = 0, 1, ... Returns the allocations a load takes.
long Exercise(const Way& way) {
    // Twice first, so that what the library sets up once (the configuration, tables kept for
    // the next load) is in place before memory is counted.
    for (int i = 0; i < 2; ++i) {
        kw_shader* warm = way.load(nullptr);
        kw_shader_free(warm);
    }
    kw_shader* reference = way.load(nullptr);
    if (reference == nullptr) {
        Wrong(std::string(way.name) + ": does not load at all");
        return 0;
    }
    const std::string expected = kw_Summary(reference);
    kw_shader_free(reference);
    for (long n = 0;; ++n) {
        const long before = liveCount;
        anyFailed = false;
        allocationsLeft = n;
        kw_error* error = nullptr;
        kw_shader* shader = way.load(&error);
        allocationsLeft = -1;
        // Judged before anything is printed, which may allocate buffers of its own.
        const char* problem = nullptr;
        int code = kw_error_code(error);
        std::string text = kw_error_text(error) != nullptr ? kw_error_text(error) : "";
        if (shader != nullptr && kw_Summary(shader) != expected)
            problem = "a shader that is not the one loaded without failures";
        else if (shader == nullptr && !anyFailed)
            problem = "no shader although no allocation failed";
        else if (shader == nullptr && error == nullptr)
            problem = "neither a shader nor an error";
        else if (shader == nullptr &&
                 !(code == KW_ERROR_NO_MEMORY && text.find("out of memory") != std::string::npos) &&
                 !(code == KW_ERROR_NOT_LOADED && !way.memoryErrorsOnly))
            problem = "not an error of memory that ran out";
        kw_shader_free(shader);
        kw_error_free(error);
        text.clear();
        text.shrink_to_fit();
        const long left = liveCount - before;
        const bool failed = anyFailed;
        std::string where = std::string(way.name) + ", allocation " + std::to_string(n) + ": ";
        if (problem != nullptr)
            Wrong(where + problem + " (error " + std::to_string(code) + ")");
        if (left != 0)
            Wrong(where + std::to_string(left) + " blocks left allocated");
        if (!failed)
            return n;
    }
}

// The gzip form of data (compressed before any allocation is made to fail).
std::string Gzip(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return "";
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int code = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return code == Z_STREAM_END ? out : "";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 64;
    folder = argv[1];
    plain = ReadFile(folder + "/plastic.slo");
    gzip = Gzip(plain);
    if (plain.empty() || gzip.empty())
        return 66;
    const Way ways[] = {
        {"plain bytes", true,
         [](kw_error** error) {
             return kw_load_bytes(plain.data(), plain.size(), "plastic.slo", error);
         }},
        {"gzip bytes", false,
         [](kw_error** error) {
             return kw_load_bytes(gzip.data(), gzip.size(), "plastic.slo", error);
         }},
        {"by name along a path of the load", false,
         [](kw_error** error) { return kw_load("plastic", folder.c_str(), error); }},
    };
    for (const Way& way : ways) {
        long allocations = Exercise(way);
        std::printf("lib_alloc_probe: %s: each of %ld allocations failed in turn\n", way.name,
                    allocations);
    }
    std::printf("lib_alloc_probe: %d wrong\n", wrong);
    return wrong == 0 ? 0 : 1;
}
