// A composite character end to end: a skeleton file of four bones (root, body, head and
// a cape bone) with a two-second sway, and three geometry files made for it (a head
// and a body that meet at a neck seam, and a cape that is one cloth), all in the test
// archive. ModelCreateWithSkeleton and ModelSetGeometryFiles combine them; the model is
// animated for 60 frames of 1/60 s on the Direct3D 9 stand-in's rasteriser, and frames
// 0 and 59 equal Golden/Composite-<frame>.png. The head turns against the body, so a
// neck whose two sides followed different bones would open: every column across the
// neck must be covered from the top of the head down to the body.
//
// The same model shows its diagnostic views: with effect kind 6 every vertex in the
// colour of its bone (Golden/Composite-bones.png), with kind 5 the normal lines, where
// the two output copies of a seam vertex (texture coordinates apart) draw one line, and
// a new combine brings lines of its own.
//
// The mend: two pieces of 40,000 vertices in one material would wrap 16-bit indices in
// one output geoset; drawn, they must show two whole squares and nothing between them
// (Golden/Composite-large.png).
//
// QV_UPDATE_GOLDEN=1 writes the pictures anew (look at them before committing).
#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Engine/Model/MdlTexLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <cmath>
#include <cstring>

namespace MdlCompositeEndToEndTestLocal {

namespace {

constexpr uint32_t kSkeletonId = 0x7301, kHeadId = 0x7302, kBodyId = 0x7303, kCapeId = 0x7304;
constexpr uint32_t kLargeSkeletonId = 0x7305, kLargeIds[2] = {0x7306, 0x7307};
constexpr uint32_t kSkinId = 0x7311, kCapeTextureId = 0x7312;
constexpr uint32_t kSequence = 10;
constexpr unsigned kFrames = 60;
constexpr float kFrameSeconds = 1.0f / 60;
constexpr uint32_t kBackground = 0xFF405060;
// The capture leaves the cleared background's alpha out.
bool IsBackground(uint32_t pixel) {
    return (pixel & 0xFFFFFF) == (kBackground & 0xFFFFFF);
}
const float kEye[3] = {0, 150, -25}, kTarget[3] = {0, 0, -25}, kUp[3] = {0, 0, -1};
// The far plane's half extents at distance 400: at the figure (150 away) a unit is
// 80 / (112 * 150 / 400) pixels.
constexpr float kPixelsPerUnit = 80.0f / (112.0f * 150.0f / 400.0f);
constexpr float kNeckZ = -30, kHalfWidth = 8;

std::u16string IdPath(uint32_t id) {
    char16_t path[4];
    FileIdToPath(path, id);
    return path;
}

// One row of a grid panel in the x-z plane: its height, texture v and bone.
struct GridRow {
    float z, v;
    uint8_t bone;
};
// A panel facing the camera (both faces) of columns xs (texture u from us) and rows,
// vertices row by row; rows of one bone must follow each other, since a geoset's
// vertices run by bone group. Normals lean outwards and up, more so at the edges.
MdlDescGeoset GridPanel(const std::vector<float>& xs, const std::vector<float>& us, const std::vector<GridRow>& rows,
                        float lean) {
    MdlDescGeoset g;
    g.texSets.resize(1);
    for (const GridRow& row : rows) {
        if (g.boneTable.empty() || g.boneTable.back() != row.bone) {
            g.boneTable.push_back(row.bone);
            g.groupBones.push_back(1);
            g.groupRuns.push_back(0);
        }
        for (size_t c = 0; c < xs.size(); ++c) {
            MdlDescVertex v{{xs[c], 0, row.z}, {}, {0, 0}, {0, 0}};
            MdlEncodeNormal(xs[c] / kHalfWidth * lean, 0.3f, true, v.normal);
            g.vertices.push_back(v);
            g.texSets[0].push_back(MdlEncodeTexCoord(us[c], row.v));
            ++g.groupRuns.back();
        }
    }
    const size_t columns = xs.size();
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
        for (size_t c = 0; c + 1 < columns; ++c) {
            const uint16_t a = (uint16_t)(r * columns + c), b = (uint16_t)(a + 1), d = (uint16_t)(a + columns),
                           e = (uint16_t)(d + 1);
            g.levels[0].insert(g.levels[0].end(), {a, d, e, a, e, b, a, e, d, a, b, e});
        }
    }
    return g;
}

void AddSeam(MdlDescGeoset* g, uint32_t vertex, uint32_t key1, uint32_t key2) {
    std::array<uint8_t, 12> record{};
    const uint32_t words[3] = {vertex, key1, key2};
    memcpy(record.data(), words, sizeof(words));
    g->locked.push_back(record);
}

// A piece file: one single-layer material on the texture, the geosets, a one-bone
// skeleton chunk (what loading needs).
MdlDesc Piece(uint32_t texture, std::vector<MdlDescGeoset> geosets) {
    MdlDesc d;
    MdlDescLayeredMtl material;
    material.layers = {MdlDescLayer{}};
    d.geometry.layered = {material};
    d.geometry.geosets = std::move(geosets);
    d.geometry.forceGroup = true; // composite pieces carry group words even with one bone group
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    d.skeleton.sequences = {MdlPackedSequence{kSequence, 0, 1000, 0, 0, 1.0f, 0}};
    d.textures = {IdPath(texture)};
    return d;
}

// The neck seam: keys 100 + column. The middle vertex has the same texture coordinates
// on both sides; the corners are 0.05 apart in u, so they stay two output vertices of
// one place and one normal.
constexpr uint32_t kSeamKey2 = 7;

MdlDesc Head() {
    const std::vector<float> xs = {-kHalfWidth, 0, kHalfWidth};
    MdlDescGeoset g = GridPanel(xs, {0, 0.5f, 1}, {{-46, 0, 2}, {-38, 0.25f, 2}, {kNeckZ, 0.5f, 2}}, 0.6f);
    for (uint32_t c = 0; c < 3; ++c)
        AddSeam(&g, 6 + c, 100 + c, kSeamKey2);
    return Piece(kSkinId, {g});
}

// The body's neck row comes first (its seam records are sorted by vertex); the two rows
// below ride on the body bone and the hips on the root. Its neck normals lean less than
// the head's: the combine gives both sides the head's (the first occurrence).
MdlDesc Body() {
    const std::vector<float> xs = {-kHalfWidth, 0, kHalfWidth};
    MdlDescGeoset g = GridPanel(xs, {0.05f, 0.5f, 0.95f}, {{kNeckZ, 0.5f, 1}, {-15, 0.75f, 1}, {0, 1, 0}}, 0.2f);
    for (uint32_t c = 0; c < 3; ++c)
        AddSeam(&g, c, 100 + c, kSeamKey2);
    return Piece(kSkinId, {g});
}

// The cape: a 7 x 7 cloth behind the body, its top row locked to the cape bone (3).
constexpr unsigned kCapeSide = 6;
MdlDesc Cape() {
    MdlDescCloth c;
    c.record.material = 0;
    c.record.flags = 0x1; // both faces
    c.record.scale = 1;
    c.record.rigidness = 4;
    c.record.texSets = 1;
    c.record.vertices = (kCapeSide + 1) * (kCapeSide + 1);
    c.a = {1};
    c.b = {3};
    c.lockedValues.assign(kCapeSide + 1, 0);
    for (unsigned y = 0; y <= kCapeSide; ++y) {
        for (unsigned x = 0; x <= kCapeSide; ++x) {
            const float v[5] = {-12.0f + 4.0f * (float)x, -3.0f, -28.0f + 4.0f * (float)y, (float)x / kCapeSide,
                                (float)y / kCapeSide};
            c.vertices.append((const char*)v, sizeof v);
        }
    }
    c.indices = MdlGridIndices(kCapeSide);
    MdlDesc d = Piece(kCapeTextureId, {});
    d.geometry.cloths = {c};
    return d;
}

// A bone whose rotation keys turn it by angles[k] about the view axis at the key times.
MdlDescBone SwayBone(float pivotZ, uint32_t parent, const double (&angles)[3]) {
    static const uint32_t times[3] = {0, 100000, 200000};
    MdlDescBone b;
    b.pivot[2] = pivotZ;
    b.flags = parent; // a composite skeleton names the 1-based parent
    for (int k = 0; k < 3; ++k) {
        b.positions.push_back({times[k], {0, 0, 0}});
        b.rotations.push_back({times[k], {MdlAngleCode(0), MdlAngleCode(angles[k]), MdlAngleCode(0)}});
        b.scales.push_back({times[k], {1, 1, 1}});
    }
    return b;
}

MdlDesc CompositeSkeleton() {
    MdlDesc d = Piece(kSkinId, {});
    d.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
    d.skeleton.bones = {
        SwayBone(0, 0, {0, 0.05, 0}),      // 0 root
        SwayBone(-15, 1, {0, -0.1, 0}),    // 1 body
        SwayBone(kNeckZ, 2, {0, 0.45, 0}), // 2 head
        SwayBone(-28, 2, {0, 0.2, 0}),     // 3 cape
    };
    d.skeleton.sequences = {MdlPackedSequence{kSequence, 0, 200000, 0, 0, 1.0f, 0}};
    return d;
}

// The mend's pieces: a 200 x 200 grid square each (40,000 vertices), side by side.
constexpr unsigned kLargeSide = 200;
constexpr float kLargeLeft[2] = {-40, 4}, kLargeWidth = 36, kLargeTop = -43, kLargeHeight = 36;

MdlDesc LargePiece(unsigned piece) {
    MdlDescGeoset g;
    g.texSets.resize(1);
    g.boneTable = {0};
    g.groupBones = {1};
    g.groupRuns = {(uint16_t)(kLargeSide * kLargeSide)};
    const float step = 1.0f / (kLargeSide - 1);
    for (unsigned r = 0; r < kLargeSide; ++r) {
        for (unsigned c = 0; c < kLargeSide; ++c) {
            MdlDescVertex v{
                {kLargeLeft[piece] + kLargeWidth * step * (float)c, 0, kLargeTop + kLargeHeight * step * (float)r},
                {},
                {0, 0},
                {0, 0}};
            MdlEncodeNormal(0, 1, false, v.normal);
            g.vertices.push_back(v);
            g.texSets[0].push_back(MdlEncodeTexCoord(step * (float)c, step * (float)r));
        }
    }
    for (unsigned r = 0; r + 1 < kLargeSide; ++r) {
        for (unsigned c = 0; c + 1 < kLargeSide; ++c) {
            const uint16_t a = (uint16_t)(r * kLargeSide + c), b = (uint16_t)(a + 1), d = (uint16_t)(a + kLargeSide),
                           e = (uint16_t)(d + 1);
            g.levels[0].insert(g.levels[0].end(), {a, d, e, a, e, b, a, e, d, a, b, e});
        }
    }
    return Piece(kSkinId, {g});
}

MdlDesc LargeSkeleton() {
    MdlDesc d = Piece(kSkinId, {});
    d.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
    return d;
}

// Where a point of the x-z plane lands on the picture (the camera looks along −y
// with −z up).
float ScreenX(float x) {
    return (float)dx9frame::kWidth / 2 + x * kPixelsPerUnit;
}
float ScreenY(float z) {
    return (float)dx9frame::kHeight / 2 + (z - kTarget[2]) * kPixelsPerUnit;
}

class MdlCompositeEndToEndTest : public MdlApiFixture {
protected:
    using Dx9 = MdlDx9Frames;
    void SetUp() override {
        MdlApiFixture::SetUp();
        GrTransformStartup();
        ModelViewReset();
        m_device = nullptr;
        m_dx.StartInPlaceOf(&m_devices);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformLookAt(GR_TRANSFORM_VIEW, kEye, kTarget, kUp);
        const float frustum[4] = {-112, -84, 112, 84}; // the far plane's rectangle
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 400);

