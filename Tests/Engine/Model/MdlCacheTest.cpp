// The model layer's hold on the file records: the last model closed empties the cache
// unless unused records are kept, kept records go once their second is up and ten
// seconds of model time have gathered; and the composite rebuild, which keeps links
// by key and fades a model in again.
#include "Tests/Engine/Model/MdlApiTestUtil.h"

#include <cmath>

namespace MdlCacheTestLocal {

namespace {

class MdlCacheTest : public MdlApiFixture {
protected:
    static ModelTestState State() {
        ModelTestState state;
        ModelGetTestState(&state);
        return state;
    }
};

} // namespace

TEST_F(MdlCacheTest, ClosingTheLastModelEmptiesTheCacheUnlessUnusedRecordsAreKept) {
    FakeClock(1000);
    const std::u16string name = Loose("cached.mdl", MdlTestDesc());
    HModel a = Create(name), b = Create(name);
    EXPECT_EQ(ModelFileCacheCount(), 2u) << "one geometry and one skeleton, shared";
    Close(a);
    EXPECT_EQ(ModelFileCacheCount(), 2u);
    Close(b);
    EXPECT_EQ(ModelFileCacheCount(), 0u);
    EXPECT_EQ(ModelRecordUnusedCount(), 0u);
    EXPECT_EQ(ModelSeams()->materialShutdowns, 1u);

    ModelSetKeepUnused(1);
    HModel kept = Create(name);
    Close(kept);
    EXPECT_EQ(ModelRecordUnusedCount(), 2u);
    EXPECT_EQ(ModelSeams()->materialShutdowns, 1u);
    // Ten seconds of model time purge the records whose second is up.
    SetClock(1999);
    ModelAdvanceTime(5.0f);
    ModelAdvanceTime(5.0f);
    EXPECT_EQ(State().purges, 1u);
    EXPECT_EQ(ModelRecordUnusedCount(), 2u) << "999 ms after the release";
    SetClock(2001);
    ModelAdvanceTime(5.0f);
    EXPECT_EQ(ModelRecordUnusedCount(), 2u) << "five seconds gathered";
    ModelAdvanceTime(5.0f);
    EXPECT_EQ(State().purges, 2u);
    EXPECT_EQ(ModelRecordUnusedCount(), 0u);
    EXPECT_EQ(State().modelTime, 2000000u);
}

// Model time is an unsigned tick count: it wraps, and a step that is not a number,
// negative or longer than a day adds nothing.
TEST_F(MdlCacheTest, ModelTimeWrapsAndIgnoresImpossibleSteps) {
    for (float seconds : {-1.0f, std::nanf(""), 1e9f})
        ModelAdvanceTime(seconds);
    EXPECT_EQ(State().modelTime, 0u);
    for (int i = 0; i < 2148; ++i)
        ModelAdvanceTime(20.0f);
    EXPECT_EQ(State().modelTime, (uint32_t)(2148ull * 2000000ull));
    ModelDisableImpostors(1);
    ModelDisableImpostors(0);
    ModelForceFullDetail(1);
    EXPECT_EQ(State().impostorsDisabled, 0);
    EXPECT_EQ(State().fullDetail, 1);
}

// A composite model gets its geometry from files; the rebuild keeps the links of its
// action points by key and points its skeleton copy at the loaded skeleton's arrays
// again (the combine then replaces those it prunes). A fade-in still running is
// started again.
TEST_F(MdlCacheTest, CompositeRebuildKeepsLinksByKeyAndFadesInAgain) {
    MdlDesc skeleton = MdlTestDesc();
    skeleton.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
    const std::u16string skelName = Loose("body.mdl", skeleton);
    const std::u16string parts[2] = {Loose("head.mdl", MdlTestDesc()), Loose("legs.mdl", MdlTestDesc())};
    HModel model = ModelCreateWithSkeleton(skelName.c_str(), {0, 0, 0}, MODEL_FLAG_MATERIALS_AT_ONCE, nullptr);
    m_models.push_back(model);
    ASSERT_TRUE(model);
    CModel* rec = Rec(model);
    ASSERT_TRUE(rec->m_skel->m_parent) << "a private copy";
    EXPECT_EQ(ModelIsLoaded(model), 0) << "no geometry yet";
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_NO_IMPOSTOR);
    HModel child = Create("hat.mdl", MdlTestDesc());
    ModelLink(model, kKeyB, child, 0);
    rec->m_state |= MODEL_STATE_FADING_IN;

    const char16_t* names[2] = {parts[0].c_str(), parts[1].c_str()};
    uint32_t results[2] = {7, 7};
    ModelSetGeometryFiles(model, 2, names, results);
    EXPECT_EQ(ModelSeams()->combines, 1u) << "every file has content";
    EXPECT_EQ(ModelIsLoaded(model), 0) << "parts without group words give the combine no geosets";
    EXPECT_FALSE(ModelGetFlags(model) & MODEL_FLAG_MATERIALS_AT_ONCE) << "faded in again";
    EXPECT_EQ(ModelGetStateFlags(model) & MODEL_STATE_LOD_MASK, 1u);
    EXPECT_EQ(rec->m_skel->m_s.m_sequences, rec->m_skel->m_parent->m_s.m_sequences) << "re-derived";
    ASSERT_EQ(rec->m_actionPointCount, 3u);
    ASSERT_TRUE(rec->m_actionPoints[1].links);
    EXPECT_EQ(rec->m_actionPoints[1].links->Data()[0], Rec(child));
    EXPECT_TRUE(ModelGetFlags(child) & MODEL_FLAG_LINKED);
    EXPECT_TRUE(ModelGetFlags(model) & MODEL_FLAG_DIRTY);

    // A file without content leaves the combine out.
    MdlDesc empty = MdlTestDesc();
    empty.geometry.geosets.clear();
    const std::u16string hollow = Loose("hollow.mdl", empty);
    const char16_t* some[2] = {parts[0].c_str(), hollow.c_str()};
    ModelSetGeometryFiles(model, 2, some, nullptr);
    EXPECT_EQ(ModelSeams()->combines, 1u);
    EXPECT_EQ(Rec(child)->m_refCount.load(), 2) << "still linked";
}

} // namespace MdlCacheTestLocal
