// Lights and light zones: colour words, the back-end slots with their
// most-recently-used order and command 29, zones (global, current, exclusive,
// extra), partitioned zones, clones, and the per-frame light count.
#include "Engine/Gr/GrLightLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

namespace GrLightTestLocal {

namespace {

// The radius fills the last member on each axis as well, so the bound measures the same in every
// direction and expected distances can be worked out from r alone.
GrBound Sphere(float x, float y, float z, float r) {
    return GrBound{{x, y, z}, r, {r, r, r}};
}

// Handles made through Light, Omni and Zone are recorded here and closed at teardown. A test that
// closes one itself must take it off the list first or create it directly, otherwise it would be
// closed twice.
class GrLightTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrLightStartup();
        m_device = NewDevice();
        m_deviceId = Ptr(m_device)->m_id;
        // Throws away whatever creating the device queued, so the first Take in a test returns
        // only what that test caused.
        Take();
    }
    void TearDown() override {
        // Lights go before zones, and the check below relies on both lists having been closed: a
        // light left open would keep the global zone alive.
        for (HGrLight light : m_lights)
            HandleClose(light);
        for (HGrLightZone zone : m_zones)
            HandleClose(zone);
        EXPECT_FALSE(GrLightZoneGetGlobalPtr()) << "every light closed takes the global zone with it";
        GrLightStartup();
        GrTest::TearDown();
    }
    // Without a zone the light comes from GrLightCreate, which puts it in the global zone as long
    // as no other zone has been selected. Intensity is fixed at 1, so colour words stay between 0
    // and 1.
    HGrLight Light(unsigned type, HGrLightZone zone = nullptr, uint32_t color = 0xFFFFFF) {
        HGrLight light = zone ? GrLightCreateInZone(zone, type, color, 1) : GrLightCreate(type, color, 1);
        EXPECT_TRUE(light);
        m_lights.push_back(light);
        return light;
    }
    // The light lies in the plane z = 0. The closing 0 of GrLightSetPosition takes the point as
    // given, where a 1 would send it through the world transform.
    HGrLight Omni(HGrLightZone zone, float x, float y, float range) {
        HGrLight light = Light(GR_LIGHT_OMNI, zone);
        const float p[3] = {x, y, 0};
        GrLightSetPosition(light, p, 0);
        GrLightSetRange(light, 0, range);
        return light;
    }
    HGrLightZone Zone(uint32_t flags) {
        HGrLightZone zone = GrLightZoneCreate(flags);
        m_zones.push_back(zone);
        return zone;
    }
    void Close(HGrLight light) {
        // The light must have come from Light or Omni: for an unrecorded handle find returns
        // end(), which erase must not be given.
        m_lights.erase(std::find(m_lights.begin(), m_lights.end(), light));
        HandleClose(light);
    }
    // The command records queued on queue 2 since the last call, decoded.
    std::string Take() {
        std::string text = Queue(m_device, 2);
        // Emptying the queue after reading it makes each call report only new commands, which is
        // what lets a test expect "" for a light that was not sent again.
        ArrayClear(&Ptr(m_device)->m_queues[2]);
        return text;
    }
    // The 1 asks for omni lights too. mask receives the slots of this one draw, while used is read
    // and written: it carries the slots the batch already holds from draw to draw. Setting used to
    // 0 starts a new batch.
    int Select(CIGrLightZone* zone, CIGrLightZone* extra, const GrBound& bound, uint32_t* mask, uint32_t* used) {
        return GrLightSelect(m_deviceId, zone, extra, bound, 1, mask, used);
    }
    // The lights whose slots a mask names.
    static std::set<const CIGrLight*> Owners(uint32_t mask) {
        // A slot without an owner would add a null pointer, so a mask naming an empty slot fails
        // the comparison with Of. Being a set, it does not show whether one light sits in two
        // slots.
        std::set<const CIGrLight*> owners;
        for (unsigned s = 0; s < GR_LIGHT_SLOTS; ++s)
            if (mask & (1u << s))
                owners.insert(GrLightGetSlotOwner(s));
        return owners;
    }
    static std::set<const CIGrLight*> Of(std::initializer_list<HGrLight> lights) {
        std::set<const CIGrLight*> set;
        for (HGrLight light : lights)
            set.insert(IGrLightDeref(light));
        return set;
    }

    HGrDevice m_device = nullptr;
    uint32_t m_deviceId = 0;
    std::vector<HGrLight> m_lights;
    std::vector<HGrLightZone> m_zones;
};

