// Replacing a file whole: what take, close, commit and roll back leave on disk, for plain
// files, links, a hard link and a device, on a signal, at exit and when memory runs out.
#include "outputs/replace.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Every entry below dir, in name order, with "/" after a directory and " -> TARGET" after
// a symbolic link.
std::vector<std::string> Listing(const std::string& dir, const std::string& prefix = "") {
    std::vector<std::string> entries;
    DIR* handle = opendir(dir.c_str());
    if (handle == nullptr)
        return entries;
    for (dirent* entry = readdir(handle); entry != nullptr; entry = readdir(handle)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        struct stat status;
        lstat(path.c_str(), &status);
        if (S_ISLNK(status.st_mode)) {
            char target[512] = {};
            ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
            entries.push_back(prefix + name + " -> " + std::string(target, n > 0 ? n : 0));
        } else if (S_ISDIR(status.st_mode)) {
            entries.push_back(prefix + name + "/");
            for (const std::string& inner : Listing(path, prefix + name + "/"))
                entries.push_back(inner);
        } else {
            entries.push_back(prefix + name);
        }
    }
    closedir(handle);
    std::sort(entries.begin(), entries.end());
    return entries;
}

mode_t Mode(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

ino_t Inode(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

mode_t Umask() {
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// Closes, places and finishes a taken replacement; returns the first failure, after which
// it is rolled back.
int Commit(DsReplacement* replacement) {
    int reason = ds_CloseReplacement(replacement);
    if (reason == 0)
        reason = ds_PlaceReplacement(replacement);
    if (reason != 0) {
        ds_RollBackReplacement(replacement);
        return reason;
    }
    ds_FinishReplacement(replacement);
    return 0;
}

// Takes path, writes text, closes and commits; returns the commit's result, or -1 when the
// take failed.
int Replace(const std::string& path, const std::string& text) {
    DsReplacement replacement{};
    if (ds_TakeReplacement(&replacement, path.c_str(), ".") != 0)
        return -1;
    std::fputs(text.c_str(), replacement.stream);
    return Commit(&replacement);
}

// A file replaced whole: the final name shows the old bytes until the commit, then the new
// ones under the old permission bits, and no temporary is left.
TEST(Replacement, CommitReplacesTheFileWholeWithItsPermissionBits) {
    const struct {
        const char* name;
        bool exists;
        mode_t mode;
    } cases[] = {
        {"new file", false, 0},
        {"owner only", true, 0600},
        {"group readable", true, 0640},
        {"executable", true, 0755},
        {"read-only for others, set-group-id bit", true, 02664},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir / "RMshader.ds";
        if (c.exists) {
            kw_WriteFile(path, "old text\n");
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        }
        ino_t before = Inode(path);
        DsReplacement replacement{};
        ASSERT_EQ(ds_TakeReplacement(&replacement, path.c_str(), "."), 0);
        EXPECT_EQ(replacement.placing, DS_PLACE_RENAME);
        ASSERT_NE(replacement.temporary.load(), nullptr);
        EXPECT_STREQ(replacement.temporary.load(), "RMshader.ds.tmp");
        // Created with the file's bits, never more open than they are.
        EXPECT_EQ(Mode(path + ".tmp"), c.exists ? c.mode & 0777 : 0666 & ~Umask());
        std::fputs("new text\n", replacement.stream);
        EXPECT_EQ(ds_CloseReplacement(&replacement), 0);
        // Written and on disk, but not yet in place.
        EXPECT_EQ(kw_ReadFile(path + ".tmp"), "new text\n");
        if (c.exists) {
            EXPECT_EQ(kw_ReadFile(path), "old text\n");
        }
        EXPECT_EQ(Commit(&replacement), 0);
        EXPECT_EQ(kw_ReadFile(path), "new text\n");
        // Set-user-ID, set-group-ID and sticky bits are never carried over.
        EXPECT_EQ(Mode(path), c.exists ? c.mode & 0777 : 0666 & ~Umask());
        if (c.exists) {
            EXPECT_NE(Inode(path), before);
        }
        EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"RMshader.ds"});
        EXPECT_EQ(replacement.temporary.load(), nullptr);
        EXPECT_EQ(replacement.stream, nullptr);
    }
}

// Rolled back at any step, a file stays as it was (or missing) and the temporary goes.
TEST(Replacement, RollBackLeavesTheFileAsItWas) {
    for (bool exists : {false, true}) {
        for (bool closedFirst : {false, true}) {
            SCOPED_TRACE(std::string(exists ? "existing" : "missing") +
                         (closedFirst ? ", closed first" : ", still open"));
            TempDir dir;
            std::string path = dir / "RMlight.ds";
            if (exists)
                kw_WriteFile(path, "old text\n");
            DsReplacement replacement{};
            ASSERT_EQ(ds_TakeReplacement(&replacement, path.c_str(), "."), 0);
            std::fputs("half of a new", replacement.stream);
            if (closedFirst) {
                EXPECT_EQ(ds_CloseReplacement(&replacement), 0);
            }
            ds_RollBackReplacement(&replacement);
            ds_RollBackReplacement(&replacement); // a second time does nothing
            if (exists) {
                EXPECT_EQ(kw_ReadFile(path), "old text\n");
                EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"RMlight.ds"});
            } else {
                EXPECT_EQ(Listing(dir.path), std::vector<std::string>{});
            }
        }
    }
    DsReplacement never{};
    ds_RollBackReplacement(&never);
}

