// The reverb object: clamps of every field, instance limits, defaults, the
// gain at a listener, the instance unit made from a type-18 description, the
// bypass rules and the parameters sent on a change, and the output's reverb.
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "Tests/External/Src/Tonal/TonalDspFixture.h"

#include <math.h>
#include <string.h>
#include <vector>

namespace TonalReverbTestLocal {

using namespace Tonal;

namespace {

// What the test "SFX Reverb" unit and the test output were told.
struct ReverbLog {
    // Pairs of parameter index and value in the order the unit received them, so a test can
    // compare the whole sequence, order included.
    std::vector<std::pair<int, float>> params;
    int resets = 0;
    std::vector<ReverbProperties> outputReverbs;
    // What logOutputReverb answers. A test sets it to an error to see that same error come back
    // from setProperties.
    int outputResult = TONAL_OK;
};
// The callbacks are plain functions without a pointer to the test, so they reach the log through
// this. It is set in SetUp and cleared in TearDown, and a callback that runs outside that span
// would write through null.
ReverbLog* s_log = nullptr;

// Values sent while a unit is being created are recorded too, so a test interested in later
// changes clears the list first.
int logSetParameter(DSPState*, int index, float value) {
    s_log->params.push_back({index, value});
    return TONAL_OK;
}
int logReset(DSPState*) {
    ++s_log->resets;
    return TONAL_OK;
}
// Copies the whole structure, as the pointer is borrowed for the length of the call. The call is
// recorded even when the answer is an error.
int logOutputReverb(OutputState*, const void* properties) {
    s_log->outputReverbs.push_back(*(const ReverbProperties*)properties);
    return s_log->outputResult;
}

class TonalReverb : public TonalDspTest {
protected:
    void SetUp() override {
        TonalDspTest::SetUp();
        s_log = &m_log;
        // Set before init, because instance 0 has its channel records as soon as init returns.
        // With 8 channels, index 7 is the last accepted and 8 the first refused.
        m_system->m_maxChannels = 8;
        m_system->m_pluginFactory = m_factory;
        // This pointer makes m_main the main reverb. m_user goes through the same init but is not
        // the one pointed at, and the bypass tests rest on that difference.
        m_system->m_reverbGlobal = &m_main;
        ASSERT_EQ(TONAL_OK, m_main.init(m_system, false, true));
        ASSERT_EQ(TONAL_OK, m_user.init(m_system, true, true));
    }
    void TearDown() override {
        // The reverbs go first, while the output and the log are still in place, because a release
        // can send settings to the output. A test may have released m_user itself, so release has
        // to accept a second call.
        m_main.release(false);
        m_user.release(false);
        m_system->m_reverbGlobal = nullptr;
        m_system->m_output = nullptr;
        s_log = nullptr;
        TonalDspTest::TearDown();
    }
    // Called by the tests that need a unit; without it createInstanceUnit finds no description. A
    // failed ASSERT in here leaves this helper but not the test that called it.
    void registerSfxReverb() {
        DSPDescription d;
        memset(&d, 0, sizeof(d));
        strcpy(d.name, "SFX Reverb");
        d.version = 0x10100;
        // Static because the description keeps a bare pointer to the array, which has to outlive
        // this function for units made later.
        static DSPParameterDesc s_params[15];
        // The range is far wider than any value the tests send, so what lands in the log is the
        // reverb object's own clamping and not a limit of the unit.
        for (DSPParameterDesc& pd : s_params) {
            pd.min = -100000.0f;
            pd.max = 100000.0f;
        }
        // Indices 0 to 14: 0 is the dry level sent at creation, and 1 to 14 follow the reverb
        // properties.
        d.numParameters = 15;
        d.paramDesc = s_params;
        d.setParameter = logSetParameter;
        d.reset = logReset;
        d.unitType = TONAL_DSP_TYPE_SFXREVERB;
        int kind = 0, index = 0;
        ASSERT_EQ(TONAL_OK, m_factory->registerDSP(&d, &kind, &index));
    }
    ReverbLog m_log;
    ReverbI m_main;
    ReverbI m_user;
    // Not known to the system until a test stores its address in m_system->m_output. Until then
    // the reverbs run without an output.
    Output m_output;
};

// Gives a valid starting point with Instance filled in, so a test has to change just the fields it
// is about.
ReverbProperties defaults(int instance) {
    ReverbProperties p;
    reverbDefaultProperties(&p, instance);
    return p;
}

} // namespace

TEST_F(TonalReverb, EveryFieldIsClampedWhenSet) {
    // field offset, value set, value stored (as float or integer by field)
    struct Case {
        const char* name;
        size_t offset;
        // The table holds every value as float, and this tells whether the field itself is a
        // 32-bit integer. The integers used are small enough for a float to hold exactly, for
        // example -10001.
        bool integer;
        float set;
        float stored;
    };
#define F(field, set, stored)                                                                                          \
    { #field, offsetof(ReverbProperties, field), false, set, stored }
#define I(field, set, stored)                                                                                          \
    { #field, offsetof(ReverbProperties, field), true, set, stored }
    // Most fields get one value below the lower limit and one above the upper. Environment 7 lies
    // in range and has to come back unchanged. The last case is NaN, which fails every ordered
    // comparison; the clamp has to send it to the lower limit, 0.1, and not let it through.
    const Case cases[] = {
        I(Environment, -2, -1),
        I(Environment, 26, 25),
        I(Environment, 7, 7),
        F(EnvironmentSize, 0.5f, 1.0f),
        F(EnvironmentSize, 101.0f, 100.0f),
        F(EnvironmentDiffusion, -0.1f, 0.0f),
        F(EnvironmentDiffusion, 1.5f, 1.0f),
        I(RoomEffect, -10001, -10000),
        I(RoomEffect, 1, 0),
        I(RoomEffectHF, -20000, -10000),
        I(RoomEffectHF, 5, 0),
        I(RoomEffectLF, -10001, -10000),
        I(RoomEffectLF, 3, 0),
        F(DecayTime, 50.0f, 20.0f),
        F(DecayTime, 0.05f, 0.1f),
        F(DecayHFRatio, 0.0f, 0.1f),
        F(DecayHFRatio, 3.0f, 2.0f),
        F(DecayLFRatio, 0.0f, 0.1f),
        F(DecayLFRatio, 2.5f, 2.0f),
        I(Reflections, -10001, -10000),
        I(Reflections, 1001, 1000),
        F(ReflectionsDelay, -1.0f, 0.0f),
        F(ReflectionsDelay, 0.5f, 0.3f),
        I(Reverb, -10001, -10000),
        I(Reverb, 2001, 2000),
        F(ReverbDelay, -0.5f, 0.0f),
        F(ReverbDelay, 0.2f, 0.1f),
        F(EchoTime, 0.01f, 0.075f),
        F(EchoTime, 1.0f, 0.25f),
        F(EchoDepth, -1.0f, 0.0f),
        F(EchoDepth, 2.0f, 1.0f),
        F(ModulationTime, 0.0f, 0.04f),
        F(ModulationTime, 5.0f, 4.0f),
        F(ModulationDepth, -1.0f, 0.0f),
        F(ModulationDepth, 1.5f, 1.0f),
        F(AirAbsorptionHF, -101.0f, -100.0f),
        F(AirAbsorptionHF, 1.0f, 0.0f),
        F(HFReference, 999.0f, 1000.0f),
        F(HFReference, 20001.0f, 20000.0f),
        F(LFReference, 19.0f, 20.0f),
        F(LFReference, 1001.0f, 1000.0f),
        F(RoomRolloffFactor, -1.0f, 0.0f),
        F(RoomRolloffFactor, 11.0f, 10.0f),
        F(Diffusion, -1.0f, 0.0f),
        F(Diffusion, 101.0f, 100.0f),
        F(Density, -1.0f, 0.0f),
        F(Density, 101.0f, 100.0f),
        F(DecayTime, NAN, 0.1f),
    };
#undef F
#undef I
    for (const Case& c : cases) {
        // Each case starts again from the defaults, so a value left by the case before cannot hide
        // a wrong clamp.
        ReverbProperties p = defaults(1);
        if (c.integer) {
            int32_t v = (int32_t)c.set;
            // Writing four bytes at the offset lets one loop serve integer and float fields alike.
            // memcpy avoids reading or writing the field through a pointer of the wrong type.
            memcpy((char*)&p + c.offset, &v, 4);
        } else {
            memcpy((char*)&p + c.offset, &c.set, 4);
        }
        // A value out of range is not an error: setProperties answers TONAL_OK and stores the
        // clamped value.
        ASSERT_EQ(TONAL_OK, m_main.setProperties(&p)) << c.name;
        ReverbProperties back;
        // Instance is an input here: getProperties reads it to choose what to return, then fills
        // the rest of the structure.
        back.Instance = 1;
        ASSERT_EQ(TONAL_OK, m_main.getProperties(&back));
        if (c.integer) {
            int32_t v;
            memcpy(&v, (char*)&back + c.offset, 4);
            EXPECT_EQ((int32_t)c.stored, v) << c.name << " set " << c.set;
        } else {
            float v;
            memcpy(&v, (char*)&back + c.offset, 4);
            EXPECT_FLOAT_EQ(c.stored, v) << c.name << " set " << c.set;
        }
    }
    // Pans and flags are copied as they are.
    ReverbProperties p = defaults(2);
    p.ReflectionsPan[0] = 55.0f;
    p.ReverbPan[2] = -7.0f;
    // Has bits set far outside the default flags 0x33F, so any masking on the way in or out would
    // show.
    p.Flags = 0xDEADBEEF;
    m_main.setProperties(&p);
    ReverbProperties back;
    back.Instance = 2;
    m_main.getProperties(&back);
    EXPECT_EQ(55.0f, back.ReflectionsPan[0]);
    EXPECT_EQ(-7.0f, back.ReverbPan[2]);
    EXPECT_EQ(0xDEADBEEFu, back.Flags);
}

// Valid instances are 0 to 3. Each entry point has to check the index before it uses it on the
// instance array, and the negative index is refused in the same way.
TEST_F(TonalReverb, InstanceFourIsRefused) {
    ReverbProperties p = defaults(0);
    p.Instance = 4;
    EXPECT_EQ(TONAL_ERR_REVERB_INSTANCE, m_main.setProperties(&p));
    EXPECT_EQ(TONAL_ERR_REVERB_INSTANCE, m_main.getProperties(&p));
    EXPECT_EQ(TONAL_ERR_REVERB_INSTANCE, m_main.releaseInstanceUnit(4));
    EXPECT_EQ(TONAL_ERR_REVERB_INSTANCE, m_main.createInstanceUnit(4));
    p.Instance = -1;
    EXPECT_EQ(TONAL_ERR_REVERB_INSTANCE, m_main.setProperties(&p));
}

TEST_F(TonalReverb, DefaultsOfEveryInstanceAndChannelRecord) {
    for (int i = 0; i < TONAL_REVERB_INSTANCES; ++i) {
        ReverbProperties p;
        // A byte pattern that matches none of the defaults, so a field that getProperties left
        // unwritten shows up. Instance is set afterwards because the call reads it.
        memset(&p, 0x5A, sizeof(p));
        p.Instance = i;
        ASSERT_EQ(TONAL_OK, m_main.getProperties(&p));
        EXPECT_EQ(i, p.Instance);
        EXPECT_EQ(-1, p.Environment);
        EXPECT_EQ(7.5f, p.EnvironmentSize);
        EXPECT_EQ(1.0f, p.EnvironmentDiffusion);
        EXPECT_EQ(-10000, p.RoomEffect);
        EXPECT_EQ(-10000, p.RoomEffectHF);
        EXPECT_EQ(0, p.RoomEffectLF);
        EXPECT_EQ(1.0f, p.DecayTime);
        EXPECT_EQ(1.0f, p.DecayHFRatio);
        EXPECT_EQ(1.0f, p.DecayLFRatio);
        EXPECT_EQ(-2602, p.Reflections);
        EXPECT_EQ(0.007f, p.ReflectionsDelay);
        EXPECT_EQ(200, p.Reverb);
        EXPECT_EQ(0.011f, p.ReverbDelay);
        EXPECT_EQ(0.25f, p.EchoTime);
        EXPECT_EQ(0.0f, p.EchoDepth);
        EXPECT_EQ(0.25f, p.ModulationTime);
        EXPECT_EQ(0.0f, p.ModulationDepth);
        EXPECT_EQ(-5.0f, p.AirAbsorptionHF);
        EXPECT_EQ(5000.0f, p.HFReference);
        EXPECT_EQ(250.0f, p.LFReference);
        EXPECT_EQ(0.0f, p.RoomRolloffFactor);
        EXPECT_EQ(0.0f, p.Diffusion);
        EXPECT_EQ(0.0f, p.Density);
        for (float v : p.ReflectionsPan)
            EXPECT_EQ(0.0f, v);
        for (float v : p.ReverbPan)
            EXPECT_EQ(0.0f, v);
        EXPECT_EQ(0x33Fu, p.Flags);
    }

    // The channel record compared as 17 four-byte words in memory order. Adding or moving a field
    // in ChannelReverbProperties means changing this table and the list of integer words below.
    const float expected[17] = {0, 0, 0, 0, 0, 0, 0, 0.25f, 1.5f, 1.0f, 0, 1.0f, 0, 0, 0, 0, 1.0f};
    // The first and the last record, so that filling in too few of them is noticed.
    for (int channel : {0, 7}) {
        ChannelReverbProperties c;
        // A pointer that is not null, to prove that the call overwrites it with null. It serves as
        // an address to compare and does not point at a real connection.
        DSPConnectionI* connection = (DSPConnectionI*)&c;
        ASSERT_EQ(TONAL_OK, m_main.getChannelProperties(0, channel, &c, &connection));
        const int32_t* ints = (const int32_t*)&c;
        const float* floats = (const float*)&c;
        for (int w = 0; w < 17; ++w) {
            // Integer words are converted to float for the comparison, while the others are read
            // as floats directly.
            const bool integer = w <= 4 || w == 6 || w == 10 || w == 12;
            EXPECT_EQ(expected[w], integer ? (float)ints[w] : floats[w]) << "word " << w;
        }
        EXPECT_EQ(15u, c.Flags);
        EXPECT_EQ(nullptr, connection);
        float gain = -1.0f;
        EXPECT_EQ(TONAL_OK, m_main.getChannelGain(0, channel, &gain));
        EXPECT_EQ(0.0f, gain);
    }
    // Only instance 0 has records before its unit is made.
    ChannelReverbProperties c;
    EXPECT_EQ(TONAL_ERR_REVERB_INSTANCE, m_main.getChannelProperties(1, 0, &c, nullptr));
}

TEST_F(TonalReverb, ChannelIndicesAreCheckedAgainstTheChannelCount) {
    ChannelReverbProperties c;
    reverbDefaultChannelProperties(&c);
    c.Room = -300;
    // Stands in for a connection: the test compares the address that comes back with the one
    // stored.
    DSPConnectionI* connection = (DSPConnectionI*)&c;
    EXPECT_EQ(TONAL_OK, m_main.setChannelProperties(0, 7, &c, connection));
    ChannelReverbProperties back;
    DSPConnectionI* got = nullptr;
    EXPECT_EQ(TONAL_OK, m_main.getChannelProperties(0, 7, &back, &got));
    EXPECT_EQ(-300, back.Room);
    EXPECT_EQ(connection, got);
    EXPECT_EQ(TONAL_OK, m_main.setChannelGain(0, 7, 0.5f));
    float gain = 0;
    m_main.getChannelGain(0, 7, &gain);
    EXPECT_EQ(0.5f, gain);

    for (int channel : {8, -1}) {
        EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_main.setChannelProperties(0, channel, &c, nullptr)) << channel;
        EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_main.getChannelProperties(0, channel, &c, nullptr)) << channel;
        EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_main.setChannelGain(0, channel, 1.0f)) << channel;
        EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_main.getChannelGain(0, channel, &gain)) << channel;
    }
    // The channel is valid here, so the refusal can come from the instance alone.
    EXPECT_EQ(TONAL_ERR_REVERB_INSTANCE, m_main.setChannelProperties(4, 0, &c, nullptr));
}

