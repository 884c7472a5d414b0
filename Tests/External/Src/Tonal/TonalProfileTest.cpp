// Tests of the profiler and the CPU usage meters: a loopback viewer watches a
// system initialised with the profiling flag, on the OS layer's fake clock
// (elapsed times and time stamps both come from it): the 50 ms poll, the
// subscription rules, the interval between packets, the exact bytes of the
// CPU and DSP packets, the growth of a viewer's buffer, viewers that fail or
// send impossible requests, and the release with the last system. The meters
// are checked on the fake nanosecond clock against worked figures.
#include "External/Src/Tonal/posix/src/tonal_net.h"
#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_profile.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/Peers/HttpStreamPeer.h"
#include "Tests/Peers/LoopbackPeer.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace TonalProfileTestLocal {

using namespace Tonal;
typedef CProfileViewer::Packet Packet;

namespace {

// Reads four bytes, lowest first, by shifting them in from the highest down: 12 00 00 00 gives
// 0x12, 18. The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the
// others. The caller must make sure that at + 4 is within the string.
uint32_t le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | (uint8_t)s[at + (size_t)i];
    return v;
}

// The inverse of le32: 18 becomes the bytes 12 00 00 00.
std::string bytes32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back((char)(v >> (8 * i)));
    return s;
}

// Copies the bit pattern rather than converting the number, since the packet carries the float's
// own 32 bits.
float floatAt(const std::string& s, size_t at) {
    const uint32_t v = le32(s, at);
    float f;
    memcpy(&f, &v, 4);
    return f;
}

// ---- the CPU usage meter ----

using TonalCpuMeter = TonalTest;

TEST_F(TonalCpuMeter, OnlyTheOutermostPauseIsExcludedAndStopSmooths) {
    osSetFakeClock(true, 1000); // 1,000,000 ns
    CPUMeter meter;
    // The same factor that stop() is given as 95 per cent. The expected figures are worked out
    // beside the meter with it, one step for each stop().
    const float k = 0.95f;
    // Busy 2 ms of a first period that counts from 0.
    meter.start();
    osAdvanceFakeClock(2000);
    meter.stop(95.0f); // now 3 ms
    float smoothed = 3e6f;
    // The meter ran from 1 to 3 ms, so 2 ms were busy in a period of 3 ms: 2e6 x 100 / (3e6 x
    // 0.05) is about 1333.
    float usage = 2e6f * 100.0f / (smoothed * (1.0f - k));
    float got = 0.0f;
    ASSERT_EQ(TONAL_OK, meter.getUsage(&got));
    // The tolerance is relative, a hundred-thousandth of the figure, to allow for rounding in a
    // different order of operations.
    EXPECT_NEAR(usage, got, usage * 1e-5f);

    // 8 ms idle; then 5 ms busy of which the outer pause covers 3 ms.
    osAdvanceFakeClock(8000);
    meter.start(); // 11 ms
    osAdvanceFakeClock(1000);
    meter.pause(true); // 12 ms
    osAdvanceFakeClock(1000);
    // The nested pause opens at 13 ms and closes at 14 ms. If it counted by itself, that
    // millisecond would be excluded twice.
    meter.pause(true);
    osAdvanceFakeClock(1000);
    meter.pause(false); // inner: nothing excluded yet
    osAdvanceFakeClock(1000);
    meter.pause(false); // 15 ms: 3 ms excluded
    osAdvanceFakeClock(1000);
    meter.stop(95.0f); // 16 ms: period 13 ms, 2 ms counted
    // The period runs from stop to stop, 16 - 3 = 13 ms, and the busy time is 5 - 3 = 2 ms. The
    // smoothed period becomes 13e6 + 0.95 x 3e6 = 15.85e6, and the usage 0.95 x 1333.3 + 2e8 /
    // (15.85e6 x 0.05), about 1519.
    smoothed = 13e6f + k * smoothed;
    usage = k * usage + 2e6f * 100.0f / (smoothed * (1.0f - k));
    ASSERT_EQ(TONAL_OK, meter.getUsage(&got));
    EXPECT_NEAR(usage, got, usage * 1e-5f);

    // A clock that went backwards counts a period of 0.
    osSetFakeClock(true, 15000);
    // The clock now reads 15 ms, before the last stop at 16 ms. Start and stop fall on the same
    // instant, so no busy time is added and both smoothed figures merely shrink by the factor.
    meter.start();
    meter.stop(95.0f);
    smoothed = 0.0f + k * smoothed;
    usage = k * usage;
    ASSERT_EQ(TONAL_OK, meter.getUsage(&got));
    EXPECT_NEAR(usage, got, usage * 1e-5f);

    // A pause outside a measurement changes nothing.
    meter.pause(true);
    // The nesting count stays at 0, so a stray pause cannot leave the next measurement already
    // paused.
    EXPECT_EQ(0, meter.m_pauseNesting);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, meter.getUsage(nullptr));
}

