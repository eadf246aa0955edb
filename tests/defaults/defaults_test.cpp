// Defaults files line by line, value expansion, the installation root and the lookups.
#include "defaults/defaults_internal.h"
#include "support/configstate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The database in the order the entries were stored (oldest first).
Entries StoredEntries() {
    Entries entries;
    // The list runs from the newest entry to the oldest, so inserting each one at the front
    // restores the order of the file. For "/a 1", "/b 2", "/a 3" the walk meets 3, 2, 1 and the
    // result reads 1, 2, 3.
    for (const DefaultEntry* e = dflt_Head(); e != nullptr; e = e->next)
        entries.insert(entries.begin(), {e->name, e->value});
    return entries;
}

// The database belongs to the process, not to the fixture, so it is reset on both sides of each
// test; otherwise entries would leak into the next one.
class DefaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kw_ClearConfigEnvironment(env);
        kw_ResetConfig();
    }
    void TearDown() override { kw_ResetConfig(); }
    // Reads content as a defaults file.
    void ReadText(const std::string& content) {
        // Each call writes the same file name, so new content replaces the old on disk. The
        // entries already in the database stay there until a reset.
        std::string path = dir / "diruruze.ini";
        kw_WriteFile(path, content);
        dflt_ReadFile(path.c_str());
    }
    EnvGuard env;
    TempDir dir;
};

struct LineCase {
    const char* what;
    std::string content;
    Entries entries;
};

