// The defaults database: the chain of defaults files, value expansion and lookups.
#include "defaults/defaults_internal.h"

#include "filesys/filesys.h"
#include "platform/host.h"
#include "platform/profile.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

const char* const DFLT_BUILTIN_ROOT = "/usr/local/voriv";
// std::fgets keeps one byte of a buffer this size for the terminator, so one piece of a line holds
// at most 1023 characters.
constexpr int DFLT_LINE_SIZE = 1024;
constexpr int DFLT_PROFILE_SIZE = 255;

// Entries forgotten by the test reset stay reachable here, so handed-out texts stay valid.
DefaultEntry* dfltRetired = nullptr;

FILE* dflt_DumpStream(const FsConfig* config) {
    return config->dumpStream != nullptr ? config->dumpStream : stdout;
}

// The fallback covers a config whose root was never set, so callers can join the result to a path
// without a null check.
const char* dflt_Root(const FsConfig* config) {
    return config->installRoot != nullptr ? config->installRoot : DFLT_BUILTIN_ROOT;
}

// Matching is case-sensitive, so only the all-upper and all-lower spellings count: "Yes" matches
// no row and gives the caller's default. The null row ends the scan and must stay last.
const DefaultKeyword dfltYesNoTable[] = {
    {"YES", 1},   {"NO", 0},    {"ON", 1}, {"OFF", 0}, {"TRUE", 1},
    {"FALSE", 0}, {"yes", 1},   {"no", 0}, {"on", 1},  {"off", 0},
    {"true", 1},  {"false", 0}, {"1", 1},  {"0", 0},   {nullptr, 0},
};

// A text being composed; on exhausted memory it is freed and stays null.
struct DfltText {
    char* text;
    size_t length;
    size_t capacity;
    // Once set it stays set, so a caller can make several appends and test only the last one.
    bool failed; // an append ran out of memory; the text is gone
};

// Appends length bytes of part, which need not be terminated, and keeps the text terminated after
// each success. On failure it has already freed the text, so callers return without freeing it
// themselves.
bool dflt_Append(DfltText* out, const char* part, size_t length) {
    if (out->failed)
        return false;
    if (out->text == nullptr || out->length + length + 1 > out->capacity) {
        size_t capacity = out->capacity == 0 ? 64 : out->capacity;
        // Doubling keeps the number of reallocations low. The extra byte is for the terminator: 60
        // characters held plus 10 new ones need 71 bytes, so a capacity of 64 grows to 128.
        while (capacity < out->length + length + 1)
            capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(out->text, capacity));
        if (grown == nullptr) {
            // A failed realloc leaves the old block allocated, so it has to be released here.
            std::free(out->text);
            out->text = nullptr;
            out->failed = true;
            return false;
        }
        out->text = grown;
        out->capacity = capacity;
    }
    std::memcpy(out->text + out->length, part, length);
    out->length += length;
    out->text[out->length] = '\0';
    return true;
}

