// Tests of the non-blocking loader: failures reach the open state, the result
// and the completion callback; requests complete in queue order on the
// loader's own thread and fill the caller's sound (sample or stream) in place;
// a sound still opening refuses lock and play and holds its release until the
// loader is done; the update releases finished loader threads and the last
// close releases them all. Also the open state a stream served by the stream
// thread reports, and a non-blocking stream's switch of sub-sound made by the
// loader (open state 5 on both sounds, 54 for another switch meanwhile).
#include "External/Src/Tonal/src/tonal_async.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_sample.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_stream.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/Fixtures/PcmWriter.h"
#include "Tests/Fixtures/RiffWavWriter.h"
#include "Tests/Support/TestSupport.h"

#include <atomic>
#include <list>
#include <mutex>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

namespace TonalLoaderTestLocal {

using namespace Tonal;
namespace W = RiffWavWriter;

namespace {

typedef std::vector<uint8_t> Bytes;

constexpr unsigned int SW = TONAL_MODE_SOFTWARE;
constexpr unsigned int MEMORY = 0x800;
constexpr unsigned int NONBLOCKING = TONAL_MODE_NONBLOCKING;

// Builds a whole RIFF WAV image in memory: format tag 1 at 22050 Hz with 16 bits a sample, then
// the data chunk. A stereo frame takes 4 bytes, so wavFile(2, 3000) holds 12000 bytes of sample
// data after its headers.
Bytes wavFile(int channels, uint32_t frames) {
    return W::wave({W::chunk("fmt ", W::fmt(1, (uint16_t)channels, 22050, 16)),
                    W::chunk("data", PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, channels, frames))});
}

// One call of onComplete as it was seen. The user value is read from the sound during the call, so
// a test can tell whether it had been set by then and not merely later.
struct Completion {
    SoundI* sound;
    int result;
    uint32_t thread;
    void* userData;
};
// Guards g_completions while the loader's thread may still be adding to it. The tests that read
// the vector without the lock do so after settled() has turned true for their sounds, or after the
// thread releasing the sound has been joined.
std::mutex g_completionsLock;
std::vector<Completion> g_completions;

// Runs on whichever thread completes the request and records that thread's id, which is how the
// tests prove where the work was done. The id and user value are fetched before the lock is taken,
// so the lock covers just the push.
int onComplete(SoundI* sound, int result) {
    uint32_t id = 0;
    currentThreadId(&id);
    void* user = nullptr;
    sound->getUserData(&user);
    std::lock_guard<std::mutex> hold(g_completionsLock);
    g_completions.push_back({sound, result, id, user});
    return TONAL_OK;
}

// A user file whose open waits while the gate is shut.
std::atomic<bool> g_gateShut{false};
// Counts the opens now inside gatedOpen. A test waits for 1 here to know that the loader has
// really reached the file and is parked, instead of still having the request in its queue.
std::atomic<int> g_opensWaiting{0};
// Borrowed from the test, which must set it before the sound is created and keep the bytes alive
// until the sound is released. There is one file and one read position for all handles, so one
// gated file can be open at a time.
const Bytes* g_gatedBytes = nullptr;
size_t g_gatedAt = 0;

// Raises the counter before looking at the gate, so a shut gate is visible to the test as a
// waiting open. The file size is reported here, which is why the test leaves the length in its
// creation info at 0.
int gatedOpen(const void*, int, unsigned int* size, void** handle, void**) {
    ++g_opensWaiting;
    while (g_gateShut.load())
        std::this_thread::yield();
    --g_opensWaiting;
    g_gatedAt = 0;
    *size = (unsigned int)g_gatedBytes->size();
    *handle = (void*)g_gatedBytes;
    return TONAL_OK;
}
int gatedClose(void*, void*) {
    return TONAL_OK;
}
// Gives what is left when less than the request remains and reports the end of the file along with
// the short count. With 100 bytes left and 256 asked for, 100 are copied, *read becomes 100 and
// the result is TONAL_ERR_FILE_EOF; a request for exactly 100 returns TONAL_OK.
int gatedRead(void*, void* buffer, unsigned int bytes, unsigned int* read, void*) {
    size_t n = bytes;
    if (n > g_gatedBytes->size() - g_gatedAt)
        n = g_gatedBytes->size() - g_gatedAt;
    memcpy(buffer, g_gatedBytes->data() + g_gatedAt, n);
    g_gatedAt += n;
    *read = (unsigned int)n;
    return n < bytes ? TONAL_ERR_FILE_EOF : TONAL_OK;
}
// The position is absolute, counted in bytes from the start of the file.
int gatedSeek(void*, unsigned int position, void*) {
    g_gatedAt = position;
    return TONAL_OK;
}

class TonalLoader : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        TonalWarmUp();
        // Taken after the warm-up and before the system exists, so whatever the system, its sounds
        // and its loader threads allocate must be gone again when TearDown compares.
        m_startBytes = g_memPool.m_currentBytes;
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_sys));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(m_sys, TONAL_OUTPUTTYPE_NOSOUND_NRT));
        ASSERT_EQ(TONAL_OK, TONAL_System_Init(m_sys, 8, 0, nullptr));
        // The record is global and outlives a test, so completions of the previous one have to be
        // dropped before this one counts its own.
        g_completions.clear();
        g_gateShut = false;
    }
    void TearDown() override {
        // Must come before the system's release: if an assertion ended the test with the gate
        // shut, the loader would still be spinning in gatedOpen and could not finish.
        g_gateShut = false;
        // Null when SetUp failed before creating the system; the checks below still run then.
        if (m_sys) {
            EXPECT_EQ(TONAL_OK, TONAL_System_Release(m_sys));
        }
        EXPECT_EQ(0, AsyncThread::count()) << "the last close releases every loader thread";
        EXPECT_EQ(m_startBytes, g_memPool.m_currentBytes) << "memory left behind";
        TonalTest::TearDown();
    }

    // Zeroes the whole structure so that fields a test does not set read as 0 or null, then sets
    // its size. The length is needed for files opened from memory, where the pointer alone does
    // not say how many bytes there are. Without a file it stays 0.
    CreateSoundExInfo info(const Bytes* file = nullptr) {
        CreateSoundExInfo ex;
        memset(&ex, 0, sizeof(ex));
        ex.size = (int)sizeof(ex);
        ex.length = file ? (unsigned int)file->size() : 0;
        ex.nonBlockCallback = onComplete;
        return ex;
    }
    // Stores a copy and returns a reference that stays valid for the whole test, since the sounds
    // are opened on these bytes by address. A list is used because adding an element does not move
    // earlier ones; with a vector, keeping file b could invalidate the reference to file a.
    const Bytes& keep(const Bytes& bytes) {
        m_kept.push_back(bytes);
        return m_kept.back();
    }
    // Ignores the call's own result, because getOpenState also returns the error of a failed load.
    // The -1 shows through if no state was written.
    static int stateOf(SoundI* sound) {
        int state = -1;
        sound->getOpenState(&state, nullptr, nullptr);
        return state;
    }
    // True once the state has left LOADING and the loader's busy flag is clear. The state alone is
    // not taken as proof that the loader has let go of the sound. A sound in the SEEKING state
    // passes the first half, so the switch test also asks for READY.
    static bool settled(SoundI* sound) {
        const int s = sound->m_openState.load();
        return s != TONAL_OPENSTATE_LOADING && !(sound->m_flags.load() & TONAL_SOUND_FLAG_LOADER_BUSY);
    }

    SystemI* m_sys = nullptr;
    int m_startBytes = 0;
    std::list<Bytes> m_kept;
};