TEST_F(TonalReverb, GainAtAListener) {
    const float at[3] = {0, 0, 0};
    float curve = -1, linear = -1;
    // Without the 3-D flag.
    EXPECT_EQ(TONAL_OK, m_main.getGainAt(at, &curve, &linear));
    // m_main was initialised without the 3-D flag, so its gains are 1 wherever the listener is.
    // The starting values of -1 show that both were written.
    EXPECT_EQ(1.0f, curve);
    EXPECT_EQ(1.0f, linear);

    const float centre[3] = {10, 0, 0};
    ASSERT_EQ(TONAL_OK, m_user.set3DAttributes(centre, 2.0f, 12.0f));
    // The distance d is |x - 10|. The linear gain is (12 - d) / 10 between the two distances, and
    // the curve is 10 to the power of -3 * (1 - linear). For x = 17, d is 7, linear 0.5 and the
    // curve 10^-1.5, about 0.032. At x = 22 that formula would end at 0.001, yet the gain there is
    // 0, and the tolerance of 1e-5 tells the two apart.
    const struct {
        float x;
        float curve;
        float linear;
    } cases[] = {
        {10, 1, 1},                          // at the centre
        {12, 1, 1},                          // at the minimum distance
        {17, powf(10.0f, -1.5f), 0.5f},      // halfway through the range
        {22, 0, 0},                          // at the maximum
        {40, 0, 0},                          // beyond it
        {14.5f, powf(10.0f, -0.75f), 0.75f}, // a quarter of the way
    };
    for (const auto& c : cases) {
        const float listener[3] = {c.x, 0, 0};
        ASSERT_EQ(TONAL_OK, m_user.getGainAt(listener, &curve, &linear));
        EXPECT_NEAR(c.curve, curve, 1e-5) << c.x;
        EXPECT_NEAR(c.linear, linear, 1e-5) << c.x;
    }

    // A range of 0: full gains at or inside the distance, none beyond it.
    ASSERT_EQ(TONAL_OK, m_user.set3DAttributes(centre, 5.0f, 5.0f));
    // With equal distances the linear formula would divide by zero, so this needs a case of its
    // own. x = 15 lies at exactly 5 and still has full gain, while 15.5 has none.
    for (float x : {10.0f, 15.0f, 15.5f}) {
        const float listener[3] = {x, 0, 0};
        m_user.getGainAt(listener, &curve, &linear);
        const float want = x <= 15.0f ? 1.0f : 0.0f;
        EXPECT_EQ(want, curve) << x;
        EXPECT_EQ(want, linear) << x;
    }
    // A maximum below the minimum is refused as a whole: the values read back next are still those
    // of the previous call.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_user.set3DAttributes(centre, 5.0f, 4.0f));
    float pos[3], lo = 0, hi = 0;
    m_user.get3DAttributes(pos, &lo, &hi);
    EXPECT_EQ(10.0f, pos[0]);
    EXPECT_EQ(5.0f, lo);
    EXPECT_EQ(5.0f, hi);
}

