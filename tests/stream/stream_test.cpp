// Tests of buffered byte streams over descriptors, plain and gzip-compressed.
#include "stream/bytestream.h"
#include "support/testutil.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// Every byte value, several buffers long, so that refills and 0xFF bytes are exercised.
std::string AllBytes(size_t length) {
    std::string data(length, '\0');
    // Seven is odd, so i * 7 runs through all 256 values in every block of 256, and i / 256 shifts
    // each block by one: data[0] is 0, data[1] is 7, data[256] is 1. A lost or repeated block of
    // 256 bytes therefore shows up in a comparison. The first 0xFF is at index 73, since 73 * 7 =
    // 511.
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return data;
}

// Reads a stream to its end; the code that ended it goes to *end.
std::string ReadAll(ByteStream* stream, int* end) {
    std::string bytes;
    int c;
    // c is an int because data bytes come back as 0 to 255 and the ending codes as negative
    // numbers; in a char the byte 0xFF could not be told from a code.
    while ((c = bs_GetByte(stream)) >= 0) {
        EXPECT_LE(c, 255);
        bytes.push_back(static_cast<char>(c));
    }
    *end = c;
    return bytes;
}

// Opens a file for reading, whatever openFlags say, and gives the descriptor to the stream, so the
// caller has only to call bs_Close. With a null buffer the stream allocates its own, and bufSize 0
// asks for the default size. The checks are EXPECT because ASSERT cannot be used in a function
// that returns a value.
ByteStream* OpenStream(const std::string& path, unsigned openFlags, unsigned bufSize = 0) {
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    ByteStream* stream = nullptr;
    EXPECT_EQ(bs_NewFromDescriptor(fd, openFlags, &stream), BS_OK);
    EXPECT_EQ(bs_AttachBuffer(stream, bufSize, nullptr), BS_OK);
    return stream;
}

// F_GETFD fails with EBADF for a number that is not open; any other failure still counts as open.
// Ask before anything else opens a file, since the system hands out the lowest free number again.
bool DescriptorOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(ByteStream, PlainAndGzipFilesGiveTheSameBytes) {
    TempDir dir;
    // Three full default buffers and 123 bytes more, so the last refill is a short one.
    const std::string data = AllBytes(3 * BS_DEFAULT_BUFSIZE + 123);
    kw_WriteFile(dir / "plain", data);
    kw_WriteFile(dir / "packed", kw_Gzip(data));
    for (const char* name : {"plain", "packed"}) {
        SCOPED_TRACE(name);
        ByteStream* stream = OpenStream(dir / name, OPEN_READ);
        int end = 0;
        EXPECT_EQ(ReadAll(stream, &end), data);
        EXPECT_EQ(end, BS_EOF);
        // The end is lasting: a further call gives BS_EOF again, and the flags record an end
        // without an error.
        EXPECT_EQ(bs_GetByte(stream), BS_EOF);
        EXPECT_NE(stream->flags & BS_ATEND, 0u);
        EXPECT_EQ(stream->flags & BS_ERROR, 0u);
        EXPECT_EQ(bs_Close(stream), BS_OK);
    }
}

TEST(ByteStream, EmptyFileEndsAtOnceAndStaysEnded) {
    TempDir dir;
    kw_WriteFile(dir / "empty", "");
    // The packed form of nothing is not an empty file: it has a header and a trailer, which the
    // reader must decode before it finds that there are no bytes.
    kw_WriteFile(dir / "empty.gz", kw_Gzip(""));
    for (const char* name : {"empty", "empty.gz"}) {
        SCOPED_TRACE(name);
        ByteStream* stream = OpenStream(dir / name, OPEN_READ);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(bs_GetByte(stream), BS_EOF);
        // Asking again and again at the end must not run the count down.
        EXPECT_GE(stream->count, -1);
        EXPECT_EQ(bs_Close(stream), BS_OK);
    }
}

