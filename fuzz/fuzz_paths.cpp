// Path handling under random file-system settings: normalisation, absolute-name and
// base-name tests, remapping and shortening, search-path values with '&' and '@' and
// opening a file along them, and lookups in a random file-name map file.
//
// Input layout:
//   byte 0  directory character (0: '/')
//   byte 1  extension character (0: '.')
//   byte 2  path separator character (0: ':')
//   byte 3  maxName, a signed byte
//   byte 4  maxExtension, a signed byte
//   byte 5  bit 0 mapSlashToDir, bit 1 open unbuffered, bit 2 map file present, bit 3 the
//           built-in limits 254/3 instead of bytes 3 and 4, bits 4-6 hostOs (modulo 5),
//           bit 7 '\' separates directories (as in the Windows program)
//   byte 6  architecture: 0 VIVI_ARCHITECTURE unset, 1 empty, 2 a long name, else "ia"
//   then    names, one per line, up to the first NUL byte; after it, the map file
#include "fuzzutil.h"

#include "defaults/defaults_internal.h"
#include "filesys/filesys.h"
#include "stream/bytestream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr size_t PATHS_HEADER_SIZE = 7;
constexpr int PATHS_MAX_NAMES = 16;
constexpr int MAP_LINE_SIZE = 256;
constexpr const char* PATHS_OPEN_NAME = "kwfuzz.slo";

static char* mapFilePath;
static int startDir; // the directory libFuzzer was started in, restored after each run
static bool pathsUnbuffered;

static void fuzz_SetArchitecture(uint8_t choice) {
    path_ResetArchitectureForTesting();
    switch (choice) {
    case 0:
        unsetenv("VIVI_ARCHITECTURE");
        break;
    case 1:
        setenv("VIVI_ARCHITECTURE", "", 1);
        break;
    case 2:
        setenv("VIVI_ARCHITECTURE", "x86_64-a-rather-long-architecture-name", 1);
        break;
    default:
        setenv("VIVI_ARCHITECTURE", "ia", 1);
        break;
    }
}

// Checks that a pointer into name lies within it.
static void fuzz_CheckInside(const char* name, const char* position) {
    size_t length = strlen(name);
    if (position < name || position > name + length)
        abort();
}

