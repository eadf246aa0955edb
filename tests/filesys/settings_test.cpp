// File-system settings from the "/files/" keys, path normalisation and search paths.
#include "support/configstate.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Feeds lines of a defaults file through the configuration database and checks what the readers
// make of them: setting fields, normalised names and search-path strings. Tables that vary the
// configuration repeat one sequence for a case: reset, put the lines in with Defaults, call the
// reader, compare. The order matters because fsSettings, the search paths and the architecture
// name are shared state, so a value left by one case would show up in the next. The fixture resets
// before and after a test for the same reason. Tests about what survives a second reading skip the
// reset in between.
class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kw_ClearConfigEnvironment(env);
        kw_ResetConfig();
    }
    void TearDown() override { kw_ResetConfig(); }
    // Puts content into the database as if read from a defaults file; "@T@" stands for the
    // temporary directory.
    void Defaults(std::string content) {
        // Works on its own copy of the text and searches from the start after a replacement, so
        // the loop ends only if the directory's path does not itself contain the mark.
        for (size_t at = content.find("@T@"); at != std::string::npos; at = content.find("@T@"))
            content.replace(at, 3, dir.path);
        std::string path = dir / "defaults.ini";
        kw_WriteFile(path, content);
        dflt_ReadFile(path.c_str());
    }
    EnvGuard env;
    TempDir dir;
};

// --- settings ---

struct SettingsCase {
    // Held as a bare pointer, so the text must outlive the case; the string literals used here do.
    // The initialisers below are the values expected when no key is given, and a case changes just
    // the fields its lines affect.
    const char* defaults;
    char dirChar = '/';
    char extChar = '.';
    char pathSepChar = ':';
    bool remapNames = false;
    int maxExtension = 3;
    int maxName = 254;
    // Follows from the two limits above: name minus extension minus one for the separator, 254 - 3
    // - 1 = 250.
    int maxStem = 250;
    bool mapFileOpen = false;
    bool mapSlashToDir = false;
    int hostOs = HOST_DOS;
};

SettingsCase Settings(const char* defaults) {
    SettingsCase c;
    c.defaults = defaults;
    return c;
}

