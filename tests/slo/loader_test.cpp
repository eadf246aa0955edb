// Tests of the compiled shader loader over fixture files.
#include "slo/slo_internal.h"
#include "support/testutil.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Loads shader files through Slo_GetDefFile and checks the resulting fields, the printed reports,
// errno and Slo_LastFault. LoadText and LoadFile make a stream and pass it to LoadStream, which
// turns the reports on, captures them and returns them with the shader. Most fixtures are rows of
// one table, whose expected reports come from the same few format helpers; other tests build texts
// in memory and compare whole loads through Dump. The memory tests run a separate probe program
// under an address-space limit, so that running out of memory ends the child and not the test.
// Reports and errno are process-wide, so they are read straight after a load, and the tests hand
// loaded shaders to Slo_DisposeShader.
std::string FixturePath(const std::string& name) {
    return std::string(KW_TESTS_DIR) + "/slo/fixtures/" + name;
}

// The result of one load. The shader is a plain pointer with no destructor behind it, so whoever
// receives the struct passes it to Slo_DisposeShader; the reports are a copy and stay readable
// after that. A default Loaded, with a null shader and errno 0, is also what LoadFile returns when
// it gets no stream.
struct Loaded {
    SloShader* shader = nullptr;
    int errnoAfter = 0;
    std::string reports; // what KNOBWRIGHT_VERBOSE printed
};

// Loads from a stream with errno 0 before, collecting the reports.
Loaded LoadStream(ByteStream* stream, int errnoBefore = 0) {
    Loaded result;
    // The last argument 1 overwrites a value inherited from the environment. The variable is unset
    // again after the load, so a setting made here does not carry over into a later load.
    setenv("KNOBWRIGHT_VERBOSE", "1", 1);
    testing::internal::CaptureStderr();
    // Set after the capture has started, because redirecting stderr makes system calls that may
    // change errno themselves. From here to the load nothing else runs, so a changed value comes
    // from the loader.
    errno = errnoBefore;
    result.shader = Slo_GetDefFile(stream, "requested");
    // Saved before the captured text is fetched: reading the capture back does file work that
    // could overwrite errno.
    result.errnoAfter = errno;
    result.reports = testing::internal::GetCapturedStderr();
    unsetenv("KNOBWRIGHT_VERBOSE");
    return result;
}

// The stream is closed before the result goes back, so the tests read the shader after its input
// is gone. The tables must therefore not point into the stream's buffer.
Loaded LoadText(const std::string& text) {
    ByteStream* stream = kw_MemoryStream(text);
    Loaded result = LoadStream(stream);
    bs_Close(stream);
    return result;
}

// Opens the file as a stream and loads from it under the name "requested", so the reports carry
// that name and not the fixture's. The expectation cannot be an ASSERT, because the fatal macros
// return without a value and do not compile in a function that returns one.
Loaded LoadFile(const std::string& path, int errnoBefore = 0) {
    ByteStream* stream = kw_FileStream(path);
    EXPECT_NE(stream, nullptr) << path;
    // A failed EXPECT does not stop the function, so this test keeps a null stream out of
    // LoadStream. The caller gets an empty Loaded, whose null shader then fails its own checks.
    if (stream == nullptr)
        return {};
    Loaded result = LoadStream(stream, errnoBefore);
    bs_Close(stream);
    return result;
}

// Finds a symbol by name and returns the first match in table order. A missing name marks the test
// as failed but still gives a reference, so the caller's next lines run without a null test. A
// negative symbolCount, which the loader can store, makes the loop run zero times.
const SloSymbol& Symbol(const SloShader& shader, const char* name) {
    for (int i = 0; i < shader.symbolCount; ++i) {
        if (std::strcmp(shader.symbols[i].name, name) == 0)
            return shader.symbols[i];
    }
    ADD_FAILURE() << "no symbol " << name;
    // Static, so the reference stays valid after the return. Its fields are zero and its binding
    // pointers null.
    static SloSymbol none{};
    return none;
}

// Every field of a shader as text, with table addresses as positions, so that two loads
// of the same content can be compared whole.
std::string Dump(const SloShader& s) {
    std::ostringstream out;
    // The declared opCount is printed here while the loop at the end prints just the stored
    // operators, so two loads that differ in either number give different text.
    out << s.name << '|' << s.sourceName << '|' << s.kind << '|' << s.versionMajor << '.'
        << s.versionMinor << '|' << s.opCount << '|' << s.checkedSymbolCount << '|' << s.defValue4
        << ',' << s.defValue5 << ',' << s.defValue7 << ',' << s.defValue8 << ',' << s.defValue9
        << ',' << s.defValue10 << ',' << s.defValue11 << '|' << s.uniformSize << ','
        << s.varyingSize << ',' << s.parameterCount << ',' << s.arraySymbolCount << '\n';
    for (int i = 0; i < s.stringCount; ++i)
        out << "string [" << s.strings[i] << "]\n";
    // A negative count, such as the -5 that float-count-negative.slo leaves in floatCount, ends
    // this loop at once, so the null table beside it is not touched. The symbol loop relies on the
    // same.
    for (int i = 0; i < s.floatCount; ++i)
        out << "float " << s.floats[i] << '\n';
    for (int i = 0; i < s.symbolCount; ++i) {
        const SloSymbol& y = s.symbols[i];
        out << "symbol " << y.name << ' ' << y.initOpCount << ' ' << y.symValue8 << ' '
            << y.initOpStart << ' ' << y.symValue10 << ' ' << y.symValue11 << ' ' << y.symValue12
            << ' ' << y.type << ' ' << y.storage << ' ' << y.spaceIndex << ' ' << y.index << ' '
            << y.detail << ' ' << y.components << ' ' << y.arrayLength << ' ' << y.elementComponents
            << ' ' << y.valueIndex << ' ' << y.spaceId << ' ';
        // Storage and type choose which member of the binding is read. Pointers are printed as
        // distances from the start of their table, since the addresses differ between loads: a
        // constant bound to s.floats + 7 prints "float 7" and an unbound one "float -1". Other
        // storages add nothing after the space id.
        if (y.storage == SLO_STORAGE_GSTATE)
            out << "global " << y.binding.globalId;
        else if (y.storage == SLO_STORAGE_CONSTANT && y.type == SLO_TYPE_STRING)
            out << "string " << (y.binding.stringValue ? y.binding.stringValue - s.strings : -1);
        else if (y.storage == SLO_STORAGE_CONSTANT)
            out << "float " << (y.binding.floatValue ? y.binding.floatValue - s.floats : -1);
        out << '\n';
    }
    for (int i = 0; i < s.argCount; ++i)
        out << "arg " << s.args[i] << '\n';
    // Bounded by opsStored and not opCount, because a file that ends early declares more operators
    // than the table holds: with 3 declared and 1 line present, 2 are stored.
    for (int i = 0; i < s.opsStored; ++i)
        out << "op " << s.ops[i].opName << ' ' << s.ops[i].argCount << ' ' << s.ops[i].firstArg
            << '\n';
    return out.str();
}

// Copies the text piece by piece and searches on behind each match in the input, so the inserted
// text is not searched again. That lets "\n" become "\r\n" without matching its own output. The
// searched string must not be empty, since start would then stop moving forward.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    std::string out;
    size_t start = 0, at;
    while ((at = text.find(from, start)) != std::string::npos) {
        out += text.substr(start, at - start) + to;
        // With "a\nb" the match is at 1, so out becomes "a" plus the replacement and start becomes
        // 2; the return then adds the rest, "b".
        start = at + from.size();
    }
    return out + text.substr(start);
}

// One row of the fixture table. loads and reports are independent: a file can load and still
// report, either a note or damage in its operator section. A null check means that nothing beyond
// those two is tested.
struct LoadCase {
    const char* fixture;
    bool loads;
    std::string reports; // every report, in order; empty: none, and errno stays 0
    // Called just for a shader that did load, so a check may use the reference without testing for
    // null.
    std::function<void(const SloShader&)> check;
};

// The report of damage at line of the file the load was asked for.
std::string Report(const char* routine, int line, const std::string& message) {
    // Report("GetArgs", 6, "bad arg spec") gives "knobwright: requested.slo:6: bad arg spec
    // [GetArgs]" and a line end. The file name is fixed because LoadStream asks for "requested"
    // whatever the fixture is called.
    return "knobwright: requested.slo:" + std::to_string(line) + ": " + message + " [" + routine +
           "]\n";
}

// A note about a file that loads.
std::string Note(const char* routine, int line, const std::string& message) {
    // The "note: " put in front of the message is what FaultOf looks for when it tells a remark
    // from damage, so the two must change together.
    return Report(routine, line, "note: " + message);
}

// The data ending where routine wanted a line.
std::string End(const char* routine, int line, const std::string& where) {
    return Report(routine, line, "file ends " + where);
}

// The report of a format version above the highest the loader reads.
std::string VersionTooNew(const char* version) {
    // The limit is taken from the loader's own constant, so the expected text follows it when it
    // changes. This is the message alone; Report adds the file, line and routine.
    return std::string("format version ") + version + " is newer than this program reads (up to " +
           std::to_string(SLO_FORMAT_MAJOR_MAX) + ")";
}

// The load's fault as the reports give it: the first that is not a note, without the
// program's name and the routine's.
std::string FaultOf(const std::string& reports) {
    std::istringstream lines(reports);
    std::string line;
    while (std::getline(lines, line)) {
        // Notes are passed over, so a load that gave nothing but notes ends at the empty string,
        // as does one without reports. This matches what Slo_LastFault is expected to say after
        // such a load.
        if (line.find(": note: ") != std::string::npos)
            continue;
        // "knobwright: requested.slo:6: bad arg spec [GetArgs]" first loses its opening word and
        // then everything from the last " [", leaving "requested.slo:6: bad arg spec". Searching
        // from the end keeps a bracket that stands earlier in the message.
        std::string text = line.substr(std::string("knobwright: ").size());
        return text.substr(0, text.rfind(" ["));
    }
    return "";
}