TEST_F(TonalReverb, TheInstanceUnitNeedsAType18Description) {
    // With no description registered the creation fails and the instance keeps a null unit, so a
    // later attempt starts clean.
    EXPECT_EQ(TONAL_ERR_PLUGIN_MISSING, m_main.createInstanceUnit(1));
    EXPECT_EQ(nullptr, m_main.m_instance[1].unit);
    registerSfxReverb();
    ASSERT_EQ(TONAL_OK, m_main.createInstanceUnit(1));
    DSPI* unit = m_main.m_instance[1].unit;
    ASSERT_NE(nullptr, unit);
    // One parameter is sent at creation: index 0 at -10000, which leaves just the reverberated
    // signal in the unit's output.
    EXPECT_EQ((std::vector<std::pair<int, float>>{{0, -10000.0f}}), m_log.params) << "dry level off";
    EXPECT_EQ(kChannels, unit->m_description.channels);
    ChannelReverbProperties c;
    EXPECT_EQ(TONAL_OK, m_main.getChannelProperties(1, 7, &c, nullptr)) << "the instance has its records now";
    EXPECT_EQ(15u, c.Flags);

    // A second creation succeeds without making anything, so callers need not check first.
    // Releasing an instance that has no unit is accepted in the same way.
    ASSERT_EQ(TONAL_OK, m_main.createInstanceUnit(1));
    EXPECT_EQ(unit, m_main.m_instance[1].unit) << "made once";
    EXPECT_EQ(TONAL_OK, m_main.releaseInstanceUnit(1));
    EXPECT_EQ(nullptr, m_main.m_instance[1].unit);
    EXPECT_EQ(TONAL_OK, m_main.releaseInstanceUnit(1));
}

