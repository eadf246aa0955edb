// libknobwright: shaders loaded through the query interface and copied out as values.
#include "knobwright/knobwright.h"

#include "platform/host.h"
#include "query/query.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

static_assert(KW_VERSION_MAJOR == KNOBWRIGHT_VERSION_MAJOR &&
                  KW_VERSION_MINOR == KNOBWRIGHT_VERSION_MINOR &&
                  KW_VERSION_PATCH == KNOBWRIGHT_VERSION_PATCH,
              "the header's version is the project's");

// ---------------------------------------------------------------------------------------
// Memory: everything a shader or an error hands out lives in its arena, a chain of blocks
// freed together. Every allocation of the library goes through kw_Take and is checked.

struct KwBlock {
    KwBlock* next;
    size_t size; // bytes after the header
    size_t used;
};

struct KwArena {
    KwBlock* blocks; // the block being filled first
};

constexpr size_t KW_BLOCK_SIZE = 4096;
constexpr size_t KW_ALIGN = alignof(std::max_align_t);

static size_t kw_RoundUp(size_t size) {
    return (size + KW_ALIGN - 1) & ~(KW_ALIGN - 1);
}

// size bytes of zeros in the arena, aligned for any record; null when memory runs out.
static void* kw_Take(KwArena* arena, size_t size) {
    if (size > SIZE_MAX - 2 * KW_ALIGN - sizeof(KwBlock))
        return nullptr;
    size = kw_RoundUp(size == 0 ? 1 : size);
    KwBlock* block = arena->blocks;
    if (block == nullptr || block->size - block->used < size) {
        size_t room = size > KW_BLOCK_SIZE ? size : KW_BLOCK_SIZE;
        block = static_cast<KwBlock*>(std::malloc(kw_RoundUp(sizeof(KwBlock)) + room));
        if (block == nullptr)
            return nullptr;
        block->size = room;
        block->used = 0;
        // A large request gets a block of its own behind the one being filled, whose room
        // stays in use.
        if (arena->blocks != nullptr && room > KW_BLOCK_SIZE) {
            block->next = arena->blocks->next;
            arena->blocks->next = block;
        } else {
            block->next = arena->blocks;
            arena->blocks = block;
        }
    }
    char* space = reinterpret_cast<char*>(block) + kw_RoundUp(sizeof(KwBlock)) + block->used;
    block->used += size;
    std::memset(space, 0, size);
    return space;
}

static void kw_FreeArena(KwArena* arena) {
    KwBlock* block = arena->blocks;
    while (block != nullptr) {
        KwBlock* next = block->next;
        std::free(block);
        block = next;
    }
    arena->blocks = nullptr;
}

// A copy of length bytes of text in the arena, ended by NUL; null when memory runs out.
static char* kw_CopyBytes(KwArena* arena, const char* text, size_t length) {
    if (length == SIZE_MAX)
        return nullptr;
    auto* copy = static_cast<char*>(kw_Take(arena, length + 1));
    if (copy != nullptr && length > 0)
        std::memcpy(copy, text, length);
    return copy;
}

// A copy of text in the arena (a null text gives ""); null when memory runs out.
static char* kw_Copy(KwArena* arena, const char* text) {
    if (text == nullptr)
        text = "";
    return kw_CopyBytes(arena, text, std::strlen(text));
}

// ---------------------------------------------------------------------------------------
// The records behind the handles.

struct kw_parameter {
    const char* name;
    const char* type;
    const char* storage;
    const char* detail;
    const char* space;
    int arrayLength;
    int output;
    int valueFloats;     // floats of one value; 0 for a text
    size_t defaultCount; // values of the default
    float* floats;       // defaultCount * valueFloats floats, when valueFloats > 0
    const char** texts;  // defaultCount texts, when valueFloats is 0
};

struct kw_shader {
    KwArena arena;
    const char* file;
    const char* name;
    const char* path;
    int versionMajor;
    int versionMinor;
    const char* kind;
    size_t kindCount;
    const char** kinds;
    size_t methodCount;
    const char** methods;
    const char* error;
    long long errorLine;
    size_t parameterCount;
    kw_parameter* parameters;
};

struct kw_error {
    KwArena arena;
    int code;
    int cause;
    const char* text;
    const char* file;
    long long line;
    const char* reason;
};