const LoadCase loadCases[] = {
    // Header and definition line.
    {"all-sections-empty.slo", true, "",
     [](const SloShader& s) {
         EXPECT_STREQ(s.name, "tiny");
         // The source name is the one passed to the loader, while the name checked above comes
         // from the definition line.
         EXPECT_STREQ(s.sourceName, "requested");
         EXPECT_EQ(s.versionMajor, 3);
         EXPECT_EQ(s.versionMinor, 0);
         EXPECT_EQ(s.kind, SLO_TYPE_SURFACE);
         EXPECT_EQ(s.opCount, 0);
         EXPECT_EQ(s.stringCount, 0);
         // A count of zero leaves the table pointer null, so code that uses a table must go by its
         // count and not expect an empty allocation.
         EXPECT_EQ(s.strings, nullptr);
         EXPECT_EQ(s.floats, nullptr);
         EXPECT_EQ(s.symbols, nullptr);
         EXPECT_EQ(s.args, nullptr);
         EXPECT_EQ(s.argCount, 0);
     }},
    {"header-version-4-one-line.slo", true, "",
     [](const SloShader& s) {
         EXPECT_EQ(s.versionMajor, 4);
         EXPECT_EQ(s.versionMinor, 0);
     }},
    {"header-version-5-six-field-ops.slo", true, "",
     [](const SloShader& s) {
         // The three integers after the first argument of a version-5 operator line are
         // not read.
         EXPECT_EQ(s.versionMajor, 5);
         EXPECT_EQ(s.versionMinor, 0);
         ASSERT_EQ(s.opCount, 2);
         EXPECT_STREQ(s.ops[0].opName, "_assign");
         EXPECT_EQ(s.ops[0].argCount, 2);
         EXPECT_EQ(s.ops[0].firstArg, 0);
         EXPECT_STREQ(s.ops[1].opName, "_return");
         EXPECT_EQ(s.ops[1].firstArg, -1);
     }},
    {"header-version-6-method-not-reported.slo", true, "",
     [](const SloShader& s) {
         // The entry method stands among the checked symbols, as in every file of
         // versions 5 and 6, and is no illegal non-storage symbol.
         EXPECT_EQ(s.versionMajor, 6);
         EXPECT_EQ(s.versionMinor, 1);
         EXPECT_EQ(s.checkedSymbolCount, 2);
         ASSERT_EQ(s.symbolCount, 2);
         EXPECT_EQ(s.symbols[0].type, SLO_TYPE_SURFACE);
         EXPECT_EQ(s.symbols[0].storage, SLO_STORAGE_METHOD);
         EXPECT_EQ(s.symbols[0].components, 0);
         EXPECT_TRUE(Slo_IsMethod(&s.symbols[0]));
         EXPECT_FALSE(Slo_IsMethod(&s.symbols[1]));
         EXPECT_EQ(s.parameterCount, 1);
     }},
    {"header-major-7-rejected.slo", false, Report("Slo_GetDefFile", 1, VersionTooNew("7.0")),
     nullptr},
    {"header-negative-major-accepted.slo", true, "",
     [](const SloShader& s) {
         // The version test turns away majors that are too high; a negative one goes through and
         // is stored as read.
         EXPECT_EQ(s.versionMajor, -1);
         EXPECT_EQ(s.versionMinor, 7);
     }},
    {"header-skips-lines-long-line-counts-twice.slo", true, "",
     [](const SloShader& s) {
         EXPECT_EQ(s.versionMajor, 4);
         EXPECT_EQ(s.versionMinor, 2);
         EXPECT_STREQ(s.name, "tiny");
     }},
    {"header-without-line-count.slo", false, Report("Slo_GetDefFile", 1, "bad shader header"),
     nullptr},
    {"header-line-count-zero.slo", false, Report("Slo_GetDefFile", 1, "bad shader header"),
     nullptr},
    {"header-file-ends-in-skipped-lines.slo", false, End("Slo_GetDefFile", 3, "inside the header"),
     nullptr},
    {"empty-file.slo", false, Report("Slo_GetDefFile", 1, "file is empty"), nullptr},
    {"definition-11-fields-kind-15.slo", true, "",
     [](const SloShader& s) { EXPECT_EQ(s.kind, SLO_TYPE_NOKIND); }},
    {"definition-10-fields.slo", false, Report("Slo_GetDefFile", 1, "bad shader header"), nullptr},
    {"definition-13th-number.slo", true, "",
     [](const SloShader& s) {
         EXPECT_EQ(s.kind, SLO_TYPE_LIGHT);
         EXPECT_EQ(s.checkedSymbolCount, 5);
         // The numbers differ from one another, so a value stored in its neighbour's field shows
         // up.
         EXPECT_EQ(s.defValue4, 7);
         EXPECT_EQ(s.defValue5, 8);
         EXPECT_EQ(s.opCount, 0);
         EXPECT_EQ(s.defValue7, 10);
         EXPECT_EQ(s.defValue8, 11);
         EXPECT_EQ(s.defValue9, 12);
         EXPECT_EQ(s.defValue10, 13);
         EXPECT_EQ(s.defValue11, 14);
     }},
    {"definition-type-code-above-22.slo", true, "",
     [](const SloShader& s) { EXPECT_EQ(s.kind, 0); }},
    {"definition-without-line-end.slo", false, End("Slo_GetDefFile", 1, "inside the header"),
     nullptr},
    {"op-count-negative.slo", false, Report("Slo_GetDefFile", 1, "bad shader header"), nullptr},
    {"op-count-too-large.slo", false, Report("Slo_GetDefFile", 1, "bad shader header"), nullptr},

    // Strings.
    {"string-count-without-size.slo", false, Report("slo_GetStrings", 2, "bad string spec"),
     nullptr},
    {"string-count-negative.slo", false, Report("slo_GetStrings", 2, "bad string spec"), nullptr},
    {"string-size-negative.slo", false, Report("slo_GetStrings", 2, "bad string spec"), nullptr},
    {"string-count-too-large.slo", false, Report("slo_GetStrings", 2, "bad string spec"), nullptr},
    {"string-size-too-large.slo", false, Report("slo_GetStrings", 2, "bad string spec"), nullptr},
    {"string-size-too-small.slo", false, Report("slo_GetStrings", 3, "bad string spec"), nullptr},
    {"strings-blanks-empty-and-tabs.slo", true, "",
     [](const SloShader& s) {
         ASSERT_EQ(s.stringCount, 4);
         EXPECT_STREQ(s.strings[0], "  two blanks  ");
         EXPECT_STREQ(s.strings[1], "");
         EXPECT_STREQ(s.strings[2], "a\tb c");
         EXPECT_STREQ(s.strings[3], "current");
         // The texts follow each other in the text block without gaps.
         EXPECT_EQ(s.strings[0], s.stringTexts);
         // "  two blanks  " has 14 characters and its terminator makes 15, which is where the next
         // string starts. In the same way "a\tb c" takes 5 + 1 = 6 bytes.
         EXPECT_EQ(s.strings[1], s.strings[0] + 15);
         EXPECT_EQ(s.strings[3], s.strings[2] + 6);
     }},
    {"strings-line-missing.slo", false,
     End("slo_GetStrings", 4, "inside the string section (2 declared, 1 read)"), nullptr},
    {"string-count-large-file-short.slo", false,
     End("slo_GetStrings", 4, "inside the string section (200000000 declared, 1 read)"), nullptr},
    {"string-size-large-file-short.slo", true, "",
     [](const SloShader& s) {
         ASSERT_EQ(s.stringCount, 1);
         EXPECT_STREQ(s.strings[0], "abc");
         // The declared size is far beyond the file, yet the load succeeds with the one string at
         // the start of its block. Being too large is no damage as long as the lines are there.
         EXPECT_EQ(s.strings[0], s.stringTexts);
     }},

    // Float constants.
    {"float-count-not-integer.slo", false, Report("slo_GetFcons", 3, "bad constant spec"), nullptr},
    {"float-count-too-large.slo", false, Report("slo_GetFcons", 3, "bad constant spec"), nullptr},
    {"float-bad-definition-read-through.slo", false,
     Report("slo_GetFcons", 5, "bad constant definition"), nullptr},
    {"float-count-large-file-short.slo", false,
     End("slo_GetFcons", 5, "inside the constant section (100000000 declared, 1 read)"), nullptr},
    {"float-exponents.slo", true, "",
     [](const SloShader& s) {
         ASSERT_EQ(s.floatCount, 6);
         EXPECT_EQ(s.floats[0], -1e10f);
         // Compared with what strtof makes of the same spelling, so the expected value is rounded
         // as the library rounds it.
         EXPECT_EQ(s.floats[1], std::strtof("1e-006", nullptr));
         EXPECT_EQ(s.floats[2], 0.5f);
         EXPECT_EQ(s.floats[3], 2.0f);
         EXPECT_EQ(s.floats[4], 7.0f);
         // A number too large for a float becomes infinity, and the load still passes without a
         // report.
         EXPECT_EQ(s.floats[5], HUGE_VALF);
     }},
    {"float-count-negative.slo", true, "",
     [](const SloShader& s) {
         // A negative float count is kept as read and gives no table. Code that walks the floats
         // must therefore compare signed numbers, as the loop in Dump does.
         EXPECT_EQ(s.floatCount, -5);
         EXPECT_EQ(s.floats, nullptr);
     }},

    // Textures.
    {"texture-not-integer.slo", false, Report("slo_GetTextures", 4, "bad texture spec"), nullptr},
    {"texture-count-nonzero.slo", true, "", nullptr},

    // Symbols.
    {"symbol-count-not-integer.slo", false, Report("slo_GetTables", 5, "bad symbol table spec"),
     nullptr},
    {"symbol-count-too-large.slo", false, Report("slo_GetTables", 5, "bad symbol table spec"),
     nullptr},
    {"symbol-count-negative.slo", true, "",
     [](const SloShader& s) {
         EXPECT_EQ(s.symbolCount, -3);
         EXPECT_EQ(s.symbols, nullptr);
     }},
    {"symbol-11-fields.slo", false, Report("slo_GetSymbol", 6, "bad symbol definition"), nullptr},
    {"symbol-line-missing.slo", false,
     End("slo_GetSymbol", 7, "inside the symbol section (2 declared, 1 read)"), nullptr},
    {"symbol-count-large-file-short.slo", false,
     End("slo_GetSymbol", 7, "inside the symbol section (10000000 declared, 1 read)"), nullptr},
    {"symbol-12-and-13-fields.slo", true, "",
     [](const SloShader& s) {
         ASSERT_EQ(s.symbolCount, 3);
         const SloSymbol& plain = s.symbols[0];
         EXPECT_EQ(plain.arrayLength, 0);
         EXPECT_EQ(plain.components, 3);
         EXPECT_EQ(plain.elementComponents, 0);
         const SloSymbol& list = s.symbols[1];
         // An array keeps 0 in components and its width in elementComponents, the reverse of a
         // plain symbol. This one stands for 4 x 3 = 12 values, and it is that product, not the
         // width alone, that goes into the size totals.
         EXPECT_EQ(list.arrayLength, 4);
         EXPECT_EQ(list.components, 0);
         EXPECT_EQ(list.elementComponents, 3);
         EXPECT_EQ(s.symbols[2].index, 2);
         EXPECT_EQ(s.varyingSize, 3 + 12);
         EXPECT_EQ(s.uniformSize, 12);
         EXPECT_EQ(s.arraySymbolCount, 2);
     }},
    {"symbol-negative-array-length.slo", true, "",
     [](const SloShader& s) {
         EXPECT_EQ(s.symbols[0].arrayLength, -2);
         EXPECT_EQ(s.symbols[0].components, 0);
         EXPECT_EQ(s.symbols[0].elementComponents, 1);
         // The length is multiplied in with its sign: -2 elements of 1 component add -2 to the
         // total. The symbol still counts as an array, so the size totals may be negative in a
         // shader that loaded.
         EXPECT_EQ(s.uniformSize, -2);
         EXPECT_EQ(s.arraySymbolCount, 1);
     }},
    // Names are kept whole, of any length a symbol line holds.
    {"symbol-parameter-name-40-characters.slo", true, "",
     [](const SloShader& s) {
         EXPECT_STREQ(s.symbols[0].name, "a_parameter_name_of_forty_characters_abc");
         EXPECT_EQ(s.parameterCount, 1);
     }},
    {"symbol-output-name-32-characters.slo", true, "",
     [](const SloShader& s) {
         EXPECT_EQ(std::string(s.symbols[0].name), std::string(32, 'b'));
         EXPECT_EQ(s.symbols[0].storage, SLO_STORAGE_OUTPUT);
     }},
    {"symbol-parameter-name-31-characters.slo", true, "",
     [](const SloShader& s) {
         EXPECT_EQ(std::string(s.symbols[0].name), std::string(31, 'a'));
         EXPECT_EQ(s.parameterCount, 1);
     }},
    {"symbol-local-name-long-kept-whole.slo", true, "",
     [](const SloShader& s) {
         const SloSymbol& y = s.symbols[0];
         EXPECT_STREQ(y.name, "structure_member_with_a_long_name");
         // The numbers behind the long name are checked as well, since a name that was cut or ran
         // on would show in the fields that follow it.
         EXPECT_EQ(y.initOpCount, 7);
         EXPECT_EQ(y.initOpStart, 9);
         EXPECT_EQ(y.arrayLength, 2);
         EXPECT_EQ(y.type, SLO_TYPE_FLOAT);
     }},
    // A symbol line of 1020 characters, the most the reader takes whole with any line end.
    {"symbol-name-longest-line-kept-whole.slo", true, "",
     [](const SloShader& s) {
         EXPECT_EQ(std::string(s.symbols[0].name), std::string(996, 'n'));
         EXPECT_EQ(s.symbols[0].storage, SLO_STORAGE_PARAMETER);
         EXPECT_EQ(s.symbols[0].detail, SLO_DETAIL_UNIFORM);
     }},
    // A longer line is split by the reader, and its first part lacks fields.
    {"symbol-name-line-longer-than-reader-takes.slo", false,
     Report("slo_GetSymbol", 6, "bad symbol definition"), nullptr},
    {"symbol-nonstorage-among-checked.slo", true,
     Note("slo_GetSymbol", 6, "illegal non-storage symbol \"tiny\""),
     [](const SloShader& s) {
         EXPECT_EQ(s.symbols[0].type, SLO_TYPE_SURFACE);
         EXPECT_EQ(s.symbols[0].components, 0);
     }},
    {"symbol-nonstorage-after-checked.slo", true, "", nullptr},
    // Only a symbol of storage 8, detail varying and a type of code 12 to 17 is a method.
    {"symbol-method-look-alikes-reported.slo", true,
     Note("slo_GetSymbol", 7, "illegal non-storage symbol \"uniformmethod\"") +
         Note("slo_GetSymbol", 8, "illegal non-storage symbol \"surfaceparam\"") +
         Note("slo_GetSymbol", 9, "illegal non-storage symbol \"code18\""),
     [](const SloShader& s) {
         ASSERT_EQ(s.symbolCount, 5);
         const bool methods[] = {true, false, false, false, true};
         for (int i = 0; i < 5; ++i)
             EXPECT_EQ(Slo_IsMethod(&s.symbols[i]), methods[i]) << s.symbols[i].name;
         EXPECT_EQ(s.symbols[0].type, SLO_TYPE_NOKIND);
         EXPECT_EQ(s.symbols[4].type, SLO_TYPE_IMAGER);
     }},
    {"symbol-unrecognised-type.slo", true,
     Note("slo_GetSymbol", 6, "unknown shader variable type 5 for symbol \"odd\""),
     [](const SloShader& s) {
         // The note gives the code as the file has it, 5, while the field holds the internal code
         // 7; the row {7, 5, ...} of InternalTypeCodes shows the same pair. slo_TypeComponents
         // answers -1 for this type, but the symbol is stored with 1 component and so adds 1 to
         // the uniform total.
         EXPECT_EQ(s.symbols[0].type, 7);
         EXPECT_EQ(s.symbols[0].components, 1);
         EXPECT_EQ(s.uniformSize, 1);
     }},
    {"symbol-codes-out-of-range.slo", true,
     Note("slo_GetSymbol", 6, "unknown shader variable type 0 for symbol \"$result_surface\"") +
         Note("slo_GetSymbol", 7, "unknown shader variable type 23 for symbol \"wide\"") +
         Note("slo_GetSymbol", 8, "unknown shader variable type -4 for symbol \"neg\""),
     [](const SloShader& s) {
         ASSERT_EQ(s.symbolCount, 3);
         EXPECT_EQ(s.symbols[0].type, 0);
         EXPECT_EQ(s.symbols[0].storage, 0);
         EXPECT_EQ(s.symbols[0].detail, 3);
         // File code 23 is stored as type 0 while its note keeps the number as read. The load goes
         // on, so later code must be ready for type 0.
         EXPECT_EQ(s.symbols[1].type, 0);
         EXPECT_EQ(s.symbols[1].storage, 0);
         EXPECT_EQ(s.symbols[1].detail, 0);
         EXPECT_EQ(s.symbols[2].storage, 0);
         EXPECT_EQ(s.symbols[2].detail, 1);
     }},
    // Colour and matrix constants get no binding, and draw no note: the defaults read
    // them by their value index.
    {"constant-color-read-by-defaults.slo", true, "",
     [](const SloShader& s) {
         EXPECT_EQ(s.symbols[0].binding.floatValue, nullptr);
         EXPECT_EQ(s.symbols[0].valueIndex, 0);
         EXPECT_EQ(s.symbols[0].components, 3);
         // Constants add to neither total, although this one has 3 components.
         EXPECT_EQ(s.uniformSize + s.varyingSize, 0);
     }},
    {"constant-matrix-read-by-defaults.slo", true, "",
     [](const SloShader& s) {
         EXPECT_EQ(s.symbols[0].type, SLO_TYPE_MATRIX);
         EXPECT_EQ(s.symbols[0].binding.floatValue, nullptr);
     }},
    {"constant-types-nothing-reads-noted.slo", true,
     Note("slo_FixConstantSymbol", 10, "unimplemented constant type 9") +
         Note("slo_FixConstantSymbol", 11, "unimplemented constant type 10"),
     [](const SloShader& s) { EXPECT_EQ(s.symbols[1].binding.floatValue, nullptr); }},
    {"constant-bindings-in-and-out-of-range.slo", true, "",
     [](const SloShader& s) {
         // A single float at position 3 and a point starting at 1 both end on float 3, as the
         // point takes 1, 2 and 3. Where a value has no place in its table the binding is null,
         // and the load neither fails nor draws a note, so a binding must be tested before it is
         // followed.
         EXPECT_EQ(Symbol(s, "$f").binding.floatValue, s.floats + 3);
         EXPECT_EQ(Symbol(s, "$fout").binding.floatValue, nullptr);
         EXPECT_EQ(Symbol(s, "$p").binding.floatValue, s.floats + 1);
         EXPECT_EQ(Symbol(s, "$pout").binding.floatValue, nullptr);
         EXPECT_EQ(Symbol(s, "$v").binding.floatValue, s.floats);
         EXPECT_EQ(Symbol(s, "$n").binding.floatValue, nullptr);
         EXPECT_EQ(Symbol(s, "$s").binding.stringValue, s.strings + 1);
         EXPECT_STREQ(*Symbol(s, "$s").binding.stringValue, "shader");
         EXPECT_EQ(Symbol(s, "$sout").binding.stringValue, nullptr);
         EXPECT_EQ(Symbol(s, "$sneg").binding.stringValue, nullptr);
     }},
    {"gstate-globals-known-and-unknown.slo", true,
     Note("slo_FixGstateSymbol", 8, "undefined global \"Pw\""),
     [](const SloShader& s) {
         EXPECT_EQ(Symbol(s, "Cs").binding.globalId, 3);
         EXPECT_EQ(Symbol(s, "time").binding.globalId, 28);
         // An unknown global still gets an id, and it is not 0. The note is the sign that the name
         // was not found.
         EXPECT_EQ(Symbol(s, "Pw").binding.globalId, 36);
         EXPECT_EQ(s.symbolCount, 3);
         EXPECT_EQ(s.uniformSize + s.varyingSize, 0);
     }},
    {"space-names-and-indices.slo", true, "",
     [](const SloShader& s) {
         EXPECT_EQ(Symbol(s, "a").spaceId, 3);
         EXPECT_EQ(Symbol(s, "b").spaceId, 4);
         EXPECT_EQ(Symbol(s, "c").spaceId, 6);
         EXPECT_EQ(Symbol(s, "d").spaceId, 0);
         EXPECT_EQ(Symbol(s, "e").spaceId, 0);
         // The index is kept as read although no space id came of it, so a nonzero spaceIndex does
         // not mean that spaceId is set.
         EXPECT_EQ(Symbol(s, "e").spaceIndex, 3);
     }},
    {"storage-summaries.slo", true, "",
     [](const SloShader& s) {
         EXPECT_EQ(s.parameterCount, 1);
         EXPECT_EQ(s.uniformSize, 3 + 1 + 16);
         EXPECT_EQ(s.varyingSize, 3);
         EXPECT_EQ(Symbol(s, "k").binding.floatValue, nullptr);
         EXPECT_EQ(Symbol(s, "u").binding.globalId, 22);
     }},
    {"param-init-count-one-start-zero.slo", true, "",
     [](const SloShader& s) {
         EXPECT_EQ(s.symbols[0].initOpCount, 1);
         // Stored as read. Elsewhere the start counts from 1 and the operator is found at start -
         // 1, so code that does this must rule out 0 first, even when the count is 1.
         EXPECT_EQ(s.symbols[0].initOpStart, 0);
         EXPECT_STREQ(s.ops[0].opName, "_assign");
         EXPECT_EQ(s.args[1], 1);
     }},

    // Arguments.
    {"arg-count-not-integer.slo", false, Report("GetArgs", 6, "bad arg spec"), nullptr},
    {"arg-count-too-large.slo", false, Report("GetArgs", 6, "bad arg spec"), nullptr},
    {"arg-blank-line.slo", false, Report("GetArgs", 8, "bad arg definition"), nullptr},
    {"arg-line-missing.slo", false,
     End("GetArgs", 8, "inside the argument section (3 declared, 1 read)"), nullptr},
    {"arg-count-large-file-short.slo", false,
     End("GetArgs", 8, "inside the argument section (500000000 declared, 3 read)"), nullptr},
    {"args-spread-over-lines.slo", true, "",
     [](const SloShader& s) {
         const int expected[] = {0, 1, 2, 3, 4, -5, 7, 0};
         ASSERT_EQ(s.argCount, 8);
         for (int i = 0; i < 8; ++i)
             EXPECT_EQ(s.args[i], expected[i]) << i;
     }},

    // Operators.
    {"op-line-missing-fields.slo", true, Report("slo_GetOps", 7, "bad op spec"),
     [](const SloShader& s) {
         // A bad operator line does not fail the load: its place is filled with "_nil" without
         // arguments and reading goes on, so the operators after it keep their positions. The
         // report is no note, however, so Slo_LastFault names it for a shader that did load.
         EXPECT_STREQ(s.ops[0].opName, "_nil");
         EXPECT_EQ(s.ops[0].argCount, 0);
         EXPECT_EQ(s.ops[0].firstArg, 0);
         EXPECT_STREQ(s.ops[1].opName, "_return");
         EXPECT_EQ(s.ops[1].firstArg, -1);
     }},
    {"ops-wild-forms.slo", true, "",
     [](const SloShader& s) {
         EXPECT_STREQ(s.ops[0].opName, "_assign");
         EXPECT_EQ(s.ops[0].argCount, 2);
         EXPECT_EQ(s.ops[0].firstArg, 0);
         EXPECT_STREQ(s.ops[1].opName, "_stop");
         EXPECT_EQ(s.ops[1].argCount, 0);
         EXPECT_EQ(s.ops[1].firstArg, -1);
         EXPECT_EQ(s.ops[2].opName, s.ops[0].opName) << "equal names share one text";
     }},
    {"op-name-too-long.slo", true, Report("slo_GetOps", 7, "bad op spec"),
     [](const SloShader& s) {
         EXPECT_STREQ(s.ops[0].opName, "_nil");
         // A name of 99 characters is kept whole, while the longer one before it turned its
         // operator into "_nil".
         EXPECT_EQ(std::string(s.ops[1].opName), std::string(99, 'p'));
     }},
    {"ops-file-ends-early.slo", true,
     End("slo_GetOps", 8, "inside the operator section (3 declared, 1 read)"),
     [](const SloShader& s) {
         // The operator of the first missing line is "_nil"; the ones after it are not
         // stored, yet count, and read as "_nil".
         ASSERT_EQ(s.opCount, 3);
         // One line was read and one "_nil" was added for the first missing line, hence 2 stored
         // of 3 declared. Indexing ops directly is right just below opsStored.
         ASSERT_EQ(s.opsStored, 2);
         EXPECT_STREQ(s.ops[0].opName, "_assign");
         EXPECT_STREQ(s.ops[1].opName, "_nil");
         EXPECT_EQ(s.ops[1].argCount, 0);
         EXPECT_EQ(Slo_OpAt(&s, 0), &s.ops[0]);
         EXPECT_EQ(Slo_OpAt(&s, 1), &s.ops[1]);
         // Slo_OpAt covers the gap between opsStored and opCount: position 2 is declared but not
         // stored, and yields a "_nil" operator instead of a null pointer. Positions outside 0 to
         // opCount - 1 give null.
         const SloOp* missing = Slo_OpAt(&s, 2);
         ASSERT_NE(missing, nullptr);
         EXPECT_STREQ(missing->opName, "_nil");
         EXPECT_EQ(missing->argCount, 0);
         EXPECT_EQ(missing->firstArg, 0);
         EXPECT_EQ(Slo_OpAt(&s, 3), nullptr);
         EXPECT_EQ(Slo_OpAt(&s, -1), nullptr);
     }},
    {"op-last-line-without-line-end.slo", true,
     End("slo_GetOps", 8, "inside the operator section (2 declared, 1 read)"),
     [](const SloShader& s) {
         EXPECT_STREQ(s.ops[0].opName, "_assign");
         // An operator line that lacks its line end counts as missing, so the report says 1 read
         // of 2 declared.
         EXPECT_STREQ(s.ops[1].opName, "_nil");
     }},
    {"op-count-large-file-short.slo", true,
     End("slo_GetOps", 8, "inside the operator section (1000000 declared, 1 read)"),
     [](const SloShader& s) {
         // A million operators claimed, one line present: memory for two.
         ASSERT_EQ(s.opCount, 1000000);
         ASSERT_EQ(s.opsStored, 2);
         EXPECT_STREQ(Slo_OpAt(&s, 999999)->opName, "_nil");
         EXPECT_STREQ(s.ops[0].opName, "_assign");
         EXPECT_STREQ(s.ops[1].opName, "_nil");
         EXPECT_EQ(slo_OpNameCount(&s), 2);
     }},
    {"op-count-134-million-no-lines.slo", true,
     End("slo_GetOps", 7, "inside the operator section (134000000 declared, 0 read)"),
     [](const SloShader& s) {
         ASSERT_EQ(s.opCount, 134000000);
         ASSERT_EQ(s.opsStored, 1);
         EXPECT_STREQ(s.ops[0].opName, "_nil");
     }},
};

