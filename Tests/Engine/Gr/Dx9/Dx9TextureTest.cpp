// Back-end textures: the format choice under narrowed device masks, creation and
// fills, priority and level of detail, probing, restoring in order, read-back of
// render targets, residency, updates, bindings and the detail budget over frames.
#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"

#include <algorithm>
#include <limits>

namespace Dx9TextureTestLocal {

using namespace dx9test;

namespace {

// Drives the Direct3D 9 texture code and checks both the state it keeps and the device calls it
// makes. A test first describes its textures in s_core, then realises them by id through Create,
// Bind or a recorded command, and reads the outcome through Info, the context's counters and the
// logged calls. Ready must have succeeded before a context is used. Faults are armed just before
// the call that should meet them, and the log is cleared where a test counts only later calls. The
// budget tests repeat Frame, since their results build up from one frame to the next.
class Dx9TextureTest : public ResourceTest {
protected:
    static DxContext* Context() { return Dx9GetContext(kContext); }
    // The result is a copy taken at the time of the call, so a test that changes a texture has to
    // call this again to see the new level, size or pointer. The restore test relies on this: it
    // keeps an old copy to compare pointers with.
    static IDxTexInfo Info(uint32_t id) {
        IDxTexInfo info;
        IDxTexGetInfo(Context(), id, &info);
        return info;
    }
    static IDxTexInfo Create(uint32_t id) {
        IDxTexCreate(Context(), id);
        return Info(id);
    }
    // Builds a full array of invalid ids with one real entry and passes only the first stage + 1
    // of them. With the default stage 0, binding another texture therefore replaces the previous
    // one, which makes alternating calls count as real changes.
    static void Bind(uint32_t id, float depth, uint32_t stage = 0) {
        uint32_t ids[SHADER_MAX_STAGES];
        std::fill(ids, ids + SHADER_MAX_STAGES, DDI_INVALID_ID);
        ids[stage] = id;
        IDxTexSetTextures(Context(), stage + 1, ids, depth);
    }
    // One frame that binds each texture at its depth, then the budget.
    static void Frame(const std::vector<std::pair<uint32_t, float>>& uses, uint32_t surfaceBytes = 0) {
        // The order matters: the bindings record use and depth for the current frame number, the
        // budget then judges that frame, and only afterwards does the number advance. Clearing the
        // byte count last keeps one frame's textures from being added to the next frame's total.
        DxContext* context = Context();
        for (const auto& use : uses)
            Bind(use.first, use.second);
        IDxTexUnbindAll(context);
        IDxTexFrameEnd(context, surfaceBytes);
        ++context->frameNumber;
        context->textureBytesThisFrame = 0;
    }
};

// Describes a square texture with a single candidate format, so a device that refuses it leaves
// the texture with no format at all. Tests about the choice between formats overwrite the
// candidate list afterwards.
Texture Plain(uint32_t size, uint32_t levels, uint32_t flags = 0, uint32_t format = GR_FORMAT_ARGB8888,
              uint32_t bits = 32) {
    Texture t;
    t.width = t.height = size;
    t.levels = levels;
    t.flags = flags;
    t.candidates = {{format, bits}};
    return t;
}

} // namespace

// ---- formats ---------------------------------------------------------------------------------------

TEST_F(Dx9TextureTest, TheFirstCandidateTheDeviceTakesIsChosen) {
    // Each case lists its candidates in order of preference and names the one expected. Most put
    // an obstacle before the first: a missing device format, a driver flag, or a use the format
    // does not support. The avoided DXT1 pair shows that the texture's flag has an effect only
    // together with the driver's.
    struct Case {
        const char* name;
        uint64_t removeTextureFormats; // from the profile's texture mask
        uint32_t compat;
        uint32_t flags;
        std::vector<std::pair<uint32_t, uint32_t>> candidates;
        uint32_t chosen;
        const char* deviceFormat;
    } cases[] = {
        {"DXT1 taken", 0, 0, 0, {{GR_FORMAT_DXT1, 4}, {GR_FORMAT_DXT3, 8}}, GR_FORMAT_DXT1, "DXT1"},
        {"DXT1 refused",
         D3DFMT_BIT(D3DFMT_DXT1),
         0,
         0,
         {{GR_FORMAT_DXT1, 4}, {GR_FORMAT_DXT3, 8}},
         GR_FORMAT_DXT3,
         "DXT3"},
        {"avoided DXT1",
         0,
         DX_COMPAT_AVOID_DXT1,
         GR_TEXTURE_AVOID_DXT1,
         {{GR_FORMAT_DXT1, 4}, {GR_FORMAT_DXT3, 8}},
         GR_FORMAT_DXT3,
         "DXT3"},
        {"DXT1 not avoided without the driver flag",
         0,
         0,
         GR_TEXTURE_AVOID_DXT1,
         {{GR_FORMAT_DXT1, 4}, {GR_FORMAT_DXT3, 8}},
         GR_FORMAT_DXT1,
         "DXT1"},
        {"no 32-bit textures",
         0,
         DX_COMPAT_NO_32BIT_TEXTURES,
         0,
         {{GR_FORMAT_ARGB8888, 32}, {GR_FORMAT_XRGB8888, 32}, {GR_FORMAT_ARGB4444, 16}},
         GR_FORMAT_ARGB4444,
         "A4R4G4B4"},
        {"16-bit target beside a 32-bit back buffer",
         0,
         DX_COMPAT_16BIT_TARGETS_WITH_16BIT_BACK_BUFFER,
         DDI_TEXTURE_RENDER_TARGET,
         {{GR_FORMAT_RGB565, 16}, {GR_FORMAT_XRGB8888, 32}},
         GR_FORMAT_XRGB8888,
         "X8R8G8B8"},
        {"16-bit target allowed",
         0,
         0,
         DDI_TEXTURE_RENDER_TARGET,
         {{GR_FORMAT_RGB565, 16}, {GR_FORMAT_XRGB8888, 32}},
         GR_FORMAT_RGB565,
         "R5G6B5"},
        {"a target format that only textures take",
         0,
         0,
         DDI_TEXTURE_RENDER_TARGET,
         {{GR_FORMAT_DXT5, 8}, {GR_FORMAT_ARGB8888, 32}},
         GR_FORMAT_ARGB8888,
         "A8R8G8B8"},
    };
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // The starting masks are kept so that every case narrows the same full set. Without them, a
    // format removed by one case would stay removed for the cases after it.
    const uint64_t textureFormats = PlatD3d9GetProfile()->textureFormats;
    const uint32_t compat = context->adapter.compatFlags;
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatD3d9GetProfile()->textureFormats = textureFormats & ~c.removeTextureFormats;
        context->adapter.compatFlags = compat | c.compat;
        // The supported formats are worked out by the probe and held in the context, so changing
        // the profile or the driver flags has no effect on creation until it runs again.
        IDxTexProbeFormats(context);
        Texture t = Plain(64, 1, c.flags);
        t.candidates = c.candidates;
        s_core.textures[id] = t;
        PlatD3d9LogClear();
        EXPECT_EQ(Create(id).format, c.chosen);
        const std::vector<std::string> calls = Calls("CreateTexture");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(Has(calls[0], std::string("format=") + c.deviceFormat + ",")) << calls[0];
        // Render targets have to live in the default pool in Direct3D 9, while the other textures
        // here are managed and so survive a device reset.
        EXPECT_TRUE(Has(calls[0], (c.flags & DDI_TEXTURE_RENDER_TARGET) ? "pool=DEFAULT" : "pool=MANAGED"));
        ++id;
    }
}

