// Replacing one file whole: its new text written aside first, put in its place only at the
// end, and taken back when a later step fails. Inside the output room: outputset.cpp is its
// one caller.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>

// How the new text reaches the file.
enum DsPlacing {
    // A regular file of one link, or a name where nothing was: the temporary is renamed over
    // it; the old file is kept under another name until the run ends, so it can be put back.
    DS_PLACE_RENAME,
    // A regular file of more than one link: the new text is written into it, so every link
    // sees it. Its old text is first written beside it ("NAME.rewriting", a name it gets
    // only once whole) and brought to disk, so that a kill in the middle leaves it
    // recoverable (ds_RecoverReplacement); the backup goes once the file is on disk, and the
    // old text stays in memory until the run ends, so it can be put back.
    DS_PLACE_REWRITE,
    // A FIFO, a device, or a descriptor of this process named through /dev/stdout or
    // /dev/fd/N: written last, and what it was given cannot be taken back.
    DS_PLACE_STREAM,
};

// One file being replaced. A caller takes it, writes its stream, closes it, places it and
// then either finishes it or rolls it back; no caller renames or removes a file by hand.
//
// Taking checks the name as given without changing anything: a name where nothing is (or
// a link to nothing) is not created then; the temporary made in the folder where the file
// would be shows that a file may be made there, and the name is opened as the shell's ">"
// opens it only when the file is placed, so the system's rules for following links
// (fs.protected_symlinks, protected_regular, protected_fifos) apply then. A file that is
// there is opened for writing as the shell would without emptying it, and checked to be
// the file that will be replaced.
//
// The folder of the file replaced (at the end of every link) is opened at the take, and
// every later step works relative to it (POSIX: openat, renameat2, unlinkat; a folder that
// may be written but not read is opened with O_PATH, and its entries cannot be brought to
// disk), so a folder renamed during the run still gets its temporaries removed.
//
// The new text is written under a temporary in that folder, named the final name, ".tmp"
// and, when that name is taken, a number (".tmp2", ".tmp3", ...), created exclusively with
// the file's permission bits (never set-user-ID, set-group-ID or sticky), its group and
// then its owner kept where this user may set them (POSIX). A temporary is held while its
// run lives (POSIX: flock; Windows: a handle that refuses others' deletion), so another run
// tells a live one from one left by a run that was stopped (ds_ReportLeftovers). For a
// rewrite or a stream, memory stands in when that folder may not be written. Nothing is
// written into the file itself before it is placed.
//
// Every record with something to undo is on one list. At exit, and when the process is
// ended by SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
// SIGXCPU or SIGIO (on Windows: Ctrl-C, Ctrl-Break, closing the console), every listed
// temporary is removed and every placed file put back (the signal is then raised again
// with its own action); a signal ignored at the start stays ignored. Only what cannot be
// caught (a kill, a power loss) leaves a temporary behind.
struct DsReplacement {
    char* path;        // the name taken, as reports show it (a copy the record owns)
    char* shown;       // what names beside the file are shown after: path, or the target's
                       // whole name when a link led elsewhere
    int placing;       // DsPlacing
    const char* label; // what a streamed output is: "a FIFO", "a device", "standard output"
    FILE* stream;      // the stream of the new text, null once closed
    int error;         // the first failed write's error number, or 0
    bool absent;       // no file was at the name at the take: it is made when placed
    bool created;      // the file at target was made by this run, and goes when undone

    // The folder of the file replaced: POSIX, a descriptor (-1 for a stream of this
    // process's own); Windows, -1. folderName is its name as reports show it (the name's
    // folder as given, or the target's when a link led elsewhere); folderOpenedForPath:
    // opened with O_PATH, so it can be neither read nor locked nor brought to disk.
    int folder;
    char* folderName;
    bool folderOpenedForPath;
    int folderError; // why the folder could not be opened for reading, or 0
    bool backupless; // a rewrite in a folder that takes no backup: its old text is kept in
                     // memory alone (an append-only folder, or one this user may not write)

