// Surfaces and copies of the picture device: each call's valid case beside its
// refusals, and UpdateTexture copying only the regions marked dirty.
#include "Platform/D3d9/PlatD3d9.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace PlatD3d9SurfaceTestLocal {

namespace {

// The fixture ties each test to clean global state: the module is reset before and after, and the
// count of living objects must be zero in between. A test that forgets one Release therefore fails
// here, even when its own expectations held.
class PlatD3d9SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override { PlatD3d9ResetForTests(); }
    // The count is read before the reset, so it shows what the test itself left behind. D3dScene
    // is a local of the test bodies and is destroyed before TearDown runs, so what it holds must
    // be gone by then too.
    void TearDown() override {
        EXPECT_EQ(PlatD3d9AliveCount(), 0u);
        PlatD3d9ResetForTests();
    }
};

TEST_F(PlatD3d9SurfaceTest, EachCallTakesItsValidCaseAndRefusesTheOthers) {
    D3dScene scene(8, 8);
    IDirect3DDevice9* d = scene.Device();
    // The four helpers below put what they create in this list, and the loop at the end of the
    // test releases it. The pointers they return are borrowed: a row that released one would make
    // that loop release it a second time.
    std::vector<PlatD3dObject*> owned;
    // EXPECT is used because the ASSERT macros contain a bare return, which does not compile in a
    // lambda that returns a pointer.
    auto target = [&](UINT w, UINT h, D3DFORMAT f) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(d->CreateRenderTarget(w, h, f, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr), D3D_OK);
        owned.push_back(s);
        return s;
    };
    auto plain = [&](UINT w, UINT h, D3DFORMAT f, D3DPOOL pool) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(d->CreateOffscreenPlainSurface(w, h, f, pool, &s, nullptr), D3D_OK);
        owned.push_back(s);
        return s;
    };
    auto texture = [&](UINT w, UINT h, UINT levels, D3DFORMAT f, D3DPOOL pool, DWORD usage = 0) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(d->CreateTexture(w, h, levels, usage, f, pool, &t, nullptr), D3D_OK);
        owned.push_back(t);
        return t;
    };
    auto depth = [&](UINT w, UINT h) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(d->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr), D3D_OK);
        owned.push_back(s);
        return s;
    };
    // rt and sys agree in size and format. sysSmall, sysOther and defaultPlain each differ from
    // sys in one property (size, format or pool), so a refused read-back has a single cause.
    IDirect3DSurface9* rt = target(8, 8, D3DFMT_X8R8G8B8);
    IDirect3DSurface9* rt2 = target(8, 8, D3DFMT_X8R8G8B8);
    IDirect3DSurface9* rtSmall = target(4, 4, D3DFMT_X8R8G8B8);
    IDirect3DSurface9* sys = plain(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* sysSmall = plain(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* sysOther = plain(8, 8, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* defaultPlain = plain(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
    // texSys matches texDefault in size, format and level count. The 4x4 texture also has two
    // levels, so it differs from texSys in size alone, and texSysOneLevel differs in its level
    // count alone.
    IDirect3DTexture9* texDefault = texture(8, 8, 2, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    IDirect3DTexture9* texDynamic = texture(8, 8, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
    IDirect3DTexture9* texSys = texture(8, 8, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture9* texSysSmall = texture(4, 4, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture9* texSysOther = texture(8, 8, 2, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture9* texSysOneLevel = texture(8, 8, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* depthSmall = depth(4, 4);
    IDirect3DSurface9* depthEqual = depth(8, 8);
    // A successful lock is undone at once, because later rows copy from texSys and need it
    // unlocked. The result handed back is that of the lock.
    auto lockTexture = [](IDirect3DTexture9* t) {
        D3DLOCKED_RECT locked;
        const HRESULT result = t->LockRect(0, &locked, nullptr, 0);
        if (SUCCEEDED(result))
            t->UnlockRect(0);
        return result;
    };
    // The result of the binding is dropped and that of the draw returned, so the refusal of a
    // small depth surface is expected at the draw. The surface stays bound afterwards; the next
    // row or the end of the test replaces it.
    auto drawWithDepth = [&](IDirect3DSurface9* z) {
        d->SetDepthStencilSurface(z);
        return scene.DrawT(D3DPT_TRIANGLELIST,
                           {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {8, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 8, 0.5f, 1, 0xFFFFFFFF}});
    };
    // Calls are stored as functions and run one by one in the loop, so a row sees the state that
    // the rows before it left.
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    const Case cases[] = {
        {"GetRenderTargetData into SYSTEMMEM", [&] { return d->GetRenderTargetData(rt, sys); }, D3D_OK},
        {"GetRenderTargetData into DEFAULT", [&] { return d->GetRenderTargetData(rt, defaultPlain); },
         D3DERR_INVALIDCALL},
        {"GetRenderTargetData of another size", [&] { return d->GetRenderTargetData(rt, sysSmall); },
         D3DERR_INVALIDCALL},
        {"GetRenderTargetData of another format", [&] { return d->GetRenderTargetData(rt, sysOther); },
         D3DERR_INVALIDCALL},
        {"StretchRect between equal sizes", [&] { return d->StretchRect(rt, nullptr, rt2, nullptr, D3DTEXF_NONE); },
         D3D_OK},
        {"StretchRect between unequal sizes",
         [&] { return d->StretchRect(rt, nullptr, rtSmall, nullptr, D3DTEXF_LINEAR); }, D3DERR_INVALIDCALL},
        {"a lock of a SYSTEMMEM texture", [&] { return lockTexture(texSys); }, D3D_OK},
        {"a lock of a dynamic DEFAULT texture", [&] { return lockTexture(texDynamic); }, D3D_OK},
        {"a lock of a DEFAULT texture", [&] { return lockTexture(texDefault); }, D3DERR_INVALIDCALL},
        {"UpdateTexture SYSTEMMEM to DEFAULT", [&] { return d->UpdateTexture(texSys, texDefault); }, D3D_OK},
        {"UpdateTexture of another size", [&] { return d->UpdateTexture(texSysSmall, texDefault); },
         D3DERR_INVALIDCALL},
        {"UpdateTexture of another format", [&] { return d->UpdateTexture(texSysOther, texDefault); },
         D3DERR_INVALIDCALL},
        {"UpdateTexture of other levels", [&] { return d->UpdateTexture(texSysOneLevel, texDefault); },
         D3DERR_INVALIDCALL},
        {"UpdateTexture DEFAULT to SYSTEMMEM", [&] { return d->UpdateTexture(texDefault, texSys); },
         D3DERR_INVALIDCALL},
        {"a draw with an equal depth surface", [&] { return drawWithDepth(depthEqual); }, D3D_OK},
        {"a draw with a smaller depth surface", [&] { return drawWithDepth(depthSmall); }, D3DERR_INVALIDCALL},
    };
    // EXPECT lets the remaining rows run after a failure. The message is built only on a mismatch,
    // after the call has run.
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what << ": " << D3dScene::LastLine();
    // The last row leaves depthSmall bound, and a binding holds a reference, so without this line
    // the surface would outlive its Release below.
    d->SetDepthStencilSurface(nullptr);
    for (PlatD3dObject* o : owned)
        o->Release();
}

// Before each of the three updates the whole source is filled with a new value, 1, 2 and then 3.
// The value a destination texel holds tells which update last wrote it, so a texel copied without
// being dirty gives itself away.
TEST_F(PlatD3d9SurfaceTest, UpdateTextureCopiesOnlyTheDirtyRectangles) {
    D3dScene scene(4, 4);
    IDirect3DDevice9* d = scene.Device();
    IDirect3DTexture9* sys = nullptr;
    IDirect3DTexture9* dest = nullptr;
    // D3DFMT_L8 takes one byte per texel, so a byte offset in a row equals x. The levels are 8x8
    // and 4x4.
    ASSERT_EQ(d->CreateTexture(8, 8, 2, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateTexture(8, 8, 2, 0, D3DFMT_L8, D3DPOOL_DEFAULT, &dest, nullptr), D3D_OK);
    auto fill = [&](uint8_t value) { // without marking anything dirty
        for (UINT l = 0; l < 2; ++l) {
            D3DLOCKED_RECT locked;
            // The flag is what makes the test work: a plain lock of the whole level would mark it
            // all dirty, and the next update would copy everything. Rows are written one at a time
            // because Pitch may be larger than the width.
            ASSERT_EQ(sys->LockRect(l, &locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE), D3D_OK);
            for (UINT y = 0; y < (8u >> l); ++y)
                memset((uint8_t*)locked.pBits + y * locked.Pitch, value, 8u >> l);
            sys->UnlockRect(l);
        }
    };
    // A new texture is dirty everywhere: the first update copies all of it.
    fill(1);
    ASSERT_EQ(d->UpdateTexture(sys, dest), D3D_OK);
    // Then only the added rectangle: (2, 2) - (5, 4) on level 0, (1, 1) - (3, 2) on level 1.
    fill(2);
    // Right and bottom are exclusive, so this covers x 2 to 4 and y 2 to 3, six texels of level 0.
    const RECT dirty = {2, 2, 5, 4};
    ASSERT_EQ(sys->AddDirtyRect(&dirty), D3D_OK);
    ASSERT_EQ(d->UpdateTexture(sys, dest), D3D_OK);
    for (UINT l = 0; l < 2; ++l) {
        // dest is in the DEFAULT pool without dynamic usage and cannot be locked, so its memory is
        // read directly.
        const IDirect3DSurface9* level = dest->m_surfaces[l];
        for (int y = 0; y < (8 >> l); ++y)
            for (int x = 0; x < (8 >> l); ++x) {
                // On smaller levels the left and top edges round down and the right and bottom
                // edges round up, so a partly touched texel counts as dirty. On level 1 step is 2:
                // left 2/2 = 1, right (5+1)/2 = 3, top 2/2 = 1, bottom (4+1)/2 = 2.
                const int step = 1 << l;
                const bool inside = x >= dirty.left / step && x < (dirty.right + step - 1) / step &&
                                    y >= dirty.top / step && y < (dirty.bottom + step - 1) / step;
                EXPECT_EQ(level->m_bits[y * level->m_pitch + x], inside ? 2 : 1)
                    << "level " << l << " texel " << x << "," << y;
            }
    }
    // A lock of level 0 marks its rectangle; nothing else is copied.
    fill(3);
    D3DLOCKED_RECT locked;
    // Texels 6 and 7 of the first row, clear of the rectangle used before.
    const RECT lockedRect = {6, 0, 8, 1};
    // Flags of 0 let the lock mark its rectangle. Nothing is written through it, since fill has
    // already put 3 in the source.
    ASSERT_EQ(sys->LockRect(0, &locked, &lockedRect, 0), D3D_OK);
    sys->UnlockRect(0);
    ASSERT_EQ(d->UpdateTexture(sys, dest), D3D_OK);
    const IDirect3DSurface9* top = dest->m_surfaces[0];
    // Texel 7 lies in the locked rectangle and texel 5 just left of it. Texel (2, 2) still holds
    // 2, which shows that the second update used up its dirty rectangle: had the mark remained,
    // this update would have brought a 3.
    EXPECT_EQ(top->m_bits[7], 3);
    EXPECT_EQ(top->m_bits[5], 1);
    EXPECT_EQ(top->m_bits[2 * top->m_pitch + 2], 2);
    // Refused rectangles change nothing.
    const RECT outside = {4, 4, 9, 5};
    EXPECT_EQ(sys->AddDirtyRect(&outside), D3DERR_INVALIDCALL);
    sys->Release();
    dest->Release();
}

// The same method as for the flat texture, with dirty marks that must stay apart per face: fill 1
// is copied whole, then fill 2 may arrive only where a face was marked.
TEST_F(PlatD3d9SurfaceTest, EachCubeFaceKeepsItsOwnDirtyRectangles) {
    D3dScene scene(4, 4);
    IDirect3DDevice9* d = scene.Device();
    IDirect3DCubeTexture9* sys = nullptr;
    IDirect3DCubeTexture9* dest = nullptr;
    // With a single level there is one surface per face, so m_surfaces can be indexed by the face
    // number below.
    ASSERT_EQ(d->CreateCubeTexture(8, 1, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateCubeTexture(8, 1, 0, D3DFMT_L8, D3DPOOL_DEFAULT, &dest, nullptr), D3D_OK);
    auto fill = [&](uint8_t value) { // every face, without marking anything dirty
        for (UINT f = 0; f < D3DCUBEMAP_FACES_COUNT; ++f) {
            D3DLOCKED_RECT locked;
            ASSERT_EQ(sys->LockRect((D3DCUBEMAP_FACES)f, 0, &locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE), D3D_OK);
            for (UINT y = 0; y < 8; ++y)
                memset((uint8_t*)locked.pBits + y * locked.Pitch, value, 8);
            sys->UnlockRect((D3DCUBEMAP_FACES)f, 0);
        }
    };
    fill(1);
    ASSERT_EQ(d->UpdateTexture(sys, dest), D3D_OK);
    // Face 2 gets a rectangle added, face 4 a locked one: only those texels move, and
    // every other face keeps its old contents.
    fill(2);
    // The two rectangles do not overlap, so a mark that ended up on the wrong face would show as a
    // 2 outside the rectangle expected there.
    const RECT added = {1, 1, 3, 2}, lockedRect = {5, 6, 8, 8};
    ASSERT_EQ(sys->AddDirtyRect((D3DCUBEMAP_FACES)2, &added), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(sys->LockRect((D3DCUBEMAP_FACES)4, 0, &locked, &lockedRect, 0), D3D_OK);
    sys->UnlockRect((D3DCUBEMAP_FACES)4, 0);
    // Faces run from 0 to 5, so 6 is the first bad one. The call comes before the update, so the
    // comparison below also shows that the refusal marked nothing.
    EXPECT_EQ(sys->AddDirtyRect((D3DCUBEMAP_FACES)6, &added), D3DERR_INVALIDCALL);
    ASSERT_EQ(d->UpdateTexture(sys, dest), D3D_OK);
    for (UINT f = 0; f < D3DCUBEMAP_FACES_COUNT; ++f) {
        const IDirect3DSurface9* face = dest->m_surfaces[f];
        // For the four unmarked faces this is null, which makes inside false and the expected
        // value 1 for each texel.
        const RECT* dirty = f == 2 ? &added : f == 4 ? &lockedRect : nullptr;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside =
                    dirty && x >= dirty->left && x < dirty->right && y >= dirty->top && y < dirty->bottom;
                EXPECT_EQ(face->m_bits[y * face->m_pitch + x], inside ? 2 : 1)
                    << "face " << f << " texel " << x << "," << y;
            }
    }
    sys->Release();
    dest->Release();
}

} // namespace

} // namespace PlatD3d9SurfaceTestLocal
