// EAX over OpenAL through the stand-in library: the level found and the
// voices it offers, the EAX 5 speaker mode, loading the reverb effect into
// FX slots, and the listener reverb records by level, as golden bytes.
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "Tests/External/Src/Tonal/TonalOpenALFixture.h"

namespace TonalOpenALEaxTestLocal {

using namespace Tonal;

namespace {

class TonalOpenALEax : public TonalOpenALTest {
protected:
    // The stand-in bound, with `extensions`, and a current context.
    void open(const char* extensions) {
        setExtensions(extensions);
        // A failed ASSERT returns from open() only; the calling test carries on with whatever was
        // bound so far.
        ASSERT_TRUE(bindOpenAL(shimPath().c_str(), &m_table));
        m_context = std::make_unique<TonalALContext>(m_table);
        ASSERT_NE(nullptr, m_context->context);
    }
    void TearDown() override {
        // The context goes before the base class tears down, because it was made through the entry
        // points in m_table.
        m_context.reset();
        TonalOpenALTest::TearDown();
    }
    // An EAX state of `level` with the stand-in's entry points.
    OpenALEax state(int32_t level) {
        OpenALEax eax;
        int voices = 0;
        EXPECT_EQ(TONAL_OK, setupEax(&m_table, &eax, &voices));
        // Overrides whatever level setupEax() found, so the caller's level decides the path taken.
        // With EAX 5 announced, setup has already sent its speaker call by now, which is why tests
        // filter recorded calls by set and property.
        eax.level = level;
        return eax;
    }
    static std::vector<uint32_t> wordsOf(const PlatEaxCall& c) {
        // Counts whole words only: a record of 30 bytes would give 7 words and lose its last 2
        // bytes.
        std::vector<uint32_t> w(c.bytes / 4);
        memcpy(w.data(), c.data, w.size() * 4);
        return w;
    }

