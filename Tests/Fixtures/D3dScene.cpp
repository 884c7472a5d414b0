// D3dScene: scenes on the Direct3D 9 stand-in for tests (see D3dScene.h).
#include "Tests/Fixtures/D3dScene.h"

#include "Platform/D3d9/PlatD3d9Shader.h"
#include "Platform/Gl/PlatGl.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Fixtures/VsAssembler.h"
#include "Tests/Support/TestSupport.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Sets up a Direct3D 9 device for a test, fills it with buffers, shaders and textures, reads its
// pixels back and compares them with golden PNG files. The constructor opens a scene that stays
// open until the destructor, so tests draw without bracketing their calls. Resources made by the
// helpers go into m_objects, which holds the reference the destructor releases. For a comparison,
// Picture gathers the target's bytes and D3dCompareGolden writes them as a PNG, then matches that
// file against the golden, with looser rules when the OpenGL executor is chosen. Comparisons
// return an empty string for a match and a reason otherwise.
D3dScene::D3dScene(UINT width, UINT height, D3DFORMAT target, D3DFORMAT depthFormat)
    : m_width(width), m_height(height) {
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = target;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    // D3DFMT_UNKNOWN asks for a device without a depth surface; Clear then leaves out the depth
    // flag.
    p.EnableAutoDepthStencil = depthFormat != D3DFMT_UNKNOWN;
    p.AutoDepthStencilFormat = depthFormat;
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device), D3D_OK);
    if (m_device)
        m_device->BeginScene();
}

D3dScene::~D3dScene() {
    // The scene's own references go first, while the device that created the objects still exists.
    // A caller must not Release a pointer it got from a helper, since that reference is given up
    // here.
    for (PlatD3dObject* o : m_objects)
        o->Release();
    if (m_device) {
        m_device->EndScene();
        m_device->Release();
    }
    if (m_d3d)
        m_d3d->Release();
}

