// Helpers for tests of the configuration: environment changes undone afterwards, capture of
// standard output or error, and a reset of every piece of process-wide configuration state.
// Header only: a test that includes it links kw_defaults (and with it kw_filesys).
#pragma once

#include "defaults/defaults_internal.h"
#include "filesys/filesys.h"
#include "platform/profile.h"
#include "support/testutil.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// Sets and unsets environment variables; the destructor restores what was there before.
class EnvGuard {
  public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        unsetenv(name.c_str());
    }
    // Sets the variable when value holds one, unsets it otherwise.
    void put(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            set(name, *value);
        else
            unset(name);
    }

  private:
    void remember(const std::string& name) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Redirects a standard stream (1 or 2) into a temporary file until text() is called.
class CaptureFd {
  public:
    explicit CaptureFd(int fd) : fd_(fd), file_(dir_ / "captured") {
        flushAll();
        saved_ = dup(fd_);
        FILE* sink = std::fopen(file_.c_str(), "w");
        dup2(fileno(sink), fd_);
        std::fclose(sink);
    }
    CaptureFd(const CaptureFd&) = delete;
    CaptureFd& operator=(const CaptureFd&) = delete;
    ~CaptureFd() { restore(); }
    std::string text() {
        restore();
        return kw_ReadFile(file_);
    }

  private:
    static void flushAll() { std::fflush(nullptr); }
    void restore() {
        if (saved_ < 0)
            return;
        flushAll();
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }
    TempDir dir_;
    int fd_;
    std::string file_;
    int saved_ = -1;
};

// Every variable that the configuration reads, cleared for a test.
inline void kw_ClearConfigEnvironment(EnvGuard& env) {
    for (const char* name : {"RMANCONFIG", "ZEVIZADU", "RDIR", "HOME", "VIVI_DUMP_DEFAULTS",
                             "VIVI_ARCHITECTURE", "KNOBWRIGHT_VERBOSE"})
        env.unset(name);
}

// The configuration as at process start.
inline void kw_ResetConfig() {
    dflt_ResetForTesting();
    fs_ResetForTesting();
    path_ResetArchitectureForTesting();
    path_ResetPathsForTesting();
    platform_SetProfileLookup(nullptr);
}

// Changes the current directory for a test and back afterwards.
class ChdirGuard {
  public:
    explicit ChdirGuard(const std::string& dir) {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer) != nullptr)
            old_ = buffer;
        if (chdir(dir.c_str()) != 0)
            std::abort();
    }
    ChdirGuard(const ChdirGuard&) = delete;
    ChdirGuard& operator=(const ChdirGuard&) = delete;
    ~ChdirGuard() {
        if (!old_.empty() && chdir(old_.c_str()) != 0)
            std::abort();
    }

  private:
    std::string old_;
};
