// Fuzz target for the stand-in's pixel shaders: the input after its first byte, read
// as little-endian 32-bit words, is a token stream. It goes through the decoder with
// its exact count (every refusal must name its rule; an accepted program is
// disassembled), then through CreatePixelShader on a full-profile device and, when
// accepted there, one draw over a small target whose texture coordinates, colours,
// constants and texels include zeros, negatives, huge values, infinities and NaNs.
// The first byte picks the ps_1_x range, the render states around the shader and the
// executor: bit 0x40 draws through the OpenGL executor (the program translated to
// GLSL) when OpenGL draws here, else through the rasteriser as without it.
// The sanitizers report any read outside a register file, a texture or the stream.
#include "Platform/D3d9/PlatD3d9PixelShader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const float kValues[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.25f, 768.0f, 3e38f, -3e38f, 1e-40f,
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), 0.33333334f, -0.75f};
constexpr unsigned kValueCount = sizeof(kValues) / sizeof(kValues[0]);
constexpr UINT kLongestStream = 1u << 16; // the device looks for the end token no further

struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float t[4][2];
};

IDirect3DDevice9* MakeDevice(const char* executor) {
    PlatD3d9UseProfile("full");
    setenv("QV_D3D9_EXECUTOR", executor, 1);
    IDirect3DDevice9* device = [] {
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = p.BackBufferHeight = 8;
        p.BackBufferFormat = D3DFMT_A8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        IDirect3DDevice9* device = nullptr;
        if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device) != D3D_OK)
            abort();
        device->BeginScene();
        // Textures on four units: a 2 x 2 one with mip levels and a 1 x 1 one.
        for (DWORD unit = 0; unit < 4; ++unit) {
            IDirect3DTexture9* texture = nullptr;
            const UINT size = unit & 1 ? 1 : 2;
            if (device->CreateTexture(size, size, unit & 1 ? 1 : 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                      nullptr) != D3D_OK)
                abort();
            D3DLOCKED_RECT locked;
            if (texture->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
                for (UINT y = 0; y < size; ++y)
                    for (UINT x = 0; x < size; ++x)
                        ((uint32_t*)((uint8_t*)locked.pBits + y * locked.Pitch))[x] = 0x80FF4010u * (x + 2 * y + unit + 1);
                texture->UnlockRect(0);
            }
            device->SetTexture(unit, texture);
            texture->Release();
        }
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        return device;
    }();
    unsetenv("QV_D3D9_EXECUTOR");
    return device;
}

IDirect3DDevice9* Device(bool opengl) {
    static IDirect3DDevice9* s_devices[2] = {};
    IDirect3DDevice9*& device = s_devices[opengl];
    if (!device)
        device = MakeDevice(opengl ? "opengl" : "reference");
    return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16))
        return 0;
    const uint8_t options = data[0];
    std::vector<DWORD> tokens((size - 1) / 4);
    if (!tokens.empty())
        memcpy(tokens.data(), data + 1, tokens.size() * 4);

    // The decoder on an exact copy, so that a read past the count is a read past the allocation.
    PlatD3d9UseProfile("full");
    PlatD3d9GetProfile()->caps.PixelShader1xMaxValue = options & 1 ? 8.0f : 1.0f;
    const char* rule = nullptr;
    DWORD* exact = tokens.empty() ? nullptr : new DWORD[tokens.size()];
    if (exact)
        memcpy(exact, tokens.data(), tokens.size() * 4);
    PlatPsProgram* program =
        PlatPsDecode(exact, (UINT)tokens.size(), PlatPsLimitsFromCaps(PlatD3d9GetProfile()->caps), &rule);
    delete[] exact;
    if (!program && (!rule || !*rule))
        abort(); // a refusal that names no rule
    if (program) {
        char text[256];
        PlatPsDisassemble(program, text, sizeof(text));
        PlatPsFree(program);
    }

    // Through the device, which finds the end token itself: end tokens after the
    // stream keep its search inside the buffer.
    std::vector<DWORD> padded(tokens);
    padded.resize(tokens.size() + kLongestStream + 8, D3DSIO_END);
    IDirect3DDevice9* device = Device((options & 0x40) != 0);
    IDirect3DPixelShader9* shader = nullptr;
    if (device->CreatePixelShader(padded.data(), &shader) != D3D_OK)
        return 0;
    float constants[D3D_PS_CONSTANTS][4];
    for (unsigned r = 0; r < D3D_PS_CONSTANTS; ++r)
        for (unsigned i = 0; i < 4; ++i)
            constants[r][i] = kValues[(r * 7 + i + size) % kValueCount];
    device->SetPixelShaderConstantF(0, &constants[0][0], D3D_PS_CONSTANTS);
    device->SetPixelShader(shader);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, (options >> 1) & 1);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, (options >> 2) & 1);
    device->SetRenderState(D3DRS_ZENABLE, (options >> 3) & 1);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, options & 0x10 ? (DWORD)D3DTTFF_PROJECTED : 0u);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 4 << D3DFVF_TEXCOUNT_SHIFT);
    Vertex v[3] = {{-1, -1, 0.5f, 1, 0xFF204080u, {}}, {9, -1, 0.25f, 1, 0x80FFFFFFu, {}},
                   {-1, 9, 0.75f, 1, 0x00000000u, {}}};
    for (unsigned n = 0; n < 3; ++n)
        for (unsigned s = 0; s < 4; ++s)
            for (unsigned i = 0; i < 2; ++i)
                v[n].t[s][i] = (options & 0x20) && s == 3 ? kValues[(n * 3 + i + options) % kValueCount]
                                                          : (float)(n + i) * 0.5f - 0.25f * (float)s;
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex));
    device->SetPixelShader(nullptr);
    shader->Release();
    return 0;
}
