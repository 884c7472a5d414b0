// The built-in effect units as data: their registration after the system's
// initialisation, their descriptions and parameter tables, the texts their
// getters print, the clamping of the unit layer, the callbacks' answer to an
// index past the table, the defaults set at creation, and the registration's
// all-or-nothing under allocation failures.
#include "External/Src/Tonal/src/tonal_system.h"
#include "Tests/External/Src/Tonal/TonalEffectFixture.h"

#include <string.h>
#include <string>

namespace TonalEffectDescriptionTestLocal {

using namespace Tonal;

namespace {

// Holds the effect units against tables of literal rows. Registration tests make their own
// systems, select the no-sound output, which fills the plugin factory, and walk the factory's
// records by index; table tests look records up by unit type, build a unit with effect() and read
// it back through its getter. Callbacks are compared by address and turned into a word, so that a
// null pointer and the shared do-nothing function count as different answers. The failure tests
// swap in a setter that fails or an allocator that fails at a chosen call, then check what
// creation or registration left behind.
const char* callbackKind(DSPResetCallback callback, DSPResetCallback noOp) {
    return !callback ? "absent" : callback == noOp ? "no-op" : "own";
}

// Tests on this fixture create and release each system themselves, because they look at what the
// output selection does to a new one.
class TonalEffectRegistration : public TonalTest {};

// Row i is matched with factory index i, so the rows stand in registration order, not in type
// order: type 19 sits between 4 and 5. A unit added to or moved in the built-in list needs the
// same change here.
TEST_F(TonalEffectRegistration, TheSixteenUnitsFollowTheCodecsInTheirOrder) {
    SystemI* s = nullptr;
    ASSERT_EQ(TONAL_OK, TONAL_System_Create(&s));
    // This call registers the units, as the allocation test at the end shows by counting them
    // without an initialisation.
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND_NRT));
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(s, 8, 0, nullptr));
    struct Row {
        const char* name;
        int unitType, channels, parameters;
        const char *release, *reset;
    } rows[] = {
        {"TONAL Oscillator", 2, 1, 2, "no-op", "absent"},
        {"TONAL Lowpass", 3, 0, 2, "absent", "absent"},
        {"TONAL IT Lowpass", 4, 0, 2, "absent", "own"},
        {"TONAL Lowpass Simple", 19, 0, 1, "absent", "own"},
        {"TONAL Highpass", 5, 0, 2, "absent", "own"},
        {"TONAL Echo", 6, 0, 5, "own", "own"},
        {"TONAL Flange", 7, 0, 4, "own", "own"},
        {"TONAL Distortion", 8, 0, 1, "no-op", "no-op"},
        {"TONAL Normalize", 9, 0, 3, "no-op", "own"},
        {"TONAL ParamEQ", 10, 0, 3, "absent", "own"},
        {"TONAL Pitch Shifter", 11, 0, 4, "own", "own"},
        {"TONAL Chorus", 12, 0, 8, "own", "own"},
        {"TONAL Reverb", 13, 0, 6, "no-op", "no-op"},
        {"TONAL IT Echo", 16, 0, 5, "own", "own"},
        {"TONAL Compressor", 17, 0, 4, "absent", "absent"},
        {"SFX Reverb", 18, 0, 15, "own", "own"},
    };
    int count = 0;
    ASSERT_EQ(TONAL_OK, s->m_pluginFactory->getDSPCount(&count));
    ASSERT_EQ((int)(sizeof(rows) / sizeof(rows[0])), count);
    for (int i = 0; i < count; ++i) {
        const Row& r = rows[i];
        DSPDescription* d = nullptr;
        ASSERT_EQ(TONAL_OK, s->m_pluginFactory->getDSP(i, &d));
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(r.name, d->name);
        EXPECT_EQ(r.unitType, d->unitType);
        EXPECT_EQ(r.channels, d->channels);
        EXPECT_EQ(r.parameters, d->numParameters);
        EXPECT_STREQ(r.release, callbackKind(d->release, dspNoOp));
        EXPECT_STREQ(r.reset, callbackKind(d->reset, dspNoOp));
        EXPECT_EQ(0x00010100u, d->version);
        EXPECT_EQ(TONAL_DSP_CATEGORY_FILTER, d->category);
        EXPECT_NE(nullptr, d->create);
        EXPECT_NE(nullptr, d->read);
        EXPECT_NE(nullptr, d->setParameter);
        EXPECT_NE(nullptr, d->getParameter);
        EXPECT_EQ(nullptr, d->setPosition);
        EXPECT_EQ(nullptr, d->config);
        EXPECT_EQ(nullptr, d->userData);
        EXPECT_EQ(0, d->format);
        EXPECT_GT(d->objectSize, (int)sizeof(DSPFilter));
        // The factory holds a copy; the module's own record keeps its link on itself.
        DSPDescription* own = dspBuiltInDescription(i);
        EXPECT_NE(own, d);
        // A node that points at itself is in no list. Had the record itself been linked into the
        // factory, next and prev would lead to its neighbours.
        EXPECT_EQ(&own->link, own->link.next);
        EXPECT_EQ(&own->link, own->link.prev);
    }
    // The low-pass answers through its sibling's getter.
    EXPECT_EQ(dspLowpassDescription()->getParameter, dspItLowpassDescription()->getParameter);
    // Each type is made by its number, a plain filter unit.
    for (const Row& r : rows) {
        DSPI* u = nullptr;
        // Creation goes by unitType, not by place in the list: 19 gives the simple low-pass
        // although the last index is 15.
        ASSERT_EQ(TONAL_OK, s->createDSPByType(r.unitType, &u)) << r.name;
        int type = 0;
        u->getUnitType(&type);
        EXPECT_EQ(r.unitType, type);
        EXPECT_NE(nullptr, dynamic_cast<DSPFilter*>(u));
        u->release(true);
    }
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(s));
}

