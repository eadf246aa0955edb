// The texts of the listings: shortest float texts and strings made safe as UTF-8.
#include "driver/driver.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

char* ds_FormatShortest(char* out, float value) {
    const char* special = nullptr;
    if (std::isnan(value))
        special = "nan";
    else if (std::isinf(value))
        special = value < 0 ? "-inf" : "inf";
    if (special != nullptr) {
        size_t length = std::strlen(special);
        std::memcpy(out, special, length + 1);
        return out + length;
    }
    // Without a format, to_chars gives the shortest text that reads back as the same float.
    std::to_chars_result result = std::to_chars(out, out + DS_SHORTEST_TEXT_SIZE - 1, value);
    if (result.ec != std::errc())
        result.ptr = out;
    *result.ptr = '\0';
    return result.ptr;
}

char* ds_FormatJsonFloat(char* out, float value) {
    char* end = ds_FormatShortest(out, value);
    if (std::isfinite(value) && std::strpbrk(out, ".e") == nullptr) {
        std::memcpy(end, ".0", 3);
        end += 2;
    }
    return end;
}

// The length (2 to 4) of the valid UTF-8 sequence that starts with the byte at text, or 0
// when the bytes there are not one. The ranges of the second byte keep out overlong forms
// (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
static int ds_Utf8Length(const unsigned char* text) {
    unsigned lead = text[0];
    int length = 0;
    unsigned low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (text[1] < low || text[1] > high)
        return 0;
    // The NUL that ends the text is no continuation byte, so nothing past it is read.
    for (int i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xbf)
            return 0;
    }
    return length;
}

// The characters with a short escape in JSON; any other that is escaped is written \u00XX.
static const struct {
    char character;
    const char* escape;
} dsShortEscapes[] = {
    {'"', "\\\""}, {'\\', "\\\\"}, {'\b', "\\b"}, {'\f', "\\f"},
    {'\n', "\\n"}, {'\r', "\\r"},  {'\t', "\\t"},
};

static void ds_PutEscape(FILE* out, unsigned code) {
    for (const auto& row : dsShortEscapes) {
        if (code == static_cast<unsigned char>(row.character)) {
            std::fputs(row.escape, out);
            return;
        }
    }
    std::fprintf(out, "\\u%04x", code);
}

// Writes text, byte by byte or sequence by sequence; terminal also escapes DEL and the C1
// controls, whether they come as UTF-8 or as single bytes.
static void ds_WriteText(FILE* out, const char* text, bool terminal) {
    if (text == nullptr)
        return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        unsigned byte = *p;
        if (byte < 0x80) {
            if (byte < 0x20 || byte == '"' || byte == '\\' || (terminal && byte == 0x7f))
                ds_PutEscape(out, byte);
            else
                std::putc(static_cast<int>(byte), out);
            ++p;
            continue;
        }
        int length = ds_Utf8Length(p);
        // The code point of a two-byte sequence, or of the byte taken as Latin-1.
        unsigned code = length == 2 ? (byte & 0x1fu) << 6 | (p[1] & 0x3fu) : byte;
        if (length == 0 || length == 2) {
            if (terminal && code <= 0x9f) {
                ds_PutEscape(out, code);
            } else {
                std::putc(static_cast<int>(0xc0u | code >> 6), out);
                std::putc(static_cast<int>(0x80u | (code & 0x3fu)), out);
            }
        } else {
            std::fwrite(p, 1, static_cast<size_t>(length), out);
        }
        p += length == 0 ? 1 : length;
    }
}

void ds_WriteJsonText(FILE* out, const char* text) {
    ds_WriteText(out, text, false);
}

void ds_WriteListText(FILE* out, const char* text) {
    ds_WriteText(out, text, true);
}
