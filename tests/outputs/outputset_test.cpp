// The four outputs as one set: the output directory's checks and paths, a refusal of the
// last file leaving the others as they were, a failure while putting them in place putting
// back the ones already replaced, and a commit replacing all four.
#include "outputs/outputset.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void WriteOld(const TempDir& dir) {
    for (const char* name : dsOutputNames)
        kw_WriteFile(dir / name, std::string("old ") + name + "\n");
}

void ExpectOld(const TempDir& dir) {
    for (const char* name : dsOutputNames)
        EXPECT_EQ(kw_ReadFile(dir / name), std::string("old ") + name + "\n") << name;
}

// Writes one line into each taken output.
void WriteNew() {
    for (int i = 0; i < DS_COUNT; ++i) {
        ASSERT_NE(dsOutputs[i], nullptr);
        std::fprintf(dsOutputs[i], "new %s\n", dsOutputNames[i]);
    }
}

TEST(OutputSet, DirectoryRefusalsAndPaths) {
    TempDir dir;
    kw_WriteFile(dir / "file", "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ds_CheckOutputDirectory((dir / "missing").c_str()), -1);
    EXPECT_EQ(ds_CheckOutputDirectory((dir / "file").c_str()), -1);
    EXPECT_EQ(ds_CheckOutputDirectory(""), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "knobwright: cannot use output directory " + (dir / "missing") + ": " +
                  std::strerror(ENOENT) + "\nknobwright: cannot use output directory " +
                  (dir / "file") + ": " + std::strerror(ENOTDIR) +
                  "\nknobwright: cannot use output directory : " + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(ds_CheckOutputDirectory(dir.path.c_str()), 0);

    // A directory that ends in its separator gets no second one.
    for (const std::string& given : {dir.path, dir.path + "/"}) {
        ASSERT_EQ(ds_TakeOutputs(given.c_str()), 0);
        EXPECT_EQ(ds_OutputPath(DS_ATMOSPHERE), dir / "RMatmosphere.ds");
        EXPECT_EQ(ds_OutputPath(DS_SHADER), dir / "RMshader.ds");
        ds_RollBackOutputs();
    }
    EXPECT_STREQ(ds_OutputPath(DS_LIGHT), "RMlight.ds");
}

// The last file refused: the three taken before it are as they were, and the take made
// nothing that stays.
TEST(OutputSet, ARefusalLeavesEveryFileAsItWas) {
    TempDir dir;
    kw_WriteFile(dir / "RMatmosphere.ds", "old RMatmosphere.ds\n");
    mkdir((dir / "RMshader.ds").c_str(), 0755);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ds_TakeOutputs(dir.path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "knobwright: cannot open " + (dir / "RMshader.ds") + ": Is a directory\n");
    for (FILE* stream : dsOutputs)
        EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(kw_ReadFile(dir / "RMatmosphere.ds"), "old RMatmosphere.ds\n");
    EXPECT_NE(access((dir / "RMdisplace.ds").c_str(), F_OK), 0) << "a file the take made";
    EXPECT_NE(access((dir / "RMatmosphere.ds.tmp").c_str(), F_OK), 0);
}

// A rename that fails after two files were replaced puts those two back.
TEST(OutputSet, AFailedPlacingPutsBackTheFilesReplaced) {
    TempDir dir;
    WriteOld(dir);
    ASSERT_EQ(ds_TakeOutputs(dir.path.c_str()), 0);
    WriteNew();
    // The third file's place becomes a directory that holds a file: no rename can go there.
    unlink((dir / "RMlight.ds").c_str());
    mkdir((dir / "RMlight.ds").c_str(), 0755);
    kw_WriteFile(dir / "RMlight.ds/inside", "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ds_CommitOutputs(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("knobwright: cannot replace " + (dir / "RMlight.ds") + ": ", 0), 0u) << err;
    EXPECT_EQ(kw_ReadFile(dir / "RMatmosphere.ds"), "old RMatmosphere.ds\n");
    EXPECT_EQ(kw_ReadFile(dir / "RMdisplace.ds"), "old RMdisplace.ds\n");
    EXPECT_EQ(kw_ReadFile(dir / "RMshader.ds"), "old RMshader.ds\n");
    EXPECT_EQ(kw_ReadFile(dir / "RMlight.ds/inside"), "x");
    for (const char* name : {"RMatmosphere.ds.tmp", "RMdisplace.ds.tmp", "RMlight.ds.tmp",
                             "RMshader.ds.tmp", "RMatmosphere.ds.old"})
        EXPECT_NE(access((dir / name).c_str(), F_OK), 0) << name;
}

TEST(OutputSet, CommitReplacesAllFour) {
    TempDir dir;
    WriteOld(dir);
    ASSERT_EQ(ds_TakeOutputs(dir.path.c_str()), 0);
    WriteNew();
    ExpectOld(dir);
    EXPECT_EQ(ds_CommitOutputs(), 0);
    for (const char* name : dsOutputNames)
        EXPECT_EQ(kw_ReadFile(dir / name), std::string("new ") + name + "\n") << name;
    ds_RollBackOutputs(); // after a commit, nothing to do
    for (const char* name : dsOutputNames)
        EXPECT_EQ(kw_ReadFile(dir / name), std::string("new ") + name + "\n") << name;
}

std::set<std::string> Names(const TempDir& dir) {
    std::set<std::string> names;
    DIR* folder = opendir(dir.path.c_str());
    for (dirent* entry = folder != nullptr ? readdir(folder) : nullptr; entry != nullptr;
         entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    if (folder != nullptr)
        closedir(folder);
    return names;
}

// True when another open of dir can take its lock now (and lets it go again).
bool FolderFree(const TempDir& dir) {
    int folder = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool free = folder >= 0 && flock(folder, LOCK_EX | LOCK_NB) == 0;
    if (folder >= 0)
        close(folder);
    return free;
}

// An output left as it is keeps its bytes, inode and times; its temporary goes; the others
// are replaced.
TEST(OutputSet, AnOutputLeftAsItIsIsNotTouched) {
    TempDir dir;
    WriteOld(dir);
    struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "RMlight.ds").c_str(), past, 0), 0);
    struct stat before;
    ASSERT_EQ(stat((dir / "RMlight.ds").c_str(), &before), 0);
    ASSERT_EQ(ds_TakeOutputs(dir.path.c_str()), 0);
    WriteNew();
    ds_LeaveOutput(DS_LIGHT);
    EXPECT_EQ(ds_CommitOutputs(), 0);
    struct stat after;
    ASSERT_EQ(stat((dir / "RMlight.ds").c_str(), &after), 0);
    EXPECT_EQ(kw_ReadFile(dir / "RMlight.ds"), "old RMlight.ds\n");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(kw_ReadFile(dir / "RMshader.ds"), "new RMshader.ds\n");
    EXPECT_EQ(Names(dir), (std::set<std::string>{"RMatmosphere.ds", "RMdisplace.ds", "RMlight.ds",
                                                 "RMshader.ds"}));

    // Left when missing, it stays missing.
    TempDir empty;
    ASSERT_EQ(ds_TakeOutputs(empty.path.c_str()), 0);
    WriteNew();
    ds_LeaveOutput(DS_ATMOSPHERE);
    EXPECT_EQ(ds_CommitOutputs(), 0);
    EXPECT_EQ(Names(empty), (std::set<std::string>{"RMdisplace.ds", "RMlight.ds", "RMshader.ds"}));
}

// Taking makes only temporaries and takes no lock; the lock is taken apart, held until the
// set ends, and a missing output appears only when the files are put in place.
TEST(OutputSet, TheLockIsTakenApartFromTheTake) {
    TempDir dir;
    ASSERT_EQ(ds_TakeOutputs(dir.path.c_str()), 0);
    EXPECT_EQ(Names(dir), (std::set<std::string>{"RMatmosphere.ds.tmp", "RMdisplace.ds.tmp",
                                                 "RMlight.ds.tmp", "RMshader.ds.tmp"}));
    EXPECT_TRUE(ds_OutputCreated(DS_SHADER));
    EXPECT_TRUE(FolderFree(dir));
    EXPECT_EQ(ds_LockOutputs(), DS_OUTPUTS_LOCKED);
    EXPECT_FALSE(FolderFree(dir));
    EXPECT_EQ(ds_LockOutputs(), DS_OUTPUTS_LOCKED);
    WriteNew();
    EXPECT_EQ(ds_CommitOutputs(), 0);
    EXPECT_TRUE(FolderFree(dir));
    EXPECT_EQ(kw_ReadFile(dir / "RMshader.ds"), "new RMshader.ds\n");

    TempDir other;
    ASSERT_EQ(ds_TakeOutputs(other.path.c_str()), 0);
    EXPECT_EQ(ds_LockOutputs(), DS_OUTPUTS_LOCKED);
    ds_RollBackOutputs();
    EXPECT_TRUE(FolderFree(other));
    EXPECT_EQ(Names(other), std::set<std::string>{});
}

// Under the lock: a backup a stopped rewrite left is put back into its file before the file
// is read, and a temporary no live run holds is reported but left; one held is not.
TEST(OutputSet, UnderTheLockBackupsArePutBackAndLeftoversReported) {
    TempDir dir;
    WriteOld(dir);
    kw_WriteFile(dir / "RMshader.ds", "new text over the start of the old one\n");
    kw_WriteFile(dir / "RMshader.ds.rewriting", "whole old text\n");
    kw_WriteFile(dir / "RMlight.ds.tmp", "left\n");
    kw_WriteFile(dir / "RMlight.ds.tmp2", "held by a live run\n");
    int held = open((dir / "RMlight.ds.tmp2").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_EQ(ds_TakeOutputs(dir.path.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ds_LockOutputs(), DS_OUTPUTS_LOCKED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "knobwright: " + (dir / "RMshader.ds") +
                  " was being rewritten when a run was stopped: its earlier text is put back "
                  "from " +
                  (dir / "RMshader.ds.rewriting") + "\nknobwright: " + (dir / "RMlight.ds.tmp") +
                  " was left by a run that was stopped: it may hold the earlier or the new text "
                  "of " +
                  (dir / "RMlight.ds") + "; it is left as it is\n");
    EXPECT_EQ(kw_ReadFile(dir / "RMshader.ds"), "whole old text\n");
    EXPECT_NE(access((dir / "RMshader.ds.rewriting").c_str(), F_OK), 0);
    ds_RollBackOutputs();
    close(held);
    EXPECT_EQ(kw_ReadFile(dir / "RMshader.ds"), "whole old text\n");
    EXPECT_EQ(kw_ReadFile(dir / "RMlight.ds.tmp"), "left\n");
}

} // namespace