class TonalEffectTables : public TonalEffectTest {};

// The rows run through the units in reverse registration order. There are 67 of them, the sum of
// the parameter counts in the registration table. The loop starts from the rows, so a parameter
// without a row is not looked at here; a new one needs a row and a new count above.
TEST_F(TonalEffectTables, EveryParameterAsTabled) {
    struct Row {
        int type, index;
        const char* name;
        float min, max, defaultValue;
        const char* label;
    } rows[] = {
        {18, 0, "Dry Level", -10000, 0, 0, "mB"},
        {18, 1, "Room", -10000, 0, -10000, "mB"},
        {18, 2, "Room HF", -10000, 0, 0, "mB"},
        {18, 3, "Room Rolloff", 0, 10, 0, ""},
        {18, 4, "Decay Time", 0.1f, 20, 1, "s"},
        {18, 5, "Decay HF Ratio", 0.1f, 2, 0.5f, ""},
        {18, 6, "Reflections", -10000, 1000, -10000, "mB"},
        {18, 7, "Reflect Delay", 0, 0.3f, 0.02f, ""},
        {18, 8, "Reverb", -10000, 2000, 0, "mB"},
        {18, 9, "Reverb Delay", 0, 0.1f, 0.04f, "s"},
        {18, 10, "Diffusion", 0, 100, 100, "%"},
        {18, 11, "Density", 0, 100, 100, "%"},
        {18, 12, "HF Reference", 20, 20000, 5000, "Hz"},
        {18, 13, "Room LF", -10000, 0, 0, "mB"},
        {18, 14, "LF Reference", 20, 1000, 250, "Hz"},
        {17, 0, "Threshold", -60, 0, 0, "dB"},
        {17, 1, "Attack", 10, 200, 50, "ms"},
        {17, 2, "Release", 20, 1000, 50, "ms"},
        {17, 3, "Make up gain", 0, 30, 0, "dB"},
        {16, 0, "WetDryMix", 0, 100, 50, ""},
        {16, 1, "Feedback", 0, 100, 50, "%"},
        {16, 2, "LeftDelay", 1, 2000, 500, "ms"},
        {16, 3, "RightDelay", 1, 2000, 500, "ms"},
        {16, 4, "PanDelay", 0, 1, 0, ""},
        {13, 0, "Roomsize", 0, 1, 0.5f, ""},
        {13, 1, "Damp", 0, 1, 0.5f, ""},
        {13, 2, "Wet", 0, 1, 0.33f, ""},
        {13, 3, "Dry", 0, 1, 0.66f, ""},
        {13, 4, "Width", 0, 1, 1, ""},
        {13, 5, "Mode", 0, 1, 0, ""},
        {12, 0, "Dry mix", 0, 1, 0.5f, ""},
        {12, 1, "Wet mix tap 1", 0, 1, 0.5f, ""},
        {12, 2, "Wet mix tap 2", 0, 1, 0.5f, ""},
        {12, 3, "Wet mix tap 3", 0, 1, 0.5f, ""},
        {12, 4, "Delay", 0, 100, 40, "ms"},
        {12, 5, "Rate", 0, 20, 0.8f, "hz"},
        {12, 6, "Depth", 0, 1, 0.03f, ""},
        {12, 7, "Feedback", 0, 1, 0, ""},
        {11, 0, "Pitch", 0.5f, 2, 1, "x"},
        {11, 1, "FFT size", 256, 4096, 1024, ""},
        {11, 2, "Overlap", 1, 32, 4, ""},
        {11, 3, "Max channels", 0, 16, 0, "channels"},
        {10, 0, "Center freq", 20, 22000, 8000, "hz"},
        {10, 1, "Octave range", 0.2f, 5, 1, "octaves"},
        {10, 2, "Frequency gain", 0.05f, 3, 1, ""},
        {9, 0, "Fade in time", 0, 20000, 5000, "seconds"},
        {9, 1, "Lowest volume", 0, 1, 0.1f, ""},
        {9, 2, "Maximum amp", 0, 100000, 20, "x"},
        {8, 0, "Level", 0, 1, 0.5f, ""},
        {7, 0, "Drymix", 0, 1, 0.45f, "%"},
        {7, 1, "Wetmix", 0, 1, 0.55f, "%"},
        {7, 2, "Depth", 0.01f, 1, 1, ""},
        {7, 3, "Rate", 0, 20, 0.1f, "hz"},
        {6, 0, "Delay", 1, 5000, 500, "ms"},
        {6, 1, "Decay", 0, 1, 0.5f, "%"},
        {6, 2, "Max channels", 0, 16, 0, "channels"},
        {6, 3, "Drymix", 0, 1, 1, "%"},
        {6, 4, "Wetmix", 0, 1, 1, "%"},
        {5, 0, "Cutoff freq", 1, 22000, 5000, "hz"},
        {5, 1, "Resonance", 1, 10, 1, ""},
        {19, 0, "Cutoff freq", 10, 22000, 5000, "hz"},
        {4, 0, "Cutoff freq", 1, 22000, 5000, "hz"},
        {4, 1, "Resonance", 1, 127, 1, ""},
        {3, 0, "Cutoff freq", 10, 22000, 5000, "hz"},
        {3, 1, "Resonance", 1, 10, 1, ""},
        {2, 0, "Oscillator type", 0, 5, 0, ""},
        {2, 1, "Frequency", 1, 22000, 220, "hz"},
    };
    for (const Row& r : rows) {
        DSPDescription* d = nullptr;
        for (int i = 0; i < TONAL_DSP_BUILTIN_COUNT; ++i)
            if (dspBuiltInDescription(i)->unitType == r.type)
                d = dspBuiltInDescription(i);
        ASSERT_NE(nullptr, d);
        ASSERT_LT(r.index, d->numParameters);
        const DSPParameterDesc& p = d->paramDesc[r.index];
        SCOPED_TRACE(std::string(d->name) + " " + r.name);
        EXPECT_STREQ(r.name, p.name);
        EXPECT_EQ(r.min, p.min);
        EXPECT_EQ(r.max, p.max);
        EXPECT_EQ(r.defaultValue, p.defaultValue);
        EXPECT_STREQ(r.label, p.label);
        ASSERT_NE(nullptr, p.description);
        EXPECT_GT(strlen(p.description), 0u);
        // A new unit holds every default (the reverb reports its scaled values
        // scaled back, to float rounding).
        DSPI* u = effect(r.type);
        ASSERT_NE(nullptr, u);
        // No row has -1 as its default, so a getter that leaves the value untouched fails the
        // comparison.
        float value = -1.0f;
        text(u, r.index, &value);
        // Allows four units in the last place, which covers the rounding of a value scaled on the
        // way in and back on the way out.
        EXPECT_FLOAT_EQ(r.defaultValue, value);
    }
    // The loop asks just for a text that is not empty; these four are fixed to the letter, down to
    // the double spaces in the echo's.
    EXPECT_STREQ("Select a waveform type", dspOscillatorDescription()->paramDesc[0].description);
    EXPECT_STREQ("Room Rolloff Factor", dspSfxReverbDescription()->paramDesc[3].description);
    EXPECT_STREQ("Reflections Delay", dspSfxReverbDescription()->paramDesc[7].description);
    EXPECT_STREQ("Echo decay per delay.  0 to 1.  1.0 = No decay, 0.0 = total decay.  Default = 0.5.",
                 dspEchoDescription()->paramDesc[1].description);
}

