// Opening along a search path: which candidate opens, direct opens, creating, remapping,
// shortening and the map file with its index.
#include "support/configstate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

class OpenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kw_ClearConfigEnvironment(env);
        kw_ResetConfig();
    }
    void TearDown() override {
        kw_ResetConfig();
        std::free(path.value);
    }
    void SetPath(const std::string& value) {
        std::free(path.value);
        path.value = strdup(value.c_str());
    }
    // Opens name along the test's path; the whole content read, or "<code>" on failure.
    std::string OpenAndRead(const std::string& name, unsigned flags = OPEN_READ) {
        ByteStream* stream = reinterpret_cast<ByteStream*>(&stream); // must be replaced
        int code = path_OpenBuffered(&path, name.c_str(), flags, &stream);
        if (code != BS_OK) {
            EXPECT_EQ(stream, nullptr);
            return "<" + std::to_string(code) + ">";
        }
        std::string text;
        for (int c = bs_GetByte(stream); c >= 0; c = bs_GetByte(stream))
            text += static_cast<char>(c);
        EXPECT_EQ(bs_Close(stream), BS_OK);
        return text;
    }
    EnvGuard env;
    TempDir dir;
    SearchPath path = {nullptr, "/testpath", nullptr, "/standardtestpath"};
};

TEST_F(OpenTest, FirstElementHoldingTheNameIsOpened) {
    kw_WriteFile(dir / "a/x.slo", "x in a");
    kw_WriteFile(dir / "b/x.slo", "x in b");
    kw_WriteFile(dir / "b/y.slo", "y in b");
    kw_WriteFile(dir / "c/y.slo", "y in c");
    kw_WriteFile(dir / "c/sub/z.slo", "z in c/sub");
    kw_WriteFile(dir / "x.slo", "x in the current directory");
    ChdirGuard cd(dir.path);
    struct Case {
        std::string value;
        std::string name;
        std::string content;
    };
    const std::vector<Case> cases = {
        {dir / "a:" + dir / "b:" + dir / "c", "x.slo", "x in a"},
        {dir / "b:" + dir / "a", "x.slo", "x in b"},
        {dir / "a:" + dir / "b:" + dir / "c", "y.slo", "y in b"},
        {dir / "c:" + dir / "b", "y.slo", "y in c"},
        {dir / "a:" + dir / "c", "sub/z.slo", "z in c/sub"},
        {dir / "a:" + dir / "b", "z.slo", "<-5>"},
        {dir / "a:.", "y.slo", "<-5>"},
        {".:" + dir / "a", "x.slo", "x in the current directory"},
        {dir / "b:.", "x.slo", "x in b"},
        // Doubled, leading and trailing separators give no empty element.
        {"::" + dir / "none::" + dir / "b::", "x.slo", "x in b"},
        {"::" + dir / "none::", "x.slo", "<-5>"},
        {":", "x.slo", "<-5>"},
        // Nor does a run of three: an empty element would look in "/", where dev/null is.
        {":::" + dir / "b", "dev/null", "<-5>"},
        {dir / "a:::" + dir / "b", "dev/null", "<-5>"},
        {dir / "a:::", "dev/null", "<-5>"},
        {":::", "dev/null", "<-5>"},
        {"", "x.slo", "<-5>"},
        // An absolute name is opened as it stands.
        {dir / "b", dir / "a/x.slo", "x in a"},
        {dir / "b", dir / "c/x.slo", "<-5>"},
        // The candidate is normalised.
        {dir / "%ARCH", "x.slo", "<-5>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value + " / " + c.name);
        SetPath(c.value);
        EXPECT_EQ(OpenAndRead(c.name), c.content);
    }
}

TEST_F(OpenTest, TokensInElementsAreReplaced) {
    env.set("VIVI_ARCHITECTURE", "arch");
    kw_WriteFile(dir / "lib/arch/x.slo", "x for arch");
    SetPath(dir / "lib/$ARCH");
    EXPECT_EQ(OpenAndRead("x.slo"), "x for arch");
}

TEST_F(OpenTest, OneLetterElementIsJoinedWithTheNextAsADriveLetter) {
    // On this host "q:sub" is an ordinary relative directory name; the drive form shows up
    // as the candidate q:sub/NAME.
    kw_WriteFile(dir / "q:sub/f.slo", "in q:sub");
    kw_WriteFile(dir / "q/f.slo", "in q");
    kw_WriteFile(dir / "sub/f.slo", "in sub");
    kw_WriteFile(dir / "c:\\x\\y.slo", "backslashes are plain characters");
    ChdirGuard cd(dir.path);
    struct Case {
        std::string value;
        std::string name;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"q:sub", "f.slo", "in q:sub"},
        {"none:q:sub", "f.slo", "in q:sub"},
        {"q", "f.slo", "in q"}, // no next element: the letter alone
        {"sub:q", "f.slo", "in sub"},
        {"q::sub", "f.slo", "in q:sub"}, // the run of separators counts as one
        {".", "c:\\x\\y.slo", "backslashes are plain characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value + " / " + c.name);
        SetPath(c.value);
        EXPECT_EQ(OpenAndRead(c.name), c.content);
    }
}

TEST_F(OpenTest, LongPathsAndNamesAreUsedWhole) {
    std::string deep = dir.path;
    while (deep.size() < 400)
        deep += "/long-directory-name";
    std::string name(200, 'n');
    name += ".slo";
    kw_WriteFile(deep + "/" + name, "found");
    SetPath(dir / "none:" + deep);
    EXPECT_EQ(OpenAndRead(name), "found");
}

TEST_F(OpenTest, GzipContentIsDecoded) {
    kw_WriteFile(dir / "g.slo", kw_Gzip("decoded text"));
    SetPath(dir.path);
    EXPECT_EQ(OpenAndRead("g.slo"), "decoded text");
}

TEST_F(OpenTest, BadArgumentsAreRefused) {
    SetPath(dir.path);
    ByteStream* stream = nullptr;
    EXPECT_EQ(path_Open(&path, nullptr, OPEN_READ, &stream), BS_NONAME);
    EXPECT_EQ(path_Open(&path, "", OPEN_READ, &stream), BS_NONAME);
    EXPECT_EQ(stream, nullptr);
    // No place for the stream: refused before anything is opened, so nothing is removed.
    kw_WriteFile(dir / "keep.txt", "kept");
    EXPECT_EQ(path_Open(&path, (dir / "keep.txt").c_str(), OPEN_WRITE | OPEN_CREATE, nullptr),
              BS_BADARG);
    EXPECT_EQ(kw_ReadFile(dir / "keep.txt"), "kept");
}

TEST_F(OpenTest, WithoutAPathValueTheNameIsOpenedDirectly) {
    kw_WriteFile(dir / "x.slo", "here");
    ChdirGuard cd(dir.path);
    EXPECT_EQ(OpenAndRead("x.slo"), "here");
    ByteStream* stream = nullptr;
    ASSERT_EQ(path_OpenBuffered(nullptr, "x.slo", OPEN_READ, &stream), BS_OK);
    bs_Close(stream);
}

// Writes text through the descriptor of an open made with flags.
int WriteThrough(SearchPath* path, const std::string& name, unsigned flags,
                 const std::string& text) {
    ByteStream* stream = nullptr;
    int code = path_Open(path, name.c_str(), flags, &stream);
    if (code != BS_OK)
        return code;
    EXPECT_EQ(stream->gz, nullptr);
    if (!text.empty()) {
        EXPECT_EQ(write(stream->fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    bs_Close(stream);
    return code;
}

TEST_F(OpenTest, WritingOpensAreNeverSearched) {
    kw_WriteFile(dir / "elsewhere/w.txt", "elsewhere");
    kw_WriteFile(dir / "work/w.txt", "old content");
    ChdirGuard cd(dir / "work");
    SetPath(dir / "elsewhere");
    // Write-only without creating: the current directory's file, not truncated.
    ASSERT_EQ(WriteThrough(&path, "w.txt", OPEN_WRITE, "NEW"), BS_OK);
    EXPECT_EQ(kw_ReadFile(dir / "work/w.txt"), "NEW content");
    EXPECT_EQ(kw_ReadFile(dir / "elsewhere/w.txt"), "elsewhere");
    // Write-only on a missing file without creating fails and makes nothing.
    EXPECT_EQ(WriteThrough(&path, "missing.txt", OPEN_WRITE, "x"), BS_NOFILE);
    struct stat info {};
    EXPECT_NE(stat("missing.txt", &info), 0);
    // Creating opens start a new, empty file in the current directory.
    ASSERT_EQ(WriteThrough(&path, "w.txt", OPEN_WRITE | OPEN_CREATE, "fresh"), BS_OK);
    EXPECT_EQ(kw_ReadFile(dir / "work/w.txt"), "fresh");
    ASSERT_EQ(WriteThrough(&path, "w.txt", OPEN_WRITE | OPEN_CREATE | OPEN_APPEND, "again"), BS_OK);
    EXPECT_EQ(kw_ReadFile(dir / "work/w.txt"), "again");
    ASSERT_EQ(WriteThrough(&path, "n.txt", OPEN_READ | OPEN_CREATE, ""), BS_OK);
    EXPECT_EQ(stat("n.txt", &info), 0);
    EXPECT_EQ(kw_ReadFile(dir / "elsewhere/w.txt"), "elsewhere");
}

TEST_F(OpenTest, ReadWriteOpensAreSearched) {
    kw_WriteFile(dir / "elsewhere/rw.txt", "abc");
    ChdirGuard cd(dir.path);
    SetPath(dir / "elsewhere");
    ASSERT_EQ(WriteThrough(&path, "rw.txt", OPEN_READ | OPEN_WRITE, "X"), BS_OK);
    EXPECT_EQ(kw_ReadFile(dir / "elsewhere/rw.txt"), "Xbc");
}

TEST_F(OpenTest, AppendWithoutCreateKeepsTheContent) {
    kw_WriteFile(dir / "a.txt", "start");
    ASSERT_EQ(WriteThrough(&path, dir / "a.txt", OPEN_WRITE | OPEN_APPEND, "+end"), BS_OK);
    EXPECT_EQ(kw_ReadFile(dir / "a.txt"), "start+end");
}

TEST_F(OpenTest, CreatingReplacesLinksInsteadOfFollowingThem) {
    kw_WriteFile(dir / "target.txt", "target");
    ASSERT_EQ(symlink((dir / "target.txt").c_str(), (dir / "sym.txt").c_str()), 0);
    ASSERT_EQ(link((dir / "target.txt").c_str(), (dir / "hard.txt").c_str()), 0);
    ASSERT_EQ(WriteThrough(&path, dir / "sym.txt", OPEN_WRITE | OPEN_CREATE, "new sym"), BS_OK);
    ASSERT_EQ(WriteThrough(&path, dir / "hard.txt", OPEN_WRITE | OPEN_CREATE, "new hard"), BS_OK);
    EXPECT_EQ(kw_ReadFile(dir / "target.txt"), "target");
    EXPECT_EQ(kw_ReadFile(dir / "sym.txt"), "new sym");
    EXPECT_EQ(kw_ReadFile(dir / "hard.txt"), "new hard");
    struct stat info {};
    ASSERT_EQ(lstat((dir / "sym.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(OpenTest, CreatedFilesGetReadWriteForAllLessTheMask) {
    mode_t old = umask(022);
    ASSERT_EQ(WriteThrough(&path, dir / "made.txt", OPEN_WRITE | OPEN_CREATE, ""), BS_OK);
    umask(old);
    struct stat info {};
    ASSERT_EQ(stat((dir / "made.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(OpenTest, CreatingWhereTheOldFileCannotBeRemovedFails) {
    // A directory of that name is not removed; the exclusive creation then fails.
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    kw_WriteFile(dir / "d/inside", "inside");
    EXPECT_EQ(WriteThrough(&path, dir / "d", OPEN_WRITE | OPEN_CREATE, "x"), BS_NOFILE);
    EXPECT_EQ(kw_ReadFile(dir / "d/inside"), "inside");
}

TEST_F(OpenTest, CreatingNeverRemovesADirectory) {
    // Not even an empty one: only a file of that name is replaced.
    ASSERT_EQ(mkdir((dir / "empty").c_str(), 0755), 0);
    EXPECT_EQ(WriteThrough(&path, dir / "empty", OPEN_WRITE | OPEN_CREATE, "x"), BS_NOFILE);
    struct stat info {};
    ASSERT_EQ(stat((dir / "empty").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(OpenTest, DirectoriesNeverOpenAsFiles) {
    // A directory that has the name of the file is passed over, as the file is not there.
    ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "a/x.slo").c_str(), 0755), 0);
    kw_WriteFile(dir / "b/x.slo", "x in b");
    SetPath(dir / "a:" + dir / "b");
    EXPECT_EQ(OpenAndRead("x.slo"), "x in b");
    SetPath(dir / "a");
    EXPECT_EQ(OpenAndRead("x.slo"), "<-5>");
    EXPECT_EQ(OpenAndRead(dir / "a/x.slo"), "<-5>");
    EXPECT_EQ(OpenAndRead(dir / "a/x.slo", OPEN_READ | OPEN_WRITE), "<-5>");
}

TEST_F(OpenTest, TooManyOpenFilesStopsTheSearch) {
    kw_WriteFile(dir / "b/early/x.slo", "x in b");
    // The probe fills its descriptor table, then opens along "none:b/$ARCH" with
    // VIVI_ARCHITECTURE=early; afterwards the architecture name shows whether the second
    // element was ever normalised.
    ChildOptions options;
    options.env = {"VIVI_ARCHITECTURE=early"};
    options.limitResource = RLIMIT_NOFILE;
    options.limitValue = 32;
    std::vector<std::string> search = {KW_EMFILE_PROBE, "search", dir / "none:" + dir / "b/$ARCH",
                                       "x.slo"};
    ChildResult result = kw_Run(search, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "full: -13 late\nfree: 0 early\n");

    std::vector<std::string> direct = {KW_EMFILE_PROBE, "direct", dir / "b/early/x.slo"};
    result = kw_Run(direct, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "full: -13\nfree: 0\n");
}

// --- names ---

TEST_F(OpenTest, AbsoluteNamesAndBaseNamesByHostKind) {
    struct Case {
        int hostOs;
        char dirChar;
        const char* name;
        bool absolute;
        const char* base;
    };
    const std::vector<Case> cases = {
        {HOST_DOS, '/', "c:/x/y.slo", true, "y.slo"},
        {HOST_DOS, '/', "c:\\x\\y.slo", false, "\\x\\y.slo"},
        {HOST_DOS, '/', "/x/y.slo", true, "y.slo"},
        {HOST_DOS, '/', "x/y.slo", false, "y.slo"},
        {HOST_DOS, '/', "c:y.slo", false, "y.slo"},
        {HOST_DOS, '\\', "c:\\x\\y.slo", true, "y.slo"},
        {HOST_OS2, '/', "d:/y", true, "y"},
        {HOST_UNIX, '/', "/x/y", true, "y"},
        {HOST_UNIX, '/', "c:/x", false, "x"},
        {HOST_UNIX, '/', "c:y", false, "c:y"},
        {HOST_MAC, ':', "disk:dir:file", true, "file"},
        {HOST_MAC, ':', "file", false, "file"},
        {HOST_MAC, '/', "a:b", true, "a:b"},
        {HOST_MAC, '/', "a/b", true, "b"},
        {HOST_NETRMAN, '/', "host:file", true, "host:file"},
        {HOST_NETRMAN, '/', "/file", true, "file"},
        {HOST_NETRMAN, '/', "dir/file", false, "file"},
        {HOST_DOS, '/', "", false, ""},
    };
    // On this host '\\' is an ordinary character of a name.
    EXPECT_FALSE(fsSettings.backslashSeparates);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fsSettings.hostOs = c.hostOs;
        fsSettings.dirChar = c.dirChar;
        EXPECT_EQ(path_IsAbsolute(c.name), c.absolute);
        EXPECT_STREQ(path_BaseName(c.name), c.base);
    }
}

// The Windows program's rule: '\\' separates as the directory character does, for every
// host kind and directory character.
TEST_F(OpenTest, BackslashSeparatesInWindowsNames) {
    struct Case {
        int hostOs;
        char dirChar;
        const char* name;
        bool absolute;
        const char* base;
    };
    const std::vector<Case> cases = {
        {HOST_DOS, '/', "C:\\tmp\\lib\\matte.slo", true, "matte.slo"},
        {HOST_DOS, '/', "z:\\matte.slo", true, "matte.slo"},
        {HOST_DOS, '/', "\\lib\\matte.slo", true, "matte.slo"},
        {HOST_DOS, '/', "\\\\server\\share\\matte.slo", true, "matte.slo"},
        {HOST_DOS, '/', "lib\\matte.slo", false, "matte.slo"},
        {HOST_DOS, '/', "lib/sub\\matte.slo", false, "matte.slo"},
        {HOST_DOS, '/', "lib\\sub/matte.slo", false, "matte.slo"},
        {HOST_DOS, '/', "c:matte.slo", false, "matte.slo"},
        {HOST_DOS, '/', "c:/lib/matte.slo", true, "matte.slo"},
        {HOST_DOS, '/', "lib\\", false, ""},
        {HOST_DOS, '\\', "c:\\lib\\matte.slo", true, "matte.slo"},
        {HOST_OS2, '/', "d:\\y", true, "y"},
        {HOST_UNIX, '/', "C:\\lib\\matte.slo", true, "matte.slo"},
        {HOST_UNIX, '/', "\\matte.slo", true, "matte.slo"},
        {HOST_UNIX, '/', "lib\\matte.slo", false, "matte.slo"},
        {HOST_UNIX, '/', "c:/x", false, "x"},
        {HOST_UNIX, ':', "C:\\x", true, "x"},
        {HOST_MAC, ':', "dir\\file", true, "file"},
        {HOST_NETRMAN, '/', "dir\\file", false, "file"},
        {HOST_NETRMAN, '/', "\\file", true, "file"},
        {HOST_DOS, '/', "", false, ""},
    };
    fsSettings.backslashSeparates = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fsSettings.hostOs = c.hostOs;
        fsSettings.dirChar = c.dirChar;
        EXPECT_EQ(path_IsAbsolute(c.name), c.absolute);
        EXPECT_STREQ(path_BaseName(c.name), c.base);
    }
}

// An absolute Windows name is opened as it stands, not searched for; a relative one with a
// '\\' is. (On this host the names are single files of the current directory.)
TEST_F(OpenTest, WindowsNamesAreOpenedOrSearchedByTheirForm) {
    kw_WriteFile(dir / "work/C:\\lib\\x.slo", "as it stands");
    kw_WriteFile(dir / "a/C:\\lib\\x.slo", "searched for");
    kw_WriteFile(dir / "a/lib\\x.slo", "relative, searched for");
    ChdirGuard cd(dir / "work");
    SetPath(dir / "a");
    EXPECT_EQ(OpenAndRead("C:\\lib\\x.slo"), "searched for");
    fsSettings.backslashSeparates = true;
    EXPECT_EQ(OpenAndRead("C:\\lib\\x.slo"), "as it stands");
    EXPECT_EQ(OpenAndRead("lib\\x.slo"), "relative, searched for");
}

TEST_F(OpenTest, NamesAreShortenedToTheHostLimits) {
    struct Case {
        int maxName;
        int maxExtension;
        std::string name;
        std::string remapped;
    };
    const std::string n254(254, 'n');
    const std::vector<Case> cases = {
        {12, 3, "verylongname.html", "verylong.htm"},
        {12, 3, "ab.html", "ab.html"},
        {12, 3, "abcdefghijklmn", "abcdefghijkl"},
        {12, 3, "a.b.c.d", "a.b.c.d"},
        {12, 3, "some/dir/verylongname.html", "some/dir/verylong.htm"},
        {12, 3, "c:verylongname.html", "c:verylong.htm"},
        {12, 3, "verylongname.h", "verylong.h"},
        {12, 3, "x.verylongextension", "x.verylongex"},
        {8, 0, "longfilename.txt", "long.txt"},
        {8, 0, "abcdefghij", "abcdefgh"},
        {8, 0, "short.txt", "shor.txt"},
        {8, 0, "abcd.txt", "abcd.txt"},
        {4, 0, "a.html", "a.ht"}, // an extension longer than the whole name: cut at 4
        {4, -1, "abcdef.ghijk", "abcd"},
        {254, 3, n254, n254},
        {254, 3, n254 + "xyz", n254},
        {2, 3, "abc.d", ".d"}, // a stem limit below zero keeps the name inside its bounds
        {-1, 3, "abc.d", ""},
        {0, 0, "abc", ""},
        {12, 3, "//c/verylongname.html", "c:/verylong.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxName) + "/" + std::to_string(c.maxExtension) + " " +
                     c.name);
        fsSettings.maxName = c.maxName;
        fsSettings.maxExtension = c.maxExtension;
        fsSettings.maxStem = c.maxName - c.maxExtension - 1;
        EXPECT_EQ(std::string(path_RemapName(c.name.c_str())), c.remapped);
    }
}

TEST_F(OpenTest, OnlyTheBaseNameOfAWindowsNameIsShortened) {
    fsSettings.maxName = 8;
    fsSettings.maxExtension = 3;
    fsSettings.maxStem = 4;
    EXPECT_STREQ(path_RemapName("lib\\longname.txt"), "lib\\.txt");
    fsSettings.backslashSeparates = true;
    EXPECT_STREQ(path_RemapName("lib\\longname.txt"), "lib\\long.txt");
    EXPECT_STREQ(path_RemapName("\\\\server\\share\\longname.txt"), "\\\\server\\share\\long.txt");
}

TEST_F(OpenTest, SlashesBecomeTheDirectoryCharacterWhenMapped) {
    fsSettings.mapSlashToDir = true;
    fsSettings.dirChar = '\\';
    fsSettings.maxName = 8;
    fsSettings.maxExtension = 3;
    fsSettings.maxStem = 4;
    EXPECT_STREQ(path_RemapName("a/b/longname.txt"), "a\\b\\long.txt");
}

TEST_F(OpenTest, RemappingGrowsTheBufferForLongerResults) {
    env.set("VIVI_ARCHITECTURE", std::string(200, 'A'));
    const char* first = path_RemapName("x");
    EXPECT_STREQ(first, "x");
    EXPECT_EQ(std::string(path_RemapName("$ARCH/$ARCH")),
              std::string(200, 'A') + "/" + std::string(200, 'A'));
}

TEST_F(OpenTest, RemapNamesAppliesToEveryOpen) {
    kw_WriteFile(dir / "verylong.htm", "shortened");
    SetPath(dir.path);
    fsSettings.remapNames = true;
    fsSettings.maxName = 12;
    fsSettings.maxStem = 8;
    EXPECT_EQ(OpenAndRead("verylongname.html"), "shortened");
}

// --- the map file ---

class MapTest : public OpenTest {
  protected:
    void OpenMap(const std::string& content) {
        kw_WriteFile(dir / "names.map", content);
        std::string defaults = dir / "defaults.ini";
        kw_WriteFile(defaults, "/files/mapfile " + dir / "names.map\n");
        dflt_ReadFile(defaults.c_str());
        fs_ReadSettings();
        ASSERT_TRUE(fsSettings.mapFileOpen);
    }
    // Lines read from the map file by one lookup, and its answer.
    std::pair<long, std::string> Lookup(const char* base) {
        char line[256];
        long before = path_MapLinesRead();
        char* word = path_MapLookup(base, line);
        return {path_MapLinesRead() - before, word != nullptr ? word : "(none)"};
    }
};

TEST_F(MapTest, NamesAreMappedThroughTheFile) {
    const std::string longKey(255, 'k');
    OpenMap("# comment\n"
            "plastic.slo mapped.slo\n"
            "abs.slo   /lib/x.slo  ignored words\n"
            "\tnosecond.slo\n"
            "verylongname.html\n"
            "plastic.slo second.slo\n" +
            longKey +
            "kkkkk v.slo\n"
            "CaseSensitive.slo c.slo\r\n");
    fsSettings.maxName = 12;
    fsSettings.maxExtension = 3;
    fsSettings.maxStem = 8;
    struct Case {
        const char* name;
        const char* remapped;
    };
    const std::vector<Case> cases = {
        {"dir/plastic.slo", "dir/mapped.slo"},
        {"plastic.slo", "mapped.slo"},
        {"abs.slo", "/lib/x.slo"},
        {"dir/abs.slo", "/lib/x.slo"},
        {"nosecond.slo", "nosecond.slo"},
        {"verylongname.html", "verylong.htm"}, // maps to nothing: only shortened
        {"other/verylongname.html", "other/verylong.htm"},
        {"kkkkk", "v.slo"}, // the rest of a line longer than 255 characters
        {"CaseSensitive.slo", "c.slo"},
        {"casesensitive.slo", "casesens.slo"},
        {"#", "#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(path_RemapName(c.name), c.remapped);
    }
}

TEST_F(MapTest, TheFileIsReadOnceForEveryLookup) {
    OpenMap("# header\n"
            "alpha.slo a1.slo\n"
            "beta.slo b1.slo\n"
            "\n"
            "gamma.slo g1.slo\n"
            "!bang.slo x.slo\n");
    using Read = std::pair<long, std::string>;
    EXPECT_EQ(Lookup("zeta.slo"), Read(6, "(none)")); // the first lookup reads every line
    EXPECT_EQ(Lookup("gamma.slo"), Read(0, "g1.slo"));
    EXPECT_EQ(Lookup("alpha.slo"), Read(0, "a1.slo"));
    EXPECT_EQ(Lookup("!bang.slo"), Read(0, "x.slo"));
    EXPECT_EQ(Lookup("zulu.slo"), Read(0, "(none)"));
    EXPECT_EQ(Lookup("beta.slo"), Read(0, "b1.slo"));
    EXPECT_EQ(Lookup("# header"), Read(0, "(none)"));

    // Reading the settings again reads the file again, as it is now.
    kw_WriteFile(dir / "names.map", "zulu.slo z1.slo\n");
    fs_ReadSettings();
    EXPECT_EQ(Lookup("zulu.slo"), Read(1, "z1.slo"));
    EXPECT_EQ(Lookup("alpha.slo"), Read(0, "(none)"));
}

// The first line with the key answers, with its second word or with none; each piece of
// at most 255 characters is a line of its own.
TEST_F(MapTest, TheFirstLineOfAKeyAnswers) {
    const std::string k255(255, 'k');
    OpenMap("dup.slo\n"
            "dup.slo later.slo\n"
            "twice.slo first.slo\n"
            "twice.slo second.slo\n"
            "  # hidden.slo h.slo\n"
            "#hash.slo h.slo\n"
            "hidden.slo visible.slo\n"
            "tab.slo\t\tt.slo\n"
            "cr.slo c.slo\r\n" +
            k255 + " piece.slo\n" + // the key alone; " piece.slo" is the next piece
            k255 + " never.slo\n" + "piece.slo p2.slo\n" + std::string("nul.slo\0n.slo\n", 14) +
            "nul.slo n2.slo\n" + "last.slo l.slo"); // no line end
    using Read = std::pair<long, std::string>;
    struct Case {
        const char* base;
        const char* word;
    };
    const std::string piece = k255;
    const std::vector<Case> cases = {
        {"dup.slo", "(none)"},
        {"twice.slo", "first.slo"},
        {"hidden.slo", "visible.slo"},
        {"#hash.slo", "(none)"},
        {"tab.slo", "t.slo"},
        {"cr.slo", "c.slo"},
        {piece.c_str(), "(none)"},
        {"piece.slo", "(none)"},
        {"never.slo", "(none)"},
        {"nul.slo", "(none)"},
        {"n.slo", "(none)"},
        {"last.slo", "l.slo"},
        {"", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(Lookup(c.base).second, c.word);
    }
    EXPECT_EQ(Lookup("dup.slo"), Read(0, "(none)"));
}

// Without memory for the index, every lookup reads the file from its start: the answers
// stay the same, only the reading is repeated.
TEST_F(MapTest, WithoutMemoryForTheIndexTheFileIsReadForEachLookup) {
    if (kw_UnderAddressSanitizer())
        GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
    const int lines = 400000;
    std::string map = "early.slo e1.slo\n";
    for (int i = 0; i < lines - 2; ++i)
        map += "k" + std::to_string(i) + ".slo v" + std::to_string(i) + ".slo\n";
    map += "late.slo l1.slo\n";
    kw_WriteFile(dir / "big.map", map);
    const std::vector<std::string> probe = {KW_MAP_PROBE,  dir / "big.map", "late.slo",
                                            "missing.slo", "early.slo",     "k7.slo"};
    const std::string answers = "late.slo l1.slo\nmissing.slo -\nearly.slo e1.slo\nk7.slo v7.slo\n";

    ChildResult whole = kw_Run(probe, ChildOptions{});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out, answers + "lines " + std::to_string(lines) + "\n");

    ChildOptions options;
    options.limitResource = RLIMIT_AS;
    options.limitValue = 16ULL << 20;
    ChildResult scanned = kw_Run(probe, options);
    EXPECT_EQ(scanned.status, 0) << scanned.err;
    ASSERT_EQ(scanned.out.substr(0, answers.size()), answers);
    // Part of the file, for the index that could not be made; then the whole file for each
    // of the two names on its last line or on none, and a few lines for the others.
    long read = std::stol(scanned.out.substr(answers.size() + 6));
    EXPECT_GT(read, 2L * lines + 2);
    EXPECT_LT(read, 3L * lines + 2);
}

TEST_F(MapTest, WithoutAMapFileNothingIsLookedUp) {
    EXPECT_EQ(Lookup("a.slo"), std::make_pair(0L, std::string("(none)")));
}

} // namespace
