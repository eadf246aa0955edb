// The chain of defaults files: which candidates are read, in which order, what wins, and
// what dump mode prints.
#include "defaults/defaults_internal.h"
#include "support/configstate.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The loader tries this fixed path when RMANCONFIG, the profile and ZEVIZADU are all absent. A
// real file here would change what the tests expect.
const char* const BUILTIN_INSTALL_FILE = "/usr/local/voriv/etc/diruruze.ini";

// What ProfileAnswer hands out. It is a global because the lookup is a plain function with no
// context argument, so SetUp has to clear what an earlier test left.
std::string g_profileValue;

// Answers just the exact section, key and buffer size of 255; a loader that asked for anything
// else would see no profile and fail the tests. The value is cut to size - 1 characters to leave
// room for the terminator, and an empty value counts as no answer.
bool ProfileAnswer(const char* section, const char* key, char* buffer, int size) {
    if (std::string(section) != "Vidaz" || std::string(key) != "DODEDIZIV" || size != 255)
        return false;
    std::string value = g_profileValue.substr(0, static_cast<size_t>(size) - 1);
    std::copy(value.begin(), value.end(), buffer);
    buffer[value.size()] = '\0';
    return !value.empty();
}

// A defaults file that names itself in "/source" and in a key of its own.
std::string FileFor(const std::string& label) {
    // With the label "rdir" this gives "/source rdir" and "/from/rdir yes". All files share
    // "/source", so its value names the winner, while the "/from/" key shows that a file was read
    // even if a later one overrode it.
    return "/source " + label + "\n/from/" + label + " yes\n";
}

std::string DumpOfFile(const std::string& path, const std::string& label) {
    return "Defaults from " + path + ":\n default: /source  value: " + label +
           "\n default: /from/" + label + "  value: yes\n";
}

// Builds a tree with one file per candidate; each test then selects among them through the
// environment, the profile value and the current directory.
class ChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kw_ClearConfigEnvironment(env);
        kw_ResetConfig();
        root = tree.path;
        kw_WriteFile(root + "/config/named.ini", FileFor("rmanconfig"));
        // On a POSIX system the backslashes are ordinary characters, so this is a single file
        // directly in root whose name starts with "profile". The loader appends
        // "\system\diruruze.ini" to the profile value, which gives the same name.
        kw_WriteFile(root + "/profile\\system\\diruruze.ini", FileFor("profile"));
        kw_WriteFile(root + "/inst/etc/diruruze.ini", FileFor("install"));
        kw_WriteFile(root + "/rdir/diruruze.ini", FileFor("rdir"));
        kw_WriteFile(root + "/home/.diruruze.ini", FileFor("homedot"));
        kw_WriteFile(root + "/home/diruruze.ini", FileFor("home"));
        kw_WriteFile(root + "/work/diruruze.ini", FileFor("work"));
        g_profileValue.clear();
    }
    // A database left filled would make the next dflt_Load return without reading anything.
    void TearDown() override { kw_ResetConfig(); }
    EnvGuard env;
    TempDir tree;
    std::string root;
};

