// Channel groups over a three-level tree with recording member channels:
// the products of volume and pitch, the forced volume re-apply, pause and
// mute stored once and seen below, release and re-attachment under the
// master group, and addGroup's move of the child's unit.
#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "Tests/External/Src/Tonal/TonalDspFixture.h"

#include <string>
#include <vector>

namespace TonalGroupTestLocal {

using namespace Tonal;

namespace {

// A member channel that records every setter call with the effective state
// it would apply.
class RecordingChannel : public ChannelI {
public:
    struct Call {
        std::string what;
        float value;
        bool flag;
    };
    int setVolume(float volume, bool force) override {
        calls.push_back({"volume", volume * (m_group ? m_group->m_effectiveVolume : 1.0f), force});
        return ChannelI::setVolume(volume, force);
    }
    int setFrequency(float frequency) override {
        calls.push_back({"frequency", frequency * (m_group ? m_group->m_effectivePitch : 1.0f), false});
        return ChannelI::setFrequency(frequency);
    }
    int setPaused(bool paused) override {
        bool groupPaused = false;
        if (m_group)
            m_group->getEffectivePaused(&groupPaused);
        effectivePaused = paused || groupPaused;
        calls.push_back({"paused", 0.0f, effectivePaused});
        return ChannelI::setPaused(paused);
    }
    int setMute(bool mute) override {
        int result = ChannelI::setMute(mute);
        effectiveMute = (m_flags & TONAL_CHANNEL_EFFECTIVE_MUTE) != 0;
        calls.push_back({"mute", 0.0f, effectiveMute});
        return result;
    }
    const Call* last(const char* what) const {
        for (size_t i = calls.size(); i-- > 0;)
            if (calls[i].what == what)
                return &calls[i];
        return nullptr;
    }
    std::vector<std::string> order() const {
        std::vector<std::string> names;
        for (const Call& c : calls)
            names.push_back(c.what);
        return names;
    }
    std::vector<Call> calls;
    bool effectivePaused = false;
    bool effectiveMute = false;
    RealChannel voice;
};

// master -> a -> b, a member channel in each; every group has a unit that
// feeds its parent's unit.
class TonalGroup : public TonalDspTest {
protected:
    void SetUp() override {
        TonalDspTest::SetUp();
        m_master = group("master");
        m_system->m_masterChannelGroup = m_master;
        m_a = group("a");
        m_b = group("b");
        ASSERT_EQ(TONAL_OK, m_master->addGroup(m_a));
        ASSERT_EQ(TONAL_OK, m_a->addGroup(m_b));
        join(m_inMaster, m_master);
        join(m_inA, m_a);
        join(m_inB, m_b);
    }
    void TearDown() override {
        for (RecordingChannel* c : {&m_inMaster, &m_inA, &m_inB, &m_extra}) {
            if (c->m_group) {
                c->m_groupNode.removeNode();
                c->m_group = nullptr;
            }
            c->m_sortedNode.removeNode(); // the priority list goes with the fixture's system
        }
        for (ChannelGroupI* g : m_groups)
            if (g)
                g->releaseInternal();
        m_groups.clear();
        m_system->m_masterChannelGroup = nullptr;
        TonalDspTest::TearDown();
    }
    ChannelGroupI* group(const char* name) {
        ChannelGroupI* g = nullptr;
        EXPECT_EQ(TONAL_OK, ChannelGroupI::create(m_system, name, &g));
        g->m_unit = g->m_inputUnit = sink(name);
        // The unit is the group's: forget it in the fixture's list.
        m_units.pop_back();
        m_groups.push_back(g);
        return g;
    }
    void join(RecordingChannel& c, ChannelGroupI* g) {
        c.m_system = m_system;
        c.m_realChannel = &c.voice; // channel setters need a voice to forward to
        c.setChannelGroup(g, false);
        c.calls.clear();
    }
    void forget(ChannelGroupI* g) {
        for (ChannelGroupI*& x : m_groups)
            if (x == g)
                x = nullptr;
    }
    void clearCalls() {
        for (RecordingChannel* c : {&m_inMaster, &m_inA, &m_inB, &m_extra})
            c->calls.clear();
    }