// Each row is a whole file read into an empty database. A key with nothing or a single blank after
// it stores nothing, while a second blank makes it an entry with an empty value. Repeated keys are
// all stored, as the row with "/a" twice shows.
TEST_F(DefaultsTest, FileLinesGiveTheirEntries) {
    // "/first " and 1016 characters make the first 1023; the other 477 are a line of their own.
    const std::string a1016(1016, 'a');
    // "/second " has 8 characters, and 8 + 469 = 477, the rest of the 1500 after the first 1023.
    // The second piece starts with its own key, so the split shows up as a second entry.
    const std::string b469(469, 'b');
    const std::vector<LineCase> cases = {
        {"comment", "# comment\n", {}},
        {"comment after blanks", "   \t# comment\n", {}},
        {"lone #", "#\n", {}},
        {"# glued to a key", "#key value\n", {}},
        {"empty file", "", {}},
        {"blank lines", "\n \t \r\n\r\n", {}},
        {"key alone", "/k\n", {}},
        {"key alone at the end of the file", "/k", {}},
        {"key and one blank", "/k \n", {}},
        {"key and one tab", "/k\t\n", {}},
        {"key, one blank, CR LF", "/k \r\n", {}},
        {"key and two blanks", "/k  \n", {{"/k", ""}}},
        {"key and a blank and a tab", "/k \t\n", {{"/k", ""}}},
        {"trimming", "/k   value   \n", {{"/k", "value"}}},
        {"leading blanks before the key", "  \t /k v\n", {{"/k", "v"}}},
        {"tabs around the value", "/k\t\tv\t\n", {{"/k", "v"}}},
        {"inner blanks kept", "/k a  b\tc\n", {{"/k", "a  b\tc"}}},
        {"# inside a value", "/k # text\n", {{"/k", "# text"}}},
        {"CR LF line end", "/k value\r\n", {{"/k", "value"}}},
        {"no final line feed", "/k value", {{"/k", "value"}}},
        {"several lines in order", "/a 1\n/b 2\n/a 3\n", {{"/a", "1"}, {"/b", "2"}, {"/a", "3"}}},
        {"1500-character line read as 1023 then 477 characters",
         "/first " + a1016 + "/second " + b469 + "\n",
         {{"/first", a1016}, {"/second", b469}}},
        {"1023 characters and a line feed: the line feed alone follows",
         "/k " + std::string(1020, 'v') + "\n",
         {{"/k", std::string(1020, 'v')}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset the entries of earlier rows would still be in the list that is
        // compared below.
        kw_ResetConfig();
        ReadText(c.content);
        // The whole list is compared, so an extra entry or a wrong order fails as well as a wrong
        // value.
        EXPECT_EQ(StoredEntries(), c.entries);
    }
}

TEST_F(DefaultsTest, LaterLineWinsAndLookupsJoinComponents) {
    ReadText("/k old\n/k new\n/architecture/intelnt sparc\n/files/mapfile m.txt\n/x/y/z deep\n"
             "/empty  \n");
    EXPECT_STREQ(dflt_Get("/k", nullptr), "new");
    EXPECT_STREQ(dflt_Get("/architecture", "intelnt", nullptr), "sparc");
    EXPECT_STREQ(dflt_Get("/files/mapfile", nullptr), "m.txt");
    // Slashes in a key carry no structure: "/x", "y" and "z" are joined to "/x/y/z" and compared
    // with the key as one text. The null pointer ends the arguments and must not be left out.
    EXPECT_STREQ(dflt_Get("/x", "y", "z", nullptr), "deep");
    // An empty value is a hit and differs from a missing key, which gives null.
    EXPECT_STREQ(dflt_Get("/empty", nullptr), "");
    // A null first component counts as the empty text: "" + "/" + "k".
    EXPECT_STREQ(dflt_Get(nullptr, "k", nullptr), "new");
    EXPECT_EQ(dflt_Get("/K", nullptr), nullptr); // case-sensitive
    // The join adds its own slash, giving "/architecture//intelnt", and doubled slashes are not
    // merged.
    EXPECT_EQ(dflt_Get("/architecture/", "intelnt", nullptr), nullptr);
    EXPECT_EQ(dflt_Get("/missing", nullptr), nullptr);

    // The same text comes back every time; a copy is a new allocation of the same text.
    EXPECT_EQ(dflt_Get("/k", nullptr), dflt_Get("/k", nullptr));
    char* copy = dflt_GetCopy("/x", "y", "z", nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "deep");
    // This compares addresses, not texts: the caller owns the copy and frees it, while the pointer
    // from dflt_Get stays with the database and must not be freed.
    EXPECT_NE(copy, dflt_Get("/x/y/z", nullptr));
    std::free(copy);
    EXPECT_EQ(dflt_GetCopy("/missing", nullptr), nullptr);
}

// Only the reset has run here. A lookup does not load anything by itself; it answers null until
// something has been read.
TEST_F(DefaultsTest, NothingIsFoundBeforeLoading) {
    EXPECT_EQ(dflt_Head(), nullptr);
    EXPECT_EQ(dflt_Get("/shaderpath", nullptr), nullptr);
    EXPECT_EQ(dflt_GetCopy("/shaderpath", nullptr), nullptr);
}

TEST_F(DefaultsTest, EntriesSurviveTheResetOfTheDatabase) {
    ReadText("/k kept\n");
    const char* value = dflt_Get("/k", nullptr);
    kw_ResetConfig();
    EXPECT_EQ(dflt_Get("/k", nullptr), nullptr);
    // The pointer was taken before the reset and is read after it, so a reset may empty the list
    // but must not free the texts that callers still hold.
    EXPECT_STREQ(value, "kept");
}

struct ExpandCase {
    const char* value;
    std::string expanded;
};

// A default follows the first '-' and is used only when the variable is unset: "${KW_UNSET-a-b}"
// gives "a-b", but "${KW_EMPTY-/tmp}" gives "" because an empty variable counts as set. A '$'
// without a complete "${...}" stays as it is.
TEST_F(DefaultsTest, ValuesAreExpanded) {
    env.set("KW_SET", "/home/u");
    env.set("KW_EMPTY", "");
    env.unset("KW_UNSET");
    // Nothing calls dflt_Load in this test, so "${ZEVIZADU}" gives the built-in root in spite of
    // this variable. With a default the name is no longer the root, and "/x" comes out.
    env.set("ZEVIZADU", "/from/the/environment"); // never looked up as a reference
    const std::string longValue(2000, 'z');
    // Used twice in one value, this gives 4000 characters, so the result has to grow with what is
    // inserted.
    env.set("KW_LONG", longValue);
    env.set("KW_REFERENCE", "${KW_SET}");
    const std::vector<ExpandCase> cases = {
        {"plain text", "plain text"},
        {"", ""},
        {".:${KW_SET}/shaders", ".:/home/u/shaders"},
        {"${KW_SET}${KW_SET}", "/home/u/home/u"},
        {"a${KW_UNSET}b", "ab"},
        {"${KW_UNSET-/tmp}", "/tmp"},
        {"${KW_UNSET-a-b}", "a-b"},
        {"${KW_UNSET-}", ""},
        {"${KW_EMPTY}", ""},
        {"${KW_EMPTY-/tmp}", ""},
        {"${KW_SET-/tmp}", "/home/u"},
        {"${ZEVIZADU}/lib", "/usr/local/voriv/lib"},
        {"${ZEVIZADU-/x}", "/x"},
        {"$KW_SET", "$KW_SET"},
        {"${KW_SET", "${KW_SET"},
        {"$", "$"},
        {"a$", "a$"},
        {"$$", "$$"},
        {"${KW_SET}}", "/home/u}"},
        {"${A${KW_SET}}", "}"}, // no nesting: the reference is "A${KW_SET"
        {"${}", ""},
        {"${-dflt}", "dflt"},
        {"x${KW_SET-${KW_UNSET}y", "x/home/uy"},
        {"${KW_REFERENCE}/x", "${KW_SET}/x"}, // inserted text is not scanned again
        {"${KW_LONG}", longValue},
        {"${KW_LONG}${KW_LONG}", longValue + longValue},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.value);
        char* expanded = dflt_ExpandValue(c.value);
        // Building a std::string from null is undefined, so the test stops here instead of going
        // on.
        ASSERT_NE(expanded, nullptr);
        EXPECT_EQ(std::string(expanded), c.expanded);
        std::free(expanded);
    }
}

TEST_F(DefaultsTest, ExpansionHappensWhileReading) {
    // HOME has to be set before the file is read, because the stored value is already the expanded
    // one.
    env.set("HOME", "/home/u");
    ReadText("/shaderpath .:${HOME}/shaders\n");
    EXPECT_STREQ(dflt_Get("/shaderpath", nullptr), ".:/home/u/shaders");
}

// An absent zevizadu means the variable is unset and gives the built-in root; an empty one is set
// and gives an empty root.
struct RootCase {
    std::optional<std::string> zevizadu;
    std::string root;
};

// One ASCII letter or digit followed by ':' is rewritten: "D:" becomes "//D|/" and the rest is
// appended unchanged, so "D:/voriv" ends up with two slashes, "//D|//voriv". With two characters
// before the colon, or a byte beyond ASCII, the text is kept.
TEST_F(DefaultsTest, InstallationRootComesFromZevizadu) {
    const std::vector<RootCase> cases = {
        {std::nullopt, "/usr/local/voriv"},
        {"/opt/voriv", "/opt/voriv"},
        {"D:/voriv", "//D|//voriv"},
        {"d:voriv", "//d|/voriv"},
        {"D:", "//D|/"},
        {"1:x", "//1|/x"},
        {"D", "D"},
        {"", ""},
        {"ab:", "ab:"},
        {"\xC4:/voriv", "\xC4:/voriv"},
    };
    TempDir work;
    // Declared after work, so it is destroyed first, while the directory still exists.
    ChdirGuard cd(work.path);
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.zevizadu.value_or("(unset)"));
        kw_ResetConfig();
        // The root is taken from the environment by dflt_Load, so the variable has to be in place
        // before that call.
        env.put("ZEVIZADU", c.zevizadu);
        dflt_Load();
        EXPECT_EQ(std::string(dflt_InstallRoot()), c.root);
        char* expanded = dflt_ExpandValue("${ZEVIZADU}/lib");
        ASSERT_NE(expanded, nullptr);
        EXPECT_EQ(std::string(expanded), c.root + "/lib");
        std::free(expanded);
    }
}

