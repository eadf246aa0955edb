// Loads the library corpus of make_corpus from one context with 1, 2, 4 and 8 threads, each
// thread loading its share of the names, and prints the best time of each.
//
//   kw_threads CORPUS [REPEATS]
//
// CORPUS is make_corpus's OUTDIR; the shaders are CORPUS/library/plain/NAME.slo, named in
// CORPUS/library/names.txt. Prints "threads-T: S s, speedup X" per thread count, the speedup
// against one thread; status 1 when a load fails.
#include "knobwright/knobwright.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> failures{0};

void LoadShare(kw_context* context, const std::vector<std::string>& names, size_t first,
               size_t step) {
    for (size_t i = first; i < names.size(); i += step) {
        kw_shader* shader = kw_context_load(context, names[i].c_str(), nullptr);
        if (shader == nullptr)
            ++failures;
        kw_shader_free(shader);
    }
}

double Seconds(kw_context* context, const std::vector<std::string>& names, int threads) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(LoadShare, context, std::cref(names), static_cast<size_t>(t),
                             static_cast<size_t>(threads));
    for (std::thread& worker : workers)
        worker.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: kw_threads CORPUS [REPEATS]\n");
        return 64;
    }
    std::string corpus = argv[1];
    int repeats = argc == 3 ? std::atoi(argv[2]) : 5;
    if (repeats < 1)
        repeats = 1;
    std::ifstream list(corpus + "/library/names.txt");
    std::vector<std::string> names;
    for (std::string name; std::getline(list, name);) {
        if (!name.empty())
            names.push_back(name);
    }
    if (names.empty()) {
        std::fprintf(stderr, "kw_threads: no names in %s/library/names.txt\n", corpus.c_str());
        return 66;
    }
    // No configuration file reaches the context: its path is the corpus folder alone.
    std::string path = corpus + "/library/plain";
    const char* const environment[] = {nullptr};
    kw_context* context = kw_context_new(path.c_str(), environment, nullptr);
    if (context == nullptr)
        return 1;
    Seconds(context, names, 1); // warm the file cache
    double one = 0;
    for (int threads : {1, 2, 4, 8}) {
        double best = 1e30;
        for (int r = 0; r < repeats; ++r)
            best = std::min(best, Seconds(context, names, threads));
        if (threads == 1)
            one = best;
        std::printf("threads-%d: %.3f s for %zu shaders, speedup %.2f\n", threads, best,
                    names.size(), one / best);
    }
    kw_context_free(context);
    if (failures.load() != 0) {
        std::fprintf(stderr, "kw_threads: %d loads failed\n", failures.load());
        return 1;
    }
    return 0;
}
