// File-system settings, path-name normalisation, search paths and opening along them.
#pragma once

#include "stream/bytestream.h"

#include <cstdio>

// Kinds of host file system.
constexpr int HOST_UNIX = 0;
constexpr int HOST_MAC = 1;
constexpr int HOST_DOS = 2;
constexpr int HOST_OS2 = 3;
constexpr int HOST_NETRMAN = 4;

struct FileSystemSettings {
    char dirChar;
    char dirString[2];
    char extChar;
    char pathSepChar;
    char pathSepString[2];
    bool remapNames;
    int maxExtension;
    int maxName;
    int maxStem; // maxName - maxExtension - 1
    FILE* mapFile;
    bool mapFileOpen;
    bool mapSlashToDir;
    int hostOs;
    // Whether '\' separates directories as dirChar does, whatever the "/files/" keys say:
    // in the Windows program, where users write names so; elsewhere '\' is an ordinary
    // character of a file name. No key sets it.
    bool backslashSeparates;
};

struct SearchPath {
    char* value; // null until first set
    const char* key;
    char* standard;
    const char* standardKey;
};

struct DefaultEntry;
struct PathMapIndex;

// One configuration: what the diruruze.ini chain, the file-system settings and the search
// paths give, and the environment they were read from. A context of the library owns one,
// made whole by fs_NewConfig and only read afterwards, so that loads on it run at once; the
// program has one of its own (fs_ProgramConfig), read at its first load.
struct FsConfig {
    // NAME=value texts ending at a null, read instead of the process's environment; null:
    // the process's environment as it is when each variable is read (the program).
    char** environment;
    DefaultEntry* defaults; // newest first
    const char* installRoot;
    char* ownedRoot;  // the allocation behind installRoot, if any
    bool dumpMode;    // VIVI_DUMP_DEFAULTS: the program's alone
    bool quiet;       // dump mode is never set
    FILE* dumpStream; // null: standard output
    FileSystemSettings fs;
    PathMapIndex* map;    // the map file's lines, indexed when the settings are read
    const char* archName; // fixed on first use; null before
    char* ownedArchName;
    SearchPath shaderPath;
    SearchPath vfxMasterPath;
    SearchPath vfxInstancePath;
    // The shader path the configuration gave, which '&' of a path of one's own refers to.
    char* configuredShaderPath;
};

// The program's configuration (and the tests'), whose parts the names below reach.
FsConfig* fs_ProgramConfig();

// The value of the environment variable name in config's environment, or null.
const char* fs_GetEnv(const FsConfig* config, const char* name);

// A new configuration read from environment (null: a copy of the process's environment
// now) as the program reads its own at its first load: the defaults chain, the
// file-system settings, the search paths; then the shader path set from shaderPathText
// when not null (a "/shaderpath" entry's form). Nothing is printed. Returns 0 with *out,
// or BS_NOMEM.
int fs_NewConfig(const char* const* environment, const char* shaderPathText, FsConfig** out);

// Frees a configuration made by fs_NewConfig (null is ignored).
void fs_FreeConfig(FsConfig* config);

// Sets config's shader path from text as a "/shaderpath" entry would ('&' the configured
// path, '@' the standard one); null puts back the configured path. Returns 0, or -1 when
// memory runs out (the path is then as it was).
int fs_UseShaderPath(FsConfig* config, const char* text);

// The value config's shader path would have if set from text as fs_UseShaderPath sets it,
// as a new text the caller frees; null when memory runs out. config is only read.
char* fs_ShaderPathFor(const FsConfig* config, const char* text);

// The program's settings; built-in values until fs_ReadSettings runs.
extern FileSystemSettings& fsSettings;

// Reads the "/files/" keys of config's defaults into its settings (opening and indexing the
// map file).
void fs_ReadSettingsIn(FsConfig* config);
// fs_ReadSettingsIn for the program.
void fs_ReadSettings();

// Restores the built-in settings and closes the map file, for tests.
void fs_ResetForTesting();

// A newly allocated copy of name with its drive form (//L/, /L|/, //L|/, ///L|/) turned
// into L:/ and each "%ARCH" or "$ARCH" replaced by config's architecture name. Null when
// memory runs out.
char* path_NormaliseIn(const FsConfig* config, const char* name);
char* path_Normalise(const char* name);

// The architecture name: VIVI_ARCHITECTURE, else the defaults key "/architecture/intelnt",
// else "intelnt". Fixed on first use while config is being made (path_FixArchitecture ends
// its making), only read afterwards.
const char* path_ArchitectureNameIn(const FsConfig* config);
const char* path_ArchitectureName();
void path_FixArchitecture(FsConfig* config);

// Forgets the program's architecture name, for tests.
void path_ResetArchitectureForTesting();

// The program's search paths.
extern SearchPath& shaderPath;
extern SearchPath& vfxMasterPath;
extern SearchPath& vfxInstancePath;

// Sets the standard value from standardKey (or builtinStandard), then the value to ".:@"
// and, when key is in config's defaults, to that key's text.
void path_InitIn(const FsConfig* config, SearchPath* path, const char* builtinStandard);
void path_Init(SearchPath* path, const char* builtinStandard);

