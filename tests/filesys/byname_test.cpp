// Finding a shader file by its plain name: the one-time set-up, the file name built and the
// report of a shader that is not found.
#include "slo/slo.h"
#include "support/configstate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Opens NAME.slo through the loader's lookup; its content, or "(none)".
std::string OpenByName(const std::string& name) {
    ByteStream* stream = Slo_OpenByName(name.c_str());
    if (stream == nullptr)
        return "(none)";
    std::string text;
    for (int c = bs_GetByte(stream); c >= 0; c = bs_GetByte(stream))
        text += static_cast<char>(c);
    bs_Close(stream);
    return text;
}

// One test, because the set-up happens once per process.
TEST(ByNameTest, FirstOpenSetsUpOnceThenNamesGetTheSuffix) {
    if (shaderPath.value != nullptr)
        GTEST_SKIP() << "set up by an earlier test of this process; run each test alone";
    EnvGuard env;
    kw_ClearConfigEnvironment(env);
    TempDir dir;
    env.set("HOME", dir / "home");
    env.set("ZEVIZADU", dir / "inst");
    kw_WriteFile(dir / "work/diruruze.ini", "/shaderpath &:lib\n");
    ChdirGuard cd(dir / "work");

    // The first open fails, but the defaults and the shader path are in place before it.
    EXPECT_EQ(OpenByName("missing"), "(none)");
    ASSERT_NE(shaderPath.value, nullptr);
    EXPECT_STREQ(shaderPath.value, ".:.:lib");
    EXPECT_STREQ(dflt_Get("/shaderpath", nullptr), "&:lib");

    // Set up once only: a changed defaults file and another call change nothing.
    kw_WriteFile(dir / "work/diruruze.ini", "/shaderpath /elsewhere\n");
    Slo_InitOnce();
    EXPECT_STREQ(shaderPath.value, ".:.:lib");

    const std::string n128(128, 'n');
    const std::string n129(129, 'm');
    kw_WriteFile(dir / "work/lib/" + n128 + ".slo", "128 characters");
    kw_WriteFile(dir / "work/lib/" + n129 + ".slo", "129 characters");
    kw_WriteFile(dir / "work/lib/plastic.slo", "plastic");
    kw_WriteFile(dir / "work/lib/sub/matte.slo", "matte in sub");
    EXPECT_EQ(OpenByName(n128), "128 characters");
    EXPECT_EQ(OpenByName(n129), "129 characters");
    EXPECT_EQ(OpenByName(n128.substr(1)), "(none)");
    EXPECT_EQ(OpenByName("plastic"), "plastic");
    EXPECT_EQ(OpenByName("sub/matte"), "matte in sub");
    // A name that already ends in ".slo" gets a second suffix.
    EXPECT_EQ(OpenByName("plastic.slo"), "(none)");
    kw_WriteFile(dir / "work/plastic.slo.slo", "doubled");
    EXPECT_EQ(OpenByName("plastic.slo"), "doubled");
    EXPECT_EQ(Slo_OpenByName(nullptr), nullptr);

    // A file that opens but does not parse gives no shader.
    kw_WriteFile(dir / "work/lib/broken.slo", "not a shader\n");
    EXPECT_EQ(Slo_LoadByName("broken"), nullptr);

    // A loaded shader keeps the name of the file as it was found along the path.
    const std::string tiny = "shader_obj 4.1 1\ntiny 0 0 0 0 0 0 0 0 0 0 13\n0 0\n0\n0\n0\n0\n";
    kw_WriteFile(dir / "work/lib/tiny.slo", tiny);
    kw_WriteFile(dir / "work/lib/sub/tiny.slo", tiny);
    kw_WriteFile(dir / "work/tiny.slo.slo", tiny);
    for (const char* name : {"tiny", "sub/tiny", "tiny.slo", "lib/tiny"}) {
        SCOPED_TRACE(name);
        std::string expected = std::string(name) == "tiny.slo" ? "./tiny.slo.slo"
                               : std::string(name) == "lib/tiny"
                                   ? "./lib/tiny.slo"
                                   : "lib/" + std::string(name) + ".slo";
        SloShader* shader = Slo_LoadByName(name);
        ASSERT_NE(shader, nullptr);
        EXPECT_STREQ(shader->filePath, expected.c_str());
        EXPECT_EQ(shader->versionMajor, 4);
        EXPECT_EQ(shader->versionMinor, 1);
        Slo_DisposeShader(shader);
    }
}

TEST(ByNameTest, VerboseModeReportsAShaderNotFound) {
    if (shaderPath.value != nullptr)
        GTEST_SKIP() << "set up by an earlier test of this process; run each test alone";
    EnvGuard env;
    kw_ClearConfigEnvironment(env);
    TempDir dir;
    kw_WriteFile(dir / "diruruze.ini", "/standardshaderpath /std/a:/std/b\n");
    ChdirGuard cd(dir.path);
    env.set("ZEVIZADU", dir / "inst");
    {
        CaptureFd err(2);
        EXPECT_EQ(Slo_LoadByName("quiet"), nullptr);
        EXPECT_EQ(err.text(), "");
    }
    // Empty and "0" turn the reports off as well.
    for (const char* off : {"", "0"}) {
        env.set("KNOBWRIGHT_VERBOSE", off);
        CaptureFd err(2);
        EXPECT_EQ(Slo_LoadByName("quiet"), nullptr);
        EXPECT_EQ(err.text(), "") << '"' << off << '"';
    }
    env.set("KNOBWRIGHT_VERBOSE", "1");
    // Each way of not opening is told apart, and is the load's fault.
    std::filesystem::create_directory(dir / "dir.slo");
    ASSERT_EQ(symlink("loop.slo", (dir / "loop.slo").c_str()), 0);
    const std::string longName(300, 'n');
    struct Case {
        std::string name;
        std::string fault;
    };
    const Case cases[] = {
        {"plastic", "plastic.slo: not found along the shader path (.:/std/a:/std/b)"},
        {"lib/plastic", "lib/plastic.slo: not found along the shader path (.:/std/a:/std/b)"},
        {"dir", "dir.slo: is a directory"},
        {"/nowhere/at/all", "/nowhere/at/all.slo: no such file"},
        {"loop", "loop.slo: cannot be opened: " + std::string(std::strerror(ELOOP))},
        {longName, longName + ".slo: cannot be opened: " + std::strerror(ENAMETOOLONG)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureFd err(2);
        EXPECT_EQ(Slo_LoadByName(c.name.c_str()), nullptr);
        EXPECT_EQ(err.text(), "knobwright: " + c.fault + " [Slo_OpenByName]\n");
        bool printed = false;
        EXPECT_EQ(Slo_LastFault(&printed), c.fault);
        EXPECT_TRUE(printed);
    }
    // The report keeps the opener's errno, even when it cannot be written.
    std::fflush(stderr);
    int saved = dup(2);
    ASSERT_GE(saved, 0);
    close(2);
    errno = 0;
    SloShader* shader = Slo_LoadByName("plastic");
    int error = errno;
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(error, ENOENT);
}

} // namespace