const GrBound kModel = Sphere(0, 0, 0, 1);

} // namespace

TEST_F(GrLightTest, ATypeBeyondTheLastIsRefused) {
    AssertCapture capture;
    // Types 0 and 1 are the directional and omni kinds seen in the queued commands, so 2 is the
    // first value out of range.
    EXPECT_FALSE(GrLightCreate(2, 0xFFFFFF, 1));
    EXPECT_TRUE(capture.Saw("type < GR_LIGHTTYPES"));
}

TEST_F(GrLightTest, ColourBytesScaleByIntensityInByteOrder) {
    HGrLight light = Light(GR_LIGHT_DIRECTIONAL, nullptr, 0x000080FF); // bytes 255, 128, 0
    // The lowest byte becomes the first word, and each word is byte / 255 * intensity: 255 gives
    // 2, 128 gives 256 / 255 = 1.00392, and 0 stays 0.
    GrLightSetColor(light, 0x000080FF, 2);
    const float* words = IGrLightDeref(light)->m_record.color;
    EXPECT_FLOAT_EQ(words[0], 2.0f);
    EXPECT_FLOAT_EQ(words[1], 256.0f / 255.0f);
    EXPECT_FLOAT_EQ(words[2], 0.0f);
    uint32_t mask = 0, used = 0;
    ASSERT_TRUE(Select(nullptr, nullptr, kModel, &mask, &used));
    // The values read as three colour words, three zeros, the position or direction, then the near
    // and far range. A directional light has no range and sends inf for both.
    EXPECT_EQ(Take(), "light slot=0 kind=0 values=(2 1.00392 0 0 0 0 0 0 0 inf inf)\n");
}

TEST_F(GrLightTest, ALightIsSentWhenItTakesASlotAndAgainAfterAChange) {
    HGrLight light = Light(GR_LIGHT_DIRECTIONAL);
    const float down[3] = {0, 0, -2};
    // The direction is stored at unit length, so (0, 0, -2) is sent as 0 0 -1.
    GrLightSetDirection(light, down, 0);
    uint32_t mask = 0, used = 0;
    ASSERT_TRUE(Select(nullptr, nullptr, kModel, &mask, &used));
    EXPECT_EQ(Take(), "light slot=0 kind=0 values=(1 1 1 0 0 0 0 0 -1 inf inf)\n");
    EXPECT_EQ(mask, 1u);
    used = 0;
    ASSERT_TRUE(Select(nullptr, nullptr, kModel, &mask, &used));
    // Continues the same batch with a bound 50 units away. A directional light reaches it all the
    // same, and no second command may appear.
    ASSERT_TRUE(Select(nullptr, nullptr, Sphere(50, 0, 0, 3), &mask, &used));
    EXPECT_EQ(Take(), "") << "the slot already holds the light";
    // The change gives up slot 0 and puts it at the front of the order, so the next draw picks
    // slot 0 again and sends the new colour. The low byte 255 is the first word, hence 1 0 0.
    GrLightSetColor(light, 0x0000FF, 1); // blue
    used = 0;
    ASSERT_TRUE(Select(nullptr, nullptr, kModel, &mask, &used));
    EXPECT_EQ(Take(), "light slot=0 kind=0 values=(1 0 0 0 0 0 0 0 -1 inf inf)\n") << "the freed slot went first";
    // Forgetting clears the owners but keeps the order. Slot 0 was used last and stays at the
    // back, so slot 1 is now in front and receives the light.
    GrLightForgetSlots();
    used = 0;
    ASSERT_TRUE(Select(nullptr, nullptr, kModel, &mask, &used));
    EXPECT_EQ(Take(), "light slot=1 kind=0 values=(1 0 0 0 0 0 0 0 -1 inf inf)\n")
        << "sent again after the slots were forgotten, into the least recently used";
}