TEST(ByteStream, ByteFFIsDataNotACode) {
    TempDir dir;
    // The explicit length keeps the zero byte and what follows it; built from the literal alone,
    // the string would stop after the first 0xFF.
    kw_WriteFile(dir / "ff", std::string("\xFF\x00\xFF", 3));
    ByteStream* stream = OpenStream(dir / "ff", OPEN_READ);
    EXPECT_EQ(bs_GetByte(stream), 255);
    EXPECT_EQ(bs_GetByte(stream), 0);
    EXPECT_EQ(bs_GetByte(stream), 255);
    EXPECT_EQ(bs_GetByte(stream), BS_EOF);
    bs_Close(stream);
}

TEST(ByteStream, PushBackWorksOnTheFirstByteOfARefill) {
    TempDir dir;
    // Fifty bytes through a 7-byte buffer make seven full refills and a last one of a single byte,
    // so the push-back is also tried on a buffer that holds nothing else.
    const std::string data = AllBytes(50);
    kw_WriteFile(dir / "plain", data);
    kw_WriteFile(dir / "packed", kw_Gzip(data));
    for (const char* name : {"plain", "packed"}) {
        SCOPED_TRACE(name);
        // A 7-byte buffer puts refills at every seventh byte.
        ByteStream* stream = OpenStream(dir / name, OPEN_READ, 7);
        std::string got;
        for (size_t i = 0; i < data.size(); ++i) {
            int c = bs_GetByte(stream);
            ASSERT_GE(c, 0);
            // Pushed back straight after it was read, at i = 0, 7, 14 and so on this is the first
            // byte of a fresh buffer, when nothing of the previous one is left to step back into.
            bs_UngetByte(stream, c);
            ASSERT_EQ(bs_GetByte(stream), c) << "at " << i;
            got.push_back(static_cast<char>(c));
        }
        EXPECT_EQ(got, data);
        EXPECT_EQ(bs_GetByte(stream), BS_EOF);
        bs_Close(stream);
    }
}

TEST(ByteStream, PeekAndSkipTakeBytesAsGetByteDoes) {
    TempDir dir;
    const std::string data = AllBytes(1000);
    kw_WriteFile(dir / "plain", data);
    ByteStream* stream = OpenStream(dir / "plain", OPEN_READ, 7);
    unsigned char* bytes = nullptr;
    EXPECT_EQ(bs_Peek(stream, &bytes), 0) << "nothing is buffered before the first refill";
    // Takes runs of 0 to 4 bytes through bs_Peek and bs_Skip, one byte through bs_GetByte
    // (pushed back and got again now and then), until the end.
    std::string got;
    for (int round = 0;; ++round) {
        // bs_Peek shows only what is already buffered and does not refill, so 0 does not mean the
        // end; the bs_GetByte below refills and finds it.
        int n = bs_Peek(stream, &bytes);
        ASSERT_LE(n, 7);
        // The run is cut to what is buffered. The first rounds take 0, 1, 2 and 1 bytes this way,
        // each followed by one from bs_GetByte: round 3 wants three bytes but finds one left of
        // the first seven, and its bs_GetByte starts the second buffer.
        int run = n < round % 5 ? n : round % 5;
        // The bytes are copied out before bs_GetByte runs, because its refill may overwrite the
        // buffer they point into.
        got.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(run));
        bs_Skip(stream, run);
        int c = bs_GetByte(stream);
        if (c < 0) {
            EXPECT_EQ(c, BS_EOF);
            break;
        }
        if (round % 3 == 0) {
            bs_UngetByte(stream, c);
            ASSERT_EQ(bs_GetByte(stream), c);
        }
        got.push_back(static_cast<char>(c));
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(bs_Peek(stream, &bytes), 0);
    EXPECT_EQ(bs_Close(stream), BS_OK);
}

