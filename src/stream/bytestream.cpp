// Buffered byte streams over file descriptors, decoding gzip data on the way.
#include "stream/bytestream.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <zlib.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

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
    *out = stream;
    return BS_OK;
}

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
        if (stream->gz != nullptr)
            gzbuffer(stream->gz, BS_GZIP_BUFSIZE);
    }
    return BS_OK;
}

// One read of up to size bytes: n > 0 bytes, 0 at the end, negative on failure.
static int bs_ReadOnce(ByteStream* stream, unsigned size) {
    if (stream->gz == nullptr)
        return static_cast<int>(read(stream->fd, stream->buf, size));
    int n = gzread(stream->gz, stream->buf, size);
    if (n == 0) {
        // zlib reports input that ends inside a gzip member as a plain end of data; it is
        // a damaged file, so it counts as a read failure.
        int code = Z_OK;
        gzerror(stream->gz, &code);
        if (code != Z_OK)
            return -1;
    }
    return n;
}

int bs_Refill(ByteStream* stream) {
    if ((stream->flags & BS_ATEND) != 0) {
        // Keeps count from running down without limit when a reader asks again and again.
        stream->count = 0;
        return BS_EOF;
    }
    if (stream->buf == nullptr || stream->bufSize == 0) {
        stream->flags |= BS_ATEND | BS_ERROR;
        stream->count = 0;
        return BS_READERR;
    }
    // count is an int: never ask for more than it can hold.
    unsigned size = stream->bufSize > INT_MAX ? INT_MAX : stream->bufSize;
    // errno is cleared for the retry test only; the caller's value is put back afterwards,
    // since readers such as the shader loader record their own findings in it.
    int savedErrno = errno;
    int n;
    for (;;) {
        errno = 0;
        n = bs_ReadOnce(stream, size);
        if (n != -1 || (errno != EINTR && errno != EAGAIN))
            break;
        // zlib remembers a failed read; forget it so that the retry reads again.
        if (stream->gz != nullptr)
            gzclearerr(stream->gz);
    }
    errno = savedErrno;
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
    stream->ptr = stream->buf;
    stream->count = n - 1;
    return *stream->ptr++;
}

int bs_Close(ByteStream* stream) {
    if (stream == nullptr || reinterpret_cast<uintptr_t>(stream) == UINTPTR_MAX)
        return BS_BADARG;
    if ((stream->flags & BS_OWNBUFFER) != 0)
        std::free(stream->buf);
    bool failed;
    if (stream->gz != nullptr)
        failed = gzclose(stream->gz) != Z_OK;
    else
        failed = close(stream->fd) != 0;
    std::free(stream);
    return failed ? BS_IOERR : BS_OK;
}
