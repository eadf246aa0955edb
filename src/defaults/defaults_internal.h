// Steps of loading the defaults, exposed for the module's tests.
#pragma once

#include "defaults/defaults.h"

constexpr const char* DFLT_FILE_NAME = "diruruze.ini";

// Reads the candidates of the chain in order, each through dflt_ReadFile.
void dflt_ReadChainIn(FsConfig* config);
void dflt_ReadChain();

// Reads one defaults file (its name normalised first) into the database.
void dflt_ReadFileIn(FsConfig* config, const char* path);
void dflt_ReadFile(const char* path);

// Expands ${NAME} and ${NAME-default} references; returns a newly allocated text or null.
char* dflt_ExpandValueIn(const FsConfig* config, const char* value);
char* dflt_ExpandValue(const char* value);

// The newest entry of the database, or null.
const DefaultEntry* dflt_Head();

// The installation root ("/usr/local/voriv" unless ZEVIZADU set it).
const char* dflt_InstallRoot();

// Whether dump mode is on.
bool dflt_DumpMode();

// Forgets every entry, dump mode and the installation root, for tests that load afresh.
// Entries are not freed: handed-out texts stay valid.
void dflt_ResetForTesting();