// When no candidate can be used, creation still yields a texture that can be bound: 4x4, one
// level, managed, with GR_FORMATS as its recorded format. The request for 256x256, nine levels and
// a render target is dropped entirely, for flat and cube textures alike.
TEST_F(Dx9TextureTest, ATextureWithoutAUsableFormatIsAnEmptyFourByFour) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    for (uint32_t type : {(uint32_t)DDI_TEXTURE_2D, (uint32_t)DDI_TEXTURE_CUBE}) {
        SCOPED_TRACE(type);
        const uint32_t id = 10 + type;
        Texture t = Plain(256, 9, DDI_TEXTURE_RENDER_TARGET, GR_FORMAT_P8, 8); // no device format
        t.type = type;
        s_core.textures[id] = t;
        s_core.fills.clear();
        PlatD3d9LogClear();
        const IDxTexInfo info = Create(id);
        ASSERT_TRUE(info.texture);
        EXPECT_EQ(info.format, (uint32_t)GR_FORMATS);
        EXPECT_EQ(info.width, 4u);
        EXPECT_EQ(info.levels, 1u);
        EXPECT_FALSE(info.flags & DDI_TEXTURE_RENDER_TARGET);
        const std::vector<std::string> calls = Calls(type == DDI_TEXTURE_2D ? "CreateTexture" : "CreateCubeTexture");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(Has(calls[0], "levels=1") && Has(calls[0], "format=A4R4G4B4") && Has(calls[0], "pool=MANAGED"))
            << calls[0];
        // With no format agreed there are no pixels to ask the core for, so neither a fill nor a
        // lock may happen.
        EXPECT_TRUE(s_core.fills.empty());
        EXPECT_TRUE(Calls("LockRect").empty());
    }
}

