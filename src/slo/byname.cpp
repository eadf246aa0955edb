// Finding and loading a compiled shader by name.
#include "slo/slo_internal.h"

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

// The shader path the configuration gave, kept so that a path of the run's own can refer to
// it ('&') and be taken back.
char* sloConfiguredPath = nullptr;

// Reports why fileName did not open, in the opener's terms: missing along the path or as
// named, a directory, or the system's reason.
void slo_ReportNotOpened(int code) {
    // The opener's errno is the caller's to read, not the report's.
    int error = errno;
    char message[SLO_MESSAGE_SIZE + SLO_FAULT_SIZE];
    int reason = code == BS_NOMEM ? ENOMEM : pathOpenFailure.error;
    if (code == BS_TOOMANY)
        reason = EMFILE;
    bool missing = code == BS_NOFILE && (reason == ENOENT || reason == ENOTDIR);
    if (missing && pathOpenFailure.searched)
        std::snprintf(message, sizeof message, "not found along the shader path (%s)",
                      shaderPath.value != nullptr ? shaderPath.value : "");
    else if (missing)
        std::snprintf(message, sizeof message, "no such file");
    else if (reason == EISDIR)
        std::snprintf(message, sizeof message, "is a directory");
    else
        std::snprintf(message, sizeof message, "cannot be opened: %s", std::strerror(reason));
    slo_ReportOpen("Slo_OpenByName", message);
    errno = error;
}

} // namespace

void Slo_SetDumpStream(std::FILE* stream) {
    dflt_SetDumpStream(stream);
}

void Slo_InitOnce() {
    if (sloInitialised)
        return;
    // The shader path is built from defaults keys, so the defaults come first.
    dflt_Load();
    shader_InitPath();
    std::free(sloConfiguredPath);
    sloConfiguredPath = shaderPath.value != nullptr ? util_CopyString(shaderPath.value) : nullptr;
    sloInitialised = 1;
}

int Slo_UseShaderPath(const char* text) {
    if (!sloInitialised)
        Slo_InitOnce();
    const char* configured = sloConfiguredPath != nullptr ? sloConfiguredPath : ".";
    char* restored = util_CopyString(configured);
    if (restored == nullptr)
        return -1;
    char* previous = shaderPath.value;
    shaderPath.value = restored;
    if (text == nullptr) {
        std::free(previous);
        return 0;
    }
    // path_Set substitutes '&' with the value it finds, which is now the configured path.
    if (path_Set(&shaderPath, text) == nullptr) {
        std::free(shaderPath.value);
        shaderPath.value = previous;
        return -1;
    }
    std::free(previous);
    return 0;
}

ByteStream* Slo_OpenByName(const char* name) {
    if (!sloInitialised)
        Slo_InitOnce();
    if (name == nullptr)
        return nullptr;
    slo_BeginReports(name);
    size_t length = std::strlen(name);
    char onStack[SLO_NAME_ON_STACK + sizeof SLO_SUFFIX];
    char* fileName = onStack;
    if (length > SLO_NAME_ON_STACK) {
        // A shortened name would open another file: without the buffer there is no load.
        fileName = static_cast<char*>(std::malloc(length + sizeof SLO_SUFFIX));
        if (fileName == nullptr) {
            slo_ReportNotOpened(BS_NOMEM);
            return nullptr;
        }
    }
    std::memcpy(fileName, name, length);
    std::memcpy(fileName + length, SLO_SUFFIX, sizeof SLO_SUFFIX);

    ByteStream* stream = nullptr;
    int code = shader_OpenFile(fileName, OPEN_READ, &stream);
    if (code != BS_OK) {
        stream = nullptr;
        slo_ReportNotOpened(code);
    }
    if (fileName != onStack)
        std::free(fileName);
    return stream;
}

SloShader* Slo_LoadBytes(const void* data, size_t size, const char* name) {
    // The configuration is read at the first load, whatever it loads from.
    if (!sloInitialised)
        Slo_InitOnce();
    if (name == nullptr)
        name = "";
    slo_BeginFileReports(name);
    ByteStream* stream = nullptr;
    int code = bs_NewFromMemory(data, size, &stream);
    if (code == BS_NOMEM)
        slo_OutOfMemory("Slo_LoadBytes", "shader stream",
                        static_cast<int>(sizeof(ByteStream) + BS_DEFAULT_BUFSIZE));
    if (code != BS_OK)
        return nullptr;
    SloShader* shader = Slo_GetDefFileNamed(stream, name, name);
    bs_Close(stream);
    return shader;
}

SloShader* Slo_LoadByName(const char* name) {
    ByteStream* stream = Slo_OpenByName(name);
    if (stream == nullptr)
        return nullptr;
    SloShader* shader = Slo_GetDefFile(stream, name);
    bs_Close(stream);
    return shader;
}