// Rolled back once in place, a replaced file is back as it was, and a target that a
// dangling link's take created is gone again, the link as it was.
TEST(Replacement, RollBackAfterPlacingPutsTheFileBack) {
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "a file" : "a dangling link");
        TempDir dir;
        std::string path = dir / "RMlight.ds";
        if (exists) {
            kw_WriteFile(path, "old text\n");
            ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        } else {
            ASSERT_EQ(symlink("real.ds", path.c_str()), 0);
        }
        DsReplacement replacement{};
        ASSERT_EQ(ds_TakeReplacement(&replacement, path.c_str(), "."), 0);
        std::fputs("new text\n", replacement.stream);
        EXPECT_EQ(ds_CloseReplacement(&replacement), 0);
        ds_HoldSignals();
        EXPECT_EQ(ds_PlaceReplacement(&replacement), 0);
        ds_ReleaseSignals();
        EXPECT_EQ(kw_ReadFile(path), "new text\n");
        ds_RollBackReplacement(&replacement);
        if (exists) {
            EXPECT_EQ(kw_ReadFile(path), "old text\n");
            EXPECT_EQ(Mode(path), 0640u);
            EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"RMlight.ds"});
        } else {
            EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"RMlight.ds -> real.ds"});
        }
    }
}

// A temporary name already taken (left by a killed run, or another run's) is never written
// through: the next free number is used and the other file keeps its bytes.
TEST(Replacement, TakenTemporaryNamesAreLeftAlone) {
    TempDir dir;
    std::string path = dir / "RMshader.ds";
    kw_WriteFile(path + ".tmp", "left over\n");
    kw_WriteFile(path + ".tmp2", "another run's\n");
    ASSERT_EQ(symlink("elsewhere", (path + ".tmp3").c_str()), 0);
    DsReplacement replacement{};
    ASSERT_EQ(ds_TakeReplacement(&replacement, path.c_str(), "."), 0);
    EXPECT_STREQ(replacement.temporary.load(), "RMshader.ds.tmp4");
    std::fputs("new text\n", replacement.stream);
    EXPECT_EQ(Commit(&replacement), 0);
    EXPECT_EQ(kw_ReadFile(path), "new text\n");
    EXPECT_EQ(kw_ReadFile(path + ".tmp"), "left over\n");
    EXPECT_EQ(kw_ReadFile(path + ".tmp2"), "another run's\n");
    EXPECT_EQ(Listing(dir.path),
              (std::vector<std::string>{"RMshader.ds", "RMshader.ds.tmp", "RMshader.ds.tmp2",
                                        "RMshader.ds.tmp3 -> elsewhere"}));
}

