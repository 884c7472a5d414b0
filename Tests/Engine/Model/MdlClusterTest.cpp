// Cluster information of model files, the vertex helpers and the user-interface
// pictures of archive and loose model files.
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/MdlDecompLocal.h"
#include "Tests/Engine/Model/MdlLoadFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace MdlClusterTestLocal {

namespace {

// One geoset and one layered material of one layer: a file a cluster can take.
MdlDesc ClusterDesc(uint8_t materialFlags = 0x1) {
    // Starts from the full sample and takes away: the loop clears each geometry section except
    // geosets and layered materials, so what the sample holds elsewhere can't decide a test's
    // outcome.
    MdlDesc d = MdlDescSample();
    for (unsigned s = 0; s < MDL_GEOM_SECTIONS; ++s)
        if (s != MDL_GS_GEOSETS && s != MDL_GS_LAYERED_MTLS)
            MdlDescClearGeomSection(&d.geometry, s);
    d.geometry.header.blitSlotFlag = 0;
    d.geometry.header.lodError1 = d.geometry.header.lodError2 = 0;
    d.geometry.geosets = {d.geometry.geosets[0]};
    // The geoset kept from the sample may name another material, so it is pointed at index 0, the
    // one layered material added below.
    d.geometry.geosets[0].material = 0;
    d.geometry.geosets[0].levels[1].clear();
    MdlDescLayeredMtl m;
    // The flags are the caller's: the default 0x1 passes without a culling report, while 0 is what
    // the second test uses to provoke one.
    m.record = MdlLayeredMtl{materialFlags, 0, 0, 0, 0};
    m.layers = {MdlDescLayer{0x20, 0, 0, 4, 0, 0}}; // layer flag 0x40000, operation 7
    d.geometry.layered = {m};
    d.skeleton.present = false;
    // A bare name without a directory. The same bytes written to two directories therefore name
    // two different textures, which the sharing test depends on.
    d.textures = {u"stone.dds"};
    return d;
}

class MdlClusterTest : public MdlLoadFixture {
protected:
    // Closes the collected handles while the fixture is still up, then lets the base tear down.
    // The list may hold nulls, since tests push whole output slots, including texture slots they
    // expect to stay empty.
    void TearDown() override {
        for (void* h : m_handles)
            HandleCloseSafe(h);
        MdlLoadFixture::TearDown();
    }
    std::vector<void*> m_handles;
};

TEST_F(MdlClusterTest, FilesShareATextureByNameAndDirectory) {
    const std::string file = MdlWriteLooseFile(ClusterDesc());
    mkdir((TestTempDir() + "/clA").c_str(), 0755);
    mkdir((TestTempDir() + "/clB").c_str(), 0755);
    // The names array owns the strings; list only borrows their c_str pointers, so names must
    // outlive each call below.
    const std::u16string names[] = {Loose("clA/one.mdl", file), Loose("clA/two.mdl", file),
                                    Loose("clA/three.mdl", file), Loose("clB/four.mdl", file)};
    const char16_t* list[4];
    for (int i = 0; i < 4; ++i)
        list[i] = names[i].c_str();
    HGrGeoset geosets[4] = {};
    HGrTexture textures[4] = {};
    // Indices start at 9 so that the 0 expected later proves the call wrote them; a zero start
    // would hide a skipped write.
    uint32_t indices[4] = {9, 9, 9, 9}, flags[4] = {};
    unsigned count = 0;
    // Passes 3 of the 4 names. The file in clB is held back for the second call, where the
    // directory makes the difference.
    ModelGetClusterInfo(3, list, geosets, &count, indices, textures, flags);
    for (int i = 0; i < 3; ++i)
        m_handles.push_back(geosets[i]), m_handles.push_back(textures[i]);
    // Textures are stored by distinct number and not by file: three files with one texture fill
    // slot 0 only, and each file's index points to it.
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(textures[0]);
    EXPECT_FALSE(textures[1]);
    EXPECT_FALSE(textures[2]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(geosets[i]) << i;
        EXPECT_EQ(indices[i], 0u) << i;
        EXPECT_EQ(flags[i], 2u) << i << ": one texture-coordinate set";
    }
    EXPECT_EQ(ModelFileCacheCount(), 0u) << "records no model holds are destroyed at once";

    HGrGeoset two[2] = {};
    HGrTexture twoTextures[2] = {};
    uint32_t twoIndices[2] = {}, twoFlags[2] = {};
    // The first and last names: identical bytes in clA and clB. Two textures result, so the
    // indices are 0 and 1 and both texture slots are filled.
    const char16_t* pair[2] = {list[0], list[3]};
    ModelGetClusterInfo(2, pair, two, &count, twoIndices, twoTextures, twoFlags);
    m_handles.insert(m_handles.end(), {two[0], two[1], twoTextures[0], twoTextures[1]});
    EXPECT_EQ(count, 2u) << "the same name from two directories";
    EXPECT_EQ(twoIndices[0], 0u);
    EXPECT_EQ(twoIndices[1], 1u);
    EXPECT_NE(twoTextures[0], twoTextures[1]);
}

// Each file breaks one condition of ClusterDesc. A refused file must not stop the ones after it:
// the second file still gets its geoset after the first was refused.
TEST_F(MdlClusterTest, FilesThatAreNotSimpleGiveNoGeoset) {
    MdlDesc twoMaterials = ClusterDesc();
    // The geoset still uses material 0 only; the mere presence of a second layered material is
    // enough for refusal.
    twoMaterials.geometry.layered.push_back(twoMaterials.geometry.layered[0]);
    MdlDesc culled = ClusterDesc(0);
    MdlDesc otherOp = ClusterDesc();
    otherOp.geometry.layered[0].layers[0].op = 1;
    const std::u16string names[] = {Loose("two.mdl", MdlWriteLooseFile(twoMaterials)),
                                    Loose("culled.mdl", MdlWriteLooseFile(culled)),
                                    Loose("op.mdl", MdlWriteLooseFile(otherOp)), Loose("missing.mdl", std::string())};
    const char16_t* list[4] = {names[0].c_str(), names[1].c_str(), names[2].c_str(), names[3].c_str()};
    HGrGeoset geosets[4] = {};
    HGrTexture textures[4] = {};
    // Two different seeds show two different rules: a refused file's index is reset from 7 to 0,
    // but its flags keep the 5.
    uint32_t indices[4] = {7, 7, 7, 7}, flags[4] = {5, 5, 5, 5};
    unsigned count = 0;
    ModelGetClusterInfo(4, list, geosets, &count, indices, textures, flags);
    m_handles.insert(m_handles.end(), {geosets[1], textures[0]});
    EXPECT_FALSE(geosets[0]);
    EXPECT_TRUE(geosets[1]) << "culling on is only noted";
    EXPECT_FALSE(geosets[2]);
    EXPECT_FALSE(geosets[3]);
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(indices[3], 0u);
    EXPECT_EQ(flags[0], 5u) << "left as it was";
    EXPECT_EQ(count, 1u);
    // Three files give no geoset, yet only two lines with the "(undefined)" ending are expected.
    // The sum works because each comparison adds 0 or 1.
    unsigned refused = 0;
    for (const auto& line : s_severities)
        refused += line.second.find("Model: GetClusterInfo failed on '") != std::string::npos &&
                   line.second.find("' (undefined)") != std::string::npos;
    EXPECT_EQ(refused, 2u);
    EXPECT_EQ(SeverityOf("doesn't use GR_MATERIAL_DISABLE_CULLING"), 1);
}

TEST(MdlFvfHelpers, TexcoordsAgreeWithinOne256thAndTrianglesHaveTheirArea) {
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1);
    // Position 12 bytes, normal 12 and two coordinate sets of 8 each make 40, or ten floats:
    // floats 6 and 7 are the first set, 8 and 9 the second.
    const unsigned stride = GrFvfGetVertexSize(fvf);
    ASSERT_EQ(stride, 40u);
    // One 256th is 0.00390625. Against (0.5, 0.25), u 0.5039 differs by 0.0039 and agrees, v 0.254
    // differs by 0.004 and does not; the last case tests differences of 0.0038 below the reference
    // in both.
    const struct {
        float u, v;
        int equal;
    } cases[] = {{0.5039f, 0.25f, 1}, {0.505f, 0.25f, 0}, {0.5f, 0.254f, 0}, {0.4962f, 0.2462f, 1}};
    for (const auto& c : cases) {
        float a[10] = {}, b[10] = {};
        a[6] = 0.5f, a[7] = 0.25f, b[6] = c.u, b[7] = c.v;
        a[8] = b[8] = 3;
        EXPECT_EQ(ModelFvfTexcoordsEqual(fvf, stride, a, b), c.equal) << c.u << " " << c.v;
        // Makes the first set equal again and moves the same difference to the second, whose
        // reference is (3, 0). A comparison that looked at the first set alone would fail here.
        b[6] = 0.5f, b[7] = 0.25f, b[8] = 3 + (c.u - 0.5f), b[9] = c.v - 0.25f;
        EXPECT_EQ(ModelFvfTexcoordsEqual(fvf, stride, a, b), c.equal) << "second set";
    }
    const float p[3] = {1, 1, 1}, a[3] = {3, 1, 1}, b[3] = {1, 4, 1};
    // The edges from p are (2, 0, 0) and (0, 3, 0), so the area is half of 2 x 3. Using one point
    // twice below gives a triangle of no area.
    EXPECT_FLOAT_EQ(TriangleArea(p, a, b), 3.0f);
    EXPECT_FLOAT_EQ(TriangleArea(p, a, a), 0.0f);
}

