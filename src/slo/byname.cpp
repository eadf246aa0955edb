// Finding and loading a compiled shader by name.
#include "slo/slo.h"

#include "defaults/defaults.h"
#include "filesys/filesys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t SLO_NAME_ON_STACK = 128;
constexpr char SLO_SUFFIX[] = ".slo";

int sloInitialised = 0;

// With KNOBWRIGHT_VERBOSE set and not empty, says which shader the path did not hold.
void slo_ReportNotFound(const char* fileName) {
    const char* verbose = std::getenv("KNOBWRIGHT_VERBOSE");
    if (verbose == nullptr || verbose[0] == '\0')
        return;
    // The opener's errno is the caller's to read, not the report's.
    int error = errno;
    std::fprintf(stderr, "knobwright: %s: not found along the shader path %s\n", fileName,
                 shaderPath.value != nullptr ? shaderPath.value : "");
    errno = error;
}

} // namespace

void Slo_InitOnce() {
    if (sloInitialised)
        return;
    // The shader path is built from defaults keys, so the defaults come first.
    dflt_Load();
    shader_InitPath();
    sloInitialised = 1;
}

ByteStream* Slo_OpenByName(const char* name) {
    if (!sloInitialised)
        Slo_InitOnce();
    if (name == nullptr)
        return nullptr;
    size_t length = std::strlen(name);
    char onStack[SLO_NAME_ON_STACK + sizeof SLO_SUFFIX];
    char* fileName = onStack;
    if (length > SLO_NAME_ON_STACK) {
        // A shortened name would open another file: without the buffer there is no load.
        fileName = static_cast<char*>(std::malloc(length + sizeof SLO_SUFFIX));
        if (fileName == nullptr)
            return nullptr;
    }
    std::memcpy(fileName, name, length);
    std::memcpy(fileName + length, SLO_SUFFIX, sizeof SLO_SUFFIX);

    ByteStream* stream = nullptr;
    if (shader_OpenFile(fileName, OPEN_READ, &stream) != BS_OK) {
        stream = nullptr;
        slo_ReportNotFound(fileName);
    }
    if (fileName != onStack)
        std::free(fileName);
    return stream;
}

SloShader* Slo_LoadByName(const char* name) {
    ByteStream* stream = Slo_OpenByName(name);
    if (stream == nullptr)
        return nullptr;
    SloShader* shader = Slo_GetDefFile(stream, name);
    bs_Close(stream);
    return shader;
}