TEST_F(Dx9TextureTest, EveryLevelHoldsTheCoresPixelsInTheChosenFormat) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    struct Case {
        uint32_t type, format, bits, flags;
    } cases[] = {
        {DDI_TEXTURE_2D, GR_FORMAT_ARGB8888, 32, 0},
        {DDI_TEXTURE_2D, GR_FORMAT_DXT5, 8, DDI_TEXTURE_TRANSFER_DEVICE},
        {DDI_TEXTURE_CUBE, GR_FORMAT_RGB565, 16, 0},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        // Six levels take a side of 32 down to one texel: 32, 16, 8, 4, 2, 1. The loop below thus
        // covers the whole chain, including levels smaller than a DXT block.
        Texture t = Plain(32, 6, c.flags, c.format, c.bits);
        t.type = c.type;
        s_core.textures[id] = t;
        s_core.released.clear();
        const IDxTexInfo info = Create(id);
        ASSERT_TRUE(info.texture);
        EXPECT_EQ(info.format, c.format);
        const unsigned faces = c.type == DDI_TEXTURE_CUBE ? 6 : 1;
        for (unsigned face = 0; face < faces; ++face) {
            for (uint32_t level = 0; level < 6; ++level) {
                // The surfaces lie face by face, with all the levels of one face together, so
                // level 2 of face 3 is at 3 * 6 + 2 = 20.
                const IDirect3DSurface9* surface = info.texture->m_surfaces[face * 6 + level];
                // The expected byte depends on id, format, level and face, so pixels written to
                // the wrong level or face show up as a mismatch. Every byte of the surface is
                // counted, which also finds a fill that stops short.
                const uint8_t expected = FillByte(id, c.format, level, face);
                EXPECT_EQ(std::count(surface->m_bits, surface->m_bits + surface->m_bytes, expected),
                          (ptrdiff_t)surface->m_bytes)
                    << "face " << face << " level " << level;
            }
        }
        // Only the texture with the transfer flag has its core pixels released after the upload,
        // and exactly once. The list is cleared for each case so that an earlier release cannot
        // satisfy a later check.
        EXPECT_EQ(s_core.released,
                  c.flags & DDI_TEXTURE_TRANSFER_DEVICE ? std::vector<uint32_t>{id} : std::vector<uint32_t>{});
        ASSERT_FALSE(s_core.marks.empty());
        EXPECT_EQ(s_core.marks.back(), std::make_pair((uint32_t)DDI_KIND_TEXTURE, id));
        ++id;
    }
}

TEST_F(Dx9TextureTest, ALevelThatWillNotLockIsSkipped) {
    ASSERT_TRUE(Ready());
    s_core.textures[1] = Plain(16, 3);
    // Makes the second lock fail and no other. Levels are locked from the largest down, so level 1
    // is the one lost.
    PlatD3d9FailCall("LockRect", 2, D3DERR_INVALIDCALL, false);
    AssertCapture capture;
    const IDxTexInfo info = Create(1);
    EXPECT_TRUE(capture.Saw(FailureText(D3DERR_INVALIDCALL).c_str()));
    // Levels 0 and 2 are still filled: one failed lock is reported but ends neither the loop nor
    // the creation, and the texture is kept.
    EXPECT_EQ(s_core.fills, (std::vector<std::string>{"blt 1 0 0", "blt 1 0 2"}));
    EXPECT_TRUE(info.texture);
}

// ---- priority and level of detail -----------------------------------------------------------------

TEST_F(Dx9TextureTest, HighPriorityTexturesArePreloaded) {
    ASSERT_TRUE(Ready());
    s_core.textures[1] = Plain(64, 1, GR_TEXTURE_HIGH_PRIORITY);
    s_core.textures[2] = Plain(64, 1);
    Create(1);
    Create(2);
    // Both textures are created before the calls are counted, so a single entry in each list means
    // that the plain texture caused neither call.
    const std::vector<std::string> priority = Calls("SetPriority"), preload = Calls("PreLoad");
    ASSERT_EQ(priority.size(), 1u);
    EXPECT_TRUE(Has(priority[0], "priority=1"));
    EXPECT_EQ(preload.size(), 1u);
}

TEST_F(Dx9TextureTest, TheMinimumLevelOfDetailAppliesToNewManagedTextures) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    // Set before anything is created, so the level seen below comes from creation itself and not
    // from a later pass over existing textures.
    IDxTexSetMinLod(context, 2);
    struct Case {
        Texture texture;
        uint32_t lod;
    } cases[] = {
        {Plain(512, 10, GR_TEXTURE_PREFER_DETAIL), 1},
        {Plain(512, 10), 2},
        {Plain(512, 2), 1}, // at most the last level
        {Plain(512, 10, GR_TEXTURE_FULL_DETAIL), 0},
        {Plain(4, 3), 0},
        {Plain(512, 10, DDI_TEXTURE_RENDER_TARGET), 0},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        s_core.textures[id] = c.texture;
        const IDxTexInfo info = Create(id);
        ASSERT_TRUE(info.texture);
        EXPECT_EQ(info.lod, c.lod);
        // The recorded level and the device's own must agree, since sizes are worked out from the
        // record while sampling follows the device.
        EXPECT_EQ(info.texture->GetLOD(), c.lod);
        ++id;
    }
}

TEST_F(Dx9TextureTest, ChangingTheMinimumMovesEveryTextureUnlessTheDeviceIsLost) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_core.textures[1] = Plain(512, 10);
    s_core.textures[2] = Plain(512, 10, GR_TEXTURE_PREFER_DETAIL);
    Create(1);
    Create(2);
    // Unlike the test before, the textures already exist here, so the call itself has to walk them
    // and move each one by its own rule: 2 for the plain texture, 1 for the one that prefers
    // detail.
    IDxTexSetMinLod(context, 2);
    EXPECT_EQ(Info(1).lod, 2u);
    EXPECT_EQ(Info(2).lod, 1u);
    EXPECT_EQ(Info(1).size, IDxTexSizeAt(512, 512, 32, 10, 2));
    IDxTexSetMinLod(context, 0);
    EXPECT_EQ(Info(1).lod, 0u);
    EXPECT_EQ(Info(2).lod, 0u);
    // The counter follows the textures that stand above the minimum, so it has to be back at zero
    // once both are at level 0 with a minimum of 0.
    EXPECT_EQ(context->texAboveMinLod, 0u);
    context->devLost = 1;
    // The new minimum is stored even while the device is lost, but no existing texture is touched.
    IDxTexSetMinLod(context, 3);
    EXPECT_EQ(context->texMinLod, 3u);
    EXPECT_EQ(Info(1).lod, 0u) << "a lost device changes no texture";
    context->devLost = 0;
}

