// Model file records: instances and the unused list with its expiry (also across a
// wrap of the millisecond clock), the reuse of a record taken again in time, and the
// skeleton copies of composite models with the rule that a copy frees only what it
// owns (ASan sees any double free or leak).
#include "Tests/Engine/Model/MdlLoadFixture.h"

namespace MdlRecordTestLocal {

namespace {

// Checks when loaded geometry and skeleton records are kept, reused and freed. A load hands back a
// geometry record `g` and a skeleton record `s`, each counting its own instances: acquire adds
// one, and giving back the last either parks the record in the unused list (false) or destroys it
// at once (true). Parked records go when a purge finds their time up or when the list is emptied.
// Skeleton copies hold an instance on the record they came from, so the counts asserted here also
// show whether a copy has let go of its source.
class MdlRecordTest : public MdlLoadFixture {};

TEST_F(MdlRecordTest, AReleasedRecordSurvivesItsSecondAndGoesAtTheFirstPurgeAfterIt) {
    // Once far from the wrap, once where the second runs across it.
    for (uint32_t start : {100000u, 0xFFFFFC00u}) {
        SCOPED_TRACE(start);
        FakeClock(start);
        const std::u16string name = Loose("expiry.mdl", MdlDescSample());
        Loaded a = Load(name);
        ModelRecordAcquire(a.g);
        ModelRecordRelease(a.g, false);
        EXPECT_TRUE(ModelFileIsLoaded(name.c_str()));
        // With start 100000 the record is released at 100000 and survives purges at 100999 and
        // 101000; the one at 101001 removes it, so more than 1000 ms must have passed.
        SetClock(start + 999);
        ModelPurgeExpired();
        EXPECT_TRUE(ModelFileIsLoaded(name.c_str()));
        SetClock(start + 1000);
        ModelPurgeExpired();
        EXPECT_TRUE(ModelFileIsLoaded(name.c_str())) << "due, but not yet past";
        SetClock(start + 1001);
        ModelPurgeExpired();
        EXPECT_FALSE(ModelFileIsLoaded(name.c_str()));
        EXPECT_EQ(ModelRecordUnusedCount(), 0u);
        // The next round loads the same name again. The skeleton was never acquired, so it never
        // entered the unused list and no purge here takes it.
        ModelFileCacheReset();
    }
}

TEST_F(MdlRecordTest, ThePurgeStopsAtTheFirstRecordWhoseSecondIsNotUp) {
    FakeClock(5000);
    Loaded first = Load(Loose("first.mdl", MdlDescSample()));
    Loaded second = Load(Loose("second.mdl", MdlDescSample()));
    ModelRecordAcquire(first.g);
    ModelRecordAcquire(second.g);
    ModelRecordRelease(first.g, false);
    SetClock(5500);
    ModelRecordRelease(second.g, false);
    // At 6200 the first record has waited 1200 ms and goes, while the second, released at 5500,
    // has waited 700 and stays. At 6501 it has waited 1001 and goes too.
    SetClock(6200);
    ModelPurgeExpired();
    EXPECT_EQ(ModelRecordUnusedCount(), 1u);
    SetClock(6501);
    ModelPurgeExpired();
    EXPECT_EQ(ModelRecordUnusedCount(), 0u);
}

TEST_F(MdlRecordTest, ARecordTakenAgainWithinItsSecondIsReusedWithoutARead) {
    FakeClock(1000);
    const std::u16string name = Loose("again.mdl", MdlDescSample());
    Loaded a = Load(name);
    ModelRecordAcquire(a.g);
    ModelRecordAcquire(a.s);
    ModelRecordRelease(a.g, false);
    ModelRecordRelease(a.s, false);
    EXPECT_EQ(ModelRecordUnusedCount(), 2u);
    // The file is gone from the disk: only the cache can answer.
    ASSERT_TRUE(TestWriteFile(TestTempDir() + "/again.mdl", "gone"));
    SetClock(1500);
    Loaded b = Load(name);
    EXPECT_EQ(b.g, a.g);
    EXPECT_EQ(b.s, a.s);
    ModelRecordAcquire(b.g);
    ModelRecordAcquire(b.s);
    // Acquiring takes both records out of the unused list, which is why the purge at 9000, long
    // past their old limit of 2000, leaves them alone.
    EXPECT_EQ(ModelRecordUnusedCount(), 0u);
    EXPECT_EQ(b.g->m_geoCount, 2u);
    SetClock(9000);
    ModelPurgeExpired();
    EXPECT_TRUE(ModelFileIsLoaded(name.c_str()));
    ModelRecordRelease(b.g, true);
    // The skeleton is still held here, so the answer follows the geometry record alone.
    EXPECT_FALSE(ModelFileIsLoaded(name.c_str())) << "destroyed at once";
    ModelRecordRelease(b.s, false);
}

TEST_F(MdlRecordTest, ReleasingARecordThatIsAlreadyUnusedIsReported) {
    FakeClock(1000);
    Loaded a = Load(Loose("twice.mdl", MdlDescSample()));
    ModelRecordAcquire(a.g);
    ModelRecordRelease(a.g, false);
    AssertCapture capture;
    // A record in the unused list has no instance left to give back.
    ModelRecordRelease(a.g, false);
    EXPECT_TRUE(capture.Saw("m_instanceCount"));
    // The refused release must not queue the record a second time.
    EXPECT_EQ(ModelRecordUnusedCount(), 1u);
}

TEST_F(MdlRecordTest, DestroyingACopyFreesNothingItSharesAndGivesBackItsInstance) {
    Loaded a = Load(Loose("shared.mdl", MdlDescSample()));
    ModelRecordAcquire(a.s);
    CModelSkeletonRecord* copy = ModelSkeletonCopy(a.s);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->m_parent, a.s);
    // One instance is the test's own, the other belongs to the copy.
    EXPECT_EQ(a.s->m_instanceCount, 2u);
    EXPECT_EQ(copy->m_s.m_sequences, a.s->m_s.m_sequences);
    EXPECT_EQ(copy->m_s.m_bones, a.s->m_s.m_bones);
    // The copy takes an array of its own, which it frees; the shared ones stay.
    copy->m_s.m_actionPoints = (MdlActionPoint*)MemNew(sizeof(MdlActionPoint));
    // The action point array now differs from the parent's, while sequences and bones are still
    // the parent's pointers. Only the former may be freed.
    delete copy;
    EXPECT_EQ(a.s->m_instanceCount, 1u);
    // These reads go through the parent's arrays, so they would touch freed memory if the delete
    // had taken a shared one.
    ASSERT_EQ(a.s->m_s.m_seqCount, 2u);
    EXPECT_EQ(a.s->m_s.m_sequences[1].id, 20u);
    EXPECT_EQ(a.s->m_s.m_bones[0].keys->positionKeys, 2u);
    EXPECT_EQ(a.s->m_s.m_actionPoints[0].key, 0x64B0B3FAu);
    ModelRecordRelease(a.s, true);
}

TEST_F(MdlRecordTest, ACopyOfACopyIsReportedAndCopiesTheLoadedSkeleton) {
    Loaded a = Load(Loose("copies.mdl", MdlDescSample()));
    ModelRecordAcquire(a.s);
    CModelSkeletonRecord* copy = ModelSkeletonCopy(a.s);
    AssertCapture capture;
    CModelSkeletonRecord* second = ModelSkeletonCopy(copy);
    EXPECT_TRUE(capture.Saw("!m_parent"));
    ASSERT_TRUE(second);
    // The new copy hangs on the loaded skeleton and not on the first copy, so parent links stay
    // one level deep and the two copies can be deleted in either order.
    EXPECT_EQ(second->m_parent, a.s);
    delete second;
    delete copy;
    EXPECT_EQ(a.s->m_instanceCount, 1u);
    ModelRecordRelease(a.s, true);
}

TEST_F(MdlRecordTest, ReDerivingAfterTheLoadedSkeletonChangedMakesTheCopyUseTheNewArrays) {
    MdlDesc anim = MdlDescSample();
    MdlDesc desc = MdlDescSample();
    desc.mergedAnimFiles = {u"anim.mdl"};
    // The animation file has to be on disk before the composite is loaded, because that load fills
    // the lineage from it.
    Loose("anim.mdl", anim);
    Loaded a = Load(Loose("composite.mdl", desc));
    ASSERT_EQ(a.s->m_lineageCount, 1u);
    ASSERT_TRUE(a.s->m_lineage[0]);
    CModelSkeletonRecord* animRecord = a.s->m_lineage[0];
    ModelRecordAcquire(a.s);
    CModelSkeletonRecord* copy = ModelSkeletonCopy(a.s);
    ASSERT_EQ(copy->m_lineageCount, 1u);
    // A lineage entry of a copy is itself a copy, with the animation file's record as its parent.
    CModelSkeletonRecord* entry = copy->m_lineage[0];
    EXPECT_EQ(entry->m_parent, animRecord);
    EXPECT_EQ(animRecord->m_instanceCount, 2u) << "the loaded skeleton's lineage and the copy's entry";

    // The loaded skeleton takes new sequences; the old array is the copy's alone now.
    ModelSequence* fresh = (ModelSequence*)MemNew(2 * sizeof(ModelSequence));
    memcpy(fresh, a.s->m_s.m_sequences, 2 * sizeof(ModelSequence));
    fresh[0].id = 77;
    a.s->m_s.m_sequences = fresh;
    // Until this call the copy still points at the replaced array, which nobody else refers to any
    // more, so it must be freed here or it leaks.
    ModelSkeletonRederive(copy);
    EXPECT_EQ(copy->m_s.m_sequences, fresh);
    EXPECT_EQ(copy->m_s.m_sequences[0].id, 77u);
    EXPECT_EQ(copy->m_parent, a.s);
    EXPECT_EQ(copy->m_lineage[0], entry) << "the entry is kept";
    EXPECT_EQ(entry->m_parent, animRecord);
    EXPECT_EQ(entry->m_s.m_bones, animRecord->m_s.m_bones);
    // Deriving again takes no further instances: both counts stay at 2.
    EXPECT_EQ(a.s->m_instanceCount, 2u);
    EXPECT_EQ(animRecord->m_instanceCount, 2u);
    delete copy;
    EXPECT_EQ(a.s->m_instanceCount, 1u);
    // The copy's entry waits as unused and holds the animation file until it goes.
    EXPECT_EQ(animRecord->m_instanceCount, 2u);
    // Empties the list without waiting for the clock. The entry's end gives back its instance on
    // the animation record, 2 to 1, and the loaded skeleton's lineage holds the one left.
    ModelRecordDestroyUnused();
    EXPECT_EQ(animRecord->m_instanceCount, 1u);
    ModelRecordRelease(a.s, true);
}

TEST_F(MdlRecordTest, TheGeometryTeardownClosesEachGeosetHandleOnceEvenWhenLevelsShareIt) {
    const std::u16string name = Loose("handles.mdl", MdlDescSample());
    Loaded a = Load(name);
    ASSERT_EQ(a.g->m_geoCount, 2u);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t indices[3] = {0, 1, 2};
    HGrGeoset shared = GrGeosetCreate(3, GR_FVF_POSITION, positions, 3, indices, 0);
    ASSERT_TRUE(shared);
    a.g->m_geoHandles[0] = shared;
    a.g->m_geoHandles[2] = shared;
    // Slots 0 and 2 hold the same handle and must lead to one close between them; the duplicate in
    // slot 4 needs a close of its own. The record owns them all now, so the test closes none.
    a.g->m_geoHandles[4] = (HGrGeoset)HandleDuplicate(shared);
    AssertCapture capture;
    ModelRecordAcquire(a.g);
    ModelRecordRelease(a.g, true);
    // The streamed text is evaluated only on failure, so `front()` is not called on an empty list.
    EXPECT_TRUE(capture.Reports().empty()) << capture.Reports().front().expression;
    EXPECT_FALSE(ModelFileIsLoaded(name.c_str()));
}

TEST_F(MdlRecordTest, TheLayerTableIsSplitIntoSevenArraysOfOneStep) {
    uint32_t block[7 * 3];
    uint32_t* tables[MODEL_LAYER_ARRAYS];
    ModelSplitLayerTable(tables, block, 3);
    EXPECT_EQ(tables[0], block);
    // Array k starts at k * 3, so offset 18 is array 6, the last of the seven. Only addresses are
    // compared, so the block needs no contents.
    EXPECT_EQ(tables[MODEL_LAYER_TEXINDEX], block + 18);
}

TEST_F(MdlRecordTest, ANewSkeletonHasTheDefaultCylinders) {
    CModelSkeletonRecord* skeleton = ModelSkeletonRecordCreate(u"fresh");
    for (const auto& cylinder : skeleton->m_s.m_cylinders) {
        EXPECT_EQ(cylinder[0], 36.0f);
        EXPECT_EQ(cylinder[1], 72.0f);
        EXPECT_EQ(cylinder[2], 0.0f);
    }
    EXPECT_EQ(std::u16string(skeleton->GetName()), u"fresh");
    // Created directly and never acquired, so it is deleted rather than released.
    delete skeleton;
}

} // namespace

} // namespace MdlRecordTestLocal
