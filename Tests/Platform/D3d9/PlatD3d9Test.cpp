// The Direct3D 9 stand-in: object lifetimes, memory and locks, copies between
// surfaces, loss and reset, fault injection, capability profiles and the call log.
#include "Base/Rtl/Log.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace PlatD3d9TestLocal {

namespace {

// Filled by LogSink and searched by Logged. It belongs to the tests, so a reset of the platform
// module does not empty it; SetUp does, and so does a test that wants to see only new messages.
std::vector<std::string> s_logged;

// Each UTF-16 unit is cut to a char. That keeps ASCII text intact, which is enough for the pieces
// the tests look for.
void LogSink(int, const char16_t* text) {
    std::string narrow;
    for (; *text; ++text)
        narrow += (char)*text;
    s_logged.push_back(narrow);
}

// Matches a part of a line, so a test need not know changing details such as an object's number.
// It searches everything since the last clear, so an older message can satisfy it.
bool Logged(const std::string& part) {
    for (const std::string& line : s_logged)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// The call-log lines of the given methods, in order.
std::vector<std::string> Calls(std::initializer_list<const char*> methods) {
    std::vector<std::string> lines;
    for (UINT i = 0; i < PlatD3d9LogCount(); ++i) {
        // The method name is compared together with its opening parenthesis, so asking for
        // DrawPrimitive does not also pick up DrawPrimitiveUP.
        std::string line = PlatD3d9LogLine(i);
        for (const char* method : methods)
            if (line.compare(0, strlen(method) + 1, std::string(method) + "(") == 0)
                lines.push_back(line);
    }
    return lines;
}

// Zeroes the structure and sets what the tests depend on. Passing D3DFMT_UNKNOWN as the depth
// format turns the automatic depth surface off. The result is a value, which callers keep in a
// variable because CreateDevice and Reset take a pointer they may write through.
D3DPRESENT_PARAMETERS Params(UINT width = 64, UINT height = 32, D3DFORMAT depth = D3DFMT_D24S8) {
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    p.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
    p.AutoDepthStencilFormat = depth;
    return p;
}

// A device needs exactly one way of processing vertices here:
// CreateDeviceFailsForChosenFlagsAndDepthFormats expects both 0 and hardware combined with
// software to be refused.
constexpr DWORD kHardware = D3DCREATE_HARDWARE_VERTEXPROCESSING;

// A minimal vs_1_1 stream: version, one comment holding an end-token look-alike,
// dcl_position v0, mov oPos, v0, end.
const DWORD kVertexShader[] = {D3DVS_VERSION(1, 1), 0x0001FFFE, D3DSIO_END, 31,         0x80000000,
                               0x900F0000,          1,          0xC00F0000, 0x90E40000, D3DSIO_END};
// Just a version and an end token, which is enough for the full profile to accept it and the
// minimal one to refuse it.
const DWORD kPixelShader[] = {D3DPS_VERSION(2, 0), D3DSIO_END};

// The fixture owns the Direct3D object and, once MakeDevice has run, the device. Tests own
// whatever else they create and must release it in their body, since TearDown reports living
// objects as leaks.
class PlatD3d9Test : public ::testing::Test {
protected:
    void SetUp() override {
        PlatD3d9ResetForTests();
        s_logged.clear();
        LogAddSink(LogSink);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
    }
    // The device goes first, then Direct3D, and both releases must return 0, so a stray reference
    // to either fails the test. A test that releases the device itself has to set m_device to
    // null.
    void TearDown() override {
        if (m_device) {
            EXPECT_EQ(m_device->Release(), 0u);
        }
        EXPECT_EQ(m_d3d->Release(), 0u);
        const char* lines[16];
        UINT alive = PlatD3d9ListAlive(lines, 16);
        // Bounded by the array as well as by the count, so more than 16 leaks cannot lead to a
        // read past lines.
        for (UINT i = 0; i < alive && i < 16; ++i)
            ADD_FAILURE() << "leaked: " << lines[i];
        // PlatD3d9ListAlive also writes to the log, so the sink is removed after it.
        LogRemoveSink(LogSink);
    }
    // The parameters come by value, which gives CreateDevice a copy it may change. The device is
    // kept in m_device for TearDown to release, so the returned pointer is borrowed. A second call
    // in one test would overwrite the first device's pointer without releasing it.
    IDirect3DDevice9* MakeDevice(D3DPRESENT_PARAMETERS params = Params()) {
        EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, kHardware, &params, &m_device), D3D_OK);
        return m_device;
    }
    // Needs MakeDevice first, like the two helpers below, and hands its one reference to the
    // caller. A levels value of 0 asks for the whole mip chain.
    IDirect3DTexture9* Texture(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, UINT levels = 1, DWORD usage = 0) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(w, h, levels, usage, format, pool, &texture, nullptr), D3D_OK);
        return texture;
    }
    IDirect3DSurface9* Plain(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool) {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(w, h, format, pool, &surface, nullptr), D3D_OK);
        return surface;
    }
    // The lockable argument is 0, yet the copy test expects FillSurface and Pixel to lock such a
    // target, so tests rely on the device allowing it.
    IDirect3DSurface9* Target(UINT w, UINT h, D3DFORMAT format = D3DFMT_X8R8G8B8) {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(m_device->CreateRenderTarget(w, h, format, D3DMULTISAMPLE_NONE, 0, 0, &surface, nullptr), D3D_OK);
        return surface;
    }
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};

// Works for formats of four bytes per texel only, since x is scaled by 4. The surface must be
// lockable and not locked already; a level of a plain DEFAULT texture has to be read through
// m_bits instead.
uint32_t Pixel(IDirect3DSurface9* surface, UINT x, UINT y) {
    D3DLOCKED_RECT locked;
    EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t value;
    memcpy(&value, (uint8_t*)locked.pBits + y * locked.Pitch + 4 * x, 4);
    surface->UnlockRect();
    return value;
}

