// A cloth end to end: a 16 x 16 grid hanging from its locked top row is written into a
// delivered model file, expanded by the loader on first use (which gives it a reduced
// level), loaded, built and drawn at rest; the decoded stream must equal the golden text
// beside this file (Golden/ClothModel.txt). The reduced level the build hands to the
// graphics core must rebuild every vertex it drops from its transition.
// QV_UPDATE_GOLDEN=1 writes the golden anew (read the difference before committing it).
#include "Engine/Gr/GrClothLocal.h"
#include "Tests/Engine/Model/MdlRenderFixture.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MdlClothEndToEndTestLocal {

namespace {

using MdlClothEndToEndTest = MdlRenderFixture;

constexpr unsigned kSide = 16;
constexpr uint32_t kFileId = 0x2468;

// The flat grid in the x-y plane, 2 units a quad, its top row first and locked to bone 0.
MdlDescCloth GridCloth() {
    MdlDescCloth c;
    c.record.material = 1;
    c.record.scale = 1;
    c.record.rigidness = 4;
    c.record.texSets = 1;
    c.record.vertices = (kSide + 1) * (kSide + 1);
    c.a = {1}; // one bone group of one transform, bone 0
    c.b = {0};
    c.lockedValues.assign(kSide + 1, 0);
    for (unsigned y = 0; y <= kSide; ++y) {
        for (unsigned x = 0; x <= kSide; ++x) {
            const float v[5] = {2.0f * (float)x - kSide, kSide - 2.0f * (float)y, 0.0f, (float)x / kSide,
                                (float)y / kSide};
            c.vertices.append((const char*)v, sizeof v);
        }
    }
    c.indices = MdlGridIndices(kSide);
    for (unsigned v = kSide + 1; v < (kSide + 1) * (kSide + 1); v += 5)
        c.weightRecords.push_back({(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(40 + v % 200)});
    return c;
}

} // namespace

TEST_F(MdlClothEndToEndTest, AGridClothExpandedOnFirstUseDrawsAtRestAndRebuildsItsDroppedVertices) {
    // Everything in the archive: the texture too, named by its pseudo-path.
    const std::vector<uint8_t> dds = DdsWrite(DdsDxtSpec("DXT1", 4, 4, 1), ImgFileBytes(8, 0x55));
    WriteStream(kFileId + 1, 0, std::string(dds.begin(), dds.end()));
    MdlDesc d = MdlTestDesc();
    d.textures = {PseudoPath(kFileId + 1)};
    for (MdlDescVertex& v : d.geometry.geosets[0].vertices)
        v.normal[0] = 32767, v.normal[1] = 16383; // +z, as a delivered file packs it
    d.geometry.cloths = {GridCloth()};
    d.riffType = MDL_RIFF_TYPE;
    WriteStream(kFileId, MDL_STREAM_PACKED, MdlWritePackedFile(d));
    ASSERT_FALSE(FileArchiveExists(nullptr, kFileId, MDL_STREAM_EXPANDED));
    s_log.clear();
    HModel model = Create(PseudoPath(kFileId), 0, {0, 0, 100});
    for (const std::string& line : s_log)
        ADD_FAILURE() << "logged: " << line;
    ASSERT_EQ(ModelIsLoaded(model), 1);
    EXPECT_TRUE(FileArchiveExists(nullptr, kFileId, MDL_STREAM_EXPANDED)) << "expanded by the loader";
    ASSERT_TRUE(WaitForMaterials(model));
    Sent();
    ASSERT_TRUE(ModelGetGrModel(model));
    GrExpectGolden("Tests/Engine/Model/Golden", "ClothModel", DrawAtRest(model, "cloth"));

    // Level 1 and back: each vertex level 1 lacks is rebuilt from its transition
    // where it was.
    ASSERT_TRUE(Rec(model)->m_iCloths);
    HGrCloth cloth = Rec(model)->m_iCloths[0];
    CIGrCloth* c = IGrClothDeref(cloth);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->m_numLodLevels, 2u) << "the expansion gave the cloth a reduced level";
    const unsigned all = c->m_cps[0].GetPositionCount(), kept = c->m_cps[1].GetPositionCount();
    ASSERT_EQ(all, (kSide + 1) * (kSide + 1));
    ASSERT_LT(kept, all);
    ASSERT_GE(kept, kSide + 1) << "every locked vertex is in level 1";
    const std::vector<MathVec3> before(c->m_cps[0].m_positions.begin(), c->m_cps[0].m_positions.end());
    float spread = 0;
    for (const MathVec3& p : before)
        spread = std::max(spread, std::fabs(p.x) + std::fabs(p.y));
    ASSERT_GE(spread, (float)kSide) << "the cloth holds its grid's positions";
    GrClothSetLod(cloth, 1);
    GrClothSetLod(cloth, 0);
    for (unsigned i = kept; i < all; ++i) {
        const MathVec3 &p = c->m_cps[0].m_positions.Data()[i], &q = before[i];
        const float distance =
            std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
        EXPECT_LT(distance, 1e-5f) << "vertex " << i;
    }
}

} // namespace MdlClothEndToEndTestLocal
