// Path-name normalisation: slash-only drive forms and the architecture tokens.
#include "defaults/defaults.h"
#include "filesys/filesys.h"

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
    return path_NormaliseIn(fs_ProgramConfig(), name);
}

char* path_NormaliseIn(const FsConfig* config, const char* name) {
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
            arch = path_ArchitectureNameIn(config);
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

// Fixes config's architecture name from its environment or its defaults.
static const char* path_FindArchitecture(FsConfig* config) {
    const char* arch = fs_GetEnv(config, "VIVI_ARCHITECTURE");
    if (arch != nullptr) {
        // The environment's text may change later; keep a copy (or, without memory, the
        // text itself).
        config->ownedArchName = util_CopyString(arch);
        config->archName = config->ownedArchName != nullptr ? config->ownedArchName : arch;
        return config->archName;
    }
    // Database texts live as long as the configuration.
    arch = dflt_Find(config, "/architecture/intelnt");
    config->archName = arch != nullptr ? arch : PATH_BUILTIN_ARCH;
    return config->archName;
}

const char* path_ArchitectureNameIn(const FsConfig* config) {
    if (config->archName != nullptr)
        return config->archName;
    // Only while the configuration is being made, on its own thread: afterwards the name
    // is fixed (path_FixArchitecture).
    return path_FindArchitecture(const_cast<FsConfig*>(config));
}

void path_FixArchitecture(FsConfig* config) {
    if (config->archName == nullptr)
        path_FindArchitecture(config);
}

const char* path_ArchitectureName() {
    return path_ArchitectureNameIn(fs_ProgramConfig());
}

void path_ResetArchitectureForTesting() {
    FsConfig* config = fs_ProgramConfig();
    std::free(config->ownedArchName);
    config->ownedArchName = nullptr;
    config->archName = nullptr;
}
