// The writer's float texts: the same bytes as the runtime's "%f" for single-precision values.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string Formatted(float value) {
    char text[DS_FLOAT_TEXT_SIZE];
    char* end = ds_FormatFloat(text, value);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(static_cast<size_t>(end - text), std::strlen(text));
    return text;
}

std::string Printed(float value) {
    char text[128];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

TEST(FloatTextTest, EdgeCases) {
    struct Case {
        uint32_t bits;
        const char* text;
    };
    const Case cases[] = {
        {0x00000000u, "0.000000"},        // 0
        {0x80000000u, "-0.000000"},       // -0
        {0x3f000000u, "0.500000"},        // 0.5
        {0xbf800000u, "-1.000000"},       // -1
        {0x3dcccccdu, "0.100000"},        // 0.1, just above a tenth
        {0x358637bdu, "0.000001"},        // 1e-6, just below a millionth
        {0x350637bdu, "0.000000"},        // 5e-7, just below half a millionth
        {0xb50637bdu, "-0.000000"},       // -5e-7: negative, rounds to zero
        {0x80000001u, "-0.000000"},       // the smallest negative subnormal
        {0x00000001u, "0.000000"},        // the smallest subnormal
        {0x3c000000u, "0.007812"},        // 2^-7 = 0.0078125: a tie, rounded to even
        {0x3cc00000u, "0.023438"},        // 0.0234375: a tie, rounded up to even
        {0xbc000000u, "-0.007812"},       // a negative tie
        {0x3b800000u, "0.003906"},        // 2^-8 = 0.00390625
        {0x3f7ffff8u, "1.000000"},        // 0.99999952: rounds into the integer part
        {0x47f12065u, "123456.789062"},   // 123456.7890625: a tie, rounded to even
        {0x4afffffdu, "8388606.500000"},  // below 2^23 with a half
        {0x4b800000u, "16777216.000000"}, // 2^24
        {0xd01502f9u, "-10000000000.000000"},
        {0x5f7fffffu, "18446742974197923840.000000"}, // largest with a 64-bit integer part
        {0x5f800000u, "18446744073709551616.000000"}, // 2^64, from the runtime
        {0x7f7fffffu, "340282346638528859811704183484516925440.000000"}, // the largest float
    };
    for (const Case& c : cases)
        EXPECT_EQ(Formatted(FromBits(c.bits)), c.text) << std::hex << c.bits;
}

TEST(FloatTextTest, InfinitiesAndNaNsAsTheRuntimeWritesThem) {
    for (uint32_t bits : {0x7f800000u, 0xff800000u, 0x7fc00000u, 0xffc00000u, 0x7f800001u})
        EXPECT_EQ(Formatted(FromBits(bits)), Printed(FromBits(bits))) << std::hex << bits;
}

// Compares the text of a bit pattern with the runtime's; reports the first few mismatches.
void ExpectSameAsPrintf(uint32_t bits, int* mismatches) {
    float value = FromBits(bits);
    char ours[DS_FLOAT_TEXT_SIZE];
    char printed[128];
    ds_FormatFloat(ours, value);
    std::snprintf(printed, sizeof printed, "%f", static_cast<double>(value));
    if (std::strcmp(ours, printed) != 0 && ++*mismatches <= 10)
        ADD_FAILURE() << std::hex << bits << ": " << ours << " instead of " << printed;
}

TEST(FloatTextTest, RandomBitPatternsAsPrintf) {
    std::mt19937 random(20240611u);
    int mismatches = 0;
    for (int i = 0; i < 300000; ++i)
        ExpectSameAsPrintf(static_cast<uint32_t>(random()), &mismatches);
    // Mostly magnitudes from 2^-30 to 2^64, where the digits are worked out, both signs.
    std::uniform_int_distribution<uint32_t> biased(96, 192);
    for (int i = 0; i < 600000; ++i) {
        uint32_t bits = (static_cast<uint32_t>(random()) & 0x807fffffu) | biased(random) << 23;
        ExpectSameAsPrintf(bits, &mismatches);
    }
}

// Every exponent from the subnormals to past 2^64, with the lowest and highest mantissas
// (where rounding ties and carries into the integer part lie) and a stride through the rest.
TEST(FloatTextTest, EveryExponentAsPrintf) {
    int mismatches = 0;
    for (uint32_t biased = 0; biased <= 193; ++biased) {
        for (uint32_t mantissa = 0; mantissa < 0x800000u; ++mantissa) {
            if (mantissa == 1024)
                mantissa = 0x800000u - 1024;
            uint32_t bits = biased << 23 | mantissa;
            ExpectSameAsPrintf(bits, &mismatches);
            ExpectSameAsPrintf(bits | 0x80000000u, &mismatches);
        }
        for (uint32_t mantissa = 1024; mantissa < 0x800000u - 1024; mantissa += 1999)
            ExpectSameAsPrintf(biased << 23 | mantissa, &mismatches);
    }
}

} // namespace