TEST_F(ConfigTest, FilesKeysSetTheirFields) {
    std::vector<SettingsCase> cases;
    cases.push_back(Settings(""));
    cases.push_back(Settings("/files/char/dir \\\n"));
    cases.back().dirChar = '\\';
    cases.push_back(Settings("/files/char/dir ab\n"));
    cases.back().dirChar = 'a';
    cases.push_back(Settings("/files/char/dir  \n")); // empty value: not given
    cases.push_back(Settings("/files/char/extension _\n"));
    cases.back().extChar = '_';
    cases.push_back(Settings("/files/char/path ;\n"));
    cases.back().pathSepChar = ';';
    cases.push_back(Settings("/files/max/name 12\n/files/max/extension 3\n"));
    cases.back().maxName = 12;
    cases.back().maxStem = 8;
    cases.push_back(Settings("/files/max/name 12\n"));
    cases.back().maxName = 12;
    cases.back().maxStem = 8;
    // With no extension allowed the separator is still counted: 254 - 0 - 1 = 253.
    cases.push_back(Settings("/files/max/extension 0\n"));
    cases.back().maxExtension = 0;
    cases.back().maxStem = 253;
    // Digits are read up to the first other character, so "-7x" gives -7. Negative limits are not
    // rejected, and the stem goes down with them: -7 - 3 - 1 = -11.
    cases.push_back(Settings("/files/max/name -7x\n"));
    cases.back().maxName = -7;
    cases.back().maxStem = -11;
    cases.push_back(Settings("/files/max/name +31\n"));
    cases.back().maxName = 31;
    cases.back().maxStem = 27;
    cases.push_back(Settings("/files/max/name abc\n"));
    cases.back().maxName = 0;
    cases.back().maxStem = -4;
    // A number too large for int is held at INT_MAX instead of wrapping.
    cases.push_back(Settings("/files/max/name 99999999999999999999\n"));
    cases.back().maxName = INT_MAX;
    cases.back().maxStem = INT_MAX - 4;
    // The name limit is held at INT_MIN, and taking away 5 + 1 more would overflow, so the stem is
    // expected to stop at INT_MIN as well.
    cases.push_back(Settings("/files/max/name -99999999999\n/files/max/extension 5\n"));
    cases.back().maxName = INT_MIN;
    cases.back().maxExtension = 5;
    cases.back().maxStem = INT_MIN;
    cases.push_back(Settings("/files/remapnames yes\n"));
    cases.back().remapNames = true;
    // Mixed case is not a recognised word, so the field keeps its false; "yes" above and "ON"
    // below do count.
    cases.push_back(Settings("/files/remapnames True\n"));
    cases.push_back(Settings("/files/mapslashtodir ON\n"));
    cases.back().mapSlashToDir = true;
    cases.push_back(Settings("/files/host/os os/2\n"));
    cases.back().hostOs = HOST_OS2;
    cases.push_back(Settings("/files/host/os OS2\n"));
    cases.back().hostOs = HOST_OS2;
    cases.push_back(Settings("/files/host/os Mac\n"));
    cases.push_back(Settings("/files/host/os MAC\n"));
    cases.back().hostOs = HOST_MAC;
    cases.push_back(Settings("/files/host/os unix\n"));
    cases.back().hostOs = HOST_UNIX;
    cases.push_back(Settings("/files/host/os Unix\n"));
    cases.push_back(Settings("/files/host/os netrman\n"));
    cases.back().hostOs = HOST_NETRMAN;
    cases.push_back(Settings("/files/host/os msdos\n/files/host/os UNIX\n"));
    cases.back().hostOs = HOST_UNIX; // the later line wins
    cases.push_back(Settings("/files/mapfile @T@/missing.map\n"));
    cases.push_back(Settings("/files/mapfile @T@/names.map\n"));
    cases.back().mapFileOpen = true;

    // Only this map file is created; missing.map stays absent so that its case sees a failed open.
    kw_WriteFile(dir / "names.map", "a b\n");
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.defaults);
        // Has to come before Defaults: a case expects built-in values for whatever it does not
        // set, such as mapSlashToDir after the case that turned it on.
        kw_ResetConfig();
        Defaults(c.defaults);
        fs_ReadSettings();
        EXPECT_EQ(fsSettings.dirChar, c.dirChar);
        EXPECT_EQ(fsSettings.dirString, std::string(1, c.dirChar));
        EXPECT_EQ(fsSettings.extChar, c.extChar);
        EXPECT_EQ(fsSettings.pathSepChar, c.pathSepChar);
        EXPECT_EQ(fsSettings.pathSepString, std::string(1, c.pathSepChar));
        EXPECT_EQ(fsSettings.remapNames, c.remapNames);
        EXPECT_EQ(fsSettings.maxExtension, c.maxExtension);
        EXPECT_EQ(fsSettings.maxName, c.maxName);
        EXPECT_EQ(fsSettings.maxStem, c.maxStem);
        EXPECT_EQ(fsSettings.mapFileOpen, c.mapFileOpen);
        // The flag and the handle must agree: a null mapFile exactly when mapFileOpen is false.
        EXPECT_EQ(fsSettings.mapFile != nullptr, c.mapFileOpen);
        EXPECT_EQ(fsSettings.mapSlashToDir, c.mapSlashToDir);
        EXPECT_EQ(fsSettings.hostOs, c.hostOs);
    }
}