// Every combination of RMANCONFIG, the profile, ZEVIZADU, RDIR and HOME.
TEST_F(ChainTest, EveryCombinationReadsItsCandidatesInOrder) {
    struct stat info {};
    // The rounds without RMANCONFIG, profile and ZEVIZADU expect this file to be reported as
    // missing, which cannot hold where it exists.
    if (stat(BUILTIN_INSTALL_FILE, &info) == 0)
        GTEST_SKIP() << BUILTIN_INSTALL_FILE << " exists on this machine";
    ChdirGuard cd(root + "/work");
    // Five switches give 32 rounds. Mask 21 (binary 10101), for example, sets RMANCONFIG, ZEVIZADU
    // and HOME: rmanconfig, homedot, home and work are read, but not install, because RMANCONFIG
    // shuts out the installation.
    for (int mask = 0; mask < 32; ++mask) {
        bool rmanconfig = (mask & 1) != 0;
        bool profile = (mask & 2) != 0;
        bool zevizadu = (mask & 4) != 0;
        bool rdir = (mask & 8) != 0;
        bool home = (mask & 16) != 0;
        SCOPED_TRACE(testing::Message()
                     << "RMANCONFIG " << rmanconfig << ", profile " << profile << ", ZEVIZADU "
                     << zevizadu << ", RDIR " << rdir << ", HOME " << home);
        // Each round ends with at least the work file loaded, so without this reset the next
        // dflt_Load would keep the old entries.
        kw_ResetConfig();
        env.set("VIVI_DUMP_DEFAULTS", "");
        env.put("RMANCONFIG",
                rmanconfig ? std::optional(root + "/config/named.ini") : std::nullopt);
        g_profileValue = profile ? root + "/profile" : "";
        platform_SetProfileLookup(ProfileAnswer);
        env.put("ZEVIZADU", zevizadu ? std::optional(root + "/inst") : std::nullopt);
        env.put("RDIR", rdir ? std::optional(root + "/rdir") : std::nullopt);
        env.put("HOME", home ? std::optional(root + "/home") : std::nullopt);

        std::string dump;
        std::vector<std::string> read;
        // RMANCONFIG goes before the profile, and either one replaces both the installation's file
        // and RDIR's. The home and current directory files do not depend on this choice.
        if (rmanconfig) {
            dump += DumpOfFile(root + "/config/named.ini", "rmanconfig");
            read.push_back("rmanconfig");
        } else if (profile) {
            dump += DumpOfFile(root + "/profile\\system\\diruruze.ini", "profile");
            read.push_back("profile");
        } else {
            // An unset ZEVIZADU still leaves a candidate, the built-in path, and so a line in the
            // dump; an unset RDIR or HOME leaves none.
            if (zevizadu) {
                dump += DumpOfFile(root + "/inst/etc/diruruze.ini", "install");
                read.push_back("install");
            } else {
                dump += std::string("No defaults in ") + BUILTIN_INSTALL_FILE + "\n";
            }
            if (rdir) {
                dump += DumpOfFile(root + "/rdir/diruruze.ini", "rdir");
                read.push_back("rdir");
            }
        }
        if (home) {
            dump += DumpOfFile(root + "/home/.diruruze.ini", "homedot");
            dump += DumpOfFile(root + "/home/diruruze.ini", "home");
            read.push_back("homedot");
            read.push_back("home");
        }
        dump += DumpOfFile("diruruze.ini", "work");
        read.push_back("work");

        CaptureFd out(1);
        dflt_Load();
        // Comparing the whole text checks the order of the candidates and that no others were
        // tried.
        EXPECT_EQ(out.text(), dump);
        EXPECT_TRUE(dflt_DumpMode());
        EXPECT_STREQ(dflt_Get("/source", nullptr), "work"); // the current directory wins
        // Goes through all seven labels, so a file that should have been left out is noticed as
        // well as one that is missing.
        for (const char* label :
             {"rmanconfig", "profile", "install", "rdir", "homedot", "home", "work"}) {
            bool wanted = std::find(read.begin(), read.end(), label) != read.end();
            EXPECT_EQ(dflt_Get("/from", label, nullptr) != nullptr, wanted) << label;
        }
    }
}

TEST_F(ChainTest, LaterFilesOverrideEarlierOnes) {
    // Without the current directory's file the home files decide, and so on down the chain.
    ChdirGuard cd(root);
    env.set("ZEVIZADU", root + "/inst");
    env.set("RDIR", root + "/rdir");
    dflt_Load();
    EXPECT_STREQ(dflt_Get("/source", nullptr), "rdir");
    kw_ResetConfig();
    env.set("HOME", root + "/home");
    dflt_Load();
    EXPECT_STREQ(dflt_Get("/source", nullptr), "home");
    kw_ResetConfig();
    // Replaces the home file with one that has no "/source", so the value from the dotted file,
    // read just before it, shows through.
    kw_WriteFile(root + "/home/diruruze.ini", "/other x\n");
    dflt_Load();
    EXPECT_STREQ(dflt_Get("/source", nullptr), "homedot");
}

