// Field scanning: floats and the format scanner (the integer scanners are in slo_internal.h).
#include "slo/slo_internal.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>

constexpr SloClassTable sloClasses = slo_MakeClassTable();

static bool slo_IsSpace(int c) {
    return (sloClasses.of[static_cast<unsigned char>(c)] & SLO_CLASS_SPACE) != 0;
}

static bool slo_IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// Powers of ten that a float holds exactly (5^10 < 2^24).
static const float sloExactPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                            1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Decimal significands up to 2^24 are exact in a float.
constexpr unsigned long long SLO_EXACT_SIGNIFICAND = 1ULL << 24;

// Significant digits gathered before a number goes to strtof.
constexpr int SLO_SIGNIFICAND_DIGITS = 19;

int slo_ParseFloat(const char* text, float* value) {
    const char* p = text;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    // The digits before and after the point as one integer, when it has at most 19
    // significant digits, and the power of ten that scales it.
    unsigned long long significand = 0;
    int significantDigits = 0;
    long exponent = 0;
    const char* digits = p;
    for (; slo_IsDigit(*p); ++p) {
        if (significand != 0 || *p != '0')
            ++significantDigits;
        if (significantDigits <= SLO_SIGNIFICAND_DIGITS)
            significand = significand * 10 + static_cast<unsigned>(*p - '0');
        else
            ++exponent;
    }
    size_t integerDigits = static_cast<size_t>(p - digits);
    size_t fractionDigits = 0;
    if (*p == '.') {
        const char* fraction = ++p;
        for (; slo_IsDigit(*p); ++p) {
            if (significand != 0 || *p != '0')
                ++significantDigits;
            if (significantDigits <= SLO_SIGNIFICAND_DIGITS) {
                significand = significand * 10 + static_cast<unsigned>(*p - '0');
                --exponent;
            }
        }
        fractionDigits = static_cast<size_t>(p - fraction);
    }
    if (integerDigits + fractionDigits == 0)
        return 0;
    if (*p == 'e' || *p == 'E') {
        // An exponent mark without digits is not part of the number.
        const char* q = p + 1;
        bool negativeExponent = *q == '-';
        if (*q == '+' || *q == '-')
            ++q;
        if (slo_IsDigit(*q)) {
            long written = 0;
            for (; slo_IsDigit(*q); ++q) {
                if (written < 100000)
                    written = written * 10 + (*q - '0');
            }
            exponent += negativeExponent ? -written : written;
            p = q;
        }
    }
    // strtof would read "0x..." as a hexadecimal number; here it is the number 0.
    if (integerDigits == 1 && fractionDigits == 0 && p == digits + 1 && *digits == '0' &&
        (*p == 'x' || *p == 'X')) {
        *value = negative ? -0.0f : 0.0f;
        return static_cast<int>(p - text);
    }
    int used = static_cast<int>(p - text);
    // Most numbers in shaders are short: an exact significand and an exact power of ten
    // make the value one correctly rounded float operation, the value strtof gives. (Where
    // floats are computed in wider registers, rounding twice still gives it: the wider
    // format has more than twice the float's precision plus two bits.)
    if (significantDigits <= SLO_SIGNIFICAND_DIGITS && significand > SLO_EXACT_SIGNIFICAND) {
        while (significand % 10 == 0) {
            significand /= 10;
            ++exponent;
        }
    }
    if (significantDigits <= SLO_SIGNIFICAND_DIGITS && significand <= SLO_EXACT_SIGNIFICAND &&
        exponent >= -10 && exponent <= 10) {
        auto exact = static_cast<float>(significand);
        float result = exponent >= 0 ? exact * sloExactPowersOfTen[exponent]
                                     : exact / sloExactPowersOfTen[-exponent];
        *value = negative ? -result : result;
        return used;
    }
    // Other numbers go to strtof, which reads them exactly (correctly rounded, out of range
    // to infinity or zero); it must not leave ERANGE in errno, which holds the loader's
    // own reports.
    int savedErrno = errno;
    *value = std::strtof(text, nullptr);
    errno = savedErrno;
    return used;
}

// Conversions: "%d" (int*) as slo_ParseInt, "%f" (float*) as slo_ParseFloat, "%Ns"
// (char* with room for N + 1 bytes) a run of up to N characters other than white space,
// "%%" a literal percent sign. Each conversion first skips white space. White space in the
// format matches any amount of white space in the text, none included; any other character
// must match itself exactly. The result is the number of fields assigned before the first
// conversion or literal that does not match (0, never EOF, when the text is used up before
// the first field). "%s" without a width is refused: it ends the scan like a mismatch.
int slo_Scan(const char* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int assigned = 0;
    const char* p = text;
    const char* f = format;
    while (*f != '\0') {
        if (slo_IsSpace(static_cast<unsigned char>(*f))) {
            while (slo_IsSpace(static_cast<unsigned char>(*f)))
                ++f;
            while (slo_IsSpace(static_cast<unsigned char>(*p)))
                ++p;
            continue;
        }
        if (*f != '%' || f[1] == '%') {
            if (*f == '%')
                ++f;
            if (*p != *f)
                break;
            ++p;
            ++f;
            continue;
        }
        ++f;
        long width = 0;
        while (slo_IsDigit(*f) && width < INT_MAX)
            width = width * 10 + (*f++ - '0');
        char conversion = *f++;
        while (slo_IsSpace(static_cast<unsigned char>(*p)))
            ++p;
        int used = 0;
        if (conversion == 'd') {
            used = slo_ParseInt(p, va_arg(args, int*));
        } else if (conversion == 'f') {
            used = slo_ParseFloat(p, va_arg(args, float*));
        } else if (conversion == 's' && width > 0) {
            char* out = va_arg(args, char*);
            while (used < width && p[used] != '\0' &&
                   !slo_IsSpace(static_cast<unsigned char>(p[used]))) {
                out[used] = p[used];
                ++used;
            }
            if (used > 0)
                out[used] = '\0';
        }
        if (used == 0)
            break;
        p += used;
        ++assigned;
    }
    va_end(args);
    return assigned;
}

int slo_ScanFloat(const char* text, float* value) {
    return slo_ParseFloat(slo_SkipSpace(text), value) > 0 ? 1 : 0;
}