TEST_F(ConfigTest, EveryHostKeywordNamesItsKind) {
    const std::vector<std::pair<const char*, int>> keywords = {
        {"UNIX", HOST_UNIX},       {"DOS", HOST_DOS}, {"MSDOS", HOST_DOS}, {"OS/2", HOST_OS2},
        {"OS2", HOST_OS2},         {"MAC", HOST_MAC}, {"unix", HOST_UNIX}, {"dos", HOST_DOS},
        {"msdos", HOST_DOS},       {"os2", HOST_OS2}, {"os/2", HOST_OS2},  {"mac", HOST_MAC},
        {"netrman", HOST_NETRMAN},
    };
    // Two starting values, because a keyword that was ignored would go unnoticed if the field
    // already held its kind. "UNIX" is proved by the start from HOST_NETRMAN, "netrman" by the
    // start from HOST_UNIX.
    for (int before : {HOST_UNIX, HOST_NETRMAN}) {
        for (const auto& [keyword, kind] : keywords) {
            SCOPED_TRACE(keyword);
            kw_ResetConfig();
            fsSettings.hostOs = before;
            Defaults(std::string("/files/host/os ") + keyword + "\n");
            fs_ReadSettings();
            EXPECT_EQ(fsSettings.hostOs, kind);
        }
    }
    // Keywords match in all capitals or all small letters, not mixed, and "netrman" in small
    // letters only. The empty string stands for a key without a value.
    for (const char* other : {"NETRMAN", "Dos", "os 2", "Unix", ""}) {
        SCOPED_TRACE(other);
        kw_ResetConfig();
        // Differs from the default HOST_DOS and from what "Dos" or "Unix" would give if they were
        // accepted, so an unchanged field can be told from a set one.
        fsSettings.hostOs = HOST_NETRMAN;
        Defaults(std::string("/files/host/os  ") + other + "\n");
        fs_ReadSettings();
        EXPECT_EQ(fsSettings.hostOs, HOST_NETRMAN);
    }
}

TEST_F(ConfigTest, MapFileNameIsTakenAsWritten) {
    // Not normalised: "$ARCH" stays in the name, and no architecture is decided.
    kw_WriteFile(dir / "$ARCH.map", "a b\n");
    Defaults("/files/mapfile @T@/$ARCH.map\n");
    env.set("VIVI_ARCHITECTURE", "first");
    fs_ReadSettings();
    EXPECT_TRUE(fsSettings.mapFileOpen);
    // Changed after the settings were read: had opening the map file looked up the architecture,
    // "first" would be fixed by now and the next check would fail.
    env.set("VIVI_ARCHITECTURE", "later");
    EXPECT_STREQ(path_ArchitectureName(), "later");
}

TEST_F(ConfigTest, UnrecognisedWordsLeaveFieldsAsTheyWere) {
    Defaults("/files/remapnames on\n/files/host/os unix\n/files/mapfile @T@/names.map\n");
    // Writing the file after Defaults is early enough, since the map is opened by fs_ReadSettings
    // and not when the defaults file is read.
    kw_WriteFile(dir / "names.map", "a b\n");
    fs_ReadSettings();
    EXPECT_TRUE(fsSettings.remapNames);
    EXPECT_TRUE(fsSettings.mapFileOpen);
    // Newer entries that mean nothing keep what the first reading set; a missing map file
    // closes the old one.
    Defaults("/files/remapnames maybe\n/files/host/os beos\n/files/mapfile @T@/gone.map\n");
    fs_ReadSettings();
    EXPECT_TRUE(fsSettings.remapNames);
    EXPECT_EQ(fsSettings.hostOs, HOST_UNIX);
    EXPECT_FALSE(fsSettings.mapFileOpen);
    EXPECT_EQ(fsSettings.mapFile, nullptr);
}

// --- normalisation ---

struct NormaliseCase {
    std::string name;
    std::string normalised;
};

// The result of path_Normalise belongs to the caller and is released with free. A null result is
// recorded as a failure and becomes "", so the caller can still compare; ASSERT_NE cannot be used
// here because the function returns a value.
std::string Normalised(const std::string& name) {
    char* out = path_Normalise(name.c_str());
    EXPECT_NE(out, nullptr);
    std::string text = out != nullptr ? out : "";
    std::free(out);
    return text;
}

