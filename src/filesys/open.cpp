// Opening a file along a search path, with remapping and shortening of names.
#include "filesys/filesys.h"
#include "platform/host.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t PATH_REMAP_SLACK = 65;
constexpr int PATH_MAP_LINE_SIZE = 256;
constexpr int PATH_CREATE_MODE = 0666;

// The normalised name of the last file opened (path_OpenedName); null before the first.
char* pathOpenedName = nullptr;

// The remapping buffer, reused by every remapping.
char* pathRemapBuffer = nullptr;
size_t pathRemapCapacity = 0;

// The map index: the map file read once, at the first lookup, into a table keyed by the
// lines' first words, each with its line's second word or none. A key keeps the first line
// that has it, which is the line a reading from the start finds first, so every answer is
// the one the file gives. The lines are gathered first, their words packed into blocks,
// and the table is then made once at its final size, which keeps its building to one
// placing per line. It uses open addressing with linear probing, with at least twice as
// many slots as lines, each slot the hash and the entry plus 1 (0 when empty). A map file
// is the installation's own configuration, so an unkeyed hash serves. Without memory for
// the index, every lookup reads the file from its start instead, with the same answers.
struct PathMapEntry {
    const char* key;
    const char* word; // null: the line has no second word
    uint32_t hash;
};

struct PathMapSlot {
    uint32_t hash;
    uint32_t entry;
};

struct PathMapBlock {
    PathMapBlock* next;
    size_t used;
};

constexpr size_t PATH_MAP_BLOCK_SIZE = 65536; // bytes of text after each block's header
constexpr size_t PATH_MAP_FIRST_ENTRIES = 1024;

enum class PathMapState { Unread, Indexed, Unindexed };

PathMapState pathMapState = PathMapState::Unread;
PathMapEntry* pathMapEntries = nullptr;
size_t pathMapEntryCount = 0;
size_t pathMapEntryCapacity = 0;
PathMapSlot* pathMapSlots = nullptr;
size_t pathMapSlotCount = 0; // a power of two, or 0 before the table is made
PathMapBlock* pathMapBlocks = nullptr;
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

bool path_IsDirChar(char c) {
    return c == fsSettings.dirChar || (fsSettings.backslashSeparates && c == '\\');
}

bool path_IsMapBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits one piece of the map file (a line, or up to 255 characters of a longer one) in
// place into its first word and its second word (null when there is none); false for an
// empty line or a comment, whose first word begins with '#'.
bool path_SplitMapLine(char* line, char** key, char** word) {
    char* p = line;
    while (path_IsMapBlank(*p))
        ++p;
    if (*p == '\0' || *p == '#')
        return false;
    *key = p;
    while (*p != '\0' && !path_IsMapBlank(*p))
        ++p;
    *word = nullptr;
    if (*p == '\0')
        return true;
    *p++ = '\0';
    while (path_IsMapBlank(*p))
        ++p;
    if (*p != '\0') {
        *word = p;
        while (*p != '\0' && !path_IsMapBlank(*p))
            ++p;
        *p = '\0';
    }
    return true;
}

// FNV-1a of the text.
uint32_t path_HashMapKey(const char* text) {
    uint32_t hash = 2166136261u;
    for (const char* p = text; *p != '\0'; ++p) {
        hash ^= static_cast<unsigned char>(*p);
        hash *= 16777619u;
    }
    return hash;
}

void path_FreeMapIndex() {
    while (pathMapBlocks != nullptr) {
        PathMapBlock* block = pathMapBlocks;
        pathMapBlocks = block->next;
        std::free(block);
    }
    std::free(pathMapEntries);
    std::free(pathMapSlots);
    pathMapEntries = nullptr;
    pathMapEntryCount = 0;
    pathMapEntryCapacity = 0;
    pathMapSlots = nullptr;
    pathMapSlotCount = 0;
}

// A copy of text in the index's blocks, or null when memory runs out.
const char* path_KeepMapText(const char* text) {
    size_t size = std::strlen(text) + 1;
    PathMapBlock* block = pathMapBlocks;
    if (block == nullptr || PATH_MAP_BLOCK_SIZE - block->used < size) {
        block = static_cast<PathMapBlock*>(std::malloc(sizeof(PathMapBlock) + PATH_MAP_BLOCK_SIZE));
        if (block == nullptr)
            return nullptr;
        block->next = pathMapBlocks;
        block->used = 0;
        pathMapBlocks = block;
    }
    char* copy = reinterpret_cast<char*>(block + 1) + block->used;
    std::memcpy(copy, text, size);
    block->used += size;
    return copy;
}

// The slot that holds key, or else the empty slot where it belongs.
PathMapSlot* path_FindMapSlot(const char* key, uint32_t hash) {
    size_t mask = pathMapSlotCount - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        PathMapSlot* found = &pathMapSlots[slot];
        if (found->entry == 0 ||
            (found->hash == hash && std::strcmp(pathMapEntries[found->entry - 1].key, key) == 0))
            return found;
    }
}

// Appends an entry for the line's words; false when memory runs out.
bool path_AddMapEntry(const char* key, const char* word) {
    if (pathMapEntryCount == pathMapEntryCapacity) {
        size_t capacity =
            pathMapEntryCapacity == 0 ? PATH_MAP_FIRST_ENTRIES : 2 * pathMapEntryCapacity;
        if (capacity >= UINT32_MAX / 2 || capacity > SIZE_MAX / sizeof(PathMapEntry))
            return false;
        auto* grown = static_cast<PathMapEntry*>(
            std::realloc(pathMapEntries, capacity * sizeof(PathMapEntry)));
        if (grown == nullptr)
            return false;
        pathMapEntries = grown;
        pathMapEntryCapacity = capacity;
    }
    PathMapEntry entry = {path_KeepMapText(key), nullptr, path_HashMapKey(key)};
    if (entry.key == nullptr)
        return false;
    if (word != nullptr) {
        entry.word = path_KeepMapText(word);
        if (entry.word == nullptr)
            return false;
    }
    pathMapEntries[pathMapEntryCount++] = entry;
    return true;
}

