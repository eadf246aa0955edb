// Opening a file along a search path, with remapping and shortening of names.
#include "filesys/filesys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t PATH_REMAP_SLACK = 65;
constexpr int PATH_MAP_LINE_SIZE = 256;
constexpr int PATH_MAP_SLOTS = 32;
constexpr int PATH_CREATE_MODE = 0666;

// The normalised name of the last file opened (path_OpenedName); null before the first.
char* pathOpenedName = nullptr;

// The remapping buffer, reused by every remapping.
char* pathRemapBuffer = nullptr;
size_t pathRemapCapacity = 0;

// The map index: per slot the offset of the first line whose key falls into it, or -1.
long pathMapSlots[PATH_MAP_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
bool pathMapEndReached = false;
long pathMapLinesRead = 0;

// The error number that says most about a failed open: any other failure says more than a
// missing file, since the file is there.
void path_NoteFailure(int error, bool first) {
    bool missing = pathOpenFailure.error == ENOENT || pathOpenFailure.error == ENOTDIR;
    if (first || (missing && error != ENOENT && error != ENOTDIR))
        pathOpenFailure.error = error;
}

bool path_IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool path_IsMapBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int path_MapSlot(const char* key) {
    return static_cast<unsigned char>(key[0]) & 0x1F;
}

int path_SystemFlags(unsigned openFlags) {
    int flags = O_RDONLY;
    if ((openFlags & OPEN_WRITE) != 0)
        flags = (openFlags & OPEN_READ) != 0 ? O_RDWR : O_WRONLY;
    if ((openFlags & OPEN_APPEND) != 0)
        flags |= O_APPEND;
    // The old file has been removed: create exclusively, so that nothing put in its place
    // meanwhile is followed or reused. An existing file is never truncated.
    if ((openFlags & OPEN_CREATE) != 0)
        flags |= O_CREAT | O_EXCL;
#ifdef O_BINARY
    flags |= O_BINARY;
#endif
    return flags;
}

// Opens the normalised form of name: the descriptor, or -1 with *code set to BS_NOMEM
// (no memory to normalise), BS_TOOMANY (too many open files) or BS_NOFILE.
int path_OpenNormalised(const char* name, unsigned openFlags, bool removeFirst, int* code) {
    char* normalised = path_Normalise(name);
    if (normalised == nullptr) {
        *code = BS_NOMEM;
        return -1;
    }
    // unlink, not remove: a directory of that name is never taken away.
    if (removeFirst)
        unlink(normalised);
    int fd = open(normalised, path_SystemFlags(openFlags), PATH_CREATE_MODE);
    int error = errno;
    // Some hosts open a directory for reading; it is never the file looked for. Others
    // refuse it as if it were locked (Windows: EACCES); it is a directory either way.
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        fd = -1;
        error = EISDIR;
    } else if (fd < 0 && error != ENOENT && stat(normalised, &info) == 0 && S_ISDIR(info.st_mode)) {
        error = EISDIR;
    }
    if (fd >= 0) {
        std::free(pathOpenedName);
        pathOpenedName = normalised;
    } else {
        std::free(normalised);
    }
    if (fd < 0)
        *code = error == EMFILE ? BS_TOOMANY : BS_NOFILE;
    errno = error;
    return fd;
}

// Tries each element of value in turn; the descriptor of the first candidate that opens,
// or -1 with *code set.
int path_Search(const char* value, const char* name, unsigned openFlags, int* code) {
    size_t valueLength = std::strlen(value);
    size_t nameLength = std::strlen(name);
    size_t dirLength = std::strlen(fsSettings.dirString);
    char* elements = static_cast<char*>(std::malloc(valueLength + 1));
    // The longest candidate: a drive letter, ':' and a further element, then the name.
    char* candidate = static_cast<char*>(std::malloc(valueLength + 2 + dirLength + nameLength + 1));
    if (elements == nullptr || candidate == nullptr) {
        std::free(elements);
        std::free(candidate);
        *code = BS_NOMEM;
        return -1;
    }
    std::memcpy(elements, value, valueLength + 1);

    // Split at the separator; runs of separators and separators at either end give no
    // element, so an empty element never stands for the current directory.
    char* p = elements;
    auto nextElement = [&p]() -> char* {
        while (*p == fsSettings.pathSepChar)
            ++p;
        if (*p == '\0')
            return nullptr;
        char* start = p;
        while (*p != '\0' && *p != fsSettings.pathSepChar)
            ++p;
        if (*p != '\0')
            *p++ = '\0';
        return start;
    };

    int fd = -1;
    *code = BS_NOFILE;
    // A path without elements finds nothing.
    pathOpenFailure.error = ENOENT;
    bool first = true;
    for (char* element = nextElement(); element != nullptr; element = nextElement()) {
        size_t length = std::strlen(element);
        std::memcpy(candidate, element, length + 1);
        // A one-letter element is a drive letter that the splitting cut from its directory.
        if (length == 1 && path_IsLetter(element[0])) {
            char* directory = nextElement();
            if (directory != nullptr) {
                candidate[1] = ':';
                std::strcpy(candidate + 2, directory);
            }
        }
        std::strcat(candidate, fsSettings.dirString);
        std::strcat(candidate, name);
        fd = path_OpenNormalised(candidate, openFlags, false, code);
        if (fd < 0)
            path_NoteFailure(errno, first);
        first = false;
        if (fd >= 0 || *code != BS_NOFILE)
            break;
    }
    std::free(elements);
    std::free(candidate);
    return fd;
}