TEST_F(TonalCpuMeter, TheSystemReportsItsThreeMetersAndTheirSum) {
    SystemI* sys = nullptr;
    ASSERT_EQ(TONAL_OK, TONAL_System_Create(&sys));
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(sys, TONAL_OUTPUTTYPE_NOSOUND_NRT));
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(sys, 4, TONAL_INIT_STREAM_FROM_UPDATE, nullptr));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(TONAL_OK, sys->update());
    // Starting from -1, a figure that was never written would fail the checks below.
    float dsp = -1, stream = -1, update = -1, total = -1;
    ASSERT_EQ(TONAL_OK, sys->getCPUUsage(&dsp, &stream, &update, &total));
    EXPECT_GT(dsp, 0.0f) << "the output's mixing is measured";
    EXPECT_GT(update, 0.0f);
    // No stream is played, so this meter may rightly read 0.
    EXPECT_GE(stream, 0.0f);
    EXPECT_FLOAT_EQ(dsp + stream + update, total);
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(sys));
}

// ---- the profiler ----

class TonalProfile : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        // The clock is faked before any system exists, so the profiler's start and all its time
        // stamps come from it.
        osSetFakeClock(true, 5000000);
        m_port = LoopbackClosedPort();
    }
    // The units go first, while the system that created them is still alive. The clock is handed
    // back last, after the release that may still read it.
    void TearDown() override {
        for (DSPI* unit : m_units)
            unit->release(true);
        m_units.clear();
        if (m_sys) {
            EXPECT_EQ(TONAL_OK, TONAL_System_Release(m_sys));
        }
        m_sys = nullptr;
        EXPECT_EQ(nullptr, profileGet()) << "released with the last system";
        osSetFakeClock(false, 0);
        TonalTest::TearDown();
    }

    void openSystem(int softwareChannels = 64) {
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_sys));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(m_sys, TONAL_OUTPUTTYPE_NOSOUND_NRT));
        ASSERT_EQ(TONAL_OK, m_sys->setSoftwareChannels(softwareChannels));
        // Has to be set before TONAL_System_Init, which starts the profiler when it is given the
        // profile flag.
        m_sys->m_profilePort = m_port;
        ASSERT_EQ(TONAL_OK,
                  TONAL_System_Init(m_sys, 4, TONAL_INIT_ENABLE_PROFILE | TONAL_INIT_STREAM_FROM_UPDATE, nullptr));
        // The unit at the head of the DSP network, where the profiler's walk starts; the tests
        // hang their own units under it.
        m_realHead = m_sys->m_soundCardUnit;
        ASSERT_NE(nullptr, profileGet());
        ASSERT_EQ(TONAL_OK, m_sys->update()); // the first update counts no time
    }

    // Advances the fake clock by `ms` and updates.
    int step(uint32_t ms) {
        // The fake clock counts microseconds, so 50 ms advances it by 50,000.
        osAdvanceFakeClock((uint64_t)ms * 1000);
        return m_sys->update();
    }

    // A viewer the profiler has taken in (one poll).
    void connect(CProfileViewer& viewer) {
        // The connection is made first and waits at the listening port; the poll in the step after
        // it is what takes it in.
        ASSERT_TRUE(viewer.Connect(m_port));
        ASSERT_EQ(TONAL_OK, step(50));
    }

    // Walks the circular list until it is back at the head, which is not a viewer itself. The
    // profiler must exist.
    static int viewerCount() {
        Profile* p = profileGet();
        int n = 0;
        for (LinkedListNode* l = p->m_viewerHead.next; l != &p->m_viewerHead; l = l->next)
            ++n;
        return n;
    }
    static ProfileViewer* firstViewer() {
        Profile* p = profileGet();
        return p->m_viewerHead.isEmpty() ? nullptr : (ProfileViewer*)p->m_viewerHead.next->data;
    }
    // An entry of type 255 is free, so the default argument counts every entry in use, and any
    // other type counts its own entries. A viewer must be connected, as firstViewer() is null
    // otherwise.
    static int subscriptions(uint8_t type = 255) {
        int n = 0;
        for (const ProfileSubscription& s : firstViewer()->m_subscriptions)
            n += type == 255 ? s.type != 255 : s.type == type;
        return n;
    }

    // Connects `viewer`, subscribes it to the DSP packet and reads the first one.
    void firstDspPacket(CProfileViewer& viewer, Packet* packet) {
        connect(viewer);
        ASSERT_TRUE(viewer.SendRaw(CProfileViewer::Request(TONAL_PROFILE_DSP, 0, 1)));
        // The first step reads the request and the second leaves time for a packet to be sent. If
        // several have arrived, the last is kept.
        ASSERT_EQ(TONAL_OK, step(50));
        ASSERT_EQ(TONAL_OK, step(50));
        std::vector<Packet> packets = viewer.Read(200);
        ASSERT_FALSE(packets.empty());
        *packet = packets.back();
    }

    DSPI* unit(const char* name) {
        DSPDescription d;
        memset(&d, 0, sizeof(d));
        // Copies at most one byte less than the field holds, so the zeroed description keeps the
        // name terminated.
        strncpy(d.name, name, sizeof(d.name) - 1);
        d.version = 0x10100;
        DSPI* u = nullptr;
        EXPECT_EQ(TONAL_OK, m_sys->createDSP(&d, &u));
        // Kept for TearDown to release, so a test can connect units freely without cleaning up.
        if (u)
            m_units.push_back(u);
        return u;
    }

    SystemI* m_sys = nullptr;
    DSPI* m_realHead = nullptr;
    uint16_t m_port = 0;
    std::vector<DSPI*> m_units;
};