    // Names as the system calls take them: within folder on POSIX, whole on Windows.
    char* target;                 // the file replaced (rename and rewrite), else null
    std::atomic<char*> temporary; // the temporary holding the new text, or null
    std::atomic<char*> kept;      // the name the old file is kept under once placed
    std::atomic<char*> backup;    // a rewrite's "NAME.rewriting" while it is there
    std::atomic<bool> placed;     // the new text is in the file

    int output;       // the descriptor written into (rewrite, stream), or -1
    char* memoryText; // the new text when held in memory, its length
    size_t memoryLength;
    int stageDescriptor; // a descriptor on the temporary of a rewrite or stream, or -1
    int holdDescriptor;  // a descriptor that holds a renamed temporary for this run, or -1
    char* oldText;       // the old text of a rewrite once placed, its length
    size_t oldLength;
    bool reached;                     // a streamed output was given bytes
    std::atomic<DsReplacement*> next; // the next listed record
};

// Takes path for replacing (dirLabel: its directory as reports name it, for "cannot write
// in DIR"). Checks every refusal that can be known now: a directory, a link the system
// will not follow (to a file or to nothing: looking the name up follows it as an open
// would), a file this user may not write (on Windows also one with the read-only attribute), an append-only or immutable directory
// or a sticky one where this user may not rename over the file ("cannot replace PATH:
// Operation not permitted"), a directory where no temporary can be created ("cannot write
// in DIR: REASON"). Returns 0 with the stream open, or -1 after reporting "knobwright:
// cannot open PATH: REASON" (or the other two) on standard error; nothing changed then.
int ds_TakeReplacement(DsReplacement* replacement, const char* path, const char* dirLabel);

// Under the folder's lock, before the file is read or placed: when "NAME.rewriting" is
// beside the file, a run was stopped while it rewrote the file: its text is put back into
// the file, brought to disk, and the backup removed, after "knobwright: NAME was being
// rewritten when a run was stopped: its earlier text is put back from NAME.rewriting".
// Returns 0, or -1 after "knobwright: cannot put back NAME from NAME.rewriting: REASON".
int ds_RecoverReplacement(DsReplacement* replacement);

// Under the folder's lock: each "NAME.tmp", "NAME.tmpN" beside the file that no live run
// holds is reported, "knobwright: NAME.tmp was left by a run that was stopped: it may hold
// the earlier or the new text of NAME; it is left as it is", and left as it is.
void ds_ReportLeftovers(const DsReplacement* replacement);

// Flushes the stream and closes it, a renamed temporary first brought to disk. Returns 0,
// or the error number of the first failure (replacement->error when a write failed before,
// EIO when the cause is no longer known). Nothing is in place yet.
int ds_CloseReplacement(DsReplacement* replacement);

// Puts the closed new text in place, keeping what is needed to put the old file back: a
// rename keeps the old file under another name (an exchange of the two names where the
// file system has it), a rewrite keeps its old text; a streamed output is written. A name
// where nothing was is opened as the shell's ">" opens it first. Call with signals held
// (ds_HoldSignals), except for a streamed output. Returns 0, or the error number after
// undoing this one step.
int ds_PlaceReplacement(DsReplacement* replacement);

// Puts a placed file back as it was (a streamed output cannot be) and drops the new text;
// then as ds_RollBackReplacement.
void ds_RollBackReplacement(DsReplacement* replacement);

// Ends a replacement that stays: the kept old file goes, the new one is brought to disk,
// the record is taken off the list and freed. Returns 0, or the error number when the kept
// old file could not be removed (it is then left where it is; the new file stays).
int ds_FinishReplacement(DsReplacement* replacement);

// Holds (and lets go of) the signals that end a run, so that no handler runs while files
// are put in place; a signal held is delivered by ds_ReleaseSignals.
void ds_HoldSignals();
void ds_ReleaseSignals();

// The signal that ends a run waiting while held (its number), or 0.
int ds_SignalPending();

// The name of a signal number as the system calls it ("SIGUSR1").
const char* ds_SignalName(int signalNumber);
