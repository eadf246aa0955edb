// The dialog-script generator: the four output files and the command block per shader.
#pragma once

#include "outputs/outputset.h"

#include <cstdio>
#include <ctime>

// The error number of the first failed write to standard output, 0 while none failed or
// its cause was not noted.
extern int dsStdoutErrno;

// Notes reason, the error number of a write to stream that failed, when it is the first
// failure of standard output or of an output file; other streams are not followed.
void ds_NoteWriteError(FILE* stream, int reason);

// True when text ends in ".slo": exactly, or in the Windows program in any case (".SLO").
bool HasSloSuffix(const char* text);

// The 25-character time text "Thu Jan 01 00:00:00 1970\n" of a broken-down time.
// buffer holds at least 26 bytes.
void ds_FormatTime(const std::tm* time, char* buffer);

// The time of the run (runtime.cpp): SOURCE_DATE_EPOCH in UTC when it is set, otherwise
// the clock in local time. Returns 0, or -1 when SOURCE_DATE_EPOCH is not a valid timestamp.
int ds_RunTime(std::tm* out);

// Reads a SOURCE_DATE_EPOCH text: a non-negative decimal integer (digits only) of seconds
// up to the end of the year 9999. Returns 0 and sets *seconds, or -1.
int ds_ParseEpoch(const char* text, long long* seconds);

// The UTC broken-down time (year, month, day, hour, minute, second, weekday) of seconds
// since 1970-01-01 00:00:00 UTC, the same on every platform; seconds are brought into
// 0 .. the end of the year 9999.
void ds_EpochToUtc(long long seconds, std::tm* out);

// Writes the processing line of the shader named baseName (without ".slo") to standard
// output and its block to the output file of each of its roles (its kind, for a shader
// that is no class).
void WriteDialogScript(const char* baseName);

// Turns the processing lines of WriteDialogScript on (the default) or off (--check).
void ds_SetProcessingLines(bool on);

// The first two lines of every output's header, line ends included; the third is
// "# Generated: " and the time, and an empty line follows.
extern const char dsHeaderFirst[];
extern const char dsHeaderSecond[];

// Writes text as a dialog-script word: unchanged when it is safe bare (not empty, and no
// blank, tab, line break, quote of either kind, backslash or brace), otherwise between
// double quotes with backslash and double quote escaped.
void ds_WriteWord(FILE* out, const char* text);

// Writes the label of the current shader's kind, as the processing line shows it: the
// kind's label, or for a shader class "class" and its roles ("class: surface, light";
// "class" without roles).
void ds_WriteKindLabel(FILE* out);

// Writes text escaped for use between double quotes (backslash and double quote).
void ds_WriteQuoted(FILE* out, const char* text);

// Room for the text of any float written by ds_FormatFloat, with its NUL.
constexpr int DS_FLOAT_TEXT_SIZE = 64;

// Writes value widened to double as printf's "%f" does (sign, integer digits, a point and
// six digits, the exact binary value rounded to the nearest with ties to even) and a NUL
// into out, which holds DS_FLOAT_TEXT_SIZE bytes. Returns the position of the NUL.
char* ds_FormatFloat(char* out, float value);

// Room for the text of any float written by ds_FormatShortest, with its NUL.
constexpr int DS_SHORTEST_TEXT_SIZE = 32;

// Writes the shortest decimal text that reads back as the same float ("0.5", "-0", "1e+30",
// "1e-45") and a NUL into out, which holds DS_SHORTEST_TEXT_SIZE bytes; infinities and NaNs
// are "inf", "-inf" and "nan" (of either sign). Returns the position of the NUL.
char* ds_FormatShortest(char* out, float value);

// Writes the text of ds_FormatShortest into out (DS_SHORTEST_TEXT_SIZE bytes), with ".0"
// after a finite number that has neither a decimal point nor an exponent, so that a JSON
// reader takes every float for a float ("1.0", "0.5", "-0.0", "1e+30"; "inf" stays).
// Returns the position of the NUL.
char* ds_FormatJsonFloat(char* out, float value);

// Writes text (null: nothing) as the inside of a JSON string (RFC 8259): valid UTF-8
// sequences (RFC 3629: shortest form, no surrogates, nothing above U+10FFFF) as they are,
// every other byte as the character of the same value (Latin-1) in UTF-8; double quote,
// backslash and the controls below U+0020 escaped (\", \\, \b, \f, \n, \r, \t, \u00XX).
// What it writes is always valid UTF-8.
void ds_WriteJsonText(FILE* out, const char* text);