// A symbolic link stays as it is; the file at the end of its links is replaced, a relative
// link read from the directory of the link that holds it.
TEST(Replacement, LinksStayAndTheFileTheyNameIsReplaced) {
    const struct {
        const char* name;
        std::function<void(const TempDir&)> make;
        const char* replaced; // below the directory
        std::vector<std::string> listing;
    } cases[] = {
        {"link to a file",
         [](const TempDir& d) {
             kw_WriteFile(d / "real.ds", "old\n");
             symlink("real.ds", (d / "RMlight.ds").c_str());
         },
         "real.ds",
         {"RMlight.ds -> real.ds", "real.ds"}},
        {"dangling link into a directory that exists",
         [](const TempDir& d) {
             mkdir((d / "lights").c_str(), 0755);
             symlink("lights/light.ds", (d / "RMlight.ds").c_str());
         },
         "lights/light.ds",
         {"RMlight.ds -> lights/light.ds", "lights/", "lights/light.ds"}},
        {"chain of relative links",
         [](const TempDir& d) {
             mkdir((d / "a").c_str(), 0755);
             mkdir((d / "b").c_str(), 0755);
             kw_WriteFile(d / "b/real.ds", "old\n");
             symlink("a/one.ds", (d / "RMlight.ds").c_str());
             symlink("../b/two.ds", (d / "a/one.ds").c_str());
             symlink("real.ds", (d / "b/two.ds").c_str());
         },
         "b/real.ds",
         {"RMlight.ds -> a/one.ds", "a/", "a/one.ds -> ../b/two.ds", "b/", "b/real.ds",
          "b/two.ds -> real.ds"}},
        {"absolute link",
         [](const TempDir& d) {
             kw_WriteFile(d / "real.ds", "old\n");
             symlink((d / "real.ds").c_str(), (d / "RMlight.ds").c_str());
         },
         "real.ds",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir);
        ASSERT_EQ(Replace(dir / "RMlight.ds", "new text\n"), 0);
        EXPECT_EQ(kw_ReadFile(dir / c.replaced), "new text\n");
        std::vector<std::string> listing = c.listing;
        if (listing.empty())
            listing = {"RMlight.ds -> " + (dir / "real.ds"), "real.ds"};
        EXPECT_EQ(Listing(dir.path), listing);
    }
}

// What may not be replaced is refused with its reason before anything is created, and the
// directory stays as it was.
TEST(Replacement, RefusedOutputsChangeNothing) {
    const struct {
        const char* name;
        std::function<void(const TempDir&)> make;
        const char* path; // below the directory
        const char* reason;
    } cases[] = {
        {"a directory", [](const TempDir& d) { mkdir((d / "RMshader.ds").c_str(), 0755); },
         "RMshader.ds", "Is a directory"},
        {"a link to a directory",
         [](const TempDir& d) {
             mkdir((d / "dir").c_str(), 0755);
             symlink("dir", (d / "RMshader.ds").c_str());
         },
         "RMshader.ds", "Is a directory"},
        {"a loop of links",
         [](const TempDir& d) {
             symlink("b.ds", (d / "RMshader.ds").c_str());
             symlink("RMshader.ds", (d / "b.ds").c_str());
         },
         "RMshader.ds", "Too many levels of symbolic links"},
        {"a dangling link into a missing directory",
         [](const TempDir& d) { symlink("gone/shader.ds", (d / "RMshader.ds").c_str()); },
         "RMshader.ds", "No such file or directory"},
        {"a name below a file", [](const TempDir& d) { kw_WriteFile(d / "file", "x\n"); },
         "file/RMshader.ds", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir);
        std::vector<std::string> before = Listing(dir.path);
        std::string path = dir / c.path;
        testing::internal::CaptureStderr();
        DsReplacement replacement{};
        EXPECT_EQ(ds_TakeReplacement(&replacement, path.c_str(), "."), -1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "knobwright: cannot open " + path + ": " + c.reason + "\n");
        EXPECT_EQ(replacement.stream, nullptr);
        EXPECT_EQ(replacement.temporary.load(), nullptr);
        EXPECT_EQ(Listing(dir.path), before);
        ds_RollBackReplacement(&replacement);
    }
}

// A file of two links gets its new text only when placed, so every name sees it, and gets
// its old text back when rolled back; a device is written only when placed, its failure
// reported with its reason.
TEST(Replacement, HardLinksAndDevicesGetTheirTextWhenPlaced) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "finished" : "rolled back after placing");
        TempDir dir;
        std::string path = dir / "RMshader.ds";
        kw_WriteFile(path, "old, and longer than the new\n");
        ASSERT_EQ(link(path.c_str(), (dir / "other.ds").c_str()), 0);
        ino_t before = Inode(path);
        DsReplacement replacement{};
        ASSERT_EQ(ds_TakeReplacement(&replacement, path.c_str(), "."), 0);
        EXPECT_EQ(replacement.placing, DS_PLACE_REWRITE);
        std::fputs("new text\n", replacement.stream);
        EXPECT_EQ(ds_CloseReplacement(&replacement), 0);
        EXPECT_EQ(kw_ReadFile(dir / "other.ds"), "old, and longer than the new\n");
        ds_HoldSignals();
        EXPECT_EQ(ds_PlaceReplacement(&replacement), 0);
        ds_ReleaseSignals();
        EXPECT_EQ(kw_ReadFile(dir / "other.ds"), "new text\n");
        if (keep)
            ds_FinishReplacement(&replacement);
        else
            ds_RollBackReplacement(&replacement);
        EXPECT_EQ(Inode(path), before);
        EXPECT_EQ(kw_ReadFile(dir / "other.ds"),
                  keep ? "new text\n" : "old, and longer than the new\n");
        EXPECT_EQ(Listing(dir.path), (std::vector<std::string>{"RMshader.ds", "other.ds"}));
    }

    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    std::string full = dir / "RMlight.ds";
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    DsReplacement replacement{};
    ASSERT_EQ(ds_TakeReplacement(&replacement, full.c_str(), "."), 0);
    EXPECT_EQ(replacement.placing, DS_PLACE_STREAM);
    EXPECT_STREQ(replacement.label, "a device");
    std::fputs("text\n", replacement.stream);
    EXPECT_EQ(ds_CloseReplacement(&replacement), 0);
    EXPECT_EQ(ds_PlaceReplacement(&replacement), ENOSPC);
    EXPECT_FALSE(replacement.reached);
    ds_RollBackReplacement(&replacement);
    EXPECT_EQ(Listing(dir.path), (std::vector<std::string>{"RMlight.ds -> /dev/full"}));
}