TEST_F(TonalReverb, TheMainReverbWithoutAnOutputReverbRunsItsUnitAndSendsOnlyChanges) {
    registerSfxReverb();
    ASSERT_EQ(TONAL_OK, m_main.createInstanceUnit(0));
    DSPI* unit = m_main.m_instance[0].unit;
    // Drops the dry level sent at creation, so the comparison below sees nothing but what
    // setProperties sends.
    m_log.params.clear();

    // Changes are measured against what the instance already holds, here the defaults, so only the
    // fields altered below count.
    ReverbProperties p = defaults(0);
    p.RoomEffect = -1000;
    p.DecayTime = 50.0f; // stored and sent as 20
    p.LFReference = 300.0f;
    p.EchoDepth = 0.5f; // not a unit parameter
    ASSERT_EQ(TONAL_OK, m_main.setProperties(&p));
    EXPECT_FALSE(unit->hasFlag(TONAL_DSP_FLAG_BYPASS));
    EXPECT_TRUE(unit->hasFlag(TONAL_DSP_FLAG_ACTIVE));
    // Switching the unit on resets it once, which clears sound left from before it was bypassed.
    EXPECT_EQ(1, m_log.resets);
    // Parameters go out in order of index. DecayTime is sent as 20, so clamping comes before
    // sending, and EchoDepth is stored but has no index in the unit.
    EXPECT_EQ((std::vector<std::pair<int, float>>{{1, -1000.0f}, {4, 20.0f}, {14, 300.0f}}), m_log.params);

    // Every parameter by its index.
    m_log.params.clear();
    // Starts from the values just stored and gives all fourteen unit parameters a new value, so
    // indices 1 to 14 are each sent once. Index 0 is absent, as no property drives the dry level.
    ReverbProperties q = p;
    q.RoomEffect = -2000;
    q.RoomEffectHF = -100;
    q.RoomRolloffFactor = 1.0f;
    q.DecayTime = 2.0f;
    q.DecayHFRatio = 0.5f;
    q.Reflections = -500;
    q.ReflectionsDelay = 0.02f;
    q.Reverb = -100;
    q.ReverbDelay = 0.05f;
    q.Diffusion = 50.0f;
    q.Density = 60.0f;
    q.HFReference = 4000.0f;
    q.RoomEffectLF = -50;
    q.LFReference = 200.0f;
    m_main.setProperties(&q);
    EXPECT_EQ((std::vector<std::pair<int, float>>{{1, -2000.0f},
                                                  {2, -100.0f},
                                                  {3, 1.0f},
                                                  {4, 2.0f},
                                                  {5, 0.5f},
                                                  {6, -500.0f},
                                                  {7, 0.02f},
                                                  {8, -100.0f},
                                                  {9, 0.05f},
                                                  {10, 50.0f},
                                                  {11, 60.0f},
                                                  {12, 4000.0f},
                                                  {13, -50.0f},
                                                  {14, 200.0f}}),
              m_log.params);

    // A preset environment bypasses the unit.
    q.Environment = 3;
    // Up to here Environment was -1, its default, and with that the unit ran.
    m_main.setProperties(&q);
    EXPECT_TRUE(unit->hasFlag(TONAL_DSP_FLAG_BYPASS));
}

