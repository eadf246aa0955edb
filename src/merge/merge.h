// Updating the dialog-script files: an earlier run's file read into its pieces, merged with
// the blocks of this run.
#pragma once

#include <cstddef>

// The reading and the merging work on bytes alone and touch no file; what a caller may rely
// on: a file is this program's when its first three lines are the header (the first exactly
// "# Houdini VazeroZor Dialog Script generated automatically", the second beginning "# by
// knobwright.", the third beginning "# Generated: ") and after them come only blocks and
// empty lines. A block is three lines beginning with '#', a line "command {" and every line
// up to the first line "}" that is not inside a double-quoted text. A line ends with LF or
// CR LF; the last may have no end. Kept pieces keep every byte, line ends included.

// One piece of an earlier file after its header: a block, or a run of empty lines.
struct DsPiece {
    size_t start;  // offset of its first byte in the file's text
    size_t length; // its bytes, the line end of its last line included when there is one
    int line;      // the number of its first line, from 1
    bool block;    // a block; otherwise empty lines
    char* name;    // a block's name, its name line's word unquoted; null when it has none
};

// An earlier file read into its pieces. The text is the caller's; the pieces and their
// names belong to the record.
struct DsScript {
    const char* text;
    size_t length;
    DsPiece* pieces;
    int count;
};

enum DsParseResult { DS_PARSE_OK = 0, DS_PARSE_FOREIGN = -1, DS_PARSE_NOMEM = -2 };

// Reads the length bytes of text as a file this program wrote. Returns DS_PARSE_OK with
// *script filled; DS_PARSE_FOREIGN with *badLine the first line that is not of the form
// (a header line, a line that starts no block, or the first line of a block that does not
// end); DS_PARSE_NOMEM when memory runs out. *script is empty after a failure.
int ds_ParseScript(const char* text, size_t length, DsScript* script, int* badLine);

// The record of a file that is not there: a header and nothing else.
void ds_EmptyScript(DsScript* script);

// Frees what *script holds and leaves it empty.
void ds_FreeScript(DsScript* script);

// A shader named in this run: found when its selection found and read it. A shader named
// more than once may stand once for each time; it is found when any of them found it.
struct DsNamedShader {
    char* name;
    bool found;
};

// A block this run wrote for one file.
struct DsNewBlock {
    char* name;
    char* text;
    size_t length;
    size_t capacity;
};

// A run of bytes of the merged body; fresh bytes were written by this run (the others are
// kept bytes of the earlier file), so that a text-mode platform can give them its line ends.
struct DsSpan {
    const char* bytes;
    size_t length;
    bool fresh;
};

// The body of a file (everything after its header) for this run: the pieces of old in
// their order, where the blocks of a found shader of named give way to its blocks of this
// run (the first of them for all its new blocks, the others for nothing); then the blocks of
// blocks whose shader had no block in old, in their order. A shader named but not found
// keeps its old blocks. A kept piece without a line end that is followed by more gets one.
// Returns 0 with a new array of *count spans in *spans (pointing into old's text and the
// blocks; the caller frees the array), or -1 when memory runs out.
int ds_MergeScript(const DsScript* old, const DsNamedShader* named, int namedCount,
                   const DsNewBlock* blocks, int blockCount, DsSpan** spans, int* count);

// The run's side: reading the outputs before they change, collecting this run's blocks and
// writing the merged bodies. All of it does nothing until ds_UpdatePrepare turns it on.

// Turns update mode on for a run that converts argv[first ...]. Before any file is taken,
// refuses a run that names no shader ("knobwright: no shader named: no file was changed",
// after the stop rule's report when an argument stopped the walk) and an output that exists
// and is not a regular file ("knobwright: cannot update NAME: not a regular file"). Returns
// the exit status of a refused run (0 or 3 for no shader named, 2 for an output), or -1 to
// go on.
int ds_UpdatePrepare(int argc, char** argv, int first, bool strict, const char* directory);

// True while update mode is on: the writer hands its blocks to ds_UpdateAddBlock.
bool ds_UpdateCollecting();

// Reads each output file (dsOutputPaths) as it is now: call after the outputs are taken and
// before any is emptied. A missing file counts as a header alone. Returns 0; 2 after
// "knobwright: cannot update NAME: not a file written by knobwright (line N)", "... not a
// regular file" or "... REASON" on standard error; 1 after "ds_UpdateReadOutputs: out of
// memory (N bytes for NAME)".
int ds_UpdateReadOutputs();

// Notes that the shader baseName was named in the run, and whether its selection found it.
void ds_UpdateNoteShader(const char* baseName, bool found);

// Starts this run's block of the shader baseName for the output file (a DsOutput); the
// bytes of the block follow through ds_UpdateAddBytes.
void ds_UpdateAddBlock(int output, const char* baseName);
void ds_UpdateAddBytes(const char* bytes, size_t length);

// Writes the merged body of each output after its header (dsOutputs). Returns 0, or 1 after
// "ds_UpdateWriteOutputs: out of memory (N bytes for WHAT)", when memory ran out here or while
// the blocks were collected; failed writes are noted as any output's are.
int ds_UpdateWriteOutputs();

// Frees what update mode holds and turns it off.
void ds_UpdateForget();