TEST_F(DefaultsTest, KeywordsAndYesNo) {
    // The row with a null name ends the table. The second "one" has another value, which shows
    // that the search stops at the first match; -1 is the caller's fallback.
    const DefaultKeyword table[] = {{"one", 1}, {"two", 2}, {"one", 3}, {nullptr, 0}};
    EXPECT_EQ(dflt_GetKeyword("one", table, -1), 1); // first matching row
    EXPECT_EQ(dflt_GetKeyword("two", table, -1), 2);
    EXPECT_EQ(dflt_GetKeyword("One", table, -1), -1);
    EXPECT_EQ(dflt_GetKeyword("", table, -1), -1);
    EXPECT_EQ(dflt_GetKeyword(nullptr, table, -1), -1);

    const std::vector<std::pair<const char*, int>> yesNo = {
        {"YES", 1}, {"NO", 0}, {"ON", 1},  {"OFF", 0},  {"TRUE", 1},  {"FALSE", 0}, {"yes", 1},
        {"no", 0},  {"on", 1}, {"off", 0}, {"true", 1}, {"false", 0}, {"1", 1},     {"0", 0},
    };
    for (const auto& [text, value] : yesNo) {
        SCOPED_TRACE(text);
        // The fallback 7 is neither 0 nor 1, so a word that is not recognised cannot pass for a
        // valid answer.
        EXPECT_EQ(dflt_GetBool(text, 7), value);
    }
    // Words count only in all capitals or all small letters, and blanks around them are not
    // trimmed.
    for (const char* text : {"Yes", "True", "On", " yes", "yes ", "2", "y"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(dflt_GetBool(text, 7), 7);
    }
    EXPECT_EQ(dflt_GetBool("", 7), 7);
    EXPECT_EQ(dflt_GetBool(nullptr, 7), 7);
}

TEST_F(DefaultsTest, CopyStringOfNullIsEmpty) {
    // Null still gives an allocated text, so the caller can free the result without a special
    // case.
    char* copy = util_CopyString(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "");
    std::free(copy);
    const char* text = "text";
    copy = util_CopyString(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "text");
    EXPECT_NE(copy, text);
    std::free(copy);
}

} // namespace
