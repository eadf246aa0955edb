// The program when memory runs out while a shader loads: the loader's line on standard
// error and status 1, in every mode, after what was written for the shaders before it.
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>

namespace {

TEST(ProgramOutOfMemory, EveryModeEndsWithTheLoadersLineAndStatusOne) {
    if (kw_UnderAddressSanitizer())
        GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
    TempDir dir;
    kw_WriteFile(dir / "big.slo", kw_GzipOfOneHugeString());
    kw_WriteFile(dir / "fine.slo", "fine 0 0 0 0 0 0 0 0 0 0 13\n0 0\n0\n0\n0\n0\n");
    kw_WriteFile(dir / "after.slo", "after 0 0 0 0 0 0 0 0 0 0 13\n0 0\n0\n0\n0\n0\n");
    const struct {
        const char* mode;
        const char* out; // standard output before the line
    } cases[] = {
        {"--list", "surface \"fine\"  (fine.slo)\n"},
        {"--json", "{\"schema\": 2, \"shaders\": [\n  {\"file\": \"fine.slo\""},
        {nullptr, "Processing shader = fine (surface)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode != nullptr ? c.mode : "conversion");
        ChildOptions options;
        options.cwd = dir.path;
        options.env = {"HOME=" + dir.path, "SOURCE_DATE_EPOCH=0"};
        options.limitResource = RLIMIT_AS;
        options.limitValue = 8ULL << 20;
        std::vector<std::string> argv = {kw_Program()};
        if (c.mode != nullptr)
            argv.push_back(c.mode);
        argv.push_back("fine.slo");
        argv.push_back("big.slo");
        argv.push_back("after.slo");
        ChildResult result = kw_Run(argv, options);
        EXPECT_EQ(result.status, 1);
        const std::string head = "slo_GetStrings: out of memory (";
        EXPECT_EQ(result.err.compare(0, head.size(), head), 0) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.out.compare(0, std::string(c.out).size(), c.out), 0) << result.out;
        // Nothing of the shader after it.
        EXPECT_EQ(result.out.find("after"), std::string::npos) << result.out;
    }
}

} // namespace