// The same for the terminal listing: the text of ds_WriteJsonText with DEL and the C1
// controls (U+007F to U+009F) escaped as well, so that nothing written acts on a terminal.
void ds_WriteListText(FILE* out, const char* text);

// A new text of the first length characters of argument, or null after writing
// "ROUTINE: out of memory (N bytes for base name)" on standard error.
char* ds_CopyBaseName(const char* argument, size_t length, const char* routine);

// SloQuery_Select. When the load runs out of memory it writes the loader's line
// "ROUTINE: out of memory (N bytes for WHAT)" on standard error and ends the process with
// status 1. Returns what SloQuery_Select returns.
int ds_SelectShader(const char* baseName);

// Closes standard output and, when any write to it failed (the cause in dsStdoutErrno when
// it was noted), reports it once on standard error. Returns 0, or -1 after the report.
int ds_FinishStandardOutput();

// The listing modes: each of the count shaders names a shader (".slo" dropped when
// present), which is listed on standard output through the query interface, as JSON when
// json is true; no output file is touched. Each shader that could not be found or read or
// came from a damaged file gets a line on standard error (ds_NoteShader). Returns the exit
// status: 0; 3 when a shader could not be found or read (with strict also: was damaged);
// 1 when memory runs out; 2 when standard output cannot be written.
int ds_ListMain(int count, char** shaders, bool json, bool strict);

// What the leading options ask for.
enum DsMode {
    DS_MODE_CONVERT,
    DS_MODE_LIST,
    DS_MODE_JSON,
    DS_MODE_REMOVE,
    DS_MODE_HELP,
    DS_MODE_VERSION,
    DS_MODE_USAGE, // no argument at all
};

struct DsOptions {
    int mode;               // DsMode
    bool strict;            // --strict
    bool quiet;             // -q, --quiet
    bool update;            // -u, --update
    bool all;               // -a, --all: every shader along the path
    bool prune;             // --prune
    bool check;             // --check
    const char* outputDir;  // -o, --output-dir; null: the current directory
    const char* shaderPath; // -p, --shader-path; null: the configured path
    int first;              // the position in argv of the first shader
};

// Reads the leading options of argv: arguments that start with '-' and do not end in
// ".slo", up to the first other one or past "--"; -h, --help and --version end the reading
// at once. Unless "--" ended them, an option written after the first shader is refused
// ("knobwright: -o must come before the shaders (see --help)", the option named as written
// up to any '='). Returns 0 with *options filled, or -1 after a message on standard error
// (an unknown option, one without its value, --list with --json, either with --update, an
// option after a shader).
int ds_ReadOptions(int argc, char** argv, DsOptions* options);

// Sets the shader path of -p, when given, for every selection from now on (for a listing
// with the defaults dump on standard error). Returns 0, or -1 after "knobwright: cannot use
// shader path PATH: REASON" on standard error when memory runs out.
int ds_UseShaderPath(const DsOptions* options);

// The text of --help.
const char* ds_HelpText();

// The synopsis lines of --help, which a run without any argument prints on standard error.
const char* ds_UsageText();

// -q, --quiet: from now on the notes below leave out what does not decide the exit status.
void ds_SetQuiet(bool quiet);
bool ds_Quiet();

// Counts the shader just selected when it could not be found or read or came from a
// damaged file. Its fault goes on standard error as "knobwright: FAULT" unless
// KNOBWRIGHT_VERBOSE has printed it already, or it is quiet and not decisive (decisive: the
// fault sets the exit status, as with --strict or a listed shader that was not read).
void ds_NoteShader(bool decisive);

// Counts and reports the argument at which the walk stopped, after which come after more;
// quiet, only with strict.
void ds_NoteSkipped(const char* argument, int after, bool strict);

// Reports a conversion that took no shader: "knobwright: no shader named: no file was
// changed (see --help)", always (its status is 2).
void ds_NoteNoShader();

// Reports a conversion in which no shader could be read, so that no file was changed (left
// out with -q unless strict).
void ds_NoteNoneRead(bool strict);

// The shaders counted by ds_NoteShader and ds_NoteSkipped since the start (or the reset).
int ds_FaultCount();
void ds_ResetFaults();

// The program: returns the exit status (0; 1 when memory runs out; 2 when an output file
// or standard output cannot be opened or written, an option is unknown or lacks its value,
// the output directory cannot be used, SOURCE_DATE_EPOCH is not a valid timestamp, or with
// --update an output is not a regular file or not one this program wrote; 3 with
// --strict when a shader could not be found or read, came from a damaged file or was
// skipped, or no shader was named, and then no file changed; the listing modes as
// ds_ListMain).
int ds_Main(int argc, char** argv);