TEST_F(Dx9TextureTest, SmallAndFullDetailTexturesAreNeverReduced) {
    ASSERT_TRUE(Ready());
    s_core.textures[1] = Plain(4, 3);
    s_core.textures[2] = Plain(256, 9, GR_TEXTURE_FULL_DETAIL);
    s_core.textures[3] = Plain(256, 9);
    Create(1);
    Create(2);
    Create(3);
    IDxTexture* small = Context()->texArray[1];
    IDxTexture* full = Context()->texArray[2];
    IDxTexture* plain = Context()->texArray[3];
    // The return value tells whether the level moved: 0 for a texture that may not be reduced and
    // for a request that changes nothing, 1 for a real change.
    EXPECT_EQ(IDxTexSetLod(small, 1), 0u);
    EXPECT_EQ(IDxTexSetLod(full, 1), 0u);
    EXPECT_EQ(IDxTexSetLod(plain, 1), 1u);
    EXPECT_EQ(IDxTexSetLod(plain, 1), 0u) << "the same level again";
    // Only the plain texture was reduced, and asking for the same level twice must not count it
    // twice.
    EXPECT_EQ(Context()->texAboveMinLod, 1u);
}

TEST_F(Dx9TextureTest, SizesFollowTheLevelOfDetail) {
    // These figures match the bytes of the top level in use times 4/3 for the smaller levels,
    // rounded down. 256 x 256 x 4 is 262,144, which gives 349,525. One level lower, 128 x 128 x 4
    // is 65,536, which gives 87,381.
    EXPECT_EQ(IDxTexSizeAt(256, 256, 32, 9, 0), 349525u);
    EXPECT_EQ(IDxTexSizeAt(256, 256, 32, 9, 1), 87381u);
    EXPECT_EQ(IDxTexSizeAt(256, 256, 32, 1, 3), 262144u) << "one level has no level of detail";
    // Five levels down, 1024 becomes 32 and 8 would become 0 but is held at 1. That leaves 32 x 1
    // x 4 = 128 bytes, and 4/3 of it rounded down is 170.
    EXPECT_EQ(IDxTexSizeAt(1024, 8, 32, 11, 5), 170u) << "no side below one texel";
    ASSERT_TRUE(Ready());
    s_core.textures[1] = Plain(256, 9);
    EXPECT_EQ(Create(1).size, 349525u);
    IDxTexSetLod(Context()->texArray[1], 1);
    EXPECT_EQ(Info(1).size, 87381u);
}

// ---- probing and restoring ----------------------------------------------------------------------------

TEST_F(Dx9TextureTest, ProbingFindsRenderTargetFormatsAndTheirAlpha) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    const uint32_t compat = context->adapter.compatFlags;
    struct Case {
        uint64_t targetFormats;
        uint32_t compat;
        uint32_t targets; // GR format bits
        uint32_t caps;
    } cases[] = {
        {D3DFMT_BIT(D3DFMT_A8R8G8B8) | D3DFMT_BIT(D3DFMT_R5G6B5), 0, 1u << GR_FORMAT_ARGB8888 | 1u << GR_FORMAT_RGB565,
         0x180000},
        {D3DFMT_BIT(D3DFMT_R5G6B5), 0, 1u << GR_FORMAT_RGB565, 0x80000},
        {D3DFMT_BIT(D3DFMT_A8R8G8B8), DX_COMPAT_NO_RENDER_TARGET_TEXTURES, 0, 0},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.targets);
        PlatD3d9GetProfile()->renderTargetFormats = c.targetFormats;
        context->adapter.compatFlags = compat | c.compat;
        // Both bits are set beforehand so that the probe has to clear the ones that do not apply.
        // Were they left as the last case set them, a probe that only ever adds bits could pass.
        context->adapter.devCaps |= 0x180000;
        IDxTexProbeFormats(context);
        EXPECT_EQ(context->texSupportedRenderTargets, c.targets);
        EXPECT_EQ(context->adapter.devCaps & 0x180000, c.caps);
        // Narrowing the render-target formats must leave the ordinary texture formats alone, so
        // DXT5 stays available in every case.
        EXPECT_TRUE(context->texSupportedFormats & (1u << GR_FORMAT_DXT5));
    }
}