TEST(ByteStream, DamagedGzipDataEndsInOneReadErrorThenEnd) {
    TempDir dir;
    const std::string data = AllBytes(20000);
    const std::string packed = kw_Gzip(data);
    std::string corrupt = packed;
    // Starts after gzip's fixed 10-byte header and stops before its 8-byte trailer, so the file is
    // still recognised as gzip and the damage lies in the compressed data.
    for (size_t i = 20; i < corrupt.size() - 8; i += 3)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    struct Case {
        const char* name;
        std::string content;
    };
    // Five bytes keep the gzip signature but not the whole header. Without its last four bytes the
    // file still has the checksum but has lost the length that follows it, so an error is due even
    // though the compressed data is complete.
    const Case cases[] = {
        {"truncated", packed.substr(0, packed.size() / 2)},
        {"truncated-header", packed.substr(0, 5)},
        {"corrupt", corrupt},
        {"missing-trailer", packed.substr(0, packed.size() - 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kw_WriteFile(dir / c.name, c.content);
        ByteStream* stream = OpenStream(dir / c.name, OPEN_READ);
        int end = 0;
        std::string got = ReadAll(stream, &end);
        EXPECT_EQ(end, BS_READERR);
        // What was delivered must be a prefix of the data. Nothing at all passes too, as a damaged
        // file may fail before its first byte.
        EXPECT_EQ(data.compare(0, got.size(), got), 0) << "delivered bytes are not the data";
        EXPECT_NE(stream->flags & BS_ERROR, 0u);
        // The error code is given once; after that callers see an ordinary end, and only BS_ERROR
        // in the flags tells that the data was cut short.
        EXPECT_EQ(bs_GetByte(stream), BS_EOF);
        EXPECT_EQ(bs_GetByte(stream), BS_EOF);
        bs_Close(stream);
    }
}

TEST(ByteStream, ReadFailureOnTheDescriptorIsOneReadError) {
    TempDir dir;
    // OPEN_CREATE turns the gzip reader off, so both ways of reading meet the failure.
    for (unsigned openFlags : {OPEN_READ, OPEN_READ | OPEN_CREATE}) {
        SCOPED_TRACE(openFlags);
        // Reading a directory fails (EISDIR), with or without the gzip reader.
        ByteStream* stream = OpenStream(dir.path, openFlags);
        // Opening a directory with O_RDONLY succeeds, so the failure first appears here, at the
        // first refill.
        EXPECT_EQ(bs_GetByte(stream), BS_READERR);
        EXPECT_EQ(bs_GetByte(stream), BS_EOF);
        bs_Close(stream);
    }
}

TEST(ByteStream, RefillsKeepTheCallersErrorNumber) {
    TempDir dir;
    kw_WriteFile(dir / "plain", AllBytes(3 * BS_DEFAULT_BUFSIZE));
    kw_WriteFile(dir / "packed", kw_Gzip(AllBytes(3 * BS_DEFAULT_BUFSIZE)));
    kw_WriteFile(dir / "cut", kw_Gzip(AllBytes(3 * BS_DEFAULT_BUFSIZE)).substr(0, 100));
    for (const std::string& path :
         {dir / "plain", dir / "packed", dir / "cut", std::string(dir.path)}) {
        SCOPED_TRACE(path);
        ByteStream* stream = OpenStream(path, OPEN_READ);
        // Set after the stream is opened, since the calls that open it may change errno
        // themselves. The directory's failed read would leave EISDIR here if the refill did not
        // put the old value back.
        errno = EINVAL;
        int end = 0;
        ReadAll(stream, &end);
        EXPECT_EQ(bs_GetByte(stream), BS_EOF);
        EXPECT_EQ(errno, EINVAL);
        bs_Close(stream);
    }
}

TEST(ByteStream, OpenFlagsChooseTheGzipReader) {
    TempDir dir;
    kw_WriteFile(dir / "packed", kw_Gzip("decoded text"));
    struct Case {
        unsigned openFlags;
        bool decodes;
    };
    // The gzip reader is used when OPEN_READ is set and neither OPEN_CREATE nor OPEN_APPEND is;
    // OPEN_WRITE makes no difference. The other rows still deliver bytes, even without OPEN_READ,
    // but as they stand in the file, beginning with the gzip signature 1f 8b.
    const Case cases[] = {
        {OPEN_READ, true},
        {OPEN_READ | OPEN_WRITE, true},
        {OPEN_READ | OPEN_CREATE, false},
        {OPEN_READ | OPEN_APPEND, false},
        {OPEN_READ | OPEN_WRITE | OPEN_CREATE | OPEN_APPEND, false},
        {OPEN_WRITE, false},
        {0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.openFlags);
        ByteStream* stream = OpenStream(dir / "packed", c.openFlags);
        EXPECT_EQ(stream->gz != nullptr, c.decodes);
        int end = 0;
        std::string got = ReadAll(stream, &end);
        if (c.decodes)
            EXPECT_EQ(got, "decoded text");
        else
            EXPECT_EQ(got.substr(0, 2), "\x1f\x8b");
        EXPECT_EQ(bs_Close(stream), BS_OK);
    }
}

TEST(ByteStream, CreatingAndAttachingFillTheRecord) {
    ByteStream* stream = nullptr;
    EXPECT_EQ(bs_NewFromDescriptor(0, OPEN_READ, nullptr), BS_BADARG);
    EXPECT_EQ(bs_AttachBuffer(nullptr, 0, nullptr), BS_BADARG);

    TempDir dir;
    kw_WriteFile(dir / "f", "xyz");
    int fd = open((dir / "f").c_str(), O_RDONLY);
    ASSERT_EQ(bs_NewFromDescriptor(fd, OPEN_READ | OPEN_WRITE, &stream), BS_OK);
    EXPECT_EQ(stream->fd, fd);
    EXPECT_EQ(stream->flags, BS_OWNRECORD);
    EXPECT_EQ(stream->openFlags, OPEN_READ | OPEN_WRITE);
    EXPECT_EQ(stream->count, 0);
    EXPECT_EQ(stream->bufSize, 0u);
    EXPECT_EQ(stream->buf, nullptr);
    // No gzip reader yet, although these flags ask for one: it appears only once a buffer has been
    // attached.
    EXPECT_EQ(stream->gz, nullptr);

    // A buffer given by the caller stays the caller's: the stream does not free it.
    unsigned char buffer[16];
    ASSERT_EQ(bs_AttachBuffer(stream, sizeof buffer, buffer), BS_OK);
    EXPECT_EQ(stream->flags, BS_OWNRECORD | BS_BUFFERED);
    EXPECT_EQ(stream->buf, buffer);
    EXPECT_EQ(stream->ptr, buffer);
    EXPECT_EQ(stream->bufSize, sizeof buffer);
    EXPECT_EQ(stream->count, 0);
    // The refused call must leave the first buffer in use, which the read below confirms.
    EXPECT_EQ(bs_AttachBuffer(stream, 0, nullptr), BS_BADARG) << "a second buffer";
    EXPECT_EQ(bs_GetByte(stream), 'x');
    EXPECT_EQ(bs_Close(stream), BS_OK);
    // Checked before the next OpenStream, which could be given the same descriptor number.
    EXPECT_FALSE(DescriptorOpen(fd));

    stream = OpenStream(dir / "f", OPEN_READ);
    EXPECT_EQ(stream->flags, BS_OWNRECORD | BS_BUFFERED | BS_OWNBUFFER);
    EXPECT_EQ(stream->bufSize, BS_DEFAULT_BUFSIZE);
    bs_Close(stream);
}

TEST(ByteStream, CloseClosesTheDescriptorOnce) {
    TempDir dir;
    kw_WriteFile(dir / "packed", kw_Gzip("abc"));
    for (unsigned openFlags : {OPEN_READ, OPEN_READ | OPEN_CREATE}) {
        SCOPED_TRACE(openFlags);
        ByteStream* stream = OpenStream(dir / "packed", openFlags);
        // Copied out now, because the stream must not be touched after bs_Close.
        int fd = stream->fd;
        int end = 0;
        ReadAll(stream, &end);
        EXPECT_EQ(bs_Close(stream), BS_OK);
        EXPECT_FALSE(DescriptorOpen(fd));
    }
    EXPECT_EQ(bs_Close(nullptr), BS_BADARG);
    // A pointer with all bits set is refused like null, which means it must be recognised before
    // the record is read.
    EXPECT_EQ(bs_Close(reinterpret_cast<ByteStream*>(~static_cast<uintptr_t>(0))), BS_BADARG);
    // A descriptor that cannot be closed is reported.
    ByteStream* stream = nullptr;
    // No buffer is attached, so this also closes a stream that is only a bare record.
    ASSERT_EQ(bs_NewFromDescriptor(-1, OPEN_WRITE, &stream), BS_OK);
    EXPECT_EQ(bs_Close(stream), BS_IOERR);
}

// Pseudo-random bytes: compressed, they stay about as large, so a gzip file of them is
// large enough to be read ahead.
std::string NoiseBytes(size_t length) {
    std::string data(length, '\0');
    // An xorshift generator: the state must not start at zero, or every byte would be zero. The
    // fixed start gives the same bytes on each run.
    unsigned long long state = 88172645463325252ULL;
    for (size_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        data[i] = static_cast<char>(state & 0xFF);
    }
    return data;
}

TEST(ByteStreamReadAhead, LargeFilesGiveTheSameBytesPlainAndPacked) {
    TempDir dir;
    // Above the size from which files are read ahead, with an odd remainder so that the data does
    // not end on a buffer boundary.
    const std::string data = NoiseBytes(BS_READ_AHEAD_MIN_FILE + 3 * BS_READ_AHEAD_BUFSIZE + 777);
    kw_WriteFile(dir / "plain", data);
    kw_WriteFile(dir / "packed", kw_Gzip(data));
    for (const char* name : {"plain", "packed"}) {
        SCOPED_TRACE(name);
        ByteStream* stream = OpenStream(dir / name, OPEN_READ);
        // Plain files are read ahead too, since OPEN_READ sends them through the same reader.
        EXPECT_NE(stream->ahead, nullptr);
        errno = EINVAL;
        int end = 0;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both large strings.
        EXPECT_TRUE(ReadAll(stream, &end) == data);
        EXPECT_EQ(end, BS_EOF);
        EXPECT_EQ(bs_GetByte(stream), BS_EOF);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(stream->flags & BS_ERROR, 0u);
        EXPECT_EQ(bs_Close(stream), BS_OK);
    }
}

TEST(ByteStreamReadAhead, DamagedLargeFileEndsInOneReadErrorThenEnd) {
    TempDir dir;
    // Twice the minimum, so that the file cut to three quarters is still about one and a half
    // times the minimum and is read ahead.
    const std::string data = NoiseBytes(2 * BS_READ_AHEAD_MIN_FILE);
    const std::string packed = kw_Gzip(data);
    // Noise is stored rather than compressed: changed bytes come out as data, and only the
    // check at the end finds them.
    std::string corrupt = packed;
    for (size_t i = packed.size() / 2; i < packed.size() / 2 + 64; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    struct Case {
        const char* name;
        std::string content;
        bool deliversData; // every byte delivered is the data's
    };
    const Case cases[] = {
        {"truncated", packed.substr(0, packed.size() * 3 / 4), true},
        {"truncated-in-a-buffer", packed.substr(0, BS_READ_AHEAD_MIN_FILE + 1000), true},
        {"corrupt", corrupt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kw_WriteFile(dir / c.name, c.content);
        ByteStream* stream = OpenStream(dir / c.name, OPEN_READ);
        EXPECT_NE(stream->ahead, nullptr);
        errno = EINVAL;
        int end = 0;
        std::string got = ReadAll(stream, &end);
        EXPECT_EQ(end, BS_READERR);
        EXPECT_EQ(errno, EINVAL);
        // The corrupt file is left out here: its changed bytes are handed over before the checksum
        // at the end exposes them.
        if (c.deliversData) {
            EXPECT_EQ(data.compare(0, got.size(), got), 0) << "delivered bytes are not the data";
        }
        EXPECT_NE(stream->flags & BS_ERROR, 0u);
        EXPECT_EQ(bs_GetByte(stream), BS_EOF);
        bs_Close(stream);
    }
}

TEST(ByteStreamReadAhead, ClosingBeforeTheEndStopsTheReader) {
    TempDir dir;
    const std::string data = NoiseBytes(2 * BS_READ_AHEAD_MIN_FILE);
    kw_WriteFile(dir / "packed", kw_Gzip(data));
    // Closes before any byte is taken, within the first buffer, and five bytes past one buffer's
    // worth.
    for (size_t taken : {size_t{0}, size_t{10}, size_t{BS_READ_AHEAD_BUFSIZE + 5}}) {
        SCOPED_TRACE(taken);
        ByteStream* stream = OpenStream(dir / "packed", OPEN_READ);
        ASSERT_NE(stream->ahead, nullptr);
        int fd = stream->fd;
        std::string got;
        for (size_t i = 0; i < taken; ++i)
            got.push_back(static_cast<char>(bs_GetByte(stream)));
        EXPECT_EQ(data.compare(0, got.size(), got), 0);
        // Unread data is no error: closing early still reports success, and the descriptor is
        // closed by the time the call returns.
        EXPECT_EQ(bs_Close(stream), BS_OK);
        EXPECT_FALSE(DescriptorOpen(fd));
    }
}

TEST(ByteStreamReadAhead, OnlyLargeFilesWithTheStreamsOwnBufferAreReadAhead) {
    TempDir dir;
    // Noise does not shrink, so the packed file stays near half the minimum; the large one,
    // already over it by a byte, stays over it when packed.
    kw_WriteFile(dir / "small", kw_Gzip(NoiseBytes(BS_READ_AHEAD_MIN_FILE / 2)));
    const std::string large = NoiseBytes(BS_READ_AHEAD_MIN_FILE + 1);
    kw_WriteFile(dir / "large", kw_Gzip(large));
    ByteStream* stream = OpenStream(dir / "small", OPEN_READ);
    EXPECT_EQ(stream->ahead, nullptr);
    EXPECT_EQ(stream->bufSize, BS_DEFAULT_BUFSIZE);
    bs_Close(stream);
    // Raw streams (no gzip reader) and buffers of the caller's are read as they are.
    stream = OpenStream(dir / "large", OPEN_READ | OPEN_APPEND);
    EXPECT_EQ(stream->ahead, nullptr);
    bs_Close(stream);
    int fd = open((dir / "large").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(bs_NewFromDescriptor(fd, OPEN_READ, &stream), BS_OK);
    // Declared outside the stream and alive until after bs_Close, as a buffer of the caller's must
    // be.
    std::string own(BS_DEFAULT_BUFSIZE, '\0');
    ASSERT_EQ(
        bs_AttachBuffer(stream, BS_DEFAULT_BUFSIZE, reinterpret_cast<unsigned char*>(own.data())),
        BS_OK);
    EXPECT_EQ(stream->ahead, nullptr);
    int end = 0;
    // Without reading ahead, the caller's buffer still receives decoded bytes.
    EXPECT_TRUE(ReadAll(stream, &end) == large);
    bs_Close(stream);
}

// A stream over bytes in memory: its arguments, every byte once and then the end, across
// many buffers, plain and gzip alike.
TEST(MemoryStream, GivesEveryByteOnceAndThenTheEnd) {
    ByteStream* stream = nullptr;
    // Null is refused together with a length; the empty string below has a valid pointer and
    // length 0, and gives a stream that ends at once.
    EXPECT_EQ(bs_NewFromMemory(nullptr, 5, &stream), BS_BADARG);
    EXPECT_EQ(bs_NewFromMemory("x", 1, nullptr), BS_BADARG);
    std::string data;
    for (int i = 0; i < 30000; ++i)
        data += static_cast<char>('a' + i % 26);
    for (const std::string& bytes : {data, kw_Gzip(data), std::string()}) {
        // No open flags are given here, yet packed bytes come out decoded and plain ones
        // unchanged. The strings in the list live until the loop ends, so the memory outlasts each
        // stream.
        ASSERT_EQ(bs_NewFromMemory(bytes.data(), bytes.size(), &stream), BS_OK);
        std::string read;
        int c;
        while ((c = bs_GetByte(stream)) >= 0)
            read += static_cast<char>(c);
        EXPECT_EQ(c, BS_EOF);
        EXPECT_EQ(bs_GetByte(stream), BS_EOF);
        EXPECT_EQ(read, bytes.empty() ? "" : data);
        EXPECT_EQ(bs_Close(stream), BS_OK);
    }
}

} // namespace
