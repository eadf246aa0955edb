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

// Turns argument lists into parsed options and compares the outcome with tables, then checks the
// layout of the help text. The option tests go through ReadOptions, which builds an argv, runs
// ds_ReadOptions with standard error captured and returns a Read. Since the parsed options point
// into strings that end with that call, the texts are copied into the Read first, and the tests
// compare those copies. The help tests need no arguments and work on the returned text directly.
struct Read {
    // 0 when the arguments were accepted, -1 when they were refused with a message.
    int result;
    DsOptions options;
    // Keeps a null pointer apart from a value without characters; outputDir alone would look the
    // same for both.
    bool hasOutputDir;
    std::string outputDir; // options.outputDir points into the arguments, which are gone
    // options.shaderPath points into the arguments as well, so after the return only this flag and
    // the copy may be used.
    bool hasShaderPath;
    std::string shaderPath;
    std::string errors; // what went to standard error
};

// Takes the arguments by value because argv needs writable strings that stay in place during the
// call; they are destroyed on return.
Read ReadOptions(std::vector<std::string> arguments) {
    // The program's name takes index 0, so positions count from 1. It must go in before the
    // pointers are collected, because inserting moves the strings and would leave earlier pointers
    // dangling.
    arguments.insert(arguments.begin(), "knobwright");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // Ends the array with a null pointer, as main's argv ends. The count passed below comes from
    // arguments, so it does not include this entry.
    argv.push_back(nullptr);
    // The empty braces give the members defined values, so the pointer checks below are meaningful
    // even if a refusal leaves a field unset.
    Read read{};
    // GoogleTest allows one capture of standard error at a time, so nothing may return between
    // this call and GetCapturedStderr, which ends the capture.
    testing::internal::CaptureStderr();
    read.result = ds_ReadOptions(static_cast<int>(arguments.size()), argv.data(), &read.options);
    read.errors = testing::internal::GetCapturedStderr();
    read.hasOutputDir = read.options.outputDir != nullptr;
    // A std::string must not be built from a null pointer, hence the check before the copy.
    if (read.hasOutputDir)
        read.outputDir = read.options.outputDir;
    read.hasShaderPath = read.options.shaderPath != nullptr;
    if (read.hasShaderPath)
        read.shaderPath = read.options.shaderPath;
    return read;
}

