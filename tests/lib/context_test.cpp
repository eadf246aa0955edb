// libknobwright's contexts: each its own configuration from the environment it is given, its
// shader path, errors by cause, the limit of decoded bytes, and every shader along a path.
#include "knobwright/knobwright.h"
#include "loaded.h"
#include "summary.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::string Example(const std::string& name) {
    return kw_ReadFile(std::string(KW_SOURCE_DIR) + "/examples/" + name + ".slo");
}

// An environment for kw_context_new: the texts and the null-ended array of them.
class Environment {
  public:
    explicit Environment(std::vector<std::string> variables) : texts_(std::move(variables)) {
        for (const std::string& text : texts_)
            pointers_.push_back(text.c_str());
        pointers_.push_back(nullptr);
    }
    const char* const* get() const { return pointers_.data(); }

  private:
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
};

// A context, freed at the end of the scope.
struct Context {
    kw_context* context = nullptr;
    Context(const char* path, const char* const* environment) {
        kw_error* error = nullptr;
        context = kw_context_new(path, environment, &error);
        EXPECT_NE(context, nullptr) << kw_error_text(error);
        kw_error_free(error);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() { kw_context_free(context); }
};

// Two contexts of one process with homes of their own find one name in two folders, and
// each keeps its own configuration after the other is freed.
TEST(LibContext, TwoHomesFindOneNameInTwoFolders) {
    TempDir dir;
    for (const char* side : {"a", "b"}) {
        mkdir((dir / ("home-" + std::string(side))).c_str(), 0755);
        mkdir((dir / ("lib-" + std::string(side))).c_str(), 0755);
        kw_WriteFile(dir / ("home-" + std::string(side)) + "/.diruruze.ini",
                     "/shaderpath " + dir / ("lib-" + std::string(side)) + "\n");
    }
    kw_WriteFile(dir / "lib-a/plastic.slo", Example("plastic"));
    kw_WriteFile(dir / "lib-b/plastic.slo", Example("matte"));
    Environment homeA({"HOME=" + dir / "home-a"});
    Environment homeB({"HOME=" + dir / "home-b"});
    auto* a = new Context(nullptr, homeA.get());
    Context b(nullptr, homeB.get());
    EXPECT_EQ(std::string(kw_context_shader_path(a->context)), dir / "lib-a");
    EXPECT_EQ(std::string(kw_context_shader_path(b.context)), dir / "lib-b");
    Loaded fromA;
    fromA.shader = kw_context_load(a->context, "plastic", &fromA.error);
    delete a;
    Loaded fromB;
    fromB.shader = kw_context_load(b.context, "plastic.slo", &fromB.error);
    ASSERT_NE(fromA.shader, nullptr);
    ASSERT_NE(fromB.shader, nullptr);
    EXPECT_STREQ(kw_shader_name(fromA.shader), "plastic");
    EXPECT_STREQ(kw_shader_name(fromB.shader), "matte");
    EXPECT_EQ(std::string(kw_shader_path(fromA.shader)), dir / "lib-a/plastic.slo");
    EXPECT_EQ(std::string(kw_shader_path(fromB.shader)), dir / "lib-b/plastic.slo");
    EXPECT_STREQ(kw_shader_file(fromB.shader), "plastic");
}

// For the same configuration a context's load and kw_load give equal shaders, by name and
// from bytes, whatever the order of contexts made and freed.
TEST(LibContext, ContextLoadsEqualTheLibrarysOwn) {
    TempDir dir;
    const char* names[] = {"background", "dented",  "distantlight", "fog",
                           "matte",      "plastic", "pointlight"};
    for (const char* name : names)
        kw_WriteFile(dir / (std::string(name) + ".slo"), Example(name));
    Context context(dir.path.c_str(), nullptr);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Loaded own;
        own.shader = kw_context_load(context.context, name, &own.error);
        Loaded library;
        library.shader = kw_load(name, dir.path.c_str(), &library.error);
        ASSERT_NE(own.shader, nullptr);
        ASSERT_NE(library.shader, nullptr);
        EXPECT_EQ(kw_Summary(own.shader), kw_Summary(library.shader));
        EXPECT_STREQ(kw_shader_path(own.shader), kw_shader_path(library.shader));
        std::string bytes = Example(name);
        Loaded fromBytes;
        fromBytes.shader = kw_context_load_bytes(context.context, bytes.data(), bytes.size(), name,
                                                 &fromBytes.error);
        ASSERT_NE(fromBytes.shader, nullptr);
        EXPECT_EQ(kw_Summary(fromBytes.shader), kw_Summary(library.shader));
        EXPECT_EQ(kw_shader_path(fromBytes.shader), nullptr);
    }
}