// Writes seed + x + 7 * y into each byte, wrapped to 8 bits, where x counts bytes. Neighbouring
// texels and rows thus differ, and a copy shifted by one shows. With seed 3, texel (5, 6) starts
// at byte 20 and holds 3 + 20 + 42 = 65, then 66, 67 and 68. The width times 4 again assumes a
// 32-bit format.
void FillSurface(IDirect3DSurface9* surface, uint8_t seed) {
    D3DLOCKED_RECT locked;
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    // A failed ASSERT leaves this helper only; the calling test carries on.
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width * 4; ++x)
            ((uint8_t*)locked.pBits)[y * locked.Pitch + x] = (uint8_t)(seed + x + 7 * y);
    surface->UnlockRect();
}

} // namespace

// ---- objects and memory ---------------------------------------------------------------------------

TEST_F(PlatD3d9Test, ObjectsOfEveryKindGoWithTheirLastReleaseAndAForgottenOneIsNamed) {
    MakeDevice();
    // Holds one reference per object through the common base class. Index 0 must stay the texture,
    // because it is cast back to that type below.
    std::vector<PlatD3dObject*> made;
    // Levels 0 builds the full chain, 16x16 down to 1x1, so the level 1 fetched further down
    // exists.
    made.push_back(Texture(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0));
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    made.push_back(cube);
    made.push_back(Plain(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM));
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    made.push_back(vb);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(m_device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    made.push_back(ib);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    made.push_back(decl);
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(kVertexShader, &vs), D3D_OK);
    // The stream has ten tokens. A scan that stopped at the first end token, the one inside the
    // comment, would count three.
    EXPECT_EQ(vs->m_tokenCount, sizeof(kVertexShader) / sizeof(DWORD))
        << "the end token inside the comment does not end the stream";
    made.push_back(vs);
    // Bindings hold references of their own, and the surface of a level counts on its texture.
    m_device->SetTexture(0, (IDirect3DTexture9*)made[0]);
    // The stride of 12 is three floats, the position that the vertex declaration and D3DFVF_XYZ
    // describe.
    m_device->SetStreamSource(0, vb, 0, 12);
    m_device->SetVertexShader(vs);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(((IDirect3DTexture9*)made[0])->GetSurfaceLevel(1, &level), D3D_OK);
    // The cube, the plain surface, the index buffer and the declaration are bound nowhere and go
    // here. The texture, the vertex buffer and the shader live on through their bindings.
    for (PlatD3dObject* object : made)
        object->Release();
    // A level shares the reference count of its texture. The creation gave 1, the binding 2,
    // GetSurfaceLevel 3, the loop above brought it back to 2, and this release leaves 1.
    EXPECT_EQ(level->Release(), 1u) << "the binding still holds the texture";
    // These three calls drop the last references, so that only the texture made next is left for
    // the listing to find besides Direct3D and the device.
    m_device->SetTexture(0, nullptr);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    m_device->SetVertexShader(nullptr);

    IDirect3DTexture9* forgotten = Texture(32, 16, D3DFMT_DXT5, D3DPOOL_MANAGED);
    const char* lines[4];
    // The array has room for one more line than expected, so an extra object would show up as a
    // count of 4.
    ASSERT_EQ(PlatD3d9ListAlive(lines, 4), 3u) << "Direct3D, the device and the texture";
    // A line gives the kind, the pool and the creating call with its arguments, enough to find the
    // place that forgot the release.
    EXPECT_STREQ(lines[2],
                 "texture MANAGED: CreateTexture(width=32, height=16, levels=1, usage=0x0, format=DXT5, pool=MANAGED)");
    EXPECT_TRUE(Logged("still alive: texture MANAGED"));
    // Listing does not release anything. Without this, TearDown would report the texture as a
    // leak.
    forgotten->Release();
}