// Argument lists that must be accepted without a message. A row that is refused ends the test at
// once, since its other fields would mean nothing.
TEST(ReadOptions, Table) {
    struct Case {
        std::vector<std::string> arguments;
        int mode;
        bool strict;
        const char* outputDir; // null: none
        // An index into argv, with the program's name at 0: "--strict --output-dir=my dir a.slo"
        // has two options at 1 and 2 and so gives 3. When no name is left it equals the argument
        // count.
        int first;             // position of the first shader
        // The last two members have defaults so that rows can leave them out. A row that sets
        // shaderPath must also write quiet, because the values are assigned in order.
        bool quiet = false;
        const char* shaderPath = nullptr; // null: none
    };
    // Where an option takes a separate value, that value uses up a position: in "-o x.slo -o
    // --strict" the second -o consumes "--strict", so strict stays false and first is 5, past the
    // end. The two spellings of an option share one setting: "--shader-path=a b:c -p ." leaves
    // ".". Help and version end the reading, so "--bogus" after "-h" is not refused, while the
    // "--strict" before it still counts.
    const Case cases[] = {
        // No argument at all: the usage.
        {{}, DS_MODE_USAGE, false, nullptr, 1},
        {{"--strict", "a.slo"}, DS_MODE_CONVERT, true, nullptr, 2},
        {{"-q", "a.slo"}, DS_MODE_CONVERT, false, nullptr, 2, true},
        {{"--quiet", "--list", "a"}, DS_MODE_LIST, false, nullptr, 3, true},
        {{"-p", "lib:&", "a.slo"}, DS_MODE_CONVERT, false, nullptr, 3, false, "lib:&"},
        {{"--shader-path", "@", "--json", "a"}, DS_MODE_JSON, false, nullptr, 4, false, "@"},
        {{"--shader-path=a b:c", "-p", "."}, DS_MODE_CONVERT, false, nullptr, 4, false, "."},
        // After a shader, an argument that only looks like an option is no option: the
        // stop rule or the listing takes it.
        {{"a.slo", "--strict=1", "-ox", "--output", "-", "-p.slo"},
         DS_MODE_CONVERT,
         false,
         nullptr,
         1},
        {{"--list", "a", "-x"}, DS_MODE_LIST, false, nullptr, 2},
        {{"-o", "out", "a.slo"}, DS_MODE_CONVERT, false, "out", 3},
        {{"--output-dir", "out", "--strict", "a.slo"}, DS_MODE_CONVERT, true, "out", 4},
        {{"--strict", "--output-dir=my dir", "a.slo"}, DS_MODE_CONVERT, true, "my dir", 3},
        {{"--output-dir="}, DS_MODE_CONVERT, false, "", 2},
        // The value is taken whatever it looks like; the last of two wins.
        {{"-o", "x.slo", "-o", "--strict"}, DS_MODE_CONVERT, false, "--strict", 5},
        {{"--json", "--strict", "a"}, DS_MODE_JSON, true, nullptr, 3},
        {{"--strict", "--list", "--list", "a"}, DS_MODE_LIST, true, nullptr, 4},
        {{"-o", "out", "--list", "a"}, DS_MODE_LIST, false, "out", 4},
        // "--" ends the options; what follows is a shader whatever it looks like, and an
        // option after it is not refused.
        {{"--", "--strict"}, DS_MODE_CONVERT, false, nullptr, 2},
        {{"--strict", "--", "-x.slo", "-o"}, DS_MODE_CONVERT, true, nullptr, 3},
        // A name that ends in ".slo" is a shader, even with a leading '-'.
        {{"-x.slo", "a.slo"}, DS_MODE_CONVERT, false, nullptr, 1},
        {{"--strict", "-h", "--bogus"}, DS_MODE_HELP, true, nullptr, 0},
        {{"--help"}, DS_MODE_HELP, false, nullptr, 0},
        {{"--version", "-x"}, DS_MODE_VERSION, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Brackets show where each argument ends, as in "[my dir]". The whole list is joined
        // because the first row is empty and has no arguments[0] to name it.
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
        // A null expectation cannot be compared with a std::string, so the text is looked at only
        // when one is expected.
        if (c.outputDir != nullptr) {
            EXPECT_EQ(read.outputDir, c.outputDir);
        }
        EXPECT_EQ(read.options.quiet, c.quiet);
        EXPECT_EQ(read.hasShaderPath, c.shaderPath != nullptr);
        if (c.shaderPath != nullptr) {
            EXPECT_EQ(read.shaderPath, c.shaderPath);
        }
        // The 0 that the help and version rows give for first only fills the column; no shader
        // position is expected there.
        if (c.mode != DS_MODE_HELP && c.mode != DS_MODE_VERSION) {
            EXPECT_EQ(read.options.first, c.first);
        }
    }
}

// Argument lists that must be refused. The whole of standard error is compared, so a second
// message would fail the row as well.
TEST(ReadOptions, RefusedWithAMessage) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // The rows also fix which complaint wins. "--list a --json" is told about the position of
    // --json, not about the two modes excluding each other. After a shader, only arguments that
    // match a known option are refused, even past other names such as "b.txt"; unknown ones such
    // as "-x" pass, as the table of accepted lists shows. "--" does not help a name past --all.
    const Case cases[] = {
        {{"-x", "a.slo"}, "knobwright: unknown option -x (see --help)\n"},
        {{"--strict", "--stric"}, "knobwright: unknown option --stric (see --help)\n"},
        {{"--output-directory", "d"},
         "knobwright: unknown option --output-directory (see --help)\n"},
        {{"-oout"}, "knobwright: unknown option -oout (see --help)\n"},
        {{"-", "a.slo"}, "knobwright: unknown option - (see --help)\n"},
        {{"--strict", "-o"}, "knobwright: -o needs a directory (see --help)\n"},
        {{"--output-dir"}, "knobwright: --output-dir needs a directory (see --help)\n"},
        {{"-p"}, "knobwright: -p needs a path (see --help)\n"},
        {{"--strict", "--shader-path"}, "knobwright: --shader-path needs a path (see --help)\n"},
        {{"-p=x", "a.slo"}, "knobwright: unknown option -p=x (see --help)\n"},
        {{"--quiet=1"}, "knobwright: unknown option --quiet=1 (see --help)\n"},
        // An option after the first shader, named as written up to '='.
        {{"a.slo", "-o", "out"}, "knobwright: -o must come before the shaders (see --help)\n"},
        {{"--strict", "a.slo", "b.txt", "--output-dir=out"},
         "knobwright: --output-dir must come before the shaders (see --help)\n"},
        {{"a.slo", "b.slo", "--strict"},
         "knobwright: --strict must come before the shaders (see --help)\n"},
        {{"a.slo", "--shader-path=lib"},
         "knobwright: --shader-path must come before the shaders (see --help)\n"},
        {{"a.slo", "-q"}, "knobwright: -q must come before the shaders (see --help)\n"},
        {{"a.slo", "--help"}, "knobwright: --help must come before the shaders (see --help)\n"},
        {{"a.slo", "-u"}, "knobwright: -u must come before the shaders (see --help)\n"},
        {{"--list", "a", "--json"},
         "knobwright: --json must come before the shaders (see --help)\n"},
        // The first of several is named.
        {{"a.slo", "--update", "-o"},
         "knobwright: --update must come before the shaders (see --help)\n"},
        {{"--list", "--json", "a"},
         "knobwright: --list and --json exclude each other (see --help)\n"},
        // Refused before a later --help is seen.
        {{"-x", "--help"}, "knobwright: unknown option -x (see --help)\n"},
        {{"-a", "a.slo"}, "knobwright: --all takes no shader names (see --help)\n"},
        {{"--all", "-u", "--", "a.slo"}, "knobwright: --all takes no shader names (see --help)\n"},
        {{"--prune", "a.slo"}, "knobwright: --prune needs --update (see --help)\n"},
        {{"--check", "--prune", "--all"}, "knobwright: --prune needs --update (see --help)\n"},
        {{"--remove", "-u", "a"}, "knobwright: --remove cannot take --update (see --help)\n"},
        {{"--all", "--remove", "a"}, "knobwright: --remove cannot take --all (see --help)\n"},
        {{"--remove", "--check", "a"}, "knobwright: --remove cannot take --check (see --help)\n"},
        {{"--remove", "--prune", "a"}, "knobwright: --remove cannot take --prune (see --help)\n"},
        {{"--list", "--remove", "a"}, "knobwright: --remove cannot take --list (see --help)\n"},
        {{"--remove", "--json", "a"}, "knobwright: --remove cannot take --json (see --help)\n"},
        {{"--list", "--check", "a"},
         "knobwright: --list writes no file and cannot take --check (see --help)\n"},
        {{"a.slo", "--all"}, "knobwright: --all must come before the shaders (see --help)\n"},
        {{"--remove", "a", "-o", "x"},
         "knobwright: -o must come before the shaders (see --help)\n"},
    };
    for (const Case& c : cases) {
        // Names the row by its first argument, so each row here needs at least one.
        SCOPED_TRACE(c.arguments[0]);
        Read read = ReadOptions(c.arguments);
        EXPECT_EQ(read.result, -1);
        EXPECT_EQ(read.errors, c.message);
    }
}

