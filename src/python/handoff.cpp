#include "handoff.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The thread state of the thread that took the lock back after a load and has not let go of
// it in this module since; null when none has. Thread states outlive their use here: the
// pointer is only compared, never followed.
std::atomic<const PyThreadState*> kwpyHolder{nullptr};

// The longest a thread waits awake: a few of the gaps between two loads of one thread, and
// well under the interpreter's switch interval (5 ms), past which the holder is busy with
// something else.
constexpr std::chrono::microseconds KWPY_AWAKE_WAIT{50};

// Waits, awake and at most KWPY_AWAKE_WAIT, until no thread holds the lock after a load and
// this one has claimed it.
void kwpy_AwaitHolder(const PyThreadState* state) {
    auto limit = std::chrono::steady_clock::now() + KWPY_AWAKE_WAIT;
    for (;;) {
        const PyThreadState* none = nullptr;
        if (kwpyHolder.load(std::memory_order_relaxed) == nullptr &&
            kwpyHolder.compare_exchange_weak(none, state))
            return;
        std::this_thread::yield();
        if (std::chrono::steady_clock::now() > limit)
            return;
    }
}

} // namespace

KwpyUnlocked::KwpyUnlocked() : state_(PyEval_SaveThread()) {
    const PyThreadState* self = state_;
    kwpyHolder.compare_exchange_strong(self, nullptr);
}

KwpyUnlocked::~KwpyUnlocked() {
    kwpy_AwaitHolder(state_);
    PyEval_RestoreThread(state_);
    // Taken, by claim or after the wait: this thread is the holder now, whoever was before.
    kwpyHolder.store(state_);
}