        CArchiveBuilder builder;
        MdlAddToArchive(&builder, kSkeletonId, CompositeSkeleton());
        MdlAddToArchive(&builder, kHeadId, Head());
        MdlAddToArchive(&builder, kBodyId, Body());
        // The cape as delivered: the loader expands it, giving the cloth its constraints.
        const std::string cape = MdlWritePackedFile(Cape());
        builder.Add({kCapeId}, {{MDL_STREAM_PACKED, ArchiveBytes(cape.begin(), cape.end())}});
        MdlAddToArchive(&builder, kLargeSkeletonId, LargeSkeleton());
        for (unsigned p = 0; p < 2; ++p)
            MdlAddToArchive(&builder, kLargeIds[p], LargePiece(p));
        // Skin: the head's half (v < 0.5) light with darker checks, the body's half blue
        // with lighter stripes; the cape red and dark red.
        const ImgFileBytes skin = MdlPictureTexture([](unsigned x, unsigned y) {
            if (y < 8)
                return (x / 4 + y / 4) % 2 ? 0xFFE8C090u : 0xFFB08050u;
            return x / 2 % 2 ? 0xFF3050C0u : 0xFF6080E0u;
        });
        const ImgFileBytes capeTexture =
            MdlPictureTexture([](unsigned x, unsigned y) { return (x / 4 + y / 4) % 2 ? 0xFFC02020u : 0xFF701010u; });
        builder.AddFile(kSkinId, 0, ArchiveBytes(skin.begin(), skin.end()));
        builder.AddFile(kCapeTextureId, 0, ArchiveBytes(capeTexture.begin(), capeTexture.end()));
        UseArchive(builder);
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleCloseSafe(model);
        m_models.clear();
        m_dx.Stop();
        ModelViewReset();
        MdlApiFixture::TearDown();
        GrViewShutdown();
        GrTransformStartup();
    }