// The error handed out when there is no memory even for an error; never freed.
static kw_error kwNoMemory = {
    {nullptr}, KW_ERROR_NO_MEMORY, KW_CAUSE_NO_MEMORY, "out of memory", "", 0, "out of memory"};

// A configuration, and the limit its loads read when they start (kept with the compiler's
// atomic operations: std::atomic's out-of-line members do not survive the static library's
// one linked object).
struct kw_context {
    FsConfig* config;
    unsigned long long maxBytes;
};

struct kw_found {
    SloFoundShaders* list;
};

// The floats of one value of an ArgType: 1, 3 or 16; 0 for a text; -1 for a type whose
// values the listings do not show.
static int kw_ValueFloats(int type) {
    if (type == ARG_TYPE_STRING)
        return 0;
    int floats = SloQuery_ValueFloats(type);
    return floats > 0 ? floats : -1;
}

// ---------------------------------------------------------------------------------------
// Errors

// A new error of code whose text is file, line and reason joined as the program's --strict
// line has them; the shared out-of-memory error when there is no memory for it.
static kw_error* kw_NewError(int code, int cause, const char* file, long long line,
                             const char* reason, size_t reasonLength) {
    auto* error = static_cast<kw_error*>(std::calloc(1, sizeof(kw_error)));
    if (error == nullptr)
        return &kwNoMemory;
    error->code = code;
    error->cause = cause;
    error->line = line;
    char* fileCopy = kw_Copy(&error->arena, file);
    char* reasonCopy = kw_CopyBytes(&error->arena, reason, reasonLength);
    size_t fileLength = std::strlen(file);
    // "FILE:LINE: REASON", "FILE: REASON", or REASON alone when no file is concerned.
    size_t textSize = fileLength + reasonLength + 32;
    auto* text = static_cast<char*>(kw_Take(&error->arena, textSize));
    if (fileCopy == nullptr || reasonCopy == nullptr || text == nullptr) {
        kw_FreeArena(&error->arena);
        std::free(error);
        return &kwNoMemory;
    }
    size_t at = 0;
    if (fileLength > 0) {
        std::memcpy(text, file, fileLength);
        at = fileLength;
        if (line > 0) {
            char digits[24];
            int n = 0;
            for (long long rest = line; rest > 0; rest /= 10)
                digits[n++] = static_cast<char>('0' + rest % 10);
            text[at++] = ':';
            while (n > 0)
                text[at++] = digits[--n];
        }
        text[at++] = ':';
        text[at++] = ' ';
    }
    std::memcpy(text + at, reason, reasonLength);
    text[at + reasonLength] = '\0';
    error->file = fileCopy;
    error->reason = reasonCopy;
    error->text = text;
    return error;
}

// The loader's causes as the interface names them; every other refusal is damage.
static const struct {
    int loader;
    int cause;
} kwCauses[] = {
    {SLOQUERY_CAUSE_NOT_FOUND, KW_CAUSE_NOT_FOUND},
    {SLOQUERY_CAUSE_UNREADABLE, KW_CAUSE_UNREADABLE},
    {SLOQUERY_CAUSE_DAMAGED, KW_CAUSE_DAMAGED},
    {SLOQUERY_CAUSE_TOO_NEW, KW_CAUSE_TOO_NEW},
    {SLOQUERY_CAUSE_NO_MEMORY, KW_CAUSE_NO_MEMORY},
    {SLOQUERY_CAUSE_TOO_LARGE, KW_CAUSE_TOO_LARGE},
};

static int kw_Cause(int loaderCause) {
    for (const auto& row : kwCauses) {
        if (row.loader == loaderCause)
            return row.cause;
    }
    return KW_CAUSE_DAMAGED;
}

// The error of a load of file that gave no shader: the state's fault, its text as the
// program prints it and its parts whole.
static kw_error* kw_FaultError(const SloQueryState* state, const char* file) {
    const char* fault = SloQuery_FaultIn(state);
    const char* reason = SloQuery_FaultReasonIn(state);
    int cause = kw_Cause(SloQuery_FaultCauseIn(state));
    if (fault == nullptr || reason == nullptr) {
        reason = "not found or not readable";
        return kw_NewError(KW_ERROR_NOT_LOADED, cause, file, 0, reason, std::strlen(reason));
    }
    long long line = SloQuery_FaultLineIn(state);
    kw_error* error =
        kw_NewError(KW_ERROR_NOT_LOADED, cause, file, line, reason, std::strlen(reason));
    if (error == &kwNoMemory)
        return error;
    // The text is the program's line, which may shorten a long name.
    char* text = kw_Copy(&error->arena, fault);
    if (text != nullptr)
        error->text = text;
    return error;
}

