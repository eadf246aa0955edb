// Every shader along a search path: the directories listed, each name found by the load's own
// search.
#include "filesys/filesys.h"
#include "platform/host.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr bool PATH_SUFFIX_ANY_CASE = PLATFORM_NAMES_IGNORE_CASE;

constexpr char PATH_SHADER_SUFFIX[] = ".slo";
constexpr size_t PATH_SUFFIX_LENGTH = sizeof PATH_SHADER_SUFFIX - 1;

char path_Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of name without its ".slo", or 0 when it has no such ending (or nothing
// before it).
size_t path_ShaderStem(const char* name) {
    size_t length = std::strlen(name);
    if (length <= PATH_SUFFIX_LENGTH)
        return 0;
    const char* suffix = name + length - PATH_SUFFIX_LENGTH;
    for (size_t i = 0; i < PATH_SUFFIX_LENGTH; ++i) {
        char c = PATH_SUFFIX_ANY_CASE ? path_Lower(suffix[i]) : suffix[i];
        if (c != PATH_SHADER_SUFFIX[i])
            return 0;
    }
    return length - PATH_SUFFIX_LENGTH;
}

// A growing list of names, each a text of its own.
struct PathNames {
    char** names;
    size_t count;
    size_t capacity;
};

bool path_AddName(PathNames* list, const char* name, size_t length) {
    if (list->count == list->capacity) {
        size_t capacity = list->capacity == 0 ? 64 : 2 * list->capacity;
        if (capacity > SIZE_MAX / sizeof(char*))
            return false;
        auto** grown = static_cast<char**>(std::realloc(list->names, capacity * sizeof(char*)));
        if (grown == nullptr)
            return false;
        list->names = grown;
        list->capacity = capacity;
    }
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr)
        return false;
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    list->names[list->count++] = copy;
    return true;
}

void path_FreeNames(PathNames* list) {
    for (size_t i = 0; i < list->count; ++i)
        std::free(list->names[i]);
    std::free(list->names);
    *list = PathNames{nullptr, 0, 0};
}

// Adds the stems of the shader files directory lists; a directory that cannot be read adds
// nothing. False when memory runs out.
bool path_ListDirectory(const FsConfig* config, const char* directory, PathNames* list) {
    char* normalised = path_NormaliseIn(config, directory);
    if (normalised == nullptr)
        return false;
    PlatformDirectory* dir = platform_OpenDirectory(normalised);
    std::free(normalised);
    if (dir == nullptr)
        return true;
    bool kept = true;
    for (const char* entry = platform_ReadDirectory(dir); entry != nullptr && kept;
         entry = platform_ReadDirectory(dir)) {
        size_t stem = path_ShaderStem(entry);
        if (stem > 0)
            kept = path_AddName(list, entry, stem);
    }
    platform_CloseDirectory(dir);
    return kept;
}

int path_CompareNames(const void* a, const void* b) {
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

} // namespace

int path_FindShaders(const FsConfig* config, const SearchPath* path, PathFound** out) {
    *out = nullptr;
    const FileSystemSettings& fs = config->fs;
    const char* value = path != nullptr && path->value != nullptr ? path->value : "";
    size_t valueLength = std::strlen(value);
    char* elements = static_cast<char*>(std::malloc(valueLength + 1));
    char* directory = static_cast<char*>(std::malloc(valueLength + 3));
    auto* found = static_cast<PathFound*>(std::calloc(1, sizeof(PathFound)));
    PathNames names = {nullptr, 0, 0};
    bool kept = elements != nullptr && directory != nullptr && found != nullptr;
    if (kept)
        std::memcpy(elements, value, valueLength + 1);

    // The elements as the load's search splits them: runs of separators give none, and a
    // one-letter element is a drive letter cut from its directory.
    char* p = elements;
    auto nextElement = [&p, &fs]() { return path_NextElement(&p, fs.pathSepChar); };
    // The host's own list separator (Windows: ';') cuts the value into pieces first, as the
    // load's search does.
    char outer =
        PLATFORM_PATH_LIST_SEPARATOR != fs.pathSepChar ? PLATFORM_PATH_LIST_SEPARATOR : '\0';
    char* piece = kept ? elements : nullptr;
    while (kept && piece != nullptr) {
        char* pieceEnd = outer != '\0' ? std::strchr(piece, outer) : nullptr;
        if (pieceEnd != nullptr)
            *pieceEnd = '\0';
        p = piece;
        piece = pieceEnd != nullptr ? pieceEnd + 1 : nullptr;
        for (char* element = nextElement(); kept && element != nullptr; element = nextElement()) {
            std::strcpy(directory, element);
            if (std::strlen(element) == 1 && ((element[0] >= 'A' && element[0] <= 'Z') ||
                                              (element[0] >= 'a' && element[0] <= 'z'))) {
                char* rest = nextElement();
                if (rest != nullptr) {
                    directory[1] = ':';
                    std::strcpy(directory + 2, rest);
                }
            }
            kept = path_ListDirectory(config, directory, &names);
        }
    }
    std::free(elements);
    std::free(directory);

    if (kept && names.count > 0) {
        std::qsort(names.names, names.count, sizeof(char*), path_CompareNames);
        found->entries =
            static_cast<PathFoundEntry*>(std::calloc(names.count, sizeof(PathFoundEntry)));
        kept = found->entries != nullptr;
    }
    // Each name once, with the file the load's own search opens for it; a name that opens
    // nothing (a directory of that name, say) is no shader.
    const char* previous = nullptr; // the last name looked for, which may be in found now
    for (size_t i = 0; kept && i < names.count; ++i) {
        if (previous != nullptr && std::strcmp(names.names[i], previous) == 0)
            continue;
        previous = names.names[i];
        size_t length = std::strlen(names.names[i]);
        auto* fileName = static_cast<char*>(std::malloc(length + PATH_SUFFIX_LENGTH + 1));
        if (fileName == nullptr) {
            kept = false;
            break;
        }
        std::memcpy(fileName, names.names[i], length);
        std::memcpy(fileName + length, PATH_SHADER_SUFFIX, PATH_SUFFIX_LENGTH + 1);
        PathOpenResult result = {false, 0, nullptr};
        ByteStream* stream = nullptr;
        // Asked without waiting: a FIFO of that name must not hold up the walk.
        int code = path_OpenIn(config, &result, path, fileName, OPEN_READ | OPEN_NOWAIT, &stream);
        std::free(fileName);
        if (code == BS_OK)
            bs_Close(stream);
        if (code == BS_NOMEM) {
            kept = false;
        } else if (code == BS_OK && result.openedName != nullptr) {
            found->entries[found->count].name = names.names[i];
            found->entries[found->count].path = result.openedName;
            names.names[i] = nullptr;
            result.openedName = nullptr;
            ++found->count;
        }
        std::free(result.openedName);
    }
    path_FreeNames(&names);
    if (!kept) {
        path_FreeFound(found);
        return BS_NOMEM;
    }
    *out = found;
    return BS_OK;
}

void path_FreeFound(PathFound* found) {
    if (found == nullptr)
        return;
    for (size_t i = 0; i < found->count; ++i) {
        std::free(found->entries[i].name);
        std::free(found->entries[i].path);
    }
    std::free(found->entries);
    std::free(found);
}
