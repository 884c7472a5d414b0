// ExeTestWait: polling helpers for the thread tests.
//
// Waits for a condition that another thread makes true, checking every
// millisecond; the limit only keeps a broken build from hanging and is never what
// a test measures.
#pragma once

#include <chrono>
#include <thread>

template <class Pred>
bool TestWaitFor(Pred pred, int limitMs = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