TEST_F(ChainTest, WithoutAnyFileEveryCandidateIsReportedMissing) {
    TempDir empty;
    ChdirGuard cd(empty.path);
    env.set("VIVI_DUMP_DEFAULTS", "1");
    env.set("ZEVIZADU", empty / "inst");
    env.set("RDIR", empty / "rdir");
    env.set("HOME", empty / "home");
    CaptureFd out(1);
    dflt_Load();
    EXPECT_EQ(out.text(), "No defaults in " + empty.path + "/inst/etc/diruruze.ini\n" +
                              "No defaults in " + empty.path + "/rdir/diruruze.ini\n" +
                              "No defaults in " + empty.path + "/home/.diruruze.ini\n" +
                              "No defaults in " + empty.path + "/home/diruruze.ini\n" +
                              "No defaults in diruruze.ini\n");
    EXPECT_EQ(dflt_Head(), nullptr);
    // The fallback is 5 rather than 0 or 1 to show that a missing entry returns it unchanged, not
    // reduced to a truth value.
    EXPECT_EQ(dflt_GetBool(dflt_Get("/files/remapnames", nullptr), 5), 5);
}

TEST_F(ChainTest, ADirectoryOfTheFileNameHoldsNoDefaults) {
    TempDir empty;
    ASSERT_EQ(mkdir((empty / "diruruze.ini").c_str(), 0755), 0);
    ChdirGuard cd(empty.path);
    env.set("VIVI_DUMP_DEFAULTS", "");
    // A directory can be opened for reading on POSIX systems, so a successful open does not prove
    // there is a file. The case is tried with an absolute path here and with the relative name in
    // the current directory.
    env.set("RMANCONFIG", empty.path);
    CaptureFd out(1);
    dflt_Load();
    EXPECT_EQ(out.text(), "No defaults in " + empty.path + "\nNo defaults in diruruze.ini\n");
}

// Setting RMANCONFIG is what excludes the profile, ZEVIZADU and RDIR files, whether or not the
// file it names exists.
TEST_F(ChainTest, MissingRmanconfigFileStillExcludesTheInstallation) {
    ChdirGuard cd(root + "/work");
    env.set("RMANCONFIG", root + "/config/missing.ini");
    env.set("ZEVIZADU", root + "/inst");
    env.set("RDIR", root + "/rdir");
    env.set("HOME", root + "/home");
    g_profileValue = root + "/profile";
    platform_SetProfileLookup(ProfileAnswer);
    dflt_Load();
    EXPECT_EQ(dflt_Get("/from/install", nullptr), nullptr);
    EXPECT_EQ(dflt_Get("/from/rdir", nullptr), nullptr);
    EXPECT_EQ(dflt_Get("/from/profile", nullptr), nullptr);
    EXPECT_NE(dflt_Get("/from/homedot", nullptr), nullptr);
    EXPECT_NE(dflt_Get("/from/home", nullptr), nullptr);
    EXPECT_NE(dflt_Get("/from/work", nullptr), nullptr);
}

TEST_F(ChainTest, CandidatePathsAreUsedWhole) {
    // A home directory far longer than any fixed buffer still names its files.
    std::string deep = root;
    // Grows by 29 characters a round, so the whole path gets long while each directory name stays
    // well within the usual limit of 255 bytes.
    while (deep.size() < 600)
        deep += "/a-rather-long-directory-name";
    kw_WriteFile(deep + "/diruruze.ini", FileFor("deep"));
    ChdirGuard cd(root);
    env.set("HOME", deep);
    dflt_Load();
    EXPECT_STREQ(dflt_Get("/source", nullptr), "deep");
}

TEST_F(ChainTest, TheSameFileReadTwiceStoresItsEntriesTwice) {
    ChdirGuard cd(root + "/work");
    env.set("HOME", root + "/work");
    // Points at a directory that does not exist, which keeps the built-in path of the machine out
    // of the chain.
    env.set("ZEVIZADU", root + "/none");
    dflt_Load();
    int count = 0;
    for (const DefaultEntry* e = dflt_Head(); e != nullptr; e = e->next)
        count += std::string(e->name) == "/source";
    // One copy comes through HOME and one through the current directory: entries are added without
    // looking for an equal name or an already read file.
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(dflt_Get("/source", nullptr), "work");
}