TEST_F(TonalLoader, AMissingFileEndsInOpenState2WithResult23ForTheCallbackToo) {
    CreateSoundExInfo ex = info();
    ex.userData = (void*)0x5150;
    SoundI* sound = nullptr;
    // The request itself succeeds and yields a sound although the file does not exist; the failure
    // shows up later, through the sound and the callback.
    ASSERT_EQ(TONAL_OK, m_sys->createSound("no/such/file.wav", SW | NONBLOCKING, &ex, &sound));
    ASSERT_NE(nullptr, sound);
    ASSERT_TRUE(TonalEventually([&] { return settled(sound); }));
    int state = -1;
    EXPECT_EQ(TONAL_ERR_FILE_NOT_FOUND, sound->getOpenState(&state, nullptr, nullptr));
    EXPECT_EQ(TONAL_OPENSTATE_ERROR, state);
    // A failed load calls back exactly once, like a good one.
    ASSERT_EQ(1u, g_completions.size());
    EXPECT_EQ(sound, g_completions[0].sound);
    EXPECT_EQ(TONAL_ERR_FILE_NOT_FOUND, g_completions[0].result);
    EXPECT_EQ((void*)0x5150, g_completions[0].userData) << "the user value reaches the sound first";
    // A sound whose load failed still belongs to the caller and has to be released, or TearDown
    // finds its memory.
    EXPECT_EQ(TONAL_OK, sound->release(true));
}

