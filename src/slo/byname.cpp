// Finding and loading a compiled shader by name.
#include "slo/slo.h"

// Stopgap until the search path exists: no shader can be found.
void Slo_InitOnce() {}

ByteStream* Slo_OpenByName(const char*) { return nullptr; }

SloShader* Slo_LoadByName(const char* name) {
    ByteStream* stream = Slo_OpenByName(name);
    if (stream == nullptr)
        return nullptr;
    SloShader* shader = Slo_GetDefFile(stream, name);
    bs_Close(stream);
    return shader;
}