// The error of a load of file that ran out of memory: the loader's line
// "ROUTINE: out of memory (...)" with file in place of the routine, or the plain words.
static kw_error* kw_MemoryError(const char* file, const char* outOfMemory) {
    const char* reason =
        outOfMemory != nullptr ? std::strstr(outOfMemory, "out of memory") : nullptr;
    if (reason == nullptr)
        reason = "out of memory";
    return kw_NewError(KW_ERROR_NO_MEMORY, KW_CAUSE_NO_MEMORY, file, 0, reason,
                       std::strlen(reason));
}

static void kw_SetError(kw_error** out, kw_error* error) {
    if (out != nullptr)
        *out = error;
    else
        kw_error_free(error);
}

// ---------------------------------------------------------------------------------------
// Copying the current shader out

// Copies the default of the parameter at position, whose record was copied into parameter
// already, from info (the record of that position) or, for an array, element by element.
// Returns false when memory runs out.
static bool kw_CopyDefault(SloQueryState* state, KwArena* arena, kw_parameter* parameter,
                           int position, const SloArgInfo* info) {
    int floats = kw_ValueFloats(info->type);
    parameter->valueFloats = floats > 0 ? floats : 0;
    if (floats < 0)
        return true;
    bool hasValue =
        (info->flags & SLO_ARG_HASVALUE) != 0 && (floats == 0 || info->value != nullptr);
    const void* single = info->value;
    int count = 0;
    if (parameter->arrayLength != 0) {
        count = SloQuery_ArrayDefaultCountIn(state, position);
        // -2: no memory for the list; -1: no array after all.
        if (count == -2)
            return false;
        if (count < 0)
            count = 0;
    } else {
        count = hasValue ? 1 : 0;
    }
    if (count == 0)
        return true;
    if (floats > 0) {
        size_t each = static_cast<size_t>(floats);
        if (static_cast<size_t>(count) > SIZE_MAX / sizeof(float) / each)
            return false;
        parameter->floats =
            static_cast<float*>(kw_Take(arena, static_cast<size_t>(count) * each * sizeof(float)));
        if (parameter->floats == nullptr)
            return false;
    } else {
        if (static_cast<size_t>(count) > SIZE_MAX / sizeof(const char*))
            return false;
        parameter->texts = static_cast<const char**>(
            kw_Take(arena, static_cast<size_t>(count) * sizeof(const char*)));
        if (parameter->texts == nullptr)
            return false;
    }
    size_t stored = 0;
    for (int element = 0; element < count; ++element) {
        const void* value = parameter->arrayLength != 0
                                ? SloQuery_ArrayDefaultAtIn(state, position, element)
                                : single;
        // The elements end at the first without a value.
        if (value == nullptr)
            break;
        if (floats > 0) {
            std::memcpy(parameter->floats + stored * static_cast<size_t>(floats), value,
                        sizeof(float) * static_cast<size_t>(floats));
        } else {
            parameter->texts[stored] = kw_Copy(arena, static_cast<const char*>(value));
            if (parameter->texts[stored] == nullptr)
                return false;
        }
        ++stored;
    }
    parameter->defaultCount = stored;
    return true;
}

// Copies the parameter at position of the current shader; false when memory runs out.
// *copied tells whether there was one.
static bool kw_CopyParameter(SloQueryState* state, KwArena* arena, int position,
                             kw_parameter* parameter, bool* copied) {
    const SloArgInfo* info = SloQuery_ParamAtIn(state, position);
    *copied = info != nullptr;
    if (info == nullptr)
        return true;
    // The record is the query's and changes on the next call: everything is taken now.
    SloArgInfo record = *info;
    parameter->name = kw_Copy(arena, record.name);
    parameter->type = SloQuery_TypeLabel(record.type);
    parameter->storage = SloQuery_StorageLabel(record.storage);
    parameter->detail = SloQuery_DetailLabel(record.detail);
    parameter->space = kw_Copy(arena, record.space);
    parameter->arrayLength = record.arrayLength;
    parameter->output = record.storage == ARG_STORAGE_OUTPUT ? 1 : 0;
    if (parameter->name == nullptr || parameter->space == nullptr)
        return false;
    // A single default's value lives in the record or in a buffer of the query: copy it
    // before any other call.
    float value[16];
    int floats = kw_ValueFloats(record.type);
    if (floats > 0 && record.value != nullptr) {
        std::memcpy(value, record.value, sizeof(float) * static_cast<size_t>(floats));
        record.value = value;
    }
    return kw_CopyDefault(state, arena, parameter, position, &record);
}

