// The dialog-script command block of one shader.
#include "driver/driver.h"
#include "driver/updaterun.h"
#include "query/query.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Characters that end or start a token for the dialog-script reader.
static const char DS_WORD_BREAKS[] = " \t\r\n\"'\\{}";

// Writes value (below 10^20) in decimal digits; returns the end.
static char* ds_PutDecimal(char* out, uint64_t value) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// By hand rather than std::to_chars(fixed, 6): the bytes are the same, but to_chars takes two
// to three times as long a number, 3 to 4 % of the time of converting a large shader.
char* ds_FormatFloat(char* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    unsigned biased = (bits >> 23) & 0xffu;
    // |value| is mantissa * 2^exponent with mantissa below 2^24.
    uint64_t mantissa = bits & 0x7fffffu;
    int exponent = -149;
    if (biased != 0) {
        mantissa |= 0x800000u;
        exponent = static_cast<int>(biased) - 150;
    }
    // Infinities, NaNs and values whose integer part does not fit 64 bits (2^63 and more)
    // are left to the runtime.
    if (biased == 0xffu || exponent > 40) {
        int n = std::snprintf(out, DS_FLOAT_TEXT_SIZE, "%f", static_cast<double>(value));
        if (n < 0 || n >= DS_FLOAT_TEXT_SIZE)
            n = 0;
        out[n] = '\0';
        return out + n;
    }
    uint64_t whole = 0;
    uint32_t fraction = 0;
    if (exponent >= 0) {
        whole = mantissa << exponent;
    } else {
        // The value in millionths, the exact binary value rounded to the nearest, ties to
        // even; scaled is below 2^44, so a value of 2^-45 or less rounds to 0 millionths.
        uint64_t scaled = mantissa * 1000000u;
        uint64_t millionths = 0;
        int shift = -exponent;
        if (shift <= 44) {
            uint64_t half = uint64_t{1} << (shift - 1);
            uint64_t rest = scaled & ((half << 1) - 1);
            millionths = scaled >> shift;
            if (rest > half || (rest == half && (millionths & 1u) != 0))
                ++millionths;
        }
        whole = millionths / 1000000u;
        fraction = static_cast<uint32_t>(millionths % 1000000u);
    }
    // The sign bit decides the sign, as for the runtime: -0 and small negative values that
    // round to zero are written -0.000000.
    if ((bits >> 31) != 0)
        *out++ = '-';
    out = ds_PutDecimal(out, whole);
    *out++ = '.';
    for (int i = 5; i >= 0; --i) {
        out[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    out += 6;
    *out = '\0';
    return out;
}

// A block is gathered here and handed to its output file in large writes; the bytes and
// their order are those of writing each piece at once.
static const size_t DS_BUFFER_SIZE = 16384;

struct DsBuffer {
    FILE* out;
    bool collect; // the bytes go to the block being collected for an update, not to out
    size_t used;
    char text[DS_BUFFER_SIZE];
};

static DsBuffer dsBuffer;

// --check prints no processing lines: its standard output holds the differences alone.
static bool dsProcessingLines = true;

void ds_SetProcessingLines(bool on) {
    dsProcessingLines = on;
}

// A failed write is noted with its reason: later writes, and the close, may no longer
// know it.
static void ds_Flush(DsBuffer* buffer) {
    if (buffer->used > 0 && buffer->collect) {
        ds_UpdateAddBytes(buffer->text, buffer->used);
    } else if (buffer->used > 0) {
        errno = 0;
        size_t written = std::fwrite(buffer->text, 1, buffer->used, buffer->out);
        if (written != buffer->used || std::ferror(buffer->out) != 0)
            ds_NoteWriteError(buffer->out, errno);
    }
    buffer->used = 0;
}

static void ds_Begin(DsBuffer* buffer, FILE* out) {
    buffer->out = out;
    buffer->collect = false;
    buffer->used = 0;
}

// Copies a piece longer than the room left, flushing the buffer as it fills.
static void ds_PutLongBytes(DsBuffer* buffer, const char* text, size_t length) {
    while (length > 0) {
        if (buffer->used == DS_BUFFER_SIZE)
            ds_Flush(buffer);
        size_t room = DS_BUFFER_SIZE - buffer->used;
        size_t n = length < room ? length : room;
        std::memcpy(buffer->text + buffer->used, text, n);
        buffer->used += n;
        text += n;
        length -= n;
    }
}

static inline void ds_PutBytes(DsBuffer* buffer, const char* text, size_t length) {
    if (length <= DS_BUFFER_SIZE - buffer->used) {
        std::memcpy(buffer->text + buffer->used, text, length);
        buffer->used += length;
        return;
    }
    ds_PutLongBytes(buffer, text, length);
}

static void ds_PutText(DsBuffer* buffer, const char* text) {
    ds_PutBytes(buffer, text, std::strlen(text));
}

// A fixed text, whose length is known when compiling.
template <size_t N> static void ds_PutLiteral(DsBuffer* buffer, const char (&text)[N]) {
    ds_PutBytes(buffer, text, N - 1);
}

static void ds_PutChar(DsBuffer* buffer, char c) {
    if (buffer->used == DS_BUFFER_SIZE)
        ds_Flush(buffer);
    buffer->text[buffer->used++] = c;
}

static void ds_PutFloat(DsBuffer* buffer, float value) {
    if (DS_BUFFER_SIZE - buffer->used < static_cast<size_t>(DS_FLOAT_TEXT_SIZE))
        ds_Flush(buffer);
    char* end = ds_FormatFloat(buffer->text + buffer->used, value);
    buffer->used = static_cast<size_t>(end - buffer->text);
}

// text with each character of specials written as a backslash and the character at the same
// place of replacements; runs without any go in one copy.
static void ds_PutEscaped(DsBuffer* buffer, const char* text, const char* specials,
                          const char* replacements) {
    for (;;) {
        size_t run = std::strcspn(text, specials);
        ds_PutBytes(buffer, text, run);
        text += run;
        if (*text == '\0')
            return;
        ds_PutChar(buffer, '\\');
        ds_PutChar(buffer, replacements[std::strchr(specials, *text) - specials]);
        ++text;
    }
}

// text with backslash and double quote escaped.
static void ds_PutQuoted(DsBuffer* buffer, const char* text) {
    if (text != nullptr)
        ds_PutEscaped(buffer, text, "\\\"", "\\\"");
}

static void ds_PutWord(DsBuffer* buffer, const char* text) {
    if (text == nullptr)
        text = "";
    if (*text != '\0' && std::strpbrk(text, DS_WORD_BREAKS) == nullptr) {
        ds_PutText(buffer, text);
        return;
    }
    ds_PutChar(buffer, '"');
    ds_PutQuoted(buffer, text);
    ds_PutChar(buffer, '"');
}

void ds_WriteQuoted(FILE* out, const char* text) {
    ds_Begin(&dsBuffer, out);
    ds_PutQuoted(&dsBuffer, text);
    ds_Flush(&dsBuffer);
}

void ds_WriteWord(FILE* out, const char* text) {
    ds_Begin(&dsBuffer, out);
    ds_PutWord(&dsBuffer, text);
    ds_Flush(&dsBuffer);
}

// The output file of a shader kind, or -1 for kinds that get no block.
static int ds_OutputForKind(int kind) {
    switch (kind) {
    case ARG_TYPE_SURFACE:
        return DS_SHADER;
    case ARG_TYPE_LIGHT:
        return DS_LIGHT;
    case ARG_TYPE_DISPLACEMENT:
        return DS_DISPLACE;
    case ARG_TYPE_VOLUME:
        return DS_ATMOSPHERE;
    default:
        return -1;
    }
}

static void ds_WriteHead(DsBuffer* out, const char* baseName) {
    // Line 2 is a comment: the reader ignores it up to the line end.
    ds_PutLiteral(out, "#\n# Generated from VazeroZor Shader ");
    // A CR or LF of the name would end the comment: they are written as \r and \n.
    ds_PutEscaped(out, baseName, "\r\n", "rn");
    ds_PutLiteral(out, ".slo\n#\n"
                       "command {\n"
                       "\thelp {\n"
                       "\t\t\"Automatically generated by knobwright - no help available\"\n"
                       "\t}\n"
                       "\tname        ");
    ds_PutWord(out, baseName);
    ds_PutLiteral(out, "\n\tlabel       \"");
    ds_PutQuoted(out, baseName);
    ds_PutLiteral(out, "\"\n\tdefault     ");
    ds_PutWord(out, baseName);
    ds_PutLiteral(out, "\n\trman\n\n");
}

static bool ds_HasValue(const SloArgInfo* info) {
    return (info->flags & SLO_ARG_HASVALUE) != 0 && info->value != nullptr;
}

// "\t\tdefault { ", the count numbers separated by blanks, then after.
static void ds_WriteDefaultLine(DsBuffer* out, const float* values, int count, const char* after) {
    ds_PutLiteral(out, "\t\tdefault { ");
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            ds_PutChar(out, ' ');
        ds_PutFloat(out, values[i]);
    }
    ds_PutText(out, after);
}

static void ds_WriteTypeLines(DsBuffer* out, const SloArgInfo* info) {
    switch (info->type) {
    case ARG_TYPE_POINT:
    case ARG_TYPE_VECTOR:
    case ARG_TYPE_NORMAL:
    case ARG_TYPE_COLOR:
        ds_PutLiteral(out, "\t\ttype    ");
        ds_PutText(out, info->type == ARG_TYPE_COLOR ? "color" : "float");
        ds_PutLiteral(out, "\n\t\tsize    3\n");
        if (ds_HasValue(info))
            ds_WriteDefaultLine(out, info->inlineValue, 3, " }\n");
        break;
    case ARG_TYPE_FLOAT:
        ds_PutLiteral(out, "\t\ttype    ");
        ds_PutText(out, SloQuery_TypeLabel(info->type));
        ds_PutChar(out, '\n');
        if (ds_HasValue(info))
            ds_WriteDefaultLine(out, info->inlineValue, 1, " }\n");
        break;
    case ARG_TYPE_STRING:
        ds_PutLiteral(out, "\t\ttype    file\n");
        if (ds_HasValue(info)) {
            ds_PutLiteral(out, "\t\tdefault { \"");
            ds_PutQuoted(out, static_cast<const char*>(info->value));
            ds_PutLiteral(out, "\" }\n");
        }
        break;
    case ARG_TYPE_MATRIX:
        ds_PutLiteral(out, "\t\ttype    float\n\t\tsize    16\n");
        // Each number is followed by a blank, so the line ends in two before the brace.
        if (ds_HasValue(info))
            ds_WriteDefaultLine(out, static_cast<const float*>(info->value), 16, "  }\n");
        break;
    default:
        break;
    }
}

static void ds_WriteParameter(DsBuffer* out, const SloArgInfo* info) {
    ds_PutLiteral(out, "\tparm {\n\t\tname    ");
    ds_PutWord(out, info->name);
    ds_PutLiteral(out, "\n\t\toption  ");
    ds_PutWord(out, info->name);
    ds_PutLiteral(out, "\n\t\tlabel   \"");
    ds_PutQuoted(out, info->name);
    ds_PutLiteral(out, " (");
    ds_PutQuoted(out, SloQuery_TypeLabel(info->type));
    ds_PutLiteral(out, ")\"\n");
    ds_WriteTypeLines(out, info);
    ds_PutLiteral(out, "\t}\n");
}

// The label of the current shader's kind: "class" and, after ": ", its roles separated
// by ", " for a shader class; otherwise the kind's label.
static void ds_PutKindLabel(DsBuffer* buffer) {
    if (SloQuery_IsClass() == 0) {
        ds_PutText(buffer, SloQuery_TypeLabel(SloQuery_ShaderKind()));
        return;
    }
    ds_PutLiteral(buffer, "class");
    int roles = SloQuery_CountRoles();
    for (int position = 1; position <= roles; ++position) {
        ds_PutText(buffer, position == 1 ? ": " : ", ");
        ds_PutText(buffer, SloQuery_TypeLabel(SloQuery_RoleAt(position)));
    }
}

void ds_WriteKindLabel(FILE* out) {
    ds_Begin(&dsBuffer, out);
    ds_PutKindLabel(&dsBuffer);
    ds_Flush(&dsBuffer);
}

// The command block of the current shader, as one of its roles, into the output file (a
// DsOutput), or in update mode into the run's blocks for it.
static void ds_WriteBlock(int output, const char* baseName) {
    ds_Begin(&dsBuffer, dsOutputs[output]);
    if (ds_UpdateCollecting()) {
        ds_UpdateAddBlock(output, baseName);
        dsBuffer.collect = true;
    }
    ds_WriteHead(&dsBuffer, baseName);
    int count = SloQuery_CountParams();
    for (int position = 1; position <= count; ++position) {
        const SloArgInfo* info = SloQuery_ParamAt(position);
        if (info != nullptr)
            ds_WriteParameter(&dsBuffer, info);
    }
    ds_PutLiteral(&dsBuffer, "}\n");
    ds_Flush(&dsBuffer);
}

int ds_SelectShader(const char* baseName) {
    int selected = SloQuery_Select(baseName);
    const char* outOfMemory = selected != 0 ? SloQuery_OutOfMemory() : nullptr;
    if (outOfMemory != nullptr) {
        std::fprintf(stderr, "%s\n", outOfMemory);
        std::exit(1);
    }
    return selected;
}

void WriteDialogScript(const char* baseName) {
    if (baseName == nullptr)
        baseName = "";
    int selected = ds_SelectShader(baseName);
    ds_UpdateNoteShader(baseName, selected == 0);
    // The processing line goes to standard output in one write, like one printf.
    if (dsProcessingLines) {
        ds_Begin(&dsBuffer, stdout);
        ds_PutLiteral(&dsBuffer, "Processing shader = ");
        ds_PutText(&dsBuffer, baseName);
        ds_PutLiteral(&dsBuffer, " (");
        ds_PutKindLabel(&dsBuffer);
        ds_PutLiteral(&dsBuffer, ")\n");
        ds_Flush(&dsBuffer);
    }
    // One block for each role that has an output file. A shader that gets none stays
    // current: the next selection reuses or releases it.
    bool written = false;
    int roles = SloQuery_CountRoles();
    for (int position = 1; position <= roles; ++position) {
        int output = ds_OutputForKind(SloQuery_RoleAt(position));
        if (output < 0)
            continue;
        if (dsOutputs[output] != nullptr || ds_UpdateCollecting())
            ds_WriteBlock(output, baseName);
        written = true;
    }
    if (written)
        SloQuery_Release();
}