// Copies length bytes straight into the buffer's storage, with no Lock and Unlock. The scene owns
// the result. EXPECT is used because ASSERT cannot return from a function with a value, so a
// failed creation marks the test and the caller gets null.
IDirect3DVertexBuffer9* D3dScene::Vertices(const void* bytes, UINT length) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    EXPECT_EQ(m_device->CreateVertexBuffer(length, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    if (!buffer)
        return nullptr;
    memcpy(buffer->m_bits, bytes, length);
    m_objects.push_back(buffer);
    return buffer;
}

IDirect3DIndexBuffer9* D3dScene::Indices(const std::vector<uint16_t>& indices) {
    IDirect3DIndexBuffer9* buffer = nullptr;
    // Bytes, not indices: two for each 16-bit index, so 6 indices make a 12-byte buffer.
    const UINT length = (UINT)(indices.size() * 2);
    EXPECT_EQ(m_device->CreateIndexBuffer(length, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    if (!buffer)
        return nullptr;
    memcpy(buffer->m_bits, indices.data(), length);
    m_objects.push_back(buffer);
    return buffer;
}

// Assembles the text into shader tokens, then creates the shader from them. Text that yields no
// tokens fails the test and returns null before the device sees it; a shader the device refuses is
// reported with the newest log line.
IDirect3DVertexShader9* D3dScene::Shader(const std::string& text) {
    const std::vector<uint32_t> tokens = VsAssembleText(text);
    IDirect3DVertexShader9* shader = nullptr;
    EXPECT_FALSE(tokens.empty()) << text;
    if (tokens.empty())
        return nullptr;
    EXPECT_EQ(m_device->CreateVertexShader(tokens.data(), &shader), D3D_OK) << LastLine();
    if (shader)
        m_objects.push_back(shader);
    return shader;
}

IDirect3DVertexDeclaration9* D3dScene::Declaration(const std::vector<D3DVERTEXELEMENT9>& elements) {
    std::vector<D3DVERTEXELEMENT9> ended = elements;
    // The device is given no element count and reads up to the end marker, so callers pass their
    // elements without it.
    ended.push_back(D3DDECL_END);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    EXPECT_EQ(m_device->CreateVertexDeclaration(ended.data(), &declaration), D3D_OK);
    if (declaration)
        m_objects.push_back(declaration);
    return declaration;
}

// Makes a single-level texture from 0xAARRGGBB texels, rows top down. The vector must hold at
// least width * height of them.
IDirect3DTexture9* D3dScene::Texture(UINT width, UINT height, const std::vector<uint32_t>& texels) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(m_device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    if (!texture)
        return nullptr;
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Copied row by row because Pitch, the distance between rows, may be larger than width * 4.
    for (UINT y = 0; y < height; ++y)
        memcpy((uint8_t*)locked.pBits + (size_t)y * locked.Pitch, &texels[(size_t)y * width], width * 4);
    texture->UnlockRect(0);
    m_objects.push_back(texture);
    return texture;
}

void D3dScene::FloatState(D3DRENDERSTATETYPE state, float value) {
    DWORD bits;
    // SetRenderState takes a DWORD, so the float's bits are passed unchanged: 1.0f goes in as
    // 0x3F800000. A cast would pass 1 instead.
    memcpy(&bits, &value, 4);
    m_device->SetRenderState(state, bits);
}

void D3dScene::Constant(UINT index, float x, float y, float z, float w) {
    const float c[4] = {x, y, z, w};
    EXPECT_EQ(m_device->SetVertexShaderConstantF(index, c, 1), D3D_OK);
}

void D3dScene::IdentityConstants(UINT first) {
    // The comparisons turn into 1 or 0, giving one row of the matrix per register: with first = 4,
    // c4 gets (1, 0, 0, 0) and c7 gets (0, 0, 0, 1).
    for (UINT i = 0; i < 4; ++i)
        Constant(first + i, i == 0, i == 1, i == 2, i == 3);
}

void D3dScene::Clear(D3DCOLOR color, float z) {
    // Direct3D 9 refuses a depth clear when no depth surface is attached, so the flag depends on
    // there being one.
    const DWORD flags = D3DCLEAR_TARGET | (DepthSurface() ? (DWORD)D3DCLEAR_ZBUFFER : 0u);
    EXPECT_EQ(m_device->Clear(0, nullptr, flags, color, z, 0), D3D_OK);
}

HRESULT D3dScene::DrawT(D3DPRIMITIVETYPE type, const std::vector<TVertex>& vertices) {
    // XYZRHW vertices are already in screen space and go through the fixed pipeline, so any vertex
    // shader is unset. Both settings remain after the call: a test that draws with a shader next
    // must set its shader and declaration again.
    m_device->SetVertexShader(nullptr);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    const UINT n = (UINT)vertices.size();
    // Primitives from vertices: 6 vertices make 3 listed lines, 5 strip lines, 2 listed triangles,
    // or 4 triangles of a strip or fan.
    const UINT count = type == D3DPT_LINELIST       ? n / 2
                       : type == D3DPT_LINESTRIP    ? n - 1
                       : type == D3DPT_TRIANGLELIST ? n / 3
                                                    : n - 2;
    return m_device->DrawPrimitiveUP(type, count, vertices.data(), sizeof(TVertex));
}

D3DCOLOR D3dScene::Pixel(UINT x, UINT y) const {
    D3DCOLOR color = 0;
    EXPECT_TRUE(PlatD3d9ReadPixel(Target(), x, y, &color)) << x << "," << y;
    return color;
}

uint32_t D3dScene::Depth(UINT x, UINT y) const {
    uint32_t depth = 0;
    EXPECT_TRUE(PlatD3d9ReadDepth(DepthSurface(), x, y, &depth)) << x << "," << y;
    return depth;
}

std::vector<uint8_t> D3dScene::Picture(bool alpha) const {
    const unsigned bytes = alpha ? 4 : 3;
    std::vector<uint8_t> pixels((size_t)m_width * m_height * bytes);
    for (UINT y = 0; y < m_height; ++y)
        for (UINT x = 0; x < m_width; ++x) {
            D3DCOLOR c = 0;
            PlatD3d9ReadPixel(Target(), x, y, &c);
            uint8_t* at = &pixels[((size_t)y * m_width + x) * bytes];
            // Lowest byte first gives blue, green, red and then alpha: 0xFF102030 becomes 30 20
            // 10, followed by FF when alpha is kept.
            for (unsigned i = 0; i < bytes; ++i)
                at[i] = (uint8_t)(c >> (8 * i));
        }
    return pixels;
}

std::string D3dScene::LastLine() {
    const UINT n = PlatD3d9LogCount();
    // The check for an empty log keeps n - 1 from wrapping round.
    return n ? PlatD3d9LogLine(n - 1) : "";
}

std::string D3dScene::CompareGolden(const std::string& relativePath, bool alpha) const {
    return D3dCompareGolden(relativePath, Picture(alpha), m_width, m_height, alpha);
}

namespace {

// A golden's pixels as blue, green, red (and alpha) bytes, top down; false with why
// when it cannot be read or its size or kind differs from the picture's.
bool DecodeGolden(const std::string& goldenPath, UINT width, UINT height, bool alpha, std::vector<uint8_t>* golden,
                  std::string* why) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, goldenPath.c_str())) {
        *why = "cannot read " + goldenPath;
        return false;
    }
    // Refuses a golden without colour, or one whose alpha channel is present when alpha is false
    // or absent when it is true. The conversion below would otherwise hide that difference.
    if (!(image.format & PNG_FORMAT_FLAG_COLOR) || !(image.format & PNG_FORMAT_FLAG_ALPHA) != !alpha) {
        // Leaving before the read is finished means libpng's state has to be freed here;
        // png_image_finish_read frees it itself.
        png_image_free(&image);
        *why = "the picture's kind differs from " + goldenPath;
        return false;
    }
    // Setting the format after the header is read tells libpng which byte order to deliver, here
    // the same as Picture's. It comes before PNG_IMAGE_SIZE, which depends on it.
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    golden->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, golden->data(), 0, nullptr)) {
        *why = "cannot decode " + goldenPath;
        return false;
    }
    // Both sides are compared because a 4 x 2 and a 2 x 4 picture have equally many bytes.
    if (image.width != width || image.height != height) {
        *why = "the picture's size differs from " + goldenPath;
        return false;
    }
    return true;
}