// ---- user-interface pictures -------------------------------------------------------------------

// A 4 x 4 picture in the fixture's image format.
std::string Picture(uint32_t argb, uint16_t side = 4) {
    const std::vector<uint8_t> bytes = TxtrFile(side, side, argb);
    return std::string(bytes.begin(), bytes.end());
}

// The texels of a texture made from decoded bits.
bool HasTexels(HGrTexture texture, uint32_t argb) {
    // A null texture, or one without decoded bits, answers false, so callers can pass a failed
    // load straight in.
    CIGrTexture2dData* data = texture ? GrTextureDataOf(texture) : nullptr;
    if (!data || !data->m_bits)
        return false;
    // Compares 16 texels of 32 bits, the whole of a 4 x 4 picture.
    const uint32_t* texels = (const uint32_t*)data->m_bits[0];
    for (int i = 0; i < 16; ++i)
        if (texels[i] != argb)
            return false;
    return true;
}

class MdlPictureTest : public MdlLoadFixture {};

TEST_F(MdlPictureTest, AnArchiveModelsPictureIsUnpackedOnFirstNeed) {
    MdlDesc d = MdlDescSample();
    d.picture = Picture(0x80FF4020);
    d.picture2 = Picture(0xFF102030);
    WriteStream(0x3300, MDL_STREAM_PACKED, MdlWritePackedFile(d));
    // Guards the premise: with the picture stream already there, the first round would not show
    // that loading unpacks it.
    ASSERT_FALSE(FileArchiveExists(nullptr, 0x3300, MDL_STREAM_PICTURE));
    // Round 0 has only the packed file to draw on and must leave the picture stream behind; round
    // 1 empties the packed stream and expects the same texels.
    for (int call = 0; call < 2; ++call) {
        if (call == 1)
            WriteStream(0x3300, MDL_STREAM_PACKED, ""); // now the pictures must come from streams 1 and 12
        HGrTexture texture = nullptr, second = nullptr;
        UiImpostorTextureLoad(PseudoPath(0x3300).c_str(), &texture, 0, &second, 0);
        EXPECT_TRUE(HasTexels(texture, 0x80FF4020)) << call;
        EXPECT_TRUE(HasTexels(second, 0xFF102030)) << call;
        EXPECT_TRUE(FileArchiveExists(nullptr, 0x3300, MDL_STREAM_PICTURE)) << call;
        HandleCloseSafe(texture);
        HandleCloseSafe(second);
    }
    // A file without pictures gives nothing, with the unpacker's own line when stream 0
    // is empty too.
    HGrTexture none = (HGrTexture)1;
    UiImpostorTextureLoad(PseudoPath(0x3301).c_str(), &none, 0, nullptr, 0);
    EXPECT_FALSE(none);
    EXPECT_EQ(SeverityOf("IMdlDecompUnpackUiImpostor: unable to lock file 3301"), 2);
}

