// Buffered byte-at-a-time reading over file descriptors, with transparent gzip decoding.
#pragma once

#include <cstddef>

struct gzFile_s;
struct BsReadAhead;
struct BsMemory;

// Result codes shared by the stream operations and by file opening.
constexpr int BS_OK = 0;
constexpr int BS_BADARG = -1;
constexpr int BS_NOMEM = -2;
constexpr int BS_IOERR = -3;
constexpr int BS_NOFILE = -5;
constexpr int BS_EOF = -6;
constexpr int BS_READERR = -7;
constexpr int BS_NONAME = -10;
constexpr int BS_TOOMANY = -13;

// State bits of ByteStream::flags.
constexpr unsigned BS_ATEND = 0x02;
constexpr unsigned BS_ERROR = 0x04;
constexpr unsigned BS_BUFFERED = 0x08;
constexpr unsigned BS_OWNRECORD = 0x10;
constexpr unsigned BS_OWNBUFFER = 0x20;

// Open flags; file opening turns them into the operating system's flags.
constexpr unsigned OPEN_READ = 0x01;
constexpr unsigned OPEN_WRITE = 0x02;
constexpr unsigned OPEN_CREATE = 0x04;
constexpr unsigned OPEN_APPEND = 0x08;
// Never wait in the open itself (a FIFO without a writer): for an open that only asks where
// a file is.
constexpr unsigned OPEN_NOWAIT = 0x10;

constexpr unsigned BS_DEFAULT_BUFSIZE = 4096;

// Causes of a failed refill besides an error number (ByteStream::failure).
constexpr int BS_GZIP_CUT = -1;     // the gzip data ends inside a member
constexpr int BS_GZIP_CORRUPT = -2; // the gzip data cannot be decoded
constexpr int BS_TOO_LARGE = -3;    // the data goes on past the stream's limit

struct ByteStream {
    int fd;
    unsigned flags;
    unsigned openFlags; // chooses whether a gzip reader is attached
    int count;          // bytes still unread in the buffer; below zero at end of data
    unsigned bufSize;
    unsigned char* ptr; // next byte in the buffer
    unsigned char* buf;
    gzFile_s* gz; // the gzip reader, or null
    // For a large file read through the gzip reader: a second thread that fills the next
    // buffer while the current one is read; null otherwise.
    BsReadAhead* ahead;
    // Why a refill failed (BS_READERR): the error number of the failed read, BS_GZIP_CUT or
    // BS_GZIP_CORRUPT; 0 while none failed.
    int failure;
    // For a stream over bytes in memory (bs_NewFromMemory): those bytes and their decoder;
    // null for a stream over a descriptor.
    BsMemory* memory;
    // The most bytes the stream hands out (decoded, for gzip data); 0: no limit. Past it a
    // refill fails with BS_TOO_LARGE. Set by the reader before the first byte.
    unsigned long long limit;
    // The bytes the refills have delivered so far.
    unsigned long long delivered;
    // The reader's own state for the data being read (the loader's load); the stream never
    // touches it. Null at first.
    void* reader;
};

// Files of this size and more are read ahead by a second thread when they get a gzip
// reader and a buffer of the stream's own.
constexpr long long BS_READ_AHEAD_MIN_FILE = 1LL << 20;

// The buffer size of a stream that reads ahead: large, so that the two threads hand over
// buffers rarely.
constexpr unsigned BS_READ_AHEAD_BUFSIZE = 256u << 10;

// Creates an unbuffered stream over an open descriptor, which the stream then owns.
// Returns 0 with *out set, BS_BADARG when out is null, BS_NOMEM.
int bs_NewFromDescriptor(int fd, unsigned openFlags, ByteStream** out);

// Creates a buffered stream (a buffer of BS_DEFAULT_BUFSIZE bytes) that reads the size
// bytes at data as one over a file of those bytes would: gzip data (a gzip member first) is
// decoded member after member, anything after the last member ignored, plain data passed
// through; the failures are the same. The bytes are not copied: they must stay as they are
// until the stream is closed. Returns 0 with *out set, BS_BADARG when out is null or data is
// null with a size, BS_NOMEM.
int bs_NewFromMemory(const void* data, size_t size, ByteStream** out);

// Attaches a read buffer of size bytes (0: 4096); a null buffer is allocated and owned by
// the stream. A stream opened for reading only (OPEN_READ without OPEN_CREATE or
// OPEN_APPEND) also gets a gzip reader, which passes plain data through unchanged; when
// the buffer is the stream's own and the file has at least BS_READ_AHEAD_MIN_FILE bytes,
// it is read ahead into buffers of BS_READ_AHEAD_BUFSIZE bytes instead (falling back to
// plain reading when no thread can be started).
// Returns 0, BS_BADARG for a null stream, BS_NOMEM.
int bs_AttachBuffer(ByteStream* stream, unsigned size, unsigned char* buffer);

// Refills the buffer and returns its first byte (0..255), BS_EOF at the end of data or
// BS_READERR after a read failure. Once at the end, every call returns BS_EOF. errno is
// the same after the call as before it.
int bs_Refill(ByteStream* stream);

// Plain words for the stream's failure: "the gzip data is cut short", "the gzip data is
// corrupt" or the system's text of the error number; "the cause is not known" when none
// was noted.
const char* bs_FailureText(const ByteStream* stream);

// Closes the descriptor (through the gzip reader when there is one), or ends the decoding of
// a stream over memory, and frees the stream.
// Returns 0, BS_BADARG for an invalid stream, BS_IOERR when closing failed.
int bs_Close(ByteStream* stream);

// The next byte as 0..255, or BS_EOF / BS_READERR.
inline int bs_GetByte(ByteStream* stream) {
    if (--stream->count < 0)
        return bs_Refill(stream);
    return *stream->ptr++;
}

// The bytes that bs_GetByte would hand out next without refilling: *bytes points at the
// first of them, in the stream's buffer, which the caller may also overwrite once it has
// taken them (bs_UngetByte writes the byte it puts back). Returns their count, 0 when the
// next bs_GetByte refills.
inline int bs_Peek(const ByteStream* stream, unsigned char** bytes) {
    *bytes = stream->ptr;
    return stream->count > 0 ? stream->count : 0;
}

// Takes n of the bytes that bs_Peek shows (0 to its count), as n calls of bs_GetByte would.
inline void bs_Skip(ByteStream* stream, int n) {
    stream->count -= n;
    stream->ptr += n;
}

// Pushes back the byte just got from the buffer (never a result code).
inline void bs_UngetByte(ByteStream* stream, int byte) {
    ++stream->count;
    *--stream->ptr = static_cast<unsigned char>(byte);
}
