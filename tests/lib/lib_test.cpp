// libknobwright through its C interface: the bundled examples, damaged and missing shaders,
// bytes in memory (plain and gzip), a shader path of one load, arguments and ownership.
#include "knobwright/knobwright.h"
#include "loaded.h"
#include "summary.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Every test of this program runs in one working directory, set up before the first load
// (the configuration is read once per process): the examples in shaders/, the fixtures at
// its top, an empty home and none of the configuration variables.
class LibEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Made here and not when the environment is registered, since registration runs during
        // static initialisation, before any test is due to run. TearDown deletes it.
        work_ = new TempDir;
        std::string shaders = *work_ / "shaders";
        mkdir(shaders.c_str(), 0755);
        mkdir((*work_ / "home").c_str(), 0755);
        for (const std::string& name : ExampleNames())
            kw_WriteFile(shaders + "/" + name + ".slo",
                         kw_ReadFile(std::string(KW_SOURCE_DIR) + "/examples/" + name + ".slo"));
        // The fixtures lie at the top, where the configured path .:. finds them by bare name,
        // while the examples lie one level down. LibPath depends on the difference: "cut" is found
        // without a path of its own, "plastic" is not.
        for (const char* name : {"cut.slo", "ends-early.slo", "future.slo"})
            kw_WriteFile(*work_ / name, kw_Fixture(std::string("lib/fixtures/") + name));
        // The expected error texts spell the configured path as .:. in full, so a setting
        // inherited from whoever runs the tests could make them differ.
        for (const char* name : {"RMANCONFIG", "ZEVIZADU", "RDIR", "VIVI_ARCHITECTURE",
                                 "VIVI_DUMP_DEFAULTS", "KNOBWRIGHT_VERBOSE"})
            unsetenv(name);
        setenv("HOME", (*work_ / "home").c_str(), 1);
        // The directory to return to is noted before the chdir below. When getcwd fails, "/"
        // stands in, so that TearDown still has somewhere to go.
        char here[4096];
        previous_ = getcwd(here, sizeof here) != nullptr ? here : "/";
        // Entered last, once everything in it is in place. A failure here is fatal, and googletest
        // then runs none of the tests, which would otherwise look for shaders/ in the wrong place.
        // ExampleNames and the reads of examples run again after this point, so KW_SOURCE_DIR has
        // to be an absolute path.
        ASSERT_EQ(chdir(work_->path.c_str()), 0);
    }
    void TearDown() override {
        // The process leaves the directory before its owner is deleted. A failure is only
        // reported, as the tests have already been judged by then.
        if (chdir(previous_.c_str()) != 0)
            std::perror("chdir");
        delete work_;
    }

    // The bundled examples' names, without ".slo", sorted.
    static std::vector<std::string> ExampleNames() {
        std::vector<std::string> names;
        std::string folder = std::string(KW_SOURCE_DIR) + "/examples";
        DIR* dir = opendir(folder.c_str());
        // Without the folder the list is empty, SetUp copies no example, and the tests that load
        // from shaders/ fail on their first load.
        if (dir == nullptr)
            return names;
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // The name must be longer than the suffix, so a file called just ".slo" is passed over
            // and the subtraction cannot wrap. For "plastic.slo", 11 characters, the comparison
            // starts at 7 and the name kept is "plastic".
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".slo") == 0)
                names.push_back(name.substr(0, name.size() - 4));
        }
        closedir(dir);
        // readdir promises no order. Sorting makes the list comparable with the table in
        // EachLoadsWithItsKindAndParameters, which is written alphabetically.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    // Owned by this object from SetUp to TearDown, and null before that.
    TempDir* work_ = nullptr;
    std::string previous_;
};

::testing::Environment* const libEnvironment =
    ::testing::AddGlobalTestEnvironment(new LibEnvironment);

// Both results go into the caller's Loaded, so a test can look at the shader and at the error. A
// null path means the configured one. Use a fresh Loaded for each call: the pointers are simply
// overwritten, and an earlier shader or error would be lost.
void Load(Loaded* loaded, const char* name, const char* path = nullptr) {
    loaded->shader = kw_load(name, path, &loaded->error);
}

// The length is passed along with the pointer because gzip data may contain zero bytes, at which a
// C string would end.
void LoadBytes(Loaded* loaded, const std::string& data, const char* name) {
    loaded->shader = kw_load_bytes(data.data(), data.size(), name, &loaded->error);
}