TEST_F(PlatD3d9Test, LocksHandOutTheLockedRangeAtTheFormatsPitch) {
    MakeDevice();
    IDirect3DVertexBuffer9* vb = nullptr;
    // Dynamic usage is needed because Direct3D 9 permits DISCARD and NOOVERWRITE only on dynamic
    // buffers.
    ASSERT_EQ(m_device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    IDirect3DTexture9* argb = Texture(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 2);
    IDirect3DTexture9* dxt = Texture(16, 16, D3DFMT_DXT1, D3DPOOL_MANAGED);
    void* whole = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &whole, 0), D3D_OK);
    // Gives the buffer known contents, so that the DISCARD row has something to lose.
    memset(whole, 0x11, 64);
    vb->Unlock();
    // unlock and check may be empty. Refused rows leave both out, because nothing was locked and
    // there is no memory to look at.
    struct Case {
        const char* what;
        std::function<HRESULT(void**)> lock;
        std::function<HRESULT()> unlock;
        HRESULT expected;
        std::function<void(void*)> check;
    };
    // The inner lambda captures by value: offset, size and flags are parameters of this call and
    // are gone when the row finally runs, so references to them would dangle.
    auto bufferLock = [&](UINT offset, UINT size, DWORD flags) {
        return [=](void** p) { return vb->Lock(offset, size, p, flags); };
    };
    auto bufferUnlock = [&] { return vb->Unlock(); };
    // Also captures by value, for the same reason; the rectangle is passed on by the address of
    // the copy.
    auto rectLock = [&](IDirect3DTexture9* t, UINT level, RECT r) {
        return [=](void** p) {
            D3DLOCKED_RECT locked;
            HRESULT result = t->LockRect(level, &locked, &r, 0);
            *p = locked.pBits;
            if (SUCCEEDED(result)) {
                // Level 0 of argb is 16 texels of 4 bytes, 64; level 1 is 8 texels, 32. DXT1
                // stores 4x4 blocks of 8 bytes, so 16 texels are 4 blocks and again 32 bytes,
                // though for four rows of texels at once.
                EXPECT_EQ(locked.Pitch, t == dxt ? 32 : level ? 32 : 64) << "the pitch of the level";
            }
            return result;
        };
    };
    // Locking the whole level gives its start address, against which the rectangle row is
    // measured. Rectangle {2, 1, 4, 3} starts one row of 32 bytes and two texels of 4 bytes in, at
    // 32 + 8. This counts on the level keeping its address between locks.
    D3DLOCKED_RECT base;
    argb->LockRect(1, &base, nullptr, 0);
    argb->UnlockRect(1);
    // The same base for the compressed texture. Rectangle {4, 8, 12, 16} begins at block row 8/4 =
    // 2 and block column 4/4 = 1, so its offset is 2 * 32 + 8 = 72.
    D3DLOCKED_RECT dxtBase;
    dxt->LockRect(0, &dxtBase, nullptr, 0);
    dxt->UnlockRect(0);
    // The order matters for the first three rows: DISCARD poisons the buffer, the sub-range row
    // writes 0x22 over bytes 16 to 23, and the NOOVERWRITE row finds both. Of the refused ranges,
    // one ends at 60 + 8 = 68 in a buffer of 64 bytes and the other starts exactly at its end. The
    // DXT rectangle starting at x = 2 is refused because edges must fall on multiples of 4.
    const Case cases[] = {
        {"DISCARD gives poisoned memory", bufferLock(0, 0, D3DLOCK_DISCARD), bufferUnlock, D3D_OK,
         [](void* p) { EXPECT_EQ(((uint8_t*)p)[63], PLAT_D3D9_POISON); }},
        {"a sub-range starts at its offset", bufferLock(16, 8, D3DLOCK_NOOVERWRITE), bufferUnlock, D3D_OK,
         [](void* p) { memset(p, 0x22, 8); }},
        {"NOOVERWRITE keeps the bytes", bufferLock(0, 0, D3DLOCK_NOOVERWRITE), bufferUnlock, D3D_OK,
         [](void* p) {
             // Checks the first and last byte written and the neighbour on either side, so a range
             // off by one is noticed.
             EXPECT_EQ(((uint8_t*)p)[15], PLAT_D3D9_POISON);
             EXPECT_EQ(((uint8_t*)p)[16], 0x22);
             EXPECT_EQ(((uint8_t*)p)[23], 0x22);
             EXPECT_EQ(((uint8_t*)p)[24], PLAT_D3D9_POISON);
         }},
        {"a range past the end", bufferLock(60, 8, 0), nullptr, D3DERR_INVALIDCALL, nullptr},
        {"an offset past the end", bufferLock(64, 0, 0), nullptr, D3DERR_INVALIDCALL, nullptr},
        {"a rectangle of level 1", rectLock(argb, 1, RECT{2, 1, 4, 3}), [&] { return argb->UnlockRect(1); }, D3D_OK,
         [&](void* p) { EXPECT_EQ((uint8_t*)p, (uint8_t*)base.pBits + 32 + 8); }},
        {"a rectangle outside level 1", rectLock(argb, 1, RECT{0, 0, 9, 4}), nullptr, D3DERR_INVALIDCALL, nullptr},
        {"a DXT rectangle of whole blocks", rectLock(dxt, 0, RECT{4, 8, 12, 16}), [&] { return dxt->UnlockRect(0); },
         D3D_OK, [&](void* p) { EXPECT_EQ((uint8_t*)p, (uint8_t*)dxtBase.pBits + 2 * 32 + 8); }},
        {"a DXT rectangle cutting blocks", rectLock(dxt, 0, RECT{2, 0, 8, 4}), nullptr, D3DERR_INVALIDCALL, nullptr},
        {"a level that does not exist", rectLock(argb, 2, RECT{0, 0, 1, 1}), nullptr, D3DERR_INVALIDCALL, nullptr},
    };
    for (const Case& c : cases) {
        void* p = nullptr;
        // ASSERT ends the table at the first wrong result, since later rows build on what earlier
        // ones did.
        ASSERT_EQ(c.lock(&p), c.expected) << c.what;
        if (c.check)
            c.check(p);
        // A lock has to be given back before the next row, because a second lock of the same
        // buffer is refused.
        if (c.unlock) {
            EXPECT_EQ(c.unlock(), D3D_OK) << c.what;
        }
    }
    void* p;
    ASSERT_EQ(vb->Lock(0, 4, &p, 0), D3D_OK);
    // The refusal leaves the first lock in place: the next Unlock succeeds, and the one after it
    // has nothing left to undo.
    EXPECT_EQ(vb->Lock(0, 4, &p, 0), D3DERR_INVALIDCALL) << "a second lock";
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL) << "an unlock without a lock";
    EXPECT_EQ(argb->UnlockRect(0), D3DERR_INVALIDCALL);
    vb->Release();
    argb->Release();
    dxt->Release();
}

// ---- copies between surfaces ------------------------------------------------------------------------

TEST_F(PlatD3d9Test, ClearWritesTheTargetAndReadBackSeesIt) {
    MakeDevice(Params(8, 4));
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // Same size and format as the back buffer, and in system memory, as GetRenderTargetData
    // requires.
    IDirect3DSurface9* copy = Plain(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF336699, 1.0f, 5),
              D3D_OK);
    // The rectangle runs from (6, 2) to (20, 20), far outside the 8x4 target. What remains after
    // the cut is x 6 to 7 and y 2 to 3, which includes the pixel (7, 3) read below.
    const D3DRECT corner = {6, 2, 20, 20};
    ASSERT_EQ(m_device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(back, copy), D3D_OK);
    // The top byte of X8R8G8B8 carries no colour, so it is masked out and no value is demanded of
    // it.
    EXPECT_EQ(Pixel(copy, 0, 0) & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(Pixel(copy, 7, 3) & 0xFFFFFF, 0u) << "the rectangle, cut to the viewport";
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), D3D_OK);
    // 1.0 becomes 0xFFFFFF, the largest 24-bit value, shifted up by 8, with the stencil value 5 in
    // the low byte.
    EXPECT_EQ(Pixel(depth, 3, 3), 0xFFFFFF05u) << "depth 1.0 in the top 24 bits, stencil below";
    // GetDepthStencilSurface added a reference, and the one from GetBackBuffer is returned below
    // in the same way.
    depth->Release();
    copy->Release();
    back->Release();
}