// Reads the whole map file into the index; false when memory runs out.
bool path_ReadMapIndex(FILE* map) {
    if (std::fseek(map, 0, SEEK_SET) != 0)
        return true; // nothing can be read: an empty map
    char line[PATH_MAP_LINE_SIZE];
    while (std::fgets(line, PATH_MAP_LINE_SIZE, map) != nullptr) {
        ++pathMapLinesRead;
        char* key = nullptr;
        char* word = nullptr;
        if (path_SplitMapLine(line, &key, &word) && !path_AddMapEntry(key, word))
            return false;
    }
    size_t slots = 16;
    while (slots < 2 * pathMapEntryCount)
        slots *= 2;
    pathMapSlots = static_cast<PathMapSlot*>(std::calloc(slots, sizeof(PathMapSlot)));
    if (pathMapSlots == nullptr)
        return false;
    pathMapSlotCount = slots;
    // In file order, so that a key's first line takes its slot and later ones find it taken.
    for (size_t i = 0; i < pathMapEntryCount; ++i) {
        const PathMapEntry& entry = pathMapEntries[i];
        PathMapSlot* slot = path_FindMapSlot(entry.key, entry.hash);
        if (slot->entry == 0)
            *slot = PathMapSlot{entry.hash, static_cast<uint32_t>(i + 1)};
    }
    return true;
}

// The lookup without an index: the file from its start, the first line with the key.
char* path_ScanMap(FILE* map, const char* baseName, char* lineBuffer) {
    if (std::fseek(map, 0, SEEK_SET) != 0)
        return nullptr;
    while (std::fgets(lineBuffer, PATH_MAP_LINE_SIZE, map) != nullptr) {
        ++pathMapLinesRead;
        char* key = nullptr;
        char* word = nullptr;
        if (path_SplitMapLine(lineBuffer, &key, &word) && std::strcmp(key, baseName) == 0)
            return word;
    }
    return nullptr;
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
        platform_Unlink(normalised);
    int fd = platform_Open(normalised, path_SystemFlags(openFlags), PATH_CREATE_MODE);
    int error = errno;
    // Some hosts open a directory for reading; it is never the file looked for. Others
    // refuse it as if it were locked (Windows: EACCES); it is a directory either way.
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        fd = -1;
        error = EISDIR;
    } else if (fd < 0 && error != ENOENT && platform_IsDirectory(normalised)) {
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
    // The host's own list separator (Windows: ';') cuts the value into pieces first, each then
    // split at pathSepChar, so that a drive letter joins only an element of its own piece.
    char outer = PLATFORM_PATH_LIST_SEPARATOR != fsSettings.pathSepChar
                     ? PLATFORM_PATH_LIST_SEPARATOR
                     : '\0';
    char* piece = elements;
    bool searching = true;
    while (searching && piece != nullptr) {
        char* pieceEnd = outer != '\0' ? std::strchr(piece, outer) : nullptr;
        if (pieceEnd != nullptr)
            *pieceEnd = '\0';
        p = piece;
        piece = pieceEnd != nullptr ? pieceEnd + 1 : nullptr;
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
            if (fd >= 0 || *code != BS_NOFILE) {
                searching = false;
                break;
            }
        }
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
    // The Windows forms: the root of the current drive, a network name and a drive's root.
    if (fsSettings.backslashSeparates &&
        (name[0] == '\\' || (path_IsLetter(name[0]) && name[1] == ':' && name[2] == '\\')))
        return true;
    switch (fsSettings.hostOs) {
    case HOST_MAC:
        for (const char* p = name; *p != '\0'; ++p) {
            if (*p == ':' || path_IsDirChar(*p))
                return true;
        }
        return false;
    case HOST_DOS:
    case HOST_OS2:
        return path_IsDirChar(name[0]) || (name[1] == ':' && path_IsDirChar(name[2]));
    case HOST_NETRMAN:
        return std::strchr(name, ':') != nullptr || path_IsDirChar(name[0]);
    default:
        return path_IsDirChar(name[0]);
    }
}

const char* path_BaseName(const char* name) {
    const char* last = nullptr;
    for (const char* p = name; *p != '\0'; ++p) {
        if (path_IsDirChar(*p))
            last = p;
    }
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
    if (pathMapState == PathMapState::Unread) {
        pathMapState = path_ReadMapIndex(map) ? PathMapState::Indexed : PathMapState::Unindexed;
        if (pathMapState == PathMapState::Unindexed)
            path_FreeMapIndex();
    }
    if (pathMapState == PathMapState::Unindexed)
        return path_ScanMap(map, baseName, lineBuffer);
    if (pathMapSlotCount == 0)
        return nullptr;
    const PathMapSlot* found = path_FindMapSlot(baseName, path_HashMapKey(baseName));
    if (found->entry == 0)
        return nullptr;
    const char* word = pathMapEntries[found->entry - 1].word;
    if (word == nullptr)
        return nullptr;
    // A word comes from one piece of at most 255 characters, so it fits the line buffer.
    std::strcpy(lineBuffer, word);
    return lineBuffer;
}

void path_ResetMapIndex() {
    path_FreeMapIndex();
    pathMapState = PathMapState::Unread;
}

long path_MapLinesRead() {
    return pathMapLinesRead;
}