TEST_F(Dx9TextureTest, ARestoreRecreatesTargetsFirstThenPriorityThenTheLargest) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_core.textures[1] = Plain(32, 1);                            // small
    s_core.textures[2] = Plain(128, 1);                           // large
    s_core.textures[3] = Plain(16, 1, GR_TEXTURE_HIGH_PRIORITY);  // priority
    s_core.textures[4] = Plain(64, 1, DDI_TEXTURE_RENDER_TARGET); // target
    s_core.textures[5] = Plain(512, 1, GR_TEXTURE_NO_MIPS);       // kept: created fine
    {
        // The managed ones fail at creation and keep no device texture.
        AssertCapture capture;
        for (uint32_t id : {1u, 2u, 3u}) {
            // The fault is armed anew for each id because it strikes only once. A managed texture
            // is not tried a second time, so one failure is enough to leave it without a device
            // texture.
            PlatD3d9FailCall("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY, false);
            EXPECT_FALSE(Create(id).texture);
        }
    }
    Create(4);
    Create(5);
    // Drops the render target but leaves managed texture 5 in place, so the restore has four
    // textures to create and one to pass over.
    IDxTexRelease(context, 0); // the video-memory target goes
    EXPECT_FALSE(Info(4).texture);
    EXPECT_TRUE(Info(5).texture);
    PlatD3d9LogClear();
    IDxTexRestore(context);
    std::vector<std::string> order;
    // Every texture has its own width, so the width in the logged call tells which one was
    // created. Expected are the target (64), the priority texture (16), then the rest by size (128
    // before 32). A width of 512 would mean that texture 5 was created again.
    for (const std::string& line : Calls("CreateTexture")) {
        const size_t at = line.find("width=");
        order.push_back(line.substr(at, line.find(',', at) - at));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"width=64", "width=16", "width=128", "width=32"}));
    for (uint32_t id : {1u, 2u, 3u, 4u})
        EXPECT_TRUE(Info(id).texture) << id;
}

TEST_F(Dx9TextureTest, ATargetThatWillNotFitIsTriedOnceMoreAfterFreeingMemory) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    uint32_t id = 1;
    for (uint32_t inBatch : {0u, 1u}) {
        SCOPED_TRACE(inBatch);
        // Gives the context a buffer allocator to lose. It is allocated in both passes because the
        // first pass is expected to have freed it.
        ASSERT_TRUE(DxBufferAllocate(DxBufferGetAllocator(context), context, 0, 2, 3, 0));
        context->drawInBatch = inBatch;
        s_core.textures[id] = Plain(64, 1, DDI_TEXTURE_RENDER_TARGET);
        PlatD3d9LogClear();
        // Only the first attempt fails, so success needs the second one. Two creations with one
        // eviction show that memory was freed between them and that there is no further retry.
        PlatD3d9FailCall("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY, false);
        EXPECT_TRUE(Create(id).texture);
        EXPECT_EQ(Calls("CreateTexture").size(), 2u);
        EXPECT_EQ(Calls("EvictManagedResources").size(), 1u);
        // The buffers go to make room, unless a draw is reading from them.
        EXPECT_EQ(context->bufferAllocator != nullptr, inBatch == 1);
        context->drawInBatch = 0;
        ++id;
    }
}

// ---- surfaces -----------------------------------------------------------------------------------------

TEST_F(Dx9TextureTest, ReadingBackATargetMapsTheDriversAnswers) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_core.textures[1] = Plain(64, 1, DDI_TEXTURE_RENDER_TARGET);
    s_core.textures[2] = Plain(64, 1);
    struct Case {
        HRESULT fault;
        uint32_t result;
        bool surface;
        bool restore;
    } cases[] = {
        {D3D_OK, DDI_OK, true, false},
        {D3DERR_DRIVERINTERNALERROR, DDI_NEEDS_RESTORE, false, true},
        {D3DERR_DEVICELOST, DDI_DEVICE_LOST, false, false},
        {D3DERR_NOTAVAILABLE, DDI_FAILED, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        context->needsRestore = 0;
        if (c.fault != D3D_OK)
            PlatD3d9FailCall("GetRenderTargetData", 1, c.fault, false);
        uint32_t format = 0, size[2] = {};
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(IDxTexGetSurface(context, 1, 1, 0, &format, size, &surface), c.result);
        EXPECT_EQ(surface != nullptr, c.surface);
        // Format and size are filled in even when the read fails, so these checks run for every
        // case.
        EXPECT_EQ(format, (uint32_t)GR_FORMAT_ARGB8888);
        EXPECT_EQ(size[0], 64u);
        EXPECT_EQ(context->needsRestore, c.restore ? 1u : 0u);
        if (surface) {
            EXPECT_EQ(surface->m_pool, D3DPOOL_SYSTEMMEM) << "the staging copy";
            // The caller owns a reference to the returned surface and has to release it.
            surface->Release();
        }
    }
    // The two creations are the target itself, realised by the first read, and the staging
    // texture. A staging texture made for each read would raise the count with every case.
    EXPECT_EQ(Calls("CreateTexture").size(), 2u) << "one staging texture serves every read";

    // Without read-back the texture's own surface; a plain texture is refused where
    // only targets will do.
    uint32_t format = 0, size[2] = {};
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(IDxTexGetSurface(context, 1, 0, 1, &format, size, &surface), (uint32_t)DDI_OK);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->m_pool, D3DPOOL_DEFAULT);
    surface->Release();
    EXPECT_EQ(IDxTexGetSurface(context, 2, 0, 1, &format, size, &surface), (uint32_t)DDI_FAILED);
    EXPECT_EQ(surface, nullptr);
    uint32_t dims[2];
    EXPECT_EQ(IDxTexGetSize(context, 2, dims), 1u);
    EXPECT_EQ(IDxTexGetSize(context, 3, dims), 0u);
    // The array still holds the size of texture 2 from the call before, so a zero here shows that
    // the failing call clears its output.
    EXPECT_EQ(dims[0], 0u);
}