TEST_F(TonalReverb, AnOutputWithItsOwnReverbGetsTheMainSettingsAndTheUnitIsBypassed) {
    registerSfxReverb();
    m_output.m_description.setReverb = logOutputReverb;
    m_system->m_output = &m_output;
    // Both reverbs get a unit for instance 0, so the bypass can be checked on each of them.
    ASSERT_EQ(TONAL_OK, m_main.createInstanceUnit(0));
    ASSERT_EQ(TONAL_OK, m_user.createInstanceUnit(0));

    ReverbProperties p = defaults(0);
    p.DecayTime = 3.0f;
    ASSERT_EQ(TONAL_OK, m_main.setProperties(&p));
    EXPECT_TRUE(m_main.m_instance[0].unit->hasFlag(TONAL_DSP_FLAG_BYPASS));
    // Exactly one call for one setProperties: the main settings go to the output once and carry
    // the new decay time.
    ASSERT_EQ(1u, m_log.outputReverbs.size());
    EXPECT_EQ(3.0f, m_log.outputReverbs[0].DecayTime);

    // The output's answer is the result; a reverb that is not the main one
    // never reaches the output and keeps its unit bypassed.
    m_log.outputResult = TONAL_ERR_OUTPUT_DRIVER_CALL;
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, m_main.setProperties(&p));
    // Without the callback, the output's own reverb can no longer be the reason for a bypass. The
    // unit stays bypassed because m_user is not the reverb that m_reverbGlobal points at.
    m_output.m_description.setReverb = nullptr;
    m_log.outputReverbs.clear();
    EXPECT_EQ(TONAL_OK, m_user.setProperties(&p));
    EXPECT_TRUE(m_user.m_instance[0].unit->hasFlag(TONAL_DSP_FLAG_BYPASS));
    EXPECT_TRUE(m_log.outputReverbs.empty());
}

