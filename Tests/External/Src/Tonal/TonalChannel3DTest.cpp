// Tests of a channel's per-update work against the model: distance roll-off,
// cones and doppler for the nearest listener (head-relative and right-handed
// scenes too), the audibility key and the priority list, audibility that
// makes channels virtual, and the snapshot that carries a channel onto an
// emulated voice and back.
#include "Tests/External/Src/Tonal/TonalChannelFixture.h"
#include "Tests/External/Src/Tonal/TonalModel.h"

#include <cmath>

namespace TonalChannel3DTestLocal {

using namespace Tonal;

namespace {

// The tests place a source and a listener, call compute3D by hand with a time step in
// milliseconds, and read the gains straight from the channel's fields. No system update is needed
// in between.
class TonalChannel3D : public TonalChannelTest {
protected:
    ChannelI* solid(uint32_t extraMode = 0) { return playOn(recorder(), plain(TONAL_MODE_3D | extraMode, 1000)); }
    // The listener keeps looking along +z with +y up. A failing ASSERT in this helper or the next
    // leaves only the helper, so the test itself runs on.
    void listenerAt(float x, float y, float z, const float* velocity = nullptr) {
        const float p[3] = {x, y, z}, f[3] = {0, 0, 1}, u[3] = {0, 1, 0};
        ASSERT_EQ(TONAL_OK, m_sys->set3DListenerAttributes(0, p, velocity, f, u));
    }
    void sourceAt(ChannelI* c, float x, float y, float z, const float* velocity = nullptr) {
        const float p[3] = {x, y, z};
        ASSERT_EQ(TONAL_OK, c->set3DAttributes(p, velocity));
        // Set by hand so that the next compute3D works the channel out afresh; without this flag
        // or a moved listener it keeps its old results.
        c->m_flags |= TONAL_CHANNEL_3D_CHANGED;
    }
};

TEST_F(TonalChannel3D, DistanceRolloffAgainstTheModel) {
    // Static because the channel is given a pointer to these points. The model gets the same curve
    // as distance and gain pairs.
    static RolloffPoint curve[3] = {{1, 1, 0}, {10, 0.5f, 0}, {20, 0, 0}};
    const std::vector<std::pair<double, double>> modelCurve = {{1, 1}, {10, 0.5}, {20, 0}};
    // Inverse roll-off is min / (min + scale * (d - min)) with d held between min and max: scale 2
    // at distance 3 gives 1 / (1 + 2 * 2) = 0.2, and 20000 counts as 10000. Linear from 2 to 12
    // gives (12 - 7) / 10 = 0.5 at 7. The custom curve at 15 is half way from 0.5 to 0. Equal min
    // and max give 1 at any distance.
    struct Case {
        uint32_t mode;
        int kind;
        float mn, mx, scale, d;
        double want; // hand-worked figures where known, else < 0
    } cases[] = {
        {0, TonalModel::InverseRolloff, 1, 10000, 1, 2, 0.5},
        {0, TonalModel::InverseRolloff, 1, 10000, 1, 20000, 0.0001},
        {TONAL_MODE_3D_LOGROLLOFF, TonalModel::InverseRolloff, 1, 10000, 1, 2, 0.5},
        {0, TonalModel::InverseRolloff, 1, 10000, 2, 3, 0.2},
        {0, TonalModel::InverseRolloff, 4, 100, 1, 1, 1},
        {TONAL_MODE_3D_LINEARROLLOFF, TonalModel::LinearRolloff, 5, 5, 1, 1, 1},
        {TONAL_MODE_3D_LINEARROLLOFF, TonalModel::LinearRolloff, 5, 5, 1, 50, 1},
        {TONAL_MODE_3D_LINEARROLLOFF, TonalModel::LinearRolloff, 2, 12, 1, 7, 0.5},
        {TONAL_MODE_3D_CUSTOMROLLOFF, TonalModel::CustomRolloff, 1, 10000, 1, 0.5f, 1},
        {TONAL_MODE_3D_CUSTOMROLLOFF, TonalModel::CustomRolloff, 1, 10000, 1, 5, -1},
        {TONAL_MODE_3D_CUSTOMROLLOFF, TonalModel::CustomRolloff, 1, 10000, 1, 15, 0.25},
        {TONAL_MODE_3D_CUSTOMROLLOFF, TonalModel::CustomRolloff, 1, 10000, 1, 30, 0},
    };
    for (const Case& k : cases) {
        // The roll-off scale belongs to the system, not the channel, so each case sets it anew or
        // it would inherit the one before.
        ASSERT_EQ(TONAL_OK, m_sys->set3DSettings(1, 1, k.scale));
        ChannelI* c = solid(k.mode);
        c->m_minDistance = k.mn;
        c->m_maxDistance = k.mx;
        // The curve is handed to every case, and modes other than custom must ignore it: at
        // distance 2 it would give about 0.94, where the inverse law gives 0.5.
        c->m_rolloffPoints = curve;
        c->m_rolloffCount = 3;
        sourceAt(c, 0, 0, k.d);
        ASSERT_EQ(TONAL_OK, c->compute3D(0));
        const double model = TonalModel::distanceGain(k.kind, k.d, k.mn, k.mx, k.scale, modelCurve);
        EXPECT_NEAR(model, c->m_distanceGain, 1e-6) << "mode " << k.mode << " d " << k.d;
        if (k.want >= 0) {
            EXPECT_NEAR(k.want, c->m_distanceGain, 1e-6) << "mode " << k.mode << " d " << k.d;
        }
        // The stored distance is not held to the maximum: it stays 20000 in the case whose gain is
        // worked out at 10000.
        EXPECT_FLOAT_EQ(k.d, c->m_distance);
        c->stop();
    }
}

TEST_F(TonalChannel3D, ConeAgainstTheModel) {
    // The cone angle is not twice the angle off the axis but 180 * (1 - cos). At 45 degrees that
    // is 180 * 0.293 = 52.7. The listener at (sqrt 15, 0, 1) is 4 away with a cosine of 1/4, so
    // 180 * 0.75 = 135, midway between the inside 90 and the outside 180, and the gain is 0.5.
    struct Case {
        float x, y, z;
        double want;
    } cases[] = {
        {0, 0, 5, 1},                  // straight ahead
        {5, 0, 0, 0},                  // 90 degrees to the side: cone angle 180
        {5, 0, 5, 1},                  // 45 degrees: cone angle about 52.7
        {std::sqrt(15.0f), 0, 1, 0.5}, // cone angle 135, half way
        {0, 0, -5, 0},                 // behind
    };
    const double facing[3] = {0, 0, 1};
    for (const Case& k : cases) {
        ChannelI* c = solid();
        c->m_coneInsideAngle = 90;
        c->m_coneOutsideAngle = 180;
        c->m_coneOutsideVolume = 0;
        // The listener moves round a source at the origin, so its position is also the direction
        // from source to listener. The channel is given no orientation and is expected to face +z.
        listenerAt(k.x, k.y, k.z);
        sourceAt(c, 0, 0, 0);
        ASSERT_EQ(TONAL_OK, c->compute3D(0));
        const double toListener[3] = {k.x, k.y, k.z};
        const double model = TonalModel::coneGain(TonalModel::coneAngle(facing, toListener), 90, 180, 0);
        EXPECT_NEAR(model, c->m_coneGain, 1e-5) << k.x << " " << k.z;
        EXPECT_NEAR(k.want, c->m_coneGain, 1e-5) << k.x << " " << k.z;
        c->stop();
    }
    // The 45 degree case has gain 1 for any cone angle up to 90, so it cannot show a wrong angle.
    // The model's angle is checked here by itself.
    const double diagonal[3] = {1, 0, 1};
    EXPECT_NEAR(52.7, TonalModel::coneAngle(facing, diagonal), 0.05);
}

TEST_F(TonalChannel3D, DopplerAgainstTheModel) {
    // A step of 0 and a step above 1000 ms both count as one second; 1000 itself is the last step
    // taken as it is.
    struct Case {
        int deltaMs;
        double seconds;
    } cases[] = {{100, 0.1}, {0, 1.0}, {1001, 1.0}, {1000, 1.0}, {16, 0.016}};
    const float away[3] = {0, 0, 34};
    for (const Case& k : cases) {
        ChannelI* c = solid();
        sourceAt(c, 0, 0, 10, away);
        ASSERT_EQ(TONAL_OK, c->compute3D(k.deltaMs));
        // The earlier place is worked back from the velocity, not remembered from a former update.
        // Over one second it is 10 - 34 = -24, on the listener's other side, so the distance fell
        // from 24 to 10 and the source counts as approaching. Hence the absolute value below.
        const double before = 10 - 34 * k.seconds;
        const double model = TonalModel::dopplerFactor(10, std::fabs(before), k.seconds, 1, 1);
        EXPECT_NEAR(model, c->m_dopplerFactor, 1e-5) << k.deltaMs;
        if (k.deltaMs == 100) {
            // From 6.6 to 10 in 0.1 s is 34 units a second, a tenth of a speed of sound of 340,
            // which lowers the pitch to 0.9.
            EXPECT_NEAR(0.9, c->m_dopplerFactor, 1e-5);
        }
        c->stop();
    }
    // A listener moving with the source hears no shift.
    const float same[3] = {0, 0, 34};
    listenerAt(0, 0, 0, same);
    ChannelI* c = solid();
    sourceAt(c, 0, 0, 10, away);
    ASSERT_EQ(TONAL_OK, c->compute3D(100));
    EXPECT_NEAR(1.0, c->m_dopplerFactor, 1e-5);
}

TEST_F(TonalChannel3D, HeadRelativeSourcesIgnoreTheListenersPlace) {
    // Read as a place in the world, the source at (0, 0, 2) would be about 100 units from this
    // listener. A distance of 2 shows it is taken as an offset from the head.
    listenerAt(100, 0, 0);
    ChannelI* c = solid(TONAL_MODE_3D_HEADRELATIVE);
    sourceAt(c, 0, 0, 2);
    ASSERT_EQ(TONAL_OK, c->compute3D(0));
    EXPECT_FLOAT_EQ(2.0f, c->m_distance);
    EXPECT_NEAR(0.5, c->m_distanceGain, 1e-6);
}

TEST_F(TonalChannel3D, AnUnchangedChannelKeepsItsResults) {
    ChannelI* c = solid();
    sourceAt(c, 0, 0, 4);
    ASSERT_EQ(TONAL_OK, c->compute3D(0));
    EXPECT_NEAR(0.25, c->m_distanceGain, 1e-6);
    c->m_distanceGain = 0.123f; // a mark: only a recompute changes it
    c->m_flags &= ~TONAL_CHANNEL_3D_CHANGED;
    // The listener's mark alone is enough to bring a recompute, as the last step shows, so it has
    // to be cleared along with the channel's flag.
    m_sys->m_listener[0].moved = false;
    ASSERT_EQ(TONAL_OK, c->compute3D(100));
    EXPECT_EQ(0.123f, c->m_distanceGain);
    listenerAt(0, 0, 2); // the listener moves: recomputed
    ASSERT_EQ(TONAL_OK, c->compute3D(100));
    // The source at 4 and the listener at 2 are now 2 apart, so the gain is 1/2. The channel's own
    // flag is still clear; the listener's move did this.
    EXPECT_NEAR(0.5, c->m_distanceGain, 1e-6);
}

class TonalChannel3DRightHanded : public TonalChannel3D {
protected:
    void SetUp() override {
        // Set before the base SetUp runs, because the system is started there with these flags.
        m_initFlags = TONAL_INIT_3D_RIGHTHANDED;
        TonalChannel3D::SetUp();
    }
};

// Mirroring z mirrors the source, its cone and the listener together: no
// distance, angle or speed changes.
TEST_F(TonalChannel3DRightHanded, MirroredScenesGiveTheSameGains) {
    const double facing[3] = {0, 0, 1};
    const float away[3] = {0, 0, 34};
    // At 5 the listener is straight ahead and the cone gain is 1; at -5 it is behind, past the
    // outside angle, and gets the outside volume of 0.25.
    for (float z : {5.0f, -5.0f}) {
        ChannelI* c = solid();
        c->m_coneInsideAngle = 90;
        c->m_coneOutsideAngle = 180;
        c->m_coneOutsideVolume = 0.25f;
        listenerAt(0, 0, z);
        sourceAt(c, 0, 0, 0, away);
        ASSERT_EQ(TONAL_OK, c->compute3D(100));
        const double toListener[3] = {0, 0, z};
        EXPECT_NEAR(TonalModel::coneGain(TonalModel::coneAngle(facing, toListener), 90, 180, 0.25), c->m_coneGain, 1e-5)
            << z;
        EXPECT_NEAR(0.2, c->m_distanceGain, 1e-6);
        // The source was at -3.4 one step ago. Its distance to a listener at 5 shrank from 8.4 to
        // 5, and to one at -5 it grew from 1.6 to 5, so the two passes cover approach and retreat.
        const double before = std::fabs(z - (-3.4));
        EXPECT_NEAR(TonalModel::dopplerFactor(5, before, 0.1, 1, 1), c->m_dopplerFactor, 1e-5) << z;
        c->stop();
    }
}

// ---- audibility ----------------------------------------------------------------------------------

TEST_F(TonalChannelTest, SortKeysAndTheirOrder) {
    // The key is priority * 1001 plus 1000 less the volume in whole thousandths: priority 10 at
    // 0.3333 gives 10010 + 1000 - 333 = 10677. The volume part stays within 0 to 1000, so no
    // volume can outweigh a step in priority: silent at priority 0 is 1000, full volume at
    // priority 1 is 1001.
    struct Case {
        int priority;
        float volume;
        uint32_t key;
    } cases[] = {
        {128, 1.0f, 128128}, {0, 0.5f, 500}, {256, 0.0f, 257256}, {10, 0.3333f, 10677}, {0, 1.0f, 0},
    };
    std::vector<uint32_t> keys;
    for (const Case& k : cases) {
        ChannelI* c = playOn(recorder(), plain(TONAL_MODE_2D, 1000));
        c->m_priority = k.priority;
        // The priority went straight into the field, so the key is stale until this call works it
        // out again.
        ASSERT_EQ(TONAL_OK, c->setVolume(k.volume, true));
        EXPECT_EQ(k.key, c->m_sortKey) << k.priority << " " << k.volume;
    }
    // The list runs from the smallest key up, which puts low priority numbers and loud channels
    // first, whatever order they were started in.
    for (ChannelI* c : sortedOrder())
        keys.push_back(c->m_sortKey);
    EXPECT_EQ((std::vector<uint32_t>{0, 500, 10677, 128128, 257256}), keys);
}

TEST_F(TonalChannelTest, EqualKeysKeepTheirOrder) {
    ChannelI* a = playOn(recorder(), plain(TONAL_MODE_2D, 1000));
    ChannelI* b = playOn(recorder(), plain(TONAL_MODE_2D, 1000));
    ChannelI* c = playOn(recorder(), plain(TONAL_MODE_2D, 1000));
    EXPECT_EQ((std::vector<ChannelI*>{a, b, c}), sortedOrder());
    ASSERT_EQ(TONAL_OK, a->setVolume(1.0f, true)); // same key: stays first
    EXPECT_EQ((std::vector<ChannelI*>{a, b, c}), sortedOrder());
    // Half volume raises the key by 500 and moves the channel behind the other two. On its return
    // it is placed after those with an equal key, not back in its old place.
    ASSERT_EQ(TONAL_OK, a->setVolume(0.5f, false));
    ASSERT_EQ(TONAL_OK, a->setVolume(1.0f, false)); // back to the key of b and c: after them
    EXPECT_EQ((std::vector<ChannelI*>{b, c, a}), sortedOrder());
}

class TonalChannelVirtual : public TonalChannelTest {
protected:
    void SetUp() override {
        m_initFlags = TONAL_INIT_VOL0_BECOMES_VIRTUAL;
        TonalChannelTest::SetUp();
    }
};

TEST_F(TonalChannelVirtual, InaudibleChannelsBecomeVirtualUnlessTheirReverbIsHeard) {
    ChannelI* quiet = playOn(softwareVoice(0), sample(4000));
    // No update is run: the volume call itself marks the channel and moves it onto the first
    // emulated voice.
    ASSERT_EQ(TONAL_OK, quiet->setVolume(0.0f, false));
    bool virt = false;
    EXPECT_EQ(TONAL_OK, quiet->isVirtual(&virt));
    EXPECT_TRUE(virt);
    EXPECT_TRUE(quiet->m_flags & TONAL_CHANNEL_MADE_VIRTUAL);
    EXPECT_EQ(emulatedVoice(0), quiet->m_realChannels[0]);

    ChannelGroupI* wet = nullptr;
    ASSERT_EQ(TONAL_OK, m_sys->createChannelGroup("wet", &wet));
    wet->m_directLevel = 0.0f;
    wet->m_reverbLevel = 1.0f;
    ChannelI* reverbOnly = playOn(softwareVoice(1), sample(4000));
    ASSERT_EQ(TONAL_OK, reverbOnly->setChannelGroup(wet, true));
    // The same volume of 0 as the quiet channel, so the group's levels alone account for the
    // different outcome.
    ASSERT_EQ(TONAL_OK, reverbOnly->setVolume(0.0f, false));
    EXPECT_EQ(TONAL_OK, reverbOnly->isVirtual(&virt));
    EXPECT_FALSE(virt) << "direct path 0 with a reverb path: still heard";

    // Audible again: the mark goes and the system may promote it.
    ASSERT_EQ(TONAL_OK, quiet->setVolume(0.5f, false));
    // Only the mark is checked, since the move back to a real voice waits for an update.
    EXPECT_FALSE(quiet->m_flags & TONAL_CHANNEL_MADE_VIRTUAL);
}

// The text becomes part of the test's name, so it may hold only letters and digits. The number is
// the value m_mode2D must have after the setup: 0 for a pan, 2 for speaker levels.
struct RoundTripCase {
    const char* what;
    int mode2D;
};

class TonalChannelRoundTrip : public TonalChannelTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Settings are made on a software voice, then compared after the move to an emulated voice and
// again after the move back. A setting lost in either direction shows up, and the text passed to
// the check says where.
TEST_P(TonalChannelRoundTrip, AVirtualVoiceAndBackKeepsEverySetting) {
    ChannelGroupI* group = nullptr;
    ASSERT_EQ(TONAL_OK, m_sys->createChannelGroup("g", &group));
    SampleSoftware* s = sample(20000);
    ChannelI* c = playOn(softwareVoice(2), s);
    ASSERT_EQ(TONAL_OK, c->setChannelGroup(group, true));
    ASSERT_EQ(TONAL_OK, c->setVolume(0.4f, false));
    ASSERT_EQ(TONAL_OK, c->setFrequency(22050.0f));
    const float levels[2] = {0.25f, 0.75f};
    // Pan and speaker levels replace one another as the channel's 2D mix, so each needs a run of
    // its own.
    if (GetParam().mode2D == 0) {
        ASSERT_EQ(TONAL_OK, c->setPan(-0.5f, true));
    } else {
        ASSERT_EQ(TONAL_OK, c->setSpeakerLevels(0, &levels[0], 1, true));
        ASSERT_EQ(TONAL_OK, c->setSpeakerLevels(1, &levels[1], 1, true));
    }
    // The loop lies inside the 20000 samples and the position set below lies inside the loop, so
    // neither has cause to be moved.
    ASSERT_EQ(TONAL_OK, c->setLoopPoints(100, TONAL_UNIT_PCM, 15000, TONAL_UNIT_PCM));
    ASSERT_EQ(TONAL_OK, c->setLoopCount(3));
    ASSERT_EQ(TONAL_OK, c->setPosition(1000, TONAL_UNIT_PCM));
    ASSERT_EQ(TONAL_OK, c->setMute(true));
    // Paused, the channel stays at exactly 1000 through the later update, so the position can be
    // compared for equality.
    ASSERT_EQ(TONAL_OK, c->setPaused(true));
    // The last two arguments are the high and low halves of one 64-bit clock value, here 777.
    ASSERT_EQ(TONAL_OK, c->setDelay(1, 0, 777));
    // Read before the move, because makeVirtual puts another voice into m_realChannels[0].
    const uint32_t mode = c->m_realChannels[0]->m_mode;

    const auto expectKept = [&](const char* where, bool emulated) {
        // Starts as the opposite of what is expected, so a call that leaves it untouched fails the
        // check.
        bool virt = !emulated;
        EXPECT_EQ(TONAL_OK, c->isVirtual(&virt));
        EXPECT_EQ(emulated, virt) << where;
        unsigned int position = 0, start = 0, end = 0;
        EXPECT_EQ(TONAL_OK, c->getPosition(&position, TONAL_UNIT_PCM));
        EXPECT_EQ(1000u, position) << where;
        EXPECT_EQ(TONAL_OK, c->getLoopPoints(&start, TONAL_UNIT_PCM, &end, TONAL_UNIT_PCM));
        EXPECT_EQ(100u, start) << where;
        EXPECT_EQ(15000u, end) << where;
        int count = 0;
        EXPECT_EQ(TONAL_OK, c->getLoopCount(&count));
        EXPECT_EQ(3, count) << where;
        bool mute = false, paused = false;
        EXPECT_EQ(TONAL_OK, c->getMute(&mute));
        EXPECT_EQ(TONAL_OK, c->getPaused(&paused));
        EXPECT_TRUE(mute) << where;
        // The channel's own mute setting and the mute in effect are kept apart, and both have to
        // survive.
        EXPECT_TRUE(c->m_flags & TONAL_CHANNEL_EFFECTIVE_MUTE) << where;
        EXPECT_TRUE(paused) << where;
        // The pause must also have reached the new voice; the channel's own answer above would not
        // show that.
        EXPECT_TRUE(c->m_realChannels[0]->m_flags & TONAL_REALCHANNEL_PAUSED) << where;
        uint32_t now = 0;
        EXPECT_EQ(TONAL_OK, c->getMode(&now));
        EXPECT_EQ(mode, now) << where;
        EXPECT_FLOAT_EQ(0.4f, c->m_volume) << where;
        EXPECT_FLOAT_EQ(22050.0f, c->m_frequency) << where;
        EXPECT_EQ(group, c->m_group) << where;
        EXPECT_EQ((uint64_t)777, c->m_startClock) << where;
        EXPECT_EQ(GetParam().mode2D, c->m_mode2D) << where;
        if (GetParam().mode2D == 0) {
            EXPECT_FLOAT_EQ(-0.5f, c->m_pan) << where;
        } else {
            float got[2] = {};
            EXPECT_EQ(TONAL_OK, c->getSpeakerLevels(0, &got[0], 1));
            EXPECT_EQ(TONAL_OK, c->getSpeakerLevels(1, &got[1], 1));
            EXPECT_EQ(0.25f, got[0]) << where;
            EXPECT_EQ(0.75f, got[1]) << where;
        }
    };

    // Forced by hand, as nothing in these settings would make the channel virtual by itself.
    ASSERT_EQ(TONAL_OK, c->makeVirtual(true));
    expectKept("on the emulated voice", true);
    EXPECT_EQ(emulatedVoice(0), c->m_realChannels[0]);
    EXPECT_FALSE(softwareVoice(2)->m_flags & TONAL_REALCHANNEL_ALLOCATED) << "the software voice is free";

    // Audible again: the next update's pass promotes it onto a free voice.
    ASSERT_EQ(TONAL_OK, c->makeVirtual(false));
    updateAfter(0);
    expectKept("back on a software voice", false);
    // Any software voice will do: the update picks a free one, which need not be voice 2 again.
    EXPECT_NE(nullptr, dynamic_cast<ChannelSoftware*>(c->m_realChannels[0]));
}

INSTANTIATE_TEST_SUITE_P(Mix, TonalChannelRoundTrip,
                         ::testing::Values(RoundTripCase{"pan", 0}, RoundTripCase{"levels", 2}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.what; });

} // namespace

} // namespace TonalChannel3DTestLocal