    // Declared before m_context so that it is destroyed after it; members go in reverse order.
    OpenALTable m_table;
    std::unique_ptr<TonalALContext> m_context;
};

// A reverb record whose word i holds 1000 + i, but for the environment (-1,
// no preset) and flags with bits above the low byte.
ReverbProperties numberedReverb() {
    // Distinct values show which field landed where: 1007 in a golden record can only have come
    // from word 7. The copy below reads sizeof(p) bytes, so ReverbProperties must not outgrow
    // these 31 words.
    uint32_t words[31];
    for (uint32_t i = 0; i < 31; ++i)
        words[i] = 1000 + i;
    words[1] = (uint32_t)-1;
    words[30] = 0x1234ABCD;
    ReverbProperties p;
    memcpy(&p, words, sizeof(p));
    return p;
}

// ---- binding ----------------------------------------------------------------------------------

TEST_F(TonalOpenALEax, TheStandInBindsAndALibraryWithoutSpeedOfSoundIsRefused) {
    OpenALTable t;
    EXPECT_TRUE(bindOpenAL(shimPath().c_str(), &t));
    EXPECT_NE(nullptr, t.alSpeedOfSound);
    unloadOpenAL();
    // The other 66 are there, and still the library is refused, and loaded.
    void* lacking = dlopen(lackingPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lacking);
    EXPECT_NE(nullptr, dlsym(lacking, "alcGetEnumValue"));
    EXPECT_EQ(nullptr, dlsym(lacking, "alSpeedOfSound"));
    // Gives back the test's own handle, so that it plays no part in the binding checked next.
    dlclose(lacking);
    EXPECT_FALSE(bindOpenAL(lackingPath().c_str(), &t));
    EXPECT_TRUE(openALLoaded());
    // A refused library stays loaded, so a caller has to unload after a failed bind as well.
    unloadOpenAL();
    EXPECT_FALSE(openALLoaded());
}

// ---- the level and its voices -----------------------------------------------------------------

TEST_F(TonalOpenALEax, TheFirstExtensionFoundGivesTheLevelAndTheVoices) {
    // The extension alone sets the voice count, while the level also needs both EAXGet and EAXSet.
    // So EAX4.0 without EAXGet still gives 60 voices but no level, whereas no extension at all
    // gives 8.
    const struct {
        const char* extensions;
        const char* withheld;
        int32_t level;
        int voices;
    } cases[] = {
        {"EAX5.0 EAX4.0 EAX2.0", "", TONAL_EAX_5, 128},
        {"EAX4.0 EAX3.0", "", TONAL_EAX_4, 60},
        {"EAX3.0 EAX2.0", "", TONAL_EAX_3, 60},
        {"EAX2.0", "", TONAL_EAX_2, 30},
        {"", "", TONAL_EAX_NONE, 8},
        {"EAX4.0", "EAXGet", TONAL_EAX_NONE, 60},
        {"EAX5.0", "EAXSet", TONAL_EAX_NONE, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("extensions \"") + c.extensions + "\" without \"" + c.withheld + "\"");
        reset();
        withhold(c.withheld);
        open(c.extensions);
        OpenALEax eax;
        int voices = 0;
        EXPECT_EQ(TONAL_OK, setupEax(&m_table, &eax, &voices));
        EXPECT_EQ(c.level, eax.level);
        EXPECT_EQ(c.voices, voices);
        EXPECT_EQ(nullptr, eax.setBufferMode) << "no EAX-RAM";
        // EAX 5 configures the context's speakers: {6, 2}.
        const std::vector<PlatEaxCall> speakers = setsOf(TONAL_EAX5_CONTEXT, 8);
        if (c.level == TONAL_EAX_5) {
            ASSERT_EQ(1u, speakers.size());
            EXPECT_EQ((std::vector<uint32_t>{6, 2}), wordsOf(speakers[0]));
        } else {
            // This includes the last row: EAX5.0 is announced there, but without EAXSet the level
            // is none and no speaker call may be recorded.
            EXPECT_TRUE(speakers.empty());
        }
        m_context.reset();
        unloadOpenAL();
    }
}

TEST_F(TonalOpenALEax, TheSystemLibraryHasNoEax) {
    ASSERT_TRUE(bindOpenAL(nullptr, &m_table));
    TonalALContext context(m_table);
    ASSERT_NE(nullptr, context.context);
    OpenALEax eax;
    int voices = 0;
    EXPECT_EQ(TONAL_OK, setupEax(&m_table, &eax, &voices));
    EXPECT_EQ(TONAL_EAX_NONE, eax.level);
    EXPECT_EQ(8, voices);
}

// The last argument of fail() is 0 where a set is to fail and 1 where a query is. The failure is
// scripted before open() because setup itself makes the call, and setupEax() is called directly
// because state() expects success.
TEST_F(TonalOpenALEax, ARefusedSpeakerConfigurationFailsTheSetup) {
    fail(eaxSetId(TONAL_EAX5_CONTEXT), 8, 0);
    open("EAX5.0");
    OpenALEax eax;
    int voices = 0;
    EXPECT_EQ(TONAL_ERR_INTERNAL, setupEax(&m_table, &eax, &voices));
}

// EAX-RAM is announced beside a level extension and adds two entry points; without it
// setBufferMode stays null, as the level test checks.
TEST_F(TonalOpenALEax, EaxRamEntryPointsAreTakenWithTheExtension) {
    open("EAX4.0 EAX-RAM");
    OpenALEax eax;
    int voices = 0;
    ASSERT_EQ(TONAL_OK, setupEax(&m_table, &eax, &voices));
    EXPECT_NE(nullptr, eax.setBufferMode);
    EXPECT_NE(nullptr, eax.getBufferMode);
}

// ---- the EAX 5 speaker mode -------------------------------------------------------------------

TEST_F(TonalOpenALEax, Eax5SpeakerConfigurationsBecomeSpeakerModes) {
    open("EAX5.0");
    // Configurations 0 and 1 both become mode 2, and 4 becomes 0. Configuration 7 has no mode: the
    // call still succeeds but leaves the output at the 42 it was set to beforehand.
    const struct {
        uint32_t config;
        int mode;
    } cases[] = {{0, 2}, {1, 2}, {2, 3}, {3, 5}, {4, 0}, {5, 6}, {7, 42}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        answer(eaxSetId(TONAL_EAX5_CONTEXT), 7, &c.config, 4);
        OpenALEax eax = state(TONAL_EAX_5);
        int mode = 42;
        EXPECT_EQ(TONAL_OK, eax5SpeakerMode(&m_table, &eax, &mode));
        EXPECT_EQ(c.mode, mode);
    }
}

TEST_F(TonalOpenALEax, AFailedSpeakerQueryGives57) {
    open("EAX5.0");
    OpenALEax eax = state(TONAL_EAX_5);
    fail(eaxSetId(TONAL_EAX5_CONTEXT), 7, 1);
    int mode = 42;
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, eax5SpeakerMode(&m_table, &eax, &mode));
    // A failed query must leave the caller's mode untouched.
    EXPECT_EQ(42, mode);
    OpenALEax none;
    // An all-zero state has null entry points; the query must report the driver error rather than
    // call through them.
    memset(&none, 0, sizeof(none));
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, eax5SpeakerMode(&m_table, &none, &mode));
}