// Each row sets a value through the unit layer and reads back number and text. A frequency of
// 30000 is cut to the maximum of 22000 and prints "22000.00"; a decay of 0.5 is stored as 0.5 but
// prints as the percentage "50.0"; waveform 4.7 lies inside 0 to 5, so no clamp applies, yet it is
// stored as 4 and prints "triangle".
TEST_F(TonalEffectTables, TextsAndStoredValues) {
    struct Row {
        int type, index;
        float set;
        float stored;
        const char* text;
    } rows[] = {
        {6, 1, 0.5f, 0.5f, "50.0"},              // Echo Decay
        {7, 0, 0.45f, 0.45f, "45.0"},            // Flange Drymix
        {16, 4, 0.0f, 0.0f, "off"},              // IT Echo PanDelay
        {16, 4, 1.0f, 1.0f, "on"},               //
        {16, 0, 33.3f, 33.3f, "33.3"},           // IT Echo WetDryMix
        {13, 5, 1.0f, 1.0f, "FREEZE"},           // Reverb Mode
        {13, 5, 0.0f, 0.0f, "NORMAL"},           //
        {13, 3, 0.66f, 0.66f, "0.66"},           // Reverb Dry
        {2, 0, 3.0f, 3.0f, "saw down"},          // Oscillator type
        {2, 0, 0.0f, 0.0f, "sine"},              //
        {2, 0, 1.0f, 1.0f, "square"},            //
        {2, 0, 2.0f, 2.0f, "saw up"},            //
        {2, 0, 4.0f, 4.0f, "triangle"},          //
        {2, 0, 5.0f, 5.0f, "noise"},             //
        {2, 0, 4.7f, 4.0f, "triangle"},          // truncated
        {11, 1, 1024.0f, 1024.0f, "1024"},       // Pitch Shifter FFT size
        {18, 1, -10000.0f, -10000.0f, "-10000"}, // SFX Reverb Room
        {18, 4, 1.0f, 1.0f, "1.000000"},         // SFX Reverb Decay Time
        {17, 0, 0.0f, 0.0f, "0.00"},             // Compressor Threshold
        {17, 1, 12.345f, 12.345f, "12.35"},      // Compressor Attack
        {6, 0, 0.0f, 1.0f, "1.00"},              // Echo Delay below its range
        {2, 1, 30000.0f, 22000.0f, "22000.00"},  // Oscillator Frequency above its range
        {5, 1, 0.0f, 1.0f, "1.00"},              // Highpass Resonance below its range
        {9, 2, -5.0f, 0.0f, "0.00"},             // Normalize Maximum amp below its range
        {3, 0, 12345.0f, 12345.0f, "12345.00"},  // Lowpass Cutoff
        {3, 1, 11.0f, 10.0f, "10.00"},           // Lowpass Resonance above its range
    };
    for (const Row& r : rows) {
        DSPI* u = effect(r.type);
        ASSERT_NE(nullptr, u);
        SCOPED_TRACE(std::string(u->m_description.name) + " " + u->m_description.paramDesc[r.index].name);
        ASSERT_EQ(TONAL_OK, u->setParameter(r.index, r.set));
        float value = -1.0f;
        char t[32] = {};
        ASSERT_EQ(TONAL_OK, u->getParameter(r.index, &value, t, (int)sizeof(t)));
        EXPECT_EQ(r.stored, value);
        // The attack row rounds up because the float nearest to 12.345 lies slightly above it, so
        // two decimals give "12.35".
        EXPECT_STREQ(r.text, t);
    }
}