TEST_F(ConfigTest, NamesAreNormalised) {
    // A single letter becomes a drive after two slashes, or after one to three slashes when a bar
    // follows it, but only if a slash comes next: "//c" and "/c|" stay. The letter keeps its case.
    // In "a$ARCHb%ARCHc$ARCHd" the "$ARCH" standing before a "%ARCH" is left alone, while the one
    // after it is replaced.
    const std::vector<NormaliseCase> cases = {
        {"//c/shaders", "c:/shaders"},
        {"/D|/x", "D:/x"},
        {"//e|/x", "e:/x"},
        {"///f|/x", "f:/x"},
        {"//c/", "c:/"},
        {"/c|", "/c|"},
        {"//c", "//c"},
        {"//D|//voriv/etc/diruruze.ini", "D://voriv/etc/diruruze.ini"},
        {"//server/share/x", "//server/share/x"},
        {"\\\\server\\share\\x", "\\\\server\\share\\x"},
        {"\\\\c\\x", "\\\\c\\x"}, // a network name, not a drive form
        {"//a/share", "a:/share"},
        {"//1/x", "//1/x"},
        {"x//c/y", "x//c/y"},
        {"////g|/x", "////g|/x"},
        {"c:/x", "c:/x"},
        {"lib/$ARCH/x", "lib/intelnt/x"},
        {"%ARCH%ARCH", "intelntintelnt"},
        {"a$ARCHb%ARCHc$ARCHd", "a$ARCHbintelntcintelntd"},
        {"$ARCH$ARCH", "intelntintelnt"},
        {"%arch$Arch%ARC", "%arch$Arch%ARC"},
        {"//c/$ARCH", "c:/intelnt"},
        {"plain/name.slo", "plain/name.slo"},
        {"", ""},
    };
    for (const NormaliseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Normalised(c.name), c.normalised);
    }
}

TEST_F(ConfigTest, ArchitectureFromTheEnvironmentOrTheDefaults) {
    struct ArchCase {
        // No value means the variable is unset, which lets the defaults decide. An empty string is
        // a set variable: it wins over the key and turns "lib/$ARCH/x" into "lib//x".
        std::optional<std::string> environment;
        const char* defaults;
        std::string arch;
    };
    const std::vector<ArchCase> cases = {
        {std::nullopt, "", "intelnt"},
        {std::nullopt, "/architecture/intelnt sparc\n", "sparc"},
        {"x86-64", "/architecture/intelnt sparc\n", "x86-64"},
        {"", "/architecture/intelnt sparc\n", ""},
        {std::nullopt, "/architecture/intelnt  \n", ""},
    };
    for (const ArchCase& c : cases) {
        SCOPED_TRACE(c.environment.value_or("(unset)") + " / " + c.defaults);
        // Also forgets the architecture chosen by the previous case; without this the first case's
        // "intelnt" would answer for the rest.
        kw_ResetConfig();
        env.put("VIVI_ARCHITECTURE", c.environment);
        Defaults(c.defaults);
        EXPECT_EQ(Normalised("lib/$ARCH/x"), "lib/" + c.arch + "/x");
        EXPECT_EQ(Normalised("%ARCH.x"), c.arch + ".x");
    }
}

TEST_F(ConfigTest, ArchitectureIsFixedOnFirstUse) {
    env.set("VIVI_ARCHITECTURE", "first");
    EXPECT_EQ(Normalised("plain"), "plain"); // no token: nothing is decided yet
    env.set("VIVI_ARCHITECTURE", "second");
    EXPECT_EQ(Normalised("$ARCH"), "second");
    env.set("VIVI_ARCHITECTURE", "third");
    // Once a token has been replaced, neither a changed variable nor a newly read key alters the
    // name.
    Defaults("/architecture/intelnt sparc\n");
    EXPECT_EQ(Normalised("%ARCH"), "second");
    EXPECT_STREQ(path_ArchitectureName(), "second");
}

// --- search paths ---

struct PathCase {
    const char* defaults;
    std::string value;
};

