// Texture handle objects: shared or per-handle objects, the private copy before a
// write, and the destroy notification.
#include "Tests/Engine/Gr/GrTestFixture.h"

namespace GrTextureRefTestLocal {

// Flags of 0 make the texture read-only. Both handles then resolve to one object, and m_owners
// counts objects on the data rather than handles, so it stays at 1 until the last handle closes.
TEST_F(GrTest, AReadOnlyTextureSharesItsHandleObject) {
    GrFakeTextureData* data = nullptr;
    HGrTexture first = GrNewFakeTexture(0, &data);
    HGrTexture second = GrTextureRefCreate(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(GrTextureDeref(second), GrTextureDeref(first));
    EXPECT_EQ(data->m_owners, 1);
    HandleClose(first);
    EXPECT_EQ(data->m_owners, 1) << "the second handle keeps the object";
    HandleClose(second);
}

TEST_F(GrTest, AModifiableTextureGivesEachHandleItsOwnObjectOverTheSameData) {
    GrFakeTextureData* data = nullptr;
    HGrTexture first = GrNewFakeTexture(GR_TEXTURE_ENABLE_MODIFICATION, &data);
    HGrTexture second = GrTextureRefCreate(first);
    ASSERT_TRUE(second);
    CIGrTexture* a = GrTextureDeref(first);
    CIGrTexture* b = GrTextureDeref(second);
    // Here GrTextureRefCreate makes a second object over the same data, so one handle can later be
    // moved to other data without disturbing the first.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->m_data, b->m_data);
    EXPECT_EQ(data->m_owners, 2);
    EXPECT_EQ(data->m_readOnlyOwners, 1) << "only the first object was made read-only";
    EXPECT_EQ(GrTextureGetDdiId(b), data->m_id);
    HandleClose(first);
    HandleClose(second);
}

TEST_F(GrTest, MakingDataPrivateMovesTheHandleToACloneUnlessTheDataSaysNo) {
    GrFakeTextureData* data = nullptr;
    HGrTexture first = GrNewFakeTexture(GR_TEXTURE_ENABLE_MODIFICATION, &data);
    HGrTexture second = GrTextureRefCreate(first);
    CIGrTexture* b = GrTextureDeref(second);
    // The baseline lets the checks below count only the copies this test causes.
    const uint32_t copies = GrTextureGetPrivateCopyCount();

    data->m_prepareAnswer = 1; // the data can be written in place
    GrTextureMakePrivate(b);
    EXPECT_EQ(b->m_data, data);
    EXPECT_EQ(GrTextureGetPrivateCopyCount(), copies);

    // The object b stays the same and only its m_data is replaced. Its share of the old data goes
    // with it, so the two owners become one on each side.
    data->m_prepareAnswer = 0;
    GrTextureMakePrivate(b);
    ASSERT_NE(b->m_data, data);
    auto* clone = (GrFakeTextureData*)b->m_data;
    EXPECT_EQ(clone->m_clonedFrom, data);
    EXPECT_EQ(clone->m_flags, data->m_flags);
    EXPECT_EQ(clone->m_owners, 1);
    EXPECT_EQ(data->m_owners, 1) << "the first handle still uses the old data";
    EXPECT_NE(clone->m_id, data->m_id);
    EXPECT_EQ(GrTextureGetPrivateCopyCount(), copies + 1);
    HandleClose(first);
    HandleClose(second);
}

namespace {
// The notification lambda captures nothing, so it can record its calls only in static storage.
std::vector<uintptr_t> s_destroyed;
} // namespace

TEST_F(GrTest, DestroyingAHandleObjectCallsItsNotificationWithTheUserValue) {
    s_destroyed.clear();
    GrFakeTextureData* data = nullptr;
    HGrTexture texture = GrNewFakeTexture(0, &data);
    GrTextureSetDestroyProc(
        GrTextureDeref(texture), [](uintptr_t value) { s_destroyed.push_back(value); }, 0x1234);
    // The id is read before the close because data is gone afterwards.
    const uint32_t id = data->m_id;
    HandleClose(texture);
    EXPECT_EQ(s_destroyed, std::vector<uintptr_t>({0x1234}));
    EXPECT_FALSE(GrIdMgrIsValid(DDI_KIND_TEXTURE, id)) << "the last owner left and the data went with it";
}

TEST_F(GrTest, AHandleThatIsNoTextureIsReported) {
    // A live handle of another type is used, so the report comes from the type and not from a null
    // or closed handle.
    HGrDevice device = NewDevice();
    AssertCapture capture;
    EXPECT_EQ(GrTextureRefCreate((HGrTexture)device), nullptr);
    EXPECT_TRUE(capture.Saw("texturePtr"));
}

} // namespace GrTextureRefTestLocal
