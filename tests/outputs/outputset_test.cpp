// The four outputs as one set: the output directory's checks and paths, a refusal of the
// last file leaving the others as they were, a failure while putting them in place putting
// back the ones already replaced, and a commit replacing all four.
#include "outputs/outputset.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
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

} // namespace