// The order is the back end's, so it lives as long as a device does: a new device
// after the last one went starts from the start-up order, whatever the earlier
// device's draws left, and sends its lights again.
TEST_F(GrLightTest, TheLastDeviceTakesTheSlotOrderWithIt) {
    Light(GR_LIGHT_DIRECTIONAL);
    uint32_t mask = 0, used = 0;
    ASSERT_TRUE(Select(nullptr, nullptr, kModel, &mask, &used));
    // Forces the light out of slot 0 and into slot 1. The order then differs from the start-up
    // one, without which the check after the device is gone would prove nothing.
    GrLightForgetSlots();
    used = 0;
    ASSERT_TRUE(Select(nullptr, nullptr, kModel, &mask, &used));
    ASSERT_EQ(mask, 1u << 1) << "within the device's life the order is kept";
    for (HGrDevice device : m_devices)
        HandleClose(device);
    // The handles are closed by now, so they must not stay in the fixture's list.
    m_devices.clear();
    ASSERT_EQ(GrDeviceCount(), 0u);
    EXPECT_FALSE(GrLightGetSlotOwner(1));
    uint32_t order[GR_LIGHT_SLOTS];
    GrLightGetSlotOrder(order);
    for (unsigned i = 0; i < GR_LIGHT_SLOTS; ++i)
        EXPECT_EQ(order[i], i);
    // Select and Take work through these two members, so both have to follow the new device. The
    // light was never closed and is drawn again as it is.
    m_device = NewDevice();
    m_deviceId = Ptr(m_device)->m_id;
    Take();
    used = 0;
    ASSERT_TRUE(Select(nullptr, nullptr, kModel, &mask, &used));
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(Take(), "light slot=0 kind=0 values=(1 1 1 0 0 0 0 0 0 inf inf)\n") << "sent to the new device";
}

TEST_F(GrLightTest, ThirtyThreeTouchingLightsOverflowTheBatch) {
    // Directional lights touch every bound, so all 33 are wanted by one draw, one more than the 32
    // bits of a mask can name.
    for (int i = 0; i < 33; ++i)
        Light(GR_LIGHT_DIRECTIONAL);
    uint32_t mask = 0, used = 0;
    EXPECT_FALSE(Select(nullptr, nullptr, kModel, &mask, &used));
    // On failure used comes back with all bits set, which marks the batch as full.
    EXPECT_EQ(used, 0xFFFFFFFFu);
}

TEST_F(GrLightTest, ANewLightTakesTheLeastRecentlyUsedSlotOutsideTheBatch) {
    HGrLightZone zone = Zone(0);
    HGrLight a = Light(GR_LIGHT_DIRECTIONAL, zone), b = Light(GR_LIGHT_DIRECTIONAL, zone);
    uint32_t mask = 0, used = 0;
    ASSERT_TRUE(Select(IGrLightZoneDeref(zone), nullptr, kModel, &mask, &used));
    EXPECT_EQ(Owners(mask), Of({a, b}));
    // Slots 0 and 1 are now the most recently used; slot 2 leads the order. With slot 2
    // used by the batch, a new light takes slot 3.
    HGrLightZone other = Zone(GR_LIGHTZONE_EXCLUSIVE);
    HGrLight c = Light(GR_LIGHT_DIRECTIONAL, other);
    // Starts a batch that claims slot 2 without any light having been drawn into it. The order is
    // 2, 3, and so on up to 0, 1, so the search must step over its first entry and stop at 3.
    used = 1u << 2;
    ASSERT_TRUE(Select(IGrLightZoneDeref(other), nullptr, kModel, &mask, &used));
    EXPECT_EQ(mask, 1u << 3);
    EXPECT_EQ(GrLightGetSlotOwner(3), IGrLightDeref(c));
    uint32_t order[GR_LIGHT_SLOTS];
    GrLightGetSlotOrder(order);
    EXPECT_EQ(order[GR_LIGHT_SLOTS - 1], 3u) << "most recently used last";
}

TEST_F(GrLightTest, ADestroyedLightLeavesItsSlotWithoutOwnerAtTheLeastRecentlyUsedEnd) {
    HGrLight light = Light(GR_LIGHT_DIRECTIONAL);
    uint32_t mask = 0, used = 0;
    ASSERT_TRUE(Select(nullptr, nullptr, kModel, &mask, &used));
    ASSERT_EQ(mask, 1u);
    Close(light);
    // Closing the light must clear the owner at once, since the slot would otherwise keep a
    // pointer to a destroyed light.
    EXPECT_FALSE(GrLightGetSlotOwner(0));
    uint32_t order[GR_LIGHT_SLOTS];
    GrLightGetSlotOrder(order);
    EXPECT_EQ(order[0], 0u);
    // A new light, even one the allocator puts at the same address, is sent.
    Light(GR_LIGHT_DIRECTIONAL);
    used = 0;
    // If a slot were matched by a stale address alone, a new light at that address would count as
    // already held and nothing would be queued.
    ASSERT_TRUE(Select(nullptr, nullptr, kModel, &mask, &used));
    EXPECT_NE(Take().find("light slot=0"), std::string::npos);
}