// Takes a snapshot of a unit's parameters, calls its callbacks directly with bad indices, and
// compares the parameters again. Going through m_description bypasses the unit layer, whose own
// index check would otherwise hide what the callbacks do.
TEST_F(TonalEffectTables, AnIndexPastTheTableIsIgnoredByTheCallbacksBut37ForTheSfxReverb) {
    for (int i = 0; i < TONAL_DSP_BUILTIN_COUNT; ++i) {
        DSPI* u = effect(dspBuiltInDescription(i)->unitType);
        ASSERT_NE(nullptr, u);
        SCOPED_TRACE(u->m_description.name);
        // Type 18 answers with an error; the other units accept the call and do nothing, so from
        // TONAL_OK alone a direct caller cannot tell that the index was ignored.
        const int want = u->m_description.unitType == 18 ? TONAL_ERR_INVALID_PARAM : TONAL_OK;
        const int n = u->m_description.numParameters;
        std::vector<float> before(n);
        for (int p = 0; p < n; ++p)
            text(u, p, &before[p]);
        // The first index past the end, one further out and one below zero: for a unit with 15
        // parameters, 15, 18 and -1.
        for (int index : {n, n + 3, -1}) {
            EXPECT_EQ(want, u->m_description.setParameter(&u->m_state, index, 0.25f)) << index;
            // This value and the x fill are markers: the getter must write neither the number nor
            // the text, whatever it returns.
            float value = 99.0f;
            char t[32];
            memset(t, 'x', sizeof(t));
            EXPECT_EQ(want, u->m_description.getParameter(&u->m_state, index, &value, t)) << index;
            EXPECT_EQ(99.0f, value);
            EXPECT_EQ('x', t[0]);
            // The unit layer turns the index away before any callback.
            EXPECT_EQ(TONAL_ERR_INVALID_PARAM, u->setParameter(index, 0.25f));
            EXPECT_EQ(TONAL_ERR_INVALID_PARAM, u->getParameter(index, &value, t, 32));
        }
        for (int p = 0; p < n; ++p) {
            float now = 0.0f;
            text(u, p, &now);
            EXPECT_EQ(before[p], now) << p;
        }
    }
}

