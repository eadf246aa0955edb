// Buffered byte streams over file descriptors, decoding gzip data on the way.
#include "stream/bytestream.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <zlib.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

// The read-ahead of a stream: the worker thread fills spare with the next read while the
// stream's reader works through its buffer, and the two swap buffers in bs_Refill. (POSIX
// threads rather than the C++ library's, which would make the program depend on the C++
// runtime library for this alone.)
struct BsReadAhead {
    ByteStream* stream;
    pthread_t worker;
    pthread_mutex_t lock;
    pthread_cond_t changed;
    unsigned char* spare; // the buffer the worker fills
    int result;           // of the worker's read: bytes, 0 at the end, -1 failed
    bool ready;           // spare holds a read the stream has not taken yet
    bool stop;            // the stream is closing
};

// What a stream over memory is doing: looking at the bytes that follow (at the start and
// after each gzip member), copying plain data, or decoding a gzip member.
enum BsMemoryState { BS_MEMORY_LOOK, BS_MEMORY_COPY, BS_MEMORY_INFLATE };

struct BsMemory {
    const unsigned char* data;
    size_t size;
    size_t offset; // the bytes of data taken so far
    BsMemoryState state;
    bool inflaterReady; // inflater is initialised (after the first gzip member began)
    z_stream inflater;
};

// Size of the gzip reader's input buffer; its output buffer is twice as large.
static const unsigned BS_GZIP_BUFSIZE = 16384;

int bs_NewFromDescriptor(int fd, unsigned openFlags, ByteStream** out) {
    if (out == nullptr)
        return BS_BADARG;
    auto* stream = static_cast<ByteStream*>(std::malloc(sizeof(ByteStream)));
    if (stream == nullptr)
        return BS_NOMEM;
    stream->fd = fd;
    stream->flags = BS_OWNRECORD;
    stream->openFlags = openFlags;
    stream->count = 0;
    stream->bufSize = 0;
    stream->ptr = nullptr;
    stream->buf = nullptr;
    stream->gz = nullptr;
    stream->ahead = nullptr;
    stream->failure = 0;
    stream->memory = nullptr;
    stream->limit = 0;
    stream->delivered = 0;
    stream->reader = nullptr;
    *out = stream;
    return BS_OK;
}

int bs_NewFromMemory(const void* data, size_t size, ByteStream** out) {
    if (out == nullptr || (data == nullptr && size > 0))
        return BS_BADARG;
    auto* memory = static_cast<BsMemory*>(std::calloc(1, sizeof(BsMemory)));
    if (memory == nullptr)
        return BS_NOMEM;
    memory->data = static_cast<const unsigned char*>(data);
    memory->size = size;
    memory->state = BS_MEMORY_LOOK;
    // No open flags: the stream gets no descriptor's gzip reader, the memory is decoded here.
    ByteStream* stream = nullptr;
    int code = bs_NewFromDescriptor(-1, 0, &stream);
    if (code == BS_OK) {
        stream->memory = memory;
        code = bs_AttachBuffer(stream, BS_DEFAULT_BUFSIZE, nullptr);
        if (code != BS_OK)
            bs_Close(stream);
    } else {
        std::free(memory);
    }
    *out = code == BS_OK ? stream : nullptr;
    return code;
}

static void bs_StartReadAhead(ByteStream* stream);

// Streams for reading only (OPEN_WRITE may come with it) get the gzip reader; streams that
// create or append files are written raw.
static bool bs_WantsDecoder(unsigned openFlags) {
    return (openFlags & OPEN_READ) != 0 && (openFlags & (OPEN_CREATE | OPEN_APPEND)) == 0;
}