TEST_F(TonalProfile, UpdatesBelowFiftyMillisecondsDoNothingAndTheNextPolls) {
    openSystem();
    CProfileViewer viewer;
    ASSERT_TRUE(viewer.Connect(m_port));
    ASSERT_EQ(TONAL_OK, step(30));
    EXPECT_EQ(0, viewerCount());
    // 30 + 30 = 60 ms: time adds up over updates that did nothing, and the viewer is taken in once
    // the sum passes 50.
    ASSERT_EQ(TONAL_OK, step(30));
    EXPECT_EQ(1, viewerCount());
}

TEST_F(TonalProfile, CpuPacketsKeepTheirIntervalAndCarryTheSystemsFigures) {
    openSystem();
    CProfileViewer viewer;
    connect(viewer);
    // Asks for a packet every 100 ms, while the steps are 60 ms long: after one step it is too
    // soon, after two the interval has passed, so packets go out every 120 ms.
    ASSERT_TRUE(viewer.SendRaw(CProfileViewer::Request(TONAL_PROFILE_CPU, 0, 100)));
    ASSERT_EQ(TONAL_OK, step(60)); // reads the request
    std::vector<Packet> cpu;
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(TONAL_OK, step(60));
        float dsp = 0, stream = 0, update = 0;
        // Read between two updates, so the figures are still those the packet of this step was
        // built from and can be compared exactly.
        m_sys->getCPUUsage(&dsp, &stream, &update, nullptr);
        for (const Packet& p : viewer.Read(100)) {
            ASSERT_EQ(TONAL_PROFILE_CPU, p.type) << "nothing else was asked for";
            // A header of 12 bytes and three floats of 4.
            ASSERT_EQ(24u, p.size);
            EXPECT_EQ(0, p.subtype);
            EXPECT_EQ(dsp, floatAt(p.body, 0));
            EXPECT_EQ(stream, floatAt(p.body, 4));
            EXPECT_EQ(update, floatAt(p.body, 8));
            cpu.push_back(p);
        }
    }
    // Twelve steps of 60 ms hold about six packets at 120 ms; four are enough to compare the gaps
    // between them.
    ASSERT_GE(cpu.size(), 4u);
    // Stamps count from the profiler's start: 50 + 60 x n ms of the fake clock.
    EXPECT_EQ(50u, cpu[0].stamp % 60);
    // The gap is 120 and not the 100 asked for, because a packet can only leave on an update.
    for (size_t i = 1; i < cpu.size(); ++i)
        EXPECT_EQ(120u, cpu[i].stamp - cpu[i - 1].stamp);
}