TEST_F(TonalLoader, RequestsQueuedTogetherCompleteInOrderOnTheLoadersThread) {
    const Bytes& a = keep(wavFile(1, 1000));
    const Bytes& b = keep(wavFile(2, 3000));
    const Bytes& c = keep(wavFile(1, 500));
    SoundI* sounds[3] = {};
    const Bytes* files[3] = {&a, &b, &c};
    // The middle request is a stream and its neighbours are samples, so the order is checked
    // across both kinds on the same queue.
    const unsigned int modes[3] = {0, TONAL_MODE_CREATESTREAM, 0};
    for (int i = 0; i < 3; ++i) {
        CreateSoundExInfo ex = info(files[i]);
        ASSERT_EQ(TONAL_OK, m_sys->createSound((const char*)files[i]->data(), SW | MEMORY | NONBLOCKING | modes[i], &ex,
                                               &sounds[i]));
    }
    for (SoundI* s : sounds)
        ASSERT_TRUE(TonalEventually([&] { return settled(s); }));
    uint32_t self = 0;
    currentThreadId(&self);
    // Read after all three sounds have settled, so no further completion is due and the indices
    // below are valid.
    ASSERT_EQ(3u, g_completions.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sounds[i], g_completions[i].sound) << "completion " << i;
        EXPECT_EQ(TONAL_OK, g_completions[i].result) << i;
        // Comparing each id with the first one shows that a single thread served all the requests;
        // the check after the loop shows that it was not the caller's.
        EXPECT_EQ(g_completions[0].thread, g_completions[i].thread) << i;
        EXPECT_EQ(TONAL_OPENSTATE_READY, stateOf(sounds[i])) << i;
    }
    EXPECT_NE(self, g_completions[0].thread);
    // Filled in place: the caller's objects are the sounds, and they play.
    EXPECT_EQ(1000u, sounds[0]->m_length);
    EXPECT_TRUE(sounds[1]->isStream());
    EXPECT_EQ(3000u, sounds[1]->m_length);
    EXPECT_EQ(2, sounds[1]->m_channels);
    for (SoundI* s : sounds) {
        uint32_t channel = 0;
        EXPECT_EQ(TONAL_OK, m_sys->playSound(TONAL_CHANNEL_FREE, s, false, &channel));
    }
    // A few updates with the three channels playing, before the sounds are released under them.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(TONAL_OK, m_sys->update());
    for (SoundI* s : sounds)
        EXPECT_EQ(TONAL_OK, s->release(true));
}

