// Finding and loading a compiled shader by name.
#include "slo/slo_internal.h"

#include "defaults/defaults.h"
#include "filesys/filesys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr size_t SLO_NAME_ON_STACK = 128;
constexpr char SLO_SUFFIX[] = ".slo";

// Whether the program's configuration has been read (at its first load).
int sloInitialised = 0;

// Reports why a file did not open, in the opener's terms: missing along the path or as
// named, a directory, or the system's reason.
void slo_ReportNotOpened(SloLoad* load, const FsConfig* config, int code,
                         const PathOpenResult* result) {
    // The opener's errno is the caller's to read, not the report's.
    int error = errno;
    char message[SLO_MESSAGE_SIZE + SLO_FAULT_SIZE];
    int reason = code == BS_NOMEM ? ENOMEM : result->error;
    if (code == BS_TOOMANY)
        reason = EMFILE;
    bool missing = code == BS_NOFILE && (reason == ENOENT || reason == ENOTDIR);
    int cause = missing            ? SLO_CAUSE_NOT_FOUND
                : code == BS_NOMEM ? SLO_CAUSE_NO_MEMORY
                                   : SLO_CAUSE_UNREADABLE;
    if (missing && result->searched)
        std::snprintf(message, sizeof message, "not found along the shader path (%s)",
                      config->shaderPath.value != nullptr ? config->shaderPath.value : "");
    else if (missing)
        std::snprintf(message, sizeof message, "no such file");
    else if (reason == EISDIR)
        std::snprintf(message, sizeof message, "is a directory");
    else
        std::snprintf(message, sizeof message, "cannot be opened: %s", std::strerror(reason));
    slo_ReportOpen(load, "Slo_OpenByName", message, cause);
    errno = error;
}

// Opens NAME.slo along config's shader path for load, which has begun; the stream or null
// (reported). *openedName (when not null) is the name it was opened under, the caller's.
ByteStream* slo_OpenIn(SloLoad* load, const FsConfig* config, const char* name, char** openedName) {
    size_t length = std::strlen(name);
    char onStack[SLO_NAME_ON_STACK + sizeof SLO_SUFFIX];
    char* fileName = onStack;
    PathOpenResult result = {false, 0, nullptr};
    if (length > SLO_NAME_ON_STACK) {
        // A shortened name would open another file: without the buffer there is no load.
        fileName = static_cast<char*>(std::malloc(length + sizeof SLO_SUFFIX));
        if (fileName == nullptr) {
            slo_ReportNotOpened(load, config, BS_NOMEM, &result);
            return nullptr;
        }
    }
    std::memcpy(fileName, name, length);
    std::memcpy(fileName + length, SLO_SUFFIX, sizeof SLO_SUFFIX);

    ByteStream* stream = nullptr;
    int code =
        path_OpenBufferedIn(config, &result, &config->shaderPath, fileName, OPEN_READ, &stream);
    if (code != BS_OK) {
        stream = nullptr;
        slo_ReportNotOpened(load, config, code, &result);
    } else {
        struct stat info;
        load->notRegular = fstat(stream->fd, &info) == 0 && !S_ISREG(info.st_mode);
    }
    if (fileName != onStack)
        std::free(fileName);
    if (openedName != nullptr)
        *openedName = result.openedName;
    else
        std::free(result.openedName);
    return stream;
}

// Opens, reads and closes NAME.slo for load, which has begun.
SloShader* slo_LoadIn(SloLoad* load, const FsConfig* config, const char* name) {
    char* filePath = nullptr;
    ByteStream* stream = slo_OpenIn(load, config, name, &filePath);
    if (stream == nullptr) {
        std::free(filePath);
        return nullptr;
    }
    SloShader* shader = slo_ReadShaderWith(load, stream, name);
    bs_Close(stream);
    if (shader == nullptr) {
        std::free(filePath);
        return nullptr;
    }
    shader->filePath = filePath;
    return shader;
}

// Reads the size bytes at data for load, which has begun.
SloShader* slo_LoadBytesIn(SloLoad* load, const void* data, size_t size, const char* name) {
    ByteStream* stream = nullptr;
    int code = bs_NewFromMemory(data, size, &stream);
    if (code == BS_NOMEM)
        slo_OutOfMemory(load, "Slo_LoadBytes", "shader stream",
                        static_cast<int>(sizeof(ByteStream) + BS_DEFAULT_BUFSIZE));
    if (code != BS_OK)
        return nullptr;
    SloShader* shader = slo_ReadShaderWith(load, stream, name);
    bs_Close(stream);
    return shader;
}

} // namespace

void Slo_SetDumpStream(std::FILE* stream) {
    dflt_SetDumpStream(stream);
}

void Slo_InitOnce() {
    if (sloInitialised)
        return;
    FsConfig* config = fs_ProgramConfig();
    // The shader path is built from defaults keys, so the defaults come first.
    dflt_Load();
    shader_InitPath();
    std::free(config->configuredShaderPath);
    config->configuredShaderPath =
        config->shaderPath.value != nullptr ? util_CopyString(config->shaderPath.value) : nullptr;
    sloInitialised = 1;
}