TEST_F(MdlPictureTest, ALooseFilesPictureThatDoesNotDecodeGivesThePlaceholder) {
    const struct {
        const char* what;
        std::string picture;
        bool texture;
    } cases[] = {
        {"a picture", Picture(0x80FF4020), true},
        {"bytes no codec knows", std::string(40, '\x11'), true},
        {"a picture no texture can hold (2 x 2)", Picture(0x80FF4020, 2), true},
        {"no picture", std::string(), false},
    };
    for (const auto& c : cases) {
        MdlDesc d = MdlDescSample();
        d.picture = c.picture;
        // The case's position in the array gives each file its own name, pic-0.mdl to pic-3.mdl.
        const std::u16string name =
            Loose(std::string("pic-") + std::to_string(&c - cases) + ".mdl", MdlWritePackedFile(d));
        HGrTexture texture = (HGrTexture)1;
        UiImpostorTextureLoad(name.c_str(), &texture, 0, nullptr, 0);
        EXPECT_EQ(texture != nullptr, c.texture) << c.what;
        // Only the 4 x 4 picture is 8 + 64 = 72 bytes long; the others are 40, 24 and 0. So only
        // the first case must show its own colour.
        EXPECT_EQ(HasTexels(texture, 0x80FF4020), c.picture.size() == 8 + 64)
            << c.what << ": the placeholder otherwise";
        HandleCloseSafe(texture);
    }
}

} // namespace

} // namespace MdlClusterTestLocal