int bs_AttachBuffer(ByteStream* stream, unsigned size, unsigned char* buffer) {
    if (stream == nullptr)
        return BS_BADARG;
    // A second buffer would orphan the first one and its gzip reader.
    if ((stream->flags & BS_BUFFERED) != 0)
        return BS_BADARG;
    if (size == 0)
        size = BS_DEFAULT_BUFSIZE;
    unsigned ownBuffer = 0;
    if (buffer == nullptr) {
        buffer = static_cast<unsigned char*>(std::malloc(size));
        if (buffer == nullptr)
            return BS_NOMEM;
        ownBuffer = BS_OWNBUFFER;
    }
    stream->flags |= BS_BUFFERED | ownBuffer;
    stream->buf = stream->ptr = buffer;
    stream->bufSize = size;
    stream->count = 0;
    // Without a reader the descriptor is read directly, which is what plain data needs.
    if (bs_WantsDecoder(stream->openFlags)) {
        stream->gz = gzdopen(stream->fd, "r");
        // zlib's own buffers: larger reads of the file and fewer rounds of inflating. It
        // allocates them on the first read, whose failure is a read failure as before.
        if (stream->gz != nullptr) {
            gzbuffer(stream->gz, BS_GZIP_BUFSIZE);
            bs_StartReadAhead(stream);
        }
    }
    return BS_OK;
}

// A read of a stream over memory, as zlib's gzip reader reads a file: a gzip member is
// decoded where its two magic bytes stand at the start or after a member; bytes after the
// last member are ignored; data that does not start as gzip is passed through.
static int bs_ReadMemory(ByteStream* stream, unsigned char* buffer, unsigned size) {
    BsMemory* memory = stream->memory;
    for (;;) {
        size_t left = memory->size - memory->offset;
        const unsigned char* next = memory->data + memory->offset;
        if (memory->state == BS_MEMORY_LOOK) {
            bool member = left > 1 && next[0] == 0x1f && next[1] == 0x8b;
            if (!member && memory->inflaterReady) {
                memory->offset = memory->size;
                return 0;
            }
            if (!member) {
                memory->state = BS_MEMORY_COPY;
                continue;
            }
            int started = memory->inflaterReady ? inflateReset(&memory->inflater)
                                                : inflateInit2(&memory->inflater, 15 + 16);
            if (started != Z_OK) {
                stream->failure = started == Z_MEM_ERROR ? ENOMEM : BS_GZIP_CORRUPT;
                return -1;
            }
            memory->inflaterReady = true;
            memory->state = BS_MEMORY_INFLATE;
        }
        if (memory->state == BS_MEMORY_COPY) {
            size_t n = left < size ? left : size;
            std::memcpy(buffer, next, n);
            memory->offset += n;
            return static_cast<int>(n);
        }
        z_stream* z = &memory->inflater;
        z->next_in = const_cast<unsigned char*>(next);
        z->avail_in = left > UINT_MAX ? UINT_MAX : static_cast<unsigned>(left);
        z->next_out = buffer;
        z->avail_out = size;
        int code = inflate(z, Z_NO_FLUSH);
        memory->offset += static_cast<size_t>(z->next_in - next);
        int produced = static_cast<int>(size - z->avail_out);
        if (code == Z_STREAM_END)
            memory->state = BS_MEMORY_LOOK;
        if (code == Z_OK || code == Z_STREAM_END) {
            if (produced > 0)
                return produced;
            continue;
        }
        // No progress: the member ends before its end (every byte was offered), or the data
        // cannot be decoded.
        if (code == Z_BUF_ERROR)
            stream->failure = BS_GZIP_CUT;
        else if (code == Z_MEM_ERROR)
            stream->failure = ENOMEM;
        else
            stream->failure = BS_GZIP_CORRUPT;
        return -1;
    }
}

// One read of up to size bytes into buffer: n > 0 bytes, 0 at the end, negative on failure.
// The cause of a failed read is noted in stream->failure.
static int bs_ReadOnce(ByteStream* stream, unsigned char* buffer, unsigned size) {
    if (stream->memory != nullptr)
        return bs_ReadMemory(stream, buffer, size);
    if (stream->gz == nullptr) {
        int n = static_cast<int>(read(stream->fd, buffer, size));
        if (n < 0)
            stream->failure = errno;
        return n;
    }
    int n = gzread(stream->gz, buffer, size);
    if (n <= 0) {
        // zlib reports input that ends inside a gzip member as a plain end of data; it is
        // a damaged file, so it counts as a read failure.
        int code = Z_OK;
        gzerror(stream->gz, &code);
        if (code == Z_OK && n == 0)
            return 0;
        if (code == Z_BUF_ERROR)
            stream->failure = BS_GZIP_CUT;
        else if (code == Z_ERRNO)
            stream->failure = errno;
        else
            stream->failure = BS_GZIP_CORRUPT;
        return -1;
    }
    return n;
}