TEST_F(TonalProfile, SubscriptionRules) {
    openSystem();
    CProfileViewer viewer;
    connect(viewer);
    // Interval 0 for a type without an entry changes nothing.
    ASSERT_TRUE(viewer.SendRaw(CProfileViewer::Request(7, 0, 0)));
    ASSERT_EQ(TONAL_OK, step(50));
    EXPECT_EQ(0, subscriptions());
    // 33 types: the 33rd is dropped; a second request changes an interval.
    std::string requests;
    // Types 10 to 42. Type 10 takes entry 0, and type 42 is the one that finds no room.
    for (int t = 10; t < 43; ++t)
        requests += CProfileViewer::Request((uint8_t)t, 0, 500);
    // Sent when the table is already full: a type that has an entry is changed in place and needs
    // no free one.
    requests += CProfileViewer::Request(10, 0, 700);
    ASSERT_TRUE(viewer.SendRaw(requests));
    ASSERT_EQ(TONAL_OK, step(50));
    EXPECT_EQ(32, subscriptions());
    EXPECT_EQ(0, subscriptions(42));
    EXPECT_EQ(700u, firstViewer()->m_subscriptions[0].interval);
    // Interval 0 frees an entry, which the next type takes.
    ASSERT_TRUE(viewer.SendRaw(CProfileViewer::Request(11, 0, 0) + CProfileViewer::Request(42, 0, 5)));
    ASSERT_EQ(TONAL_OK, step(50));
    // Both requests were read in the same poll, in the order they were sent, so the entry that
    // type 11 gave up was free in time for type 42.
    EXPECT_EQ(0, subscriptions(11));
    EXPECT_EQ(1, subscriptions(42));
}