TEST_F(PlatD3d9Test, CopiesNeedMatchingSizeFormatAndPool) {
    MakeDevice();
    // The 8x8 X8R8G8B8 target is the base for the read-backs. The refused destinations differ from
    // sys in one respect each: width, format or pool.
    IDirect3DSurface9* target = Target(8, 8);
    FillSurface(target, 3);
    IDirect3DSurface9* sys = Plain(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* sysSmall = Plain(4, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* sysOther = Plain(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* managed = Plain(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED);
    IDirect3DSurface9* target2 = Target(8, 8);
    IDirect3DSurface9* targetSmall = Target(4, 4);
    // The base for the updates: two levels of 8x8 in system memory. The partners differ in size,
    // level count or pool.
    IDirect3DTexture9* texSys = Texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 2);
    IDirect3DTexture9* texDefault = Texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 2);
    IDirect3DTexture9* texSmall = Texture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 2);
    IDirect3DTexture9* texOneLevel = Texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 1);
    IDirect3DTexture9* texManaged = Texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 2);
    // The top left 4x4 texels, used as both source and destination rectangle. The edges at 4 are
    // exclusive, so (3, 3) is the last texel copied and (4, 4) lies outside.
    const RECT half = {0, 0, 4, 4};
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    // Refusals come first and the three accepted copies last. The lambdas run only in the loop
    // below, so level 1 of texSys is already filled when the update is made, although that code
    // stands after the table.
    const Case cases[] = {
        {"read-back of another size", [&] { return m_device->GetRenderTargetData(target, sysSmall); },
         D3DERR_INVALIDCALL},
        {"read-back of another format", [&] { return m_device->GetRenderTargetData(target, sysOther); },
         D3DERR_INVALIDCALL},
        {"read-back into another pool", [&] { return m_device->GetRenderTargetData(target, managed); },
         D3DERR_INVALIDCALL},
        {"stretch of another size without a filter",
         [&] { return m_device->StretchRect(target, nullptr, targetSmall, nullptr, D3DTEXF_NONE); },
         D3DERR_INVALIDCALL},
        {"stretch from system memory",
         [&] { return m_device->StretchRect(sys, nullptr, target2, nullptr, D3DTEXF_NONE); }, D3DERR_INVALIDCALL},
        {"update of another size", [&] { return m_device->UpdateTexture(texSys, texSmall); }, D3DERR_INVALIDCALL},
        {"update of other levels", [&] { return m_device->UpdateTexture(texSys, texOneLevel); }, D3DERR_INVALIDCALL},
        {"update into a managed texture", [&] { return m_device->UpdateTexture(texSys, texManaged); },
         D3DERR_INVALIDCALL},
        {"update from a managed texture", [&] { return m_device->UpdateTexture(texManaged, texDefault); },
         D3DERR_INVALIDCALL},
        {"read-back", [&] { return m_device->GetRenderTargetData(target, sys); }, D3D_OK},
        {"stretch of equal size", [&] { return m_device->StretchRect(target, &half, target2, &half, D3DTEXF_NONE); },
         D3D_OK},
        {"update", [&] { return m_device->UpdateTexture(texSys, texDefault); }, D3D_OK},
    };
    // The level's surface keeps its own reference on the texture and appears in the release list
    // at the end of the test for that reason.
    IDirect3DSurface9* level1 = nullptr;
    texSys->GetSurfaceLevel(1, &level1);
    FillSurface(level1, 9);
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // Sources and copies are compared with each other, so no constant has to follow the fill
    // pattern.
    EXPECT_EQ(Pixel(sys, 5, 6), Pixel(target, 5, 6));
    EXPECT_EQ(Pixel(target2, 3, 3), Pixel(target, 3, 3));
    EXPECT_EQ(Pixel(target2, 4, 4), 0u) << "outside the copied rectangle";
    IDirect3DSurface9* updated = nullptr;
    texDefault->GetSurfaceLevel(1, &updated);
    uint32_t copied; // a DEFAULT level cannot be locked: read its memory
    // Row 3, column 2, at 4 bytes a texel: the same place that Pixel reads with (2, 3) on the next
    // line but one.
    memcpy(&copied, updated->m_bits + 3 * updated->m_pitch + 4 * 2, 4);
    EXPECT_EQ(copied, Pixel(level1, 2, 3));
    for (PlatD3dObject* o :
         std::initializer_list<PlatD3dObject*>{target, sys, sysSmall, sysOther, managed, target2, targetSmall, texSys,
                                               texDefault, texSmall, texOneLevel, texManaged, level1, updated})
        o->Release();
}

// ---- loss and reset -----------------------------------------------------------------------------------

TEST_F(PlatD3d9Test, ResetWaitsForDefaultResourcesAndKeepsManagedBytes) {
    MakeDevice();
    IDirect3DTexture9* managed = Texture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    IDirect3DSurface9* level = nullptr;
    managed->GetSurfaceLevel(0, &level);
    FillSurface(level, 40);
    // Taken before the resets, for comparison afterwards. With seed 40 the first byte of texel (3,
    // 2) is 40 + 12 + 14 = 66.
    const uint32_t before = Pixel(level, 3, 2);
    // Render targets live in the DEFAULT pool, and such a resource must be released before a
    // reset. The managed texture and its level stay referenced throughout and do not stand in the
    // way.
    IDirect3DTexture9* target = Texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 1, D3DUSAGE_RENDERTARGET);
    D3DPRESENT_PARAMETERS params = Params(32, 16);
    EXPECT_EQ(m_device->Reset(&params), D3DERR_INVALIDCALL);
    EXPECT_TRUE(Logged("DEFAULT texture #")) << "the log names what is alive";
    // The log repeats the creating call; the usage of 0x1 is D3DUSAGE_RENDERTARGET.
    EXPECT_TRUE(Logged("CreateTexture(width=8, height=8, levels=1, usage=0x1"));
    target->Release();
    IDirect3DSurface9* back = nullptr;
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // Drops the messages of the first refusal, so the check below can only be met by the second
    // reset.
    s_logged.clear();
    EXPECT_EQ(m_device->Reset(&params), D3DERR_INVALIDCALL) << "an outside reference to the back buffer";
    EXPECT_TRUE(Logged("outside references to the back buffer"));
    back->Release();
    // The same parameters now succeed, so the two refusals did no lasting harm to the device.
    EXPECT_EQ(m_device->Reset(&params), D3D_OK);
    EXPECT_EQ(Pixel(level, 3, 2), before);
    // The back buffer is fetched anew, because the earlier reference was given up before the
    // reset. Its width of 32 comes from the new parameters, where the device started with 64.
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    back->Release();
    level->Release();
    managed->Release();
}

