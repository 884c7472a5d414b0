// TonalDspFixture: a system with a DSP network share, small blocks, and units
// made through the plug-in factory: generators that write one constant into
// every sample, and plain sinks that only mix.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_filter.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <string.h>
#include <vector>

// What a test unit's callbacks record; the unit's description userData points here.
struct TestUnitInfo {
    float value = 0.0f; // a generator writes it into every sample
    int reads = 0;      // read callbacks run
    int resets = 0;     // reset callbacks run
    // Address of the buffers the last read callback was given. Tests compare them with a reader's
    // result to tell a buffer that was passed on from one that was copied.
    float* lastIn = nullptr;
    float* lastOut = nullptr;
    int lastInChannels = 0;
    int lastOutChannels = 0;
    bool counting = false; // a generator writing 0, 1, 2... frame by frame
    // Kept between callbacks, so the numbering runs on from one block to the next.
    float next = 0.0f;
    // Called by testReset after the count has gone up, which lets a test run its own code in the
    // middle of a flush.
    void (*onReset)(Tonal::DSPI* unit) = nullptr;
};

// Works for units made by TonalDspTest::unit, which puts a TestUnitInfo into userData before the
// unit is created.
inline TestUnitInfo* infoOf(Tonal::DSPState* state) {
    return (TestUnitInfo*)state->instance->m_description.userData;
}

inline int testGeneratorRead(Tonal::DSPState* state, float* in, float* out, unsigned int length, int inChannels,
                             int outChannels) {
    TestUnitInfo* info = infoOf(state);
    ++info->reads;
    info->lastIn = in;
    info->lastOut = out;
    info->lastInChannels = inChannels;
    info->lastOutChannels = outChannels;
    for (unsigned int f = 0; f < length; ++f) {
        // Advances once per frame and not per sample, so both channels of a stereo frame carry the
        // same number.
        float v = info->counting ? info->next++ : info->value;
        for (int c = 0; c < outChannels; ++c)
            out[f * outChannels + c] = v;
    }
    return Tonal::TONAL_OK;
}

// Doubles what it reads (channel counts equal) or sums its input channels into
// each output channel (fixed channel count).
inline int testEffectRead(Tonal::DSPState* state, float* in, float* out, unsigned int length, int inChannels,
                          int outChannels) {
    TestUnitInfo* info = infoOf(state);
    ++info->reads;
    info->lastIn = in;
    info->lastOut = out;
    info->lastInChannels = inChannels;
    info->lastOutChannels = outChannels;
    for (unsigned int f = 0; f < length; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < inChannels; ++c)
            sum += in[f * inChannels + c];
        // With 3 in both of two input channels, a single output channel gets 3 + 3 = 6, while two
        // output channels get 2 * 3 = 6 each.
        for (int c = 0; c < outChannels; ++c)
            out[f * outChannels + c] = inChannels == outChannels ? 2.0f * in[f * inChannels + c] : sum;
    }
    return Tonal::TONAL_OK;
}

inline int testReset(Tonal::DSPState* state) {
    TestUnitInfo* info = infoOf(state);
    ++info->resets;
    if (info->onReset)
        info->onReset(state->instance);
    return Tonal::TONAL_OK;
}

// Owns the system, the factory, the units and their records. Whatever unit() makes is listed in
// m_units and m_infos and goes away in TearDown, so a test that ends a unit's life early has to do
// it through releaseUnit.
class TonalDspTest : public TonalTest {
protected:
    static constexpr unsigned int kBlock = 16;
    static constexpr int kChannels = 2;

    void SetUp() override {
        TonalTest::SetUp();
        m_system = new Tonal::SystemI;
        // Sizes and rate are in place before initDSPNetwork runs. A test that changes the block
        // length afterwards closes the network and initialises it again.
        m_system->m_dspBlockLength = kBlock;
        m_system->m_outputChannels = kChannels;
        m_system->m_maxInputChannels = kChannels;
        m_system->m_outputRate = 48000;
        // A failed ASSERT leaves SetUp at once with m_factory and m_head still null, which is why
        // TearDown tests the factory before releasing it.
        ASSERT_EQ(Tonal::TONAL_OK, m_system->initDSPNetwork(8));
        ASSERT_EQ(Tonal::TONAL_OK, Tonal::PluginFactory::create(&m_factory));
        m_factory->setSystem(m_system);
        m_head = sink("head", Tonal::TONAL_DSP_CATEGORY_SOUNDCARD);
        // The head is the root of the network at level 0; a unit linked under it sits one level
        // deeper than its reader.
        m_head->setTreeLevel(0);
    }
    void TearDown() override {
        // The callback is global, so it is cleared before the releases below, which could
        // otherwise still report to a test's recorder.
        Tonal::gGlobal->callback = nullptr;
        // Units go first, while the factory and the system they were made with still exist.
        for (Tonal::DSPI* unit : m_units)
            unit->release(true);
        m_units.clear();
        if (m_factory)
            m_factory->release();
        delete m_system;
        // Records go after the units, because each unit's userData points at one.
        for (TestUnitInfo* info : m_infos)
            delete info;
        TonalTest::TearDown();
    }

