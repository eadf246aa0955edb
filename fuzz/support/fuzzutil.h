// Helpers shared by the fuzz targets: a private scratch directory, whole-file writes and a
// quiet standard output.
#pragma once

#include <cstddef>

// Creates the process's scratch directory once (under TMPDIR, /dev/shm or /tmp) and returns
// its path; it is removed, with everything in it, when the process exits normally.
const char* fuzz_ScratchDir();

// A newly allocated path "SCRATCH/NAME"; the caller frees it.
char* fuzz_ScratchPath(const char* name);

// Replaces the file at path with exactly size bytes of data. Returns 0, or -1 on failure.
int fuzz_WriteFile(const char* path, const void* data, size_t size);

// Sends standard output to /dev/null, so that the code under test may print freely while
// libFuzzer keeps reporting on standard error.
void fuzz_QuietStdout();

// Folds size bytes at data into a sink the compiler cannot drop, so that every byte a
// result points to is really read (and checked by AddressSanitizer).
void fuzz_Touch(const void* data, size_t size);

// fuzz_Touch of a NUL-terminated text, terminator included.
void fuzz_TouchText(const char* text);
