// File-system settings read from the "/files/" keys of the defaults.
#include "defaults/defaults.h"
#include "filesys/filesys.h"
#include "platform/host.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#ifdef _WIN32
constexpr bool FS_BACKSLASH_SEPARATES = true;
#else
constexpr bool FS_BACKSLASH_SEPARATES = false;
#endif

// The starting settings of the program's configuration and of those from fs_NewConfig. maxStem
// agrees with the sum in fs_ReadSettingsIn: 254 - 3 - 1 = 250.
constexpr FileSystemSettings FS_BUILTIN = {
    .dirChar = '/',
    .dirString = {'/', '\0'},
    .extChar = '.',
    .pathSepChar = ':',
    .pathSepString = {':', '\0'},
    .remapNames = false,
    .maxExtension = 3,
    .maxName = 254,
    .maxStem = 250,
    .mapFile = nullptr,
    .mapFileOpen = false,
    .mapSlashToDir = false,
    .hostOs = HOST_DOS,
    .backslashSeparates = FS_BACKSLASH_SEPARATES,
};

// The table is handed over without a count, so the null entry has to stay last.
const DefaultKeyword fsHostKeywords[] = {
    {"UNIX", HOST_UNIX}, {"DOS", HOST_DOS},         {"MSDOS", HOST_DOS}, {"OS/2", HOST_OS2},
    {"OS2", HOST_OS2},   {"MAC", HOST_MAC},         {"MAC", HOST_MAC},   {"unix", HOST_UNIX},
    {"dos", HOST_DOS},   {"msdos", HOST_DOS},       {"os2", HOST_OS2},   {"os/2", HOST_OS2},
    {"mac", HOST_MAC},   {"netrman", HOST_NETRMAN}, {nullptr, 0},
};

// An empty value counts as not given, so a key without text leaves its setting alone, and value[0]
// is a real character wherever this holds.
bool fs_Given(const char* value) {
    return value != nullptr && value[0] != '\0';
}

bool fs_IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer: leading blanks and a sign allowed, stops at the first non-digit, no
// digits give 0. Values beyond the int range are held at its ends.
int fs_ReadInt(const char* text) {
    while (fs_IsSpace(*text))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Digits stop counting once value is past 2147483648, which keeps the multiplication far
        // from overflow. "99999999999" stops at 9999999999 and is held at INT_MAX, while
        // "-2147483648" still reaches INT_MIN exactly.
        if (value <= static_cast<long long>(INT_MAX) + 1)
            value = value * 10 + (*text - '0');
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Clearing the pointer makes a second call harmless, and mapFileOpen stays in step with mapFile.
void fs_CloseMapFile(FileSystemSettings* fs) {
    if (fs->mapFile != nullptr)
        std::fclose(fs->mapFile);
    fs->mapFile = nullptr;
    fs->mapFileOpen = false;
}

// The program's own configuration. It is static storage, so it must not go to fs_FreeConfig, which
// frees the record itself. The null environment sends fs_GetEnv to the platform, and the path
// values stay null until their Init calls.
FsConfig fsProgram = {
    .environment = nullptr,
    .defaults = nullptr,
    .installRoot = nullptr,
    .ownedRoot = nullptr,
    .dumpMode = false,
    .quiet = false,
    .dumpStream = nullptr,
    .fs = FS_BUILTIN,
    .map = nullptr,
    .archName = nullptr,
    .ownedArchName = nullptr,
    .shaderPath = {nullptr, "/shaderpath", nullptr, "/standardshaderpath"},
    .vfxMasterPath = {nullptr, "/vfxmasterpath", nullptr, "/standardvfxmasterpath"},
    .vfxInstancePath = {nullptr, "/vfxinstancepath", nullptr, "/standardvfxinstancepath"},
    .configuredShaderPath = nullptr,
};

} // namespace

// These are other names for parts of fsProgram, not copies: a change made through
// fs_ProgramConfig() shows here at once.
FileSystemSettings& fsSettings = fsProgram.fs;
SearchPath& shaderPath = fsProgram.shaderPath;
SearchPath& vfxMasterPath = fsProgram.vfxMasterPath;
SearchPath& vfxInstancePath = fsProgram.vfxInstancePath;

FsConfig* fs_ProgramConfig() {
    return &fsProgram;
}