TEST_F(TonalLoader, ASoundStillOpeningRefusesLockAndPlayAndItsReleaseWaits) {
    const Bytes& file = keep(wavFile(1, 800));
    g_gatedBytes = &file;
    g_gateShut = true;
    CreateSoundExInfo ex = info();
    // With these four callbacks the name "gated" reaches no real file: every access goes through
    // the functions above and so through the gate.
    ex.fileOpen = gatedOpen;
    ex.fileClose = gatedClose;
    ex.fileRead = gatedRead;
    ex.fileSeek = gatedSeek;
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, m_sys->createSound("gated", SW | NONBLOCKING, &ex, &sound));
    // From here the loader is parked in the open until the gate is lifted, so the LOADING state
    // and the refusals below do not depend on timing.
    ASSERT_TRUE(TonalEventually([] { return g_opensWaiting.load() == 1; }));
    EXPECT_EQ(TONAL_OPENSTATE_LOADING, stateOf(sound));

    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    EXPECT_EQ(TONAL_ERR_NOT_READY, TONAL_Sound_Lock((TONAL_SOUND*)sound, 0, 16, &p1, &p2, &l1, &l2));
    // Starts at a value other than 0 so that the check after the call proves that a refused play
    // clears the caller's handle.
    uint32_t channel = 7;
    EXPECT_EQ(TONAL_ERR_NOT_READY, m_sys->playSound(TONAL_CHANNEL_FREE, sound, false, &channel));
    EXPECT_EQ(0u, channel);

    std::atomic<bool> released{false};
    // The release blocks until the loader is done, so it runs on a thread of its own; called here
    // it would wait for a gate that this same thread has yet to open.
    std::thread releaser([&] {
        EXPECT_EQ(TONAL_OK, sound->release(true));
        released = true;
    });
    // Gives the other thread twenty chances to return too early. The gate is still shut, so a
    // release that comes back within this loop did not wait.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::yield();
        EXPECT_FALSE(released.load()) << "a release waits for the loader";
    }
    g_gateShut = false;
    releaser.join();
    EXPECT_TRUE(released.load());
    // The pending release did not cancel the load: it ran to its end and reported success once.
    // The sound itself is gone by now, so just the record is examined.
    ASSERT_EQ(1u, g_completions.size());
    EXPECT_EQ(TONAL_OK, g_completions[0].result);
}

TEST_F(TonalLoader, TheUpdateReleasesFinishedThreadsAndTheLastCloseAllOfThem) {
    AsyncThread* thread = nullptr;
    // Fetches the loader thread before anything is queued, so that its flag can be set ahead of
    // the request and its end can be observed afterwards.
    ASSERT_EQ(TONAL_OK, AsyncThread::get(nullptr, &thread));
    EXPECT_EQ(1, AsyncThread::count());
    thread->m_releaseWhenIdle = true;
    const Bytes& file = keep(wavFile(1, 100));
    CreateSoundExInfo ex = info(&file);
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, m_sys->createSound((const char*)file.data(), SW | MEMORY | NONBLOCKING, &ex, &sound));
    // The sound settling and the thread ending are separate events, so both are awaited. Were the
    // update called in between, the thread would not yet be finished and the count below would
    // still be 1.
    ASSERT_TRUE(TonalEventually([&] { return settled(sound) && thread->m_done.load(); }));
    // This releases the thread object, so the pointer fetched above must not be used after it.
    ASSERT_EQ(TONAL_OK, m_sys->update());
    EXPECT_EQ(0, AsyncThread::count()) << "a finished thread goes with the update";

    // A new request makes a new thread; the close (TearDown) releases it.
    SoundI* again = nullptr;
    ASSERT_EQ(TONAL_OK, m_sys->createSound((const char*)file.data(), SW | MEMORY | NONBLOCKING, &ex, &again));
    ASSERT_TRUE(TonalEventually([&] { return settled(again); }));
    EXPECT_EQ(1, AsyncThread::count());
    EXPECT_EQ(TONAL_OK, sound->release(true));
    EXPECT_EQ(TONAL_OK, again->release(true));
}