// ---- the reverb effect in FX slots ------------------------------------------------------------

TEST_F(TonalOpenALEax, TheReverbEffectIsLoadedOnlyIntoAnEmptySlot) {
    open("EAX5.0");
    const unsigned char* reverb = eaxSetId(TONAL_EAX_REVERB_EFFECT);
    unsigned char other[16];
    memcpy(other, reverb, 16);
    // One flipped bit in the last byte makes a different effect, so a comparison that stopped
    // short of all 16 bytes would take slot 2 for the reverb.
    other[15] ^= 1;
    const uint32_t one = 1;
    // Slot 1 holds the reverb already, slot 2 another effect, slot 3 nothing.
    answer(eaxSetId(TONAL_EAX5_SLOT0 + 1), 0x10004, &one, 4);
    answer(eaxSetId(TONAL_EAX5_SLOT0 + 1), 0x10002, reverb, 16);
    answer(eaxSetId(TONAL_EAX5_SLOT0 + 2), 0x10004, &one, 4);
    answer(eaxSetId(TONAL_EAX5_SLOT0 + 2), 0x10002, other, 16);
    OpenALEax eax = state(TONAL_EAX_5);
    EXPECT_EQ(TONAL_OK, loadReverbEffect(&m_table, &eax, 1));
    // A slot holding another effect is refused, not overwritten.
    EXPECT_EQ(TONAL_ERR_REVERB_INSTANCE, loadReverbEffect(&m_table, &eax, 2));
    EXPECT_TRUE(setsOf(TONAL_EAX5_SLOT0 + 1, 0x10001).empty()) << "a slot holding the reverb is left alone";
    EXPECT_EQ(TONAL_OK, loadReverbEffect(&m_table, &eax, 3));
    const std::vector<PlatEaxCall> loads = setsOf(TONAL_EAX5_SLOT0 + 3, 0x10001);
    ASSERT_EQ(1u, loads.size());
    // The 16-byte effect id followed by five words: 16 + 20 = 36.
    ASSERT_EQ(36u, loads[0].bytes);
    EXPECT_EQ(0, memcmp(loads[0].data, reverb, 16));
    const float lf = 0.25f;
    uint32_t tail[5] = {0, 1, 3, 0, 0};
    // The last word is a float, so its bits are copied in rather than its value converted, which
    // would give 0.
    memcpy(&tail[4], &lf, 4);
    EXPECT_EQ(0, memcmp(loads[0].data + 16, tail, 20));
}