// The result points into the environment's own text when the configuration has one, so the caller
// must not free it or keep it beyond the configuration.
const char* fs_GetEnv(const FsConfig* config, const char* name) {
    if (config->environment == nullptr)
        return platform_GetEnv(name);
    size_t length = std::strlen(name);
    for (char** entry = config->environment; *entry != nullptr; ++entry) {
        // The '=' test keeps the name "PATH" from matching "PATHS=x". A matching prefix proves the
        // entry has at least length characters, so the index stays inside it.
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return *entry + length + 1;
    }
    return nullptr;
}

void fs_ReadSettings() {
    fs_ReadSettingsIn(&fsProgram);
}

// A key that is missing or empty keeps the value the configuration has now, not the built-in one,
// so a second read builds on the first. The map file is the exception: it is closed and dropped on
// every read.
void fs_ReadSettingsIn(FsConfig* config) {
    FileSystemSettings& fs = config->fs;
    const char* value = dflt_Find(config, "/files/char/dir");
    if (fs_Given(value))
        fs.dirChar = value[0];
    // The string forms are rebuilt even when no key was given, so they cannot drift from their
    // characters.
    fs.dirString[0] = fs.dirChar;
    fs.dirString[1] = '\0';

    value = dflt_Find(config, "/files/char/extension");
    if (fs_Given(value))
        fs.extChar = value[0];

    value = dflt_Find(config, "/files/char/path");
    if (fs_Given(value))
        fs.pathSepChar = value[0];
    fs.pathSepString[0] = fs.pathSepChar;
    fs.pathSepString[1] = '\0';

    fs.remapNames = dflt_GetBool(dflt_Find(config, "/files/remapnames"), fs.remapNames) != 0;

    value = dflt_Find(config, "/files/max/extension");
    if (fs_Given(value))
        fs.maxExtension = fs_ReadInt(value);
    value = dflt_Find(config, "/files/max/name");
    if (fs_Given(value))
        fs.maxName = fs_ReadInt(value);
    // Worked out in long long because two int settings can leave the int range here; a maxName of
    // INT_MIN would already overflow. With a name of 14 and an extension of 3 the stem is 10.
    long long stem = static_cast<long long>(fs.maxName) - fs.maxExtension - 1;
    fs.maxStem = stem < INT_MIN ? INT_MIN : stem > INT_MAX ? INT_MAX : static_cast<int>(stem);

    // The map file's name is taken exactly as written; its index starts empty.
    fs_CloseMapFile(&fs);
    path_FreeMapIndexOf(config);
    value = dflt_Find(config, "/files/mapfile");
    if (fs_Given(value)) {
        fs.mapFile = platform_FOpen(value, "r");
        // A map file that cannot be opened counts as none, and no error is reported.
        fs.mapFileOpen = fs.mapFile != nullptr;
    }

    fs.mapSlashToDir =
        dflt_GetBool(dflt_Find(config, "/files/mapslashtodir"), fs.mapSlashToDir) != 0;

    fs.hostOs = dflt_GetKeyword(dflt_Find(config, "/files/host/os"), fsHostKeywords, fs.hostOs);
}

void fs_ResetForTesting() {
    // Must come before the settings are overwritten, or the open stream's pointer would be lost.
    fs_CloseMapFile(&fsProgram.fs);
    path_ResetMapIndex();
    fsSettings = FS_BUILTIN;
}

// Sets the shader path from text, or back to the configured one when text is null; returns 0, or
// -1 without memory. Starting from the configured path keeps repeated calls from piling up: with
// ".:/lib" configured, "/a:&" gives "/a:.:/lib" every time.
int fs_UseShaderPath(FsConfig* config, const char* text) {
    const char* configured =
        config->configuredShaderPath != nullptr ? config->configuredShaderPath : ".";
    char* restored = util_CopyString(configured);
    if (restored == nullptr)
        return -1;
    char* previous = config->shaderPath.value;
    config->shaderPath.value = restored;
    if (text == nullptr) {
        std::free(previous);
        return 0;
    }
    // path_SetIn substitutes '&' with the value it finds, which is now the configured path.
    if (path_SetIn(config, &config->shaderPath, text) == nullptr) {
        // path_SetIn left the restored copy in place when it failed, so that copy is freed and the
        // earlier value put back.
        std::free(config->shaderPath.value);
        config->shaderPath.value = previous;
        return -1;
    }
    // On success path_SetIn has already freed the restored copy, which leaves the earlier value to
    // free.
    std::free(previous);
    return 0;
}