TEST(TonalEffectName, TheSharedCopyCutsALongNameToFitItsTerminator) {
    char field[32];
    // Filled beforehand, so the zero found at index 31 must come from the copy: 31 of the forty
    // characters are kept and the last byte is the terminator.
    memset(field, 'x', sizeof(field));
    const char* forty = "TONAL A Name Of Forty Characters In All.";
    ASSERT_EQ(40u, strlen(forty));
    dspCopyText(field, forty, (int)sizeof(field));
    EXPECT_EQ(std::string(forty, 31), std::string(field));
    EXPECT_EQ(0, field[31]);
    const DSPDescription d = dspEffectDescription(forty, 99, 0, 0, nullptr, 0);
    EXPECT_EQ(std::string(forty, 31), std::string(d.name));
    EXPECT_EQ(0x00010100u, d.version);
}

// The defaults are set through the unit's own set operation in index order;
// the first failure ends the creation and is its result.
int g_setCalls[8];
// Running number of setter calls, from 1; an entry of g_setCalls that is still 0 marks an index
// that was not set.
int g_setOrder = 0;
// Takes the place of a unit's setter: it notes the turn in which each index was set and fails on
// index 1. It touches neither state nor value, so it fits units of different kinds.
int failingSecond(DSPState* state, int index, float value) {
    g_setCalls[index] = ++g_setOrder;
    return index == 1 ? TONAL_ERR_MEMORY : TONAL_OK;
}

