// Search paths: the shader path and the two vfx paths, built from their defaults keys.
#include "defaults/defaults.h"
#include "filesys/filesys.h"

#include <cstdlib>
#include <cstring>

// Builds the values of the search paths that path_Open walks, each from a standard text and a key
// of its own in the defaults. path_Init settles the standard first and then goes through path_Set,
// so that the key's text can refer to the standard with '@' and to the value so far with '&'. Each
// path owns both texts on the heap, and an old one is freed only once its successor exists. While
// a value is still null, path_Open takes names as they stand instead of searching.
SearchPath shaderPath = {nullptr, "/shaderpath", nullptr, "/standardshaderpath"};
SearchPath vfxMasterPath = {nullptr, "/vfxmasterpath", nullptr, "/standardvfxmasterpath"};
SearchPath vfxInstancePath = {nullptr, "/vfxinstancepath", nullptr, "/standardvfxinstancepath"};

namespace {

// A new text: text with the character at mark replaced by insert.
char* path_Substitute(const char* text, const char* mark, const char* insert) {
    size_t before = static_cast<size_t>(mark - text);
    size_t insertLength = std::strlen(insert);
    size_t after = std::strlen(mark + 1);
    char* out = static_cast<char*>(std::malloc(before + insertLength + after + 1));
    if (out == nullptr)
        return nullptr;
    std::memcpy(out, text, before);
    std::memcpy(out + before, insert, insertLength);
    // The extra byte is the terminator. For "a:&:b" with "x" inserted, before and after are both
    // 2, and 6 bytes hold "a:x:b".
    std::memcpy(out + before + insertLength, mark + 1, after + 1);
    return out;
}

void path_Free(SearchPath* path) {
    std::free(path->value);
    std::free(path->standard);
    path->value = nullptr;
    path->standard = nullptr;
}

} // namespace

void path_Init(SearchPath* path, const char* builtinStandard) {
    char* standard = dflt_GetCopy(path->standardKey, nullptr);
    if (standard == nullptr)
        standard = util_CopyString(builtinStandard);
    if (standard == nullptr)
        return;
    std::free(path->standard);
    path->standard = standard;
    // Gives '&' in the key's text something to stand for: with the standard "/std" the value is
    // ".:/std", and a key holding "/my:&" then yields "/my:.:/std".
    path_Set(path, ".:@");
    char* text = dflt_GetCopy(path->key, nullptr);
    if (text != nullptr) {
        path_Set(path, text);
        std::free(text);
    }
}

SearchPath* path_Set(SearchPath* path, const char* text) {
    if (path == nullptr || text == nullptr)
        return nullptr;
    // One substitution per call: the first '&', or else the first '@'.
    const char* previous = path->value != nullptr ? std::strchr(text, '&') : nullptr;
    // A '@' beside a substituted '&' stays literal: with the value "/a", "&:@" gives "/a:@".
    const char* standard =
        previous == nullptr && path->standard != nullptr ? std::strchr(text, '@') : nullptr;
    char* value = previous != nullptr   ? path_Substitute(text, previous, path->value)
                  : standard != nullptr ? path_Substitute(text, standard, path->standard)
                                        : util_CopyString(text);
    if (value == nullptr)
        return nullptr;
    if (fsSettings.mapSlashToDir) {
        for (char* p = value; *p != '\0'; ++p) {
            if (*p == '/')
                *p = fsSettings.dirChar;
        }
    }
    // Freed only now, because the substitution of '&' reads the old value.
    std::free(path->value);
    path->value = value;
    return path;
}

void shader_InitPath() {
    path_Init(&shaderPath, ".");
}

void vfx_InitPaths() {
    path_Init(&vfxMasterPath, ".");
    path_Init(&vfxInstancePath, ".");
}

// Leaves null pointers behind, so the paths can be initialised again or reset twice.
void path_ResetPathsForTesting() {
    path_Free(&shaderPath);
    path_Free(&vfxMasterPath);
    path_Free(&vfxInstancePath);
}

int shader_OpenFile(const char* name, unsigned openFlags, ByteStream** out) {
    return path_OpenBuffered(&shaderPath, name, openFlags, out);
}
