// One load from a file's bytes in a process of its own, for the tests that hold the peak
// memory of a load and the values a shader keeps to the size of its input:
//
//     lib_peak_probe FILE [MAX_BYTES]
//
// kw_load_bytes, or with MAX_BYTES kw_context_load_bytes on a context of its own that
// decodes at most that many bytes (kw_context_set_max_bytes). Prints "before KIB" (the peak
// resident memory with the bytes read, before the load), "peak KIB" (after it), "values N"
// (the numbers and texts of all the parameters' defaults) and "parameters N", status 0; for
// a load that gives no shader "before", "peak", "cause N" and "error TEXT", status 1; 66 when
// FILE cannot be read.
#include "knobwright/knobwright.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static long kw_PeakKiB() {
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3)
        return 64;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr)
        return 66;
    std::vector<char> data;
    char block[1 << 16];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        data.insert(data.end(), block, block + got);
    std::fclose(file);
    long before = kw_PeakKiB();
    kw_error* error = nullptr;
    kw_context* context = nullptr;
    if (argc == 3) {
        context = kw_context_new(nullptr, nullptr, &error);
        if (context == nullptr ||
            kw_context_set_max_bytes(context, std::strtoull(argv[2], nullptr, 10)) != 0)
            return 70;
    }
    kw_shader* shader =
        context != nullptr
            ? kw_context_load_bytes(context, data.data(), data.size(), "hostile.slo", &error)
            : kw_load_bytes(data.data(), data.size(), "hostile.slo", &error);
    long peak = kw_PeakKiB();
    kw_context_free(context);
    if (shader == nullptr) {
        std::printf("before %ld\npeak %ld\ncause %d\nerror %s\n", before, peak,
                    kw_error_cause(error), kw_error_text(error));
        kw_error_free(error);
        return 1;
    }
    unsigned long long values = 0;
    size_t parameters = kw_shader_parameter_count(shader);
    for (size_t i = 0; i < parameters; ++i) {
        const kw_parameter* parameter = kw_shader_parameter_at(shader, i);
        int floats = kw_parameter_value_floats(parameter);
        values +=
            kw_parameter_default_count(parameter) * static_cast<unsigned>(floats > 0 ? floats : 1);
    }
    std::printf("before %ld\npeak %ld\nvalues %llu\nparameters %zu\n", before, peak, values,
                parameters);
    kw_shader_free(shader);
    return 0;
}