    // A composite of the skeleton and the files, pinned to full detail, its textures
    // and materials in place before its first step.
    HModel Composite(uint32_t skeleton, const std::vector<uint32_t>& files) {
        HModel model = ModelCreateWithSkeleton(IdPath(skeleton).c_str(), {0, 0, 0},
                                               MODEL_FLAG_MATERIALS_AT_ONCE | MODEL_FLAG_FULL_DETAIL, nullptr);
        EXPECT_TRUE(model);
        if (!model)
            return nullptr;
        m_models.push_back(model);
        std::vector<std::u16string> names;
        for (uint32_t id : files)
            names.push_back(IdPath(id));
        std::vector<const char16_t*> pointers;
        for (const std::u16string& name : names)
            pointers.push_back(name.c_str());
        std::vector<uint32_t> results(files.size());
        ModelSetGeometryFiles(model, (unsigned)pointers.size(), pointers.data(), results.data());
        EXPECT_EQ(ModelIsLoaded(model), 1);
        ModelSetPosition(model, {0, 0, 0}, {0, 1, 0}, {0, 0, -1});
        // Frames without the model until then: its first step finds its materials
        // ready (no fade-in), and every run starts the cloth at the same frame.
        for (unsigned i = 0; i < 2000 && !Ready(model); ++i) {
            m_dx.DrawFrame({}, kBackground);
            ExeSleep(1);
        }
        EXPECT_TRUE(Ready(model)) << "textures and materials in place";
        return model;
    }
    static bool Ready(HModel model) {
        const CModelGeometryRecord* g = Rec(model)->m_geom;
        for (uint32_t i = 0; i < g->m_textureCount; ++i) {
            CIGrTexture2dData* data = g->m_baseTexs && g->m_baseTexs[i] ? GrTextureDataOf(g->m_baseTexs[i]) : nullptr;
            if (!data || !data->IsReady())
                return false;
        }
        const ModelMtlList* list = Rec(model)->m_mtls;
        for (unsigned i = 0; list && i < list->count; ++i) {
            const CIGrMaterial* m = (const CIGrMaterial*)HandleGetObject(list->mtls[i], GR_KEY_MATERIAL);
            if (!m || !m->m_resolved)
                return false;
        }
        return list != nullptr;
    }
    // One frame: the step by seconds, then the models it queued (or only the effect
    // model) drawn on the background.
    std::vector<uint32_t> Frame(HModel model, float seconds, bool effectOnly = false) {
        const float dir[3] = {kTarget[0] - kEye[0], kTarget[1] - kEye[1], kTarget[2] - kEye[2]};
        ModelAdvanceTime(seconds);
        ModelViewSet(kEye[0], kEye[1], kEye[2], dir[0], dir[1], dir[2]);
        TArray<HGrModel> queue;
        ModelAnimate(model, seconds, &queue, MODEL_ANIMATE_NO_IMPOSTOR_FADE);
        std::vector<HGrModel> models(queue.Data(), queue.Data() + queue.Count());
        if (effectOnly)
            models = {Rec(model)->m_grEffectModel};
        GrModelsSetView((unsigned)models.size(), models.data());
        return m_dx.DrawFrame(models, kBackground);
    }
    static uint32_t Pixel(const std::vector<uint32_t>& pixels, int x, int y) {
        return pixels[(size_t)y * dx9frame::kWidth + (size_t)x];
    }
    Dx9 m_dx;
};