// A variable the process has but the context's environment lacks is unset for the context;
// a null environment is the process's as it is when the context is made.
TEST(LibContext, TheEnvironmentGivenHidesTheProcesssVariables) {
    TempDir dir;
    kw_WriteFile(dir / "site.ini", "/shaderpath /site/shaders:&\n");
    ASSERT_EQ(setenv("RMANCONFIG", (dir / "site.ini").c_str(), 1), 0);
    ASSERT_EQ(setenv("HOME", dir.path.c_str(), 1), 0);
    Context process(nullptr, nullptr);
    Environment empty({});
    Context own(nullptr, empty.get());
    Environment architecture({"VIVI_ARCHITECTURE=sparc", "RMANCONFIG=" + dir / "site.ini"});
    Context named("%ARCH", architecture.get());
    unsetenv("RMANCONFIG");
    // Made before the variable was taken away: the context does not see the change.
    EXPECT_STREQ(kw_context_shader_path(process.context), "/site/shaders:.:.");
    EXPECT_STREQ(kw_context_shader_path(own.context), ".:.");
    EXPECT_STREQ(kw_context_shader_path(named.context), "%ARCH");
    // The architecture is the context's: a load along "%ARCH" looks in sparc/.
    mkdir((dir / "sparc").c_str(), 0755);
    kw_WriteFile(dir / "sparc/fog.slo", Example("fog"));
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    Loaded fog;
    fog.shader = kw_context_load(named.context, "fog", &fog.error);
    ASSERT_NE(fog.shader, nullptr) << kw_error_text(fog.error);
    EXPECT_STREQ(kw_shader_path(fog.shader), "sparc/fog.slo");
    ASSERT_EQ(chdir("/"), 0);
}

// The shader path in -p's form: '&' the configured path, '@' the standard one.
TEST(LibContext, ShaderPathsInTheFormOfP) {
    TempDir dir;
    kw_WriteFile(dir / "site.ini", "/shaderpath /conf:&\n/standardshaderpath /std\n");
    Environment environment({"RMANCONFIG=" + dir / "site.ini"});
    const struct {
        const char* path;
        const char* searched;
    } cases[] = {
        {nullptr, "/conf:.:/std"},           {"&", "/conf:.:/std"},
        {"&:/extra", "/conf:.:/std:/extra"}, {"@", "/std"},
        {"/mine:@", "/mine:/std"},           {"/only", "/only"},
        {"@:&", "@:/conf:.:/std"},           {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? c.path : "(null)");
        Context context(c.path, environment.get());
        EXPECT_STREQ(kw_context_shader_path(context.context), c.searched);
    }
    EXPECT_EQ(kw_context_shader_path(nullptr), nullptr);
}

