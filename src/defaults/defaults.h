// The defaults database: name/value pairs read once from the chain of "diruruze.ini" files.
#pragma once

#include <cstdio>

struct DefaultEntry {
    DefaultEntry* next; // the entry stored before this one
    const char* name;
    const char* value;
};

// One row of a keyword table; a table ends at a row whose name is null.
struct DefaultKeyword {
    const char* name;
    int value;
};

struct FsConfig;

// Where the program's dump of dump mode goes: stream (null: standard output).
void dflt_SetDumpStream(std::FILE* stream);

// With quiet, VIVI_DUMP_DEFAULTS does not set dump mode: nothing is printed.
void dflt_SetQuiet(bool quiet);

// Sets dump mode (VIVI_DUMP_DEFAULTS, unless config is quiet) and the installation root
// (ZEVIZADU) from config's environment, reads the chain of defaults files into config while
// it holds none, then reads the file-system settings and sets up the vfx search paths.
void dflt_LoadIn(FsConfig* config);
// dflt_LoadIn for the program's configuration.
void dflt_Load();

// The value of the newest entry of config named key, or null. The text belongs to config.
const char* dflt_Find(const FsConfig* config, const char* key);

// Frees config's entries.
void dflt_FreeEntries(FsConfig* config);

// The value of the program's newest entry whose name is the components joined with "/", or null.
// The components end with a null pointer. The text belongs to the database.
const char* dflt_Get(const char* first, ...);

// A newly allocated copy of what dflt_Get finds (the caller frees it), or null.
char* dflt_GetCopy(const char* first, ...);

// The value of the first row whose name equals text; def when text is null or unmatched.
int dflt_GetKeyword(const char* text, const DefaultKeyword* table, int def);

// def for a null or empty text; otherwise the text looked up in the yes/no table.
int dflt_GetBool(const char* text, int def);

// A newly allocated copy of text (a null text gives an empty one); null when memory runs out.
char* util_CopyString(const char* text);