// The EAX 4 record stops after three words, 16 + 12 = 28 bytes, and its third word is 1 where EAX
// 5 has 3. A failed load and a failed query of the slot give the same error.
TEST_F(TonalOpenALEax, Eax4LoadsTheShortRecordAndFailuresGive69) {
    open("EAX4.0");
    OpenALEax eax = state(TONAL_EAX_4);
    EXPECT_EQ(TONAL_OK, loadReverbEffect(&m_table, &eax, 2));
    const std::vector<PlatEaxCall> loads = setsOf(TONAL_EAX4_SLOT0 + 2, 0x10001);
    ASSERT_EQ(1u, loads.size());
    ASSERT_EQ(28u, loads[0].bytes);
    const uint32_t tail[3] = {0, 1, 1};
    EXPECT_EQ(0, memcmp(loads[0].data + 16, tail, 12));
    fail(eaxSetId(TONAL_EAX4_SLOT0 + 3), 0x10001, 0);
    EXPECT_EQ(TONAL_ERR_REVERB_INSTANCE, loadReverbEffect(&m_table, &eax, 3));
    fail(eaxSetId(TONAL_EAX4_SLOT0 + 1), 0x10004, 1);
    EXPECT_EQ(TONAL_ERR_REVERB_INSTANCE, loadReverbEffect(&m_table, &eax, 1));
}

// ---- the listener reverb ----------------------------------------------------------------------

