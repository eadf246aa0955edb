// Path-name normalisation: slash-only drive forms and the architecture tokens.
#include "defaults/defaults.h"
#include "filesys/filesys.h"
#include "platform/host.h"

#include <cstdlib>
#include <cstring>

namespace {

// A slash-only way of writing a drive letter at the start of a name; 'L' stands for the
// letter. The first row that matches wins.
struct PathDriveForm {
    const char* pattern;
    int letterAt;
};

const PathDriveForm pathDriveForms[] = {
    {"//L/", 2},
    {"/L|/", 1},
    {"//L|/", 2},
    {"///L|/", 3},
};

const char* const PATH_BUILTIN_ARCH = "intelnt";
constexpr size_t PATH_TOKEN_LENGTH = 5;

const char* pathArchName = nullptr;
char* pathOwnedArchName = nullptr;

bool path_IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The drive form at the start of name, or null.
const PathDriveForm* path_FindDriveForm(const char* name) {
    for (const PathDriveForm& form : pathDriveForms) {
        size_t i = 0;
        for (; form.pattern[i] != '\0'; ++i) {
            char want = form.pattern[i];
            if (want == 'L' ? !path_IsLetter(name[i]) : name[i] != want)
                break;
        }
        if (form.pattern[i] == '\0')
            return &form;
    }
    return nullptr;
}

// The next token of text: the first "%ARCH", or else the first "$ARCH"; null when none.
const char* path_NextToken(const char* text) {
    const char* token = std::strstr(text, "%ARCH");
    return token != nullptr ? token : std::strstr(text, "$ARCH");
}

} // namespace

char* path_Normalise(const char* name) {
    if (name == nullptr)
        name = "";
    const PathDriveForm* form = path_FindDriveForm(name);
    const char* rest = form != nullptr ? name + std::strlen(form->pattern) : name;

    // First pass measures, second pass writes. The architecture name is fixed by the
    // first token replaced, not before.
    size_t length = form != nullptr ? 3 : 0;
    const char* arch = nullptr;
    size_t archLength = 0;
    for (const char* p = rest;;) {
        const char* token = *p != '\0' ? path_NextToken(p) : nullptr;
        if (token == nullptr) {
            length += std::strlen(p);
            break;
        }
        if (arch == nullptr) {
            arch = path_ArchitectureName();
            archLength = std::strlen(arch);
        }
        length += static_cast<size_t>(token - p) + archLength;
        p = token + PATH_TOKEN_LENGTH;
    }

    char* out = static_cast<char*>(std::malloc(length + 1));
    if (out == nullptr)
        return nullptr;
    char* q = out;
    if (form != nullptr) {
        *q++ = name[form->letterAt];
        *q++ = ':';
        *q++ = '/';
    }
    for (const char* p = rest;;) {
        const char* token = *p != '\0' ? path_NextToken(p) : nullptr;
        if (token == nullptr) {
            size_t tail = std::strlen(p);
            std::memcpy(q, p, tail);
            q += tail;
            break;
        }
        std::memcpy(q, p, static_cast<size_t>(token - p));
        q += token - p;
        std::memcpy(q, arch, archLength);
        q += archLength;
        p = token + PATH_TOKEN_LENGTH;
    }
    *q = '\0';
    return out;
}

const char* path_ArchitectureName() {
    if (pathArchName != nullptr)
        return pathArchName;
    const char* arch = platform_GetEnv("VIVI_ARCHITECTURE");
    if (arch != nullptr) {
        // The environment's text may change later; keep a copy (or, without memory, the
        // text itself).
        pathOwnedArchName = util_CopyString(arch);
        pathArchName = pathOwnedArchName != nullptr ? pathOwnedArchName : arch;
        return pathArchName;
    }
    // Database texts live until the process ends.
    arch = dflt_Get("/architecture", "intelnt", nullptr);
    pathArchName = arch != nullptr ? arch : PATH_BUILTIN_ARCH;
    return pathArchName;
}

void path_ResetArchitectureForTesting() {
    std::free(pathOwnedArchName);
    pathOwnedArchName = nullptr;
    pathArchName = nullptr;
}