bool EndsWith(const char* text, const std::string& tail) {
    // Null counts as no match, so a path that is absent fails the expectation instead of crashing
    // the test.
    if (text == nullptr)
        return false;
    size_t length = std::strlen(text);
    // The length is tested first, because with a text shorter than the tail the pointer would lie
    // before the text. For "x/plastic.slo" and "plastic.slo" the comparison starts at 13 - 11 = 2.
    return length >= tail.size() && tail.compare(0, tail.size(), text + length - tail.size()) == 0;
}

TEST(LibVersion, TheHeaderAndTheLibraryAgree) {
    // The macro was compiled into this test and the function answers from the linked library, so a
    // header and a library of different versions show up here.
    EXPECT_EQ(kw_version_number(), static_cast<unsigned>(KW_VERSION_NUMBER));
    // The literals hold the release itself, 300 and "0.3.0", so a new version has to be entered
    // here as well as in the header.
    EXPECT_EQ(KW_VERSION_NUMBER, 300);
    EXPECT_STREQ(kw_version_string(), KW_VERSION_STRING);
    EXPECT_STREQ(kw_version_string(), "0.3.0");
}

// Each bundled example loads along the configured path, with the kind and the parameters the
// listings give it.
TEST(LibExamples, EachLoadsWithItsKindAndParameters) {
    const struct {
        const char* name;
        const char* kind;
        size_t parameters;
    } cases[] = {
        {"background", "imager", 1}, {"dented", "displacement", 2}, {"distantlight", "light", 4},
        {"fog", "volume", 2},        {"matte", "surface", 2},       {"plastic", "surface", 13},
        {"pointlight", "light", 3},
    };
    // Gathers the names in table order for the comparison after the loop.
    std::vector<std::string> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen.push_back(c.name);
        std::string name = std::string("shaders/") + c.name;
        Loaded loaded;
        Load(&loaded, (name + ".slo").c_str());
        ASSERT_NE(loaded.shader, nullptr) << loaded.ErrorText();
        EXPECT_EQ(loaded.error, nullptr);
        // The file is reported without the suffix, although this load was given
        // "shaders/plastic.slo" and the like with it.
        EXPECT_STREQ(kw_shader_file(loaded.shader), name.c_str());
        EXPECT_STREQ(kw_shader_name(loaded.shader), c.name);
        EXPECT_TRUE(EndsWith(kw_shader_path(loaded.shader), std::string(c.name) + ".slo"))
            << kw_shader_path(loaded.shader);
        EXPECT_STREQ(kw_shader_kind(loaded.shader), c.kind);
        ASSERT_EQ(kw_shader_kind_count(loaded.shader), 1u);
        EXPECT_STREQ(kw_shader_kind_at(loaded.shader, 0), c.kind);
        // The index just past the last kind gives null, so a caller may walk the kinds until null.
        EXPECT_EQ(kw_shader_kind_at(loaded.shader, 1), nullptr);
        // Both start at values other than the expected 4 and 0. With minor at 0 a function that
        // never wrote it would pass unnoticed.
        int major = 0, minor = -1;
        kw_shader_version(loaded.shader, &major, &minor);
        EXPECT_EQ(major, 4);
        EXPECT_EQ(minor, 0);
        EXPECT_EQ(kw_shader_error(loaded.shader), nullptr);
        EXPECT_EQ(kw_shader_parameter_count(loaded.shader), c.parameters);
        // With or without ".slo", the same shader.
        Loaded again;
        Load(&again, name.c_str());
        ASSERT_NE(again.shader, nullptr);
        EXPECT_EQ(kw_Summary(again.shader), kw_Summary(loaded.shader));
    }
    // Compares order as well as content: a new example needs a row at its alphabetical place, or
    // this fails even when it loads correctly.
    EXPECT_EQ(seen, LibEnvironment::ExampleNames()) << "an example without a row";
}