TEST_F(PlatD3d9Test, ALostDeviceAnswersUntilItIsGivenBackAndReset) {
    MakeDevice();
    // From here the test walks the states of a device: lost, then given back but not reset, then
    // working. TestCooperativeLevel names the current one at each step.
    PlatD3d9LoseDevice(m_device);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->SetRenderState(D3DRS_ZENABLE, 0), D3D_OK) << "other calls succeed";
    // Depth testing starts as 1 because Params asks for an automatic depth surface. Still finding
    // 1 shows that the call reported success without changing the state.
    EXPECT_EQ(m_device->m_state.renderStates[D3DRS_ZENABLE], 1u) << "and do nothing";
    D3DPRESENT_PARAMETERS params = Params();
    // While the device is lost, Reset reports the loss and not a bad call, so a caller can tell
    // that it should wait and try again.
    EXPECT_EQ(m_device->Reset(&params), D3DERR_DEVICELOST) << "not yet given back";
    PlatD3d9GiveDeviceBack(m_device);
    // Being given back is not enough: the device asks for a reset, and only the one below makes it
    // work again.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(m_device->Reset(&params), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
}

// ---- faults -------------------------------------------------------------------------------------------

TEST_F(PlatD3d9Test, AnInjectedDrawFailureHitsItsCallOnce) {
    MakeDevice();
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // Room for exactly one triangle: three positions of 12 bytes are 36, three 16-bit indices are
    // 6.
    m_device->CreateVertexBuffer(36, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr);
    m_device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    m_device->SetStreamSource(0, vb, 0, 12);
    m_device->SetIndices(ib);
    m_device->SetFVF(D3DFVF_XYZ);
    m_device->BeginScene();
    // Fails the third call counted from here. The last argument, false, makes it a single failure;
    // with true it would go on, as InjectedFaultsCanLastAndResetCanFailForADepthFormat shows.
    PlatD3d9FailCall("DrawIndexedPrimitive", 3, D3DERR_DRIVERINTERNALERROR, false);
    std::vector<HRESULT> results;
    // Four calls, so that one follows the failure and proves that it does not last.
    for (int i = 0; i < 4; ++i)
        results.push_back(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1));
    EXPECT_EQ(results, (std::vector<HRESULT>{D3D_OK, D3D_OK, D3DERR_DRIVERINTERNALERROR, D3D_OK}));
    // The failed call is still logged, with its result, so there are four lines although only
    // three draws are recorded.
    const std::vector<std::string> draws = Calls({"DrawIndexedPrimitive"});
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[2], "DrawIndexedPrimitive(type=TRIANGLELIST, baseVertex=0, minIndex=0, vertices=3, startIndex=0, "
                        "count=1) -> DRIVERINTERNALERROR");
    EXPECT_EQ(m_device->m_drawCount, 3u) << "the failed draw is not recorded";
    m_device->EndScene();
    // The bindings hold references. Clearing them first lets the two releases below free the
    // buffers.
    m_device->SetStreamSource(0, nullptr, 0, 0);
    m_device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(PlatD3d9Test, CreateDeviceFailsForChosenFlagsAndDepthFormats) {
    // The fault applies when the flag is among those asked for, whatever stands beside it: the
    // table expects it with hardware and with software vertex processing alike.
    PlatD3d9FailBehavior(D3DCREATE_PUREDEVICE, D3DERR_NOTAVAILABLE);
    PlatD3d9FailDepthFormat(D3DFMT_D24S8, D3DERR_NOTAVAILABLE);
    struct Case {
        DWORD behavior;
        D3DFORMAT depth;
        HRESULT expected;
    };
    // Only the row with plain hardware processing and D16 avoids both faults. The last two rows
    // avoid them as well, so their INVALIDCALL comes from the behaviour flags themselves, none or
    // two ways of processing vertices.
    const Case cases[] = {
        {kHardware | D3DCREATE_PUREDEVICE, D3DFMT_D16, D3DERR_NOTAVAILABLE},
        {kHardware, D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
        {kHardware, D3DFMT_D16, D3D_OK},
        {D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, D3DFMT_D16, D3DERR_NOTAVAILABLE},
        {0, D3DFMT_D16, D3DERR_INVALIDCALL},
        {kHardware | D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DFMT_D16, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        D3DPRESENT_PARAMETERS params = Params(64, 32, c.depth);
        // A local is used in place of m_device, so the loop releases what it creates and TearDown
        // finds no device.
        IDirect3DDevice9* device = nullptr;
        EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, c.behavior, &params, &device), c.expected)
            << std::hex << c.behavior << " " << PlatD3d9FormatName(c.depth);
        // A refused creation has to leave the pointer null, or the release below would act on it.
        EXPECT_EQ(device != nullptr, c.expected == D3D_OK);
        if (device)
            device->Release();
    }
}

// ---- profiles -----------------------------------------------------------------------------------------

TEST_F(PlatD3d9Test, TheProfileDecidesPixelShadersFormatsAndReportedFields) {
    MakeDevice();
    IDirect3DPixelShader9* ps = nullptr;
    // The test starts with the minimal profile, which has no pixel shaders.
    EXPECT_EQ(m_device->CreatePixelShader(kPixelShader, &ps), D3DERR_INVALIDCALL) << "minimal";
    EXPECT_EQ(ps, nullptr);
    // The profile changes while the device exists, and the same device then accepts the same
    // shader. It is therefore consulted at the call, not fixed when the device is made.
    ASSERT_TRUE(PlatD3d9UseProfile("full"));
    ASSERT_EQ(m_device->CreatePixelShader(kPixelShader, &ps), D3D_OK) << "full";
    ps->Release();

    // This points at the profile in use, so the edits below take effect at once, without a further
    // call.
    PlatD3d9Profile* profile = PlatD3d9GetProfile();
    profile->textureFormats = D3DFMT_BIT(D3DFMT_DXT1);
    profile->renderTargetFormats = D3DFMT_BIT(D3DFMT_R5G6B5);
    struct Case {
        DWORD usage;
        D3DFORMAT format;
        HRESULT expected;
    };
    // DXT1 passes as a texture and fails as a render target, which shows that the two masks are
    // kept apart. D16 is in neither mask and still passes as a depth format.
    const Case cases[] = {
        {0, D3DFMT_DXT1, D3D_OK},
        {0, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DFMT_D16, D3D_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, D3DRTYPE_TEXTURE, c.format),
                  c.expected)
            << PlatD3d9FormatName(c.format);

    // The caps and the identifier are changed after the device was made, and the queries that
    // follow must report the new values.
    profile->caps.MaxVertexShaderConst = 200;
    profile->identifier.VendorId = 0x10DE;
    D3DCAPS9 caps;
    ASSERT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxVertexShaderConst, 200u);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(m_d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, 0x10DEu);
}

