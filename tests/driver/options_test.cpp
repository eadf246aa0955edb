// The leading options, the output directory and the help text.
#include "driver/driver.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Read {
    int result;
    DsOptions options;
    bool hasOutputDir;
    std::string outputDir; // options.outputDir points into the arguments, which are gone
    std::string errors;    // what went to standard error
};

Read ReadOptions(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "knobwright");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    Read read{};
    testing::internal::CaptureStderr();
    read.result = ds_ReadOptions(static_cast<int>(arguments.size()), argv.data(), &read.options);
    read.errors = testing::internal::GetCapturedStderr();
    read.hasOutputDir = read.options.outputDir != nullptr;
    if (read.hasOutputDir)
        read.outputDir = read.options.outputDir;
    return read;
}

TEST(ReadOptions, Table) {
    struct Case {
        std::vector<std::string> arguments;
        int mode;
        bool strict;
        const char* outputDir; // null: none
        int first;             // position of the first shader
    };
    const Case cases[] = {
        {{}, DS_MODE_CONVERT, false, nullptr, 1},
        {{"a.slo", "--strict"}, DS_MODE_CONVERT, false, nullptr, 1},
        {{"--strict", "a.slo"}, DS_MODE_CONVERT, true, nullptr, 2},
        {{"-o", "out", "a.slo"}, DS_MODE_CONVERT, false, "out", 3},
        {{"--output-dir", "out", "--strict", "a.slo"}, DS_MODE_CONVERT, true, "out", 4},
        {{"--strict", "--output-dir=my dir", "a.slo"}, DS_MODE_CONVERT, true, "my dir", 3},
        {{"--output-dir="}, DS_MODE_CONVERT, false, "", 2},
        // The value is taken whatever it looks like; the last of two wins.
        {{"-o", "x.slo", "-o", "--strict"}, DS_MODE_CONVERT, false, "--strict", 5},
        {{"--json", "--strict", "a"}, DS_MODE_JSON, true, nullptr, 3},
        {{"--strict", "--list", "--list", "a"}, DS_MODE_LIST, true, nullptr, 4},
        {{"-o", "out", "--list", "a"}, DS_MODE_LIST, false, "out", 4},
        // "--" ends the options; what follows is a shader whatever it looks like.
        {{"--", "--strict"}, DS_MODE_CONVERT, false, nullptr, 2},
        {{"--strict", "--", "-x.slo"}, DS_MODE_CONVERT, true, nullptr, 3},
        // A name that ends in ".slo" is a shader, even with a leading '-'.
        {{"-x.slo", "--strict"}, DS_MODE_CONVERT, false, nullptr, 1},
        {{"--strict", "-h", "--bogus"}, DS_MODE_HELP, true, nullptr, 0},
        {{"--help"}, DS_MODE_HELP, false, nullptr, 0},
        {{"--version", "-x"}, DS_MODE_VERSION, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& argument : c.arguments)
            trace += "[" + argument + "] ";
        SCOPED_TRACE(trace);
        Read read = ReadOptions(c.arguments);
        ASSERT_EQ(read.result, 0);
        EXPECT_EQ(read.errors, "");
        EXPECT_EQ(read.options.mode, c.mode);
        EXPECT_EQ(read.options.strict, c.strict);
        EXPECT_EQ(read.hasOutputDir, c.outputDir != nullptr);
        if (c.outputDir != nullptr) {
            EXPECT_EQ(read.outputDir, c.outputDir);
        }
        if (c.mode != DS_MODE_HELP && c.mode != DS_MODE_VERSION) {
            EXPECT_EQ(read.options.first, c.first);
        }
    }
}

TEST(ReadOptions, RefusedWithAMessage) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"-x", "a.slo"}, "knobwright: unknown option -x (see --help)\n"},
        {{"--strict", "--stric"}, "knobwright: unknown option --stric (see --help)\n"},
        {{"--output-directory", "d"},
         "knobwright: unknown option --output-directory (see --help)\n"},
        {{"-oout"}, "knobwright: unknown option -oout (see --help)\n"},
        {{"-", "a.slo"}, "knobwright: unknown option - (see --help)\n"},
        {{"--strict", "-o"}, "knobwright: -o needs a directory (see --help)\n"},
        {{"--output-dir"}, "knobwright: --output-dir needs a directory (see --help)\n"},
        {{"--list", "--json", "a"},
         "knobwright: --list and --json exclude each other (see --help)\n"},
        // Refused before a later --help is seen.
        {{"-x", "--help"}, "knobwright: unknown option -x (see --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        Read read = ReadOptions(c.arguments);
        EXPECT_EQ(read.result, -1);
        EXPECT_EQ(read.errors, c.message);
    }
}

// The help names every option and environment variable, each exit status, and the manual
// page last, in lines that fit 80 columns.
TEST(HelpText, NamesEverythingWithin80Columns) {
    const std::string help = ds_HelpText();
    for (const char* word : {"-o DIR",
                             "--output-dir DIR",
                             "--output-dir=DIR",
                             "--strict",
                             "--list",
                             "--json",
                             "-h",
                             "--help",
                             "--version",
                             "--",
                             "RMANCONFIG",
                             "ZEVIZADU",
                             "RDIR",
                             "HOME",
                             "VIVI_DUMP_DEFAULTS",
                             "VIVI_ARCHITECTURE",
                             "SOURCE_DATE_EPOCH",
                             "KNOBWRIGHT_VERBOSE",
                             "\n  0  ",
                             "\n  1  ",
                             "\n  2  ",
                             "\n  3  "})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_LE(line.size(), 80u) << line;
    const std::string last = "\n\nSee knobwright(1).\n";
    ASSERT_GE(help.size(), last.size());
    EXPECT_EQ(help.substr(help.size() - last.size()), last);
}

} // namespace