int Slo_UseShaderPath(const char* text) {
    if (!sloInitialised)
        Slo_InitOnce();
    return fs_UseShaderPath(fs_ProgramConfig(), text);
}

ByteStream* Slo_OpenByName(const char* name) {
    if (!sloInitialised)
        Slo_InitOnce();
    if (name == nullptr)
        return nullptr;
    slo_BeginReports(name);
    return slo_OpenIn(slo_ProgramLoad(), fs_ProgramConfig(), name, nullptr);
}

SloShader* Slo_LoadBytes(const void* data, size_t size, const char* name) {
    // The configuration is read at the first load, whatever it loads from.
    if (!sloInitialised)
        Slo_InitOnce();
    if (name == nullptr)
        name = "";
    slo_BeginFileReports(name);
    return slo_LoadBytesIn(slo_ProgramLoad(), data, size, name);
}

SloShader* Slo_LoadByName(const char* name) {
    if (!sloInitialised)
        Slo_InitOnce();
    if (name == nullptr)
        return nullptr;
    slo_BeginReports(name);
    return slo_LoadIn(slo_ProgramLoad(), fs_ProgramConfig(), name);
}

SloShader* Slo_LoadByNameIn(SloLoad* load, const FsConfig* config, const char* shaderPath,
                            const char* name) {
    if (name == nullptr)
        name = "";
    slo_BeginLoad(load, config, name, SLO_SUFFIX);
    if (shaderPath == nullptr)
        return slo_LoadIn(load, load->config, name);
    // The configuration's record with a shader path of this load's own: the rest is shared
    // and only read.
    FsConfig own = *load->config;
    own.shaderPath.value = fs_ShaderPathFor(load->config, shaderPath);
    if (own.shaderPath.value == nullptr) {
        slo_OutOfMemory(load, "Slo_LoadByName", "shader path",
                        static_cast<int>(std::strlen(shaderPath) + 1));
        return nullptr;
    }
    load->config = &own;
    SloShader* shader = slo_LoadIn(load, &own, name);
    load->config = config;
    std::free(own.shaderPath.value);
    return shader;
}

SloShader* Slo_LoadBytesIn(SloLoad* load, const FsConfig* config, const void* data, size_t size,
                           const char* name) {
    if (name == nullptr)
        name = "";
    slo_BeginLoad(load, config, name, "");
    return slo_LoadBytesIn(load, data, size, name);
}

int Slo_NewConfig(const char* const* environment, const char* shaderPath, FsConfig** out) {
    return fs_NewConfig(environment, shaderPath, out);
}

void Slo_FreeConfig(FsConfig* config) {
    fs_FreeConfig(config);
}

const char* Slo_ConfigShaderPath(const FsConfig* config) {
    return config->shaderPath.value != nullptr ? config->shaderPath.value : "";
}

int Slo_FindShaders(const FsConfig* config, PathFound** out) {
    if (config == nullptr) {
        if (!sloInitialised)
            Slo_InitOnce();
        config = fs_ProgramConfig();
    }
    return path_FindShaders(config, &config->shaderPath, out);
}

size_t Slo_FoundCount(const PathFound* found) {
    return found != nullptr ? found->count : 0;
}

const char* Slo_FoundName(const PathFound* found, size_t index) {
    return found->entries[index].name;
}

const char* Slo_FoundPath(const PathFound* found, size_t index) {
    return found->entries[index].path;
}

int Slo_CanFind(const FsConfig* config, const char* name, bool* found) {
    if (config == nullptr) {
        if (!sloInitialised)
            Slo_InitOnce();
        config = fs_ProgramConfig();
    }
    size_t length = std::strlen(name);
    auto* fileName = static_cast<char*>(std::malloc(length + sizeof SLO_SUFFIX));
    if (fileName == nullptr)
        return BS_NOMEM;
    std::memcpy(fileName, name, length);
    std::memcpy(fileName + length, SLO_SUFFIX, sizeof SLO_SUFFIX);
    PathOpenResult result = {false, 0, nullptr};
    ByteStream* stream = nullptr;
    // Asked without waiting and without reading: a FIFO of that name holds up nothing.
    int code = path_OpenIn(config, &result, &config->shaderPath, fileName, OPEN_READ | OPEN_NOWAIT,
                           &stream);
    std::free(fileName);
    std::free(result.openedName);
    if (code == BS_OK)
        bs_Close(stream);
    if (code == BS_NOMEM)
        return BS_NOMEM;
    // Only a name with nothing there is not found; one that is there but cannot be opened is.
    *found = !(code == BS_NOFILE && (result.error == ENOENT || result.error == ENOTDIR));
    return BS_OK;
}

void Slo_FreeFound(PathFound* found) {
    path_FreeFound(found);
}