TEST_F(ChainTest, DumpModeOffPrintsNothingAndLoadingReadsTheChainOnce) {
    ChdirGuard cd(root + "/work");
    CaptureFd out(1);
    dflt_Load();
    EXPECT_STREQ(dflt_Get("/source", nullptr), "work");
    // Changes the file between the two loads, so that a second reading would show up as "changed".
    kw_WriteFile(root + "/work/diruruze.ini", FileFor("changed"));
    dflt_Load(); // the database is not empty: nothing is read again
    EXPECT_EQ(out.text(), "");
    EXPECT_STREQ(dflt_Get("/source", nullptr), "work");
    EXPECT_FALSE(dflt_DumpMode());
}

TEST_F(ChainTest, LoadingEndsWithTheSettingsAndTheVfxPaths) {
    ChdirGuard cd(root + "/work");
    kw_WriteFile(root + "/work/diruruze.ini",
                 "/files/max/name 12\n/standardvfxmasterpath /vfx\n/vfxinstancepath &:/inst\n");
    dflt_Load();
    EXPECT_EQ(fsSettings.maxName, 12);
    // The file sets no stem length, so this is the value that holds without an entry.
    EXPECT_EQ(fsSettings.maxStem, 8);
    ASSERT_NE(vfxMasterPath.value, nullptr);
    EXPECT_STREQ(vfxMasterPath.value, ".:/vfx");
    ASSERT_NE(vfxInstancePath.value, nullptr);
    // The path gets the same leading ".:" as the master path above, and "&" has become ".", so
    // "&:/inst" ends up as ".:.:/inst".
    EXPECT_STREQ(vfxInstancePath.value, ".:.:/inst");
    EXPECT_EQ(shaderPath.value, nullptr); // set up by the loader, not here
}

TEST_F(ChainTest, DriveLetterRootIsNormalisedBackForItsCandidate) {
    TempDir empty;
    ChdirGuard cd(empty.path);
    env.set("VIVI_DUMP_DEFAULTS", "");
    env.set("ZEVIZADU", "D:/voriv");
    CaptureFd out(1);
    dflt_Load();
    // //D|//voriv/etc/diruruze.ini keeps the slash that followed the colon.
    EXPECT_EQ(out.text(), "No defaults in D://voriv/etc/diruruze.ini\n"
                          "No defaults in diruruze.ini\n");
}

TEST_F(ChainTest, ArchitectureIsFixedByTheFirstNormalisedToken) {
    // The home directory's name holds a token, so the architecture is decided before the
    // home files are read: their "/architecture/intelnt" comes too late.
    kw_WriteFile(root + "/home-intelnt/diruruze.ini", "/architecture/intelnt sparc\n");
    ChdirGuard cd(root + "/work");
    env.set("HOME", root + "/home-$ARCH");
    dflt_Load();
    // Finding this entry proves that $ARCH was expanded to "intelnt" in the home path; the name
    // checked next stays the same although the entry now says "sparc".
    EXPECT_STREQ(dflt_Get("/architecture/intelnt", nullptr), "sparc");
    EXPECT_STREQ(path_ArchitectureName(), "intelnt");
}

TEST_F(ChainTest, ProfileValueIsLimitedTo254Characters) {
    ChdirGuard cd(root + "/work");
    env.set("VIVI_DUMP_DEFAULTS", "");
    g_profileValue = std::string(300, 'p');
    platform_SetProfileLookup(ProfileAnswer);
    CaptureFd out(1);
    dflt_Load();
    std::string text = out.text();
    // Compares the first line alone, since the current directory's file is dumped after it. Of the
    // 300 characters 254 remain, as the 255-byte buffer also holds the terminator.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "No defaults in " + std::string(254, 'p') + "\\system\\diruruze.ini\n");
}

} // namespace