TEST_F(ConfigTest, SearchPathsAreBuiltFromTheirKeys) {
    // The path starts as ".:" plus the standard value, itself "." when not given. In the user's
    // value '&' stands for that starting path and '@' for the standard value, but one character at
    // most is replaced, and '&' goes first wherever it stands: "@:&" gives "@:.:.". The ':' of the
    // starting path remains when another separator is configured, so "&;/x" gives ".:/opt;/x".
    const std::vector<PathCase> cases = {
        {"", ".:."},
        {"/standardshaderpath /opt/shaders\n", ".:/opt/shaders"},
        {"/standardshaderpath /opt/shaders\n/shaderpath &:/mine\n", ".:/opt/shaders:/mine"},
        {"/standardshaderpath /opt/shaders\n/shaderpath /mine:@\n", "/mine:/opt/shaders"},
        {"/standardshaderpath /opt/shaders\n/shaderpath /mine\n", "/mine"},
        {"/standardshaderpath /opt/shaders\n/shaderpath &:@\n", ".:/opt/shaders:@"},
        {"/shaderpath &:&\n", ".:.:&"},
        {"/shaderpath @:&\n", "@:.:."},
        {"/shaderpath @:@\n", ".:@"},
        {"/shaderpath &:lib\n", ".:.:lib"},
        {"/shaderpath  \n", ""},
        {"/standardshaderpath /s\n/files/mapslashtodir on\n/files/char/dir \\\n"
         "/shaderpath &:/a/b\n",
         ".:\\s:\\a\\b"},
        {"/standardshaderpath /s\n/files/mapslashtodir on\n/shaderpath /a/b:@\n", "/a/b:/s"},
        {"/standardshaderpath /opt\n/files/char/path ;\n", ".:/opt"},
        {"/standardshaderpath /opt\n/files/char/path ;\n/shaderpath &;/x\n", ".:/opt;/x"},
        {"/standardvfxmasterpath /v\n/vfxmasterpath /w\n", ".:."},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.defaults);
        kw_ResetConfig();
        Defaults(c.defaults);
        // Must precede shader_InitPath, which turns slashes into the configured directory
        // character when mapslashtodir is on.
        fs_ReadSettings();
        shader_InitPath();
        // Stops the test here, as building a std::string from a null pointer is undefined.
        ASSERT_NE(shaderPath.value, nullptr);
        EXPECT_EQ(std::string(shaderPath.value), c.value);
    }
}

TEST_F(ConfigTest, VfxPathsUseTheirOwnKeys) {
    Defaults("/standardvfxmasterpath /vm\n/vfxmasterpath &:/m\n/standardvfxinstancepath /vi\n"
             "/vfxinstancepath /i:@\n/shaderpath /shaders\n");
    vfx_InitPaths();
    EXPECT_STREQ(vfxMasterPath.value, ".:/vm:/m");
    EXPECT_STREQ(vfxMasterPath.standard, "/vm");
    EXPECT_STREQ(vfxInstancePath.value, "/i:/vi");
    EXPECT_STREQ(vfxInstancePath.standard, "/vi");
    // The database does hold a /shaderpath entry, but vfx_InitPaths leaves the shader path unset.
    EXPECT_EQ(shaderPath.value, nullptr);
}

TEST_F(ConfigTest, SetSubstitutesOnlyWhatThePathHas) {
    SearchPath path = {nullptr, "/k", nullptr, "/sk"};
    // Neither a value nor a standard value: both characters are plain.
    ASSERT_EQ(path_Set(&path, "&:@"), &path);
    EXPECT_STREQ(path.value, "&:@");
    std::free(path.value);
    // Returns the path to having no value, which the next step relies on, and keeps path_Set from
    // seeing the freed pointer.
    path.value = nullptr;
    path.standard = strdup("/std");
    // No value yet: '&' stays, the first '@' becomes the standard value.
    ASSERT_EQ(path_Set(&path, "&:@:@"), &path);
    EXPECT_STREQ(path.value, "&:/std:@");
    // '&' now brings in the whole old value "&:/std:@". The inserted text is not searched again,
    // so its own '&' and '@' remain.
    ASSERT_EQ(path_Set(&path, "x:&"), &path);
    EXPECT_STREQ(path.value, "x:&:/std:@");
    // A null text is refused with a null result, and the value stays as it was.
    EXPECT_EQ(path_Set(&path, nullptr), nullptr);
    EXPECT_STREQ(path.value, "x:&:/std:@");
    std::free(path.value);
    std::free(path.standard);
}

} // namespace
