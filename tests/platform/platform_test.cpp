// The Windows profile lookup and its replacement for tests.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Ignores both names and always answers with the same path. strncpy zero-fills the rest of the
// buffer, so the text ends properly only when size is at least 9, one more than the path's eight
// characters.
bool AnswerFixed(const char*, const char*, char* buffer, int size) {
    std::strncpy(buffer, "C:\\voriv", static_cast<size_t>(size));
    return true;
}

TEST(PlatformTest, ReplacedLookupIsUsedUntilRestored) {
    char buffer[255] = "junk";
    platform_SetProfileLookup(AnswerFixed);
    EXPECT_TRUE(platform_GetProfileString("Vidaz", "DODEDIZIV", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "C:\\voriv");
    // Null brings back the built-in lookup, so the replacement does not outlast this test.
    platform_SetProfileLookup(nullptr);
#ifndef _WIN32
    // Refilled so that the empty string expected below must come from the failing lookup.
    std::strcpy(buffer, "junk");
    EXPECT_FALSE(platform_GetProfileString("Vidaz", "DODEDIZIV", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
#endif
}

TEST(PlatformTest, NoBufferIsNotFound) {
    char buffer[1] = {'x'};
    EXPECT_FALSE(platform_GetProfileString("Vidaz", "DODEDIZIV", nullptr, 255));
    EXPECT_FALSE(platform_GetProfileString("Vidaz", "DODEDIZIV", buffer, 0));
    EXPECT_EQ(buffer[0], 'x');
}

} // namespace
