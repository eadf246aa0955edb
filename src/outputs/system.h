// Inside the output room: what the portable part (replace.cpp, outputset.cpp) and each
// system's mechanics (replace_posix.cpp, replace_windows.cpp) give each other.
#pragma once

#include "outputs/replace.h"

#include <cstddef>

// Tries of ".tmp", ".tmp2", ... before a run gives up on finding a free temporary name.
constexpr int DS_TEMPORARY_TRIES = 1000;

// The bytes copied at once when a new text is written into a file.
constexpr size_t DS_COPY_CHUNK = 65536;

// --- The portable part (replace.cpp) ---

// Lists and unlists a record; both with signals held.
void ds_List(DsReplacement* replacement);
void ds_Unlist(DsReplacement* replacement);

// Undoes every listed record with system calls alone: a signal or console handler and the
// exit handler run it.
void ds_UndoListed();

// A new text: head's first headLength bytes and tail; null when memory runs out.
char* ds_Concat(const char* head, size_t headLength, const char* tail);
char* ds_Copy(const char* text);

// The name of try attempt (from 1) for a file beside name: name and suffix, then with a
// number ("NAME.tmp", "NAME.tmp2", "NAME.tmp3", ...). Null when memory runs out.
char* ds_SiblingName(const char* name, const char* suffix, int attempt);

// The directory part of name ("dir" of "dir/file", "/" of "/file"), or "." without one.
char* ds_DirectoryOf(const char* name);

// "knobwright: cannot VERB PATH: REASON" on standard error.
void ds_Report(const char* verb, const char* path, int reason);

// Writes length bytes at offset (or at the descriptor's position when offset < 0), adding
// the bytes written to *done when done is given. Returns 0, or the error number. Safe in a
// signal handler.
int ds_WriteAll(int descriptor, const char* bytes, size_t length, long long offset,
                size_t* done = nullptr);

// Sets every field of a record to "nothing taken" and path.
void ds_ResetReplacement(DsReplacement* replacement, const char* path);

// --- Each system's mechanics ---

// Removes a name; renames one over another (true when done). Safe in a signal handler.
void ds_Unlink(const char* name);
bool ds_Rename(const char* from, const char* to);

// One write of at most DS_COPY_CHUNK bytes at offset (at the position when offset < 0):
// the count written, or -1 with errno set. Safe in a signal handler.
long long ds_WriteAt(int descriptor, const char* bytes, size_t length, long long offset);

// One read of at most length bytes at offset: the count read (0 at the end), or -1 with
// errno set.
long long ds_ReadAt(int descriptor, char* bytes, size_t length, long long offset);

// Cuts the file open on descriptor to length bytes. Returns 0, or the error number.
int ds_Truncate(int descriptor, long long length);

// Brings the bytes of the file open on descriptor to disk. Returns 0, or the error number.
int ds_SyncDescriptor(int descriptor);

// Installs, once, the handlers that undo every listed record at exit and on a signal or
// console event.
void ds_InstallCleanup();

// Puts a closed renamed temporary over its target, the old file kept under another name
// (DS_PLACE_RENAME). Returns 0, or the error number after undoing the step.
int ds_PlaceRename(DsReplacement* replacement);

// directory joined with name, a separator between them unless directory ends in one; null
// when memory runs out (outputset.cpp).
char* ds_Join(const char* directory, const char* name);