    ChannelGroupI* m_master = nullptr;
    ChannelGroupI* m_a = nullptr;
    ChannelGroupI* m_b = nullptr;
    RecordingChannel m_inMaster, m_inA, m_inB, m_extra;
    std::vector<ChannelGroupI*> m_groups;
};

} // namespace

TEST_F(TonalGroup, EffectiveVolumeAndPitchAreProductsDownTheTree) {
    m_master->setVolume(0.5f);
    m_a->setVolume(0.5f);
    m_b->setVolume(0.8f);
    EXPECT_FLOAT_EQ(0.5f, m_master->m_effectiveVolume);
    EXPECT_FLOAT_EQ(0.25f, m_a->m_effectiveVolume);
    EXPECT_FLOAT_EQ(0.2f, m_b->m_effectiveVolume);
    ASSERT_NE(nullptr, m_inB.last("volume"));
    EXPECT_FLOAT_EQ(0.2f, m_inB.last("volume")->value) << "the member's gain uses its group's product";

    m_a->setPitch(2.0f);
    m_b->setPitch(1.5f);
    EXPECT_FLOAT_EQ(2.0f, m_a->m_effectivePitch);
    EXPECT_FLOAT_EQ(3.0f, m_b->m_effectivePitch);
    m_master->setPitch(0.5f);
    EXPECT_FLOAT_EQ(1.5f, m_b->m_effectivePitch);
    ASSERT_NE(nullptr, m_inB.last("frequency"));
    EXPECT_FLOAT_EQ(44100.0f * 1.5f, m_inB.last("frequency")->value);
}

TEST_F(TonalGroup, AMemberForcesItsVolumeOnlyWhenItsGroupsEffectiveVolumeChanged) {
    m_b->setVolume(0.5f);
    ASSERT_NE(nullptr, m_inB.last("volume"));
    EXPECT_TRUE(m_inB.last("volume")->flag);
    EXPECT_EQ(nullptr, m_inA.last("volume")) << "members of groups above are told nothing by a child";
    clearCalls();

    // Setting the same value again changes no effective volume.
    m_b->setVolume(0.5f);
    ASSERT_NE(nullptr, m_inB.last("volume"));
    EXPECT_FALSE(m_inB.last("volume")->flag);

    // A change above reaches b's member with force; a group whose product
    // stays the same (volume 0 times anything) does not force.
    clearCalls();
    m_a->setVolume(0.5f);
    EXPECT_TRUE(m_inA.last("volume")->flag);
    EXPECT_TRUE(m_inB.last("volume")->flag);
    EXPECT_EQ(nullptr, m_inMaster.last("volume"));
    m_b->setVolume(0.0f);
    clearCalls();
    m_a->setVolume(0.25f);
    EXPECT_TRUE(m_inA.last("volume")->flag);
    EXPECT_FALSE(m_inB.last("volume")->flag);
}

TEST_F(TonalGroup, PauseAndMuteAreStoredWhereSetAndSeenBelow) {
    m_a->setPaused(true);
    EXPECT_TRUE(m_a->m_paused);
    EXPECT_FALSE(m_b->m_paused) << "not stored in the child";
    EXPECT_TRUE(m_inA.effectivePaused);
    EXPECT_TRUE(m_inB.effectivePaused);
    EXPECT_EQ(nullptr, m_inMaster.last("paused"));
    EXPECT_FALSE(m_inB.m_flags & TONAL_CHANNEL_PAUSED) << "the member keeps its own bit";

    m_master->setMute(true);
    EXPECT_FALSE(m_a->m_mute);
    EXPECT_FALSE(m_b->m_mute);
    EXPECT_TRUE(m_inMaster.effectiveMute);
    EXPECT_TRUE(m_inB.effectiveMute);

    m_a->setPaused(false);
    m_master->setMute(false);
    EXPECT_FALSE(m_inB.effectivePaused);
    EXPECT_FALSE(m_inB.effectiveMute);
}

TEST_F(TonalGroup, ReleasingAGroupMovesMembersAndChildrenToTheMaster) {
    m_a->setVolume(0.5f);
    m_a->setMute(true);
    m_inA.setPaused(true);
    clearCalls();
    DSPI* aUnit = m_a->m_unit;
    (void)aUnit;

    ChannelGroupI* a = m_a;
    forget(a);
    ASSERT_EQ(TONAL_OK, a->release());
    m_a = nullptr;

    EXPECT_EQ(m_master, m_inA.m_group);
    // An un-muted channel re-applies its volume inside setMute (recorded
    // before the mute itself).
    EXPECT_EQ((std::vector<std::string>{"volume", "mute", "paused", "volume", "frequency"}), m_inA.order())
        << "mute, pause, volume, frequency re-applied in the master group";
    EXPECT_FALSE(m_inA.effectiveMute) << "the released group's mute is gone";
    EXPECT_TRUE(m_inA.effectivePaused) << "its own pause stays";
    EXPECT_FLOAT_EQ(1.0f, m_inA.last("volume")->value);
    int members = 0;
    m_master->getNumChannels(&members);
    EXPECT_EQ(2, members);

    // The child group b now hangs under the master, its unit feeding the master's.
    EXPECT_EQ(m_master, m_b->m_parent);
    EXPECT_EQ(std::vector<DSPI*>{m_master->m_inputUnit}, outputsOf(m_b->m_unit));
    EXPECT_FLOAT_EQ(1.0f, m_b->m_effectiveVolume);
    EXPECT_FALSE(m_inB.effectiveMute);
    int children = 0;
    m_master->getNumGroups(&children);
    EXPECT_EQ(1, children);
}

TEST_F(TonalGroup, TheMasterGroupCannotBeReleased) {
    m_master->setVolume(0.5f);
    clearCalls();
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, m_master->release());
    EXPECT_EQ(m_master, m_system->m_masterChannelGroup);
    EXPECT_EQ(m_master, m_a->m_parent);
    EXPECT_EQ(m_master, m_inMaster.m_group);
    EXPECT_TRUE(m_inMaster.calls.empty());
    EXPECT_FLOAT_EQ(0.5f, m_master->m_volume);
}