// Each cause, from a fixture; the code keeps its 0.2 meaning.
TEST(LibContext, EachCauseFromAFixture) {
    TempDir dir;
    for (const char* name : {"cut.slo", "future.slo"})
        kw_WriteFile(dir / name, kw_Fixture(std::string("lib/fixtures/") + name));
    kw_WriteFile(dir / "plastic.slo", Example("plastic"));
    kw_WriteFile(dir / "empty.slo", "");
    mkdir((dir / "folder.slo").c_str(), 0755);
    kw_WriteFile(dir / "locked.slo", Example("plastic"));
    chmod((dir / "locked.slo").c_str(), 0);
    bool asRoot = geteuid() == 0;
    Environment environment({});
    Context context(dir.path.c_str(), environment.get());
    const struct {
        const char* name;
        int cause;
        const char* reason;
    } cases[] = {
        {"missing", KW_CAUSE_NOT_FOUND, nullptr},
        {"folder", KW_CAUSE_UNREADABLE, "is a directory"},
        {"locked", KW_CAUSE_UNREADABLE, nullptr},
        {"cut", KW_CAUSE_DAMAGED, nullptr},
        {"empty", KW_CAUSE_DAMAGED, "file is empty"},
        {"future", KW_CAUSE_TOO_NEW, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (asRoot && std::string(c.name) == "locked")
            continue; // root opens it all the same
        Loaded loaded;
        loaded.shader = kw_context_load(context.context, c.name, &loaded.error);
        EXPECT_EQ(loaded.shader, nullptr);
        EXPECT_EQ(kw_error_code(loaded.error), KW_ERROR_NOT_LOADED);
        EXPECT_EQ(kw_error_cause(loaded.error), c.cause) << kw_error_text(loaded.error);
        if (c.reason != nullptr) {
            EXPECT_STREQ(kw_error_reason(loaded.error), c.reason);
        }
    }

    // A FIFO whose writer gives nothing: found, but nothing could be read from it. The load
    // waits in the open for the writer, which opens and closes at once.
    ASSERT_EQ(mkfifo((dir / "pipe.slo").c_str(), 0644), 0);
    std::thread writer([&dir] {
        int fd = -1;
        for (int tries = 0; fd < 0 && tries < 10000; ++tries) {
            fd = open((dir / "pipe.slo").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                usleep(1000);
        }
        if (fd >= 0)
            close(fd);
    });
    Loaded fifo;
    fifo.shader = kw_context_load(context.context, "pipe", &fifo.error);
    writer.join();
    EXPECT_EQ(fifo.shader, nullptr);
    EXPECT_EQ(kw_error_code(fifo.error), KW_ERROR_NOT_LOADED);
    EXPECT_EQ(kw_error_cause(fifo.error), KW_CAUSE_UNREADABLE) << kw_error_text(fifo.error);

    // A read that fails with an I/O error (injected by strace into the reads of that file
    // alone, in a process of its own).
    if (access("/usr/bin/strace", X_OK) == 0) {
        ChildOptions options;
        // LeakSanitizer cannot run under ptrace: a sanitized probe keeps its leak check off.
        options.env = {"HOME=" + dir.path, "ASAN_OPTIONS=detect_leaks=0"};
        ChildResult run =
            kw_Run({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-P", dir / "plastic.slo", "-e",
                    "trace=read", "-e", "inject=read:error=EIO", KW_LIB_PROBE, "cause", "plastic",
                    dir.path},
                   options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.compare(0, 6, "error "), 0) << run.out;
        EXPECT_NE(run.out.find("error 1 2 plastic.slo:"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Input/output error"), std::string::npos) << run.out;
    }

    // Gzip data: nothing could be read, or some of it was.
    const std::string plastic = Example("plastic");
    const std::string gzip = kw_Gzip(plastic);
    static const char corrupt[] = "\x1f\x8b\x08\x00garbage that is not deflate data";
    const struct {
        std::string bytes;
        int cause;
    } bytes[] = {
        {std::string(corrupt, sizeof corrupt - 1), KW_CAUSE_UNREADABLE},
        {gzip.substr(0, gzip.size() / 2), KW_CAUSE_DAMAGED},
    };
    for (const auto& c : bytes) {
        Loaded loaded;
        loaded.shader = kw_context_load_bytes(context.context, c.bytes.data(), c.bytes.size(),
                                              "packed.slo", &loaded.error);
        EXPECT_EQ(loaded.shader, nullptr);
        EXPECT_EQ(kw_error_cause(loaded.error), c.cause) << kw_error_text(loaded.error);
    }

    // Arguments.
    Loaded noName;
    noName.shader = kw_context_load(context.context, nullptr, &noName.error);
    EXPECT_EQ(kw_error_code(noName.error), KW_ERROR_ARGUMENT);
    EXPECT_EQ(kw_error_cause(noName.error), KW_CAUSE_ARGUMENT);
    Loaded noContext;
    noContext.shader = kw_context_load(nullptr, "plastic", &noContext.error);
    EXPECT_EQ(kw_error_cause(noContext.error), KW_CAUSE_ARGUMENT);
    EXPECT_EQ(kw_context_set_max_bytes(nullptr, 10), KW_ERROR_ARGUMENT);
    EXPECT_EQ(kw_error_cause(nullptr), 0);

    // The limit of decoded bytes, read when each load starts, for files and bytes alike,
    // plain or gzip.
    ASSERT_EQ(kw_context_set_max_bytes(context.context, 100), 0);
    for (const std::string* data : {&plastic, &gzip}) {
        Loaded large;
        large.shader = kw_context_load_bytes(context.context, data->data(), data->size(),
                                             "plastic.slo", &large.error);
        EXPECT_EQ(large.shader, nullptr);
        EXPECT_EQ(kw_error_code(large.error), KW_ERROR_NOT_LOADED);
        EXPECT_EQ(kw_error_cause(large.error), KW_CAUSE_TOO_LARGE);
        EXPECT_STREQ(kw_error_text(large.error),
                     "plastic.slo: larger than the 100 bytes this program reads");
    }
    Loaded byName;
    byName.shader = kw_context_load(context.context, "plastic", &byName.error);
    EXPECT_EQ(kw_error_cause(byName.error), KW_CAUSE_TOO_LARGE);
    ASSERT_EQ(kw_context_set_max_bytes(context.context, plastic.size()), 0);
    Loaded exact;
    exact.shader = kw_context_load(context.context, "plastic", &exact.error);
    EXPECT_NE(exact.shader, nullptr) << kw_error_text(exact.error);
    ASSERT_EQ(kw_context_set_max_bytes(context.context, 0), 0);
    Loaded unlimited;
    unlimited.shader = kw_context_load_bytes(context.context, gzip.data(), gzip.size(),
                                             "plastic.slo", &unlimited.error);
    EXPECT_NE(unlimited.shader, nullptr);
    chmod((dir / "locked.slo").c_str(), 0644);
}

// A small gzip input that decodes to much more (members one after another, each of a
// million lines of "0" for a constant table that claims them all) stops at the limit with
// the bytes up to it decoded, whatever follows.
TEST(LibContext, TheLimitRefusesASmallGzipOfManyLines) {
    std::string zeros;
    for (int i = 0; i < 1000000; ++i)
        zeros += "0\n";
    std::string member = kw_Gzip(zeros);
    std::string data = kw_Gzip("many 0 0 0 0 0 0 0 0 0 0 13\n0 0\n40000000\n");
    for (int i = 0; i < 40; ++i)
        data += member;
    ASSERT_LT(data.size(), 400000u); // 80 MB of lines
    Environment environment({});
    Context context(nullptr, environment.get());
    ASSERT_EQ(kw_context_set_max_bytes(context.context, 1u << 20), 0);
    Loaded loaded;
    loaded.shader =
        kw_context_load_bytes(context.context, data.data(), data.size(), "many.slo", &loaded.error);
    EXPECT_EQ(loaded.shader, nullptr);
    EXPECT_EQ(kw_error_cause(loaded.error), KW_CAUSE_TOO_LARGE);
    EXPECT_STREQ(kw_error_text(loaded.error),
                 "many.slo: larger than the 1048576 bytes this program reads");
    EXPECT_EQ(kw_error_line(loaded.error), 0);
}

// kw_shader_error_line and kw_error_line are the line the program's --strict names.
TEST(LibContext, ErrorLinesAreTheLinesStrictNames) {
    TempDir dir;
    for (const char* name : {"cut.slo", "ends-early.slo"})
        kw_WriteFile(dir / name, kw_Fixture(std::string("lib/fixtures/") + name));
    Environment environment({"HOME=" + dir.path});
    Context context(".", environment.get());
    for (const char* name : {"cut", "ends-early"}) {
        SCOPED_TRACE(name);
        ChildOptions options;
        options.cwd = dir.path;
        options.env = {"HOME=" + dir.path};
        ChildResult run = kw_Run({kw_Program(), "--strict", std::string(name) + ".slo"}, options);
        std::string lead = "knobwright: " + std::string(name) + ".slo:";
        size_t at = run.err.find(lead);
        ASSERT_NE(at, std::string::npos) << run.err;
        long long strictLine = std::atoll(run.err.c_str() + at + lead.size());
        ASSERT_GT(strictLine, 0);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        Loaded loaded;
        loaded.shader = kw_context_load(context.context, name, &loaded.error);
        ASSERT_EQ(chdir("/"), 0);
        if (loaded.shader != nullptr)
            EXPECT_EQ(kw_shader_error_line(loaded.shader), strictLine);
        else
            EXPECT_EQ(kw_error_line(loaded.error), strictLine);
    }
    // A sound shader has no error and no line.
    std::string plastic = Example("plastic");
    Loaded sound;
    sound.shader = kw_context_load_bytes(context.context, plastic.data(), plastic.size(), "p.slo",
                                         &sound.error);
    ASSERT_NE(sound.shader, nullptr);
    EXPECT_EQ(kw_shader_error(sound.shader), nullptr);
    EXPECT_EQ(kw_shader_error_line(sound.shader), 0);
    EXPECT_EQ(kw_shader_error_line(nullptr), 0);
}

// A 5,000-character name keeps the error's file, line and reason whole; only the text
// shortens the name, as the program prints it.
TEST(LibContext, ALongNameKeepsTheErrorsParts) {
    Environment environment({});
    Context context(nullptr, environment.get());
    const std::string name(5000, 'a');
    const std::string cut = kw_Fixture("lib/fixtures/cut.slo");
    Loaded loaded;
    loaded.shader =
        kw_context_load_bytes(context.context, cut.data(), cut.size(), name.c_str(), &loaded.error);
    ASSERT_EQ(loaded.shader, nullptr);
    EXPECT_EQ(kw_error_file(loaded.error), name);
    EXPECT_EQ(kw_error_line(loaded.error), 9);
    EXPECT_STREQ(kw_error_reason(loaded.error),
                 "file ends inside the symbol section (3 declared, 1 read)");
    std::string text = kw_error_text(loaded.error);
    EXPECT_EQ(text.substr(0, 100), name.substr(0, 100));
    EXPECT_LT(text.size(), name.size());

    Loaded missing;
    missing.shader = kw_context_load(context.context, name.c_str(), &missing.error);
    ASSERT_EQ(missing.shader, nullptr);
    EXPECT_EQ(kw_error_file(missing.error), name + ".slo");
    EXPECT_EQ(kw_error_line(missing.error), 0);
    // No system opens a name that long: the reason is the program's.
    EXPECT_EQ(kw_error_cause(missing.error), KW_CAUSE_UNREADABLE);
    EXPECT_STREQ(kw_error_reason(missing.error), "cannot be opened: File name too long");
}

// Every shader along a path: a name in two folders found once, where a load finds it; a
// subfolder, a folder named like a shader, a folder that cannot be read and a name with no
// ".slo" left out; names in byte order. Each name's file is the one a load opens.
TEST(LibContext, FindListsEveryShaderAlongThePath) {
    TempDir dir;
    for (const char* folder : {"one", "two", "one/sub", "one/folder.slo", "closed"})
        mkdir((dir / folder).c_str(), 0755);
    kw_WriteFile(dir / "one/plastic.slo", Example("plastic"));
    kw_WriteFile(dir / "one/Zeta.slo", Example("fog"));
    kw_WriteFile(dir / "one/notes.txt", "no shader\n");
    kw_WriteFile(dir / "one/sub/hidden.slo", Example("matte"));
    kw_WriteFile(dir / "two/plastic.slo", Example("matte"));
    kw_WriteFile(dir / "two/matte.slo", Example("matte"));
    kw_WriteFile(dir / "two/.slo", Example("matte"));
    kw_WriteFile(dir / "closed/secret.slo", Example("matte"));
    chmod((dir / "closed").c_str(), 0);
    bool asRoot = geteuid() == 0;
    std::string path = dir / "closed" + ":" + dir / "one" + ":" + dir / "two";
    Environment environment({});
    Context context(path.c_str(), environment.get());
    kw_error* error = nullptr;
    kw_found* found = kw_context_find(context.context, &error);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(error, nullptr);
    std::vector<std::pair<std::string, std::string>> listed;
    for (size_t i = 0; i < kw_found_count(found); ++i)
        listed.emplace_back(kw_found_name(found, i), kw_found_path(found, i));
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Zeta", dir / "one/Zeta.slo"},
        {"matte", dir / "two/matte.slo"},
        {"plastic", dir / "one/plastic.slo"},
    };
    if (asRoot)
        expected.push_back({"secret", dir / "closed/secret.slo"}); // root reads it all the same
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(kw_found_name(found, kw_found_count(found)), nullptr);
    EXPECT_EQ(kw_found_path(found, kw_found_count(found)), nullptr);
    for (const auto& [name, file] : listed) {
        Loaded loaded;
        loaded.shader = kw_context_load(context.context, name.c_str(), &loaded.error);
        ASSERT_NE(loaded.shader, nullptr) << name;
        EXPECT_EQ(std::string(kw_shader_path(loaded.shader)), file);
    }
    kw_found_free(found);

    // The program's --all walks the same path to the same names and files.
    ChildOptions options;
    options.cwd = dir.path;
    options.env = {"HOME=" + dir.path};
    ChildResult run = kw_Run({kw_Program(), "--json", "-p", path, "--all"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::pair<std::string, std::string>> programListed;
    const std::string fileKey = "{\"file\": \"", pathKey = "\"path\": \"";
    for (size_t at = run.out.find(fileKey); at != std::string::npos;
         at = run.out.find(fileKey, at + 1)) {
        size_t nameStart = at + fileKey.size();
        size_t pathStart = run.out.find(pathKey, nameStart) + pathKey.size();
        programListed.emplace_back(
            run.out.substr(nameStart, run.out.find('"', nameStart) - nameStart),
            run.out.substr(pathStart, run.out.find('"', pathStart) - pathStart));
    }
    EXPECT_EQ(programListed, listed) << run.out;
    chmod((dir / "closed").c_str(), 0755);

    // An empty path and a path of missing folders are results, not errors.
    Context nowhere((dir / "none").c_str(), environment.get());
    found = kw_context_find(nowhere.context, &error);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(kw_found_count(found), 0u);
    kw_found_free(found);
    EXPECT_EQ(kw_context_find(nullptr, &error), nullptr);
    EXPECT_EQ(kw_error_code(error), KW_ERROR_ARGUMENT);
    kw_error_free(error);
    kw_found_free(nullptr);
    EXPECT_EQ(kw_found_count(nullptr), 0u);
}

} // namespace