// A list of count texts copied from what text(position) gives for positions 1 .. count.
static bool kw_CopyList(SloQueryState* state, KwArena* arena, int count,
                        const char* (*text)(SloQueryState*, int), const char*** list,
                        size_t* listCount) {
    *listCount = 0;
    if (count <= 0)
        return true;
    *list =
        static_cast<const char**>(kw_Take(arena, static_cast<size_t>(count) * sizeof(const char*)));
    if (*list == nullptr)
        return false;
    for (int position = 1; position <= count; ++position) {
        (*list)[position - 1] = kw_Copy(arena, text(state, position));
        if ((*list)[position - 1] == nullptr)
            return false;
    }
    *listCount = static_cast<size_t>(count);
    return true;
}

static const char* kw_RoleLabel(SloQueryState* state, int position) {
    return SloQuery_TypeLabel(SloQuery_RoleAtIn(state, position));
}

// Copies the state's current shader out into a new value, loaded under file
// (kw_shader_file); fromFile says whether it was read from a file. Null when memory runs
// out.
static kw_shader* kw_CopyShader(SloQueryState* state, const char* file, bool fromFile) {
    auto* shader = static_cast<kw_shader*>(std::calloc(1, sizeof(kw_shader)));
    if (shader == nullptr)
        return nullptr;
    KwArena* arena = &shader->arena;
    bool copied = true;
    shader->file = kw_Copy(arena, file);
    shader->name = kw_Copy(arena, SloQuery_ShaderNameIn(state));
    copied = shader->file != nullptr && shader->name != nullptr;
    if (copied && fromFile && SloQuery_FilePathIn(state) != nullptr) {
        shader->path = kw_Copy(arena, SloQuery_FilePathIn(state));
        copied = shader->path != nullptr;
    }
    SloQuery_FormatVersionIn(state, &shader->versionMajor, &shader->versionMinor);
    shader->kind =
        SloQuery_IsClassIn(state) != 0 ? "class" : SloQuery_TypeLabel(SloQuery_ShaderKindIn(state));
    copied = copied &&
             kw_CopyList(state, arena, SloQuery_CountRolesIn(state), kw_RoleLabel, &shader->kinds,
                         &shader->kindCount) &&
             kw_CopyList(state, arena, SloQuery_CountMethodsIn(state), SloQuery_MethodAtIn,
                         &shader->methods, &shader->methodCount);
    const char* fault = SloQuery_FaultIn(state);
    if (copied && fault != nullptr) {
        shader->error = kw_Copy(arena, fault);
        shader->errorLine = SloQuery_FaultLineIn(state);
        copied = shader->error != nullptr;
    }
    int count = SloQuery_CountParamsIn(state);
    if (copied && count > 0) {
        shader->parameters = static_cast<kw_parameter*>(
            kw_Take(arena, static_cast<size_t>(count) * sizeof(kw_parameter)));
        copied = shader->parameters != nullptr;
    }
    for (int position = 1; copied && position <= count; ++position) {
        bool present = false;
        copied = kw_CopyParameter(state, arena, position,
                                  &shader->parameters[shader->parameterCount], &present);
        if (present)
            ++shader->parameterCount;
    }
    if (!copied) {
        kw_shader_free(shader);
        return nullptr;
    }
    return shader;
}

// ---------------------------------------------------------------------------------------
// Loading: each load has a query state of its own and only reads its context, so loads
// share no lock.

