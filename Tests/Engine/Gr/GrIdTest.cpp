// Ids of the graphics core: reuse, kinds behind handles, the per-device record of
// realised ids and the commands it sends (free, residency, texture updates).
#include "Tests/Engine/Gr/GrTestFixture.h"

#include <memory>

namespace GrIdTestLocal {

namespace {

// Holds the object on the heap so that a test can end its life with reset(): the object's
// destructor is what releases the id, and the tests choose the order of those releases.
std::unique_ptr<GrTestIdObject> NewIdObject(uint32_t kind) {
    auto object = std::make_unique<GrTestIdObject>();
    GrIdAssign(object.get(), kind);
    return object;
}

} // namespace

TEST_F(GrTest, ReleasedIdsComeBackLastReleasedFirst) {
    std::vector<std::unique_ptr<GrTestIdObject>> objects;
    for (int i = 0; i < 10; ++i)
        objects.push_back(NewIdObject(DDI_KIND_GEOSET));
    // Copied out before the resets, since the objects are gone when the ids are compared. The
    // fifth is released first and the ninth last, so the next two objects get the ninth's id and
    // then the fifth's.
    const uint32_t fifth = objects[4]->m_id, ninth = objects[8]->m_id;
    objects[4].reset();
    objects[8].reset();
    EXPECT_FALSE(GrIdMgrIsValid(DDI_KIND_GEOSET, fifth));
    auto first = NewIdObject(DDI_KIND_GEOSET);
    auto second = NewIdObject(DDI_KIND_GEOSET);
    EXPECT_EQ(first->m_id, ninth);
    EXPECT_EQ(second->m_id, fifth);
    EXPECT_EQ(GrIdDerefId(DDI_KIND_GEOSET, fifth), second.get());
}

// A fresh process: no id of any kind has been handed out yet.
TEST(GrIdFresh, TheFirstObjectOfEveryKindGetsIdOne) {
    // The statement runs in a child process, where a failed EXPECT would not reach the parent. The
    // exit code carries the answer instead: 0 when all kinds gave id 1, 3 otherwise.
    EXPECT_EXIT(
        {
            bool allOne = true;
            for (uint32_t kind = 0; kind < DDI_IDS; ++kind) {
                GrTestIdObject object;
                GrIdAssign(&object, kind);
                allOne = allOne && object.m_id == 1 && object.m_type == kind;
            }
            exit(allOne ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(GrTest, AWrongKindBehindAHandleIsLoggedAndReported) {
    GrTestIdObject* geoset = new GrTestIdObject; // the handle owns it
    GrIdAssign(geoset, DDI_KIND_GEOSET);
    // The handle carries the device's type name and key while the object behind it is a geoset, so
    // the kind stored in the object is what gives it away.
    void* handle = HandleCreate(geoset, "HGrDevice", GR_KEY_DEVICE, nullptr, nullptr);
    {
        AssertCapture capture;
        EXPECT_EQ(GrDeviceGetMetric((HGrDevice)handle, GR_METRIC_SHADER_DETAIL), 0u);
        EXPECT_TRUE(capture.Saw("ptr->m_type == type"));
    }
    EXPECT_TRUE(Logged("Unexpected type on id object.  Expected 1, got 4.\n"));
    EXPECT_EQ(geoset->m_type, DDI_KIND_GEOSET) << "never used as a device";
    HandleClose(handle);
}

TEST_F(GrTest, AReleasedIdDereferencesToNullWithALogLine) {
    auto object = NewIdObject(DDI_KIND_SHADER);
    // Read while the object lives, because the lookup below needs the number after its owner is
    // gone.
    const uint32_t id = object->m_id;
    object.reset();
    AssertCapture capture;
    EXPECT_EQ(GrIdDerefId(DDI_KIND_SHADER, id), nullptr);
    EXPECT_TRUE(capture.Saw("ptr"));
    EXPECT_TRUE(Logged("Dereferenced id object of type 7 is null.\n"));
}

TEST(GrIdDeath, TheDestructorChecksThatIdAndKindAgree) {
    // Id 5 makes the left side of the check true while the kind is still out of range on the
    // right, so the two sides disagree when the destructor runs.
    EXPECT_ASSERT_DEATH(
        {
            GrTestIdObject object;
            object.m_id = 5; // an id without a kind
        },
        "(m_id != DDI_INVALID_ID) == (m_type < DDI_IDS)");
}

TEST_F(GrTest, FreeingAnIdReachesOnlyTheDevicesThatRealisedIt) {
    HGrDevice a = NewDevice(), b = NewDevice(), c = NewDevice();
    auto unrealised = NewIdObject(DDI_KIND_TEXTURE);
    auto realised = NewIdObject(DDI_KIND_TEXTURE);
    // Only a and c record the id; b stays without it and must see no free command.
    GrIdMarkDdiId(Ptr(a)->m_id, DDI_KIND_TEXTURE, realised->m_id);
    GrIdMarkDdiId(Ptr(c)->m_id, DDI_KIND_TEXTURE, realised->m_id);
    unrealised.reset();
    for (HGrDevice device : {a, b, c})
        EXPECT_EQ(Queue(device, 0), "");
    const uint32_t id = realised->m_id;
    realised.reset();
    const std::string freeLine = "free kind=10 id=" + std::to_string(id) + "\n";
    EXPECT_EQ(Queue(a, 0), freeLine);
    EXPECT_EQ(Queue(b, 0), "");
    EXPECT_EQ(Queue(c, 0), freeLine);
    // The bits were cleared: the id, handed out again and freed, sends nothing.
    auto again = NewIdObject(DDI_KIND_TEXTURE);
    EXPECT_EQ(again->m_id, id);
    // The free lines from above still stand in both queues. Flushing them and dropping the sent
    // text with Sent() lets the empty queues below speak for the second release alone.
    GrDeviceFlush(a);
    GrDeviceFlush(c);
    Sent();
    again.reset();
    EXPECT_EQ(Queue(a, 0), "");
    EXPECT_EQ(Queue(c, 0), "");
}

TEST_F(GrTest, ResidencyTakesIdsByLayerMaskUnlessThereAreManyIds) {
    struct Case {
        const char* what;
        std::vector<uint32_t> ids;
        uint32_t mask;
        const char* words;
    } cases[] = {
        {"three ids, mask 0b101", {1, 2, 3}, 0x5, "0xa"},
        {"an invalid id is skipped", {DDI_INVALID_ID, 2, 3}, 0x7, "0xc"},
        {"40 ids ignore the mask", {}, 0, "0xfffffffe 0x1ff"},
    };
    // Ids 1 to 31 fill word 0 except for bit 0, giving 0xfffffffe, and ids 32 to 40 set nine bits
    // of word 1, giving 0x1ff. With mask 0 obeyed, nothing would be set.
    for (uint32_t id = 1; id <= 40; ++id)
        cases[2].ids.push_back(id);
    for (const Case& c : cases) {
        // A device of its own for each case keeps the bits of one case out of the next one's
        // words.
        HGrDevice device = NewDevice();
        Sent();
        const uint32_t deviceId = Ptr(device)->m_id;
        // The return value is the number of ids passed in, also when the mask or an invalid id
        // leaves some unmarked. In the first case mask 0b101 takes ids 1 and 3, so the word is 2 +
        // 8 = 0xa, yet the answer is 3.
        EXPECT_EQ(GrIdMarkResident(deviceId, (unsigned)c.ids.size(), c.ids.data(), c.mask, 0), c.ids.size());
        GrDeviceQueueFlush(Ptr(device));
        const unsigned words = c.ids.size() == 40 ? 2 : 1;
        EXPECT_EQ(Sent(), "residency count=" + std::to_string(words) + " words=(" + c.words + ")\n") << c.what;
    }
}

TEST_F(GrTest, ResidencyIsSentOnlyOnceGrownAndThenWithItsZeroWords) {
    HGrDevice device = NewDevice();
    Sent();
    EXPECT_EQ(GrDeviceQueueFlush(Ptr(device)), 1);
    EXPECT_EQ(Sent(), "") << "a set never grown sends nothing";
    // Id 33 is bit 1 of word 1, so the set grows to two words and the untouched word 0 goes out as
    // 0x0.
    const uint32_t id = 33;
    GrIdMarkResident(Ptr(device)->m_id, 1, &id, 1, 0);
    GrDeviceQueueFlush(Ptr(device));
    EXPECT_EQ(Sent(), "residency count=2 words=(0x0 0x2)\n");
    GrDeviceQueueFlush(Ptr(device));
    EXPECT_EQ(Sent(), "residency count=2 words=(0x0 0x0)\n") << "cleared, not shrunk";
}

TEST_F(GrTest, TextureUpdatesReachOnlyDevicesHoldingTheTexture) {
    HGrDevice a = NewDevice(), b = NewDevice();
    const uint32_t rect[4] = {1, 2, 30, 40};
    GrIdQueueTextureUpdate(7, rect);
    EXPECT_EQ(Queue(a, 1) + Queue(b, 1), "") << "no device has realised any texture";
    GrIdMarkDdiId(Ptr(b)->m_id, DDI_KIND_TEXTURE, 7);
    GrIdMarkDdiId(Ptr(a)->m_id, DDI_KIND_TEXTURE, 8);
    GrIdQueueTextureUpdate(7, rect);
    // The same rectangle is queued twice on purpose: both lines are expected in b's queue, as
    // equal updates are not merged.
    GrIdQueueTextureUpdate(7, rect);
    EXPECT_EQ(Queue(a, 1), "");
    EXPECT_EQ(Queue(b, 1), "texture-update texture=7 x0=1 y0=2 x1=30 y1=40\n"
                           "texture-update texture=7 x0=1 y0=2 x1=30 y1=40\n");
}

} // namespace GrIdTestLocal