// Makes sure the remapping buffer holds capacity bytes; false when memory runs out.
bool path_ReserveRemap(size_t capacity, bool keepContent) {
    if (pathRemapBuffer != nullptr && pathRemapCapacity >= capacity)
        return true;
    char* buffer = keepContent ? static_cast<char*>(std::realloc(pathRemapBuffer, capacity))
                               : static_cast<char*>(std::malloc(capacity));
    if (buffer == nullptr) {
        std::free(pathRemapBuffer);
        pathRemapBuffer = nullptr;
        pathRemapCapacity = 0;
        return false;
    }
    if (!keepContent)
        std::free(pathRemapBuffer);
    pathRemapBuffer = buffer;
    pathRemapCapacity = capacity;
    return true;
}

// Shortens the base name in place to the host's name and extension limits.
void path_Shorten(char* base) {
    size_t maxName = fsSettings.maxName > 0 ? static_cast<size_t>(fsSettings.maxName) : 0;
    char* extension = std::strrchr(base, fsSettings.extChar);
    if (fsSettings.maxExtension > 0) {
        size_t maxStem = fsSettings.maxStem > 0 ? static_cast<size_t>(fsSettings.maxStem) : 0;
        if (extension != nullptr && static_cast<size_t>(extension - base) > maxStem)
            std::memmove(base + maxStem, extension, std::strlen(extension) + 1);
        if (std::strlen(base) > maxName)
            base[maxName] = '\0';
        return;
    }
    size_t length = std::strlen(base);
    if (length <= maxName)
        return;
    size_t extensionLength = extension != nullptr ? std::strlen(extension) : 0;
    if (extensionLength > maxName) {
        // The extension cannot end at maxName inside the base name: cut the name there.
        base[maxName] = '\0';
        return;
    }
    // The extension moves to end exactly at maxName; the stem gives way.
    if (extension != nullptr)
        std::memmove(base + maxName - extensionLength, extension, extensionLength + 1);
    else
        base[maxName] = '\0';
}

} // namespace

PathOpenFailure pathOpenFailure;

int path_Open(const SearchPath* path, const char* name, unsigned openFlags, ByteStream** out) {
    // Checked before anything is opened, so that a creating open removes nothing in vain.
    if (out == nullptr)
        return BS_BADARG;
    *out = nullptr;
    if (name == nullptr || name[0] == '\0')
        return BS_NONAME;
    if (fsSettings.remapNames)
        name = path_RemapName(name);

    bool writeOnly = (openFlags & OPEN_WRITE) != 0 && (openFlags & OPEN_READ) == 0;
    bool creating = (openFlags & OPEN_CREATE) != 0;
    int fd = -1;
    int code = BS_OK;
    pathOpenFailure.searched = !path_IsAbsolute(name) && path != nullptr &&
                               path->value != nullptr && !writeOnly && !creating;
    if (pathOpenFailure.searched) {
        fd = path_Search(path->value, name, openFlags, &code);
    } else {
        fd = path_OpenNormalised(name, openFlags, creating, &code);
        pathOpenFailure.error = errno;
    }
    if (fd < 0)
        return code;

    code = bs_NewFromDescriptor(fd, openFlags, out);
    if (code != BS_OK) {
        close(fd);
        *out = nullptr;
    }
    return code;
}

const char* path_OpenedName() {
    return pathOpenedName;
}