TEST_F(Dx9TextureTest, FreeingTheCurrentRenderTargetIsReportedAndStillFrees) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_core.textures[5] = Plain(64, 1, DDI_TEXTURE_RENDER_TARGET);
    Create(5);
    // Set directly in the context, so the texture counts as the current target without a real
    // target switch. Freeing it raises the assertion, yet the call returns DDI_OK and the texture
    // is gone.
    context->devRenderTarget = 5;
    AssertCapture capture;
    EXPECT_EQ(Free(DDI_KIND_TEXTURE, 5), (uint32_t)DDI_OK);
    EXPECT_TRUE(capture.Saw("textureId != IDxDeviceGetRenderTarget(context)"));
    IDxTexInfo info;
    EXPECT_FALSE(IDxTexGetInfo(context, 5, &info));
    context->devRenderTarget = DDI_INVALID_ID;
}

// ---- residency and updates --------------------------------------------------------------------------------

TEST_F(Dx9TextureTest, ResidencyWordsRealiseTheirIdsAndCountThemAsUsed) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_core.textures[32] = Plain(16, 1);
    s_core.textures[63] = Plain(32, 1);
    context->textureBytesThisFrame = 0;
    // The first value is the number of words that follow, and the 8 is their size in bytes. Bit b
    // of word w stands for id w * 32 + b: the first word is empty, and 0x80000001 in the second
    // has bits 0 and 31 set, giving ids 32 and 63.
    EXPECT_EQ(Run(Record(DDI_CMD_RESIDENCY, DdiResidency::SIZE + 8, {2, 0, 0x80000001})), (uint32_t)DDI_OK);
    std::vector<uint32_t> realised;
    for (uint32_t id = 0; id < context->texArray.size(); ++id)
        if (context->texArray[id])
            realised.push_back(id);
    EXPECT_EQ(realised, (std::vector<uint32_t>{32, 63}));
    EXPECT_GE(context->texArray.size(), 65u);
    // Being named in a residency word counts as use in this frame even without a binding: 1,024
    // bytes for the 16x16 texture and 4,096 for the 32x32 one, 5,120 together.
    EXPECT_EQ(context->textureBytesThisFrame, 16u * 16 * 4 + 32u * 32 * 4);
    EXPECT_EQ(Info(63).lastUse, context->frameNumber);
}

TEST_F(Dx9TextureTest, AnUpdateRewritesTheRectangleOfEveryLevel) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_core.textures[1] = Plain(64, 4);                            // managed
    s_core.textures[2] = Plain(64, 4, DDI_TEXTURE_RENDER_TARGET); // video memory
    Create(1);
    Create(2);
    struct Case {
        uint32_t id;
        std::vector<uint32_t> rect;
        const char* written; // null: nothing happens
        bool staging;
    } cases[] = {
        {1, {8, 4, 16, 12}, "1 8,4,16,12 levels 4", false},
        {1, {40, 50, 1000, 900}, "1 40,50,64,64 levels 4", false}, // clamped
        {1, {20, 20, 20, 30}, nullptr, false},                     // empty
        {1, {70, 0, 80, 10}, nullptr, false},                      // outside
        {2, {0, 0, 4, 4}, "2 0,0,4,4 levels 4", true},
        {9, {0, 0, 4, 4}, nullptr, false}, // not realised
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect[0]);
        s_core.rectFills.clear();
        PlatD3d9LogClear();
        std::vector<uint32_t> words = {c.id};
        words.insert(words.end(), c.rect.begin(), c.rect.end());
        EXPECT_EQ(Run(Record(DDI_CMD_TEXTURE_UPDATE, DdiTextureUpdate::SIZE, words)), (uint32_t)DDI_OK);
        if (!c.written) {
            EXPECT_TRUE(s_core.rectFills.empty());
            EXPECT_TRUE(Calls("LockRect").empty());
            continue;
        }
        EXPECT_EQ(s_core.rectFills, std::vector<std::string>{c.written});
        const std::vector<std::string> locks = Calls("LockRect");
        // One lock for each of the four levels, while the changed area is reported once for the
        // whole texture. Default-pool textures also need a single UpdateTexture to carry the
        // staging copy over.
        ASSERT_EQ(locks.size(), 4u);
        for (const std::string& line : locks)
            EXPECT_TRUE(Has(line, "flags=0x10")) << line; // whole level, no dirty update
        EXPECT_EQ(Calls("AddDirtyRect").size(), 1u);
        EXPECT_EQ(Calls("UpdateTexture").size(), c.staging ? 1u : 0u);
        const IDxTexInfo info = Info(c.id);
        EXPECT_EQ(info.staging != nullptr, c.staging);
    }
    // What the update wrote reached the video-memory texture through the staging copy.
    const IDirect3DSurface9* level0 = Info(2).texture->m_surfaces[0];
    EXPECT_EQ(level0->m_bits[0], 0xAB);
    // At 4 bytes a texel, this is the fifth texel of the first row, the first one to the right of
    // the 4x4 rectangle, and it must be unchanged.
    EXPECT_EQ(level0->m_bits[4 * 4], 0x00);
}

