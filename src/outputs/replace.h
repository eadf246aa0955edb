// Replacing one file whole: its new text written aside first, put in its place only at the
// end, and taken back when a later step fails.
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
    // sees it; its old text is kept (in memory) until the run ends, so it can be put back.
    DS_PLACE_REWRITE,
    // A FIFO, a device, or a descriptor of this process named through /dev/stdout or
    // /dev/fd/N: written last, and what it was given cannot be taken back.
    DS_PLACE_STREAM,
};

// One file being replaced. A caller takes it, writes its stream, closes it, places it and
// then either finishes it or rolls it back; no caller renames or removes a file by hand.
//
// Taking opens the name as given for writing, creating it but not emptying it, as the
// shell's ">" would without emptying: the system's rules for following links
// (fs.protected_symlinks, protected_regular, protected_fifos) apply, and a dangling link's
// target is created where the shell would create it. What was opened is then checked to
// be the file that will be replaced. A file this open created is removed again when the
// replacement is rolled back.
//
// The new text is written under a temporary: for a rename, in the directory of the file
// replaced (at the end of every link), named the final name, ".tmp" and, when that name is
// taken, a number (".tmp2", ".tmp3", ...), created exclusively with the file's permission
// bits (never set-user-ID, set-group-ID or sticky); for the others, a temporary of the same
// kind beside the name given, or memory when that directory may not be written. Nothing is
// written into the file itself before it is placed.
//
// Every record with something to undo is on one list. At exit, and when the process is
// ended by SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
// SIGXCPU or SIGIO (on Windows: Ctrl-C, Ctrl-Break, closing the console), every listed
// temporary is removed and every placed file put back (the signal is then raised again
// with its own action); a signal ignored at the start stays ignored. Only what cannot be
// caught (a kill, a power loss) leaves a temporary behind.
struct DsReplacement {
    const char* path;  // the name taken, as reports show it
    char* target;      // the file renamed over (DS_PLACE_RENAME), else null
    int placing;       // DsPlacing
    const char* label; // what a streamed output is: "a FIFO", "a device", "standard output"
    FILE* stream;      // the stream of the new text, null once closed
    int error;         // the first failed write's error number, or 0
    bool created;      // the take created the file at target (or the output)

    std::atomic<char*> temporary; // the temporary holding the new text, or null
    std::atomic<char*> kept;      // the name the old file is kept under once placed
    std::atomic<bool> placed;     // the new text is in the file
    int output;                   // the descriptor written into (rewrite, stream), or -1
    char* memoryText;             // the new text when held in memory, its length
    size_t memoryLength;
    int stageDescriptor; // a descriptor on the temporary of a rewrite or stream, or -1
    char* oldText;       // the old text of a rewrite once placed, its length
    size_t oldLength;
    bool reached;                     // a streamed output was given bytes
    std::atomic<DsReplacement*> next; // the next listed record
};

// Takes path for replacing (dirLabel: its directory as reports name it, for "cannot write
// in DIR"). Checks every refusal that can be known now: a directory, a link the system
// will not follow, a file this user may not write, an append-only or immutable directory
// or a sticky one where this user may not rename over the file ("cannot replace PATH:
// Operation not permitted"), a directory where no temporary can be created ("cannot write
// in DIR: REASON"). Returns 0 with the stream open, or -1 after reporting "knobwright:
// cannot open PATH: REASON" (or the other two) on standard error; nothing changed then.
int ds_TakeReplacement(DsReplacement* replacement, const char* path, const char* dirLabel);

// Flushes the stream and closes it, a renamed temporary first brought to disk. Returns 0,
// or the error number of the first failure (replacement->error when a write failed before,
// EIO when the cause is no longer known). Nothing is in place yet.
int ds_CloseReplacement(DsReplacement* replacement);

// Puts the closed new text in place, keeping what is needed to put the old file back: a
// rename keeps the old file under another name (an exchange of the two names where the
// file system has it), a rewrite keeps its old text; a streamed output is written. Call
// with signals held (ds_HoldSignals), except for a streamed output. Returns 0, or the
// error number after undoing this one step.
int ds_PlaceReplacement(DsReplacement* replacement);

// Puts a placed file back as it was (a streamed output cannot be) and drops the new text;
// then as ds_RollBackReplacement.
void ds_RollBackReplacement(DsReplacement* replacement);

// Ends a replacement that stays: the kept old file goes, the new one is brought to disk,
// the record is taken off the list and freed.
void ds_FinishReplacement(DsReplacement* replacement);

// Holds (and lets go of) the signals that end a run, so that no handler runs while files
// are put in place; a signal held is delivered by ds_ReleaseSignals.
void ds_HoldSignals();
void ds_ReleaseSignals();

// True when a signal that ends a run is waiting while held.
bool ds_SignalPending();