// Goldens come from the reference rasteriser. A picture drawn by the OpenGL executor
// (QV_D3D9_EXECUTOR=opengl) matches when at least 99 % of its pixels lie within 2
// levels on every channel; each comparison prints its two figures.
std::string CompareWithin(const std::string& goldenPath, const std::vector<uint8_t>& pixels, UINT width, UINT height,
                          bool alpha) {
    std::vector<uint8_t> golden;
    std::string unread;
    if (!DecodeGolden(goldenPath, width, height, alpha, &golden, &unread))
        return unread;
    // The loop indexes golden by the picture's offsets, so the two must be equally long.
    if (golden.size() != pixels.size())
        return "the picture's size differs from " + goldenPath;
    const unsigned channels = alpha ? 4 : 3;
    size_t within = 0;
    int worst = 0;
    for (size_t i = 0; i < pixels.size(); i += channels) {
        int d = 0;
        for (unsigned c = 0; c < channels; ++c)
            d = std::max(d, std::abs((int)pixels[i + c] - (int)golden[i + c]));
        // A pixel counts by its worst channel: differences of 0, 1 and 3 put it outside, though
        // two channels are close.
        within += d <= 2;
        worst = std::max(worst, d);
    }
    // within counts pixels and pixels.size() counts bytes, hence the factor: 99 of 100 BGR pixels
    // give 99 * 3 / 300 = 0.99, which just passes. An empty picture counts as a full match and
    // avoids dividing by zero.
    const double share = pixels.empty() ? 1.0 : (double)within * channels / (double)pixels.size();
    // Says who drew it: a forced OpenGL executor without OpenGL falls back to the
    // rasteriser, and the figures would then not be the GPU's.
    const char* why = nullptr;
    const PlatGl* gl = PlatGlStart(&why);
    printf("golden %-64s %7.2f%% within 2, worst %3d, drawn by %s%s\n", goldenPath.c_str(), 100.0 * share, worst,
           gl ? gl->renderer : "the rasteriser: ", gl ? "" : why);
    if (share >= 0.99)
        return "";
    return "the picture lies within 2 levels of " + goldenPath + " on only " + std::to_string(100.0 * share) + " %";
}

} // namespace

std::string D3dCompareGolden(const std::string& relativePath, const std::vector<uint8_t>& pixels, UINT width,
                             UINT height, bool alpha) {
    // Named after the golden, so that a test comparing several pictures keeps each one.
    const std::string actualPath = TestTempDir() + "/actual-" + relativePath.substr(relativePath.rfind('/') + 1);
    // Written before anything can fail on the environment or the golden, so the actual picture is
    // there to look at. Its file bytes are read back for the comparison and for an update.
    const bool written = alpha ? PlatWindowWritePngRgba(actualPath.c_str(), pixels.data(), width, height)
                               : PlatWindowWritePng(actualPath.c_str(), pixels.data(), width, height);
    std::string actual, golden;
    if (!written || !TestReadFile(actualPath, &actual))
        return "the picture could not be written";
    const char* source = getenv("QV_SOURCE_DIR");
    if (!source)
        return "QV_SOURCE_DIR is not set";
    const std::string goldenPath = std::string(source) + "/" + relativePath;
    const char* update = getenv("QV_UPDATE_GOLDEN");
    const char* executor = getenv("QV_D3D9_EXECUTOR");
    const bool opengl = executor && !strcmp(executor, "opengl");
    // Must come before the write below, or an update run would replace the golden with the OpenGL
    // executor's picture.
    if (update && *update == '1' && opengl)
        return "goldens come from the reference rasteriser: not written under the OpenGL executor";
    // After an update the code carries on, reads the golden back and compares it as in any other
    // run.
    if (update && *update == '1' && !TestWriteFile(goldenPath, actual))
        return "cannot write " + goldenPath;
    if (!TestReadFile(goldenPath, &golden))
        return "no golden picture " + goldenPath;
    if (opengl)
        return CompareWithin(goldenPath, pixels, width, height, alpha);
    if (actual == golden)
        return "";
    // A golden written by an older form of the writer holds the same pixels in other
    // bytes: it still matches, and says how to bring it up to date.
    std::vector<uint8_t> kept;
    std::string why;
    if (DecodeGolden(goldenPath, width, height, alpha, &kept, &why) && kept == pixels) {
        printf("golden %s holds the picture in an older form (scripts/golden-recompress rewrites it)\n",
               goldenPath.c_str());
        return "";
    }
    return "the picture differs from " + goldenPath + " (see " + actualPath + ")";
}

// Turns 0xAARRGGBB pixels into the layout D3dCompareGolden takes without alpha: blue, green, red,
// with the top byte dropped.
std::vector<uint8_t> D3dOpaqueBytes(const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> bytes;
    bytes.reserve(pixels.size() * 3);
    for (uint32_t pixel : pixels)
        bytes.insert(bytes.end(), {(uint8_t)pixel, (uint8_t)(pixel >> 8), (uint8_t)(pixel >> 16)});
    return bytes;
}
