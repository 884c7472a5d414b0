// The reverb object on the real "SFX Reverb" unit: the main reverb switches
// its instance unit on and resets it, sends only the properties that changed
// by their parameter index, and the unit reports them once a block has run.
#include "External/Src/Tonal/src/tonal_dsp_sfxreverb.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "Tests/External/Src/Tonal/TonalEffectFixture.h"

#include <math.h>
#include <string.h>

namespace TonalReverbUnitTestLocal {

using namespace Tonal;

namespace {

class TonalReverbUnit : public TonalEffectTest {
protected:
    void SetUp() override {
        TonalEffectTest::SetUp();
        m_system->m_reverbGlobal = &m_main;
        ASSERT_EQ(TONAL_OK, m_main.init(m_system, false, true));
    }
    void TearDown() override {
        m_main.release(false);
        m_system->m_reverbGlobal = nullptr;
        TonalEffectTest::TearDown();
    }
    ReverbI m_main;
};

float reported(DSPI* u, int index) {
    float v = 0;
    char text[32] = {};
    EXPECT_EQ(TONAL_OK, u->m_description.getParameter(&u->m_state, index, &v, text));
    return v;
}

TEST_F(TonalReverbUnit, TheMainReverbDrivesTheRealUnit) {
    ASSERT_EQ(TONAL_OK, m_main.createInstanceUnit(0));
    DSPI* unit = m_main.m_instance[0].unit;
    ASSERT_NE(nullptr, unit);
    EXPECT_EQ(18, unit->m_description.unitType);
    EXPECT_EQ(-10000.0f, reported(unit, 0)) << "dry level off at once";

    // Feed the unit so that the reset on switching on shows.
    ASSERT_EQ(TONAL_OK, unit->setParameter(1, 0.0f));
    ASSERT_EQ(TONAL_OK, unit->setParameter(6, 0.0f));
    run(unit, busy(kBlock, kChannels), kChannels);
    run(unit, busy(kBlock, kChannels, 2), kChannels);

    ReverbProperties before;
    reverbDefaultProperties(&before, 0);
    ReverbProperties p = before;
    p.RoomEffect = -1000;
    p.RoomEffectHF = -200;
    p.DecayTime = 50.0f; // clamped by the reverb object to 20
    p.ReflectionsDelay = 0.1f;
    p.Density = 30.0f;
    p.RoomEffectLF = -300;
    p.LFReference = 300.0f;
    ASSERT_EQ(TONAL_OK, m_main.setProperties(&p));
    EXPECT_FALSE(unit->hasFlag(TONAL_DSP_FLAG_BYPASS));
    EXPECT_TRUE(unit->hasFlag(TONAL_DSP_FLAG_ACTIVE));
    const SfxReverbEffect* e = stateOf<SfxReverbEffect>(unit);
    for (const ASfxLate& l : e->engine.m_lines)
        EXPECT_EQ(0.0f, l.z) << "reset on switching on";

    // Before a block the unit still reports what it applied last.
    EXPECT_EQ(0.0f, reported(unit, 1));
    run(unit, busy(kBlock, kChannels, 3), kChannels);
    ReverbProperties now;
    now.Instance = 0;
    ASSERT_EQ(TONAL_OK, m_main.getProperties(&now));
    const struct {
        int index;
        float before, now;
    } fields[] = {
        {1, (float)before.RoomEffect, (float)now.RoomEffect},
        {2, (float)before.RoomEffectHF, (float)now.RoomEffectHF},
        {4, before.DecayTime, now.DecayTime},
        {7, before.ReflectionsDelay, now.ReflectionsDelay},
        {8, (float)before.Reverb, (float)now.Reverb},
        {10, before.Diffusion, now.Diffusion},
        {11, before.Density, now.Density},
        {13, (float)before.RoomEffectLF, (float)now.RoomEffectLF},
        {14, before.LFReference, now.LFReference},
    };
    for (const auto& f : fields) {
        // A field the reverb object did not change was not sent: the unit
        // keeps what it had (room 0 was set by hand above).
        const float kept = f.index == 1 ? 0.0f : unit->m_description.paramDesc[f.index].defaultValue;
        EXPECT_EQ(f.before != f.now ? f.now : kept, reported(unit, f.index)) << f.index;
    }
    EXPECT_EQ(20.0f, reported(unit, 4));
    EXPECT_EQ(-300.0f, reported(unit, 13));

    // A preset environment bypasses the unit.
    p.Environment = 3;
    ASSERT_EQ(TONAL_OK, m_main.setProperties(&p));
    EXPECT_TRUE(unit->hasFlag(TONAL_DSP_FLAG_BYPASS));
    EXPECT_EQ(TONAL_OK, m_main.releaseInstanceUnit(0));
}

} // namespace

} // namespace TonalReverbUnitTestLocal
