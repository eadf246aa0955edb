// Writes the benchmark corpus: one large shader, a library of small ones and a parameter
// ladder, each from a seed, so that every run of the benchmarks reads the same bytes.
//
//   make_corpus [--seed N] [--large-mib N] [--large-params N] [--library N]
//               [--params-max N] [--colliding N] [--string-mib N] [--arrays N] [--stamp]
//               OUTDIR
//
// OUTDIR/large/plain/large.slo and its gzip twin OUTDIR/large/gzip/large.slo
// OUTDIR/library/{plain,gzip}/NAME.slo, with the names in order in OUTDIR/library/names.txt
// OUTDIR/params/params_N.slo for N = 1000, 2000, 4000, ... up to --params-max, the counts
//   in OUTDIR/params/counts.txt
// OUTDIR/hostile/names_N.slo for N = --colliding and twice that: N operator names that all
//   share one unkeyed FNV-1a hash, then ten times as many repeats of the last name; the two
//   counts in OUTDIR/hostile/counts.txt
// OUTDIR/hostile/string.slo: gzip, one string of --string-mib MiB in a file of a few hundred
//   KB, its size in bytes in OUTDIR/hostile/string-bytes.txt
// OUTDIR/hostile/arrays_N.slo for N = --arrays and twice that: N arrays of variable length
//   whose initialisation code each spans one run of N "_arrayassign" operators, operator i
//   setting element 0 of array i; the two counts in OUTDIR/hostile/array-counts.txt
// OUTDIR/corpus.stamp, written last: the generator version and the options. --stamp prints
// that text and writes nothing.
#include "collide.h"
#include "corpus.h"

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

constexpr int CORPUS_VERSION = 4;

struct Options {
    unsigned long long seed = 20240601;
    int largeMib = 64;
    int largeParams = 40000;
    int library = 10000;
    int paramsMax = 64000;
    int colliding = 20000;
    int stringMib = 512;
    int arrays = 20000;
    bool stampOnly = false;
    const char* outDir = nullptr;
};

static void die(const char* what, const std::string& path) {
    std::fprintf(stderr, "make_corpus: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    std::exit(1);
}

static void writePlain(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        die("cannot create", path);
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0)
        die("cannot write", path);
}

// zlib's gzip writer stores no time stamp or name, so the same text gives the same bytes.
static void writeGzip(const std::string& path, const std::string& text) {
    gzFile file = gzopen(path.c_str(), "wb6");
    if (file == nullptr)
        die("cannot create", path);
    size_t done = 0;
    while (done < text.size()) {
        size_t chunk = text.size() - done;
        if (chunk > (1u << 30))
            chunk = 1u << 30;
        int n = gzwrite(file, text.data() + done, static_cast<unsigned>(chunk));
        if (n <= 0)
            die("cannot write", path);
        done += static_cast<size_t>(n);
    }
    if (gzclose(file) != Z_OK)
        die("cannot write", path);
}

static void makeDir(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        errno = error.value();
        die("cannot create directory", path);
    }
}

static std::string stampText(const Options* o) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "knobwright bench corpus %d seed %llu large-mib %d large-params %d library %d "
                  "params-max %d colliding %d string-mib %d arrays %d\n",
                  CORPUS_VERSION, o->seed, o->largeMib, o->largeParams, o->library, o->paramsMax,
                  o->colliding, o->stringMib, o->arrays);
    return text;
}

static void makeLarge(const Options* o, const std::string& dir) {
    makeDir(dir + "/plain");
    makeDir(dir + "/gzip");
    CorpusShaderSpec spec = {"large", CORPUS_KIND_SURFACE, o->largeParams,
                             static_cast<size_t>(o->largeMib) << 20, o->seed};
    std::string text = corpus_MakeShader(&spec);
    writePlain(dir + "/plain/large.slo", text);
    writeGzip(dir + "/gzip/large.slo", text);
    std::printf("large: %zu bytes, %d parameters\n", text.size(), o->largeParams);
}

struct KindWords {
    int kind;
    int weight; // out of 100
    const char* words[8];
};

static const KindWords libraryKinds[] = {
    {CORPUS_KIND_SURFACE,
     40,
     {"plastic", "metal", "brick", "wood", "marble", "glass", "rust", "leather"}},
    {CORPUS_KIND_LIGHT,
     20,
     {"spotlight", "pointlight", "distant", "arealight", "ambient", "skylight", "softbox",
      "shadowspot"}},
    {CORPUS_KIND_DISPLACEMENT,
     15,
     {"bumpy", "dented", "ripple", "emboss", "crater", "wave", "grooves", "scales"}},
    {CORPUS_KIND_VOLUME, 15, {"fog", "smoke", "haze", "depthcue", "dust", "mist", "murk", "steam"}},
    {CORPUS_KIND_IMAGER,
     10,
     {"vignette", "grade", "background", "tonemap", "grain", "clamp", "letterbox", "tint"}},
};

