// TonalFileFixture: a scripted source for the file layer (pieces of chosen or
// random size, delays, failures, a gate that holds a read, an unknown length,
// no seeking), byte patterns, and a watchdog that ends a hung test.
#pragma once

#include "External/Src/Tonal/src/tonal_file.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <thread>
#include <vector>

// A byte that depends on its whole position, so a byte read from the wrong
// place shows.
inline uint8_t patternByte(uint32_t i) {
    // Multiplying by an odd constant and folding high bits into low ones keeps neighbouring
    // positions from following a simple step: patternByte(0) is 0 and patternByte(1) is 0x9A.
    uint32_t x = i * 2654435761u;
    x ^= x >> 15;
    return (uint8_t)(x ^ (x >> 8));
}

inline std::vector<uint8_t> patternBytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = patternByte((uint32_t)i);
    return v;
}

// Holds only a pointer to its bytes, so the vector must outlive it. The plain settings are read
// without a lock inside the source calls, so set them before open; gated is atomic because it
// changes while a read may be running.
class ScriptedFile : public Tonal::File {
public:
    explicit ScriptedFile(const std::vector<uint8_t>* bytes, uint32_t seed = 1) : m_bytes(bytes), m_random(seed) {}

    int openSource(const void*, unsigned int* realSize) override {
        // The flag is cleared here and nowhere else in this class, so seekable has to be set
        // before open.
        if (!seekable)
            clearFlag(Tonal::TONAL_FILE_SEEKABLE);
        *realSize = unknownSize ? Tonal::TONAL_FILE_SIZE_UNKNOWN : (unsigned int)m_bytes->size();
        m_at = 0;
        return Tonal::TONAL_OK;
    }
    int closeSource() override { return Tonal::TONAL_OK; }
    int readSource(void* buffer, unsigned int bytes, unsigned int* read) override {
        // Sampled on entry, ahead of the gate, so a read already held when the cancel comes is not
        // counted.
        readsAfterCancel += hasFlag(Tonal::TONAL_FILE_CANCELLED) ? 1 : 0;
        reads.fetch_add(1);
        lastDest = buffer;
        lastAsked = bytes;
        if (gated.load()) {
            std::unique_lock<std::mutex> lock(m_mutex);
            inGate = true;
            m_cv.notify_all();
            // The predicate is tested under the mutex that openGate takes, so an opening between
            // the check above and this wait is not missed.
            m_cv.wait(lock, [this] { return !gated.load(); });
        }
        if (maxDelayUs) {
            std::uniform_int_distribution<int> d(0, maxDelayUs);
            std::this_thread::sleep_for(std::chrono::microseconds(d(m_random)));
        }
        unsigned int left = m_at < m_bytes->size() ? (unsigned int)(m_bytes->size() - m_at) : 0;
        unsigned int n = bytes < left ? bytes : left;
        if (maxPiece && n > 1) {
            std::uniform_int_distribution<unsigned int> d(1, maxPiece);
            unsigned int piece = d(m_random);
            n = piece < n ? piece : n;
        }
        int result = Tonal::TONAL_OK;
        // Fails when the read would cross failAt: with failAt 50000, a read of 8192 at 49152 gives
        // 848 bytes and the error. A read ending exactly at failAt succeeds; the next one gives 0
        // bytes and the error.
        if (failAt >= 0 && (long long)m_at + n > failAt && m_at <= (unsigned int)failAt) {
            n = (unsigned int)failAt - m_at;
            result = Tonal::TONAL_ERR_FILE_BAD;
        } else if (n < bytes && m_at + n == m_bytes->size()) {
            result = Tonal::TONAL_ERR_FILE_EOF;
        }
        if (n)
            memcpy(buffer, m_bytes->data() + m_at, n);
        m_at += n;
        *read = n;
        return result;
    }
    int seekSource(unsigned int position) override {
        // Counted before the refusal, so a test that expects no seeks also notices a refused one.
        seeks.fetch_add(1);
        if (!seekable)
            return Tonal::TONAL_ERR_FILE_COULD_NOT_SEEK;
        m_at = position < m_bytes->size() ? position : (unsigned int)m_bytes->size();
        return Tonal::TONAL_OK;
    }
    int cancelSource() override {
        cancels.fetch_add(1);
        return Tonal::TONAL_OK;
    }

    void openGate() {
        std::lock_guard<std::mutex> lock(m_mutex);
        gated = false;
        m_cv.notify_all();
    }
    void waitInGate() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return inGate; });
    }

    bool seekable = true;
    bool unknownSize = false;
    unsigned int maxPiece = 0; // 0: whole requests
    int maxDelayUs = 0;
    long long failAt = -1; // a read reaching this offset stops there with 19
    std::atomic<bool> gated{false};
    // Guarded by m_mutex and never reset, so waitInGate waits only for the first read that is
    // held.
    bool inGate = false;
    std::atomic<int> reads{0};
    std::atomic<int> seeks{0};
    std::atomic<int> cancels{0};
    std::atomic<int> readsAfterCancel{0};
    void* lastDest = nullptr;
    unsigned int lastAsked = 0;

private:
    const std::vector<uint8_t>* m_bytes;
    unsigned int m_at = 0;
    std::mt19937 m_random;
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// Ends the process with a message when the test has not finished in time.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : m_thread([this, seconds] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; })) {
                  fprintf(stderr, "watchdog: %s hung\n",
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
                  fflush(stderr);
                  // abort runs no destructors, which could otherwise block while joining the
                  // thread that hangs.
                  abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    // Declared last because the thread starts in the constructor and uses the members above, which
    // must exist by then.
    std::thread m_thread;
};

class TonalFileTest : public TonalTest {
protected:
    // These hooks are set through free functions rather than on a file, so without the reset they
    // would carry over into the next test.
    void TearDown() override {
        Tonal::fileTestSetDiskRead(nullptr);
        Tonal::fileSetDefaultCallbacks(nullptr);
        Tonal::fileShutdown();
        TonalTest::TearDown();
    }
};