// Checks the two code tables against each other from the internal side: the file code, the number
// of components and the non-storage flag. Internal code 3, for example, is 21 in a file and has 3
// components. The last rows lie outside the range on both sides, INT_MIN among them, and must give
// 0, -1 and false.
TEST(SloCodes, InternalTypeCodes) {
    struct {
        int internalCode;
        int fileCode;
        int components; // -1: unrecognised
        bool nonStorage;
    } const cases[] = {
        {0, 0, -1, false},  {1, 1, -1, false},       {2, 2, 3, false},    {3, 21, 3, false},
        {4, 22, 3, false},  {5, 3, 3, false},        {6, 4, 1, false},    {7, 5, -1, false},
        {8, 20, 16, false}, {9, 6, 0, false},        {10, 7, -1, false},  {11, 8, -1, false},
        {12, 9, 1, false},  {13, 10, 4, false},      {14, 11, 1, false},  {15, 12, 0, true},
        {16, 13, 0, true},  {17, 14, 0, true},       {18, 15, 0, true},   {19, 16, 0, true},
        {20, 17, 0, true},  {21, 18, 0, true},       {22, 19, -1, false}, {23, 0, -1, false},
        {-1, 0, -1, false}, {INT_MIN, 0, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.internalCode);
        EXPECT_EQ(slo_FileTypeCode(c.internalCode), c.fileCode);
        EXPECT_EQ(slo_TypeComponents(c.internalCode), c.components);
        EXPECT_EQ(slo_IsNonStorageType(c.internalCode), c.nonStorage);
        // The way back holds just for 0 to 22. Codes outside that range give file code 0, which
        // belongs to internal code 0, so translating it back could not return the number they
        // started from.
        if (c.internalCode >= 0 && c.internalCode <= 22) {
            EXPECT_EQ(slo_TranslateType(c.fileCode), c.internalCode);
        }
    }
}