// ---- bindings ---------------------------------------------------------------------------------------------

TEST_F(Dx9TextureTest, BindingsAreSentOnlyWhenAStageChanges) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    for (uint32_t id : {1u, 2u, 3u})
        s_core.textures[id] = Plain(16, 1);
    const uint32_t twoStages[] = {1, 2};
    IDxTexSetTextures(context, 2, twoStages, 5.0f);
    IDxTexSetTextures(context, 2, twoStages, 3.0f);
    // Two calls for the two stages of the first binding and none for the second, which names the
    // same textures. Its smaller depth of 3 is not recorded either, because the stage comparison
    // comes before the texture is touched.
    EXPECT_EQ(Calls("SetTexture").size(), 2u);
    EXPECT_EQ(Info(1).nearestDepth, 5.0f) << "an unchanged stage is not touched again";
    const uint32_t oneStage[] = {3};
    IDxTexSetTextures(context, 1, oneStage, 1.0f);
    const std::vector<std::string> calls = Calls("SetTexture");
    // Going from two stages to one adds two calls: the stage no longer used is cleared first, then
    // stage 0 gets its new texture.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(Has(calls[2], "sampler=1") && Has(calls[2], "null")) << calls[2];
    EXPECT_TRUE(Has(calls[3], "sampler=0")) << calls[3];
    EXPECT_EQ(context->device->m_state.textures[0], Info(3).texture);
    EXPECT_EQ(IDxTexListOrder(context).back(), 3u) << "the last bound is the newest";
    IDxTexUnbindAll(context);
    EXPECT_EQ(context->device->m_state.textures[0], nullptr);
    EXPECT_EQ(context->texStagesInUse, 0u);
}

TEST_F(Dx9TextureTest, TexturesTouchedTwiceInAFrameKeepTheirNearestDepth) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_core.textures[1] = Plain(16, 1);
    s_core.textures[2] = Plain(16, 1);
    // The two textures take turns on stage 0, so each binding is a change and its depth is looked
    // at. Texture 1 goes from 8 to 3, while texture 2 keeps 1 although 9 comes later.
    Bind(1, 8.0f);
    Bind(2, 1.0f);
    Bind(1, 3.0f);
    Bind(2, 9.0f);
    EXPECT_EQ(Info(1).nearestDepth, 3.0f);
    EXPECT_EQ(Info(2).nearestDepth, 1.0f);
    EXPECT_EQ(context->textureBytesThisFrame, 2u * 16 * 16 * 4) << "counted once a frame";
}

// A freed texture must not stay bound: the device would sample released memory, and
// an id realised anew would be taken for the one still bound.
TEST_F(Dx9TextureTest, FreeingABoundTextureUnbindsIt) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_core.textures[1] = Plain(16, 1);
    Bind(1, 1.0f);
    EXPECT_EQ(Free(DDI_KIND_TEXTURE, 1), (uint32_t)DDI_OK);
    EXPECT_EQ(context->device->m_state.textures[0], nullptr);
    // Cleared so that only the new binding is counted. Had the stage still remembered id 1, this
    // would log no call at all.
    PlatD3d9LogClear();
    Bind(1, 1.0f);
    EXPECT_EQ(Calls("SetTexture").size(), 1u);
    EXPECT_EQ(context->device->m_state.textures[0], Info(1).texture);
}

// ---- the detail budget over frames ----------------------------------------------------------------------------

TEST_F(Dx9TextureTest, OverBudgetUpToFourTexturesLoseALevelFarthestFirst) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    std::vector<std::pair<uint32_t, float>> uses;
    for (uint32_t id = 1; id <= 6; ++id) {
        s_core.textures[id] = Plain(256, 9);
        uses.push_back({id, (float)id}); // id 6 is the farthest
    }
    // Six textures of 349,525 bytes make 2,097,150. Each lost level saves 262,144, so the four
    // allowed in one frame, ids 6 to 3, leave 1,048,574, still over the budget.
    context->textureBudget = 1000000;
    Frame(uses);
    for (uint32_t id = 1; id <= 6; ++id)
        EXPECT_EQ(Info(id).lod, id >= 3 ? 1u : 0u) << id;
    // The next frame takes the lowest level first, and stops once within the budget.
    Frame(uses);
    for (uint32_t id = 1; id <= 6; ++id)
        EXPECT_EQ(Info(id).lod, id >= 2 ? 1u : 0u) << id;
    // Textures not used in the frame are left alone.
    s_core.textures[7] = Plain(256, 9);
    // Realised but never bound, so it is not among the textures used in the next frame, although
    // the tighter budget forces further reductions there.
    Create(7);
    context->textureBudget = 500000;
    Frame(uses);
    EXPECT_EQ(Info(1).lod, 1u);
    EXPECT_EQ(Info(7).lod, 0u);
}