// The end of a load: the shader copied out of the state as loaded under name, or the
// error of a selection that gave none, which names file. Frees the state.
static kw_shader* kw_Finish(SloQueryState* state, bool selected, const char* name, const char* file,
                            bool fromFile, kw_error** error) {
    kw_shader* shader = nullptr;
    kw_error* failure = nullptr;
    if (selected) {
        shader = kw_CopyShader(state, name, fromFile);
        if (shader == nullptr)
            failure = kw_MemoryError(file, nullptr);
    } else if (SloQuery_OutOfMemoryIn(state) != nullptr) {
        failure = kw_MemoryError(file, SloQuery_OutOfMemoryIn(state));
    } else {
        failure = kw_FaultError(state, file);
    }
    SloQuery_FreeState(state);
    if (failure != nullptr)
        kw_SetError(error, failure);
    return shader;
}

static kw_error* kw_ArgumentError(const char* reason) {
    return kw_NewError(KW_ERROR_ARGUMENT, KW_CAUSE_ARGUMENT, "", 0, reason, std::strlen(reason));
}

// The context of kw_load and kw_load_bytes, made at the first call of either; a thread
// that loses the race to set it frees its own.
static kw_context* kwDefaultContext = nullptr;

static kw_context* kw_DefaultContext(kw_error** error) {
    kw_context* context = __atomic_load_n(&kwDefaultContext, __ATOMIC_ACQUIRE);
    if (context != nullptr)
        return context;
    kw_context* made = kw_context_new(nullptr, nullptr, error);
    if (made == nullptr)
        return nullptr;
    if (__atomic_compare_exchange_n(&kwDefaultContext, &context, made, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE))
        return made;
    kw_context_free(made);
    return context;
}

// Loads name (".slo" dropped when present) on context, along shaderPath when not null.
static kw_shader* kw_Load(kw_context* context, const char* name, const char* shaderPath,
                          kw_error** error) {
    size_t length = std::strlen(name);
    // ".slo" in any case on Windows, whose file system does not tell cases apart.
    if (platform_EndsWithName(name, ".slo"))
        length -= 4;
    // The name without ".slo", and the file the texts name, NAME.slo.
    KwArena names = {nullptr};
    char* base = kw_CopyBytes(&names, name, length);
    char* file = length < SIZE_MAX - 5 ? static_cast<char*>(kw_Take(&names, length + 5)) : nullptr;
    SloQueryState* state = base != nullptr && file != nullptr ? SloQuery_NewState() : nullptr;
    if (state == nullptr) {
        kw_FreeArena(&names);
        kw_SetError(error, kw_MemoryError(name, nullptr));
        return nullptr;
    }
    std::memcpy(file, base, length);
    std::memcpy(file + length, ".slo", 5);
    unsigned long long limit = __atomic_load_n(&context->maxBytes, __ATOMIC_RELAXED);
    bool selected = SloQuery_SelectIn(state, context->config, shaderPath, base, limit) == 0;
    kw_shader* shader = kw_Finish(state, selected, base, file, true, error);
    kw_FreeArena(&names);
    return shader;
}

static kw_shader* kw_LoadBytes(kw_context* context, const void* data, size_t size, const char* name,
                               kw_error** error) {
    SloQueryState* state = SloQuery_NewState();
    if (state == nullptr) {
        kw_SetError(error, kw_MemoryError(name, nullptr));
        return nullptr;
    }
    unsigned long long limit = __atomic_load_n(&context->maxBytes, __ATOMIC_RELAXED);
    bool selected = SloQuery_SelectBytesIn(state, context->config, data, size, name, limit) == 0;
    return kw_Finish(state, selected, name, name, false, error);
}

kw_shader* kw_load(const char* name, const char* path, kw_error** error) {
    if (error != nullptr)
        *error = nullptr;
    if (name == nullptr) {
        kw_SetError(error, kw_ArgumentError("no shader name given"));
        return nullptr;
    }
    kw_context* context = kw_DefaultContext(error);
    return context != nullptr ? kw_Load(context, name, path, error) : nullptr;
}