static void makeLibrary(const Options* o, const std::string& dir) {
    makeDir(dir + "/plain");
    makeDir(dir + "/gzip");
    std::string names;
    CorpusRandom random = {o->seed ^ 0x11B7A5Eull};
    size_t total = 0;
    for (int i = 0; i < o->library; ++i) {
        int roll = corpus_Below(&random, 100);
        const KindWords* kind = &libraryKinds[0];
        for (const KindWords& k : libraryKinds) {
            kind = &k;
            if (roll < k.weight)
                break;
            roll -= k.weight;
        }
        char name[64];
        std::snprintf(name, sizeof name, "%s_%05d", kind->words[corpus_Below(&random, 8)], i);
        size_t target = 2100 + static_cast<size_t>(corpus_Below(&random, 20000 - 2100));
        int maxParams = static_cast<int>(target / 250);
        int params = 2 + corpus_Below(&random, maxParams < 40 ? maxParams - 1 : 39);
        CorpusShaderSpec spec = {name, kind->kind, params, target,
                                 o->seed * 1000003ull + static_cast<unsigned long long>(i)};
        std::string text = corpus_MakeShader(&spec);
        total += text.size();
        writePlain(dir + "/plain/" + name + ".slo", text);
        writeGzip(dir + "/gzip/" + name + ".slo", text);
        names += name;
        names += ".slo\n";
    }
    writePlain(dir + "/names.txt", names);
    std::printf("library: %d shaders, %zu bytes\n", o->library, total);
}

static void makeParams(const Options* o, const std::string& dir) {
    makeDir(dir);
    std::string counts;
    for (int count = 1000; count <= o->paramsMax; count *= 2) {
        char name[64];
        std::snprintf(name, sizeof name, "params_%d", count);
        CorpusShaderSpec spec = {name, CORPUS_KIND_SURFACE, count, 0,
                                 o->seed + static_cast<unsigned long long>(count)};
        std::string text = corpus_MakeShader(&spec);
        writePlain(dir + "/" + name + ".slo", text);
        counts += std::to_string(count) + "\n";
        std::printf("params: %d parameters, %zu bytes\n", count, text.size());
    }
    writePlain(dir + "/counts.txt", counts);
}

// Files that an index or a table may take badly: colliding operator names and repeats of
// the last, and a small gzip file that inflates to one huge string.
static void makeHostile(const Options* o, const std::string& dir) {
    makeDir(dir);
    const std::vector<std::string> names = collide_Names(2 * o->colliding);
    writePlain(dir + "/counts.txt",
               std::to_string(o->colliding) + "\n" + std::to_string(2 * o->colliding) + "\n");
    for (int count : {o->colliding, 2 * o->colliding}) {
        const std::vector<std::string> some(names.begin(), names.begin() + count);
        std::string text = collide_Shader(some, 10 * count);
        writePlain(dir + "/names_" + std::to_string(count) + ".slo", text);
        std::printf("hostile: %d colliding names and %d repeats, %zu bytes\n", count, 10 * count,
                    text.size());
    }
    // The string is written in pieces, so the generator never holds it whole.
    const long long length = static_cast<long long>(o->stringMib) << 20;
    const std::string path = dir + "/string.slo";
    gzFile file = gzopen(path.c_str(), "wb9");
    if (file == nullptr)
        die("cannot create", path);
    const std::string head = "huge 0 0 0 0 1 0 0 0 0 0 13\n1 " + std::to_string(length + 1) + "\n";
    const std::string tail = "\n0\n0\n0\n0\n_return\t0 0\n";
    const std::string piece(1 << 20, 's');
    bool ok = gzwrite(file, head.data(), static_cast<unsigned>(head.size())) > 0;
    for (long long done = 0; ok && done < length; done += static_cast<long long>(piece.size()))
        ok = gzwrite(file, piece.data(), static_cast<unsigned>(piece.size())) > 0;
    ok = ok && gzwrite(file, tail.data(), static_cast<unsigned>(tail.size())) > 0;
    if (gzclose(file) != Z_OK || !ok)
        die("cannot write", path);
    writePlain(dir + "/string-bytes.txt", std::to_string(length) + "\n");
    std::printf("hostile: one string of %lld bytes, %lld bytes of gzip\n", length,
                static_cast<long long>(std::filesystem::file_size(path)));
}

