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

// Sets every field of a record to "nothing taken".
void ds_ResetReplacement(DsReplacement* replacement);

// The name shown for a name beside the file (name within the folder): shown, then what
// name adds to the target's name. Null when memory runs out.
char* ds_ShownName(const DsReplacement* replacement, const char* name);

// True when name is base ".tmp", or base ".tmp" and digits.
bool ds_IsTemporaryOf(const char* name, const char* base);

// Reports each of count leftover temporaries beside the record's file (names as the system
// calls take them), in byte order, and frees names and the array.
void ds_SayLeftovers(const DsReplacement* replacement, char** names, size_t count);

// Reports that the record's file was put back from backup (reason 0), or why it could not be.
void ds_SayRecovery(const DsReplacement* replacement, const char* backup, int reason);

// Creates the first free one of base ".tmp", ".tmp2", ... beside the record's file,
// exclusively, readable and writable, and lists the record (ds_CreateNew makes each try).
// Returns the descriptor, or -1 with errno set.
int ds_CreateTemporary(DsReplacement* replacement, const char* base, int mode, bool exact);

// --- Each system's mechanics ---

// Creates name beside the record's file, only where nothing has that name (EEXIST
// otherwise). POSIX: in the record's folder, with mode's bits less the umask, or exactly
// mode's with exact, and held (flock) for as long as this run has it open, so that another
// run that finds the name knows its writer lives. Windows: with the folder's own
// permissions, shared for deleting so that the console handler can remove it while it is
// open. Returns the descriptor, or -1 with errno set.
int ds_CreateNew(DsReplacement* replacement, const char* name, int mode, bool exact);

// The take of one file, step by step (ds_TakeReplacement tries it again); returns -1 after
// the report, leaving the caller to roll back, or, unless last, 1 without a report when
// another run replaced the file while it was opened.
int ds_Take(DsReplacement* replacement, const char* dirLabel, bool last);

// Windows: the error number closest to why a file call failed (GetLastError's code).
int ds_FileError(unsigned long code);

// Removes a name in the record's folder (returns 0 or the error number); renames one over
// another there (true when done). Both safe in a signal handler.
int ds_RemoveName(const DsReplacement* replacement, const char* name);
bool ds_MoveName(const DsReplacement* replacement, const char* from, const char* to);

// Opens name beside the record's file for reading or for writing, as it is (POSIX: in the
// record's folder, never following a symbolic link, nor waiting for a FIFO's writer).
// Returns the descriptor, or -1 with errno set.
int ds_OpenBeside(const DsReplacement* replacement, const char* name, bool writing);

// Creates name beside the record's file for writing, only where nothing has that name. A
// file of that name left by a run that was stopped (a backup it never finished) is removed
// first: it never counts. Returns the descriptor, or -1 with errno set.
int ds_CreateStaging(const DsReplacement* replacement, const char* name);

// Gives staging, beside the record's file, the name name, never over a file already there.
// Returns 0, or the error number.
int ds_PublishStaging(const DsReplacement* replacement, const char* staging, const char* name);

// Brings the record's folder entries to disk; the file is whole either way, so a failure
// here changes nothing that a later reader sees.
void ds_SyncFolder(const DsReplacement* replacement);

// Closes what the take opened for the record's folder; safe when nothing is open.
void ds_CloseFolder(DsReplacement* replacement);

// Writes length bytes of a rewrite's old text beside the file, whole and brought to disk
// under "NAME.rewriting.tmp" (one a stopped run left is replaced) before it is renamed
// "NAME.rewriting", never over a file of that name, and sets replacement->backup. Returns
// 0, or the error number with nothing left behind.
int ds_WriteBackup(DsReplacement* replacement, const char* text, size_t length);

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
// (DS_PLACE_RENAME); a name where nothing was is first opened as the shell's ">" would. Returns 0,
// or the error number after undoing the step.
int ds_PlaceRename(DsReplacement* replacement);

// directory joined with name, a separator between them unless directory ends in one; null
// when memory runs out (outputset.cpp).
char* ds_Join(const char* directory, const char* name);