// Sets the value from text: its first '&' becomes the current value, or else its first
// '@' the standard value; '/' becomes dirChar when config's mapSlashToDir is set. Returns
// path, or null when memory runs out (the path is then unchanged).
SearchPath* path_SetIn(const FsConfig* config, SearchPath* path, const char* text);
SearchPath* path_Set(SearchPath* path, const char* text);

void shader_InitPathIn(FsConfig* config);
void vfx_InitPathsIn(FsConfig* config);
void shader_InitPath();
void vfx_InitPaths();

// Frees the values of the program's three search paths, for tests.
void path_ResetPathsForTesting();

// What one open along a path found. When it returns BS_NOFILE or BS_TOOMANY: searched is
// true when it tried the elements of a search path, error is the error number of its most
// telling failure (ENOENT or ENOTDIR only when no candidate failed otherwise; EISDIR for a
// directory; the first other failure wins over those). When it opened a file: openedName,
// the name it gave the system (normalised, as found along the path), which the caller
// frees.
struct PathOpenResult {
    bool searched;
    int error;
    char* openedName;
};

// Opens name, searching path's elements for a relative name opened for reading, by
// config's settings; result (not null) says what it found. Returns 0 with *out, or
// BS_NOMEM, BS_NOFILE, BS_NONAME, BS_TOOMANY (BS_BADARG for a null out).
int path_OpenIn(const FsConfig* config, PathOpenResult* result, const SearchPath* path,
                const char* name, unsigned openFlags, ByteStream** out);

// The next element of a path value being split in place at separator: skips a run of
// separators, ends the element with '\0' and moves *cursor past it. Returns null at the end,
// so runs of separators and separators at either end give no element.
char* path_NextElement(char** cursor, char separator);

// path_OpenIn, then a default 4096-byte buffer (and the gzip reader for reads).
int path_OpenBufferedIn(const FsConfig* config, PathOpenResult* result, const SearchPath* path,
                        const char* name, unsigned openFlags, ByteStream** out);

// The same for the program's configuration, whose last open's findings stay below.
int shader_OpenFile(const char* name, unsigned openFlags, ByteStream** out);

struct PathOpenFailure {
    bool searched;
    int error;
};

// What the program's last path_Open that returned BS_NOFILE or BS_TOOMANY found.
extern PathOpenFailure pathOpenFailure;

int path_Open(const SearchPath* path, const char* name, unsigned openFlags, ByteStream** out);

// The name the program's last path_Open that opened a file gave the system, or null before
// the first. Valid until the next path_Open.
const char* path_OpenedName();

int path_OpenBuffered(const SearchPath* path, const char* name, unsigned openFlags,
                      ByteStream** out);

// Whether name is used as it stands rather than searched for, by the host kind's rule
// with dirChar as the directory character. With backslashSeparates, '\' counts as one too,
// and \x, \\server\share\x and a drive letter with ":\" are absolute for every host kind.
bool path_IsAbsoluteIn(const FileSystemSettings* fs, const char* name);
bool path_IsAbsolute(const char* name);

// Pointer into name where its last component starts: after its last dirChar (or '\' with
// backslashSeparates), or for DOS and OS/2 names without one, after a drive's ':'.
const char* path_BaseNameIn(const FileSystemSettings* fs, const char* name);
const char* path_BaseName(const char* name);

// The name remapped through the map file or shortened to the host's limits, as a new text
// the caller frees; null when memory runs out (the name is then used as it is).
char* path_RemapNameIn(const FsConfig* config, const char* name);
// The same for the program, in a buffer valid until the next remapping, or name itself
// when memory runs out.
const char* path_RemapName(const char* name);

// Looks baseName up in config's map file; returns the replacement word inside lineBuffer
// (256 bytes), or null. The file is read in pieces of up to 255 characters, each taken as
// a line: the first whose first word is baseName answers, with its second word, or null
// when it has none. The settings read the whole file into an index; lookups read nothing
// (without memory for the index, each reads the file again).
char* path_MapLookupIn(const FsConfig* config, const char* baseName, char* lineBuffer);
char* path_MapLookup(const char* baseName, char* lineBuffer);

// Reads config's map file (fs.mapFile) into a new index, or forgets it when there is none.
void path_IndexMapFile(FsConfig* config);

// Whether config's map file is in its index.
bool path_MapIndexed(const FsConfig* config);

// Frees config's map index.
void path_FreeMapIndexOf(FsConfig* config);

// Forgets the program's map index (done by fs_ReadSettings whenever it reads the
// settings).
void path_ResetMapIndex();

// The number of lines read from map files so far, for tests.
long path_MapLinesRead();

// A shader found along a search path: its name (the file's name without ".slo") and the
// file a load by that name opens.
struct PathFoundEntry {
    char* name;
    char* path;
};

struct PathFound {
    PathFoundEntry* entries; // in byte order of the names, each name once
    size_t count;
};

// Every file ending in ".slo" (on Windows in any case) in a directory of path, each name
// once, with the file the load's own search opens for it by config's settings; a directory
// that cannot be read is skipped, and so is a name that opens nothing. Returns 0 with *out
// (path_FreeFound frees it; an empty list is a result), or BS_NOMEM.
int path_FindShaders(const FsConfig* config, const SearchPath* path, PathFound** out);
void path_FreeFound(PathFound* found);
