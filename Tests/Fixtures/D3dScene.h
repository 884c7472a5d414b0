// D3dScene: builds small scenes on the Direct3D 9 stand-in for the rasteriser's
// tests: a device with a target and depth surface of chosen formats, buffers,
// declarations, textures, states and shaders written as text (through the tests'
// vs_1_1 assembler), and read-back of pixels, depths and golden pictures.
#pragma once

#include "Platform/D3d9/PlatD3d9.h"

#include <cstdint>
#include <string>
#include <vector>

class D3dScene {
public:
    // A device whose back buffer has this size and format, with an automatic depth
    // surface of depthFormat (D3DFMT_UNKNOWN: none). Starts the scene.
    D3dScene(UINT width, UINT height, D3DFORMAT target = D3DFMT_X8R8G8B8, D3DFORMAT depthFormat = D3DFMT_D24S8);
    ~D3dScene();
    D3dScene(const D3dScene&) = delete;
    D3dScene& operator=(const D3dScene&) = delete;

    IDirect3DDevice9* Device() const { return m_device; }
    IDirect3DSurface9* Target() const { return m_device->m_state.renderTarget; }
    IDirect3DSurface9* DepthSurface() const { return m_device->m_state.depthStencil; }
    UINT Width() const { return m_width; }
    UINT Height() const { return m_height; }

    // Objects the scene keeps until it ends.
    IDirect3DVertexBuffer9* Vertices(const void* bytes, UINT length);
    IDirect3DIndexBuffer9* Indices(const std::vector<uint16_t>& indices);
    IDirect3DVertexShader9* Shader(const std::string& text); // null (and a test failure) when refused
    IDirect3DVertexDeclaration9* Declaration(const std::vector<D3DVERTEXELEMENT9>& elements);
    // A texture of A8R8G8B8 texels, row by row.
    IDirect3DTexture9* Texture(UINT width, UINT height, const std::vector<uint32_t>& texels);

    void State(D3DRENDERSTATETYPE state, DWORD value) { m_device->SetRenderState(state, value); }
    void FloatState(D3DRENDERSTATETYPE state, float value);
    void Stage(DWORD unit, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
        m_device->SetTextureStageState(unit, state, value);
    }
    void Constant(UINT index, float x, float y, float z, float w);
    // Identity transform into c0-c3 (positions are then clip-space coordinates).
    void IdentityConstants(UINT first = 0);
    void Clear(D3DCOLOR color, float z = 1.0f);

    // Draws pre-transformed vertices (x, y, z, rhw, colour), the overlay's form.
    struct TVertex {
        float x, y, z, rhw;
        uint32_t color;
    };
    HRESULT DrawT(D3DPRIMITIVETYPE type, const std::vector<TVertex>& vertices);

    D3DCOLOR Pixel(UINT x, UINT y) const;
    uint32_t Depth(UINT x, UINT y) const;
    // The target as top-down blue, green, red bytes (3 a pixel) or with alpha (4).
    std::vector<uint8_t> Picture(bool alpha = false) const;
    // The last call-log line.
    static std::string LastLine();

    // Compares the target with a golden PNG beside the tests (path relative to the
    // source tree); QV_UPDATE_GOLDEN=1 writes it anew. Empty when equal, else why not.
    std::string CompareGolden(const std::string& relativePath, bool alpha = false) const;

private:
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    UINT m_width, m_height;
    std::vector<PlatD3dObject*> m_objects;
};

// Compares a top-down picture (blue, green, red bytes, and alpha when alpha is set)
// with a golden PNG beside the tests, as CompareGolden does.
std::string D3dCompareGolden(const std::string& relativePath, const std::vector<uint8_t>& pixels, UINT width,
                             UINT height, bool alpha);
// Blue, green and red bytes of ARGB pixels: what a golden keeps of a picture whose
// alpha no test compares.
std::vector<uint8_t> D3dOpaqueBytes(const std::vector<uint32_t>& pixels);