TEST_F(TonalGroup, AddGroupMovesTheChildsUnitAndInheritsWithoutStoring) {
    ChannelGroupI* c = group("c");
    ASSERT_EQ(TONAL_OK, m_b->addGroup(c));
    join(m_extra, c);
    EXPECT_EQ(std::vector<DSPI*>{m_b->m_inputUnit}, outputsOf(c->m_unit));

    m_a->setPaused(true);
    m_a->setMute(true);
    m_master->setVolume(0.5f);
    clearCalls();

    // Move c from b (under the paused, muted a) to the master.
    ASSERT_EQ(TONAL_OK, m_master->addGroup(c));
    EXPECT_EQ(std::vector<DSPI*>{m_master->m_inputUnit}, outputsOf(c->m_unit)) << "left b's unit";
    EXPECT_TRUE(inputsOf(m_b->m_inputUnit).empty());
    EXPECT_EQ(m_master, c->m_parent);
    EXPECT_FALSE(c->m_paused);
    EXPECT_FALSE(c->m_mute);
    EXPECT_FALSE(m_extra.effectivePaused);
    EXPECT_FALSE(m_extra.effectiveMute);
    EXPECT_FLOAT_EQ(0.5f, c->m_effectiveVolume);

    // Under a paused parent the child's members are paused, the child is not.
    ASSERT_EQ(TONAL_OK, m_a->addGroup(c));
    EXPECT_FALSE(c->m_paused);
    EXPECT_TRUE(m_extra.effectivePaused);
    EXPECT_TRUE(m_extra.effectiveMute);

    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_a->addGroup(nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, c->addGroup(m_a)) << "a group cannot go below its own descendant";
}

TEST_F(TonalGroup, ReleasingTheOutputsMusicGroupClearsTheReference) {
    Output output;
    m_system->m_output = &output;
    output.m_musicChannelGroup = m_b;
    ChannelGroupI* b = m_b;
    forget(b);
    EXPECT_EQ(TONAL_OK, b->release());
    m_b = nullptr;
    EXPECT_EQ(nullptr, output.m_musicChannelGroup);
    EXPECT_EQ(m_master, m_inB.m_group);
    m_system->m_output = nullptr;
}

} // namespace TonalGroupTestLocal
