// Micro-benchmarks of the loader's hot paths: byte access, the line reader, the section
// readers and one whole load, each over generated shader text held in memory.
#include "corpus.h"
#include "slo/slo_internal.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A stream over text in memory, already at its end of input: bytes come from the buffer,
// then BS_EOF. The loader ends lines in place in the buffer, so every rewind puts the text
// back (outside the timing) and every iteration reads the same bytes.
struct MemStream {
    // The untouched copy that each rewind restores from. It must keep the same length as data,
    // since the copy back uses this size for both.
    std::string original;
    std::string data;
    // Its pointers lead into data and are set only by memRewind, or by hand in BM_GetTables, so
    // memInit alone does not make the stream readable.
    ByteStream stream;
};

// Pauses and resumes the benchmark's clock, so it may be called only inside the iteration loop.
void memRewind(MemStream* m, benchmark::State& state) {
    state.PauseTiming();
    std::memcpy(m->data.data(), m->original.data(), m->original.size());
    // No descriptor stands behind the stream; the buffer is its whole input.
    m->stream.fd = -1;
    m->stream.flags = BS_OWNRECORD | BS_BUFFERED | BS_ATEND;
    m->stream.openFlags = OPEN_READ;
    // The count of unread bytes and the read pointer are reset together: the full length goes with
    // the first byte. Resetting one alone would lose text or run past the buffer.
    m->stream.count = static_cast<int>(m->data.size());
    m->stream.bufSize = static_cast<unsigned>(m->data.size());
    m->stream.buf = reinterpret_cast<unsigned char*>(m->data.data());
    m->stream.ptr = m->stream.buf;
    m->stream.gz = nullptr;
    m->stream.ahead = nullptr;
    m->stream.memory = nullptr;
    state.ResumeTiming();
}

void memInit(MemStream* m, const std::string& text) {
    m->original = text;
    m->data = text;
}

// One medium shader (1,000 parameters, about 1 MiB) and one of library size (about 10 KB).
const CorpusSections& mediumSections() {
    // Built on first use and then shared. The benchmarks first call this before their loops, so
    // generating the text is not timed.
    static CorpusSections sections = [] {
        CorpusSections s;
        CorpusShaderSpec spec = {"medium", CORPUS_KIND_SURFACE, 1000, 1u << 20, 7};
        corpus_BuildShader(&spec, &s);
        return s;
    }();
    return sections;
}

const std::string& smallText() {
    static std::string text = [] {
        CorpusShaderSpec spec = {"small", CORPUS_KIND_LIGHT, 12, 10 * 1024, 11};
        return corpus_MakeShader(&spec);
    }();
    return text;
}

const std::string& mediumText() {
    static std::string text = corpus_Join(&mediumSections());
    return text;
}