// Every column across the middle of the neck is covered without a break from the top
// of the head down to the body: a neck whose sides followed different bones would show
// the background between them.
void ExpectNeckClosed(const std::vector<uint32_t>& pixels, const char* frame) {
    const int x0 = (int)std::ceil(ScreenX(-kHalfWidth * 0.75f)), x1 = (int)std::floor(ScreenX(kHalfWidth * 0.75f));
    const int neck = (int)std::lround(ScreenY(kNeckZ));
    for (int x = x0; x <= x1; ++x) {
        int top = -1, bottom = -1;
        for (int y = 0; y < (int)dx9frame::kHeight; ++y) {
            if (!IsBackground(pixels[(size_t)y * dx9frame::kWidth + (size_t)x])) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        ASSERT_GE(top, 0) << frame << ": column " << x << " is empty";
        EXPECT_LT(top, neck - 4) << frame << ": the head reaches above the neck in column " << x;
        EXPECT_GT(bottom, neck + 4) << frame << ": the body reaches below the neck in column " << x;
        for (int y = top; y <= bottom; ++y)
            ASSERT_FALSE(IsBackground(pixels[(size_t)y * dx9frame::kWidth + (size_t)x]))
                << frame << ": a crack at column " << x << ", row " << y;
    }
}

} // namespace