TEST(ReadOptions, Update) {
    struct Case {
        std::vector<std::string> arguments;
        bool update;
        int first;
    };
    // In "-- -u" the second argument is a shader name, so update stays false and first is 2. "-u"
    // alone is accepted too: first is 2, equal to the argument count, with no name left.
    const Case cases[] = {
        {{"-u", "a.slo"}, true, 2},
        {{"--strict", "--update", "-o", "out", "a.slo"}, true, 5},
        {{"--", "-u"}, false, 2},
        {{"-u"}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        Read read = ReadOptions(c.arguments);
        ASSERT_EQ(read.result, 0);
        EXPECT_EQ(read.errors, "");
        EXPECT_EQ(read.options.mode, DS_MODE_CONVERT);
        EXPECT_EQ(read.options.update, c.update);
        EXPECT_EQ(read.options.first, c.first);
    }
    // The listings write no file, so there is nothing to update.
    const std::vector<std::string> refused[] = {{"-u", "--list", "a"}, {"--json", "--update", "a"}};
    // Matched to refused by index, so both arrays and the loop's bound of 2 must change together.
    // The message names the listing option first and the long form --update, whichever order or
    // spelling was given.
    const char* const messages[] = {
        "knobwright: --list writes no file and cannot take --update (see --help)\n",
        "knobwright: --json writes no file and cannot take --update (see --help)\n"};
    for (int i = 0; i < 2; ++i) {
        Read read = ReadOptions(refused[i]);
        EXPECT_EQ(read.result, -1);
        EXPECT_EQ(read.errors, messages[i]);
    }
    // Short options cannot be joined: "-uo x" is not read as "-u -o x".
    EXPECT_EQ(ReadOptions({"-uo", "x"}).result, -1);
}

// The modes of the merge room and --all, each with its flags; --remove takes its names
// with or without ".slo" and no stop rule.
TEST(ReadOptions, MergeModes) {
    struct Case {
        std::vector<std::string> arguments;
        int mode;
        // The four flags in each row follow this order: "-u --prune" is true, false, true, false.
        bool update, all, prune, check;
        int first;
    };
    // --remove accepts -q, --strict and -o: in "-q --strict --remove -o d a" the directory is
    // argument 5 and the first name 6. --all also goes with --list, although --update does not.
    const Case cases[] = {
        {{"-a"}, DS_MODE_CONVERT, false, true, false, false, 2},
        {{"--all", "-o", "out"}, DS_MODE_CONVERT, false, true, false, false, 4},
        {{"-u", "--prune"}, DS_MODE_CONVERT, true, false, true, false, 3},
        {{"--update", "--prune", "--all", "--check"}, DS_MODE_CONVERT, true, true, true, true, 5},
        {{"--check", "a.slo"}, DS_MODE_CONVERT, false, false, false, true, 2},
        {{"--remove", "a", "b.slo", "c.txt"}, DS_MODE_REMOVE, false, false, false, false, 2},
        {{"-q", "--strict", "--remove", "-o", "d", "a"},
         DS_MODE_REMOVE,
         false,
         false,
         false,
         false,
         6},
        {{"--list", "--all"}, DS_MODE_LIST, false, true, false, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        Read read = ReadOptions(c.arguments);
        ASSERT_EQ(read.result, 0);
        EXPECT_EQ(read.errors, "");
        EXPECT_EQ(read.options.mode, c.mode);
        EXPECT_EQ(read.options.update, c.update);
        EXPECT_EQ(read.options.all, c.all);
        EXPECT_EQ(read.options.prune, c.prune);
        EXPECT_EQ(read.options.check, c.check);
        EXPECT_EQ(read.options.first, c.first);
    }
}

// The usage is the synopsis of the help, the lines before its first empty line.
TEST(HelpText, UsageIsTheSynopsis) {
    const std::string help = ds_HelpText();
    // Adding 1 keeps the newline that ends the last synopsis line and drops the empty line: in
    // "a\nb\n\nc" the pair is at 3, so four characters, "a\nb\n", are compared.
    EXPECT_EQ(help.substr(0, help.find("\n\n") + 1), ds_UsageText());
}

// The help names every option and environment variable, each exit status, and the manual
// page last, in lines that fit 80 columns.
TEST(HelpText, NamesEverythingWithin80Columns) {
    const std::string help = ds_HelpText();
    // Each word is searched from the start of the help, so the order here is free. The exit
    // statuses carry a newline and spaces to match only at the start of an indented line; a bare
    // digit could match anywhere.
    for (const char* word : {"-o DIR",
                             "--output-dir DIR",
                             "--output-dir=DIR",
                             "-p PATH",
                             "--shader-path PATH",
                             "--shader-path=PATH",
                             "-q",
                             "--quiet",
                             "--strict",
                             "--list",
                             "--json",
                             "-a, --all",
                             "--prune",
                             "--check",
                             "--remove",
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
                             "\n  3  ",
                             "\n  4  "})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    std::istringstream lines(help);
    std::string line;
    // getline drops the newline, so a line may hold 80 characters itself. The size counts bytes,
    // which equals columns for ASCII text.
    while (std::getline(lines, line))
        EXPECT_LE(line.size(), 80u) << line;
    // The two leading newlines require an empty line before the reference to the manual page.
    const std::string last = "\n\nSee knobwright(1).\n";
    // Must stop the test on failure: with a shorter help the unsigned subtraction below would wrap
    // round and substr would throw.
    ASSERT_GE(help.size(), last.size());
    EXPECT_EQ(help.substr(help.size() - last.size()), last);
}

} // namespace