// Called after the loop, when the iteration count is final. For example, 100 iterations over
// 1,048,576 bytes report 104,857,600 bytes, from which the library derives the rate.
void setBytes(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_GetByte(benchmark::State& state) {
    MemStream m;
    memInit(&m, mediumText());
    for (auto _ : state) {
        memRewind(&m, state);
        unsigned sum = 0;
        int c;
        // A negative result ends the pass, so the result stays in an int until it has been tested.
        while ((c = bs_GetByte(&m.stream)) >= 0)
            sum += static_cast<unsigned>(c);
        // Keeps the sum, and so the loop that makes it, from being optimised away.
        benchmark::DoNotOptimize(sum);
    }
    setBytes(state, m.data.size());
}
BENCHMARK(BM_GetByte);

void BM_Getline(benchmark::State& state) {
    MemStream m;
    memInit(&m, mediumText());
    char line[SLO_LINE_SIZE];
    for (auto _ : state) {
        memRewind(&m, state);
        int lines = 0;
        // Zero means that a line was read; any other result ends the pass.
        while (slo_getline(&m.stream, line, SLO_LINE_SIZE) == 0)
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    setBytes(state, m.data.size());
}
BENCHMARK(BM_Getline);

// A shader record as the definition line leaves it, for the section readers.
void shaderInit(SloShader* shader) {
    // Zeroing clears the table pointers and counts, so no state of an earlier iteration reaches
    // the reader.
    std::memset(shader, 0, sizeof *shader);
    // Static storage outlives the call. Both name fields share it, so callers free only the tables
    // and never the names.
    static char name[] = "medium";
    shader->name = name;
    shader->sourceName = name;
    shader->checkedSymbolCount = mediumSections().symbolCount;
}

void BM_GetStrings(benchmark::State& state) {
    MemStream m;
    memInit(&m, mediumSections().strings);
    for (auto _ : state) {
        memRewind(&m, state);
        SloShader shader;
        shaderInit(&shader);
        benchmark::DoNotOptimize(slo_GetStrings(&m.stream, &shader));
        // Freed in each iteration, because the next one starts with a fresh record. This happens
        // with the clock running, so the release is part of the measured time.
        std::free(shader.strings);
    }
    setBytes(state, m.data.size());
}
BENCHMARK(BM_GetStrings);

void BM_GetFcons(benchmark::State& state) {
    MemStream m;
    memInit(&m, mediumSections().floats);
    for (auto _ : state) {
        memRewind(&m, state);
        SloShader shader;
        shaderInit(&shader);
        benchmark::DoNotOptimize(slo_GetFcons(&m.stream, &shader));
        slo_FreeTable(shader.floats);
    }
    setBytes(state, m.data.size());
}
BENCHMARK(BM_GetFcons);

void BM_GetTables(benchmark::State& state) {
    // The symbols refer to the string and float tables, so those are read once first.
    MemStream tables;
    // Strings come before floats because the two readers below take them from one stream in that
    // order.
    memInit(&tables, mediumSections().strings + mediumSections().floats);
    SloShader shader;
    shaderInit(&shader);
    // Set by hand rather than through memRewind, which would touch the clock before the loop has
    // started.
    tables.stream = ByteStream{-1,
                               BS_OWNRECORD | BS_BUFFERED | BS_ATEND,
                               OPEN_READ,
                               static_cast<int>(tables.data.size()),
                               static_cast<unsigned>(tables.data.size()),
                               reinterpret_cast<unsigned char*>(tables.data.data()),
                               reinterpret_cast<unsigned char*>(tables.data.data()),
                               nullptr,
                               nullptr,
                               0};
    slo_GetStrings(&tables.stream, &shader);
    slo_GetFcons(&tables.stream, &shader);
    MemStream m;
    memInit(&m, mediumSections().symbols);
    for (auto _ : state) {
        memRewind(&m, state);
        benchmark::DoNotOptimize(slo_GetTables(&m.stream, &shader));
        slo_FreeTable(shader.symbols);
        // The record is shared by all iterations, so the freed table must not stay reachable when
        // the next one begins.
        shader.symbols = nullptr;
    }
    std::free(shader.strings);
    slo_FreeTable(shader.floats);
    // Counts the symbol text alone; the strings and floats were read outside the loop.
    setBytes(state, m.data.size());
}
BENCHMARK(BM_GetTables);

void BM_GetArgs(benchmark::State& state) {
    MemStream m;
    memInit(&m, mediumSections().args);
    for (auto _ : state) {
        memRewind(&m, state);
        SloShader shader;
        shaderInit(&shader);
        benchmark::DoNotOptimize(GetArgs(&m.stream, &shader));
        slo_FreeTable(shader.args);
    }
    setBytes(state, m.data.size());
}
BENCHMARK(BM_GetArgs);

void BM_GetOps(benchmark::State& state) {
    MemStream m;
    memInit(&m, mediumSections().ops);
    int count = mediumSections().opCount;
    // One array with room for every operation serves all iterations, so its allocation is not
    // timed.
    auto* ops = static_cast<SloOp*>(std::calloc(static_cast<size_t>(count), sizeof(SloOp)));
    SloShader shader;
    shaderInit(&shader);
    shader.opCount = count;
    shader.ops = ops;
    for (auto _ : state) {
        memRewind(&m, state);
        benchmark::DoNotOptimize(slo_GetOps(&m.stream, count, &shader, ops));
        // Runs once per iteration inside the timing, so its cost is included.
        slo_ClearOpNames();
    }
    std::free(ops);
    setBytes(state, m.data.size());
}
BENCHMARK(BM_GetOps);

void BM_GetDefFile(benchmark::State& state, bool medium) {
    MemStream m;
    memInit(&m, medium ? mediumText() : smallText());
    for (auto _ : state) {
        memRewind(&m, state);
        SloShader* shader = Slo_GetDefFile(&m.stream, "bench");
        if (shader == nullptr) {
            // Marking the run as failed does not leave the loop, so the break must follow.
            state.SkipWithError("the shader did not load");
            break;
        }
        // The load makes a whole shader each time, so it is disposed of as a whole, within the
        // measured time.
        Slo_DisposeShader(shader);
    }
    setBytes(state, m.data.size());
}
// The captured argument picks the text, and its label is added to the benchmark's name, as in
// BM_GetDefFile/small.
BENCHMARK_CAPTURE(BM_GetDefFile, small, false);
BENCHMARK_CAPTURE(BM_GetDefFile, medium, true);

} // namespace

// Defines main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
