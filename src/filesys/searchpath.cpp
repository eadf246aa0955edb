// Search paths: the shader path and the two vfx paths, built from their defaults keys.
#include "defaults/defaults.h"
#include "filesys/filesys.h"

#include <cstdlib>
#include <cstring>

namespace {

// A new text: text with the character at mark replaced by insert.
char* path_Substitute(const char* text, const char* mark, const char* insert) {
    // mark must point into text. With text "a:@:b", mark at the '@' and insert ".", before is 2,
    // insertLength 1 and after 2, so 6 bytes are taken and end up holding "a:.:b".
    size_t before = static_cast<size_t>(mark - text);
    size_t insertLength = std::strlen(insert);
    size_t after = std::strlen(mark + 1);
    char* out = static_cast<char*>(std::malloc(before + insertLength + after + 1));
    if (out == nullptr)
        return nullptr;
    std::memcpy(out, text, before);
    std::memcpy(out + before, insert, insertLength);
    // The extra byte brings the ending NUL along with the tail.
    std::memcpy(out + before + insertLength, mark + 1, after + 1);
    return out;
}

// Clears the pointers because path_InitIn and path_SetIn free whatever they find there; the key
// names stay, so the path can be built again.
void path_Free(SearchPath* path) {
    std::free(path->value);
    std::free(path->standard);
    path->value = nullptr;
    path->standard = nullptr;
}

} // namespace

void path_Init(SearchPath* path, const char* builtinStandard) {
    path_InitIn(fs_ProgramConfig(), path, builtinStandard);
}

// A copy of config's value for key, or null (missing, or no memory).
static char* path_CopyDefault(const FsConfig* config, const char* key) {
    const char* value = dflt_Find(config, key);
    return value != nullptr ? util_CopyString(value) : nullptr;
}

// Builds in three steps: the standard text, then ".:@", then the text under the path's own key, so
// an '&' in that text stands for the default just built. With "." as standard and "/x:&" under the
// key, the value goes from ".:." to "/x:.:.".
void path_InitIn(const FsConfig* config, SearchPath* path, const char* builtinStandard) {
    char* standard = path_CopyDefault(config, path->standardKey);
    if (standard == nullptr)
        standard = util_CopyString(builtinStandard);
    if (standard == nullptr)
        return;
    // Replaced once the new text exists; when memory runs out before this, the path keeps both old
    // texts.
    std::free(path->standard);
    path->standard = standard;
    path_SetIn(config, path, ".:@");
    char* text = path_CopyDefault(config, path->key);
    if (text != nullptr) {
        path_SetIn(config, path, text);
        std::free(text);
    }
}

SearchPath* path_Set(SearchPath* path, const char* text) {
    return path_SetIn(fs_ProgramConfig(), path, text);
}

SearchPath* path_SetIn(const FsConfig* config, SearchPath* path, const char* text) {
    if (path == nullptr || text == nullptr)
        return nullptr;
    // One substitution per call: the first '&', or else the first '@'.
    const char* previous = path->value != nullptr ? std::strchr(text, '&') : nullptr;
    // In "&:@" the '@' stays as written when the path has a value. A mark that has nothing to
    // stand for it is also copied as it is.
    const char* standard =
        previous == nullptr && path->standard != nullptr ? std::strchr(text, '@') : nullptr;
    char* value = previous != nullptr   ? path_Substitute(text, previous, path->value)
                  : standard != nullptr ? path_Substitute(text, standard, path->standard)
                                        : util_CopyString(text);
    if (value == nullptr)
        return nullptr;
    if (config->fs.mapSlashToDir) {
        for (char* p = value; *p != '\0'; ++p) {
            if (*p == '/')
                *p = config->fs.dirChar;
        }
    }
    // The old value has to live until here, since '&' was filled from it; a failure above leaves
    // it in place.
    std::free(path->value);
    path->value = value;
    return path;
}

void shader_InitPathIn(FsConfig* config) {
    path_InitIn(config, &config->shaderPath, ".");
}

void vfx_InitPathsIn(FsConfig* config) {
    path_InitIn(config, &config->vfxMasterPath, ".");
    path_InitIn(config, &config->vfxInstancePath, ".");
}

void shader_InitPath() {
    shader_InitPathIn(fs_ProgramConfig());
}

void vfx_InitPaths() {
    vfx_InitPathsIn(fs_ProgramConfig());
}

void path_ResetPathsForTesting() {
    path_Free(&shaderPath);
    path_Free(&vfxMasterPath);
    path_Free(&vfxInstancePath);
}

int shader_OpenFile(const char* name, unsigned openFlags, ByteStream** out) {
    return path_OpenBuffered(&shaderPath, name, openFlags, out);
}