// A surface of count float arrays of variable length whose initialisation code each spans
// the same run of count "_arrayassign" operators, operator i setting element 0 of array i.
// Listing it visits each operator once for the array it assigns, not once for each array
// whose code spans it.
static std::string arraysShader(int count) {
    // Appended piece by piece: g++ 12 warns falsely about a literal joined to a string.
    const std::string n = std::to_string(count);
    std::string text = "shader_obj 4.0 1\narrays ";
    text += n;
    text += " 0 0 0 ";
    text += n;
    text += " 0 0 0 0 0 13\n0 0\n2\n0\n0.5\n0\n";
    text += std::to_string(count + 2);
    text += '\n';
    std::string code = " 4 5 -1 -1 3 ";
    code += n;
    code += " 0 1 0 0 0 -1\n";
    for (int i = 0; i < count; ++i) {
        text += 'a';
        text += std::to_string(i);
        text += code;
    }
    text += "$i 4 2 -1 0 3 0 0 0 0 0 0\n$v 4 2 -1 1 3 0 0 0 0 0 0\n";
    text += std::to_string(3LL * count);
    text += '\n';
    std::string operands = " ";
    operands += n;
    operands += ' ';
    operands += std::to_string(count + 1);
    operands += '\n';
    for (int i = 0; i < count; ++i) {
        text += std::to_string(i);
        text += operands;
    }
    for (int i = 0; i < count; ++i) {
        text += "_arrayassign\t3 ";
        text += std::to_string(3LL * i);
        text += '\n';
    }
    return text;
}

static void makeArrays(const Options* o, const std::string& dir) {
    makeDir(dir);
    std::string counts = std::to_string(o->arrays);
    counts += '\n';
    counts += std::to_string(2 * o->arrays);
    counts += '\n';
    writePlain(dir + "/array-counts.txt", counts);
    for (int count : {o->arrays, 2 * o->arrays}) {
        std::string text = arraysShader(count);
        std::string name = dir;
        name += "/arrays_";
        name += std::to_string(count);
        name += ".slo";
        writePlain(name, text);
        std::printf("hostile: %d arrays over one run of %d operators, %zu bytes\n", count, count,
                    text.size());
    }
}

static bool parseInt(const char* text, long long low, long long high, long long* out) {
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    *out = value;
    return true;
}

static void usage() {
    std::fprintf(stderr, "usage: make_corpus [--seed N] [--large-mib N] [--large-params N] "
                         "[--library N] [--params-max N] [--colliding N] [--string-mib N] "
                         "[--arrays N] [--stamp] OUTDIR\n");
    std::exit(2);
}

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        long long value = 0;
        if (std::strcmp(arg, "--stamp") == 0) {
            o.stampOnly = true;
        } else if (arg[0] == '-' && arg[1] == '-') {
            if (i + 1 >= argc)
                usage();
            const char* text = argv[++i];
            if (std::strcmp(arg, "--seed") == 0 && parseInt(text, 0, LLONG_MAX, &value))
                o.seed = static_cast<unsigned long long>(value);
            else if (std::strcmp(arg, "--large-mib") == 0 && parseInt(text, 1, 1024, &value))
                o.largeMib = static_cast<int>(value);
            else if (std::strcmp(arg, "--large-params") == 0 && parseInt(text, 0, 1000000, &value))
                o.largeParams = static_cast<int>(value);
            else if (std::strcmp(arg, "--library") == 0 && parseInt(text, 1, 100000, &value))
                o.library = static_cast<int>(value);
            else if (std::strcmp(arg, "--params-max") == 0 && parseInt(text, 0, 1000000, &value))
                o.paramsMax = static_cast<int>(value);
            else if (std::strcmp(arg, "--colliding") == 0 && parseInt(text, 1, 200000, &value))
                o.colliding = static_cast<int>(value);
            else if (std::strcmp(arg, "--string-mib") == 0 && parseInt(text, 1, 2047, &value))
                o.stringMib = static_cast<int>(value);
            else if (std::strcmp(arg, "--arrays") == 0 && parseInt(text, 1, 1000000, &value))
                o.arrays = static_cast<int>(value);
            else
                usage();
        } else if (o.outDir == nullptr) {
            o.outDir = arg;
        } else {
            usage();
        }
    }
    std::string stamp = stampText(&o);
    if (o.stampOnly) {
        std::fputs(stamp.c_str(), stdout);
        return 0;
    }
    if (o.outDir == nullptr)
        usage();
    std::string out = o.outDir;
    makeDir(out);
    std::remove((out + "/corpus.stamp").c_str());
    makeLarge(&o, out + "/large");
    makeLibrary(&o, out + "/library");
    makeParams(&o, out + "/params");
    makeHostile(&o, out + "/hostile");
    makeArrays(&o, out + "/hostile");
    writePlain(out + "/corpus.stamp", stamp);
    return 0;
}