// A link to one of this process's descriptors is written through that descriptor, where
// it stands, and only when placed: the link's text names no file.
TEST(Replacement, ADescriptorNamedThroughDevFdGetsTheTextWhenPlaced) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    TempDir dir;
    std::string path = dir / "RMshader.ds";
    ASSERT_EQ(symlink(("/dev/fd/" + std::to_string(ends[1])).c_str(), path.c_str()), 0);
    DsReplacement replacement{};
    ASSERT_EQ(ds_TakeReplacement(&replacement, path.c_str(), "."), 0);
    EXPECT_EQ(replacement.placing, DS_PLACE_STREAM);
    EXPECT_STREQ(replacement.label, "an open descriptor");
    std::fputs("new text\n", replacement.stream);
    EXPECT_EQ(ds_CloseReplacement(&replacement), 0);
    EXPECT_EQ(ds_PlaceReplacement(&replacement), 0);
    EXPECT_TRUE(replacement.reached);
    ds_FinishReplacement(&replacement);
    close(ends[1]);
    char text[64] = {};
    EXPECT_EQ(read(ends[0], text, sizeof text - 1), 9);
    EXPECT_STREQ(text, "new text\n");
    close(ends[0]);
    EXPECT_EQ(Listing(dir.path),
              (std::vector<std::string>{"RMshader.ds -> /dev/fd/" + std::to_string(ends[1])}));
}

// A write that failed before keeps its reason, even when the close itself succeeds.
TEST(Replacement, CloseReportsTheFirstFailedWrite) {
    TempDir dir;
    DsReplacement replacement{};
    ASSERT_EQ(ds_TakeReplacement(&replacement, (dir / "RMshader.ds").c_str(), "."), 0);
    replacement.error = EFBIG;
    EXPECT_EQ(ds_CloseReplacement(&replacement), EFBIG);
    ds_RollBackReplacement(&replacement);
    EXPECT_EQ(Listing(dir.path), std::vector<std::string>{});
}

// A process ended by a signal, or leaving through exit, removes its temporaries; the files
// stay as they were and the signal still ends the process.
TEST(Replacement, SignalsAndExitRemoveTheTemporaries) {
    const struct {
        const char* name;
        int signalNumber; // 0: exit(1)
    } cases[] = {{"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},   {"SIGQUIT", SIGQUIT},
                 {"SIGTERM", SIGTERM}, {"SIGALRM", SIGALRM}, {"SIGUSR1", SIGUSR1},
                 {"SIGUSR2", SIGUSR2}, {"SIGPROF", SIGPROF}, {"SIGVTALRM", SIGVTALRM},
                 {"SIGXCPU", SIGXCPU}, {"SIGIO", SIGIO},     {"exit", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        kw_WriteFile(dir / "RMshader.ds", "old text\n");
        std::fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            DsReplacement shader{}, light{};
            if (ds_TakeReplacement(&shader, (dir / "RMshader.ds").c_str(), ".") != 0 ||
                ds_TakeReplacement(&light, (dir / "RMlight.ds").c_str(), ".") != 0)
                _exit(100);
            std::fputs("half", shader.stream);
            std::fflush(shader.stream);
            if (c.signalNumber == 0)
                std::exit(1);
            std::raise(c.signalNumber);
            _exit(101);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (c.signalNumber == 0) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.signalNumber);
        }
        EXPECT_EQ(kw_ReadFile(dir / "RMshader.ds"), "old text\n");
        EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"RMshader.ds"});
    }
}

