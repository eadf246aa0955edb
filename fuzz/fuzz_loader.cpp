// Arbitrary bytes as a compiled shader object, read from a real file through a buffered,
// gzip-decoding ByteStream, then made the current shader and described parameter by
// parameter (an array's whole default too) and written as a dialog-script block.
//
// Input: the bytes of the file itself, unless the first byte is one of these:
//   0      the file is the gzip-compressed form (made here with zlib) of the bytes after it
//   1      the file is the bytes after the next one, read through a buffer of 1 to 16 bytes
//          (the next byte modulo 16, plus 1), so that line ends, pushed-back bytes and
//          refills meet at buffer boundaries
//   2      as 1, with the bytes gzip-compressed
// Plain inputs that begin with the gzip magic reach the gzip reader's handling of damaged
// data.
#include "fuzzutil.h"

#include "driver/driver.h"
#include "query/query.h"
#include "query/query_internal.h"
#include "slo/slo.h"
#include "stream/bytestream.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>
#include <zlib.h>

static char* loaderInputPath;

// The gzip member holding size bytes at data, in a new allocation; null on failure.
static unsigned char* fuzz_Gzip(const uint8_t* data, size_t size, size_t* outSize) {
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return nullptr;
    uLong bound = deflateBound(&zs, static_cast<uLong>(size)) + 32;
    unsigned char* out = static_cast<unsigned char*>(malloc(bound));
    if (out == nullptr) {
        deflateEnd(&zs);
        return nullptr;
    }
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(bound);
    int status = deflate(&zs, Z_FINISH);
    *outSize = zs.total_out;
    deflateEnd(&zs);
    if (status != Z_STREAM_END) {
        free(out);
        return nullptr;
    }
    return out;
}

// Reads every byte that a parameter record points to, by the form its type gives.
static void fuzz_TouchRecord(const SloArgInfo* info) {
    fuzz_TouchText(info->name);
    fuzz_TouchText(info->space);
    fuzz_TouchText(SloQuery_TypeLabel(info->type));
    fuzz_Touch(&info->arrayLength, sizeof info->arrayLength);
    if ((info->flags & SLO_ARG_HASVALUE) == 0 || info->value == nullptr)
        return;
    switch (info->type) {
    case ARG_TYPE_FLOAT:
        fuzz_Touch(info->value, sizeof(float));
        break;
    case ARG_TYPE_POINT:
    case ARG_TYPE_COLOR:
    case ARG_TYPE_VECTOR:
    case ARG_TYPE_NORMAL:
        fuzz_Touch(info->value, 3 * sizeof(float));
        break;
    case ARG_TYPE_MATRIX:
        fuzz_Touch(info->value, 16 * sizeof(float));
        break;
    case ARG_TYPE_STRING:
        fuzz_TouchText(static_cast<const char*>(info->value));
        break;
    default:
        break;
    }
}

// The values of a shader's defaults may hold together: its tables' values and operators,
// and one value of up to sixteen floats for each parameter beside them.
static long long fuzz_ValueBound(const SloShader* shader, int parameters) {
    long long bound = 16LL * parameters;
    for (int tableCount : {shader->floatCount, shader->stringCount, shader->opsStored})
        bound += tableCount > 0 ? tableCount : 0;
    return bound;
}

