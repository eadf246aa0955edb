// Reading a compiled shader's lines: the line reader and the in-place line for the scanners.
#include "slo/slo_internal.h"

#include <cerrno>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

static_assert(SLO_LOAD_LINE_SIZE == SLO_LINE_SIZE, "a load's line buffer holds a line");

// The load keeps the line buffer of slo_NextLine, for the lines it cannot end in place; the
// number of the line read last; and whether that line's end has been taken: the next read
// then starts a new line, otherwise it continues the same one.

void slo_StartLines() {
    SloLoad* load = slo_ProgramLoad();
    load->lineNumber = 0;
    load->lineEnded = true;
}

long long slo_LineNumberOf(const ByteStream* stream) {
    return slo_LoadOf(stream)->lineNumber;
}

long slo_LineNumber() {
    return static_cast<long>(slo_ProgramLoad()->lineNumber);
}

// The number of bytes before the first CR or LF among the n at bytes (n when none is).
// Lines are short, so a library search per line end would cost more in calls than in
// bytes: sixteen bytes at a time where the processor has SSE2, one at a time otherwise.
static int slo_PlainRun(const unsigned char* bytes, int n) {
    int i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        int ends =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr)));
        if (ends != 0)
            return i + __builtin_ctz(static_cast<unsigned>(ends));
    }
#endif
    for (; i < n; ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r')
            return i;
    }
    return n;
}

// What becomes of the byte after a line end. The partner completes a CR LF or LF CR pair
// and is taken with it, unless the line end was the last byte the allowance took (taken,
// the line's bytes with its end, equals allowance) and the reader does not pair there: the
// partner then stays unread and comes back as an empty line that ends the same line of the
// text. Any other byte starts the next line.
enum class SloPartner { None, Taken, Left };

static SloPartner slo_DecidePartner(int lineEnd, int next, int taken, int allowance,
                                    bool pairAtAllowance) {
    int partner = lineEnd == '\r' ? '\n' : '\r';
    if (next != partner)
        return SloPartner::None;
    return taken < allowance || pairAtAllowance ? SloPartner::Taken : SloPartner::Left;
}

int slo_ReadLine(ByteStream* stream, char* buffer, int capacity, bool pairAtAllowance,
                 int* stored) {
    if (capacity < 3) {
        if (capacity > 0)
            buffer[0] = '\0';
        if (stored != nullptr)
            *stored = 0;
        return -1;
    }
    SloLoad* load = slo_LoadOf(stream);
    if (load->lineEnded)
        ++load->lineNumber;
    const int allowance = capacity - 2;
    int taken = 0;
    int length = 0;
    int lineEnd = 0; // the CR or LF that ended the line, 0 when none did
    bool ended = false;
    while (taken < allowance) {
        // The plain bytes already in the stream's buffer, up to a line end or the
        // allowance, go over in one copy.
        unsigned char* bytes = nullptr;
        int n = bs_Peek(stream, &bytes);
        if (n > allowance - taken)
            n = allowance - taken;
        int plain = slo_PlainRun(bytes, n);
        if (plain > 0) {
            std::memcpy(buffer + length, bytes, static_cast<size_t>(plain));
            bs_Skip(stream, plain);
            length += plain;
            taken += plain;
            if (taken == allowance)
                break;
        }
        // A line end, or the buffer is used up and the stream refills.
        int c = bs_GetByte(stream);
        if (c < 0) {
            ended = true;
            break;
        }
        ++taken;
        if (c == '\r' || c == '\n') {
            lineEnd = c;
            break;
        }
        buffer[length++] = static_cast<char>(c);
    }
    // The partner is never stored, so taking it does not need room in the buffer; any
    // byte not taken is put back.
    SloPartner partner = SloPartner::None;
    if (lineEnd != 0) {
        int c = bs_GetByte(stream);
        partner = slo_DecidePartner(lineEnd, c, taken, allowance, pairAtAllowance);
        if (partner != SloPartner::Taken && c >= 0)
            bs_UngetByte(stream, c);
    }
    buffer[length++] = '\n';
    buffer[length] = '\0';
    if (stored != nullptr)
        *stored = length;
    load->lineEnded = lineEnd != 0 && partner != SloPartner::Left;
    if (ended) {
        // Recorded as a report is; the caller says where the data ended.
        if (errno == 0)
            errno = EINVAL;
        return -1;
    }
    return 0;
}

// When the allowance ends directly after a CR or LF, the partner of a pair stays unread
// and the next call returns it as an empty line.
int slo_getline(ByteStream* stream, char* buffer, int capacity) {
    return slo_ReadLine(stream, buffer, capacity, false, nullptr);
}

const char* slo_NextLine(ByteStream* stream) {
    unsigned char* bytes = nullptr;
    int n = bs_Peek(stream, &bytes);
    const int allowance = SLO_LINE_SIZE - 2;
    int window = n < allowance ? n : allowance;
    int end = slo_PlainRun(bytes, window);
    // The line end lies in the window, and the byte after it, which may complete a pair,
    // is there too (when the line end is the last byte the allowance takes, the partner
    // stays unread, as slo_getline leaves it).
    if (end < window && end + 1 < n) {
        int taken = end + 1;
        SloPartner partner = slo_DecidePartner(bytes[end], bytes[taken], taken, allowance, false);
        bytes[end] = '\0';
        bs_Skip(stream, partner == SloPartner::Taken ? taken + 1 : taken);
        SloLoad* load = slo_LoadOf(stream);
        if (load->lineEnded)
            ++load->lineNumber;
        load->lineEnded = partner != SloPartner::Left;
        return reinterpret_cast<const char*>(bytes);
    }
    SloLoad* load = slo_LoadOf(stream);
    if (slo_getline(stream, load->lineBuffer, SLO_LINE_SIZE) < 0)
        return nullptr;
    return load->lineBuffer;
}
