// Loads one compiled shader file: "loaded NAME" and status 0, or "not loaded" and status 2;
// when memory runs out, the loader's line on standard error and status 1, as the program.
#include "slo/slo.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 64;
    int fd = open(argv[1], O_RDONLY);
    ByteStream* stream = nullptr;
    if (fd < 0 || bs_NewFromDescriptor(fd, OPEN_READ, &stream) != BS_OK ||
        bs_AttachBuffer(stream, 0, nullptr) != BS_OK)
        return 66;
    SloShader* shader = Slo_GetDefFile(stream, "probe");
    bs_Close(stream);
    if (shader == nullptr && Slo_OutOfMemoryLine() != nullptr) {
        std::fprintf(stderr, "%s\n", Slo_OutOfMemoryLine());
        return 1;
    }
    if (shader == nullptr) {
        std::printf("not loaded\n");
        return 2;
    }
    std::printf("loaded %s\n", shader->name);
    Slo_DisposeShader(shader);
    return 0;
}