TEST_F(MdlCompositeEndToEndTest, TheCharacterAnimatesWithoutACrackAtTheSeam) {
    ASSERT_TRUE(m_dx.m_device);
    HModel model = Composite(kSkeletonId, {kHeadId, kBodyId, kCapeId});
    ASSERT_TRUE(model);
    const CModelGeometryRecord* g = Rec(model)->m_geom;
    ASSERT_EQ(g->m_geoCount, 1u) << "the head and the body share one material";
    ASSERT_EQ(g->m_clothCount, 1u);
    ASSERT_EQ(g->m_geosets[0].header.vertices, 9u + 9u - 1u) << "the neck's middle vertex is one";
    ModelPlaySequenceById(model, kSequence, 0);
    s_log.clear();
    for (unsigned frame = 0; frame < kFrames; ++frame) {
        const std::vector<uint32_t> pixels = Frame(model, kFrameSeconds);
        if (frame == 0 || frame == kFrames - 1) {
            const std::string name = "Composite-" + std::to_string(frame);
            ExpectNeckClosed(pixels, name.c_str());
            Dx9::ExpectPicture(pixels, "Tests/Engine/Model/Golden/" + name + ".png", name.c_str());
        }
    }
    for (const std::string& line : s_log)
        ADD_FAILURE() << "logged: " << line;
}

