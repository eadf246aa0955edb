// Replacing a file whole: written under a temporary name beside it, renamed over it at the end.
#pragma once

#include <atomic>
#include <cstdio>

// One file being replaced. A caller takes it, writes to its stream, closes it and then
// either commits it or rolls it back; no caller renames or removes a temporary by hand.
//
// A regular file with one link, or a name where nothing is yet, is written under a
// temporary name in the directory of the file replaced: the final name, ".tmp" and, when
// that name is taken, a number (".tmp2", ".tmp3", ...), created exclusively, never through
// an existing name. A symbolic link stays a link: the file it names (at the end of every
// link that follows) is the one replaced. A regular file with more than one link and an
// output that is not a regular file (a FIFO, a device) are written in place, so that every
// link and every reader sees the new text.
//
// Every live temporary is on one list, removed at exit and when the process is ended by
// SIGHUP, SIGINT, SIGQUIT, SIGTERM or SIGXCPU (the signal is then raised again with its
// own action), so only what cannot be caught (a kill, a power loss) leaves one behind.
struct DsReplacement {
    const char* path;                 // the name taken, as reports show it
    char* target;                     // the file replaced: path, or what its link names
    char* temporary;                  // the file written, null when written in place
    FILE* stream;                     // the stream to write, null once closed
    int error;                        // the first failed write's error number, or 0
    bool inPlace;                     // written in place: no temporary, no rename
    std::atomic<DsReplacement*> next; // the next live temporary
};

// Takes path for replacing: checks that the file there may be replaced (not a directory,
// writable by this user, not append-only or immutable) without changing it, then opens the
// stream to write: a new temporary with the file's permission bits (a new file's: 0666
// less the umask), or for a file written in place the file itself, for appending and not
// yet emptied. Returns 0, or -1 after reporting "knobwright: cannot open PATH: REASON"
// (or "cannot empty PATH" for an append-only file) on standard error; nothing changed then.
int ds_TakeReplacement(DsReplacement* replacement, const char* path);

// Flushes the stream, brings a regular file's bytes to disk and closes the stream. Returns
// 0, or the error number of the first failure (replacement->error when a write failed
// before, EIO when the cause is no longer known). The temporary stays until committed or
// rolled back.
int ds_CloseReplacement(DsReplacement* replacement);

// Puts the closed temporary in the place of the file replaced (a replacing, write-through
// move on Windows) and takes it off the list; a file written in place needs nothing.
// Returns 0, or the error number after removing the temporary, the file being as it was.
int ds_CommitReplacement(DsReplacement* replacement);

// Closes the stream if open and removes the temporary, so the file replaced stays as it
// was; a file written in place keeps what was written. Safe on a record never taken or
// already committed.
void ds_RollBackReplacement(DsReplacement* replacement);