TEST(SloLoader, FixtureTable) {
    for (const LoadCase& c : loadCases) {
        SCOPED_TRACE(c.fixture);
        Loaded loaded = LoadFile(FixturePath(c.fixture));
        EXPECT_EQ(loaded.shader != nullptr, c.loads);
        // A note alone also sets errno to EINVAL, even though the shader loads. A caller cannot
        // take a nonzero errno as failure and has to look at the pointer.
        EXPECT_EQ(loaded.errnoAfter, c.reports.empty() ? 0 : EINVAL);
        EXPECT_EQ(loaded.reports, c.reports);
        // Asked with a null shader, this tells of the latest load, so it has to come before the
        // next row is loaded. FaultOf derives the expected text from the row's reports, which
        // keeps the two in agreement without a second column.
        EXPECT_EQ(Slo_LastFault(nullptr), FaultOf(c.reports));
        if (loaded.shader != nullptr && c.check)
            c.check(*loaded.shader);
        Slo_DisposeShader(loaded.shader);
    }
}

// Loads with errno already at ENOENT: once a fixture that fails, once one that loads with notes
// and once one without reports. The first two would turn 0 into EINVAL, so this shows that the
// loader sets errno just when it finds it 0.
TEST(SloLoader, ReportsLeaveAnEarlierErrorNumber) {
    for (const char* fixture :
         {"string-size-too-small.slo", "constant-types-nothing-reads-noted.slo",
          "all-sections-empty.slo"}) {
        SCOPED_TRACE(fixture);
        Loaded loaded = LoadFile(FixturePath(fixture), ENOENT);
        EXPECT_EQ(loaded.errnoAfter, ENOENT);
        Slo_DisposeShader(loaded.shader);
    }
}

