// The four output files as one set: taken together, put in place together or not at all.
// This header is all a caller of the output room may use.
#pragma once

#include <cstddef>
#include <cstdio>

// The output files, in the order they are opened, written and closed.
enum DsOutput { DS_ATMOSPHERE = 0, DS_DISPLACE = 1, DS_LIGHT = 2, DS_SHADER = 3, DS_COUNT = 4 };

extern const char* const dsOutputNames[DS_COUNT];

// The open output streams, null while closed: each writes the new text of its file, which
// is put in place only at the end of a run that succeeds.
extern FILE* dsOutputs[DS_COUNT];

// The set is module state of outputset.cpp; the writer reaches its streams through
// dsOutputs. A run calls, in this order:
//
//   ds_TakeOutputs    takes the four files (ds_TakeReplacement): every refusal that can be
//                     known without the lock comes here, before anything is written.
//                     Nothing is created or changed: a missing output is made only when
//                     the files are put in place. Takes no lock, so a plain conversion may
//                     write its temporaries while it reads shaders (each temporary is held
//                     by its run, so no other run takes it for a leftover).
//   ds_LockOutputs    locks the folder of each file replaced (each distinct folder, at the
//                     end of every link, in one order for all runs), waiting for a run that
//                     holds one ("knobwright: waiting for another run writing in DIR" once
//                     after a second). Under the lock, a file a stopped run was rewriting
//                     is put back from its backup, and temporaries stopped runs left are
//                     reported. Held until the set is committed or rolled back: a caller
//                     reads the current outputs after this, not before, and takes it as
//                     late as it can (after the shaders are read), so that other runs into
//                     the same folders wait only while files are read, merged and placed.
//   (the headers and the blocks are written to dsOutputs, before or after the lock)
//   ds_LeaveOutput    for each output whose text would not change, if any
//   ds_CommitOutputs  or  ds_RollBackOutputs.
//
// Committing takes the lock first if the caller has not (ds_LockOutputs), then closes the
// temporaries, each brought to disk, and only when all are complete puts them in place
// with the signals that end a run held: first the renamed files, each old one kept, then
// the rewritten files (more than one link), their old text kept. An output left as it is
// (ds_LeaveOutput) is not touched at all. A signal that arrived meanwhile, or a step that
// fails, puts every file back; for the signal: "knobwright: stopped by SIGNAME: no file was
// changed". Last come the outputs that cannot be taken back (a FIFO, a device, a descriptor
// of this process), with signals open, so a reader that never comes can still be
// interrupted; when one fails, the others are put back and each of these that was given
// bytes is reported: "knobwright: NAME (a device) may hold part of this run's text". So for
// every failure the process survives, the files are all new or all as they were. A power
// loss while they are put in place may leave some new and some old, each whole; a kill
// while a file of several links is written in leaves its old text in "NAME.rewriting",
// which the next run puts back.

// Checks that directory (as given with -o) exists and is a directory. Returns 0, or -1
// after "knobwright: cannot use output directory DIR: REASON" on standard error.
int ds_CheckOutputDirectory(const char* directory);

// The path the set takes output index (DsOutput) under: its name joined to the directory
// of the last ds_TakeOutputs, or the bare name before one. Valid until the set is
// committed, rolled back or taken again.
const char* ds_OutputPath(int index);

// True when no file was at output index (DsOutput) when the set was taken: it counts as
// missing, and is made only when the files are put in place.
bool ds_OutputCreated(int index);

// A new text: the path of output index (DsOutput) in directory (null: the current
// directory), as ds_TakeOutputs names it; null when memory runs out.
char* ds_JoinOutputPath(const char* directory, int index);

// Takes the four files in directory (null: the current directory), as above. Returns 0
// with dsOutputs open, or -1 after the report with nothing changed.
int ds_TakeOutputs(const char* directory);

// What ds_LockOutputs did.
enum DsOutputsLock {
    // Every folder is locked, backups put back, leftovers reported.
    DS_OUTPUTS_LOCKED = 0,
    // A folder could not be locked ("knobwright: cannot lock DIR: REASON": a folder that
    // cannot be opened for reading, ENOLCK, on Windows a directory named knobwright.lock).
    // An update, --remove or --prune must stop here (ds_RollBackOutputs, status 2); a plain
    // conversion may go on without it. Neither backups nor leftovers were looked at.
    DS_OUTPUTS_NOT_LOCKED = 1,
    // Nothing may go on: a folder this user may not write ("knobwright: cannot write in
    // DIR: Permission denied"), or a backup that could not be put back ("knobwright: cannot
    // put back NAME from NAME.rewriting: REASON"). Roll back; status 2.
    DS_OUTPUTS_REFUSED = -1,
};

// Locks the folders of the taken set, as above. Returns a DsOutputsLock. Calling it again
// while locked does nothing and returns DS_OUTPUTS_LOCKED.
int ds_LockOutputs();

// Output index (DsOutput) stays as it is: at the commit its temporary is removed and the
// file is neither written nor brought to disk, so its bytes, times and inode are kept (a
// missing output stays missing). For a caller that found the new text the same as the old
// one, the header's time line aside.
void ds_LeaveOutput(int index);

// Closes and puts in place the four, as above, then lets go of the lock. Returns 0, or -1
// after each failure's report ("error writing NAME: REASON", "cannot replace NAME: REASON",
// "stopped by SIGNAME: no file was changed"); nothing is changed then, except after
// "could not remove NAME.old: REASON": the new files stay in place, and that old file
// beside them.
int ds_CommitOutputs();

// Leaves every file as it was, removes every temporary and lets go of the locks; safe when
// nothing is taken.
void ds_RollBackOutputs();

// Notes reason, the error number of a write to stream that failed, when stream is one of
// dsOutputs and it is that output's first failure; other streams are not followed.
void ds_NoteOutputError(FILE* stream, int reason);

// Flushes and closes stream, first bringing a regular file's bytes to disk when sync is
// true. reason is the error number of a write that failed before, or 0. Returns 0 when
// every write reached the stream, otherwise the cause of the failure (reason when it is
// not 0; EIO when the cause is no longer known).
int ds_CloseStream(FILE* stream, int reason, bool sync);

// True for a character that separates directories in a name: '/', and in the Windows
// program also '\\'.
bool ds_IsDirectoryChar(char c);

// Reads every byte of the file open on descriptor, from its start, into a new buffer of at
// least sizeHint + 1 bytes. Returns 0 with *text and *length set, or the error number of the
// failure: ENOMEM, with *length the size that could not be had, when memory runs out.
int ds_ReadWhole(int descriptor, size_t sizeHint, char** text, size_t* length);

// Closes a descriptor; safe in a signal handler.
int ds_CloseDescriptor(int descriptor);