TEST_F(TonalOpenALEax, InstancesWriteTheirFxSlotsLoadingTheEffectOnFirstUse) {
    // At EAX 4 instances 0 and 3 share slot 0, no instance writes slot 1, and only slots 2 and 3
    // have the effect loaded. At EAX 5 each instance has its own slot and all four are loaded.
    const struct {
        int32_t level;
        const char* extension;
        int firstSlot;
        int slotOf[4]; // by instance
        bool loads[4]; // by slot
    } cases[] = {
        {TONAL_EAX_4, "EAX4.0", TONAL_EAX4_SLOT0, {0, 2, 3, 0}, {false, false, true, true}},
        {TONAL_EAX_5, "EAX5.0", TONAL_EAX5_SLOT0, {0, 1, 2, 3}, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        reset();
        // This takes no state object, so what it resets lives outside the OpenALEax made below and
        // would otherwise carry over from row to row.
        openALResetEaxSlots();
        open(c.extension);
        OpenALEax eax = state(c.level);
        ReverbProperties p = numberedReverb();
        // The second round shows that the effect is not loaded again: the load counts checked
        // afterwards are still at most one per slot.
        for (int round = 0; round < 2; ++round)
            for (int instance = 0; instance < 4; ++instance) {
                p.Instance = instance;
                // Compared with the count before the call, since a shared slot collects more: slot
                // 0 at EAX 4 ends with four writes, two instances over two rounds.
                const size_t before = setsOf(c.firstSlot + c.slotOf[instance], 1).size();
                ASSERT_EQ(TONAL_OK, setListenerReverb(&m_table, &eax, &p, nullptr, 0)) << instance;
                EXPECT_EQ(before + 1, setsOf(c.firstSlot + c.slotOf[instance], 1).size()) << instance;
            }
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ(c.loads[slot] ? 1u : 0u, setsOf(c.firstSlot + slot, 0x10001).size()) << "slot " << slot;
        m_context.reset();
        unloadOpenAL();
    }
}

TEST_F(TonalOpenALEax, ListenerRecordsAreGoldenAndTheMixSourcesAreMutedOnce) {
    // EAX 3 and EAX 4/5: environment, words 2 to 27, the flags' low byte.
    std::vector<uint32_t> record112 = {0};
    // These 26 words with the environment and the flags make 28 words, 112 bytes. Words 28 and 29
    // are not sent, so 1028 and 1029 must not appear. The environment of -1 goes out as 0.
    for (uint32_t i = 2; i <= 27; ++i)
        record112.push_back(1000 + i);
    record112.push_back(0xCD);
    // EAX 2: room, room HF, room roll-off, decay, decay HF, reflections and
    // delay, reverb and delay, environment, size, diffusion, air absorption, flags.
    const std::vector<uint32_t> record56 = {1004, 1005, 1027, 1007, 1008, 1010, 1011,
                                            1015, 1016, 0,    1002, 1003, 1024, 0xCD};
    const struct {
        int32_t level;
        const char* extension;
        int listenerSet;
        int roomSet;
        uint32_t roomProperty;
        const std::vector<uint32_t>* record;
    } cases[] = {
        {TONAL_EAX_5, "EAX5.0", TONAL_EAX5_SLOT0, TONAL_EAX5_SOURCE, 7, &record112},
        {TONAL_EAX_4, "EAX4.0", TONAL_EAX4_SLOT0, TONAL_EAX4_SOURCE, 7, &record112},
        {TONAL_EAX_3, "EAX3.0", TONAL_EAX3_LISTENER, TONAL_EAX3_BUFFER, 7, &record112},
        {TONAL_EAX_2, "EAX2.0", TONAL_EAX2_LISTENER, TONAL_EAX2_BUFFER, 4, &record56},
    };
    const uint32_t mixSources[2] = {41, 42};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        reset();
        open(c.extension);
        OpenALEax eax = state(c.level);
        ReverbProperties p = numberedReverb();
        p.Instance = 0;
        ASSERT_EQ(TONAL_OK, setListenerReverb(&m_table, &eax, &p, mixSources, 2));
        // The repeat writes the listener record again but must not mute again, so two records and
        // two room calls are expected, not four.
        ASSERT_EQ(TONAL_OK, setListenerReverb(&m_table, &eax, &p, mixSources, 2));
        const std::vector<PlatEaxCall> records = setsOf(c.listenerSet, 1);
        ASSERT_EQ(2u, records.size());
        EXPECT_EQ(*c.record, wordsOf(records[0]));
        const std::vector<PlatEaxCall> rooms = setsOf(c.roomSet, c.roomProperty);
        ASSERT_EQ(2u, rooms.size()) << "once per mix source, on the first call only";
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(mixSources[i], rooms[(size_t)i].source);
            // The signed room value is compared as its unsigned 32-bit pattern, because wordsOf()
            // returns unsigned words.
            EXPECT_EQ((std::vector<uint32_t>{(uint32_t)-10000}), wordsOf(rooms[(size_t)i]));
        }
        m_context.reset();
        unloadOpenAL();
    }
}

// Muting the mix sources comes before the listener record. If muting fails, the flag stays false
// so a later call tries again; if only the record fails, the flag is already true and stays so.
TEST_F(TonalOpenALEax, ListenerReverbFailures) {
    open("EAX4.0");
    OpenALEax eax = state(TONAL_EAX_4);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, setListenerReverb(&m_table, &eax, nullptr, nullptr, 0));
    ReverbProperties p = numberedReverb();
    p.Instance = 0;
    const uint32_t mix = 7;
    fail(eaxSetId(TONAL_EAX4_SOURCE), 7, 0);
    EXPECT_EQ(TONAL_ERR_INTERNAL, setListenerReverb(&m_table, &eax, &p, &mix, 1));
    EXPECT_FALSE(eax.mixSourcesMuted);
    // Drops the scripted muting failure while keeping the same eax, so the next call gets past the
    // muting and fails at the record.
    reset();
    fail(eaxSetId(TONAL_EAX4_SLOT0), 1, 0);
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, setListenerReverb(&m_table, &eax, &p, &mix, 1));
    EXPECT_TRUE(eax.mixSourcesMuted);
}

} // namespace

} // namespace TonalOpenALEaxTestLocal