TEST_F(TonalProfile, TheDspPacketRecordsAUnitOncePerPathAndWalksItsInputsOnce) {
    openSystem();
    // Under the head, after its own inputs: top <- a, b; a <- shared; b <- shared; shared <- leaf.
    DSPI* top = unit("top");
    DSPI* a = unit("a");
    DSPI* b = unit("b unit with a name of 31 chars");
    DSPI* shared = unit("shared");
    DSPI* leaf = unit("leaf");
    ASSERT_EQ(TONAL_OK, top->connect(a, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, top->connect(b, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, a->connect(shared, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, b->connect(shared, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, shared->connect(leaf, false, nullptr, nullptr, true));
    // Connected after the head's own inputs, so it is the last of them, and its records can be
    // checked at the end of the packet without knowing what the system put before them.
    ASSERT_EQ(TONAL_OK, m_realHead->connect(top, false, nullptr, nullptr, true));
    b->setBypass(true);

    CProfileViewer viewer;
    Packet p;
    ASSERT_NO_FATAL_FAILURE(firstDspPacket(viewer, &p));
    // Builds one record as the packet has it: 4 bytes of the unit's address (the low 32 bits), 32
    // of name padded with zeros, 4 for the number of inputs, 1 for the bypass and 4 for the depth,
    // 45 in all.
    auto record = [](DSPI* u, const char* name, int inputs, bool bypass, int depth) {
        std::string r = bytes32((uint32_t)(uintptr_t)u);
        std::string n(name);
        n.resize(32, '\0');
        return r + n + bytes32((uint32_t)inputs) + std::string(1, bypass ? '\1' : '\0') + bytes32((uint32_t)depth);
    };
    // The head's last input is walked last: its records close the packet.
    const std::string tail = record(top, "top", 2, false, 1) + record(a, "a", 1, false, 2) +
                             record(shared, "shared", 1, false, 3) + record(leaf, "leaf", 0, false, 4) +
                             record(b, "b unit with a name of 31 chars", 1, true, 2) +
                             record(shared, "shared", 1, false, 3);
    EXPECT_EQ(TONAL_PROFILE_DSP, p.type);
    EXPECT_EQ(p.size, 12 + p.body.size());
    EXPECT_EQ(0u, p.body.size() % 45);
    // Strictly more, since at least the head's own record comes before the tail.
    ASSERT_GT(p.body.size(), tail.size());
    EXPECT_EQ(tail, p.body.substr(p.body.size() - tail.size()));
    EXPECT_EQ(bytes32((uint32_t)(uintptr_t)m_realHead), p.body.substr(0, 4)) << "the walk starts at the head";
}

TEST_F(TonalProfile, ALargeNetworkGrowsTheBufferAndAGrowthThatFailsAnswers42) {
    openSystem(250);
    CProfileViewer viewer;
    Packet first;
    ASSERT_NO_FATAL_FAILURE(firstDspPacket(viewer, &first));
    // The records the system's own network takes up, found by taking off the 12-byte header and
    // dividing by the 45 bytes of a record.
    const int own = (int)(first.size - 12) / 45;
    // Each new unit hangs directly under the head and adds one record, so the total comes to 400
    // whatever the system started with: 12 + 400 x 45 = 18012 bytes.
    for (int i = own; i < 400; ++i)
        ASSERT_EQ(TONAL_OK, m_realHead->connect(unit("u"), false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, step(50));
    std::vector<Packet> packets = viewer.Read(200);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(18012u, packets.back().size) << "400 records";
    // Half of this, 16384, would be too small for the 18012 bytes.
    EXPECT_EQ(32768u, firstViewer()->m_capacity);

    // A second viewer whose buffer cannot grow.
    static std::atomic<bool> refuse{false};
    MemoryTestCallbacks callbacks = {nullptr,
                                     [](void* block, unsigned int bytes, unsigned int flags) -> void* {
                                         // Refuses only requests as large as the grown buffer, so
                                         // smaller allocations made during the same update still
                                         // succeed.
                                         if (refuse.load() && bytes >= 32768)
                                             return nullptr;
                                         return memoryDefaultRealloc(block, bytes, flags);
                                     },
                                     nullptr, nullptr};
    CProfileViewer second;
    connect(second);
    ASSERT_TRUE(second.SendRaw(CProfileViewer::Request(TONAL_PROFILE_DSP, 0, 1)));
    ASSERT_EQ(TONAL_OK, step(50));
    // Switched on after the second viewer's request has been read and before the step that builds
    // its packet, so that the growth itself is what fails.
    refuse = true;
    memoryTestSetCallbacks(&callbacks);
    // Running out of memory is passed on by the update, unlike a viewer's own failure, which only
    // costs that viewer its connection.
    EXPECT_EQ(TONAL_ERR_MEMORY, step(50));
    memoryTestSetCallbacks(nullptr);
    refuse = false;
    // With memory back, the next update succeeds, so the failure does not stick to the system.
    EXPECT_EQ(TONAL_OK, step(50));
}

TEST_F(TonalProfile, FailingViewersAreRemovedAndNeverFailTheUpdate) {
    openSystem();
    // The bytes are given with explicit lengths because they contain zeros. A header has 12 bytes,
    // so a size of 11 cannot be real, and 12 + 16385 is one byte over a body of 16384. The
    // remaining cases send less than they announce: 5 bytes of a header, or 14 bytes of a request
    // of 18.
    struct Case {
        const char* what;
        std::string bytes;
        bool closeAfter;
    } cases[] = {
        {"closes part-way through a header", std::string("\x12\0\0\0\0", 5), true},
        {"a size below the header", CProfileViewer::Request(3, 0, 100).replace(0, 4, bytes32(11)), false},
        {"a size above any request", CProfileViewer::Request(3, 0, 100).replace(0, 4, bytes32(12 + 16385)), false},
        {"stops part-way and stays", std::string("\x12\0\0\0\0", 5), false},
        {"stops part-way through a body", CProfileViewer::Request(3, 0, 100).substr(0, 14), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CProfileViewer viewer;
        connect(viewer);
        ASSERT_EQ(1, viewerCount());
        ASSERT_TRUE(viewer.SendRaw(c.bytes));
        if (c.closeAfter)
            viewer.Close();
        // A single poll has to drop the viewer and still answer TONAL_OK, even when the rest of a
        // request never arrives.
        EXPECT_EQ(TONAL_OK, step(50));
        EXPECT_EQ(0, viewerCount());
        if (!c.closeAfter) {
            EXPECT_TRUE(viewer.Closed(1000)) << "the profiler closed its end";
        }
    }
}

TEST_F(TonalProfile, ARequestWithExtraBodyBytesStillSubscribes) {
    openSystem();
    CProfileViewer viewer;
    connect(viewer);
    std::string request = CProfileViewer::Request(TONAL_PROFILE_CPU, 0, 100) + std::string(100, '\x7f');
    // An ordinary request is 18 bytes, the header and 6 of body. The size is rewritten to 118 to
    // cover the padding, so the profiler must read all of it, or the next request would start in
    // the middle of the padding.
    request.replace(0, 4, bytes32(18 + 100));
    ASSERT_TRUE(viewer.SendRaw(request + CProfileViewer::Request(9, 0, 100)));
    ASSERT_EQ(TONAL_OK, step(50));
    ASSERT_EQ(1, viewerCount());
    EXPECT_EQ(1, subscriptions(TONAL_PROFILE_CPU));
    EXPECT_EQ(1, subscriptions(9)) << "the request after it is read whole";
}

TEST_F(TonalProfile, TheLastSystemsCloseReleasesThePort) {
    openSystem();
    CProfileViewer viewer;
    connect(viewer);
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(m_sys));
    // Keeps TearDown from releasing the system a second time.
    m_sys = nullptr;
    EXPECT_EQ(nullptr, profileGet());
    EXPECT_TRUE(viewer.Closed(1000));
    int s = -1;
    // Listening on the same port succeeds only if the profiler has closed its own socket there.
    ASSERT_EQ(TONAL_OK, netListen(m_port, &s));
    netClose(s);
}

TEST_F(TonalProfile, TheUpdateOfASystemWithoutTheProfilerAnswers77) {
    // No system was opened in this test, so there is no profiler for the call to work with.
    EXPECT_EQ(TONAL_ERR_UNINITIALIZED, profileUpdate(nullptr, 100));
}

} // namespace

} // namespace TonalProfileTestLocal