bool dflt_IsKeyEnd(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool dflt_IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Replaces the root, and with a null value restores the built-in one. The previous owned text is
// freed first, so a pointer taken earlier from dflt_Root must not be used after this call.
void dflt_SetRoot(FsConfig* config, const char* value) {
    std::free(config->ownedRoot);
    config->ownedRoot = nullptr;
    config->installRoot = DFLT_BUILTIN_ROOT;
    if (value == nullptr)
        return;
    char* root = nullptr;
    // Testing value[0] for the terminator before reading value[1] keeps an empty value from being
    // read past its end.
    if (static_cast<unsigned char>(value[0]) < 128 && value[0] != '\0' && value[1] == ':') {
        // D:/voriv becomes //D|//voriv, the slash-only drive form that normalisation undoes.
        size_t rest = std::strlen(value + 2);
        // Five characters go in front of the rest, plus one byte for the terminator. For D:/voriv
        // the rest is /voriv, 6 characters, so 12 bytes hold the 11 characters of //D|//voriv and
        // its end.
        root = static_cast<char*>(std::malloc(rest + 6));
        if (root != nullptr) {
            root[0] = '/';
            root[1] = '/';
            root[2] = value[0];
            root[3] = '|';
            root[4] = '/';
            std::memcpy(root + 5, value + 2, rest + 1);
        }
    }
    // Reached for a value without a drive letter, and also when the allocation for the drive form
    // failed; the value is then kept as written.
    if (root == nullptr)
        root = util_CopyString(value);
    // The environment's own text serves when not even a copy can be made.
    config->ownedRoot = root;
    config->installRoot = root != nullptr ? root : value;
}

// Reads the file whose path is the three parts joined.
void dflt_ReadJoined(FsConfig* config, const char* first, const char* second, const char* third) {
    DfltText path = {nullptr, 0, 0, false};
    dflt_Append(&path, first, std::strlen(first));
    dflt_Append(&path, second, std::strlen(second));
    // Testing the last append is enough: a failure in either earlier one makes this one fail too.
    if (!dflt_Append(&path, third, std::strlen(third)))
        return;
    dflt_ReadFileIn(config, path.text);
    std::free(path.text);
}

// Parses one line (or piece of a long line) and stores its entry.
void dflt_ParseLine(FsConfig* config, const char* line) {
    const char* p = line;
    while (dflt_IsKeyEnd(*p))
        ++p;
    const char* key = p;
    while (*p != '\0' && !dflt_IsKeyEnd(*p))
        ++p;
    size_t keyLength = static_cast<size_t>(p - key);
    if (keyLength == 0 || key[0] == '#')
        return;
    // Only one separator is skipped here, which decides whether an empty value is stored. A key
    // followed by one blank and the line end leaves nothing and is dropped; with two blanks the
    // second counts as a value, is trimmed away below, and an entry with an empty value is stored.
    if (*p != '\0')
        ++p; // the one character that ended the key
    while (*p == '\r' || *p == '\n')
        ++p;
    const char* value = p;
    while (*p != '\0' && *p != '\r' && *p != '\n')
        ++p;
    const char* valueEnd = p;
    if (valueEnd == value)
        return;
    while (value < valueEnd && dflt_IsBlank(*value))
        ++value;
    while (valueEnd > value && dflt_IsBlank(valueEnd[-1]))
        --valueEnd;

    size_t rawLength = static_cast<size_t>(valueEnd - value);
    // The value is copied out because expansion needs a terminated text and the line is const.
    char* raw = static_cast<char*>(std::malloc(rawLength + 1));
    if (raw == nullptr)
        return;
    std::memcpy(raw, value, rawLength);
    raw[rawLength] = '\0';
    char* expanded = dflt_ExpandValueIn(config, raw);
    std::free(raw);
    if (expanded == nullptr)
        return;

    // The entry, its name and its value share one allocation.
    size_t valueLength = std::strlen(expanded);
    // The entry comes first because it needs the block's alignment, while the characters after it
    // need none. Key a/b with value on takes the entry's size plus 4 plus 3 bytes.
    char* block =
        static_cast<char*>(std::malloc(sizeof(DefaultEntry) + keyLength + 1 + valueLength + 1));
    if (block == nullptr) {
        std::free(expanded);
        return;
    }
    auto* entry = reinterpret_cast<DefaultEntry*>(block);
    char* name = block + sizeof(DefaultEntry);
    char* text = name + keyLength + 1;
    std::memcpy(name, key, keyLength);
    name[keyLength] = '\0';
    std::memcpy(text, expanded, valueLength + 1);
    std::free(expanded);
    entry->name = name;
    entry->value = text;
    // Entries go to the front, so a later line or file overrides an earlier one of the same name
    // without removing it.
    entry->next = config->defaults;
    config->defaults = entry;
    if (config->dumpMode)
        std::fprintf(dflt_DumpStream(config), " default: %s  value: %s\n", entry->name,
                     entry->value);
}

// The components joined with "/" in a new text, or null when memory runs out.
char* dflt_JoinKey(const char* first, va_list components) {
    DfltText key = {util_CopyString(first), 0, 0, false};
    if (key.text == nullptr)
        return nullptr;
    key.length = std::strlen(key.text);
    // The copy is exactly as large as its text, so the first append has to grow it.
    key.capacity = key.length + 1;
    for (const char* part = va_arg(components, const char*); part != nullptr;
         part = va_arg(components, const char*)) {
        dflt_Append(&key, "/", 1);
        if (!dflt_Append(&key, part, std::strlen(part)))
            return nullptr;
    }
    return key.text;
}

} // namespace

const char* dflt_Find(const FsConfig* config, const char* key) {
    for (const DefaultEntry* entry = config->defaults; entry != nullptr; entry = entry->next) {
        if (std::strcmp(entry->name, key) == 0)
            return entry->value;
    }
    return nullptr;
}

void dflt_Load() {
    dflt_LoadIn(fs_ProgramConfig());
}

// The order matters. Dump mode is set first so that reading the files is reported, and the root
// comes before the chain because both the /etc/ path and ${ZEVIZADU} in values use it. A repeated
// call skips the chain once entries exist but still runs the other steps.
void dflt_LoadIn(FsConfig* config) {
    if (fs_GetEnv(config, "VIVI_DUMP_DEFAULTS") != nullptr && !config->quiet)
        config->dumpMode = true;
    const char* root = fs_GetEnv(config, "ZEVIZADU");
    if (root != nullptr)
        dflt_SetRoot(config, root);
    if (config->defaults == nullptr)
        dflt_ReadChainIn(config);
    fs_ReadSettingsIn(config);
    vfx_InitPathsIn(config);
}

