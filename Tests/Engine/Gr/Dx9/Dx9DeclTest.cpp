// Vertex formats on the device: the translation of the core's format word, SetFVF
// against cached declarations, the declaration's elements against the bytes the
// core's converter writes, and a refused declaration.
#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"

namespace Dx9DeclTestLocal {

using namespace dx9test;

namespace {

class Dx9DeclTest : public ResourceTest {};

// The part of a D3DVERTEXELEMENT9 that the tests compare. Stream and Method are left out because
// Elements() checks them itself; the defaulted comparison covers all four fields.
struct Element {
    uint16_t offset;
    uint8_t type, usage, usageIndex;
    bool operator==(const Element&) const = default;
};

// Copies the elements into a comparable list and checks on the way that each reads from stream 0
// with the default method. The end marker is not among the m_count entries, since its stream
// number of 0xFF would fail the first check.
std::vector<Element> Elements(const IDirect3DVertexDeclaration9* declaration) {
    std::vector<Element> list;
    for (UINT i = 0; i < declaration->m_count; ++i) {
        const D3DVERTEXELEMENT9& e = declaration->m_elements[i];
        EXPECT_EQ(e.Stream, 0);
        EXPECT_EQ(e.Method, D3DDECLMETHOD_DEFAULT);
        list.push_back({e.Offset, e.Type, e.Usage, e.UsageIndex});
    }
    return list;
}

} // namespace

TEST_F(Dx9DeclTest, FormatWordsTranslateWithTheirStrides) {
    // Strides add up from the parts: 0x0307 is 12 for the position, 4 for the group, 12 for the
    // normal and 16 for two texture sets, 44 in all. The last three rows are malformed words,
    // which are reported but still give a defined result.
    struct Case {
        uint32_t gr, extended, stride;
        const char* reported; // null: translates cleanly
    } cases[] = {
        {0x0307, 0x8216, 44, nullptr}, // position, group, normal, two sets
        {0x0141, 0x40102, 32, nullptr},
        {0x0001, 0x0002, 12, nullptr},
        {0x0039, 0x30042, 40, nullptr}, // position, diffuse, tangent, bitangent
        {0x0045, 0x40012, 36, "!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))"},
        {0x0002, 0x0000, 4, "currFlag"}, // group words without a position
        {0x0081, 0x0002, 12, "currFlag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gr);
        // A new capture per row, so that a report from one malformed word is not counted against
        // the next row.
        AssertCapture capture;
        EXPECT_EQ(DxFvfFromGr(c.gr), c.extended);
        EXPECT_EQ(GrFvfGetVertexSize(c.gr), c.stride);
        if (c.reported) {
            EXPECT_TRUE(capture.Saw(c.reported));
        } else {
            EXPECT_TRUE(capture.Reports().empty());
        }
    }
}

TEST_F(Dx9DeclTest, DirectWordsUseSetFvfAndOurBitsACachedDeclaration) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // This word consists of bits Direct3D understands itself, so it is set with SetFVF and no
    // declaration is created.
    DxSetVertexFormat(context, DxFvfFromGr(0x0307));
    EXPECT_EQ(context->device->m_state.fvf, 0x8216u);
    EXPECT_TRUE(Calls("CreateVertexDeclaration").empty());

    DxSetVertexFormat(context, DxFvfFromGr(0x0141));
    ASSERT_EQ(Calls("CreateVertexDeclaration").size(), 1u);
    IDirect3DVertexDeclaration9* declaration = context->device->m_state.declaration;
    ASSERT_TRUE(declaration);
    const std::vector<Element> expected = {
        {0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},   {12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0},
        {16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0}, {20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0},
        {24, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
    };
    // The three packed vectors take four bytes each at 12, 16 and 20, so the texture coordinates
    // start at 24 and the vertex ends at 32, the stride expected for this word above.
    EXPECT_EQ(Elements(declaration), expected);

    // Another word in between, then the first again: the same declaration object.
    DxSetVertexFormat(context, DxFvfFromGr(0x0001));
    DxSetVertexFormat(context, DxFvfFromGr(0x0141));
    EXPECT_EQ(Calls("CreateVertexDeclaration").size(), 1u);
    EXPECT_EQ(context->device->m_state.declaration, declaration);
    // Created once but set twice: the plain word in between replaced the declaration on the
    // device, so the cached object had to be bound again.
    EXPECT_EQ(Calls("SetVertexDeclaration").size(), 2u);
}

TEST_F(Dx9DeclTest, BlendIndicesFollowTheUByte4Capability) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    for (uint32_t caps : {0u, 0x1000000u}) {
        context->adapter.devCaps = (context->adapter.devCaps & ~0x1000000u) | caps;
        // Builds directly instead of through DxSetVertexFormat, so the second pass cannot be
        // answered from the cache with the type chosen in the first. The caller owns the result
        // and has to release it.
        IDirect3DVertexDeclaration9* declaration = DxDeclBuild(context, DxFvfFromGr(0x0013)); // + tangent
        ASSERT_TRUE(declaration);
        const std::vector<Element> expected = {
            {0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
            {12, caps ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0},
            {16, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0},
        };
        EXPECT_EQ(Elements(declaration), expected);
        declaration->Release();
    }
}

// The colour lies before the tangent vectors in the core's vertices; the declaration
// must read each element where the converter put it.
TEST_F(Dx9DeclTest, ColourAndTangentsAreDeclaredWhereTheConverterWritesThem) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    const uint32_t gr =
        GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE | GR_FVF_TANGENT | GR_FVF_BITANGENT | GR_FVF_TEXCOORDS(1);
    // One source vertex in a layout without tangent vectors, converted by the core.
    const uint32_t sourceFvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
    // The members follow one another without gaps, 12 + 4 + 8 = 24 bytes, so the struct can be
    // passed to the converter as one vertex of sourceFvf.
    struct {
        float position[3] = {1, 2, 3};
        uint32_t color = 0x11223344;
        float uv[2] = {0.25f, 0.75f};
    } source;
    // Position, normal, tangent and bitangent take 12 bytes each, the colour 4 and the texture set
    // 8, which makes 60.
    std::vector<uint8_t> vertex(GrFvfGetVertexSize(gr), 0);
    ConvertFvfSimple(vertex.data(), gr, &source, sourceFvf, 1, nullptr);

    IDirect3DVertexDeclaration9* declaration = DxDeclBuild(context, DxFvfFromGr(gr));
    ASSERT_TRUE(declaration);
    bool sawColor = false, sawTexture = false;
    uint16_t end = 0;
    for (const Element& e : Elements(declaration)) {
        if (e.usage == D3DDECLUSAGE_COLOR) {
            uint32_t color;
            // The four bytes of the colour all differ, so reading at a wrong offset shows up as
            // another value.
            memcpy(&color, &vertex[e.offset], 4);
            EXPECT_EQ(color, 0x11223344u);
            sawColor = true;
        }
        if (e.usage == D3DDECLUSAGE_TEXCOORD) {
            float uv[2];
            memcpy(uv, &vertex[e.offset], 8);
            EXPECT_EQ(uv[0], 0.25f);
            EXPECT_EQ(uv[1], 0.75f);
            sawTexture = true;
        }
        // Tracks the furthest byte an element reaches, with 8 bytes for FLOAT2, 12 for FLOAT3 and
        // 4 for the remaining type, a packed colour.
        end = std::max<uint16_t>(end, e.offset + (e.type == D3DDECLTYPE_FLOAT2   ? 8
                                                  : e.type == D3DDECLTYPE_FLOAT3 ? 12
                                                                                 : 4));
    }
    // Without these flags a declaration that lacked the colour or texture element would pass,
    // because the loop would have nothing to compare.
    EXPECT_TRUE(sawColor);
    EXPECT_TRUE(sawTexture);
    EXPECT_EQ(end, vertex.size()) << "the elements cover the vertex exactly";
    declaration->Release();
}

TEST_F(Dx9DeclTest, ARefusedDeclarationKeepsThePreviousFormatAndCachesNothing) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // Sets a plain format first, so there is something on the device to be kept when the next
    // request fails.
    DxSetVertexFormat(context, 0x8216);
    PlatD3d9FailCall("CreateVertexDeclaration", 1, D3DERR_OUTOFVIDEOMEMORY, false);
    {
        // The capture is limited to the refused call; the later request that succeeds runs outside
        // it.
        AssertCapture capture;
        DxSetVertexFormat(context, 0x40102);
        EXPECT_TRUE(capture.Saw(FailureText(D3DERR_OUTOFVIDEOMEMORY).c_str()));
    }
    EXPECT_EQ(context->device->m_state.fvf, 0x8216u);
    EXPECT_EQ(context->device->m_state.declaration, nullptr);
    EXPECT_TRUE(Calls("SetVertexDeclaration").empty());
    // Nothing was cached: the next request builds it.
    DxSetVertexFormat(context, 0x40102);
    // The count includes the refused attempt, so 2 means that the second request went to the
    // device again instead of finding a cached failure.
    EXPECT_EQ(Calls("CreateVertexDeclaration").size(), 2u);
    EXPECT_NE(context->device->m_state.declaration, nullptr);
}

} // namespace Dx9DeclTestLocal