const char* bs_FailureText(const ByteStream* stream) {
    if (stream == nullptr || stream->failure == 0)
        return "the cause is not known";
    if (stream->failure == BS_GZIP_CUT)
        return "the gzip data is cut short";
    if (stream->failure == BS_GZIP_CORRUPT)
        return "the gzip data is corrupt";
    if (stream->failure == BS_TOO_LARGE)
        return "the data goes on past the limit";
    return std::strerror(stream->failure);
}

// Reads up to size bytes into buffer, again after an interrupted or would-block read: n > 0
// bytes, 0 at the end, negative on failure. errno is the same afterwards as before.
static int bs_Read(ByteStream* stream, unsigned char* buffer, unsigned size) {
    // errno is cleared for the retry test only; the caller's value is put back afterwards,
    // since readers such as the shader loader record their own findings in it.
    int savedErrno = errno;
    int n;
    for (;;) {
        errno = 0;
        n = bs_ReadOnce(stream, buffer, size);
        if (n != -1 || (errno != EINTR && errno != EAGAIN))
            break;
        // zlib remembers a failed read; forget it so that the retry reads again.
        if (stream->gz != nullptr)
            gzclearerr(stream->gz);
    }
    errno = savedErrno;
    return n;
}

// The worker of a read-ahead: reads into the spare buffer whenever the stream has taken
// the last read, until the data ends, a read fails or the stream closes. Only it uses the
// gzip reader while it runs.
static void* bs_ReadAheadLoop(void* argument) {
    auto* ahead = static_cast<BsReadAhead*>(argument);
    pthread_mutex_lock(&ahead->lock);
    for (;;) {
        while (!ahead->stop && ahead->ready)
            pthread_cond_wait(&ahead->changed, &ahead->lock);
        if (ahead->stop)
            break;
        pthread_mutex_unlock(&ahead->lock);
        int n = bs_Read(ahead->stream, ahead->spare, BS_READ_AHEAD_BUFSIZE);
        pthread_mutex_lock(&ahead->lock);
        ahead->result = n;
        ahead->ready = true;
        pthread_cond_broadcast(&ahead->changed);
        if (n <= 0)
            break;
    }
    pthread_mutex_unlock(&ahead->lock);
    return nullptr;
}