void dflt_ReadChain() {
    dflt_ReadChainIn(fs_ProgramConfig());
}

// Files are read from the most general to the most specific, since dflt_Find returns the newest
// entry. RMANCONFIG replaces the installation's files, as does a non-empty profile string when
// RMANCONFIG is unset; the home files and the bare file name are read in every case.
void dflt_ReadChainIn(FsConfig* config) {
    const char* configFile = fs_GetEnv(config, "RMANCONFIG");
    char profile[DFLT_PROFILE_SIZE];
    if (configFile != nullptr) {
        dflt_ReadFileIn(config, configFile);
    } else if (platform_GetProfileString("Vidaz", "DODEDIZIV", profile, DFLT_PROFILE_SIZE) &&
               profile[0] != '\0') {
        dflt_ReadJoined(config, profile, "\\system\\", DFLT_FILE_NAME);
    } else {
        dflt_ReadJoined(config, dflt_Root(config), "/etc/", DFLT_FILE_NAME);
        const char* rdir = fs_GetEnv(config, "RDIR");
        if (rdir != nullptr)
            dflt_ReadJoined(config, rdir, "/", DFLT_FILE_NAME);
    }
    const char* home = fs_GetEnv(config, "HOME");
    if (home != nullptr) {
        // The dotted file comes first, so the undotted one in the same directory overrides it.
        dflt_ReadJoined(config, home, "/.", DFLT_FILE_NAME);
        dflt_ReadJoined(config, home, "/", DFLT_FILE_NAME);
    }
    dflt_ReadFileIn(config, DFLT_FILE_NAME);
}

void dflt_ReadFile(const char* path) {
    dflt_ReadFileIn(fs_ProgramConfig(), path);
}

// A file that can't be opened is no error: it is mentioned in dump mode and the chain goes on. The
// normalised name is owned here and freed on both ways out.
void dflt_ReadFileIn(FsConfig* config, const char* path) {
    char* name = path_NormaliseIn(config, path);
    if (name == nullptr)
        return;
    FILE* file = platform_FOpen(name, "r");
    // Some hosts open a directory for reading; it holds no defaults.
    struct stat info;
    if (file != nullptr && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        file = nullptr;
    }
    if (file == nullptr) {
        if (config->dumpMode)
            std::fprintf(dflt_DumpStream(config), "No defaults in %s\n", name);
        std::free(name);
        return;
    }
    if (config->dumpMode)
        std::fprintf(dflt_DumpStream(config), "Defaults from %s:\n", name);
    // This has to happen before the first line is read, or the mark would become part of the first
    // key.
    platform_SkipByteOrderMark(file);
    // A line longer than the buffer arrives in pieces, each parsed as a line of its own.
    char line[DFLT_LINE_SIZE];
    while (std::fgets(line, sizeof line, file) != nullptr)
        dflt_ParseLine(config, line);
    std::fclose(file);
    std::free(name);
}

char* dflt_ExpandValue(const char* value) {
    return dflt_ExpandValueIn(fs_ProgramConfig(), value);
}

// Copies the value and replaces its references in one pass from left to right. Inserted text is
// not scanned again, so a reference inside an environment value stays as it is.
char* dflt_ExpandValueIn(const FsConfig* config, const char* value) {
    if (value == nullptr)
        return nullptr;
    if (std::strchr(value, '$') == nullptr)
        return util_CopyString(value);
    DfltText out = {nullptr, 0, 0, false};
    // Appending nothing allocates the buffer, so a value that expands to nothing returns an empty
    // text rather than null, which means failure.
    if (!dflt_Append(&out, "", 0))
        return nullptr;
    const char* p = value;
    while (*p != '\0') {
        // The first closing brace ends the reference, so references can't be nested. A dollar sign
        // without an opening brace, or without any closing one, is copied as an ordinary
        // character.
        const char* close = p[0] == '$' && p[1] == '{' ? std::strchr(p + 2, '}') : nullptr;
        if (close == nullptr) {
            if (!dflt_Append(&out, p, 1))
                return nullptr;
            ++p;
            continue;
        }
        const char* reference = p + 2;
        // The first dash splits name from default: ${TMP-/a-b} has the name TMP and the default
        // /a-b. A variable name therefore can't contain a dash.
        const char* dash = static_cast<const char*>(
            std::memchr(reference, '-', static_cast<size_t>(close - reference)));
        const char* nameEnd = dash != nullptr ? dash : close;
        size_t nameLength = static_cast<size_t>(nameEnd - reference);
        char* name = static_cast<char*>(std::malloc(nameLength + 1));
        if (name == nullptr) {
            std::free(out.text);
            return nullptr;
        }
        std::memcpy(name, reference, nameLength);
        name[nameLength] = '\0';
        const char* insert = nullptr;
        size_t insertLength = 0;
        // ZEVIZADU is answered from the configured root instead of the environment, so ${ZEVIZADU}
        // has a value even when the variable is unset.
        if (std::strcmp(name, "ZEVIZADU") != 0)
            insert = fs_GetEnv(config, name);
        else if (dash == nullptr)
            insert = dflt_Root(config);
        std::free(name);
        // The default is used only when the lookup gave null; a variable that is set but empty
        // inserts nothing. Without a value or a default the reference simply disappears.
        if (insert != nullptr) {
            insertLength = std::strlen(insert);
        } else if (dash != nullptr) {
            insert = dash + 1;
            insertLength = static_cast<size_t>(close - insert);
        }
        if (insert != nullptr && !dflt_Append(&out, insert, insertLength))
            return nullptr;
        p = close + 1;
    }
    return out.text;
}