TEST_F(GrLightTest, ARangedOmniLightOfAPartitionedZoneIsFoundNearbyOnce) {
    HGrLightZone zone = Zone(GR_LIGHTZONE_EXCLUSIVE);
    const float rect[4] = {-1000, -1000, 1000, 1000};
    GrLightZoneSetBounds(zone, rect, 2); // cells of 192 units, lines at -40 and 152
    // The light sits on a grid line in both axes, since -1000 + 5 * 192 = -40. With range 10 it
    // spans -50 to -30 and so falls into cells on both sides.
    HGrLight light = Omni(zone, -40, -40, 10);
    CIGrLight* ptr = IGrLightDeref(light);
    ASSERT_TRUE(ptr->m_entry.part.tags.Head());
    EXPECT_NE(ptr->m_entry.part.tags.Head(), ptr->m_entry.part.tags.Tail()) << "tagged in several cells";
    EXPECT_FALSE(ptr->m_entry.link.IsLinked()) << "not in the list";
    CIGrLightZone* z = IGrLightZoneDeref(zone);
    Take();
    uint32_t mask = 0, used = 0;
    // The bound covers several of the cells the light is tagged in, so the search meets it more
    // than once. It must still take one slot and be sent a single time.
    ASSERT_TRUE(Select(z, nullptr, Sphere(-40, -40, 0, 30), &mask, &used));
    EXPECT_EQ(Owners(mask), Of({light}));
    EXPECT_EQ(Take(), "light slot=0 kind=1 values=(1 1 1 0 0 0 -40 -40 0 0 10)\n") << "sent once";
    // The centres are about 7.1 units apart, within the combined reach of 10 + 1. used is not
    // reset, so this is another draw of the same batch.
    ASSERT_TRUE(Select(z, nullptr, Sphere(-35, -45, 0, 1), &mask, &used));
    EXPECT_EQ(Owners(mask), Of({light}));
    // This bound lies between the lines -40 and 152, in cells the light also reaches. Sharing a
    // cell is therefore not enough: the distance of 100 against a reach of 11 has to rule it out.
    ASSERT_TRUE(Select(z, nullptr, Sphere(60, -40, 0, 1), &mask, &used));
    EXPECT_EQ(mask, 0u) << "100 units away";
    ASSERT_TRUE(GrLightSelect(m_deviceId, z, nullptr, Sphere(-40, -40, 0, 30), 0, &mask, &used));
    EXPECT_EQ(mask, 0u) << "omni lights not asked for";
    // Disabling takes the light out of the grid, and enabling must tag it again from its stored
    // position and range, as neither is set anew.
    GrLightDisable(light);
    EXPECT_FALSE(ptr->m_entry.part.tags.Head());
    GrLightEnable(light);
    EXPECT_TRUE(ptr->m_entry.part.tags.Head());
}

TEST_F(GrLightTest, SettingBoundsAgainKeepsTheLightsOfTheOldGrid) {
    HGrLightZone zone = Zone(GR_LIGHTZONE_EXCLUSIVE);
    const float small[4] = {-1000, -1000, 1000, 1000}, large[4] = {-4000, -4000, 4000, 4000};
    GrLightZoneSetBounds(zone, small, 2);
    HGrLight light = Omni(zone, 10, 10, 10);
    // Replacing the grid drops the cells the light was tagged in, so it has to be entered into the
    // new ones. Otherwise it would still exist but no draw would find it.
    GrLightZoneSetBounds(zone, large, 4);
    EXPECT_TRUE(IGrLightDeref(light)->m_entry.part.tags.Head());
    uint32_t mask = 0, used = 0;
    ASSERT_TRUE(Select(IGrLightZoneDeref(zone), nullptr, Sphere(10, 10, 0, 1), &mask, &used));
    EXPECT_EQ(Owners(mask), Of({light}));
}