int path_OpenBuffered(const SearchPath* path, const char* name, unsigned openFlags,
                      ByteStream** out) {
    int code = path_Open(path, name, openFlags, out);
    if (code != BS_OK)
        return code;
    code = bs_AttachBuffer(*out, 0, nullptr);
    if (code != BS_OK) {
        bs_Close(*out);
        *out = nullptr;
    }
    return code;
}

bool path_IsAbsolute(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return false;
    char dir = fsSettings.dirChar;
    switch (fsSettings.hostOs) {
    case HOST_MAC:
        return std::strchr(name, ':') != nullptr || std::strchr(name, dir) != nullptr;
    case HOST_DOS:
    case HOST_OS2:
        return name[0] == dir || (name[1] == ':' && name[2] == dir);
    case HOST_NETRMAN:
        return std::strchr(name, ':') != nullptr || name[0] == dir;
    default:
        return name[0] == dir;
    }
}

const char* path_BaseName(const char* name) {
    const char* last = std::strrchr(name, fsSettings.dirChar);
    if (last == nullptr && (fsSettings.hostOs == HOST_DOS || fsSettings.hostOs == HOST_OS2))
        last = std::strrchr(name, ':');
    return last != nullptr ? last + 1 : name;
}

const char* path_RemapName(const char* name) {
    if (!path_ReserveRemap(std::strlen(name) + PATH_REMAP_SLACK, false))
        return name;
    char* normalised = path_Normalise(name);
    if (normalised == nullptr)
        return name;
    size_t length = std::strlen(normalised);
    if (!path_ReserveRemap(length + 1, false)) {
        std::free(normalised);
        return name;
    }
    std::memcpy(pathRemapBuffer, normalised, length + 1);
    std::free(normalised);
    if (fsSettings.mapSlashToDir) {
        for (char* p = pathRemapBuffer; *p != '\0'; ++p) {
            if (*p == '/')
                *p = fsSettings.dirChar;
        }
    }
    size_t baseAt = static_cast<size_t>(path_BaseName(pathRemapBuffer) - pathRemapBuffer);

    char line[PATH_MAP_LINE_SIZE];
    const char* replacement =
        fsSettings.mapFileOpen ? path_MapLookup(pathRemapBuffer + baseAt, line) : nullptr;
    if (replacement != nullptr) {
        // A mapped name is used as it stands, not shortened.
        if (path_IsAbsolute(replacement))
            baseAt = 0;
        size_t replacementLength = std::strlen(replacement);
        if (!path_ReserveRemap(baseAt + replacementLength + 1, true))
            return name;
        std::memcpy(pathRemapBuffer + baseAt, replacement, replacementLength + 1);
        return pathRemapBuffer;
    }
    path_Shorten(pathRemapBuffer + baseAt);
    return pathRemapBuffer;
}

char* path_MapLookup(const char* baseName, char* lineBuffer) {
    FILE* map = fsSettings.mapFile;
    if (map == nullptr || baseName == nullptr || lineBuffer == nullptr)
        return nullptr;
    int slot = path_MapSlot(baseName);
    long start = pathMapSlots[slot];
    if (start < 0) {
        // Once the whole file has been seen, an unset slot belongs to no key.
        if (pathMapEndReached)
            return nullptr;
        start = 0;
    }
    if (std::fseek(map, start, SEEK_SET) != 0) {
        pathMapEndReached = true;
        return nullptr;
    }
    long scan = start;
    while (std::fgets(lineBuffer, PATH_MAP_LINE_SIZE, map) != nullptr) {
        ++pathMapLinesRead;
        char* key = lineBuffer;
        while (path_IsMapBlank(*key))
            ++key;
        if (*key == '\0' || *key == '#')
            continue; // comments do not move the scan position
        char* p = key;
        while (*p != '\0' && !path_IsMapBlank(*p))
            ++p;
        char* word = nullptr;
        if (*p != '\0') {
            *p++ = '\0';
            while (path_IsMapBlank(*p))
                ++p;
            if (*p != '\0') {
                word = p;
                while (*p != '\0' && !path_IsMapBlank(*p))
                    ++p;
                *p = '\0';
            }
        }
        if (!pathMapEndReached && pathMapSlots[path_MapSlot(key)] < 0)
            pathMapSlots[path_MapSlot(key)] = scan;
        if (std::strcmp(key, baseName) == 0)
            return word;
        scan = std::ftell(map);
    }
    pathMapEndReached = true;
    return nullptr;
}

void path_ResetMapIndex() {
    for (long& slot : pathMapSlots)
        slot = -1;
    pathMapEndReached = false;
}

long path_MapLinesRead() {
    return pathMapLinesRead;
}