    Tonal::DSPI* unit(const char* name, int category, Tonal::DSPReadCallback read, int channels = 0) {
        Tonal::DSPDescription d;
        memset(&d, 0, sizeof(d));
        // The memset above zeroed the whole array, so a name cut at size - 1 still ends in a null
        // character.
        strncpy(d.name, name, sizeof(d.name) - 1);
        d.version = 0x10100;
        d.category = category;
        d.channels = channels;
        d.read = read;
        // Sinks get the counting reset callback too, so resets can be checked on units that have
        // no read callback.
        d.reset = testReset;
        d.format = 5;
        TestUnitInfo* info = new TestUnitInfo;
        // Listed before the unit is created, so the record is freed in TearDown even when
        // createDSP fails.
        m_infos.push_back(info);
        d.userData = info;
        Tonal::DSPI* u = nullptr;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // On failure the caller may get null.
        EXPECT_EQ(Tonal::TONAL_OK, m_factory->createDSP(&d, &u));
        if (u) {
            // Readers skip inactive inputs, so a new unit would otherwise contribute silence.
            u->setActive(true);
            m_units.push_back(u);
        }
        return u;
    }
    Tonal::DSPI* sink(const char* name, int category = Tonal::TONAL_DSP_CATEGORY_FILTER) {
        return unit(name, category, nullptr);
    }
    Tonal::DSPI* generator(float value) {
        Tonal::DSPI* g = unit("generator", Tonal::TONAL_DSP_CATEGORY_FILTER, testGeneratorRead);
        info(g)->value = value;
        return g;
    }

public:
    static TestUnitInfo* info(Tonal::DSPI* u) { return (TestUnitInfo*)u->m_description.userData; }

    // Releases a unit the fixture made and forgets it.
    void releaseUnit(Tonal::DSPI* u) {
        // Taken off the list before the release, or TearDown would release the unit a second time.
        // Its TestUnitInfo stays in m_infos until then.
        for (size_t i = 0; i < m_units.size(); ++i)
            if (m_units[i] == u)
                m_units.erase(m_units.begin() + (long)i);
        u->release(true);
    }

    // The units feeding `u`, in list order.
    static std::vector<Tonal::DSPI*> inputsOf(Tonal::DSPI* u) {
        std::vector<Tonal::DSPI*> list;
        int count = 0;
        // With false the query leaves queued edits waiting. Tests rely on this when they look at
        // the links between queueing an edit and flushing it.
        u->getInputCount(&count, false);
        for (int i = 0; i < count; ++i) {
            Tonal::DSPI* in = nullptr;
            u->getInputConnection(i, &in, nullptr, false);
            list.push_back(in);
        }
        return list;
    }
    static std::vector<Tonal::DSPI*> outputsOf(Tonal::DSPI* u) {
        std::vector<Tonal::DSPI*> list;
        int count = 0;
        u->getOutputCount(&count, false);
        for (int i = 0; i < count; ++i) {
            Tonal::DSPI* out = nullptr;
            u->getOutputConnection(i, &out, nullptr, false);
            list.push_back(out);
        }
        return list;
    }

protected:
    // Mixes `frames` frames from the head; the stereo output.
    std::vector<float> mix(unsigned int frames, int speakerMode = 2) {
        // Starts at -1, a value no test expects, so a sample the mix left unwritten shows up.
        std::vector<float> out(frames * kChannels, -1.0f);
        EXPECT_EQ(Tonal::TONAL_OK, m_system->mixDSPNetwork(m_head, out.data(), frames, speakerMode));
        return out;
    }

    // Reads `u` directly as a reader would, inside a pass.
    int readUnit(Tonal::DSPI* u, float** result, int* resultChannels, std::vector<float>& work,
                 unsigned int frames = kBlock, int channels = kChannels) {
        // Room for one block of 8 channels, 16 * 8 = 128 floats, filled with a value that no
        // expected result matches.
        work.assign(kBlock * 8, 1234.0f);
        // Set back by hand because no mixDSPNetwork call surrounds this read.
        m_system->m_tempBufferIndex = 0;
        // The length goes in by pointer, so a local copy is handed over.
        unsigned int length = frames;
        return u->read(work.data(), result, &length, channels, resultChannels, 2);
    }

    // The free list is circular: the walk starts behind the head node and ends on coming back to
    // it. Only addresses are compared, so `c` itself is not read.
    static bool onFreeList(Tonal::DSPConnectionPool& pool, Tonal::DSPConnectionI* c) {
        for (Tonal::LinkedListNode* n = pool.m_freeListHead.next; n != &pool.m_freeListHead; n = n->next)
            if (n->data == c)
                return true;
        return false;
    }

    Tonal::SystemI* m_system = nullptr;
    Tonal::PluginFactory* m_factory = nullptr;
    // Also listed in m_units, and released through that list.
    Tonal::DSPI* m_head = nullptr;
    std::vector<Tonal::DSPI*> m_units;
    std::vector<TestUnitInfo*> m_infos;
};
