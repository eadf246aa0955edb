// Inside the output room: the locks that make runs that replace one file take turns.
#pragma once

#include "outputs/replace.h"

// What ds_LockFolders did.
enum DsLockResult {
    DS_LOCK_TAKEN = 0,    // every folder is locked (or there was none to lock)
    DS_LOCK_MISSING = 1,  // a folder could not be locked: "cannot lock DIR: REASON" was
                          // reported; the others are locked
    DS_LOCK_REFUSED = -1, // a folder this user may not write: "cannot write in DIR:
                          // Permission denied" was reported, and nothing is locked
};

// Locks the folder of each of the count records that has one (the folder of the file
// replaced, at the end of every link): each distinct folder once, in one order for every
// run (POSIX: of their device and inode numbers), so that two runs never wait for each
// other. A folder another run holds is waited for: quietly for a second, then after
// "knobwright: waiting for another run writing in DIR". The locks belong to the process:
// the system lets them go when the process ends, however it ends. Folders only, never the
// files: a file replaced by a rename would leave a second run holding a lock on a file that
// is gone.
int ds_LockFolders(const DsReplacement* records, int count);

// Lets go of every lock; safe when none is held.
void ds_UnlockFolders();