TEST_F(TonalEffectTables, ACreateWhoseSecondDefaultFailsReturnsThatFailure) {
    for (DSPDescription* own : {dspCompressorDescription(), dspLowpassDescription(), dspOscillatorDescription()}) {
        // A copy, so the module's shared record keeps its real setter for other tests.
        DSPDescription d = *own;
        // The copied link still points at the original record's node, so it is set up anew before
        // the copy serves as a record of its own.
        d.link.initNode();
        d.setParameter = failingSecond;
        memset(g_setCalls, 0, sizeof(g_setCalls));
        g_setOrder = 0;
        DSPI* u = nullptr;
        EXPECT_EQ(TONAL_ERR_MEMORY, m_factory->createDSP(&d, &u)) << own->name;
        EXPECT_EQ(nullptr, u);
        EXPECT_EQ(1, g_setCalls[0]);
        EXPECT_EQ(2, g_setCalls[1]);
        // Proves the stop for the compressor, which has four parameters; the other two units have
        // no index 2 to set.
        EXPECT_EQ(0, g_setCalls[2]);
    }
}

// Every allocation of the built-in registration may fail: the output
// selection then fails whole, and the retry registers each unit once.
TEST_F(TonalEffectRegistration, EveryAllocationFailureLeavesARetryThatRegistersEachUnitOnce) {
    SystemI* counted = nullptr;
    ASSERT_EQ(TONAL_OK, TONAL_System_Create(&counted));
    // Installed after the creation, so counting begins with the output selection. This trial run
    // fixes how many failures the loop below tries.
    MemorySeam::install();
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(counted, TONAL_OUTPUTTYPE_NOSOUND_NRT));
    const int allocations = MemorySeam::allocs;
    MemorySeam::uninstall();
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(counted));
    // Registration copies each record, so a count no higher than the number of units would suggest
    // that the trial missed it and the loop covers too little.
    ASSERT_GT(allocations, TONAL_DSP_BUILTIN_COUNT);
    // failAt counts from 1, and each round starts on a new system so that no earlier failure
    // carries over.
    for (int failAt = 1; failAt <= allocations; ++failAt) {
        SCOPED_TRACE(failAt);
        SystemI* s = nullptr;
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&s));
        MemorySeam::install();
        MemorySeam::failAt = failAt;
        const int result = TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND_NRT);
        // Working memory has to be back before the retry, which must succeed on the same system.
        MemorySeam::uninstall();
        EXPECT_EQ(TONAL_ERR_MEMORY, result);
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(s, TONAL_OUTPUTTYPE_NOSOUND_NRT));
        int count = 0;
        ASSERT_EQ(TONAL_OK, s->m_pluginFactory->getDSPCount(&count));
        // An exact count shows that the failed attempt left no unit behind: had three stayed
        // registered, the retry would add sixteen more and give 19.
        ASSERT_EQ(TONAL_DSP_BUILTIN_COUNT, count);
        for (int i = 0; i < count; ++i) {
            DSPDescription* d = nullptr;
            ASSERT_EQ(TONAL_OK, s->m_pluginFactory->getDSP(i, &d));
            EXPECT_STREQ(dspBuiltInDescription(i)->name, d->name);
        }
        EXPECT_EQ(TONAL_OK, TONAL_System_Release(s));
    }
}

} // namespace

} // namespace TonalEffectDescriptionTestLocal