// Every parameter of the plastic example, whole.
TEST(LibExamples, PlasticParametersWhole) {
    Loaded loaded;
    Load(&loaded, "shaders/plastic");
    ASSERT_NE(loaded.shader, nullptr) << loaded.ErrorText();
    // Twelve of plastic's thirteen parameters. The remaining one, weights, is an array and is
    // checked after the loop, because its number of defaults is not a fixed value.
    const struct {
        const char* name;
        const char* type;
        const char* storage;
        const char* detail;
        const char* space;
        int output;
        // Floats in one value: 1 for a float, 3 for a color, point, vector or normal, 16 for a
        // matrix, and 0 for a string, whose default is a text.
        int floats;
        std::vector<float> value; // of a parameter that is no array
        const char* text;
    } cases[] = {
        {"Ka", "float", "parameter", "uniform", "", 0, 1, {1}, nullptr},
        {"Kd", "float", "parameter", "uniform", "", 0, 1, {0.5f}, nullptr},
        {"Ks", "float", "parameter", "uniform", "", 0, 1, {0.5f}, nullptr},
        {"roughness", "float", "parameter", "uniform", "", 0, 1, {0.1f}, nullptr},
        {"specularcolor", "color", "parameter", "uniform", "rgb", 0, 3, {1, 1, 1}, nullptr},
        {"tint", "color", "parameter", "uniform", "rgb", 0, 3, {1, 0.5f, 0.25f}, nullptr},
        {"texturename", "string", "parameter", "uniform", "", 0, 0, {}, ""},
        {"origin", "point", "parameter", "uniform", "current", 0, 3, {0, 0, 0}, nullptr},
        {"up", "vector", "parameter", "uniform", "current", 0, 3, {0, 1, 0}, nullptr},
        {"facing", "normal", "parameter", "uniform", "current", 0, 3, {0, 0, 1}, nullptr},
        {"xform",
         "matrix",
         "parameter",
         "uniform",
         "current",
         0,
         16,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         nullptr},
        {"Cout", "color", "output parameter", "varying", "rgb", 1, 3, {0, 0, 0}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kw_parameter* p = kw_shader_parameter_named(loaded.shader, c.name);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(kw_parameter_name(p), c.name);
        EXPECT_STREQ(kw_parameter_type(p), c.type);
        EXPECT_STREQ(kw_parameter_storage(p), c.storage);
        EXPECT_STREQ(kw_parameter_detail(p), c.detail);
        EXPECT_STREQ(kw_parameter_space(p), c.space);
        EXPECT_EQ(kw_parameter_array_length(p), 0);
        EXPECT_EQ(kw_parameter_is_output(p), c.output);
        EXPECT_EQ(kw_parameter_value_floats(p), c.floats);
        // A parameter that is no array has one default, at index 0, so index 1 in the next two
        // checks is already past the end and must give null from both accessors.
        ASSERT_EQ(kw_parameter_default_count(p), 1u);
        EXPECT_EQ(kw_parameter_default_floats(p, 1), nullptr);
        EXPECT_EQ(kw_parameter_default_text(p, 1), nullptr);
        // A default answers through one accessor only: a string gives its text and null floats, a
        // numeric one the reverse. An empty string is still a text, which is why texturename
        // expects "" and not null.
        if (c.text != nullptr) {
            EXPECT_STREQ(kw_parameter_default_text(p, 0), c.text);
            EXPECT_EQ(kw_parameter_default_floats(p, 0), nullptr);
            continue;
        }
        EXPECT_EQ(kw_parameter_default_text(p, 0), nullptr);
        const float* values = kw_parameter_default_floats(p, 0);
        ASSERT_NE(values, nullptr);
        // Compared exactly, without a tolerance: the 0.1 of roughness must arrive as the very
        // float that 0.1f denotes.
        EXPECT_EQ(std::vector<float>(values, values + c.floats), c.value);
    }
    // The array: its elements 0, 1, 2 are 1, 2, 3 for as long as the default gives them.
    const kw_parameter* weights = kw_shader_parameter_named(loaded.shader, "weights");
    ASSERT_NE(weights, nullptr);
    EXPECT_STREQ(kw_parameter_type(weights), "float");
    EXPECT_EQ(kw_parameter_array_length(weights), 3);
    EXPECT_EQ(kw_parameter_value_floats(weights), 1);
    // Anything from one to three defaults is accepted for the three elements. The loop therefore
    // goes by the count reported, and the index equal to that count must give null.
    size_t elements = kw_parameter_default_count(weights);
    EXPECT_GE(elements, 1u);
    EXPECT_LE(elements, 3u);
    for (size_t e = 0; e < elements; ++e)
        EXPECT_EQ(*kw_parameter_default_floats(weights, e), static_cast<float>(e + 1)) << e;
    EXPECT_EQ(kw_parameter_default_floats(weights, elements), nullptr);
    // In the file's order; a name is compared exactly.
    EXPECT_STREQ(kw_parameter_name(kw_shader_parameter_at(loaded.shader, 0)), "Ka");
    // Thirteen parameters have the indexes 0 to 12, so Cout is the last and 13 gives null.
    EXPECT_STREQ(kw_parameter_name(kw_shader_parameter_at(loaded.shader, 12)), "Cout");
    EXPECT_EQ(kw_shader_parameter_at(loaded.shader, 13), nullptr);
    // "ka" differs from Ka only in case, and "K" is the beginning of Ka, Kd and Ks. Neither may
    // match.
    EXPECT_EQ(kw_shader_parameter_named(loaded.shader, "ka"), nullptr);
    EXPECT_EQ(kw_shader_parameter_named(loaded.shader, "K"), nullptr);
}

// A shader that cannot be found or read gives the error --strict prints for it; one read
// from a damaged file loads and carries the same text as its fault.
TEST(LibDamage, ErrorsAndFaultsAsStrictPrintsThem) {
    // "shaders" is the name of the directory made in SetUp. Loading it must end like a name with
    // nothing behind it, not as an attempt to read a directory.
    const struct {
        const char* name;
        bool loads;
        long line;
        const char* reason;
    } cases[] = {
        {"cut", false, 9, "file ends inside the symbol section (3 declared, 1 read)"},
        {"future", false, 1, "format version 7.0 is newer than this program reads (up to 6)"},
        {"nothere", false, 0, "not found along the shader path (.:.)"},
        {"shaders", false, 0, "not found along the shader path (.:.)"},
        {"ends-early", true, 11, "file ends inside the operator section (3 declared, 1 read)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = std::string(c.name) + ".slo";
        std::string text =
            file + (c.line > 0 ? ":" + std::to_string(c.line) : "") + ": " + c.reason;
        Loaded loaded;
        Load(&loaded, c.name);
        // A damaged file that still loads leaves the error null and keeps the text in the shader,
        // so a caller who looks only at the error does not learn of the damage.
        if (c.loads) {
            ASSERT_NE(loaded.shader, nullptr) << loaded.ErrorText();
            EXPECT_EQ(loaded.error, nullptr);
            EXPECT_STREQ(kw_shader_error(loaded.shader), text.c_str());
            continue;
        }
        EXPECT_EQ(loaded.shader, nullptr);
        ASSERT_NE(loaded.error, nullptr);
        EXPECT_EQ(kw_error_code(loaded.error), KW_ERROR_NOT_LOADED);
        EXPECT_EQ(loaded.ErrorText(), text);
        EXPECT_STREQ(kw_error_file(loaded.error), file.c_str());
        EXPECT_EQ(kw_error_line(loaded.error), c.line);
        EXPECT_STREQ(kw_error_reason(loaded.error), c.reason);
    }
    // The shader of the damaged file, as far as it was read.
    Loaded early;
    Load(&early, "ends-early.slo");
    ASSERT_NE(early.shader, nullptr);
    EXPECT_STREQ(kw_shader_name(early.shader), "early");
    EXPECT_STREQ(kw_shader_file(early.shader), "ends-early");
    EXPECT_STREQ(kw_shader_kind(early.shader), "surface");
    // Fatal on a mismatch, because index 1 is read next.
    ASSERT_EQ(kw_shader_parameter_count(early.shader), 2u);
    const kw_parameter* cout = kw_shader_parameter_at(early.shader, 1);
    EXPECT_STREQ(kw_parameter_name(cout), "Cout");
    EXPECT_EQ(kw_parameter_is_output(cout), 1);
    // Cout is listed but has no default: the count is 0 and even index 0 gives null. Callers have
    // to check the count before they read a value.
    EXPECT_EQ(kw_parameter_default_count(cout), 0u);
    EXPECT_EQ(kw_parameter_default_floats(cout, 0), nullptr);
}

// A shader path of one load: found along it, named in its errors, and gone again at the next
// load, which never reuses the shader found along it.
TEST(LibPath, APathServesOneLoad) {
    Loaded before;
    // The example lies in shaders/ and not at the top, so the configured path misses it. The text
    // is kept to be compared with that of the third load.
    Load(&before, "plastic");
    ASSERT_EQ(before.shader, nullptr);
    EXPECT_EQ(before.ErrorText(), "plastic.slo: not found along the shader path (.:.)");

    Loaded found;
    Load(&found, "plastic", "shaders");
    ASSERT_NE(found.shader, nullptr) << found.ErrorText();
    EXPECT_STREQ(kw_shader_file(found.shader), "plastic");
    EXPECT_TRUE(EndsWith(kw_shader_path(found.shader), "plastic.slo"));

    Loaded after;
    // The same name once more without a path. A result remembered under the name alone would
    // wrongly give the shader just found in shaders/.
    Load(&after, "plastic");
    EXPECT_EQ(after.shader, nullptr);
    EXPECT_EQ(after.ErrorText(), before.ErrorText());

    // In a path, "&" stands for the configured one: "nowhere:&" is searched, and named in the
    // error, as nowhere:.:. . Without "&" the configured path is left out, as the text of the
    // "nothere" row shows.
    const struct {
        const char* name;
        const char* path;
        const char* error; // null: it loads
    } cases[] = {
        {"plastic", "nowhere:shaders", nullptr},
        {"plastic", "&:shaders", nullptr},
        {"plastic", "nowhere:&", "plastic.slo: not found along the shader path (nowhere:.:.)"},
        {"nothere", "shaders", "nothere.slo: not found along the shader path (shaders)"},
        // Not in shaders, but in the configured path after it.
        {"cut", "shaders:&", "cut.slo:9: file ends inside the symbol section (3 declared, 1 read)"},
        {"matte", "shaders", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " along " + c.path);
        Loaded loaded;
        Load(&loaded, c.name, c.path);
        if (c.error == nullptr) {
            ASSERT_NE(loaded.shader, nullptr) << loaded.ErrorText();
            EXPECT_STREQ(kw_shader_name(loaded.shader), c.name);
        } else {
            EXPECT_EQ(loaded.shader, nullptr);
            EXPECT_EQ(loaded.ErrorText(), c.error);
        }
    }
}

// The inputs that bytes in memory are compared with files on: the fixtures and the examples,
// plain and gzip, and the gzip forms a file can take.
std::vector<std::pair<std::string, std::string>> ByteCases() {
    std::vector<std::pair<std::string, std::string>> cases;
    std::string plastic = kw_ReadFile(std::string(KW_SOURCE_DIR) + "/examples/plastic.slo");
    for (const std::string& name : LibEnvironment::ExampleNames()) {
        std::string data = kw_ReadFile(std::string(KW_SOURCE_DIR) + "/examples/" + name + ".slo");
        cases.push_back({name, data});
        cases.push_back({"gz-" + name, kw_Gzip(data)});
    }
    for (const char* name : {"cut", "ends-early", "future"}) {
        std::string data = kw_Fixture(std::string("lib/fixtures/") + name + ".slo");
        cases.push_back({name, data});
        cases.push_back({std::string("gz-") + name, kw_Gzip(data)});
    }
    // plastic behind 3000 more header lines: some 120 KB, many buffers of the stream, and
    // as gzip two members that meet inside a buffer.
    std::string filler;
    // The running number makes each line different from the others.
    for (int i = 0; i < 3000; ++i)
        filler += "compiled by a generator of long header lines, line " + std::to_string(i) + "\n";
    // The start of the second line. The large shader gets a first line of its own, whose count,
    // 3002, covers the 3000 filler lines and 2 more. Change the number of filler lines and the
    // count has to follow.
    size_t definition = plastic.find('\n') + 1;
    std::string large = "shader_obj 4.0 3002\n" + filler + plastic.substr(definition);
    cases.push_back({"large", large});
    // The split at 70001 is odd, so the first member's data cannot end on a boundary of a buffer
    // whose size is a power of two.
    cases.push_back(
        {"gz-large-two-members", kw_Gzip(large.substr(0, 70001)) + kw_Gzip(large.substr(70001))});
    std::string gzip = kw_Gzip(plastic);
    std::string corrupt = gzip;
    // Bytes 20 to 39 change and those before them stay. The fixed part of a gzip header is 10
    // bytes, so the data is still recognised as gzip and the damage is met later. XOR with a value
    // other than zero changes every byte it touches.
    for (size_t i = 20; i < 40 && i < corrupt.size(); ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    size_t half = plastic.size() / 2;
    cases.push_back(
        {"gz-two-members", kw_Gzip(plastic.substr(0, half)) + kw_Gzip(plastic.substr(half))});
    cases.push_back({"gz-bytes-after", gzip + "not gzip\n"});
    cases.push_back({"gz-cut-short", gzip.substr(0, gzip.size() / 2)});
    // Six of the ten bytes of the fixed gzip header: enough to be recognised, too few to begin
    // unpacking.
    cases.push_back({"gz-cut-in-header", gzip.substr(0, 6)});
    cases.push_back({"gz-corrupt", corrupt});
    cases.push_back({"empty", ""});
    // The first of gzip's two magic bytes alone, which is not yet enough to make the input gzip.
    cases.push_back({"one-magic-byte", "\x1f"});
    // The magic bytes count only at the very start. Here the pair sits at offset 40, and the input
    // has to be treated as plain.
    cases.push_back(
        {"plain-with-magic-inside", plastic.substr(0, 40) + "\x1f\x8b" + plastic.substr(40)});
    return cases;
}

// Bytes in memory load as a file of those bytes does: the same shader, fault and error
// texts, with the given name as its file and no path.
TEST(LibBytes, LoadAsTheSameFileDoes) {
    TempDir dir;
    for (const auto& [name, data] : ByteCases()) {
        SCOPED_TRACE(name);
        kw_WriteFile(dir / (name + ".slo"), data);
        Loaded fromFile;
        // This directory is the whole path of the load, so "cut" or "matte" comes from the file
        // just written and not from the copies SetUp made.
        Load(&fromFile, name.c_str(), dir.path.c_str());
        Loaded fromBytes;
        std::string file = name + ".slo";
        // A copy of its own is handed over, so the comparison after the load can tell whether it
        // was modified.
        std::string given = data;
        LoadBytes(&fromBytes, given, file.c_str());
        EXPECT_EQ(given, data) << "the library wrote into the bytes it was given";
        // Both must load or both must fail. It is fatal because the code below asks only the
        // file's result which of the two happened.
        ASSERT_EQ(fromFile.shader != nullptr, fromBytes.shader != nullptr)
            << fromFile.ErrorText() << " / " << fromBytes.ErrorText();
        if (fromFile.shader == nullptr) {
            EXPECT_EQ(kw_error_code(fromBytes.error), kw_error_code(fromFile.error));
            EXPECT_EQ(fromBytes.ErrorText(), fromFile.ErrorText());
            EXPECT_STREQ(kw_error_file(fromBytes.error), file.c_str());
            continue;
        }
        EXPECT_EQ(kw_Summary(fromBytes.shader), kw_Summary(fromFile.shader));
        // The name is kept as it was given, suffix included, whereas a load from a file drops the
        // suffix.
        EXPECT_STREQ(kw_shader_file(fromBytes.shader), file.c_str());
        EXPECT_EQ(kw_shader_path(fromBytes.shader), nullptr);
        EXPECT_NE(kw_shader_path(fromFile.shader), nullptr);
    }
}

// What the gzip forms give, so that the comparison above compares something.
TEST(LibBytes, GzipFormsGiveWhatAFileWould) {
    const struct {
        const char* name;
        bool loads;
        const char* text; // the error, or the fault of a shader that loads; null: none
    } expected[] = {
        {"gz-plastic", true, nullptr},
        {"large", true, nullptr},
        {"gz-large-two-members", true, nullptr},
        {"gz-two-members", true, nullptr},
        {"gz-bytes-after", true, nullptr},
        {"gz-ends-early", true,
         "gz-ends-early.slo:11: file ends inside the operator section (3 declared, 1 read)"},
        {"gz-cut-in-header", false,
         "gz-cut-in-header.slo:1: the gzip data is cut short inside the header"},
        {"gz-corrupt", false, nullptr},
        {"empty", false, "empty.slo:1: file is empty"},
    };
    std::vector<std::pair<std::string, std::string>> cases = ByteCases();
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        // The name must match a case in ByteCases exactly; a misspelt row stops at the assertion
        // below instead of being skipped.
        auto found = std::find_if(cases.begin(), cases.end(),
                                  [&](const auto& c) { return c.first == e.name; });
        ASSERT_NE(found, cases.end());
        Loaded loaded;
        std::string file = found->first + ".slo";
        LoadBytes(&loaded, found->second, file.c_str());
        ASSERT_EQ(loaded.shader != nullptr, e.loads) << loaded.ErrorText();
        if (e.loads) {
            // EXPECT_STREQ takes two nulls as equal, so a row with a null text demands a shader
            // without any fault.
            EXPECT_STREQ(kw_shader_error(loaded.shader), e.text);
        } else if (e.text != nullptr) {
            EXPECT_EQ(loaded.ErrorText(), e.text);
        } else {
            // For gz-corrupt only this phrase is required, not the whole message.
            EXPECT_NE(loaded.ErrorText().find("the gzip data is corrupt"), std::string::npos)
                << loaded.ErrorText();
        }
    }
}

// A shader loaded from bytes is never taken for the file of the same name, nor the other
// way round.
TEST(LibBytes, BytesAndFilesOfOneNameStayApart) {
    std::string matte = kw_ReadFile(std::string(KW_SOURCE_DIR) + "/examples/matte.slo");
    Loaded bytes;
    // Matte's bytes go in under plastic's name. The file load that follows must still give
    // plastic, so nothing kept from the bytes may answer for the file.
    LoadBytes(&bytes, matte, "shaders/plastic");
    ASSERT_NE(bytes.shader, nullptr);
    EXPECT_STREQ(kw_shader_name(bytes.shader), "matte");
    Loaded file;
    Load(&file, "shaders/plastic");
    ASSERT_NE(file.shader, nullptr);
    EXPECT_STREQ(kw_shader_name(file.shader), "plastic");
}

TEST(LibArguments, NullArgumentsAreErrorsAndNullHandlesAreHarmless) {
    Loaded noName;
    Load(&noName, nullptr);
    EXPECT_EQ(noName.shader, nullptr);
    EXPECT_EQ(kw_error_code(noName.error), KW_ERROR_ARGUMENT);
    EXPECT_EQ(noName.ErrorText(), "no shader name given");
    EXPECT_STREQ(kw_error_file(noName.error), "");
    EXPECT_EQ(kw_error_line(noName.error), 0);

    Loaded noData;
    noData.shader = kw_load_bytes(nullptr, 10, "x.slo", &noData.error);
    EXPECT_EQ(noData.shader, nullptr);
    EXPECT_EQ(kw_error_code(noData.error), KW_ERROR_ARGUMENT);
    Loaded noBytesName;
    // The data pointer is valid and the size 0, so the null name is the only wrong argument. Empty
    // data under a proper name is a different error, "file is empty", as the case "empty" shows.
    noBytesName.shader = kw_load_bytes("", 0, nullptr, &noBytesName.error);
    EXPECT_EQ(noBytesName.shader, nullptr);
    EXPECT_EQ(kw_error_code(noBytesName.error), KW_ERROR_ARGUMENT);

    // Without a place for the error, nothing is handed out (and nothing leaks).
    EXPECT_EQ(kw_load("nothere", nullptr, nullptr), nullptr);
    EXPECT_EQ(kw_load(nullptr, nullptr, nullptr), nullptr);
    kw_shader* shader = kw_load("cut", nullptr, nullptr);
    EXPECT_EQ(shader, nullptr);
    // A successful load sets *error to null.
    kw_error* error = reinterpret_cast<kw_error*>(&shader);
    shader = kw_load("shaders/matte", nullptr, &error);
    EXPECT_NE(shader, nullptr);
    EXPECT_EQ(error, nullptr);
    kw_shader_free(shader);

    kw_shader_free(nullptr);
    kw_error_free(nullptr);
    EXPECT_EQ(kw_shader_name(nullptr), nullptr);
    EXPECT_EQ(kw_shader_parameter_count(nullptr), 0u);
    EXPECT_EQ(kw_shader_parameter_at(nullptr, 0), nullptr);
    EXPECT_EQ(kw_shader_parameter_named(nullptr, "Kd"), nullptr);
    EXPECT_EQ(kw_parameter_name(nullptr), nullptr);
    EXPECT_EQ(kw_parameter_default_count(nullptr), 0u);
    EXPECT_EQ(kw_parameter_default_floats(nullptr, 0), nullptr);
    EXPECT_EQ(kw_error_code(nullptr), 0);
    EXPECT_EQ(kw_error_text(nullptr), nullptr);
}

// Shaders are values: any number at once, freed in any order, each still whole.
TEST(LibValues, ShadersLiveApartFromEachOther) {
    std::vector<std::string> names = LibEnvironment::ExampleNames();
    std::vector<kw_shader*> shaders;
    std::vector<std::string> summaries;
    // Three rounds give three handles for each example. Freeing one must leave the other two of
    // the same shader whole, which one round could not show.
    for (int round = 0; round < 3; ++round) {
        for (const std::string& name : names) {
            shaders.push_back(kw_load(("shaders/" + name).c_str(), nullptr, nullptr));
            ASSERT_NE(shaders.back(), nullptr) << name;
            summaries.push_back(kw_Summary(shaders.back()));
        }
    }
    // Every other one first, then the rest from the end; each kept one is checked after
    // every free.
    std::vector<size_t> order;
    for (size_t i = 0; i < shaders.size(); i += 2)
        order.push_back(i);
    // The index is compared before it is lowered, so the loop reaches 0 without the unsigned value
    // wrapping. With 21 shaders the order is 0, 2, ... 20, then 19, 17, ... 1.
    for (size_t i = shaders.size(); i-- > 0;) {
        if (i % 2 == 1)
            order.push_back(i);
    }
    std::vector<bool> freed(shaders.size(), false);
    for (size_t i : order) {
        kw_shader_free(shaders[i]);
        freed[i] = true;
        // Every summary was taken right after its load, so a shader that shares memory with a
        // freed one shows up at the free that broke it.
        for (size_t k = 0; k < shaders.size(); ++k) {
            if (!freed[k]) {
                ASSERT_EQ(kw_Summary(shaders[k]), summaries[k]) << k;
            }
        }
    }
}

// The probe program: one load in a process of its own.
ChildResult Probe(const std::vector<std::string>& arguments, const ChildOptions& options) {
    // A child process, because a memory limit or a changed environment would affect every other
    // test here, and the configuration is read once per process.
    std::vector<std::string> argv = {KW_LIB_PROBE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return kw_Run(argv, options);
}

// Memory that runs out is an error like any other: the process goes on, nothing is printed.
TEST(LibOutOfMemory, AnErrorAndTheProcessGoesOn) {
    if (kw_UnderAddressSanitizer())
        GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
    TempDir dir;
    // The probe's "bytes" form reads at most 1 MiB of the file in one go, so the compressed data
    // has to stay below that.
    kw_WriteFile(dir / "big.slo", kw_GzipOfOneHugeString());
    ChildOptions options;
    options.cwd = dir.path;
    options.env = {"HOME=" + dir.path};
    options.limitResource = RLIMIT_AS;
    // 8 MiB of address space: enough for the probe to start, too little for the shader's strings,
    // which is where the expected message says the memory ran out.
    options.limitValue = 8ULL << 20;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"load", "big"},
          std::vector<std::string>{"bytes", dir / "big.slo", "big.slo"}}) {
        SCOPED_TRACE(arguments[0]);
        ChildResult result = Probe(arguments, options);
        // The probe ends with 0 even when the load fails, so this shows that it reached its end;
        // the error itself is read from the output.
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // The 2 is the error code as the probe prints it. The number of bytes after the bracket is
        // left open, so the text is matched in two pieces around it.
        const std::string head = "error 2 big.slo: out of memory (";
        EXPECT_EQ(result.out.compare(0, head.size(), head), 0) << result.out;
        EXPECT_NE(result.out.find(" bytes for shader strings)\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("\nstill running\n"), std::string::npos) << result.out;
        // Without the limit the same shader loads.
        ChildOptions plain = options;
        // The same run without a limit, to prove that the failure came from the memory and not
        // from the file.
        plain.limitResource = -1;
        ChildResult loaded = Probe(arguments, plain);
        EXPECT_EQ(loaded.status, 0) << loaded.err;
        // "loaded big " is 11 characters long; the parameter count after it is left open.
        EXPECT_EQ(loaded.out.compare(0, 11, "loaded big "), 0) << loaded.out;
    }
}

// The library prints nothing, whatever the program would print in the same environment.
TEST(LibQuiet, NothingIsPrinted) {
    TempDir dir;
    kw_WriteFile(dir / "cut.slo", kw_Fixture("lib/fixtures/cut.slo"));
    ChildOptions options;
    options.cwd = dir.path;
    options.env = {"HOME=" + dir.path, "KNOBWRIGHT_VERBOSE=1", "VIVI_DUMP_DEFAULTS=1"};
    ChildResult program = kw_Run({kw_Program(), "--list", "cut"}, options);
    // The control: in this environment the program does write to its error stream. Without that,
    // the silence of the probe below would prove nothing.
    EXPECT_NE(program.err, "");
    ChildResult probe = Probe({"load", "cut"}, options);
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.err, "");
    EXPECT_EQ(probe.out, "error 1 cut.slo:9: file ends inside the symbol section (3 declared, 1 "
                         "read)\nstill running\n");
}

} // namespace
