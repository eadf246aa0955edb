// The dialog-script generator: the four output files and the command block per shader.
#pragma once

#include <cstdio>
#include <ctime>

// The output files, in the order they are opened, written and closed.
enum DsOutput { DS_ATMOSPHERE = 0, DS_DISPLACE = 1, DS_LIGHT = 2, DS_SHADER = 3, DS_COUNT = 4 };

extern const char* const dsOutputNames[DS_COUNT];

// The open output streams, null while closed.
extern FILE* dsOutputs[DS_COUNT];

// True when text is at least 4 characters long and ends in exactly ".slo".
bool HasSloSuffix(const char* text);

// The 25-character time text "Thu Jan 01 00:00:00 1970\n" of a broken-down time.
// buffer holds at least 26 bytes.
void ds_FormatTime(const std::tm* time, char* buffer);

// Writes the block of the shader named baseName (without ".slo") to the output file of its
// kind and the processing line to standard output.
void WriteDialogScript(const char* baseName);

// Writes text as a dialog-script word: unchanged when it is safe bare, otherwise between
// double quotes with backslash and double quote escaped.
void ds_WriteWord(FILE* out, const char* text);

// Writes text escaped for use between double quotes (backslash and double quote).
void ds_WriteQuoted(FILE* out, const char* text);

// The program: returns the exit status.
int ds_Main(int argc, char** argv);