// A caller that makes a stream's data itself: stereo frames whose left
// sample names the sub-sound and the place in it. Its set-position callback
// can be held shut, so that a switch made by the loader stays in progress.
struct SwitchSource {
    // Stays -1 until the first set-position call; markers made before that would be the bare
    // position, below those of any real sub-sound.
    std::atomic<int> subsound{-1};
    std::atomic<unsigned int> position{0};
    std::atomic<bool> hold{false};
    // Number of set-position calls in progress. It rises whether or not hold is set, so it tells
    // that the callback was entered.
    std::atomic<int> held{0};
    std::atomic<uint32_t> thread{0};
};
// The callbacks find their source through this global and not through the sound they are given. It
// points at a local of the test, so it must be set before the sound is created and stay set until
// the sound is released.
SwitchSource* g_switch = nullptr;

// Position 5 of sub-sound 1 gives 2 * 8000 + 5 = 16005. For the three sub-sounds and positions up
// to 1999 the ranges are 8000 to 9999, 16000 to 17999 and 24000 to 25999: they do not overlap and
// they fit 16 bits.
int16_t switchMarker(int subsound, unsigned int position) {
    return (int16_t)((subsound + 1) * 8000 + (int)position);
}
// A frame is 4 bytes, two 16-bit samples. The position moves on with every frame, so consecutive
// reads continue each other until the next set-position call.
int switchRead(SoundI*, void* data, unsigned int bytes) {
    int16_t* out = (int16_t*)data;
    for (unsigned int f = 0; f < bytes / 4; ++f) {
        out[2 * f] = switchMarker(g_switch->subsound, g_switch->position++);
        out[2 * f + 1] = 0;
    }
    return TONAL_OK;
}
// The thread, sub-sound and position are stored before held is raised, so a test that sees held
// above 0 reads the values of this call and not of an earlier one.
int switchSetPosition(SoundI*, int subsound, unsigned int position, unsigned int) {
    uint32_t id = 0;
    currentThreadId(&id);
    g_switch->thread = id;
    g_switch->subsound = subsound;
    g_switch->position = position;
    ++g_switch->held;
    while (g_switch->hold.load())
        std::this_thread::yield();
    --g_switch->held;
    return TONAL_OK;
}

