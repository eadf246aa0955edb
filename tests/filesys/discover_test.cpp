// Configurations made whole from an environment of their own, and every shader along their
// shader path: the walk's names, each found by the load's own search.
#include "filesys/filesys.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Found = std::vector<std::pair<std::string, std::string>>;

// A configuration of environment, with its shader path set from path.
FsConfig* MakeConfig(const std::vector<std::string>& environment, const char* path) {
    std::vector<const char*> texts;
    for (const std::string& text : environment)
        texts.push_back(text.c_str());
    texts.push_back(nullptr);
    FsConfig* config = nullptr;
    EXPECT_EQ(fs_NewConfig(texts.data(), path, &config), BS_OK);
    return config;
}

Found FindAll(const FsConfig* config) {
    PathFound* found = nullptr;
    EXPECT_EQ(path_FindShaders(config, &config->shaderPath, &found), BS_OK);
    Found list;
    for (size_t i = 0; found != nullptr && i < found->count; ++i)
        list.emplace_back(found->entries[i].name, found->entries[i].path);
    path_FreeFound(found);
    return list;
}

// Names and files as the load's search gives them: the first folder's of a name in two, a
// drive letter's element joined to the next, runs of separators giving no element; entries
// that are no shader file left out.
TEST(DiscoverTest, NamesAreFoundWhereALoadFindsThem) {
    TempDir dir;
    for (const char* folder : {"a", "b", "a/sub", "a/dir.slo"})
        mkdir((dir / folder).c_str(), 0755);
    for (const char* file : {"a/one.slo", "a/two.slo", "b/two.slo", "b/three.slo", "a/sub/four.slo",
                             "b/five.SLO", "b/six.slo.bak", "b/.slo", "b/seven.slx"})
        kw_WriteFile(dir / file, "x\n");
    // A FIFO without a writer is where a load would look, and holds up nothing.
    ASSERT_EQ(mkfifo((dir / "b/pipe.slo").c_str(), 0644), 0);
    std::string path = "::" + dir / "a" + "::" + dir / "b" + ":" + dir / "missing" + ":";
    FsConfig* config = MakeConfig({}, path.c_str());
    ASSERT_NE(config, nullptr);
    Found expected = {
        {"one", dir / "a/one.slo"},
        {"pipe", dir / "b/pipe.slo"},
        {"three", dir / "b/three.slo"},
        {"two", dir / "a/two.slo"},
    };
    EXPECT_EQ(FindAll(config), expected);
    fs_FreeConfig(config);
}

// A name the map file remaps is found under the name the load opens.
TEST(DiscoverTest, ARemappedNameIsTheFileALoadOpens) {
    TempDir dir;
    mkdir((dir / "lib").c_str(), 0755);
    kw_WriteFile(dir / "lib/plastic.slo", "x\n");
    kw_WriteFile(dir / "lib/mapped.slo", "x\n");
    kw_WriteFile(dir / "names.map", "plastic.slo mapped.slo\n");
    kw_WriteFile(dir / "site.ini", "/files/remapnames yes\n/files/mapfile " + dir / "names.map" +
                                       "\n/shaderpath " + dir / "lib" + "\n");
    FsConfig* config = MakeConfig({"RMANCONFIG=" + dir / "site.ini"}, nullptr);
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(path_MapIndexed(config));
    Found expected = {
        {"mapped", dir / "lib/mapped.slo"},
        {"plastic", dir / "lib/mapped.slo"},
    };
    EXPECT_EQ(FindAll(config), expected);
    fs_FreeConfig(config);
}

// The environment given is the only one: the process's variables do not reach it, and
// VIVI_ARCHITECTURE and the references in values are read from it.
TEST(DiscoverTest, AConfigurationReadsOnlyItsOwnEnvironment) {
    TempDir dir;
    kw_WriteFile(dir / "site.ini", "/shaderpath ${PLACE-none}/$ARCH\n");
    ASSERT_EQ(setenv("PLACE", "process", 1), 0);
    FsConfig* own = MakeConfig(
        {"RMANCONFIG=" + dir / "site.ini", "PLACE=given", "VIVI_ARCHITECTURE=mips"}, nullptr);
    FsConfig* bare = MakeConfig({"RMANCONFIG=" + dir / "site.ini"}, nullptr);
    unsetenv("PLACE");
    ASSERT_NE(own, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_STREQ(own->shaderPath.value, "given/$ARCH");
    EXPECT_STREQ(path_ArchitectureNameIn(own), "mips");
    EXPECT_STREQ(bare->shaderPath.value, "none/$ARCH");
    EXPECT_STREQ(path_ArchitectureNameIn(bare), "intelnt");
    char* normalised = path_NormaliseIn(own, "lib/$ARCH/x.slo");
    EXPECT_STREQ(normalised, "lib/mips/x.slo");
    std::free(normalised);
    fs_FreeConfig(own);
    fs_FreeConfig(bare);
}

} // namespace
