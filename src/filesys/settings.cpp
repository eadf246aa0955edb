// File-system settings read from the "/files/" keys of the defaults.
#include "defaults/defaults.h"
#include "filesys/filesys.h"
#include "platform/host.h"

#include <climits>
#include <cstdio>

namespace {

#ifdef _WIN32
constexpr bool FS_BACKSLASH_SEPARATES = true;
#else
constexpr bool FS_BACKSLASH_SEPARATES = false;
#endif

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

const DefaultKeyword fsHostKeywords[] = {
    {"UNIX", HOST_UNIX}, {"DOS", HOST_DOS},         {"MSDOS", HOST_DOS}, {"OS/2", HOST_OS2},
    {"OS2", HOST_OS2},   {"MAC", HOST_MAC},         {"MAC", HOST_MAC},   {"unix", HOST_UNIX},
    {"dos", HOST_DOS},   {"msdos", HOST_DOS},       {"os2", HOST_OS2},   {"os/2", HOST_OS2},
    {"mac", HOST_MAC},   {"netrman", HOST_NETRMAN}, {nullptr, 0},
};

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

void fs_CloseMapFile() {
    if (fsSettings.mapFile != nullptr)
        std::fclose(fsSettings.mapFile);
    fsSettings.mapFile = nullptr;
    fsSettings.mapFileOpen = false;
}

} // namespace

FileSystemSettings fsSettings = FS_BUILTIN;

void fs_ReadSettings() {
    const char* value = dflt_Get("/files/char/dir", nullptr);
    if (fs_Given(value))
        fsSettings.dirChar = value[0];
    fsSettings.dirString[0] = fsSettings.dirChar;
    fsSettings.dirString[1] = '\0';

    value = dflt_Get("/files/char/extension", nullptr);
    if (fs_Given(value))
        fsSettings.extChar = value[0];

    value = dflt_Get("/files/char/path", nullptr);
    if (fs_Given(value))
        fsSettings.pathSepChar = value[0];
    fsSettings.pathSepString[0] = fsSettings.pathSepChar;
    fsSettings.pathSepString[1] = '\0';

    fsSettings.remapNames =
        dflt_GetBool(dflt_Get("/files/remapnames", nullptr), fsSettings.remapNames) != 0;

    value = dflt_Get("/files/max/extension", nullptr);
    if (fs_Given(value))
        fsSettings.maxExtension = fs_ReadInt(value);
    value = dflt_Get("/files/max/name", nullptr);
    if (fs_Given(value))
        fsSettings.maxName = fs_ReadInt(value);
    long long stem = static_cast<long long>(fsSettings.maxName) - fsSettings.maxExtension - 1;
    fsSettings.maxStem = stem < INT_MIN   ? INT_MIN
                         : stem > INT_MAX ? INT_MAX
                                          : static_cast<int>(stem);

    // The map file's name is taken exactly as written; its index starts empty.
    fs_CloseMapFile();
    path_ResetMapIndex();
    value = dflt_Get("/files/mapfile", nullptr);
    if (fs_Given(value)) {
        fsSettings.mapFile = platform_FOpen(value, "r");
        fsSettings.mapFileOpen = fsSettings.mapFile != nullptr;
    }

    fsSettings.mapSlashToDir =
        dflt_GetBool(dflt_Get("/files/mapslashtodir", nullptr), fsSettings.mapSlashToDir) != 0;

    fsSettings.hostOs =
        dflt_GetKeyword(dflt_Get("/files/host/os", nullptr), fsHostKeywords, fsSettings.hostOs);
}

void fs_ResetForTesting() {
    fs_CloseMapFile();
    path_ResetMapIndex();
    fsSettings = FS_BUILTIN;
}
