// The runs that start from the four files as they are (--update, --remove, --prune) or
// compare with them (--check): the blocks of the run collected in memory, the outputs read,
// merged through the merge room and written, or compared.
#pragma once

#include <cstddef>

// A run calls, in this order: ds_CollectBegin; for --update and --check the shaders walked
// (WriteDialogScript hands its blocks to ds_UpdateAddBlock); ds_UpdateRemove for each block
// to take out (--remove); then either, under the set's lock, ds_UpdateReadOutputs,
// ds_UpdatePrune (--prune), ds_UpdateWriteOutputs; or, for --check, ds_CheckOutputs; and
// last ds_UpdateForget.

// Turns collecting on: from now on the writer's blocks go to memory, not to dsOutputs.
// directory is the output directory (null: the current one). Refuses an output that exists
// and is not a regular file ("knobwright: cannot update NAME: not a regular file"), before
// anything is taken. Returns 0, or the exit status after the report (2; 1 when memory runs
// out).
int ds_CollectBegin(const char* directory);

// True while collecting: the writer hands its blocks to ds_UpdateAddBlock.
bool ds_UpdateCollecting();

// Notes that the shader baseName was named in the run, and whether its selection found it.
void ds_UpdateNoteShader(const char* baseName, bool found);

// The shaders noted so far whose selection found them (an imager counts).
int ds_UpdateReadCount();

// Starts this run's block of the shader baseName for the output file (a DsOutput); the
// bytes of the block follow through ds_UpdateAddBytes.
void ds_UpdateAddBlock(int output, const char* baseName);
void ds_UpdateAddBytes(const char* bytes, size_t length);

// Notes that every block of name (".slo" at its end dropped by the caller) goes, as
// --remove asks.
void ds_UpdateRemove(const char* name);

// Reads each output file as it is now (call once the set is taken, before anything is
// written). A missing file, or one the take created, counts as one without blocks, and so
// does an empty one. Returns 0; 2 after "knobwright: cannot update NAME: line N is outside
// any block: not a file written by knobwright" (or "line N: a block does not end", "line 1:
// not the header knobwright writes"), "... not a regular file" or "... REASON" on standard
// error; 1 after "ds_UpdateReadOutputs: out of memory (N bytes for NAME)".
int ds_UpdateReadOutputs();

// For each name given to ds_UpdateRemove: true when no output read holds a block of it.
// Reports each such name ("knobwright: no block named NAME", left out with quiet unless
// strict). Returns the number of such names.
int ds_UpdateReportUnremoved(bool strict);

// Takes out every block of the outputs read whose shader is no longer found along the
// shader path (and was not found by this run), each said on standard error unless quiet:
// "knobwright: removed NAME: not found along the shader path". With report false (--check)
// nothing is said. A name is found when it is one of the shaders along the path, or else
// when a load by it finds a file (a shader found but unreadable or damaged is found).
void ds_UpdatePrune(bool report);

// Writes the merged body of each output after its header (dsOutputs). With leaveAbsent (a run
// that only removes blocks: --remove, or --prune without shaders), an output that was
// missing or empty and gets no block is left as it is. Returns 0, or 1 after
// "ds_UpdateWriteOutputs: out of memory (N bytes for WHAT)", when memory ran out here or while
// the blocks were collected; failed writes are noted as any output's are.
int ds_UpdateWriteOutputs(bool leaveAbsent);

// --check: reads each output (with its status, and once more when it changed while it was
// read), works out what the run would write (merged with the outputs when update is true,
// pruned when prune is), and prints a line on standard output for each difference
// ("RMshader.ds: matte: out of date", "...: missing", "...: not found along the shader path",
// "...: not written by this run", "RMshader.ds: header differs", "RMshader.ds: blocks in
// another order", "RMshader.ds: empty lines differ", "RMshader.ds: missing"). Nothing is
// written, created or locked. Returns 0 when nothing differs, 4 when something does, or the
// exit status after the report (2 for a file this program did not write, 1 when memory runs
// out). leaveAbsent as for ds_UpdateWriteOutputs: such an output then does not differ.
int ds_CheckOutputs(bool update, bool prune, bool leaveAbsent);

// Frees what collecting holds and turns it off.
void ds_UpdateForget();