TEST_F(Dx9TextureTest, DetailRisesOneTextureAFrameAfter600QuietFramesNearestFirst) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    std::vector<std::pair<uint32_t, float>> uses;
    for (uint32_t id = 1; id <= 6; ++id) {
        s_core.textures[id] = Plain(256, 9);
        uses.push_back({id, 10.0f - (float)id}); // id 6 is the nearest
    }
    context->textureBudget = 600000;
    // Two frames are needed because one reduces at most four textures. The second takes the
    // remaining two and ends at 6 x 87,381 = 524,286, within 600,000.
    Frame(uses);
    Frame(uses);
    const uint32_t reduced = context->texLastReduction;
    ASSERT_EQ(context->texAboveMinLod, 6u);
    context->textureBudget = 2000000; // 6 x 87,381 now sits well below
    // Runs until the frame about to be drawn is exactly 600 after the last reduction. The wait has
    // to be longer than 600, so that frame changes nothing and the one after it is the first that
    // may raise a level.
    while (context->frameNumber - reduced < 600)
        Frame(uses);
    Frame(uses); // 600 frames after: still waiting
    for (uint32_t id = 1; id <= 6; ++id)
        ASSERT_EQ(Info(id).lod, 1u);
    Frame(uses);
    for (uint32_t id = 1; id <= 6; ++id)
        EXPECT_EQ(Info(id).lod, id == 6 ? 0u : 1u) << id;
    // Another would take the total above the budget less 1 MiB.
    for (int frame = 0; frame < 5; ++frame)
        Frame(uses);
    for (uint32_t id = 1; id <= 5; ++id)
        EXPECT_EQ(Info(id).lod, 1u) << id;
}

TEST_F(Dx9TextureTest, NothingMovesWhenTheSurfacesTakeSevenEighthsOfTheBudget) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_core.textures[1] = Plain(256, 9);
    context->textureBudget = 800000;
    // Seven eighths of 800,000 is 700,000, and reaching it exactly already stops all changes,
    // although texture and surfaces together are over the budget.
    Frame({{1, 1.0f}}, 700000);
    EXPECT_EQ(Info(1).lod, 0u);
    // One byte less and the budget acts again. The texture's 349,525 bytes would fit alone, so the
    // reduction also shows that the surfaces count towards the total.
    Frame({{1, 1.0f}}, 699999);
    EXPECT_EQ(Info(1).lod, 1u);
}

// ---- through a device reset ---------------------------------------------------------------------------

// A reset must find no video-memory resource alive: the buffers and the render
// targets go before it, the targets come back after it, managed textures stay.
TEST_F(Dx9TextureTest, ARestoreReleasesVideoMemoryAndRecreatesTargetsAfterTheReset) {
    DxContext* context = Ready();
    ASSERT_TRUE(context);
    s_core.textures[1] = Plain(64, 1, DDI_TEXTURE_RENDER_TARGET);
    s_core.textures[2] = Plain(64, 3);
    Create(1);
    const IDxTexInfo managed = Create(2);
    s_core.geosets[3].fvf = GR_FVF_POSITION;
    s_core.geosets[3].vertexCount = s_core.geosets[3].verticesInUse = 3;
    s_core.geosets[3].vertices.assign(36, 0);
    s_core.geosets[3].indices = {0, 1, 2};
    DxGeometry out;
    // Puts geometry into device buffers, so the reset has more than a render target to clear away.
    // The vertex format and the binding set next give the declaration cache and the stage cache
    // something to forget.
    DxBufferUploadGeoset(context, 0, DxDrawItem{0, 0, 3, 0, 0}, &out);
    ASSERT_TRUE(out.vertex);
    DxSetVertexFormat(context, 0x40102);
    Bind(2, 1.0f);

    EXPECT_EQ(Run(Record(DDI_CMD_RESTORE, DDI_HEADER)), (uint32_t)DDI_OK);
    EXPECT_EQ(context->devLost, 0u) << "the reset succeeded: nothing in video memory was left";
    EXPECT_FALSE(Calls("Reset").empty());
    EXPECT_TRUE(Info(1).texture) << "the target is back";
    // Comparing the pointer with the one saved before the restore shows that this is the same
    // device texture and not a new one with the same contents.
    EXPECT_EQ(Info(2).texture, managed.texture) << "managed textures survive";
    EXPECT_EQ(context->bufferAllocator, nullptr);
    EXPECT_TRUE(context->geosetVb.empty());
    EXPECT_EQ(context->declCache, nullptr);
    // The stage cache was forgotten with the device's bindings.
    PlatD3d9LogClear();
    // Binds the texture that was on this stage before the reset. A stage cache that still held it
    // would skip the call and leave the device with nothing bound.
    Bind(2, 1.0f);
    EXPECT_EQ(Calls("SetTexture").size(), 1u);
}

} // namespace Dx9TextureTestLocal