TEST_F(PlatD3d9Test, BothProfilesDescribeOneAdapterOfOurOwn) {
    // The queries go to the Direct3D object alone, so no device is made. The order of the names
    // matters: the loop ends with full in use, and the last check of the test relies on that.
    for (const char* name : {"minimal", "full"}) {
        ASSERT_TRUE(PlatD3d9UseProfile(name));
        D3DADAPTER_IDENTIFIER9 id;
        ASSERT_EQ(m_d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
        EXPECT_EQ(id.VendorId, 0u);
        EXPECT_EQ(id.DeviceId, 0u);
        EXPECT_NE(std::string(id.Description).find("stand-in"), std::string::npos);
        EXPECT_EQ(m_d3d->GetAdapterCount(), 1u);
        EXPECT_GT(m_d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
        // With one adapter, index 0 is the only valid one and 1 the first to be refused.
        EXPECT_EQ(m_d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);
        EXPECT_EQ(m_d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8),
                  D3D_OK);
        D3DCAPS9 caps;
        m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
        EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
        const bool full = std::string(name) == "full";
        // A version of 0 means no pixel shaders, which agrees with the refusal of
        // CreatePixelShader under the minimal profile.
        EXPECT_EQ(caps.PixelShaderVersion, full ? D3DPS_VERSION(2, 0) : 0u);
        EXPECT_EQ(m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, D3DMULTISAMPLE_NONMASKABLE,
                                                    nullptr),
                  full ? D3D_OK : D3DERR_NOTAVAILABLE);
    }
    // The failed choice must return false and keep the profile picked last by the loop.
    EXPECT_FALSE(PlatD3d9UseProfile("fast"));
    EXPECT_STREQ(PlatD3d9GetProfile()->name, "full") << "an unknown name changes nothing";
}