TEST_F(TonalReverb, ReleasingTheLast3DReverbReappliesTheMainSettings) {
    m_output.m_description.setReverb = logOutputReverb;
    m_system->m_output = &m_output;
    // Puts m_user into the system's list of 3-D reverbs by hand, as its single entry. Its release
    // has to take it out again and, finding the list empty, restore the main settings.
    m_user.m_node.addBefore(&m_system->m_reverb3DHead);
    m_log.outputReverbs.clear();
    m_user.release(false);
    EXPECT_TRUE(m_system->m_reverb3DHead.isEmpty());
    EXPECT_EQ(4u, m_log.outputReverbs.size()) << "every instance of the main reverb again";
    // The channel records go with the release, and the pointer is cleared so that the release in
    // TearDown finds nothing left to free.
    EXPECT_EQ(nullptr, m_user.m_instance[0].channels);
}

TEST_F(TonalReverb, BlendWeighsFieldsAndLevelsAsGains) {
    ReverbProperties a = defaults(0), b = defaults(0);
    a.RoomEffect = 0;      // gain 1
    b.RoomEffect = -10000; // gain 0.00001
    a.DecayTime = 1.0f;
    b.DecayTime = 3.0f;
    ReverbBlend blend;
    // The blend sums up what is added to it and starts here as an uninitialised local, so it has
    // to be cleared before the first add.
    reverbBlendClear(&blend);
    reverbBlendAdd(&blend, &a, 0.5f);
    reverbBlendAdd(&blend, &b, 0.5f);
    ReverbProperties out;
    reverbBlendResult(&blend, 1.0f, &out);
    // Plain fields are weighted sums: 0.5 * 1 + 0.5 * 3 = 2. Levels are turned into gains by
    // 10^(level / 2000), summed and turned back: 0.5 * (1 + 0.00001) gives about -602, where
    // averaging the levels themselves would give -5000. The tolerance of 1 allows for the integer
    // field.
    EXPECT_FLOAT_EQ(2.0f, out.DecayTime);
    EXPECT_NEAR(2000.0 * log10(0.5 * (1.0 + 1e-5)), out.RoomEffect, 1.0) << "about -602: half the gain";
    EXPECT_EQ(-1, out.Environment);
    EXPECT_EQ(a.Flags, out.Flags);
}

} // namespace TonalReverbTestLocal
