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

constexpr int PATH_MAP_LINE_SIZE = 256;
constexpr int PATH_CREATE_MODE = 0666;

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

// Counted with the compiler's atomic operations: lookups of several configurations may
// read map files at once.
long pathMapLinesRead = 0;

// The program's remapping buffer and last open's name (path_RemapName, path_OpenedName).
char* pathRemapBuffer = nullptr;
char* pathOpenedName = nullptr;

} // namespace

enum class PathMapState { Unread, Indexed, Unindexed };

struct PathMapIndex {
    PathMapState state;
    PathMapEntry* entries;
    size_t entryCount;
    size_t entryCapacity;
    PathMapSlot* slots;
    size_t slotCount; // a power of two, or 0 before the table is made
    PathMapBlock* blocks;
};

namespace {

// The error number that says most about a failed open: any other failure says more than a
// missing file, since the file is there.
void path_NoteFailure(PathOpenResult* result, int error, bool first) {
    bool missing = result->error == ENOENT || result->error == ENOTDIR;
    if (first || (missing && error != ENOENT && error != ENOTDIR))
        result->error = error;
}

bool path_IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool path_IsDirChar(const FileSystemSettings* fs, char c) {
    return c == fs->dirChar || (fs->backslashSeparates && c == '\\');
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

void path_FreeMapIndex(PathMapIndex* index) {
    while (index->blocks != nullptr) {
        PathMapBlock* block = index->blocks;
        index->blocks = block->next;
        std::free(block);
    }
    std::free(index->entries);
    std::free(index->slots);
    index->entries = nullptr;
    index->entryCount = 0;
    index->entryCapacity = 0;
    index->slots = nullptr;
    index->slotCount = 0;
}

// A copy of text in the index's blocks, or null when memory runs out.
const char* path_KeepMapText(PathMapIndex* index, const char* text) {
    size_t size = std::strlen(text) + 1;
    PathMapBlock* block = index->blocks;
    if (block == nullptr || PATH_MAP_BLOCK_SIZE - block->used < size) {
        block = static_cast<PathMapBlock*>(std::malloc(sizeof(PathMapBlock) + PATH_MAP_BLOCK_SIZE));
        if (block == nullptr)
            return nullptr;
        block->next = index->blocks;
        block->used = 0;
        index->blocks = block;
    }
    char* copy = reinterpret_cast<char*>(block + 1) + block->used;
    std::memcpy(copy, text, size);
    block->used += size;
    return copy;
}

// The slot that holds key, or else the empty slot where it belongs.
PathMapSlot* path_FindMapSlot(const PathMapIndex* index, const char* key, uint32_t hash) {
    size_t mask = index->slotCount - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        PathMapSlot* found = &index->slots[slot];
        if (found->entry == 0 ||
            (found->hash == hash && std::strcmp(index->entries[found->entry - 1].key, key) == 0))
            return found;
    }
}

// Appends an entry for the line's words; false when memory runs out.
bool path_AddMapEntry(PathMapIndex* index, const char* key, const char* word) {
    if (index->entryCount == index->entryCapacity) {
        size_t capacity =
            index->entryCapacity == 0 ? PATH_MAP_FIRST_ENTRIES : 2 * index->entryCapacity;
        if (capacity >= UINT32_MAX / 2 || capacity > SIZE_MAX / sizeof(PathMapEntry))
            return false;
        auto* grown = static_cast<PathMapEntry*>(
            std::realloc(index->entries, capacity * sizeof(PathMapEntry)));
        if (grown == nullptr)
            return false;
        index->entries = grown;
        index->entryCapacity = capacity;
    }
    PathMapEntry entry = {path_KeepMapText(index, key), nullptr, path_HashMapKey(key)};
    if (entry.key == nullptr)
        return false;
    if (word != nullptr) {
        entry.word = path_KeepMapText(index, word);
        if (entry.word == nullptr)
            return false;
    }
    index->entries[index->entryCount++] = entry;
    return true;
}

// Reads the whole map file into the index; false when memory runs out.
bool path_ReadMapIndex(PathMapIndex* index, FILE* map) {
    if (std::fseek(map, 0, SEEK_SET) != 0)
        return true; // nothing can be read: an empty map
    char line[PATH_MAP_LINE_SIZE];
    while (std::fgets(line, PATH_MAP_LINE_SIZE, map) != nullptr) {
        __atomic_add_fetch(&pathMapLinesRead, 1, __ATOMIC_RELAXED);
        char* key = nullptr;
        char* word = nullptr;
        if (path_SplitMapLine(line, &key, &word) && !path_AddMapEntry(index, key, word))
            return false;
    }
    size_t slots = 16;
    while (slots < 2 * index->entryCount)
        slots *= 2;
    index->slots = static_cast<PathMapSlot*>(std::calloc(slots, sizeof(PathMapSlot)));
    if (index->slots == nullptr)
        return false;
    index->slotCount = slots;
    // In file order, so that a key's first line takes its slot and later ones find it taken.
    for (size_t i = 0; i < index->entryCount; ++i) {
        const PathMapEntry& entry = index->entries[i];
        PathMapSlot* slot = path_FindMapSlot(index, entry.key, entry.hash);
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
        __atomic_add_fetch(&pathMapLinesRead, 1, __ATOMIC_RELAXED);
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
#ifdef O_NONBLOCK
    if ((openFlags & OPEN_NOWAIT) != 0)
        flags |= O_NONBLOCK;
#endif
    return flags;
}

// Opens the normalised form of name: the descriptor, or -1 with *code set to BS_NOMEM
// (no memory to normalise), BS_TOOMANY (too many open files) or BS_NOFILE.
int path_OpenNormalised(const FsConfig* config, PathOpenResult* result, const char* name,
                        unsigned openFlags, bool removeFirst, int* code) {
    char* normalised = path_NormaliseIn(config, name);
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
        std::free(result->openedName);
        result->openedName = normalised;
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
int path_Search(const FsConfig* config, PathOpenResult* result, const char* value, const char* name,
                unsigned openFlags, int* code) {
    const FileSystemSettings& fs = config->fs;
    size_t valueLength = std::strlen(value);
    size_t nameLength = std::strlen(name);
    size_t dirLength = std::strlen(fs.dirString);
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
    auto nextElement = [&p, &fs]() { return path_NextElement(&p, fs.pathSepChar); };

    int fd = -1;
    *code = BS_NOFILE;
    // A path without elements finds nothing.
    result->error = ENOENT;
    bool first = true;
    // The host's own list separator (Windows: ';') cuts the value into pieces first, each then
    // split at pathSepChar, so that a drive letter joins only an element of its own piece.
    char outer =
        PLATFORM_PATH_LIST_SEPARATOR != fs.pathSepChar ? PLATFORM_PATH_LIST_SEPARATOR : '\0';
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
            std::strcat(candidate, fs.dirString);
            std::strcat(candidate, name);
            fd = path_OpenNormalised(config, result, candidate, openFlags, false, code);
            if (fd < 0)
                path_NoteFailure(result, errno, first);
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

// Shortens the base name in place to the host's name and extension limits.
void path_Shorten(const FileSystemSettings* fs, char* base) {
    size_t maxName = fs->maxName > 0 ? static_cast<size_t>(fs->maxName) : 0;
    char* extension = std::strrchr(base, fs->extChar);
    if (fs->maxExtension > 0) {
        size_t maxStem = fs->maxStem > 0 ? static_cast<size_t>(fs->maxStem) : 0;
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

int path_OpenIn(const FsConfig* config, PathOpenResult* result, const SearchPath* path,
                const char* name, unsigned openFlags, ByteStream** out) {
    // Checked before anything is opened, so that a creating open removes nothing in vain.
    if (out == nullptr)
        return BS_BADARG;
    *out = nullptr;
    if (name == nullptr || name[0] == '\0')
        return BS_NONAME;
    char* remapped = nullptr;
    if (config->fs.remapNames) {
        remapped = path_RemapNameIn(config, name);
        if (remapped != nullptr)
            name = remapped;
    }

    bool writeOnly = (openFlags & OPEN_WRITE) != 0 && (openFlags & OPEN_READ) == 0;
    bool creating = (openFlags & OPEN_CREATE) != 0;
    int fd = -1;
    int code = BS_OK;
    result->searched = !path_IsAbsoluteIn(&config->fs, name) && path != nullptr &&
                       path->value != nullptr && !writeOnly && !creating;
    if (result->searched) {
        fd = path_Search(config, result, path->value, name, openFlags, &code);
    } else {
        fd = path_OpenNormalised(config, result, name, openFlags, creating, &code);
        result->error = errno;
    }
    std::free(remapped);
    if (fd < 0)
        return code;

    code = bs_NewFromDescriptor(fd, openFlags, out);
    if (code != BS_OK) {
        close(fd);
        *out = nullptr;
    }
    return code;
}

char* path_NextElement(char** cursor, char separator) {
    char* p = *cursor;
    while (*p == separator)
        ++p;
    if (*p == '\0') {
        *cursor = p;
        return nullptr;
    }
    char* start = p;
    while (*p != '\0' && *p != separator)
        ++p;
    if (*p != '\0')
        *p++ = '\0';
    *cursor = p;
    return start;
}

// A default buffer on the stream a successful open gave; the stream is closed when that fails.
static int path_AttachDefaultBuffer(int code, ByteStream** out) {
    if (code != BS_OK)
        return code;
    code = bs_AttachBuffer(*out, 0, nullptr);
    if (code != BS_OK) {
        bs_Close(*out);
        *out = nullptr;
    }
    return code;
}

int path_OpenBufferedIn(const FsConfig* config, PathOpenResult* result, const SearchPath* path,
                        const char* name, unsigned openFlags, ByteStream** out) {
    return path_AttachDefaultBuffer(path_OpenIn(config, result, path, name, openFlags, out), out);
}

int path_Open(const SearchPath* path, const char* name, unsigned openFlags, ByteStream** out) {
    PathOpenResult result = {false, 0, nullptr};
    int code = path_OpenIn(fs_ProgramConfig(), &result, path, name, openFlags, out);
    if (result.openedName != nullptr) {
        std::free(pathOpenedName);
        pathOpenedName = result.openedName;
    }
    if (code == BS_NOFILE || code == BS_TOOMANY)
        pathOpenFailure = PathOpenFailure{result.searched, result.error};
    return code;
}

const char* path_OpenedName() {
    return pathOpenedName;
}

int path_OpenBuffered(const SearchPath* path, const char* name, unsigned openFlags,
                      ByteStream** out) {
    return path_AttachDefaultBuffer(path_Open(path, name, openFlags, out), out);
}

bool path_IsAbsolute(const char* name) {
    return path_IsAbsoluteIn(&fsSettings, name);
}

bool path_IsAbsoluteIn(const FileSystemSettings* fs, const char* name) {
    if (name == nullptr || name[0] == '\0')
        return false;
    // The Windows forms: the root of the current drive, a network name and a drive's root.
    if (fs->backslashSeparates &&
        (name[0] == '\\' || (path_IsLetter(name[0]) && name[1] == ':' && name[2] == '\\')))
        return true;
    switch (fs->hostOs) {
    case HOST_MAC:
        for (const char* p = name; *p != '\0'; ++p) {
            if (*p == ':' || path_IsDirChar(fs, *p))
                return true;
        }
        return false;
    case HOST_DOS:
    case HOST_OS2:
        return path_IsDirChar(fs, name[0]) || (name[1] == ':' && path_IsDirChar(fs, name[2]));
    case HOST_NETRMAN:
        return std::strchr(name, ':') != nullptr || path_IsDirChar(fs, name[0]);
    default:
        return path_IsDirChar(fs, name[0]);
    }
}

const char* path_BaseName(const char* name) {
    return path_BaseNameIn(&fsSettings, name);
}

const char* path_BaseNameIn(const FileSystemSettings* fs, const char* name) {
    const char* last = nullptr;
    for (const char* p = name; *p != '\0'; ++p) {
        if (path_IsDirChar(fs, *p))
            last = p;
    }
    if (last == nullptr && (fs->hostOs == HOST_DOS || fs->hostOs == HOST_OS2))
        last = std::strrchr(name, ':');
    return last != nullptr ? last + 1 : name;
}

const char* path_RemapName(const char* name) {
    char* remapped = path_RemapNameIn(fs_ProgramConfig(), name);
    if (remapped == nullptr)
        return name;
    std::free(pathRemapBuffer);
    pathRemapBuffer = remapped;
    return pathRemapBuffer;
}

char* path_RemapNameIn(const FsConfig* config, const char* name) {
    const FileSystemSettings* fs = &config->fs;
    char* normalised = path_NormaliseIn(config, name);
    if (normalised == nullptr)
        return nullptr;
    if (fs->mapSlashToDir) {
        for (char* p = normalised; *p != '\0'; ++p) {
            if (*p == '/')
                *p = fs->dirChar;
        }
    }
    size_t baseAt = static_cast<size_t>(path_BaseNameIn(fs, normalised) - normalised);

    char line[PATH_MAP_LINE_SIZE];
    const char* replacement =
        fs->mapFileOpen ? path_MapLookupIn(config, normalised + baseAt, line) : nullptr;
    if (replacement != nullptr) {
        // A mapped name is used as it stands, not shortened.
        if (path_IsAbsoluteIn(fs, replacement))
            baseAt = 0;
        size_t replacementLength = std::strlen(replacement);
        auto* mapped = static_cast<char*>(std::malloc(baseAt + replacementLength + 1));
        if (mapped != nullptr) {
            std::memcpy(mapped, normalised, baseAt);
            std::memcpy(mapped + baseAt, replacement, replacementLength + 1);
        }
        std::free(normalised);
        return mapped;
    }
    path_Shorten(fs, normalised + baseAt);
    return normalised;
}

void path_IndexMapFile(FsConfig* config) {
    path_FreeMapIndexOf(config);
    FILE* map = config->fs.mapFile;
    if (map == nullptr)
        return;
    auto* index = static_cast<PathMapIndex*>(std::calloc(1, sizeof(PathMapIndex)));
    if (index == nullptr)
        return;
    index->state = path_ReadMapIndex(index, map) ? PathMapState::Indexed : PathMapState::Unindexed;
    if (index->state == PathMapState::Unindexed)
        path_FreeMapIndex(index);
    config->map = index;
}

bool path_MapIndexed(const FsConfig* config) {
    return config->map != nullptr && config->map->state == PathMapState::Indexed;
}

void path_FreeMapIndexOf(FsConfig* config) {
    if (config->map == nullptr)
        return;
    path_FreeMapIndex(config->map);
    std::free(config->map);
    config->map = nullptr;
}

char* path_MapLookup(const char* baseName, char* lineBuffer) {
    return path_MapLookupIn(fs_ProgramConfig(), baseName, lineBuffer);
}

char* path_MapLookupIn(const FsConfig* config, const char* baseName, char* lineBuffer) {
    FILE* map = config->fs.mapFile;
    if (map == nullptr || baseName == nullptr || lineBuffer == nullptr)
        return nullptr;
    // The program's map is indexed at its first lookup; a context's when it is made.
    if (config->map == nullptr && config == fs_ProgramConfig())
        path_IndexMapFile(fs_ProgramConfig());
    const PathMapIndex* index = config->map;
    // Without memory for the index the file is read again for each lookup, which only the
    // program does (a context without its index is not made).
    if (index == nullptr || index->state != PathMapState::Indexed)
        return path_ScanMap(map, baseName, lineBuffer);
    if (index->slotCount == 0)
        return nullptr;
    const PathMapSlot* found = path_FindMapSlot(index, baseName, path_HashMapKey(baseName));
    if (found->entry == 0)
        return nullptr;
    const char* word = index->entries[found->entry - 1].word;
    if (word == nullptr)
        return nullptr;
    // A word comes from one piece of at most 255 characters, so it fits the line buffer.
    std::strcpy(lineBuffer, word);
    return lineBuffer;
}

void path_ResetMapIndex() {
    path_FreeMapIndexOf(fs_ProgramConfig());
}

long path_MapLinesRead() {
    return __atomic_load_n(&pathMapLinesRead, __ATOMIC_RELAXED);
}
