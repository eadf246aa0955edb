// Helpers shared by the unit tests: temporary directories, files, in-memory streams and
// running the real program in a child process.
#pragma once

#include "stream/bytestream.h"

#include <cstdio>
#include <string>
#include <vector>

// A fresh directory under TMPDIR, removed with its contents on destruction.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void kw_WriteFile(const std::string& path, const std::string& content);
std::string kw_ReadFile(const std::string& path);

// A stream over a copy of data, already at its end of input: bytes come from the buffer,
// then BS_EOF. Close it with bs_Close (whose result is then BS_IOERR: there is no
// descriptor).
ByteStream* kw_MemoryStream(const std::string& data);

// A buffered stream over the file at path, opened read-only, with a buffer of bufSize bytes
// (0: the default size); null when it cannot be opened.
ByteStream* kw_FileStream(const std::string& path, unsigned bufSize = 0);

// gzip-compressed form of data.
std::string kw_Gzip(const std::string& data);

// The gzip bytes of a surface shader "big" whose one string holds 16 million characters: a
// small file that asks for more memory than an 8 MiB address-space limit leaves.
std::string kw_GzipOfOneHugeString();

// Reads a fixture file below tests/ (for example "slo/fixtures/plastic.slo").
std::string kw_Fixture(const std::string& relativePath);

// What write (a writer of texts to a stream, such as ds_WriteWord) writes for text.
std::string kw_Written(void (*write)(FILE*, const char*), const char* text);

struct ChildResult {
    int status = -1;   // exit status, or 128 + signal number
    std::string out;   // standard output (empty when it went elsewhere)
    std::string err;   // standard error
};

struct ChildOptions {
    std::string cwd;                    // empty: the current directory
    std::vector<std::string> env;       // NAME=VALUE; the child's whole environment
    int limitResource = -1;             // an RLIMIT_* resource to lower, or -1
    unsigned long long limitValue = 0;  // its soft and hard limit
    std::string stdoutPath;             // non-empty: standard output goes to this file
    bool stdoutBrokenPipe = false;      // standard output is a pipe that nobody reads
};

// Runs argv[0] (a path) with argv in a child process and waits for it.
ChildResult kw_Run(const std::vector<std::string>& argv, const ChildOptions& options);

// The path of the built program.
inline std::string kw_Program() { return KW_PROGRAM; }

// True when the build runs under AddressSanitizer (address-space limits do not apply).
bool kw_UnderAddressSanitizer();