// The stored value for the joined key, or null (also when joining runs out of memory).
static const char* dflt_Lookup(const char* first, va_list components) {
    char* key = dflt_JoinKey(first, components);
    if (key == nullptr)
        return nullptr;
    const char* value = dflt_Find(fs_ProgramConfig(), key);
    // The key can go because the value points into the stored entry, not into the key.
    std::free(key);
    return value;
}

const char* dflt_Get(const char* first, ...) {
    va_list components;
    va_start(components, first);
    const char* value = dflt_Lookup(first, components);
    va_end(components);
    return value;
}

char* dflt_GetCopy(const char* first, ...) {
    va_list components;
    va_start(components, first);
    const char* value = dflt_Lookup(first, components);
    va_end(components);
    // The null test keeps a missing entry distinct from an empty one, since util_CopyString turns
    // null into an empty text.
    return value != nullptr ? util_CopyString(value) : nullptr;
}

// The comparison is exact, including case and blanks. The caller can't tell an unmatched text from
// a row whose value equals def.
int dflt_GetKeyword(const char* text, const DefaultKeyword* table, int def) {
    if (text == nullptr || table == nullptr)
        return def;
    for (const DefaultKeyword* row = table; row->name != nullptr; ++row) {
        if (std::strcmp(row->name, text) == 0)
            return row->value;
    }
    return def;
}

int dflt_GetBool(const char* text, int def) {
    if (text == nullptr || text[0] == '\0')
        return def;
    return dflt_GetKeyword(text, dfltYesNoTable, def);
}

char* util_CopyString(const char* text) {
    if (text == nullptr)
        text = "";
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr)
        std::memcpy(copy, text, length + 1);
    return copy;
}

const DefaultEntry* dflt_Head() {
    return fs_ProgramConfig()->defaults;
}

const char* dflt_InstallRoot() {
    return dflt_Root(fs_ProgramConfig());
}

void dflt_SetDumpStream(FILE* stream) {
    fs_ProgramConfig()->dumpStream = stream;
}

// Call this before dflt_Load: it doesn't switch off a dump mode that is already on.
void dflt_SetQuiet(bool quiet) {
    fs_ProgramConfig()->quiet = quiet;
}

bool dflt_DumpMode() {
    return fs_ProgramConfig()->dumpMode;
}

// One free per entry releases its name and value too, so texts obtained from dflt_Find are invalid
// afterwards. The head is moved on before each free and ends as null.
void dflt_FreeEntries(FsConfig* config) {
    while (config->defaults != nullptr) {
        DefaultEntry* entry = config->defaults;
        config->defaults = entry->next;
        std::free(entry);
    }
}

void dflt_ResetForTesting() {
    FsConfig* config = fs_ProgramConfig();
    if (config->defaults != nullptr) {
        DefaultEntry* last = config->defaults;
        while (last->next != nullptr)
            last = last->next;
        // The whole current list is put in front of the retired one: A, B with C retired becomes
        // A, B, C. This must happen before the head is cleared, or the entries would be
        // unreachable.
        last->next = dfltRetired;
        dfltRetired = config->defaults;
    }
    config->defaults = nullptr;
    config->dumpMode = false;
    config->dumpStream = nullptr;
    // This frees the owned root, so unlike the entries' texts, an earlier result of
    // dflt_InstallRoot doesn't survive the reset. The quiet setting is left as it was.
    dflt_SetRoot(config, nullptr);
}