// Works out what fs_UseShaderPath would set, but on a local path, so the configuration is not
// changed. The caller frees the result; a null text or lack of memory gives null.
char* fs_ShaderPathFor(const FsConfig* config, const char* text) {
    const char* configured =
        config->configuredShaderPath != nullptr ? config->configuredShaderPath : ".";
    // The standard value is the configuration's, only read.
    SearchPath path = {util_CopyString(configured), config->shaderPath.key,
                       config->shaderPath.standard, config->shaderPath.standardKey};
    if (path.value == nullptr)
        return nullptr;
    if (path_SetIn(config, &path, text) == nullptr) {
        std::free(path.value);
        return nullptr;
    }
    return path.value;
}

// A copy of the null-ended texts, or null when memory runs out.
static char** fs_CopyEnvironment(const char* const* environment) {
    size_t count = 0;
    while (environment[count] != nullptr)
        ++count;
    // The additional slot is zeroed by calloc and ends the list.
    auto** copy = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
    if (copy == nullptr)
        return nullptr;
    for (size_t i = 0; i < count; ++i) {
        copy[i] = util_CopyString(environment[i]);
        if (copy[i] == nullptr) {
            // Frees the i copies made before the one that failed.
            for (size_t j = 0; j < i; ++j)
                std::free(copy[j]);
            std::free(copy);
            return nullptr;
        }
    }
    return copy;
}

// On success the caller owns *out and releases it with fs_FreeConfig; on failure *out is null. A
// given environment is copied, so the caller may drop its own afterwards.
int fs_NewConfig(const char* const* environment, const char* shaderPathText, FsConfig** out) {
    *out = nullptr;
    auto* config = static_cast<FsConfig*>(std::calloc(1, sizeof(FsConfig)));
    if (config == nullptr)
        return BS_NOMEM;
    config->fs = FS_BUILTIN;
    config->quiet = true;
    config->shaderPath = {nullptr, "/shaderpath", nullptr, "/standardshaderpath"};
    config->vfxMasterPath = {nullptr, "/vfxmasterpath", nullptr, "/standardvfxmasterpath"};
    config->vfxInstancePath = {nullptr, "/vfxinstancepath", nullptr, "/standardvfxinstancepath"};
    // Else the process's own, in UTF-8 (on Windows read as the system holds it, UTF-16).
    config->environment =
        environment != nullptr ? fs_CopyEnvironment(environment) : platform_CopyEnvironment();
    if (config->environment == nullptr) {
        // Nothing else is owned yet, so freeing the record is enough.
        std::free(config);
        return BS_NOMEM;
    }
    dflt_LoadIn(config);
    shader_InitPathIn(config);
    // Taken before shaderPathText is applied, because fs_UseShaderPath fills '&' from this copy.
    config->configuredShaderPath =
        config->shaderPath.value != nullptr ? util_CopyString(config->shaderPath.value) : nullptr;
    path_FixArchitecture(config);
    // Its loads only read it: a map file must be in its index, not read again by each.
    path_IndexMapFile(config);
    bool mapUnindexed = config->fs.mapFile != nullptr && !path_MapIndexed(config);
    // The order matters: a failed copy of the configured path is caught before fs_UseShaderPath
    // runs, which would otherwise take "." in its place.
    if (mapUnindexed ||
        (config->shaderPath.value != nullptr && config->configuredShaderPath == nullptr) ||
        (shaderPathText != nullptr && fs_UseShaderPath(config, shaderPathText) != 0)) {
        fs_FreeConfig(config);
        return BS_NOMEM;
    }
    *out = config;
    return BS_OK;
}

// The keys are string literals and are not freed. The pointers are left as they are, since the
// record goes next.
static void fs_FreePath(SearchPath* path) {
    std::free(path->value);
    std::free(path->standard);
}

// Also takes a configuration that fs_NewConfig gave up on halfway: calloc left the unset pointers
// null. Of the root and architecture name, the owned fields are what is freed; installRoot and
// archName are not touched.
void fs_FreeConfig(FsConfig* config) {
    if (config == nullptr)
        return;
    if (config->environment != nullptr) {
        for (char** entry = config->environment; *entry != nullptr; ++entry)
            std::free(*entry);
        std::free(config->environment);
    }
    dflt_FreeEntries(config);
    std::free(config->ownedRoot);
    fs_CloseMapFile(&config->fs);
    path_FreeMapIndexOf(config);
    std::free(config->ownedArchName);
    fs_FreePath(&config->shaderPath);
    fs_FreePath(&config->vfxMasterPath);
    fs_FreePath(&config->vfxInstancePath);
    std::free(config->configuredShaderPath);
    std::free(config);
}