TEST_F(GrLightTest, ZonesReachTheirDrawsByKind) {
    // Made before any zone is selected, so it belongs to the global zone. The rows below tell by
    // its presence whether a draw includes that zone.
    HGrLight global = Light(GR_LIGHT_DIRECTIONAL);
    HGrLightZone exclusive = Zone(GR_LIGHTZONE_EXCLUSIVE), plain = Zone(0), extra = Zone(GR_LIGHTZONE_EXCLUSIVE);
    HGrLight inExclusive = Light(GR_LIGHT_DIRECTIONAL, exclusive);
    HGrLight inPlain = Light(GR_LIGHT_OMNI, plain);
    HGrLight inExtra = Light(GR_LIGHT_DIRECTIONAL, extra);
    struct Row {
        const char* name;
        HGrLightZone zone, extra;
        std::set<const CIGrLight*> lights;
    };
    // An exclusive zone shuts the global light out, and an extra zone adds only its own lights. A
    // plain zone brings the global light along.
    const Row rows[] = {
        {"exclusive", exclusive, nullptr, Of({inExclusive})},
        {"exclusive with an extra zone", exclusive, extra, Of({inExclusive, inExtra})},
        {"plain", plain, nullptr, Of({inPlain, global})},
        {"none: the current zone, the global one", nullptr, nullptr, Of({global})},
    };
    for (const Row& row : rows) {
        // Each row starts a new batch, so slots taken for one row do not count against the next.
        uint32_t mask = 0, used = 0;
        ASSERT_TRUE(Select(IGrLightZoneDeref(row.zone), IGrLightZoneDeref(row.extra), kModel, &mask, &used));
        EXPECT_EQ(Owners(mask), row.lights) << row.name;
    }
    // From here a draw that names no zone means plain instead of the global zone, and it still
    // picks up the global light because plain is not exclusive.
    GrLightZoneSelect(plain);
    uint32_t mask = 0, used = 0;
    ASSERT_TRUE(Select(nullptr, nullptr, kModel, &mask, &used));
    EXPECT_EQ(Owners(mask), Of({inPlain, global})) << "the selected zone";
}

TEST_F(GrLightTest, DestroyingTheCurrentZoneMakesTheGlobalZoneCurrent) {
    // The global zone lives only while lights do, so one light is needed for it to exist
    // throughout the test.
    Light(GR_LIGHT_DIRECTIONAL);
    CIGrLightZone* global = GrLightZoneGetGlobalPtr();
    ASSERT_TRUE(global);
    EXPECT_EQ(GrLightZoneGetCurrentPtr(), global);
    // Created directly and not through Zone, because the test closes it itself and teardown must
    // not close it again.
    HGrLightZone zone = GrLightZoneCreate(0);
    GrLightZoneSelect(zone);
    EXPECT_EQ(GrLightZoneGetCurrentPtr(), IGrLightZoneDeref(zone));
    HandleClose(zone);
    EXPECT_EQ(GrLightZoneGetCurrentPtr(), global);
}

TEST_F(GrLightTest, AClonedZoneHoldsACopyOfEveryLightAndTheTemplatesGrid) {
    HGrLightZone zone = Zone(GR_LIGHTZONE_EXCLUSIVE);
    const float rect[4] = {-1000, -1000, 1000, 1000};
    GrLightZoneSetBounds(zone, rect, 2);
    // The four lights cover both ways a zone stores them, the list and the grid, so a clone that
    // copied only one of them would come up short.
    Light(GR_LIGHT_DIRECTIONAL, zone);
    Light(GR_LIGHT_OMNI, zone); // unranged: listed
    Omni(zone, -40, -40, 10);   // ranged: in the grid
    Omni(zone, 500, 500, 20);
    HGrLightZone clone = GrLightZoneClone(zone);
    // Recorded so that teardown closes the clone. The copied lights have no handles in m_lights.
    m_zones.push_back(clone);
    CIGrLightZone* c = IGrLightZoneDeref(clone);
    EXPECT_EQ(c->m_flags, GR_LIGHTZONE_EXCLUSIVE);
    ASSERT_TRUE(c->m_hasPartition);
    EXPECT_EQ(std::vector<float>(c->m_rect, c->m_rect + 4), std::vector<float>(rect, rect + 4));
    // Every light of the clone, by what draws see.
    typedef std::tuple<uint32_t, float, float, float> Seen;
    // Copies are different objects, so lights are compared by their values and not by address. The
    // multiset keeps lights with equal values apart, so a missing or doubled copy changes the
    // result.
    auto seen = [&](CIGrLightZone* z) {
        std::multiset<Seen> lights;
        // The corners of the grid lie about 1414 units from the origin, so a radius of 1500 takes
        // in the whole rectangle.
        const GrBound everywhere = Sphere(0, 0, 0, 1500);
        uint32_t mask = 0, used = 0;
        EXPECT_TRUE(Select(z, nullptr, everywhere, &mask, &used));
        for (const CIGrLight* light : Owners(mask))
            lights.emplace(light->m_record.type, light->m_record.position[0], light->m_record.position[1],
                           light->m_record.farDist);
        return lights;
    };
    const std::multiset<Seen> original = seen(IGrLightZoneDeref(zone));
    // Guards the comparison below, which two empty sets would also pass.
    EXPECT_EQ(original.size(), 4u);
    EXPECT_EQ(seen(c), original);
}