kw_shader* kw_load_bytes(const void* data, size_t size, const char* name, kw_error** error) {
    if (error != nullptr)
        *error = nullptr;
    if (name == nullptr || data == nullptr) {
        kw_SetError(error, kw_ArgumentError(name == nullptr ? "no shader name given"
                                                            : "no shader data given"));
        return nullptr;
    }
    kw_context* context = kw_DefaultContext(error);
    return context != nullptr ? kw_LoadBytes(context, data, size, name, error) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Contexts

kw_context* kw_context_new(const char* shader_path, const char* const* environment,
                           kw_error** error) {
    if (error != nullptr)
        *error = nullptr;
    auto* context = static_cast<kw_context*>(std::calloc(1, sizeof(kw_context)));
    if (context == nullptr) {
        kw_SetError(error, kw_MemoryError("", nullptr));
        return nullptr;
    }
    if (SloQuery_NewConfig(environment, shader_path, &context->config) != 0) {
        std::free(context);
        kw_SetError(error, kw_MemoryError("", nullptr));
        return nullptr;
    }
    return context;
}

void kw_context_free(kw_context* context) {
    if (context == nullptr)
        return;
    SloQuery_FreeConfig(context->config);
    std::free(context);
}

kw_shader* kw_context_load(kw_context* context, const char* name, kw_error** error) {
    if (error != nullptr)
        *error = nullptr;
    if (context == nullptr || name == nullptr) {
        kw_SetError(error, kw_ArgumentError(context == nullptr ? "no context given"
                                                               : "no shader name given"));
        return nullptr;
    }
    return kw_Load(context, name, nullptr, error);
}

kw_shader* kw_context_load_bytes(kw_context* context, const void* data, size_t size,
                                 const char* name, kw_error** error) {
    if (error != nullptr)
        *error = nullptr;
    if (context == nullptr || name == nullptr || data == nullptr) {
        kw_SetError(error, kw_ArgumentError(context == nullptr ? "no context given"
                                            : name == nullptr  ? "no shader name given"
                                                               : "no shader data given"));
        return nullptr;
    }
    return kw_LoadBytes(context, data, size, name, error);
}

const char* kw_context_shader_path(const kw_context* context) {
    return context != nullptr ? SloQuery_ConfigShaderPath(context->config) : nullptr;
}

int kw_context_set_max_bytes(kw_context* context, unsigned long long n) {
    if (context == nullptr)
        return KW_ERROR_ARGUMENT;
    __atomic_store_n(&context->maxBytes, n, __ATOMIC_RELAXED);
    return 0;
}

kw_found* kw_context_find(kw_context* context, kw_error** error) {
    if (error != nullptr)
        *error = nullptr;
    if (context == nullptr) {
        kw_SetError(error, kw_ArgumentError("no context given"));
        return nullptr;
    }
    auto* found = static_cast<kw_found*>(std::calloc(1, sizeof(kw_found)));
    if (found == nullptr || SloQuery_FindShadersIn(context->config, &found->list) != 0) {
        std::free(found);
        kw_SetError(error, kw_MemoryError("", nullptr));
        return nullptr;
    }
    return found;
}

size_t kw_found_count(const kw_found* found) {
    return found != nullptr ? found->list->count : 0;
}

const char* kw_found_name(const kw_found* found, size_t index) {
    return found != nullptr && index < found->list->count ? found->list->shaders[index].name
                                                          : nullptr;
}

const char* kw_found_path(const kw_found* found, size_t index) {
    return found != nullptr && index < found->list->count ? found->list->shaders[index].path
                                                          : nullptr;
}

void kw_found_free(kw_found* found) {
    if (found == nullptr)
        return;
    SloQuery_FreeFoundShaders(found->list);
    std::free(found);
}

// ---------------------------------------------------------------------------------------
// The value's accessors

void kw_shader_free(kw_shader* shader) {
    if (shader == nullptr)
        return;
    kw_FreeArena(&shader->arena);
    std::free(shader);
}

const char* kw_shader_file(const kw_shader* shader) {
    return shader != nullptr ? shader->file : nullptr;
}

const char* kw_shader_name(const kw_shader* shader) {
    return shader != nullptr ? shader->name : nullptr;
}

const char* kw_shader_path(const kw_shader* shader) {
    return shader != nullptr ? shader->path : nullptr;
}

void kw_shader_version(const kw_shader* shader, int* major, int* minor) {
    if (major != nullptr)
        *major = shader != nullptr ? shader->versionMajor : 0;
    if (minor != nullptr)
        *minor = shader != nullptr ? shader->versionMinor : 0;
}

const char* kw_shader_kind(const kw_shader* shader) {
    return shader != nullptr ? shader->kind : nullptr;
}

size_t kw_shader_kind_count(const kw_shader* shader) {
    return shader != nullptr ? shader->kindCount : 0;
}

const char* kw_shader_kind_at(const kw_shader* shader, size_t index) {
    return shader != nullptr && index < shader->kindCount ? shader->kinds[index] : nullptr;
}

size_t kw_shader_method_count(const kw_shader* shader) {
    return shader != nullptr ? shader->methodCount : 0;
}

const char* kw_shader_method_at(const kw_shader* shader, size_t index) {
    return shader != nullptr && index < shader->methodCount ? shader->methods[index] : nullptr;
}

const char* kw_shader_error(const kw_shader* shader) {
    return shader != nullptr ? shader->error : nullptr;
}

long long kw_shader_error_line(const kw_shader* shader) {
    return shader != nullptr ? shader->errorLine : 0;
}

size_t kw_shader_parameter_count(const kw_shader* shader) {
    return shader != nullptr ? shader->parameterCount : 0;
}

const kw_parameter* kw_shader_parameter_at(const kw_shader* shader, size_t index) {
    return shader != nullptr && index < shader->parameterCount ? &shader->parameters[index]
                                                               : nullptr;
}

const kw_parameter* kw_shader_parameter_named(const kw_shader* shader, const char* name) {
    if (shader == nullptr || name == nullptr)
        return nullptr;
    for (size_t i = 0; i < shader->parameterCount; ++i) {
        if (std::strcmp(shader->parameters[i].name, name) == 0)
            return &shader->parameters[i];
    }
    return nullptr;
}

const char* kw_parameter_name(const kw_parameter* parameter) {
    return parameter != nullptr ? parameter->name : nullptr;
}

const char* kw_parameter_type(const kw_parameter* parameter) {
    return parameter != nullptr ? parameter->type : nullptr;
}

const char* kw_parameter_storage(const kw_parameter* parameter) {
    return parameter != nullptr ? parameter->storage : nullptr;
}

const char* kw_parameter_detail(const kw_parameter* parameter) {
    return parameter != nullptr ? parameter->detail : nullptr;
}

const char* kw_parameter_space(const kw_parameter* parameter) {
    return parameter != nullptr ? parameter->space : nullptr;
}

int kw_parameter_array_length(const kw_parameter* parameter) {
    return parameter != nullptr ? parameter->arrayLength : 0;
}

int kw_parameter_is_output(const kw_parameter* parameter) {
    return parameter != nullptr ? parameter->output : 0;
}

size_t kw_parameter_default_count(const kw_parameter* parameter) {
    return parameter != nullptr ? parameter->defaultCount : 0;
}

int kw_parameter_value_floats(const kw_parameter* parameter) {
    return parameter != nullptr ? parameter->valueFloats : 0;
}

const float* kw_parameter_default_floats(const kw_parameter* parameter, size_t index) {
    if (parameter == nullptr || index >= parameter->defaultCount || parameter->valueFloats == 0)
        return nullptr;
    return parameter->floats + index * static_cast<size_t>(parameter->valueFloats);
}

const char* kw_parameter_default_text(const kw_parameter* parameter, size_t index) {
    if (parameter == nullptr || index >= parameter->defaultCount || parameter->valueFloats != 0)
        return nullptr;
    return parameter->texts[index];
}

int kw_error_code(const kw_error* error) {
    return error != nullptr ? error->code : 0;
}

const char* kw_error_text(const kw_error* error) {
    return error != nullptr ? error->text : nullptr;
}

const char* kw_error_file(const kw_error* error) {
    return error != nullptr ? error->file : nullptr;
}

int kw_error_cause(const kw_error* error) {
    return error != nullptr ? error->cause : 0;
}

long long kw_error_line(const kw_error* error) {
    return error != nullptr ? error->line : 0;
}

const char* kw_error_reason(const kw_error* error) {
    return error != nullptr ? error->reason : nullptr;
}

void kw_error_free(kw_error* error) {
    if (error == nullptr || error == &kwNoMemory)
        return;
    kw_FreeArena(&error->arena);
    std::free(error);
}

unsigned kw_version_number(void) {
    return KW_VERSION_NUMBER;
}

const char* kw_version_string(void) {
    return KNOBWRIGHT_VERSION;
}