static void fuzz_OneName(const char* name, bool lookups) {
    char* normal = path_Normalise(name);
    fuzz_TouchText(normal);
    free(normal);

    bool absolute = path_IsAbsolute(name);
    fuzz_Touch(&absolute, sizeof absolute);
    const char* base = path_BaseName(name);
    fuzz_CheckInside(name, base);
    fuzz_TouchText(base);

    const char* remapped = path_RemapName(name);
    fuzz_TouchText(remapped);

    if (lookups) {
        char line[MAP_LINE_SIZE];
        char* word = path_MapLookup(base, line);
        if (word != nullptr) {
            if (word < line || word >= line + MAP_LINE_SIZE)
                abort(); // the replacement lies inside the caller's line buffer
            fuzz_TouchText(word);
        }
    }

    // A search path set twice from the name: the second setting substitutes the first.
    // Then a file is opened along it, for reading only. The name opened is fixed, so every
    // candidate ends in it: the only such files are the two in the scratch directory.
    SearchPath path = {nullptr, "/fuzzpath", util_CopyString("std@&"), "/fuzzstandardpath"};
    if (path_Set(&path, name) != nullptr)
        fuzz_TouchText(path.value);
    if (path_Set(&path, name) != nullptr)
        fuzz_TouchText(path.value);
    ByteStream* stream = nullptr;
    if (pathsUnbuffered) {
        if (path_Open(&path, PATHS_OPEN_NAME, OPEN_READ, &stream) == BS_OK)
            bs_Close(stream);
    } else if (path_OpenBuffered(&path, PATHS_OPEN_NAME, OPEN_READ, &stream) == BS_OK) {
        int byte = bs_GetByte(stream);
        fuzz_Touch(&byte, sizeof byte);
        bs_Close(stream);
    }
    free(path.value);
    free(path.standard);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_QuietStdout();
    mapFilePath = fuzz_ScratchPath("names.map");
    // Two files for the opens to find: one in the scratch directory, one in lib/ below it.
    char* lib = fuzz_ScratchPath("lib");
    char* top = fuzz_ScratchPath(PATHS_OPEN_NAME);
    size_t length = strlen(lib) + strlen(PATHS_OPEN_NAME) + 2;
    char* inLib = static_cast<char*>(malloc(length));
    if (inLib == nullptr || mkdir(lib, 0700) != 0)
        abort();
    snprintf(inLib, length, "%s/%s", lib, PATHS_OPEN_NAME);
    if (fuzz_WriteFile(top, "top\n", 4) != 0 || fuzz_WriteFile(inLib, "lib\n", 4) != 0)
        abort();
    free(lib);
    free(top);
    free(inLib);
    startDir = open(".", O_RDONLY | O_DIRECTORY);
    if (startDir < 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < PATHS_HEADER_SIZE)
        return 0;
    fs_ResetForTesting();
    fsSettings.dirChar = data[0] != 0 ? static_cast<char>(data[0]) : '/';
    fsSettings.dirString[0] = fsSettings.dirChar;
    fsSettings.dirString[1] = '\0';
    fsSettings.extChar = data[1] != 0 ? static_cast<char>(data[1]) : '.';
    fsSettings.pathSepChar = data[2] != 0 ? static_cast<char>(data[2]) : ':';
    fsSettings.pathSepString[0] = fsSettings.pathSepChar;
    fsSettings.pathSepString[1] = '\0';
    uint8_t flags = data[5];
    if ((flags & 0x08) != 0) {
        fsSettings.maxName = 254;
        fsSettings.maxExtension = 3;
    } else {
        fsSettings.maxName = static_cast<int8_t>(data[3]);
        fsSettings.maxExtension = static_cast<int8_t>(data[4]);
    }
    fsSettings.maxStem = fsSettings.maxName - (fsSettings.maxExtension + 1);
    fsSettings.mapSlashToDir = (flags & 0x01) != 0;
    // Names are never remapped while opening: a remapped name could be anything the map
    // file says. path_RemapName itself is fuzzed above.
    fsSettings.remapNames = false;
    pathsUnbuffered = (flags & 0x02) != 0;
    fsSettings.hostOs = ((flags >> 4) & 0x07) % 5;
    fsSettings.backslashSeparates = (flags & 0x80) != 0;
    fuzz_SetArchitecture(data[6]);

    // Names up to the first NUL, the map file after it.
    const uint8_t* rest = data + PATHS_HEADER_SIZE;
    size_t restSize = size - PATHS_HEADER_SIZE;
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(rest, 0, restSize));
    size_t namesSize = nul != nullptr ? static_cast<size_t>(nul - rest) : restSize;
    bool withMap = (flags & 0x04) != 0;
    if (withMap) {
        const uint8_t* map = nul != nullptr ? nul + 1 : rest + restSize;
        if (fuzz_WriteFile(mapFilePath, map, static_cast<size_t>(rest + restSize - map)) != 0)
            abort();
        fsSettings.mapFile = fopen(mapFilePath, "r");
        if (fsSettings.mapFile == nullptr)
            abort();
        fsSettings.mapFileOpen = true;
    }
    path_ResetMapIndex();

    if (chdir(fuzz_ScratchDir()) != 0)
        abort();
    char* names = static_cast<char*>(malloc(namesSize + 1));
    if (names == nullptr)
        abort();
    memcpy(names, rest, namesSize);
    names[namesSize] = '\0';
    char* name = names;
    for (int i = 0; i < PATHS_MAX_NAMES; ++i) {
        char* end = strchr(name, '\n');
        if (end != nullptr)
            *end = '\0';
        fuzz_OneName(name, withMap);
        if (end == nullptr)
            break;
        name = end + 1;
    }
    free(names);
    if (fchdir(startDir) != 0)
        abort();

    fs_ResetForTesting(); // closes the map file
    path_ResetMapIndex();
    return 0;
}