// Reads every element of the whole default of the array parameter at position, which no
// file can make longer than its tables. Returns the values those elements hold.
static long long fuzz_TouchArrayDefault(const SloShader* shader, const SloArgInfo* info,
                                        int position) {
    int count = SloQuery_ArrayDefaultCount(position);
    if ((count == -1) != (info->arrayLength == 0) || count < -2)
        abort();
    // The counts are stored as the file gives them, negative ones too.
    long long bound = 1;
    for (int tableCount : {shader->floatCount, shader->stringCount, shader->opsStored})
        bound += tableCount > 0 ? tableCount : 0;
    if (count > bound)
        abort();
    for (int element = 0; element < count; ++element) {
        const void* value = SloQuery_ArrayDefaultAt(position, element);
        if (value == nullptr)
            abort();
        SloArgInfo one = *info;
        one.value = value;
        one.flags = SLO_ARG_HASVALUE;
        fuzz_TouchRecord(&one);
    }
    if (SloQuery_ArrayDefaultAt(position, count) != nullptr ||
        SloQuery_ArrayDefaultAt(position, -1) != nullptr)
        abort();
    int floats = SloQuery_ValueFloats(info->type);
    return count > 0 ? static_cast<long long>(count) * (floats > 0 ? floats : 1) : 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_QuietStdout();
    // Reports stay silent; nothing here loads a shader by name, but should the writer ever
    // try, it finds no configuration file outside the current directory.
    unsetenv("KNOBWRIGHT_VERBOSE");
    unsetenv("VIVI_DUMP_DEFAULTS");
    loaderInputPath = fuzz_ScratchPath("input.slo");
    char* missing = fuzz_ScratchPath("no-such-diruruze.ini");
    setenv("RMANCONFIG", missing, 1);
    free(missing);
    unsetenv("HOME");
    // The writer appends to the four output streams; these stand in for the files.
    for (int i = 0; i < DS_COUNT; ++i) {
        dsOutputs[i] = fopen("/dev/null", "w");
        if (dsOutputs[i] == nullptr)
            abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* packed = nullptr;
    const uint8_t* bytes = data;
    size_t byteCount = size;
    unsigned bufferSize = 0; // the default
    bool compress = false;
    if (size > 0 && data[0] <= 2) {
        compress = data[0] != 1;
        bytes = data + 1;
        byteCount = size - 1;
        if (data[0] != 0) {
            if (size < 2)
                return 0;
            bufferSize = data[1] % 16 + 1;
            bytes = data + 2;
            byteCount = size - 2;
        }
    }
    if (compress) {
        packed = fuzz_Gzip(bytes, byteCount, &byteCount);
        if (packed == nullptr)
            return 0;
        bytes = packed;
    }
    int written = fuzz_WriteFile(loaderInputPath, bytes, byteCount);
    free(packed);
    if (written != 0)
        abort();

    int fd = open(loaderInputPath, O_RDONLY);
    if (fd < 0)
        abort();
    ByteStream* stream = nullptr;
    if (bs_NewFromDescriptor(fd, OPEN_READ, &stream) != BS_OK) {
        close(fd);
        return 0;
    }
    if (bs_AttachBuffer(stream, bufferSize, nullptr) != BS_OK) {
        bs_Close(stream);
        return 0;
    }
    errno = 0;
    SloShader* shader = Slo_GetDefFile(stream, "fuzz");
    bs_Close(stream);
    if (shader == nullptr)
        return 0;

    // The name the writer selects by: the name the shader was loaded under, so that the
    // selection keeps it instead of loading a file.
    char* name = strdup(shader->sourceName);
    if (name == nullptr)
        abort();
    sloquery_Adopt(shader);
    fuzz_TouchText(SloQuery_TypeLabel(SloQuery_ShaderKind()));
    int count = SloQuery_CountParams();
    long long values = 0;
    for (int position = 0; position <= count + 1; ++position) {
        SloArgInfo* info = SloQuery_ParamAt(position);
        if (info == nullptr) {
            if (position <= count && count > 0)
                abort(); // every position up to the count names a parameter
            continue;
        }
        if (position > count)
            abort(); // past the last parameter there is none
        fuzz_TouchRecord(info);
        long long held = fuzz_TouchArrayDefault(shader, info, position);
        if (position >= 1)
            values += held;
    }
    // Whole defaults share one bound, so no listing outgrows its file.
    if (values > fuzz_ValueBound(shader, count))
        abort();
    // Every role is a shader kind, every method position up to the count has a name, and
    // nothing lies past either count.
    for (int position = 0; position <= SloQuery_CountRoles() + 1; ++position) {
        int role = SloQuery_RoleAt(position);
        bool inside = position >= 1 && position <= SloQuery_CountRoles();
        if (inside != (role != ARG_TYPE_UNKNOWN))
            abort();
        fuzz_TouchText(SloQuery_TypeLabel(role));
    }
    for (int position = 0; position <= SloQuery_CountMethods() + 1; ++position) {
        const char* method = SloQuery_MethodAt(position);
        bool inside = position >= 1 && position <= SloQuery_CountMethods();
        if (inside != (method != nullptr))
            abort();
        fuzz_TouchText(method);
    }
    WriteDialogScript(name);
    SloQuery_Release();
    free(name);
    for (int i = 0; i < DS_COUNT; ++i)
        fflush(dsOutputs[i]);
    return 0;
}
