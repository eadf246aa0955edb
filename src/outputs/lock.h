// Inside the output room: the lock that makes runs into one folder take turns.
#pragma once

// Takes the lock of directory (label: the folder as reports name it), waiting for another
// run as long as it holds it: quietly for a second, then after "knobwright: waiting for
// another run writing in LABEL". The lock belongs to the process: the system lets it go
// when the process ends, however it ends. A folder that cannot be locked is run without
// the lock.
void ds_LockFolder(const char* directory, const char* label);

// Lets go of the lock; safe when none is held.
void ds_UnlockFolder();
