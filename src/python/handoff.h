// Letting go of the interpreter lock for a load, and taking it back.
//
// A thread that finds the interpreter lock taken sleeps until it is signalled, and waking a
// sleeping thread takes tens of microseconds: longer than the Python work between two loads. So
// with eight threads loading, most of each thread's time went on those wake-ups. The module
// knows when a thread that took the lock back after a load lets go of it again: at its next
// load. So a thread whose load is done waits awake, for a few microseconds, while the lock is
// held by such a thread, and takes it as soon as that thread lets go.
//
// Which thread took the lock back last is a hint alone: that thread may have gone on to other
// work, or ended. So the wait is bounded, after which the lock is taken the ordinary way.
#pragma once

#include <Python.h>

// Holds the interpreter lock released from construction to destruction, as
// pybind11::gil_scoped_release does.
class KwpyUnlocked {
  public:
    KwpyUnlocked();
    ~KwpyUnlocked();
    KwpyUnlocked(const KwpyUnlocked&) = delete;
    KwpyUnlocked& operator=(const KwpyUnlocked&) = delete;

  private:
    PyThreadState* state_;
};