TEST_F(TonalLoader, AStreamsSubSoundSwitchRunsOnTheLoaderAndRefusesAnotherMeanwhile) {
    SwitchSource source;
    g_switch = &source;
    CreateSoundExInfo ex = info();
    // In bytes: 2000 stereo frames of 16-bit samples.
    ex.length = 2000 * 4;
    ex.channels = 2;
    ex.defaultFrequency = 22050;
    ex.format = TONAL_SOUND_FORMAT_PCM16;
    ex.subSoundCount = 3;
    ex.pcmReadCallback = switchRead;
    ex.pcmSetPosCallback = switchSetPosition;
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, m_sys->createSound(nullptr, SW | TONAL_MODE_OPENUSER | TONAL_MODE_CREATESTREAM | NONBLOCKING,
                                           &ex, &sound));
    ASSERT_TRUE(TonalEventually([&] { return settled(sound); }));
    ASSERT_EQ(TONAL_OPENSTATE_READY, stateOf(sound));
    ASSERT_TRUE(sound->isStream());

    // The sub-sound already loaded at its start needs no switch.
    SoundI* first = nullptr;
    ASSERT_EQ(TONAL_OK, sound->getSubSound(0, &first));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(TONAL_OPENSTATE_READY, stateOf(sound));

    // Another one: both sounds report the switch until the loader is done,
    // and a second request meanwhile is refused.
    source.hold = true;
    SoundI* wanted = nullptr;
    // The call returns at once with the wanted sound although the switch has only been handed
    // over; the held callback keeps it unfinished for the checks that follow.
    ASSERT_EQ(TONAL_OK, sound->getSubSound(1, &wanted));
    ASSERT_NE(nullptr, wanted);
    EXPECT_EQ(sound, wanted->m_parent);
    EXPECT_EQ(TONAL_OPENSTATE_SEEKING, stateOf(sound));
    EXPECT_EQ(TONAL_OPENSTATE_SEEKING, stateOf(wanted));
    ASSERT_TRUE(TonalEventually([&] { return source.held.load() > 0; })) << "the loader seeks the source";
    SoundI* other = nullptr;
    EXPECT_EQ(TONAL_ERR_NOT_READY, sound->getSubSound(2, &other));
    EXPECT_EQ(nullptr, other);
    // Even the sub-sound already being switched to is refused while the switch runs.
    EXPECT_EQ(TONAL_ERR_NOT_READY, sound->getSubSound(1, &other));
    uint32_t self = 0;
    currentThreadId(&self);
    EXPECT_NE(self, source.thread.load()) << "the switch runs on the loader's thread";
    EXPECT_EQ(1, source.subsound.load());
    // Still 0 because the callback has not returned, so no read has moved the position on.
    EXPECT_EQ(0u, source.position.load()) << "to the sub-sound's start";
    source.hold = false;

    // settled() does not exclude SEEKING, so the parent's READY state is asked for as well;
    // otherwise the wait could end in the middle of the switch.
    ASSERT_TRUE(TonalEventually([&] { return settled(wanted) && stateOf(sound) == TONAL_OPENSTATE_READY; }));
    EXPECT_EQ(TONAL_OPENSTATE_READY, stateOf(wanted));
    {
        std::lock_guard<std::mutex> hold(g_completionsLock);
        ASSERT_FALSE(g_completions.empty());
        // The last entry is the one to look at, since the opening of the stream left its own
        // completion before it. The switch is reported for the sub-sound and not for the parent.
        EXPECT_EQ(wanted, g_completions.back().sound);
        EXPECT_EQ(TONAL_OK, g_completions.back().result);
    }
    // The ring was refilled from the new sub-sound's start.
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    Sample* ring = (Sample*)sound->m_ringSample;
    ASSERT_NE(nullptr, ring);
    ASSERT_EQ(TONAL_OK, ring->lock(0, 64 * 4, &p1, &p2, &l1, &l2));
    // The loop below reads through p1 alone, so the whole window of 256 bytes must lie in the
    // first part of the lock.
    ASSERT_GE(l1, 64u * 4u);
    const int16_t* frames = (const int16_t*)p1;
    int wrong = 0;
    // Frame 0 must read 16000 and frame 63 must read 16063; data left over from sub-sound 0 would
    // start at 8000. Mismatches are counted so that a bad ring gives one failure instead of 64.
    for (unsigned int f = 0; f < 64; ++f)
        wrong += frames[2 * f] != switchMarker(1, f);
    EXPECT_EQ(TONAL_OK, ring->unlock(p1, p2, l1, l2));
    EXPECT_EQ(0, wrong) << "frames of the ring not from sub-sound 1";

    // Comes before the global is cleared, because the callbacks dereference it for as long as the
    // stream exists.
    EXPECT_EQ(TONAL_OK, sound->release(true));
    g_switch = nullptr;
}

TEST_F(TonalLoader, AStreamServedByTheStreamThreadReportsOpenState6) {
    const Bytes& file = keep(wavFile(1, 22050));
    CreateSoundExInfo ex = info(&file);
    SoundI* sound = nullptr;
    // Opened without the non-blocking flag, so the sound is ready as soon as the call returns and
    // needs no waiting.
    ASSERT_EQ(TONAL_OK,
              m_sys->createSound((const char*)file.data(), SW | MEMORY | TONAL_MODE_CREATESTREAM, &ex, &sound));
    EXPECT_EQ(TONAL_OPENSTATE_READY, stateOf(sound));
    uint32_t channel = 0;
    ASSERT_EQ(TONAL_OK, m_sys->playSound(TONAL_CHANNEL_FREE, sound, false, &channel));
    // The state is sampled repeatedly because the stream thread serves the sound in its own time;
    // one look could fall between two turns.
    EXPECT_TRUE(TonalEventually([&] { return stateOf(sound) == TONAL_OPENSTATE_STREAMING; }));
    EXPECT_EQ(TONAL_OK, sound->release(true));
}

} // namespace

} // namespace TonalLoaderTestLocal