// Starts reading ahead when the stream has a gzip reader, a buffer of its own and a file
// of BS_READ_AHEAD_MIN_FILE bytes or more. Without memory or a thread it reads as before.
static void bs_StartReadAhead(ByteStream* stream) {
    if (stream->gz == nullptr || (stream->flags & BS_OWNBUFFER) == 0)
        return;
    struct stat info;
    if (fstat(stream->fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<long long>(info.st_size) < BS_READ_AHEAD_MIN_FILE)
        return;
    auto* ahead = static_cast<BsReadAhead*>(std::calloc(1, sizeof(BsReadAhead)));
    auto* first = static_cast<unsigned char*>(std::malloc(BS_READ_AHEAD_BUFSIZE));
    auto* spare = static_cast<unsigned char*>(std::malloc(BS_READ_AHEAD_BUFSIZE));
    bool started = false;
    if (ahead != nullptr && first != nullptr && spare != nullptr) {
        ahead->stream = stream;
        ahead->spare = spare;
        if (pthread_mutex_init(&ahead->lock, nullptr) == 0) {
            if (pthread_cond_init(&ahead->changed, nullptr) == 0) {
                started = pthread_create(&ahead->worker, nullptr, bs_ReadAheadLoop, ahead) == 0;
                if (!started)
                    pthread_cond_destroy(&ahead->changed);
            }
            if (!started)
                pthread_mutex_destroy(&ahead->lock);
        }
    }
    if (!started) {
        std::free(ahead);
        std::free(first);
        std::free(spare);
        return;
    }
    std::free(stream->buf);
    stream->buf = stream->ptr = first;
    stream->bufSize = BS_READ_AHEAD_BUFSIZE;
    stream->ahead = ahead;
}

// Waits for the worker's next read and makes its buffer the stream's: n > 0 bytes, 0 at
// the end, negative on failure.
static int bs_TakeReadAhead(ByteStream* stream) {
    BsReadAhead* ahead = stream->ahead;
    pthread_mutex_lock(&ahead->lock);
    while (!ahead->ready)
        pthread_cond_wait(&ahead->changed, &ahead->lock);
    int n = ahead->result;
    if (n > 0) {
        unsigned char* filled = ahead->spare;
        ahead->spare = stream->buf;
        stream->buf = filled;
        ahead->ready = false;
        pthread_cond_broadcast(&ahead->changed);
    }
    pthread_mutex_unlock(&ahead->lock);
    return n;
}

// Stops the worker and frees the read-ahead; the stream keeps its current buffer.
static void bs_StopReadAhead(ByteStream* stream) {
    BsReadAhead* ahead = stream->ahead;
    pthread_mutex_lock(&ahead->lock);
    ahead->stop = true;
    pthread_cond_broadcast(&ahead->changed);
    pthread_mutex_unlock(&ahead->lock);
    pthread_join(ahead->worker, nullptr);
    pthread_cond_destroy(&ahead->changed);
    pthread_mutex_destroy(&ahead->lock);
    std::free(ahead->spare);
    std::free(ahead);
    stream->ahead = nullptr;
}

int bs_Refill(ByteStream* stream) {
    if ((stream->flags & BS_ATEND) != 0) {
        // Keeps count from running down without limit when a reader asks again and again.
        stream->count = 0;
        return BS_EOF;
    }
    if (stream->failure == BS_TOO_LARGE) {
        stream->flags |= BS_ATEND;
        stream->count = 0;
        return BS_READERR;
    }
    if (stream->buf == nullptr || stream->bufSize == 0) {
        stream->flags |= BS_ATEND | BS_ERROR;
        stream->count = 0;
        return BS_READERR;
    }
    // count is an int: never ask for more than it can hold.
    unsigned size = stream->bufSize > INT_MAX ? INT_MAX : stream->bufSize;
    int n =
        stream->ahead != nullptr ? bs_TakeReadAhead(stream) : bs_Read(stream, stream->buf, size);
    if (n == 0) {
        stream->flags |= BS_ATEND;
        stream->count = 0;
        return BS_EOF;
    }
    if (n < 0) {
        stream->flags |= BS_ATEND | BS_ERROR;
        stream->count = 0;
        return BS_READERR;
    }
    stream->delivered += static_cast<unsigned>(n);
    if (stream->limit != 0 && stream->delivered > stream->limit) {
        // The bytes up to the limit still count; those past it are never handed out.
        unsigned long long over = stream->delivered - stream->limit;
        stream->delivered = stream->limit;
        n -= static_cast<int>(over);
        stream->failure = BS_TOO_LARGE;
        if (n <= 0) {
            stream->flags |= BS_ATEND | BS_ERROR;
            stream->count = 0;
            return BS_READERR;
        }
        // The next refill fails.
        stream->flags |= BS_ERROR;
    }
    stream->ptr = stream->buf;
    stream->count = n - 1;
    return *stream->ptr++;
}

int bs_Close(ByteStream* stream) {
    if (stream == nullptr || reinterpret_cast<uintptr_t>(stream) == UINTPTR_MAX)
        return BS_BADARG;
    if (stream->ahead != nullptr)
        bs_StopReadAhead(stream);
    if ((stream->flags & BS_OWNBUFFER) != 0)
        std::free(stream->buf);
    bool failed;
    if (stream->memory != nullptr) {
        if (stream->memory->inflaterReady)
            inflateEnd(&stream->memory->inflater);
        std::free(stream->memory);
        failed = false;
    } else if (stream->gz != nullptr) {
        failed = gzclose(stream->gz) != Z_OK;
    } else {
        failed = close(stream->fd) != 0;
    }
    std::free(stream);
    return failed ? BS_IOERR : BS_OK;
}
