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

// The process-wide settings; built-in values until fs_ReadSettings runs.
extern FileSystemSettings fsSettings;

// Reads the "/files/" keys of the defaults into fsSettings (opening the map file).
void fs_ReadSettings();

// Restores the built-in settings and closes the map file, for tests.
void fs_ResetForTesting();

// A newly allocated copy of name with its drive form (//L/, /L|/, //L|/, ///L|/) turned
// into L:/ and each "%ARCH" or "$ARCH" replaced by the architecture name. Null when memory
// runs out.
char* path_Normalise(const char* name);

// The architecture name, fixed on first use: VIVI_ARCHITECTURE, else the defaults key
// "/architecture/intelnt", else "intelnt".
const char* path_ArchitectureName();

// Forgets the architecture name, for tests.
void path_ResetArchitectureForTesting();

struct SearchPath {
    char* value; // null until first set
    const char* key;
    char* standard;
    const char* standardKey;
};

extern SearchPath shaderPath;
extern SearchPath vfxMasterPath;
extern SearchPath vfxInstancePath;

// Sets the standard value from standardKey (or builtinStandard), then the value to ".:@"
// and, when key is in the defaults, to that key's text.
void path_Init(SearchPath* path, const char* builtinStandard);

// Sets the value from text: its first '&' becomes the current value, or else its first
// '@' the standard value; '/' becomes dirChar when mapSlashToDir is set. Returns path, or
// null when memory runs out (the path is then unchanged).
SearchPath* path_Set(SearchPath* path, const char* text);

void shader_InitPath();
void vfx_InitPaths();

// Frees the values of the three search paths, for tests.
void path_ResetPathsForTesting();

// path_OpenBuffered along shaderPath.
int shader_OpenFile(const char* name, unsigned openFlags, ByteStream** out);

// What the last path_Open that returned BS_NOFILE or BS_TOOMANY found: searched is true
// when it tried the elements of a search path, error is the error number of its most
// telling failure (ENOENT or ENOTDIR only when no candidate failed otherwise; EISDIR for a
// directory; the first other failure wins over those).
struct PathOpenFailure {
    bool searched;
    int error;
};

extern PathOpenFailure pathOpenFailure;

// Opens name, searching path's elements for a relative name opened for reading. Returns 0
// with *out, or BS_NOMEM, BS_NOFILE, BS_NONAME, BS_TOOMANY (BS_BADARG for a null out).
int path_Open(const SearchPath* path, const char* name, unsigned openFlags, ByteStream** out);

// The name the last path_Open that opened a file gave the system (normalised, as found
// along the path), or null before the first. Valid until the next path_Open.
const char* path_OpenedName();

// path_Open, then a default 4096-byte buffer (and the gzip reader for reads).
int path_OpenBuffered(const SearchPath* path, const char* name, unsigned openFlags,
                      ByteStream** out);

// Whether name is used as it stands rather than searched for, by the host kind's rule
// with dirChar as the directory character. With backslashSeparates, '\' counts as one too,
// and \x, \\server\share\x and a drive letter with ":\" are absolute for every host kind.
bool path_IsAbsolute(const char* name);

// Pointer into name where its last component starts: after its last dirChar (or '\' with
// backslashSeparates), or for DOS and OS/2 names without one, after a drive's ':'.
const char* path_BaseName(const char* name);

// The name remapped through the map file or shortened to the host's limits, in the shared
// remapping buffer (valid until the next remapping), or name itself when memory runs out.
const char* path_RemapName(const char* name);

// Looks baseName up in the map file; returns the replacement word inside lineBuffer
// (256 bytes), or null. The file is read in pieces of up to 255 characters, each taken as
// a line: the first whose first word is baseName answers, with its second word, or null
// when it has none. The first lookup reads the whole file into an index; later lookups
// read nothing (without memory for the index, each reads the file again).
char* path_MapLookup(const char* baseName, char* lineBuffer);

// Forgets the map index, so that the next lookup reads the map file again (done by
// fs_ReadSettings whenever it reads the settings).
void path_ResetMapIndex();

// The number of lines read from the map file so far, for tests.
long path_MapLinesRead();