TEST_F(MdlCompositeEndToEndTest, EffectKindsShowBonesAndOneNormalLinePerSeamVertex) {
    ASSERT_TRUE(m_dx.m_device);
    HModel model = Composite(kSkeletonId, {kHeadId, kBodyId, kCapeId});
    ASSERT_TRUE(model);
    ModelPlaySequenceById(model, kSequence, 0);
    for (unsigned frame = 0; frame < kFrames / 2; ++frame)
        Frame(model, kFrameSeconds);

    // Kind 6: the vertices in their bones' colours, the effect model on the bones. It
    // holds every submodel at the main model's place, the cape's cloth as itself, so the
    // bone pass can place the cape bone, which only the cloth rides on.
    ASSERT_EQ(ModelSetEffect(model, 6), 1);
    ASSERT_TRUE(Rec(model)->m_grEffectModel);
    CIGrModel* main = IGrModelDeref(Rec(model)->m_grModel);
    CIGrModel* bonesModel = IGrModelDeref(Rec(model)->m_grEffectModel);
    ASSERT_EQ(bonesModel->m_submodel.Count(), main->m_submodel.Count());
    EXPECT_NE(IGrModelGetGeometry(bonesModel, 0), IGrModelGetGeometry(main, 0)) << "the geoset in bone colours";
    EXPECT_EQ(IGrModelGetGeometry(bonesModel, 1), IGrModelGetGeometry(main, 1)) << "the cloth itself";
    const std::vector<uint32_t> bones = Frame(model, kFrameSeconds, true);
    Dx9::ExpectPicture(bones, "Tests/Engine/Model/Golden/Composite-bones.png", "Composite-bones");

    // Kind 5: the line geoset of the combined geoset, every vertex and its tip 4 units
    // along its normal. The two output copies of each neck corner have one line.
    ASSERT_EQ(ModelSetEffect(model, 5), 1);
    CIGrModel* effect = IGrModelDeref(Rec(model)->m_grEffectModel);
    ASSERT_TRUE(effect);
    const ModelGeoset& combined = Rec(model)->m_geom->m_geosets[0];
    CIGrGeoset* lines = (CIGrGeoset*)IGrModelGetGeometry(effect, 0);
    ASSERT_TRUE(lines && lines->m_data);
    const CIGrGeosetData& data = *lines->m_data;
    const uint32_t size = data.m_vertexSize;
    ASSERT_EQ(data.m_vertexCount, 2 * combined.header.vertices) << "normals only: no tangents in the format";
    auto lineEnd = [&](uint32_t vertex, unsigned end, float out[3]) {
        memcpy(out, data.m_vertices.Data() + (size_t)(2 * vertex + end) * size, 12);
    };
    for (const float x : {-kHalfWidth, kHalfWidth}) {
        SCOPED_TRACE(x);
        std::vector<uint32_t> copies;
        for (uint32_t v = 0; v < combined.header.vertices; ++v) {
            float p[3];
            lineEnd(v, 0, p);
            if (p[0] == x && p[2] == kNeckZ)
                copies.push_back(v);
        }
        ASSERT_EQ(copies.size(), 2u) << "texture coordinates 0.05 apart keep two vertices";
        float a[2][3], b[2][3];
        for (unsigned end = 0; end < 2; ++end) {
            lineEnd(copies[0], end, a[end]);
            lineEnd(copies[1], end, b[end]);
            EXPECT_EQ(0, memcmp(a[end], b[end], 12)) << "end " << end;
        }
        const float length =
            std::sqrt((a[1][0] - a[0][0]) * (a[1][0] - a[0][0]) + (a[1][1] - a[0][1]) * (a[1][1] - a[0][1]) +
                      (a[1][2] - a[0][2]) * (a[1][2] - a[0][2]));
        EXPECT_NEAR(length, 4.0f, 1e-3f);
        EXPECT_GT(std::fabs(a[1][0] - a[0][0]), 4 * 0.5f) << "the head's normal, leaning outwards";
    }
    EXPECT_EQ(ModelGetFlags(model) & MODEL_FLAG_EFFECT_MIRRORS, MODEL_FLAG_EFFECT_MIRRORS);

    // A new combine (the head alone) brings new lines with the kind: nothing is kept
    // from the geometry that went.
    const std::u16string headName = IdPath(kHeadId);
    const char16_t* head[] = {headName.c_str()};
    ModelSetGeometryFiles(model, 1, head, nullptr);
    ASSERT_EQ(Rec(model)->m_geom->m_geosets[0].header.vertices, 9u);
    ASSERT_TRUE(Rec(model)->m_grEffectModel);
    CIGrGeoset* headLines = (CIGrGeoset*)IGrModelGetGeometry(IGrModelDeref(Rec(model)->m_grEffectModel), 0);
    ASSERT_TRUE(headLines && headLines->m_data);
    EXPECT_EQ(headLines->m_data->m_vertexCount, 2u * 9u);
    EXPECT_EQ(ModelGetFlags(model) & MODEL_FLAG_EFFECT_MIRRORS, MODEL_FLAG_EFFECT_MIRRORS);
}

// Two pieces of 40,000 vertices in one material and track: two output geosets, and the
// picture shows both squares whole and nothing outside them.
TEST_F(MdlCompositeEndToEndTest, TwoLargePiecesDrawWithoutTornTriangles) {
    ASSERT_TRUE(m_dx.m_device);
    HModel model = Composite(kLargeSkeletonId, {kLargeIds[0], kLargeIds[1]});
    ASSERT_TRUE(model);
    ASSERT_EQ(Rec(model)->m_geom->m_geoCount, 2u);
    const std::vector<uint32_t> pixels = Frame(model, 0);
    const float top = ScreenY(kLargeTop), bottom = ScreenY(kLargeTop + kLargeHeight);
    for (int y = 0; y < (int)dx9frame::kHeight; ++y) {
        for (int x = 0; x < (int)dx9frame::kWidth; ++x) {
            const float cx = (float)x + 0.5f, cy = (float)y + 0.5f;
            bool inside = false, outside = true;
            for (unsigned p = 0; p < 2; ++p) {
                const float left = ScreenX(kLargeLeft[p]), right = ScreenX(kLargeLeft[p] + kLargeWidth);
                inside |= cx > left + 1 && cx < right - 1 && cy > top + 1 && cy < bottom - 1;
                outside &= !(cx > left - 1 && cx < right + 1 && cy > top - 1 && cy < bottom + 1);
            }
            if (inside) {
                ASSERT_FALSE(IsBackground(Pixel(pixels, x, y))) << "a hole at " << x << ", " << y;
            }
            if (outside) {
                ASSERT_TRUE(IsBackground(Pixel(pixels, x, y))) << "a stray pixel at " << x << ", " << y;
            }
        }
    }
    Dx9::ExpectPicture(pixels, "Tests/Engine/Model/Golden/Composite-large.png", "Composite-large");
}

