// One load through libknobwright in a process of its own, for the tests that limit its memory
// or set its environment:
//
//     lib_probe load NAME [PATH]      kw_load
//     lib_probe bytes FILE NAME       kw_load_bytes of FILE's bytes
//     lib_probe cause NAME PATH       kw_load, whose error line also gives the cause
//
// Prints "loaded NAME PARAMETERS" or "error CODE TEXT" ("error CODE CAUSE TEXT" for cause),
// then "still running"; status 0, or 64 for wrong arguments and 66 when FILE cannot be read.
#include "knobwright/knobwright.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    kw_error* error = nullptr;
    kw_shader* shader = nullptr;
    bool withCause = argc == 4 && std::strcmp(argv[1], "cause") == 0;
    if (withCause || (argc >= 3 && argc <= 4 && std::strcmp(argv[1], "load") == 0)) {
        shader = kw_load(argv[2], argc == 4 ? argv[3] : nullptr, &error);
    } else if (argc == 4 && std::strcmp(argv[1], "bytes") == 0) {
        std::FILE* file = std::fopen(argv[2], "rb");
        if (file == nullptr)
            return 66;
        static char data[1 << 20];
        size_t size = std::fread(data, 1, sizeof data, file);
        std::fclose(file);
        shader = kw_load_bytes(data, size, argv[3], &error);
    } else {
        return 64;
    }
    if (shader != nullptr)
        std::printf("loaded %s %zu\n", kw_shader_name(shader), kw_shader_parameter_count(shader));
    else if (withCause)
        std::printf("error %d %d %s\n", kw_error_code(error), kw_error_cause(error),
                    kw_error_text(error));
    else
        std::printf("error %d %s\n", kw_error_code(error), kw_error_text(error));
    kw_shader_free(shader);
    kw_error_free(error);
    std::printf("still running\n");
    return 0;
}
