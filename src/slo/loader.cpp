// The compiled shader loader: line reader, section readers and the shader record.
#include "slo/slo_internal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char sloLineBuffer[SLO_LINE_SIZE];
char sloMessageBuffer[SLO_MESSAGE_SIZE];

// The operator-name table: one copy of each distinct name, shared by the operators of the
// loaded shader. It grows as needed and is emptied when a shader is disposed.
static char** sloOpNames = nullptr;
static int sloOpNameCount = 0;
static int sloOpNameCapacity = 0;

void slo_Report(const char* routine, const char* object, const char* message) {
    if (errno == 0)
        errno = EINVAL;
    const char* verbose = std::getenv("KNOBWRIGHT_VERBOSE");
    if (verbose == nullptr || *verbose == '\0')
        return;
    if (object != nullptr)
        std::fprintf(stderr, "knobwright: %s: %s: %s\n", routine, object, message);
    else
        std::fprintf(stderr, "knobwright: %s: %s\n", routine, message);
}

void slo_OutOfMemory(const char* routine, const char* what, int size) {
    std::fprintf(stderr, "%s: out of memory (%d bytes for %s)\n", routine, size, what);
    std::exit(1);
}

const char* slo_InternOpName(const char* name) {
    for (int i = 0; i < sloOpNameCount; ++i) {
        if (std::strcmp(sloOpNames[i], name) == 0)
            return sloOpNames[i];
    }
    if (sloOpNameCount == sloOpNameCapacity) {
        int capacity = sloOpNameCapacity == 0 ? 256 : sloOpNameCapacity * 2;
        size_t bytes = static_cast<size_t>(capacity) * sizeof(char*);
        if (capacity <= sloOpNameCapacity || bytes > INT_MAX)
            slo_OutOfMemory("slo_InternOpName", "operator name table", INT_MAX);
        auto* grown = static_cast<char**>(std::realloc(sloOpNames, bytes));
        if (grown == nullptr)
            slo_OutOfMemory("slo_InternOpName", "operator name table", static_cast<int>(bytes));
        sloOpNames = grown;
        sloOpNameCapacity = capacity;
    }
    size_t length = std::strlen(name);
    int size = length >= INT_MAX ? INT_MAX : static_cast<int>(length + 1);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr)
        slo_OutOfMemory("slo_InternOpName", "operator name", size);
    std::memcpy(copy, name, length + 1);
    sloOpNames[sloOpNameCount++] = copy;
    return copy;
}

void slo_ClearOpNames() {
    for (int i = 0; i < sloOpNameCount; ++i)
        std::free(sloOpNames[i]);
    sloOpNameCount = 0;
}

int slo_OpNameCount() {
    return sloOpNameCount;
}

void Slo_DisposeShader(SloShader* shader) {
    slo_ClearOpNames();
    if (shader == nullptr)
        return;
    std::free(shader->symbols);
    std::free(shader->strings);
    std::free(shader->floats);
    std::free(shader->args);
    std::free(shader);
}

SloShader* Slo_GetDefFile(ByteStream*, const char*) {
    return nullptr;
}