// A signal that comes while a file is placed waits until signals are let go, and then the
// handler puts the file back before the process ends.
TEST(Replacement, ASignalWhilePlacingPutsTheFileBack) {
    TempDir dir;
    kw_WriteFile(dir / "RMshader.ds", "old text\n");
    kw_WriteFile(dir / "RMlight.ds", "old light\n");
    ASSERT_EQ(link((dir / "RMlight.ds").c_str(), (dir / "keep.ds").c_str()), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        DsReplacement shader{}, light{};
        if (ds_TakeReplacement(&shader, (dir / "RMshader.ds").c_str(), ".") != 0 ||
            ds_TakeReplacement(&light, (dir / "RMlight.ds").c_str(), ".") != 0)
            _exit(100);
        std::fputs("new text\n", shader.stream);
        std::fputs("new light\n", light.stream);
        if (ds_CloseReplacement(&shader) != 0 || ds_CloseReplacement(&light) != 0)
            _exit(101);
        ds_HoldSignals();
        if (ds_PlaceReplacement(&shader) != 0 || ds_PlaceReplacement(&light) != 0)
            _exit(102);
        std::raise(SIGTERM);
        if (!ds_SignalPending())
            _exit(103);
        ds_ReleaseSignals();
        _exit(104);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(kw_ReadFile(dir / "RMshader.ds"), "old text\n");
    EXPECT_EQ(kw_ReadFile(dir / "keep.ds"), "old light\n");
    EXPECT_EQ(Listing(dir.path),
              (std::vector<std::string>{"RMlight.ds", "RMshader.ds", "keep.ds"}));
}

// A member of a shared file's group who is not its owner keeps the group (which it may set)
// though the owner cannot be kept (which only a privileged user may set).
TEST(Replacement, AGroupMemberKeepsTheGroupOfASharedFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user and group";
    const uid_t member = 65534;
    const gid_t own = 65534, shared = 4242;
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    std::string path = dir / "RMshader.ds";
    kw_WriteFile(path, "old text\n");
    ASSERT_EQ(chown(path.c_str(), 0, shared), 0);
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgroups(1, &shared) != 0 || setgid(own) != 0 || setuid(member) != 0)
            _exit(100);
        DsReplacement replacement{};
        if (ds_TakeReplacement(&replacement, path.c_str(), ".") != 0)
            _exit(101);
        std::fputs("new text\n", replacement.stream);
        _exit(Commit(&replacement) == 0 ? 0 : 102);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(kw_ReadFile(path), "new text\n");
    EXPECT_EQ(after.st_gid, shared);
    EXPECT_EQ(after.st_uid, member);
    EXPECT_EQ(after.st_mode & 0777, 0664u);
}

// A signal that was ignored when the program started (nohup) stays ignored.
TEST(Replacement, IgnoredSignalsStayIgnored) {
    TempDir dir;
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGHUP, SIG_IGN);
        DsReplacement shader{};
        if (ds_TakeReplacement(&shader, (dir / "RMshader.ds").c_str(), ".") != 0)
            _exit(100);
        std::raise(SIGHUP);
        std::fputs("whole\n", shader.stream);
        _exit(Commit(&shader) == 0 ? 0 : 102);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(kw_ReadFile(dir / "RMshader.ds"), "whole\n");
}

// The program running out of memory for a shader ends with status 1 and leaves every
// output file as it was, without a temporary.
TEST(Replacement, ProgramOutOfMemoryChangesNoOutput) {
    if (kw_UnderAddressSanitizer())
        GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
    TempDir dir;
    kw_WriteFile(dir / "big.slo", kw_GzipOfOneHugeString());
    kw_WriteFile(dir / "fine.slo", kw_Fixture("slo/fixtures/plastic.slo"));
    for (const char* name : {"RMatmosphere.ds", "RMshader.ds"})
        kw_WriteFile(dir / name, std::string("earlier ") + name + "\n");
    ChildOptions options;
    options.cwd = dir.path;
    options.env = {"HOME=" + dir.path, "SOURCE_DATE_EPOCH=0"};
    options.limitResource = RLIMIT_AS;
    options.limitValue = 8ULL << 20;
    ChildResult result = kw_Run({kw_Program(), "fine.slo", "big.slo"}, options);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("out of memory"), std::string::npos) << result.err;
    EXPECT_EQ(kw_ReadFile(dir / "RMatmosphere.ds"), "earlier RMatmosphere.ds\n");
    EXPECT_EQ(kw_ReadFile(dir / "RMshader.ds"), "earlier RMshader.ds\n");
    EXPECT_EQ(Listing(dir.path),
              (std::vector<std::string>{"RMatmosphere.ds", "RMshader.ds", "big.slo", "fine.slo"}));
}

} // namespace