TEST(SloLoader, NothingIsPrintedWithoutVerbose) {
    // The variable may be set in the environment the tests are started from. LoadStream cannot be
    // used here because it sets it; the fixture gives three notes when it is on, so an empty
    // capture means something.
    unsetenv("KNOBWRIGHT_VERBOSE");
    ByteStream* stream = kw_FileStream(FixturePath("symbol-codes-out-of-range.slo"));
    testing::internal::CaptureStderr();
    SloShader* shader = Slo_GetDefFile(stream, "requested");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(shader, nullptr);
    Slo_DisposeShader(shader);
    bs_Close(stream);
}

TEST(SloLoader, RealisticSurfaceFieldByField) {
    Loaded loaded = LoadFile(FixturePath("realistic/plastic.slo"));
    ASSERT_NE(loaded.shader, nullptr);
    // The colour constant, read by the defaults, draws no note.
    EXPECT_EQ(loaded.reports, "");
    EXPECT_STREQ(Slo_LastFault(nullptr), "") << "a note is no damage";
    const SloShader& s = *loaded.shader;
    EXPECT_STREQ(s.name, "plastic");
    EXPECT_STREQ(s.sourceName, "requested");
    EXPECT_EQ(s.kind, SLO_TYPE_SURFACE);
    EXPECT_EQ(s.versionMajor, 4);
    EXPECT_EQ(s.versionMinor, 0);
    EXPECT_EQ(s.checkedSymbolCount, 13);
    EXPECT_EQ(s.defValue4, 15);
    EXPECT_EQ(s.defValue5, 3);
    EXPECT_EQ(s.defValue7, 82);
    EXPECT_EQ(s.defValue8, 14);
    EXPECT_EQ(s.defValue11, 1);

    ASSERT_EQ(s.stringCount, 3);
    EXPECT_STREQ(s.strings[0], "current");
    EXPECT_STREQ(s.strings[1], "rgb");
    EXPECT_STREQ(s.strings[2], "");

    const float floats[] = {1, 0.5f, 0.1f, 0, 1, 0.5f, 0.25f, 0, 1, 0, 0, 0, 1, 2, 3};
    ASSERT_EQ(s.floatCount, 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(s.floats[i], floats[i]) << i;

    ASSERT_EQ(s.symbolCount, 36);
    EXPECT_EQ(s.parameterCount, 12);
    EXPECT_EQ(s.arraySymbolCount, 1);
    // Parameters: 4 floats, 2 colours, a string, point, vector, normal, matrix, float[3].
    EXPECT_EQ(s.uniformSize, 4 + 6 + 0 + 9 + 16 + 3);
    // Varying: the output colour, Nf, V and four colour temporaries.
    EXPECT_EQ(s.varyingSize, 3 + 3 + 3 + 12);

    // The rows below fill this by position. The start of the initialisation stands before its
    // count here, while SloSymbol entries in Dump print the count first, so take care when adding
    // a row.
    struct Expected {
        const char* name;
        int type, storage, detail, components, arrayLength, initOpStart, initOpCount, spaceId;
    };
    const Expected expected[] = {
        {"Ka", SLO_TYPE_FLOAT, SLO_STORAGE_PARAMETER, 3, 1, 0, 1, 1, 0},
        {"roughness", SLO_TYPE_FLOAT, SLO_STORAGE_PARAMETER, 3, 1, 0, 4, 1, 0},
        {"specularcolor", SLO_TYPE_COLOR, SLO_STORAGE_PARAMETER, 3, 3, 0, 5, 1, 0},
        {"texturename", SLO_TYPE_STRING, SLO_STORAGE_PARAMETER, 3, 0, 0, 7, 1, 0},
        {"origin", SLO_TYPE_POINT, SLO_STORAGE_PARAMETER, 3, 3, 0, 8, 1, 5},
        {"up", SLO_TYPE_VECTOR, SLO_STORAGE_PARAMETER, 3, 3, 0, 9, 1, 5},
        {"facing", SLO_TYPE_NORMAL, SLO_STORAGE_PARAMETER, 3, 3, 0, 10, 1, 5},
        {"xform", SLO_TYPE_MATRIX, SLO_STORAGE_PARAMETER, 3, 16, 0, 11, 1, 0},
        {"weights", SLO_TYPE_FLOAT, SLO_STORAGE_PARAMETER, 3, 0, 3, 12, 3, 0},
        {"Cout", SLO_TYPE_COLOR, SLO_STORAGE_OUTPUT, 2, 3, 0, 15, 1, 7},
        {"Ci", SLO_TYPE_COLOR, SLO_STORAGE_GSTATE, 2, 3, 0, 0, 0, 0},
        {"$c4", SLO_TYPE_COLOR, SLO_STORAGE_CONSTANT, 3, 3, 0, 0, 0, 0},
        {"$t3", SLO_TYPE_COLOR, SLO_STORAGE_TEMPORARY, 2, 3, 0, 0, 0, 0},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const SloSymbol& y = Symbol(s, e.name);
        EXPECT_EQ(y.type, e.type);
        EXPECT_EQ(y.storage, e.storage);
        EXPECT_EQ(y.detail, e.detail);
        EXPECT_EQ(y.components, e.components);
        EXPECT_EQ(y.arrayLength, e.arrayLength);
        // Starts and counts follow on from each other: "weights" begins at 12 and takes 3
        // operators, so "Cout" begins at 15.
        EXPECT_EQ(y.initOpStart, e.initOpStart);
        EXPECT_EQ(y.initOpCount, e.initOpCount);
        EXPECT_EQ(y.spaceId, e.spaceId);
        // A symbol's index must equal its position, because the argument table refers to symbols
        // by that number.
        EXPECT_EQ(&y - s.symbols, y.index);
    }
    EXPECT_EQ(Symbol(s, "weights").elementComponents, 1);
    EXPECT_EQ(Symbol(s, "Cs").binding.globalId, 3);
    EXPECT_EQ(Symbol(s, "N").binding.globalId, 1);
    EXPECT_EQ(Symbol(s, "$c4").binding.floatValue, nullptr);
    // The colour is not bound, so its value is found by position: it starts at s.floats[4]. The
    // binding of "$c6" shows the other way, with a pointer to position 7.
    EXPECT_EQ(Symbol(s, "$c4").valueIndex, 4);
    EXPECT_EQ(Symbol(s, "$c6").binding.floatValue, s.floats + 7);
    EXPECT_EQ(Symbol(s, "$c5").binding.stringValue, s.strings + 2);

    ASSERT_EQ(s.argCount, 82);
    EXPECT_EQ(s.args[0], Symbol(s, "Ka").index);
    EXPECT_EQ(s.args[1], Symbol(s, "$c0").index);
    EXPECT_EQ(s.args[81], Symbol(s, "$t2").index);

    ASSERT_EQ(s.opCount, 34);
    // Each parameter's first initialisation operator writes the parameter.
    for (int i = 0; i < 13; ++i) {
        // The 13 symbols are the 12 parameters and the output "Cout", which parameterCount leaves
        // out.
        const SloSymbol& y = s.symbols[i];
        // Starts count from 1 and the table from 0. "origin" starts at 8, so its operator is
        // ops[7], the "_point" checked below whose first argument is entry 14; args[14] must then
        // hold the position of "origin".
        const SloOp& op = s.ops[y.initOpStart - 1];
        SCOPED_TRACE(y.name);
        // An ASSERT, because the next line uses the value as an index into args.
        ASSERT_LT(op.firstArg, s.argCount);
        EXPECT_EQ(s.args[op.firstArg], i);
    }
    EXPECT_STREQ(s.ops[7].opName, "_point");
    EXPECT_EQ(s.ops[7].argCount, 4);
    EXPECT_EQ(s.ops[7].firstArg, 14);
    EXPECT_STREQ(s.ops[10].opName, "_assignmatrix");
    EXPECT_STREQ(s.ops[33].opName, "_return");
    EXPECT_EQ(s.ops[33].argCount, 0);
    EXPECT_EQ(s.ops[33].firstArg, -1);
    Slo_DisposeShader(loaded.shader);
}

// Loads a realistic shader of five kinds and checks that its tables fit together, beyond the
// fields the table names. This holds for intact files; the damaged fixtures show that the loader
// does not promise it.
TEST(SloLoader, RealisticShadersOfEveryKind) {
    struct Case {
        const char* fixture;
        const char* name;
        int kind;
        int parameters;
        std::string reports;
    };
    const Case cases[] = {
        {"plastic.slo", "plastic", SLO_TYPE_SURFACE, 12, ""},
        {"pointlight.slo", "pointlight", SLO_TYPE_LIGHT, 3, ""},
        {"dented.slo", "dented", SLO_TYPE_DISPLACEMENT, 2, ""},
        {"fog.slo", "fog", SLO_TYPE_VOLUME, 2, ""},
        {"background.slo", "background", SLO_TYPE_IMAGER, 1,
         Note("slo_FixGstateSymbol", 15, "undefined global \"alpha\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Loaded loaded = LoadFile(FixturePath(std::string("realistic/") + c.fixture));
        ASSERT_NE(loaded.shader, nullptr);
        EXPECT_EQ(loaded.reports, c.reports);
        const SloShader& s = *loaded.shader;
        EXPECT_STREQ(s.name, c.name);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.parameterCount, c.parameters);
        // Self-consistent: every operand names a symbol and every operator's operands
        // are inside the argument table.
        for (int i = 0; i < s.argCount; ++i) {
            EXPECT_GE(s.args[i], 0);
            EXPECT_LT(s.args[i], s.symbolCount);
        }
        for (int i = 0; i < s.opCount; ++i) {
            // "_nil" is what the loader puts in place of an operator line it could not read, so
            // none may appear in an intact file.
            EXPECT_STRNE(s.ops[i].opName, "_nil");
            // Operators without arguments are left out, since their firstArg may be -1.
            if (s.ops[i].argCount > 0) {
                // For an operator with 4 arguments from 14 on, the end is 18, which may equal
                // argCount but not pass it.
                EXPECT_LE(s.ops[i].firstArg + s.ops[i].argCount, s.argCount);
            }
        }
        Slo_DisposeShader(loaded.shader);
    }
    // The light's position is a point transformed from "shader" space.
    Loaded light = LoadFile(FixturePath("realistic/pointlight.slo"));
    ASSERT_NE(light.shader, nullptr);
    const SloShader& s = *light.shader;
    const SloSymbol& from = Symbol(s, "from");
    const SloOp& op = s.ops[from.initOpStart - 1];
    EXPECT_STREQ(op.opName, "_pointtransform");
    ASSERT_EQ(op.argCount, 3);
    // The operator's arguments are the result, the name of the space and the value, in that order.
    // The middle one is the position of a string constant, whose binding leads to the text.
    const SloSymbol& space = s.symbols[s.args[op.firstArg + 1]];
    ASSERT_NE(space.binding.stringValue, nullptr);
    EXPECT_STREQ(*space.binding.stringValue, "shader");
    const SloSymbol& value = s.symbols[s.args[op.firstArg + 2]];
    EXPECT_EQ(value.type, SLO_TYPE_POINT);
    EXPECT_EQ(value.components, 3);
    EXPECT_EQ(from.spaceId, 6);
    Slo_DisposeShader(light.shader);
}

TEST(SloLoader, LineEndsAndCompressionDoNotChangeTheResult) {
    const std::string text = kw_Fixture("slo/fixtures/realistic/plastic.slo");
    // The replacements below take every "\n" for a whole line end. A carriage return already in
    // the file would be doubled, and the variants would no longer mean the same lines.
    ASSERT_EQ(text.find('\r'), std::string::npos);
    Loaded plain = LoadText(text);
    ASSERT_NE(plain.shader, nullptr);
    // Turned into text at once, so this shader can be disposed before the next one is loaded. The
    // reports in plain are copies and are still compared below.
    const std::string expected = Dump(*plain.shader);
    Slo_DisposeShader(plain.shader);

    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"crlf", Replace(text, "\n", "\r\n")},
        {"lfcr", Replace(text, "\n", "\n\r")},
        {"cr", Replace(text, "\n", "\r")},
        {"gzip", kw_Gzip(text)},
        {"gzip-crlf", kw_Gzip(Replace(text, "\n", "\r\n"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kw_WriteFile(dir / c.name, c.content);
        Loaded loaded = LoadFile(dir / c.name);
        ASSERT_NE(loaded.shader, nullptr);
        EXPECT_EQ(Dump(*loaded.shader), expected);
        EXPECT_EQ(loaded.reports, plain.reports);
        Slo_DisposeShader(loaded.shader);
    }

    // The committed CR LF fixture reads like its LF form.
    const std::string fog = kw_Fixture("slo/fixtures/realistic/fog.slo");
    // Makes sure the fixture still has its CR LF ends on disk; if a checkout had converted them,
    // both loads below would read the same bytes and show nothing.
    ASSERT_NE(fog.find("\r\n"), std::string::npos);
    // One shader at a time: disposing one empties the operator names of all.
    Loaded crlf = LoadText(fog);
    ASSERT_NE(crlf.shader, nullptr);
    const std::string crlfDump = Dump(*crlf.shader);
    Slo_DisposeShader(crlf.shader);
    Loaded lf = LoadText(Replace(fog, "\r\n", "\n"));
    ASSERT_NE(lf.shader, nullptr);
    EXPECT_EQ(crlfDump, Dump(*lf.shader));
    Slo_DisposeShader(lf.shader);
}

// Lines that lie whole in the stream's buffer are scanned in place; others are copied out
// piece by piece. Every fixture, good or damaged, with each kind of line end, must load the
// same either way: from one buffer holding the whole file, and through buffers so small
// that lines, line-end pairs and numbers are split between refills.
TEST(SloLoader, BufferSizesDoNotChangeTheResult) {
    std::vector<std::string> fixtures;
    for (const char* folder : {"/slo/fixtures", "/slo/fixtures/realistic"}) {
        // The iterator does not go into subfolders, which is why the folder of realistic fixtures
        // is named as well.
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(KW_TESTS_DIR) + folder)) {
            if (entry.is_regular_file() && entry.path().extension() == ".slo")
                fixtures.push_back(entry.path().string());
        }
    }
    // Without this, a wrong folder would leave the loops with nothing to do and the test would
    // pass.
    ASSERT_GT(fixtures.size(), 50u);
    TempDir dir;
    for (const std::string& fixture : fixtures) {
        const std::string text = kw_ReadFile(fixture);
        // Files are first brought to plain LF. Replacing directly in a CR LF file would give
        // "\r\r\n", which is one line end more than the original has.
        const std::pair<const char*, std::string> variants[] = {
            {"as committed", text},
            {"crlf", Replace(Replace(text, "\r\n", "\n"), "\n", "\r\n")},
            {"cr", Replace(Replace(text, "\r\n", "\n"), "\n", "\r")},
        };
        for (const auto& [variant, content] : variants) {
            SCOPED_TRACE(fixture + " " + variant);
            Loaded whole = LoadText(content);
            // Failed loads take part too: they are compared as "(none)", together with their
            // reports and errno, so damage must be found at the same line whatever the buffer
            // size.
            const std::string expected = whole.shader != nullptr ? Dump(*whole.shader) : "(none)";
            Slo_DisposeShader(whole.shader);
            kw_WriteFile(dir / "shader.slo", content);
            // With 1, each refill brings a single byte, so a CR LF pair is split every time; the
            // larger sizes move the split to other places in the lines.
            for (unsigned size : {1u, 2u, 3u, 7u, 16u, 100u, 0u}) {
                SCOPED_TRACE(size);
                // Opened anew for each size, because the load before has read the file. The buffer
                // has to be attached before the first read, so the stream is built by hand here
                // and not by kw_FileStream.
                int fd = open((dir / "shader.slo").c_str(), O_RDONLY);
                ASSERT_GE(fd, 0);
                ByteStream* stream = nullptr;
                ASSERT_EQ(bs_NewFromDescriptor(fd, OPEN_READ, &stream), BS_OK);
                ASSERT_EQ(bs_AttachBuffer(stream, size, nullptr), BS_OK);
                Loaded loaded = LoadStream(stream);
                bs_Close(stream);
                EXPECT_EQ(loaded.shader != nullptr ? Dump(*loaded.shader) : "(none)", expected);
                EXPECT_EQ(loaded.reports, whole.reports);
                EXPECT_EQ(loaded.errnoAfter, whole.errnoAfter);
                Slo_DisposeShader(loaded.shader);
            }
        }
    }
}

TEST(SloLoader, DamagedCompressedFileDoesNotLoad) {
    const std::string packed = kw_Gzip(kw_Fixture("slo/fixtures/realistic/plastic.slo"));
    TempDir dir;
    kw_WriteFile(dir / "cut", packed.substr(0, packed.size() / 2));
    Loaded loaded = LoadFile(dir / "cut");
    EXPECT_EQ(loaded.shader, nullptr);
    EXPECT_EQ(loaded.errnoAfter, EINVAL);
    // Just the fixed part of the message is searched for, since the section where the data runs
    // out depends on how the text was compressed.
    EXPECT_NE(loaded.reports.find(": the gzip data is cut short inside the "), std::string::npos)
        << loaded.reports;
    // Bytes changed in the middle of the deflated data.
    std::string corrupt = packed;
    // Sixteen bytes from one third of the file on are changed. XOR with a nonzero value alters a
    // byte whatever it was, so the damage does not depend on the compressed content.
    for (size_t i = corrupt.size() / 3; i < corrupt.size() / 3 + 16; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    kw_WriteFile(dir / "corrupt", corrupt);
    Loaded garbled = LoadFile(dir / "corrupt");
    EXPECT_NE(garbled.reports.find(": the gzip data is corrupt "), std::string::npos)
        << garbled.reports;
    // A stream that fails to read at all (a directory).
    Loaded directory = LoadFile(dir.path);
    EXPECT_EQ(directory.shader, nullptr);
    // On POSIX systems a directory can be opened for reading, and it is the read that fails with
    // EISDIR. The expected text is taken from strerror, so it does not depend on the wording of
    // the system at hand.
    EXPECT_EQ(directory.reports,
              Report("Slo_GetDefFile", 1,
                     "reading fails inside the header: " + std::string(std::strerror(EISDIR))));
    // The reason for the failed read stands in the report; errno itself gets the loader's usual
    // EINVAL.
    EXPECT_EQ(directory.errnoAfter, EINVAL);
    EXPECT_EQ(Slo_GetDefFile(nullptr, "x"), nullptr);
}

TEST(SloLoader, ArgEntriesSplitOnlyAtBlanksTabsAndLineEnds) {
    // Vertical tab and form feed belong to the entry; an entry counts what its leading
    // characters spell.
    const std::string text = "args 0 0 0 0 0 0 0 0 0 0 13\n0 0\n0\n0\n0\n6\n"
                             "\v5 1\f2 --3\t99999999999\r-0 +8-1\n";
    Loaded loaded = LoadText(text);
    ASSERT_NE(loaded.shader, nullptr);
    // The entries are "\v5", "1\f2", "--3", "99999999999", "-0" and "+8-1". The first gives 0,
    // where strtol would skip the vertical tab and find 5. The second stops at the form feed with
    // 1, "--3" spells no number and gives 0, the large one is held at INT_MAX, and the last stops
    // at the second sign with 8. None of these is reported.
    const int expected[] = {0, 1, 0, INT_MAX, 0, 8};
    EXPECT_EQ(loaded.reports, "");
    ASSERT_EQ(loaded.shader->argCount, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(loaded.shader->args[i], expected[i]) << i;
    Slo_DisposeShader(loaded.shader);
}

TEST(SloOperatorNames, SharedAndEmptiedOnDispose) {
    Loaded loaded = LoadFile(FixturePath("realistic/plastic.slo"));
    ASSERT_NE(loaded.shader, nullptr);
    const SloShader& s = *loaded.shader;
    std::set<std::string> distinct;
    for (int i = 0; i < s.opCount; ++i) {
        distinct.insert(s.ops[i].opName);
        for (int j = 0; j < i; ++j) {
            if (std::strcmp(s.ops[i].opName, s.ops[j].opName) == 0) {
                // Compares the pointers, not the texts: equal names must be one stored copy, which
                // lets operators be compared by address within a shader.
                EXPECT_EQ(s.ops[i].opName, s.ops[j].opName);
            }
        }
    }
    EXPECT_EQ(slo_OpNameCount(loaded.shader), static_cast<int>(distinct.size()));
    // The length is passed apart from the text, 7 for "_assign". A name already in the table
    // returns the existing copy and adds nothing.
    EXPECT_EQ(slo_InternOpText(loaded.shader, "_assign", 7), s.ops[0].opName);

    // A failed load leaves the table of another shader as it was.
    int before = slo_OpNameCount(loaded.shader);
    Loaded failed = LoadFile(FixturePath("arg-blank-line.slo"));
    EXPECT_EQ(failed.shader, nullptr);
    // Each shader counts its own names, so a load that fails and cleans up after itself must not
    // disturb one that is still in use.
    EXPECT_EQ(slo_OpNameCount(loaded.shader), before);

    Slo_DisposeShader(loaded.shader);
    Slo_DisposeShader(nullptr);
}

TEST(SloOperatorNames, TableGrowsPast256Names) {
    const int count = 600;
    std::string text = "many 0 0 0 0 " + std::to_string(count) + " 0 0 0 0 0 13\n0 0\n0\n0\n0\n0\n";
    for (int i = 0; i < count; ++i)
        text += "_op" + std::to_string(i) + "\t0 -1\n";
    // Adds all operator lines once more behind the declared 600. The empty report and the name
    // count checked below show that the surplus does no harm.
    text += text.substr(text.find("_op0")); // never read: the count is reached
    Loaded loaded = LoadText(text);
    ASSERT_NE(loaded.shader, nullptr);
    EXPECT_EQ(loaded.reports, "");
    EXPECT_EQ(slo_OpNameCount(loaded.shader), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(std::string(loaded.shader->ops[i].opName), "_op" + std::to_string(i));
    // The last name is looked up again after the table has grown and must give the pointer the
    // operator holds, so growing must keep both the lookup and the stored texts intact.
    EXPECT_EQ(slo_InternOpText(loaded.shader, "_op599", 6), loaded.shader->ops[599].opName);
    Slo_DisposeShader(loaded.shader);
}

TEST(SloOperatorNames, EachNameOnceThroughManyGrowths) {
    // Names that differ in one character or only in length, well past several growths.
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i)
        names.push_back("_op" + std::to_string(i));
    names.push_back("_op");
    names.push_back("");
    std::vector<const char*> copies;
    // Zeroed and not loaded: the first call to slo_InternOpText must be able to start from an
    // empty name table.
    SloShader shader{};
    for (const std::string& name : names)
        copies.push_back(slo_InternOpText(&shader, name.c_str(), name.size()));
    EXPECT_EQ(slo_OpNameCount(&shader), static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_STREQ(copies[i], names[i].c_str());
        // A second pass over the names must return the pointers of the first. It fails if growing
        // moves the texts, loses a name or takes "_op1" for "_op10"; the count afterwards shows
        // that nothing was added.
        ASSERT_EQ(slo_InternOpText(&shader, names[i].c_str(), names[i].size()), copies[i])
            << names[i];
    }
    EXPECT_EQ(slo_OpNameCount(&shader), static_cast<int>(names.size()));
    // The shader is a local variable, so just its name table is freed; Slo_DisposeShader is for
    // shaders the loader returned.
    slo_FreeOpNames(shader.opNames);
}

// Counts far beyond what a small file holds: the tables grow only with the lines that
// arrive, so each load ends by its content (loaded, or not for a missing line) within an
// address space of a few megabytes, where reserving the counted memory would end it
// through the out-of-memory exit.
TEST(SloResourceBounds, CorruptCountsInSmallFilesNeedNoMemoryBeyondTheFile) {
    if (kw_UnderAddressSanitizer())
        GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
    const struct {
        const char* fixture;
        bool loads;
    } cases[] = {
        {"string-count-large-file-short.slo", false}, {"string-size-large-file-short.slo", true},
        {"float-count-large-file-short.slo", false},  {"symbol-count-large-file-short.slo", false},
        {"arg-count-large-file-short.slo", false},    {"op-count-large-file-short.slo", true},
        {"op-count-134-million-no-lines.slo", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        ChildOptions options;
        options.limitResource = RLIMIT_AS;
        // 8 MiB for the child's whole address space. The 500000000 arguments claimed by one
        // fixture would need about 2 GB at 4 bytes each, so reserving by the count could not go
        // unnoticed.
        options.limitValue = 8ULL << 20;
        ChildResult result = kw_Run({SLO_LOAD_PROBE, FixturePath(c.fixture)}, options);
        EXPECT_EQ(result.err, "");
        // The probe ends with 0 when the shader loaded and with 2 when it did not. Running out of
        // memory ends it with 1, so that case cannot pass for an ordinary failed load.
        EXPECT_EQ(result.status, c.loads ? 0 : 2);
        EXPECT_EQ(result.out, c.loads ? "loaded tiny\n" : "not loaded\n");
    }
}

// Declared here because the test below uses it; the definition follows with the other helpers for
// memory sizes.
long long OutOfMemoryBytes(const std::string& line, const std::string& routine,
                           const std::string& what);

// A small compressed file that inflates to one long string: the texts are held once, in
// the block they were read into, so the load fits an address space with room for the text
// once but not twice; beyond that, memory runs out with the string section's line.
TEST(SloResourceBounds, ALongStringIsHeldOnce) {
    if (kw_UnderAddressSanitizer())
        GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
    const int length = 32 << 20;
    // The declared size is one more than the length, for the terminator.
    const std::string text = "tiny 0 0 0 0 0 0 0 0 0 0 13\n1 " + std::to_string(length + 1) + "\n" +
                             std::string(length, 's') + "\n0\n0\n0\n0\n";
    TempDir dir;
    kw_WriteFile(dir / "long.slo", kw_Gzip(text));
    const struct {
        unsigned long long limit;
        int status;
    } cases[] = {{48ULL << 20, 0}, {24ULL << 20, 1}};
    // The text takes 32 MiB. A limit of 48 MiB has room for it once and not for the 64 MiB of two
    // copies; 24 MiB is less than the text itself, so that load must end with the out-of-memory
    // line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        ChildOptions options;
        options.limitResource = RLIMIT_AS;
        options.limitValue = c.limit;
        ChildResult result = kw_Run({SLO_LOAD_PROBE, dir / "long.slo"}, options);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, c.status == 0 ? "loaded tiny\n" : "");
        if (c.status != 0) {
            EXPECT_NE(OutOfMemoryBytes(result.err, "slo_GetStrings", "shader strings"), -1)
                << result.err;
        }
    }
}

// Tables of more than a few megabytes are placed differently from small ones (where the
// system allows); a large shader must load the same, entry for entry, whether it is whole
// or ends early, and give all of that memory back.
TEST(SloLoader, LargeTablesLoadWholeAndGoBackWhenDisposed) {
    // Enough symbols for a table of 5 MiB, whatever the size of the record.
    const int symbols = static_cast<int>((5u << 20) / sizeof(SloSymbol));
    // At 4 bytes each, 1200000 arguments take 4.8 MB.
    const int args = 1200000, ops = 300000;
    std::string symbolLines;
    for (int i = 0; i < symbols; ++i)
        symbolLines +=
            "p" + std::to_string(i) + " 4 5 -1 0 3 1 " + std::to_string(i % 7) + " 0 0 0 0\n";
    std::string argLines;
    // Makes 12000 lines of 100 numbers. Argument k holds k % 1000, so the value expected at a
    // position can be worked out from the position alone, and an entry lost or doubled at a line's
    // end shifts the ones after it.
    for (int i = 0; i < args; i += 100) {
        for (int k = i; k < i + 100; ++k)
            argLines += std::to_string(k % 1000) + " ";
        argLines += "\n";
    }
    std::string opLines;
    // Fifty names take turns, while the first argument is the running number; the two together
    // show both that names are shared and that no line was skipped.
    for (int i = 0; i < ops; ++i)
        opLines += "_op" + std::to_string(i % 50) + "\t1 " + std::to_string(i) + "\n";
    const std::string whole = "large 0 0 0 0 " + std::to_string(ops) +
                              " 0 0 0 0 0 13\n0 0\n0\n0\n" + std::to_string(symbols) + "\n" +
                              symbolLines + std::to_string(args) + "\n" + argLines + opLines;
    TempDir dir;
    kw_WriteFile(dir / "whole.slo", whole);
    kw_WriteFile(dir / "whole.slo.gz", kw_Gzip(whole));
    for (const char* name : {"whole.slo", "whole.slo.gz"}) {
        SCOPED_TRACE(name);
        Loaded loaded = LoadFile(dir / name);
        ASSERT_NE(loaded.shader, nullptr) << loaded.reports;
        const SloShader& shader = *loaded.shader;
        ASSERT_EQ(shader.symbolCount, symbols);
        EXPECT_EQ(shader.parameterCount, symbols);
        for (int i : {0, 1, symbols / 2, symbols - 1}) {
            EXPECT_EQ(std::string(shader.symbols[i].name), "p" + std::to_string(i));
            EXPECT_EQ(shader.symbols[i].index, i);
            EXPECT_EQ(shader.symbols[i].symValue8, i % 7);
        }
        ASSERT_EQ(shader.argCount, args);
        // 99 and 100 lie on either side of the first line end in the argument text; the last entry
        // shows that the table was filled to its end.
        for (int i : {0, 99, 100, args / 2 + 3, args - 1})
            EXPECT_EQ(shader.args[i], i % 1000) << i;
        ASSERT_EQ(shader.opCount, ops);
        for (int i : {0, 49, 50, ops - 1}) {
            EXPECT_EQ(std::string(shader.ops[i].opName), "_op" + std::to_string(i % 50));
            EXPECT_EQ(shader.ops[i].firstArg, i);
        }
#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
        EXPECT_EQ(slo_ReservedTableCount(), 3) << "symbols, arguments and operators";
#endif
        Slo_DisposeShader(loaded.shader);
        // The count of reserved tables covers the whole process, so it returns to 0 just when the
        // shader before it has given its memory back. This also keeps the second file's count of 3
        // correct.
        EXPECT_EQ(slo_ReservedTableCount(), 0);
    }
    // Cut inside the argument lines: the symbols are in, the load fails, nothing stays.
    const std::string cut = whole.substr(0, whole.size() - opLines.size() - argLines.size() / 2);
    kw_WriteFile(dir / "cut.slo", cut);
    // Repeated, so that memory left behind by one failed load would add up, and the count is
    // checked after each round.
    for (int round = 0; round < 10; ++round) {
        Loaded loaded = LoadFile(dir / "cut.slo");
        EXPECT_EQ(loaded.shader, nullptr);
        EXPECT_EQ(slo_ReservedTableCount(), 0);
    }
}

// The sizes a table growing to count entries of entrySize bytes takes on its way.
std::set<long long> GrowthSizes(long long count, size_t entrySize) {
    std::set<long long> sizes;
    // Room doubles from SLO_FIRST_ROOM and the last step is cut to count. With a first room R and
    // a count of 5R the sizes are those for R, 2R, 4R and 5R entries; a count not above R gives a
    // single size.
    for (long long room = SLO_FIRST_ROOM;; room *= 2) {
        sizes.insert((room < count ? room : count) * static_cast<long long>(entrySize));
        if (room >= count)
            return sizes;
    }
}

// The sizes the string section allocates for count empty strings of a declared size of
// count bytes: the texts' starts and the texts grow as the lines arrive, then the table of
// pointers into the texts is made.
std::set<long long> StringSizes(long long count) {
    std::set<long long> sizes = GrowthSizes(count, sizeof(int));
    // The texts get 3 bytes more than declared, which are the spare bytes of the block, so the
    // growth ends at count + 3.
    for (long long size : GrowthSizes(count + 3, 1))
        sizes.insert(size);
    sizes.insert(count * static_cast<long long>(sizeof(char*)));
    return sizes;
}

// "ROUTINE: out of memory (N bytes for WHAT)\n": N, or -1 when the line has another form.
long long OutOfMemoryBytes(const std::string& line, const std::string& routine,
                           const std::string& what) {
    const std::string head = routine + ": out of memory (";
    const std::string tail = " bytes for " + what + ")\n";
    // The length is tested first, since the subtractions below are unsigned and would wrap for a
    // short line. "<=" asks for at least one character between head and tail.
    if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return -1;
    const std::string digits = line.substr(head.size(), line.size() - head.size() - tail.size());
    // Anything but digits counts as another form, so stoll is not handed text it would throw on.
    // "GetArgs: out of memory (4096 bytes for shader operator arguments)" and its line end give
    // 4096.
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(digits);
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    // Reserved in one go, as the texts built here have up to millions of repeats.
    out.reserve(text.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Tables grow as their lines arrive, so memory runs out only for a file that really holds
// that many entries: each case is a compressed file of some 2 to 6 MB of text whose table
// needs more than the child's address-space limit. The line names the table's routine, its
// description and the size of the allocation that failed, one of the sizes the table takes
// as it grows.
TEST(SloOutOfMemory, TheProcessEndsWithTheAllocationsLine) {
    if (kw_UnderAddressSanitizer())
        GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
    const std::string definition = "tiny 0 0 0 0 0 0 0 0 0 0 13\n";
    const std::string emptyStrings = "0 0\n";
    // Three empty sections: textures, symbols and arguments. A case that needs empty floats as
    // well puts another "0" line with it.
    const std::string emptyAfterFloats = "0\n0\n0\n";
    // Chosen to outgrow the child's 8 MiB: 3000000 floats take 12 MB and 4000000 arguments 16 MB
    // at 4 bytes each. The argument count must be a multiple of 500, since the lines below hold
    // 500 entries.
    const int floats = 3000000, symbols = 150000, args = 4000000, ops = 1500000, strings = 2000000;
    struct Case {
        const char* name;
        std::string text;
        const char* routine;
        const char* what;
        std::set<long long> sizes;
    };
    const Case cases[] = {
        {"floats",
         definition + emptyStrings + std::to_string(floats) + "\n" + Repeat("0\n", floats) +
             emptyAfterFloats,
         "slo_GetFcons", "shader constants", GrowthSizes(floats, sizeof(float))},
        {"symbols",
         definition + emptyStrings + "0\n0\n" + std::to_string(symbols) + "\n" +
             Repeat("a 4 3 -1 0 3 0 0 0 0 0 0\n", symbols) + "0\n",
         "slo_GetTables", "shader symbols", GrowthSizes(symbols, sizeof(SloSymbol))},
        {"args",
         definition + emptyStrings + "0\n0\n0\n" + std::to_string(args) + "\n" +
             Repeat(Repeat("0 ", 500) + "\n", args / 500),
         "GetArgs", "shader operator arguments", GrowthSizes(args, sizeof(int))},
        {"operators",
         "tiny 0 0 0 0 " + std::to_string(ops) + " 0 0 0 0 0 13\n" + emptyStrings +
             emptyAfterFloats + "0\n" + Repeat("_a\t0 0\n", ops),
         "slo_GetOps", "shader operators", GrowthSizes(ops, sizeof(SloOp))},
        // Empty strings, declared as taking one byte each.
        {"strings",
         definition + std::to_string(strings) + " " + std::to_string(strings) + "\n" +
             Repeat("\n", strings) + "0\n" + emptyAfterFloats,
         "slo_GetStrings", "shader strings", StringSizes(strings)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kw_WriteFile(dir / c.name, kw_Gzip(c.text));
        ChildOptions options;
        options.limitResource = RLIMIT_AS;
        options.limitValue = 8ULL << 20;
        ChildResult result = kw_Run({SLO_LOAD_PROBE, dir / c.name}, options);
        EXPECT_EQ(result.status, 1);
        long long bytes = OutOfMemoryBytes(result.err, c.routine, c.what);
        // A line of another form comes back as -1, which is in none of the sets, so this one check
        // covers the wording, the routine and the size. Which of the sizes fails depends on what
        // else the process has mapped, hence a set and not one number.
        EXPECT_EQ(c.sizes.count(bytes), 1u) << result.err;
        EXPECT_EQ(result.out, "");
        // Without the limit the same file loads.
        ChildResult plain = kw_Run({SLO_LOAD_PROBE, dir / c.name}, {});
        // The second run has no limit and must load, which shows that the failure came from the
        // limit and not from the text of the case.
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.out, "loaded tiny\n");
    }
}

} // namespace
