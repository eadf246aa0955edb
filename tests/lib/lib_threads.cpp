// Loads the shaders of a folder from 8 threads at once, by name along a path of the load's
// own, from bytes in memory and by a name that is missing, on the library's own context, on
// one context all threads share (which they also walk) and on contexts of their own, made
// and freed while the others load; shaders are handed between threads, read there and freed there.
// Every shader must be the one a load on its own gives.
//
//     lib_threads FOLDER
//
// Status 0 when every load was right, 1 otherwise (each wrong one is printed).
#include "knobwright/knobwright.h"
#include "summary.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int THREADS = 8;
constexpr int ROUNDS = 12;

struct Example {
    std::string name; // without ".slo"
    std::string bytes;
    std::string summary; // of a load on its own
};

std::vector<Example> examples;
std::string folder;
std::atomic<int> failures{0};
std::atomic<int> loads{0};
// Set once every thread runs, so that their first calls meet.
std::atomic<bool> started{false};
// One context every thread loads on, along the folder.
kw_context* shared = nullptr;

// Shaders handed from the thread that loaded them to whichever takes them next.
std::mutex handedLock;
std::vector<std::pair<kw_shader*, size_t>> handed;

void Fail(const std::string& what) {
    ++failures;
    std::fprintf(stderr, "lib_threads: %s\n", what.c_str());
}

void Check(kw_shader* shader, size_t example, const char* how) {
    ++loads;
    if (shader == nullptr)
        Fail(examples[example].name + " (" + how + "): not loaded");
    else if (kw_Summary(shader) != examples[example].summary)
        Fail(examples[example].name + " (" + how + "): not the shader a load on its own gives");
}

void Work(int thread) {
    while (!started.load())
        std::this_thread::yield();
    for (int round = 0; round < ROUNDS; ++round) {
        // The walk along the shared context's path, while the others load on it.
        kw_found* found = kw_context_find(shared, nullptr);
        if (kw_found_count(found) != examples.size())
            Fail("the walk does not find every example");
        kw_found_free(found);
        for (size_t k = 0; k < examples.size(); ++k) {
            size_t i = (k + static_cast<size_t>(thread)) % examples.size();
            const Example& example = examples[i];
            kw_shader* byName = kw_load(example.name.c_str(), folder.c_str(), nullptr);
            Check(byName, i, "by name");
            std::string file = example.name + ".slo";
            kw_shader* fromBytes =
                kw_load_bytes(example.bytes.data(), example.bytes.size(), file.c_str(), nullptr);
            Check(fromBytes, i, "from bytes");
            kw_shader_free(fromBytes);
            kw_error* error = nullptr;
            if (kw_load((example.name + "-missing").c_str(), folder.c_str(), &error) != nullptr ||
                kw_error_code(error) != KW_ERROR_NOT_LOADED)
                Fail(example.name + "-missing: loaded, or not the error of a missing shader");
            kw_error_free(error);
            // The shared context, by name and from bytes.
            kw_shader* onShared = kw_context_load(shared, example.name.c_str(), nullptr);
            Check(onShared, i, "on the shared context");
            kw_shader_free(onShared);
            kw_shader* sharedBytes = kw_context_load_bytes(
                shared, example.bytes.data(), example.bytes.size(), file.c_str(), nullptr);
            Check(sharedBytes, i, "from bytes on the shared context");
            kw_shader_free(sharedBytes);
            // A context of this thread's own, made and freed while the others load; its
            // shader outlives it.
            if (k % 3 == static_cast<size_t>(thread) % 3) {
                kw_context* own = kw_context_new(folder.c_str(), nullptr, nullptr);
                kw_shader* onOwn = kw_context_load(own, example.name.c_str(), nullptr);
                kw_context_free(own);
                Check(onOwn, i, "on a context of its own");
                kw_shader_free(onOwn);
            }
            // Hand this one on and take one another thread loaded.
            std::pair<kw_shader*, size_t> taken{nullptr, 0};
            {
                std::lock_guard<std::mutex> hold(handedLock);
                handed.push_back({byName, i});
                if (handed.size() > 4) {
                    taken = handed.front();
                    handed.erase(handed.begin());
                }
            }
            if (taken.first != nullptr) {
                Check(taken.first, taken.second, "handed over");
                kw_shader_free(taken.first);
            }
        }
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 64;
    folder = argv[1];
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return 66;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".slo") == 0)
            examples.push_back(
                {name.substr(0, name.size() - 4), ReadFile(folder + "/" + name), ""});
    }
    closedir(dir);
    std::sort(examples.begin(), examples.end(),
              [](const Example& a, const Example& b) { return a.name < b.name; });
    if (examples.empty())
        return 66;
    // The summaries come from the shared context, so that the threads' first kw_load calls
    // race to make the library's own context.
    shared = kw_context_new(folder.c_str(), nullptr, nullptr);
    if (shared == nullptr)
        return 1;
    for (Example& example : examples) {
        kw_shader* shader = kw_context_load(shared, example.name.c_str(), nullptr);
        if (shader == nullptr) {
            std::fprintf(stderr, "lib_threads: %s does not load\n", example.name.c_str());
            return 1;
        }
        example.summary = kw_Summary(shader);
        kw_shader_free(shader);
    }

    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(Work, t);
    started.store(true);
    for (std::thread& thread : threads)
        thread.join();
    for (auto& [shader, example] : handed) {
        Check(shader, example, "handed over");
        kw_shader_free(shader);
    }
    kw_context_free(shared);
    std::printf("lib_threads: %d loads from %d threads, %d wrong\n", loads.load(), THREADS,
                failures.load());
    return failures.load() == 0 ? 0 : 1;
}
