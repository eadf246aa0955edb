// Merging dialog-script files: an earlier file read into its pieces, merged with the blocks
// of a run, and two files compared.
#pragma once

#include <cstddef>

// Everything here works on bytes alone and touches no file; what a caller may rely on:
//
// A file is this program's when it is empty (a file that holds no block) or when its first
// three lines are the header (the first exactly "# Houdini VazeroZor Dialog Script generated
// automatically", the second beginning "# by knobwright.", the third beginning "# Generated:
// ") and after them come only blocks and empty lines. A block is three lines beginning with
// '#', a line "command {" and every line up to the first line "}" that is not inside a
// double-quoted text. A line ends with LF or CR LF; the last may have no end. Kept pieces
// keep every byte, line ends included.
//
// Names are compared, and sorted, by their key: the name with every leading "./" dropped
// ("././a" and "a" are one shader). Byte order is strcmp's order of the keys.

// One piece of an earlier file after its header: a block, or a run of empty lines.
struct DsPiece {
    size_t start;  // offset of its first byte in the file's text
    size_t length; // its bytes, the line end of its last line included when there is one
    int line;      // the number of its first line, from 1
    bool block;    // a block; otherwise empty lines
    char* name;    // a block's name, its name line's word unquoted; null when it has none
};

// Why a file is not this program's.
enum DsRefusal {
    DS_REFUSED_NONE = 0,
    DS_REFUSED_HEADER,     // a header line is not the header this program writes
    DS_REFUSED_OUTSIDE,    // a line outside any block that is not empty
    DS_REFUSED_UNFINISHED, // a block that does not end
};

// An earlier file read into its pieces. The text is the caller's; the pieces and their
// names belong to the record. The header is the bytes before bodyStart: lines 1 and 2 end
// at secondEnd, the time line (line 3) at timeEnd, and the header's own empty line, when
// the file has one, lies between timeEnd and bodyStart. An empty file has all three at 0.
struct DsScript {
    const char* text;
    size_t length;
    DsPiece* pieces;
    int count;
    size_t secondEnd;
    size_t timeEnd;
    size_t bodyStart;
    int refusal; // DsRefusal, kept after a refused parse
};

enum DsParseResult { DS_PARSE_OK = 0, DS_PARSE_FOREIGN = -1, DS_PARSE_NOMEM = -2 };

// Reads the length bytes of text as a file this program wrote. Returns DS_PARSE_OK with
// *script filled; DS_PARSE_FOREIGN with *badLine the first line that is not of the form
// (a header line, a line that starts no block, or the first line of a block that does not
// end) and script->refusal saying which; DS_PARSE_NOMEM when memory runs out. *script holds
// no pieces after a failure.
int ds_ParseScript(const char* text, size_t length, DsScript* script, int* badLine);

// The text that names a refusal after its line number: "line 4 is outside any block",
// "line 7: a block does not end", "line 1: not the header knobwright writes" (the number is
// the caller's; the text holds one "%d").
const char* ds_RefusalFormat(int refusal);

// The record of a file that is not there, or empty: no header, no block.
void ds_EmptyScript(DsScript* script);

// Frees what *script holds and leaves it empty.
void ds_FreeScript(DsScript* script);

// name with every leading "./" dropped: the key by which names are matched and sorted.
const char* ds_NameKey(const char* name);

// True when script holds a block whose name has the key of name.
bool ds_HasBlock(const DsScript* script, const char* name);

// A shader named in this run: found when its selection found and read it. A shader named
// more than once may stand once for each time; it is found when any of them found it. A
// shader named as found with no block of this run loses its blocks: that is how a block is
// removed (--remove) or pruned.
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
// run (the first of them for all its new blocks, the others for nothing). The blocks of
// blocks whose shader had no block in old come, grouped by name in the order of their first
// block: when old's blocks that stay (those of shaders not found, and of shaders not named)
// are in byte order, each group goes before the first such block whose key sorts after its
// own (so that any order of updates gives the same file); otherwise, and after the last,
// at the end. A shader named but not found keeps its old blocks. A kept piece without a
// line end that is followed by more gets one. Returns 0 with a new array of *count spans in
// *spans (pointing into old's text and the blocks; the caller frees the array), or -1 when
// memory runs out.
int ds_MergeScript(const DsScript* old, const DsNamedShader* named, int namedCount,
                   const DsNewBlock* blocks, int blockCount, DsSpan** spans, int* count);

// What differs between a file as it is and as a run would write it.
enum DsDifferenceKind {
    DS_DIFF_HEADER,      // line 1 or 2 of the header, or its empty line
    DS_DIFF_OUT_OF_DATE, // a block of the name in both, with other bytes
    DS_DIFF_MISSING,     // a block the run would write that the file does not hold
    DS_DIFF_EXTRA,       // a block the file holds that the run would not write
    DS_DIFF_ORDER,       // the same blocks in another order
    DS_DIFF_LAYOUT,      // the same blocks in the same order, other empty lines between them
};

struct DsDifference {
    int kind;         // DsDifferenceKind
    const char* name; // the block's name, as the file (EXTRA) or the run writes it; or null
};

// Compares now (a file as it is) with next (the same file as a run would write it), both
// parsed, the time line of the header left out: the header first, then the blocks of next
// in its order (each name once: MISSING or OUT_OF_DATE), then those of now that next does
// not hold (EXTRA, each name once), and when none of these differs, ORDER or LAYOUT. A
// name's blocks are compared together, all their bytes in order. Returns 0 with a new
// array of *count differences (none when the two are equal; the names point into the two
// records; the caller frees the array), or -1 when memory runs out.
int ds_CompareScripts(const DsScript* now, const DsScript* next, DsDifference** differences,
                      int* count);