TEST_F(GrLightTest, TheLargestPerDrawCountOfAFrameReachesCounterFive) {
    HGrLightZone zone = Zone(GR_LIGHTZONE_EXCLUSIVE);
    for (int i = 0; i < 3; ++i)
        Light(GR_LIGHT_DIRECTIONAL, zone);
    HGrLightZone one = Zone(GR_LIGHTZONE_EXCLUSIVE);
    Light(GR_LIGHT_DIRECTIONAL, one);
    uint32_t mask = 0, used = 0;
    ASSERT_TRUE(Select(IGrLightZoneDeref(zone), nullptr, kModel, &mask, &used));
    // Both draws share one batch and use 3 lights and then 1. The counter must give 3, the largest
    // single draw, and neither the sum 4 nor the last value 1.
    ASSERT_TRUE(Select(IGrLightZoneDeref(one), nullptr, kModel, &mask, &used));
    // Cleared after the draws and before the frame ends, so the value read next was written by
    // GrDeviceEndFrame.
    GrPerfReset();
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_MAX_LIGHTS, 2), 3u);
    // No draw happened since the last frame end, so a maximum that was not reset would still show
    // 3 here.
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_MAX_LIGHTS, 2), 0u) << "started over";
    EXPECT_EQ(GrLightGetBatchWord(), 0u);
}

TEST_F(GrLightTest, WorldPlacementAndTheOperationsOfTheOtherKind) {
    GrTransformStartup();
    const float move[3] = {10, 0, 0}, axis[3] = {0, 0, 1};
    GrTransformTranslate(GR_TRANSFORM_WORLD, move);
    // The rotation, given last, acts on the point first: (1, 0, 0) turns to (0, -1, 0) and is then
    // moved by 10 to (10, -1, 0).
    GrTransformRotate(GR_TRANSFORM_WORLD, 1.5707964f, axis);
    HGrLight omni = Light(GR_LIGHT_OMNI);
    const float point[3] = {1, 0, 0};
    GrLightSetPosition(omni, point, 1);
    const float* p = IGrLightDeref(omni)->m_record.position;
    EXPECT_NEAR(p[0], 10, 1e-5);
    EXPECT_NEAR(p[1], -1, 1e-5); // the stacks' rotation turns +x to -y
    HGrLight sun = Light(GR_LIGHT_DIRECTIONAL);
    const float east[3] = {3, 0, 0};
    GrLightSetDirection(sun, east, 1);
    // Directions are kept in the same record field as positions. (3, 0, 0) turns to (0, -3, 0) and
    // is scaled to (0, -1, 0); had the move been applied, x would not be 0.
    const float* d = IGrLightDeref(sun)->m_record.position;
    EXPECT_NEAR(d[0], 0, 1e-5) << "rotated, not moved, and made unit length";
    EXPECT_NEAR(d[1], -1, 1e-5);
    // Puts the transform stacks back to their start, so the move and rotation do not carry over
    // into other tests.
    GrTransformStartup();

    AssertCapture capture;
    // A directional light has no range: the call must raise the assertion and also leave the far
    // distance at infinity.
    GrLightSetRange(sun, 0, 5);
    EXPECT_TRUE(capture.Saw("m_type != GR_LIGHT_DIRECTIONAL"));
    EXPECT_EQ(IGrLightDeref(sun)->m_record.farDist, std::numeric_limits<float>::infinity());
    // Since both kinds share the position field, a direction that got through would overwrite the
    // omni light's position, leaving x at 1 or 3 instead of 10.
    GrLightSetDirection(omni, east, 0);
    EXPECT_TRUE(capture.Saw("m_type == GR_LIGHT_DIRECTIONAL"));
    EXPECT_NEAR(IGrLightDeref(omni)->m_record.position[0], 10, 1e-5);
}

} // namespace GrLightTestLocal