// Headless, no display shows the frames: the desktop's mode keeps its size and format
// but names no refresh rate, so nothing takes presents for a display's pace.
TEST_F(PlatD3d9Test, WithoutADesktopTheDisplayModeNamesNoRefreshRate) {
    // A precondition, not a result: with a presenter the rate could differ, and the checks below
    // would say nothing.
    ASSERT_FALSE(PlatWindowHasPresenter());
    D3DDISPLAYMODE mode = {};
    ASSERT_EQ(m_d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    // Compared with the profile and not with fixed numbers, so a profile may change its desktop
    // size without breaking the test.
    EXPECT_EQ(mode.Width, PlatD3d9GetProfile()->desktop.Width);
    EXPECT_EQ(mode.Height, PlatD3d9GetProfile()->desktop.Height);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(mode.RefreshRate, 0u);
    EXPECT_EQ(m_d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
}

// ---- the call log and the recorded draws ----------------------------------------------------------

TEST_F(PlatD3d9Test, AScriptedFrameGivesTheExpectedCallLines) {
    MakeDevice(Params(64, 32, D3DFMT_D16));
    m_device->SetRenderState(D3DRS_ZENABLE, 0);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    m_device->BeginScene();
    // The layout must follow the vertex format: four floats for the transformed position, then the
    // colour, 16 + 4 = 20 bytes. The stride check below guards this against padding or reordering.
    struct Vertex {
        float x, y, z, rhw;
        uint32_t color;
    };
    const Vertex quad[4] = {
        {0, 0, 0, 1, 0xFFFF0000}, {8, 0, 0, 1, 0xFF00FF00}, {0, 8, 0, 1, 0xFF0000FF}, {8, 8, 0, 1, 0xFFFFFFFF}};
    ASSERT_EQ(PlatD3d9FvfStride(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), sizeof(Vertex));
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    m_device->EndScene();
    m_device->Present(nullptr, nullptr, 0, nullptr);
    std::vector<std::string> lines;
    // Reads the whole log. Its first line comes from SetUp, which created the Direct3D object
    // after the reset.
    for (UINT i = 0; i < PlatD3d9LogCount(); ++i)
        lines.push_back(PlatD3d9LogLine(i));
    // Render states appear by name, sampler and stage states by number: 5 is MAGFILTER with 2 for
    // LINEAR, and 1 is COLOROP with 4 for MODULATE. The vertex format 0x44 is XYZRHW, 0x4,
    // combined with DIFFUSE, 0x40.
    const std::vector<std::string> expected = {
        "Direct3DCreate9(sdkVersion=32) -> D3D_OK",
        "CreateDevice(adapter=0, type=1, behavior=0x2, width=64, height=32, format=X8R8G8B8, depth=D16) -> D3D_OK",
        "SetRenderState(state=ZENABLE, value=0) -> D3D_OK",
        "SetSamplerState(sampler=0, state=5, value=2) -> D3D_OK",
        "SetTextureStageState(stage=1, state=1, value=4) -> D3D_OK",
        "SetFVF(fvf=0x44) -> D3D_OK",
        "BeginScene() -> D3D_OK",
        "DrawPrimitiveUP(type=TRIANGLESTRIP, count=2, stride=20) -> D3D_OK",
        "EndScene() -> D3D_OK",
        "Present(source=null, dest=null) -> D3D_OK",
    };
    // The lists must be equal in full, so another logged call added to the frame above needs its
    // line here.
    EXPECT_EQ(lines, expected);
    // The frame has been presented and its draw is still there. The list is emptied by the first
    // draw of the next frame, which lets a test inspect a frame after it ended.
    ASSERT_EQ(m_device->m_drawCount, 1u);
    const PlatD3dLoggedDraw& draw = m_device->m_draws[0];
    // A strip of two triangles uses 2 + 2 = 4 vertices.
    EXPECT_EQ(draw.vertexCount, 4u);
    EXPECT_EQ(memcmp(draw.upVertices, quad, sizeof(quad)), 0) << "the vertices were copied";
    EXPECT_EQ(draw.State().renderStates[D3DRS_ZENABLE], 0u);
    EXPECT_EQ(draw.State().samplerStates[0][D3DSAMP_MAGFILTER], (DWORD)D3DTEXF_LINEAR);
    EXPECT_EQ(draw.State().fvf, (DWORD)(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
    m_device->BeginScene();
    // One triangle of a list uses the first three vertices of the same array. The different type
    // tells the new record from the old one.
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, quad, sizeof(Vertex));
    m_device->EndScene();
    ASSERT_EQ(m_device->m_drawCount, 1u) << "the next frame's first draw started the list anew";
    EXPECT_EQ(m_device->m_draws[0].type, D3DPT_TRIANGLELIST);
}

// With recording off (the client's setting) calls leave no lines and draws are not
// kept, yet every call does its work: a draw from user memory draws, a fault still
// hits its call, and turning recording on again records again.
TEST_F(PlatD3d9Test, WithRecordingOffCallsWorkButLeaveNoLinesOrDraws) {
    MakeDevice(Params(16, 16, D3DFMT_D16));
    // Creating the device was still recorded. Clearing here makes the count of 0 further down
    // speak for the calls made with recording off.
    PlatD3d9LogClear();
    PlatD3d9SetRecording(false);
    // These calls leave no line but must still take effect, since the draw below depends on them.
    // Without depth testing and culling, neither depth nor winding can hide the quad.
    m_device->SetRenderState(D3DRS_ZENABLE, 0);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    struct Vertex {
        float x, y, z, rhw;
        uint32_t color;
    };
    // The quad covers the whole 16x16 target and has the same colour at each corner, so the pixel
    // read later has one possible value, with no blending between corners.
    const Vertex quad[4] = {
        {0, 0, 0, 1, 0xFF10A020}, {16, 0, 0, 1, 0xFF10A020}, {0, 16, 0, 1, 0xFF10A020}, {16, 16, 0, 1, 0xFF10A020}};
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    // One draw has already succeeded, so a count of 1 means the next call from here, not the first
    // of the test.
    PlatD3d9FailCall("DrawPrimitiveUP", 1, D3DERR_DRIVERINTERNALERROR, false);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3DERR_DRIVERINTERNALERROR);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_EQ(PlatD3d9LogCount(), 0u);
    EXPECT_EQ(m_device->m_drawCount, 0u);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DCOLOR color = 0;
    // Reads the middle of the back buffer, which the second, failed draw has not disturbed.
    ASSERT_TRUE(PlatD3d9ReadPixel(back, 8, 8, &color));
    EXPECT_EQ(color, 0xFF10A020u) << "the draw from user memory drew";
    back->Release();
    PlatD3d9SetRecording(true);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    // BeginScene, the draw and EndScene. Nothing from the time without recording is added
    // afterwards, GetBackBuffer included.
    EXPECT_EQ(PlatD3d9LogCount(), 3u);
    ASSERT_EQ(m_device->m_drawCount, 1u);
    EXPECT_EQ(memcmp(m_device->m_draws[0].upVertices, quad, sizeof(quad)), 0);
}

TEST_F(PlatD3d9Test, RecordedDrawsShareTheirStateUntilItChanges) {
    MakeDevice(Params(16, 16, D3DFMT_D16));
    m_device->SetRenderState(D3DRS_ZENABLE, 0);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    struct Vertex {
        float x, y, z, rhw;
        uint32_t color;
    };
    const Vertex triangle[3] = {{0, 0, 0, 1, 0xFFFF0000}, {8, 0, 0, 1, 0xFF00FF00}, {0, 8, 0, 1, 0xFF0000FF}};
    m_device->BeginScene();
    // Two draws with no state change between them, the case in which one stored state can serve
    // both.
    for (unsigned i = 0; i < 2; ++i)
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
    // The change falls between the second and the third draw, so the third needs a copy of its
    // own.
    m_device->SetRenderState(D3DRS_ZENABLE, 1);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
    m_device->EndScene();
    ASSERT_EQ(m_device->m_drawCount, 3u);
    // This compares which copy the draws refer to, not what it contains. Equal contents in two
    // separate copies would fail here.
    EXPECT_EQ(m_device->m_draws[0].shared, m_device->m_draws[1].shared) << "one copy while nothing changed";
    EXPECT_NE(m_device->m_draws[1].shared, m_device->m_draws[2].shared);
    // Read after ZENABLE was set to 1, so the 0 shows that the shared copy was left alone and not
    // updated in place.
    EXPECT_EQ(m_device->m_draws[1].State().renderStates[D3DRS_ZENABLE], 0u) << "a later change leaves it as it ran";
    EXPECT_EQ(m_device->m_draws[2].State().renderStates[D3DRS_ZENABLE], 1u);
}

TEST_F(PlatD3d9Test, ShadersAreFramedByTheirVersionAndEndTokens) {
    MakeDevice();
    const DWORD noEnd[] = {D3DVS_VERSION(1, 1), 0x12345678};
    // Framed correctly, but above version 1.1, the vertex shader version that both profiles
    // report.
    const DWORD newer[] = {D3DVS_VERSION(2, 0), D3DSIO_END};
    // A pixel shader version in front of an otherwise complete stream; the vertex call must look
    // at the kind of shader and not just at the number.
    const DWORD pixelAsVertex[] = {D3DPS_VERSION(1, 1), D3DSIO_END};
    IDirect3DVertexShader9* vs = nullptr;
    (void)noEnd; // a stream without an end token cannot be framed safely; never passed
    EXPECT_EQ(m_device->CreateVertexShader(newer, &vs), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CreateVertexShader(pixelAsVertex, &vs), D3DERR_INVALIDCALL);
    // The validator has the final say: it turns down the very stream that is accepted below once
    // it is removed.
    PlatD3d9SetVertexShaderValidator([](const DWORD*, UINT, const D3DCAPS9*) { return false; });
    EXPECT_EQ(m_device->CreateVertexShader(kVertexShader, &vs), D3DERR_INVALIDCALL) << "the decoder said no";
    PlatD3d9SetVertexShaderValidator(nullptr);
    ASSERT_EQ(m_device->CreateVertexShader(kVertexShader, &vs), D3D_OK);
    // Compares the full stream, with the comment and the end token, so the shader keeps the tokens
    // unchanged.
    EXPECT_EQ(memcmp(vs->m_tokens, kVertexShader, sizeof(kVertexShader)), 0);
    vs->Release();
}

TEST_F(PlatD3d9Test, TheLevelOfDetailBelongsToManagedTextures) {
    MakeDevice();
    IDirect3DTexture9* managed = Texture(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0);
    IDirect3DTexture9* system = Texture(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 0);
    // 16, 8, 4, 2 and 1 make five levels, numbered 0 to 4.
    EXPECT_EQ(managed->GetLevelCount(), 5u) << "levels 0 is the whole chain";
    // SetLOD returns the level set before: 0 at first, then 2. The request for 9 is cut to 4, the
    // last of the five levels.
    EXPECT_EQ(managed->SetLOD(2), 0u);
    EXPECT_EQ(managed->SetLOD(9), 2u) << "the previous level comes back";
    EXPECT_EQ(managed->GetLOD(), 4u) << "held to the last level";
    // The call on the system memory texture is harmless: it returns 0 and stores nothing.
    EXPECT_EQ(system->SetLOD(2), 0u);
    EXPECT_EQ(system->GetLOD(), 0u) << "other pools have no level of detail";
    managed->Release();
    system->Release();
}

TEST_F(PlatD3d9Test, TheEnvironmentChoosesTheProfile) {
    struct Case {
        const char* value;
        const char* chosen;
    };
    // An unknown name falls back to minimal and leaves a message. The null value stands for a
    // variable that is not set.
    const Case cases[] = {{"full", "full"}, {"minimal", "minimal"}, {"shiny", "minimal"}, {nullptr, "minimal"}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("QV_D3D9_PROFILE", c.value, 1);
        else
            unsetenv("QV_D3D9_PROFILE");
        // The reset is what reads the variable again. The Direct3D object from SetUp lives through
        // these resets, and TearDown still expects its release to return 0.
        PlatD3d9ResetForTests();
        EXPECT_STREQ(PlatD3d9GetProfile()->name, c.chosen) << (c.value ? c.value : "unset");
    }
    // The message came from an earlier row. It is still found after later resets because the
    // captured lines belong to the tests.
    EXPECT_TRUE(Logged("unknown profile \"shiny\""));
    // The environment is shared by the whole process, and other tests count on starting with the
    // minimal profile, so the variable is removed and the module reset once more.
    unsetenv("QV_D3D9_PROFILE");
    PlatD3d9ResetForTests();
}

TEST_F(PlatD3d9Test, ADeviceReleasedFirstLeavesItsResourcesUsable) {
    MakeDevice();
    IDirect3DTexture9* texture = Texture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    // The binding adds a second reference, which the device has to give back when it goes.
    m_device->SetTexture(0, texture);
    EXPECT_EQ(m_device->Release(), 0u);
    // Keeps TearDown from releasing the device again.
    m_device = nullptr;
    // The texture's pointer to its device is cleared, so it cannot be followed to a device that is
    // gone. The lock below has to work without one.
    EXPECT_EQ(texture->m_device, nullptr);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    // Only the test's own reference was left; a binding that had not been returned would make this
    // 1.
    EXPECT_EQ(texture->Release(), 0u) << "the device gave its binding back when it went";
}

TEST_F(PlatD3d9Test, InjectedFaultsCanLastAndResetCanFailForADepthFormat) {
    MakeDevice();
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    // Fails the second lock counted from here and, because of the last argument, the ones after it
    // too.
    PlatD3d9FailCall("Lock", 2, E_OUTOFMEMORY, true);
    std::vector<HRESULT> results;
    for (int i = 0; i < 3; ++i) {
        void* p = nullptr;
        results.push_back(vb->Lock(0, 0, &p, 0));
        // Only a successful lock is undone. Were the first one kept, the next would be refused as
        // a second lock, and the injected error would not be what is tested.
        if (SUCCEEDED(results.back()))
            vb->Unlock();
    }
    EXPECT_EQ(results, (std::vector<HRESULT>{D3D_OK, E_OUTOFMEMORY, E_OUTOFMEMORY}));
    vb->Release();

    // The device was made with D24S8, so the fault meets D16 for the first time at the reset.
    PlatD3d9FailDepthFormat(D3DFMT_D16, D3DERR_NOTAVAILABLE);
    D3DPRESENT_PARAMETERS params = Params(64, 32, D3DFMT_D16);
    EXPECT_EQ(m_device->Reset(&params), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET) << "a failed reset asks for another";
    // The fault for D16 is still set. Changing the format is enough to recover, so a caller can
    // fall back to another depth format after a failed reset.
    params = Params(64, 32, D3DFMT_D24S8);
    EXPECT_EQ(m_device->Reset(&params), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(PlatD3d9Test, TheCallLogKeepsTheNewestLines) {
    MakeDevice();
    // The loop runs one time more than the log has lines, with values from 0 to
    // PLAT_D3D9_LOG_LINES. The lines from creating the device and the one with value 0 are pushed
    // out, so the oldest line kept has value 1 and the newest the full count.
    for (DWORD i = 0; i <= PLAT_D3D9_LOG_LINES; ++i)
        m_device->SetRenderState(D3DRS_TEXTUREFACTOR, i);
    EXPECT_EQ(std::string(PlatD3d9LogLine(0)), "SetRenderState(state=TEXTUREFACTOR, value=1) -> D3D_OK")
        << "the oldest lines made room";
    // Index 0 is the oldest line and the count less one the newest, so reading by index gives the
    // calls in the order they were made even after old lines were dropped.
    EXPECT_EQ(std::string(PlatD3d9LogLine(PlatD3d9LogCount() - 1)),
              "SetRenderState(state=TEXTUREFACTOR, value=" + std::to_string(PLAT_D3D9_LOG_LINES) + ") -> D3D_OK");
}

} // namespace PlatD3d9TestLocal