namespace {

using MdlEffectMirrorTest = MdlApiFixture;

// A model of every kind of submodel: the triangle, a cloud, a cloth of three locked
// vertices, two lightnings (the second of no segments, which the graphics core
// refuses) and a streak.
MdlDesc EveryKind() {
    MdlDesc d = MdlTestDesc();
    d.geometry.clouds = {MdlTestCloud()};
    d.geometry.cloths = {MdlTestCloth()};
    d.geometry.cloths[0].record.material = 1;
    d.geometry.cloths[0].a = {1};
    d.geometry.cloths[0].b = {0};
    MdlDescLightning lightning;
    const float values[8] = {0.1f, 0.2f, 1, 4, 0, 1, 1, 1};
    std::copy(values, values + 8, lightning.record.values);
    lightning.sources = {MdlLightningSource{0, 0, 0.5f, 1, 0, 0}};
    lightning.targets = {MdlLightningTarget{0, 1, 1.0f, 0}};
    MdlDescLightning refused = lightning;
    refused.record.values[3] = 0;
    d.geometry.lightnings = {lightning, refused};
    d.geometry.streaks = {MdlStreak{0, 1, -1, 0}};
    d.geometry.streakEmitters = {MdlTestStreakEmitter()};
    return d;
}

} // namespace

// Effect kinds 5 and 6 show every submodel of the model at its place: the geosets as
// their views, the clouds, cloths, lightnings and streaks as themselves (a part the
// graphics core refused as empty geometry), so the visibility and the bone slots the
// model mirrors onto the effect model find the same submodels there.
TEST_F(MdlEffectMirrorTest, NormalsAndBonesKeepEverySubmodelInPlace) {
    HModel model = Create("every.mdl", EveryKind());
    ASSERT_EQ(ModelIsLoaded(model), 1);
    CModel* rec = Rec(model);
    const CModelGeometryRecord* g = rec->m_geom;
    ASSERT_TRUE(rec->m_cloudCount == 1 && rec->m_clouds[0].cloud);
    ASSERT_TRUE(rec->m_iCloths && rec->m_iCloths[0]);
    ASSERT_TRUE(rec->m_iLightnings && rec->m_iLightnings[0] && !rec->m_iLightnings[1]);
    ASSERT_TRUE(rec->m_streaks && rec->m_streaks[0]);
    // Submodels: the geoset, the cloud, the cloth, the two lightnings, the streak.
    const struct {
        unsigned submodel;
        const char* what;
        bool same;
    } expected[] = {{0, "geoset view", false},       {1, "cloud", true}, {2, "cloth", true}, {3, "lightning", true},
                    {4, "refused lightning", false}, {5, "streak", true}};
    ASSERT_EQ(g->m_geoCount, 1u);
    for (uint32_t kind : {5u, 6u}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(ModelSetEffect(model, kind), 1);
        CIGrModel* main = IGrModelDeref(rec->m_grModel);
        CIGrModel* effect = IGrModelDeref(rec->m_grEffectModel);
        ASSERT_TRUE(main && effect);
        ASSERT_EQ(main->m_submodel.Count(), 6u);
        ASSERT_EQ(effect->m_submodel.Count(), 6u);
        for (const auto& e : expected) {
            CIGrIdObject* mine = IGrModelGetGeometry(effect, e.submodel);
            ASSERT_TRUE(mine) << e.what;
            EXPECT_EQ(mine == IGrModelGetGeometry(main, e.submodel), e.same) << e.what;
        }
    }
}

} // namespace MdlCompositeEndToEndTestLocal
