// The stand-in's software pipeline and its OpenGL executor beside Mesa's llvmpipe
// driven directly (desktop OpenGL, as the executor uses, with GLSL 1.10 shaders and
// OpenGL ES 2 calls, on a surfaceless EGL display), drawing the same frames
// at 1024 x 768 in the same run:
//  - scene: 1,000 draws and 200,000 untextured, Gouraud-shaded triangles (a vertex
//    shader transforms them, depth test on);
//  - textured: 100 draws of 200 triangles drawn twice, first with a DXT1 texture, then
//    blended over with an ARGB 8888 texture, both sampled linearly from full mip chains,
//    with fog computed per vertex.
// Prints ours : llvmpipe per frame, and the OpenGL executor (on llvmpipe too) against
// the plain program and against the rasteriser, by wall time: llvmpipe draws on its own threads, so
// the calling thread's CPU time would leave most of its work out. Each row's "threads"
// counter says how many threads drew it: llvmpipe gets as many as the cores this
// process may run on (LP_NUM_THREADS, unless already set; `taskset -c 2-3` gives two),
// ours on as many (the rasteriser's own default, PlatD3d9RasterThreads). llvmpipe
// serves this comparison only; the program and its tests never use it. Every row draws
// one frame before it times any, so that what compiles at first use is left out.
// The plain program's rows stop with an error when its shaders do not link or its
// frame comes out in one flat colour: GL then draws with its fixed pipeline, in the
// current colour and without a texture, which is far less work than the row names.
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/D3d9/PlatD3d9Shader.h"
#include "Platform/Gl/PlatGl.h"

#include "Bench/BenchRasterDevice.h"
#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <malloc.h>
#include <sched.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr unsigned kWidth = 1024, kHeight = 768, kDraws = 1000, kTrianglesPerDraw = 200;
constexpr unsigned kTexturedDraws = 100, kTextureSize = 256, kTextureLevels = 9;
constexpr uint32_t kFogColour = 0xFF8090A0;

// The cores this process may run on.
unsigned AllowedCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? (unsigned)n : 1;
}

// The CPU time of the whole process, every thread's (llvmpipe's and the rasteriser's
// workers' too), in seconds: the "cpu_ms" counter gives it a frame, which a loaded
// machine disturbs much less than the wall time.
double ProcessCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The calling thread's own CPU time in seconds: the "main_ms" counter gives it a frame,
// the share of the frame that does not run on the drawing threads (state, vertices,
// the driver's own setup of each draw).
double ThreadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

struct Vertex {
    float x, y, z;
    uint32_t color;
};

struct TexturedVertex {
    float x, y, z, u, v;
};

// Small triangles (about 10 pixels across) scattered over the screen, in clip space
// with w = 1, at random depths.
const std::vector<Vertex>& Scene() {
    static std::vector<Vertex> v;
    if (!v.empty())
        return v;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> pos(-1, 1), off(-0.012f, 0.012f), depth(0.05f, 0.95f);
    for (unsigned t = 0; t < kDraws * kTrianglesPerDraw; ++t) {
        const float cx = pos(rng), cy = pos(rng), z = depth(rng);
        for (unsigned k = 0; k < 3; ++k)
            v.push_back({cx + off(rng), cy + off(rng), z, 0xFF000000u | (uint32_t)(rng() & 0xFFFFFF)});
    }
    return v;
}

// Triangles about 40 pixels across whose texture spans differ, so that every draw
// reads from several mip levels.
const std::vector<TexturedVertex>& TexturedScene() {
    static std::vector<TexturedVertex> v;
    if (!v.empty())
        return v;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-1, 1), off(-0.04f, 0.04f), depth(0.05f, 0.95f), origin(0, 1),
        span(0.02f, 0.6f);
    for (unsigned t = 0; t < kTexturedDraws * kTrianglesPerDraw; ++t) {
        const float cx = pos(rng), cy = pos(rng), z = depth(rng), u0 = origin(rng), v0 = origin(rng), s = span(rng);
        const float corner[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        for (unsigned k = 0; k < 3; ++k)
            v.push_back({cx + off(rng), cy + off(rng), z, u0 + corner[k][0] * s, v0 + corner[k][1] * s});
    }
    return v;
}

uint32_t LevelSize(unsigned level) {
    const uint32_t size = kTextureSize >> level;
    return size ? size : 1;
}

// DXT1 blocks of one level: two random 565 end points and random indices, the same
// bytes for both pipelines.
std::vector<uint8_t> Dxt1Level(unsigned level) {
    const uint32_t blocks = (LevelSize(level) + 3) / 4;
    std::vector<uint8_t> bytes(blocks * blocks * 8);
    std::mt19937 rng(100 + level);
    for (size_t i = 0; i < bytes.size(); i += 8) {
        uint16_t c0 = (uint16_t)rng(), c1 = (uint16_t)rng();
        if (c0 < c1) // four-colour blocks
            std::swap(c0, c1);
        const uint32_t indices = (uint32_t)rng();
        memcpy(&bytes[i], &c0, 2);
        memcpy(&bytes[i + 2], &c1, 2);
        memcpy(&bytes[i + 4], &indices, 4);
    }
    return bytes;
}

// ARGB 8888 texels of one level as 32-bit words (A in the top byte): a tinted checker
// with alpha varying across it.
std::vector<uint32_t> ArgbLevel(unsigned level) {
    const uint32_t size = LevelSize(level);
    std::vector<uint32_t> texels(size * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const uint32_t check = ((x >> 2) ^ (y >> 2)) & 1;
            const uint32_t alpha = 64 + (x * 191) / size;
            texels[y * size + x] = alpha << 24 | ((check ? 0xE0C040u : 0x2060A0u) ^ (level * 0x101010u & 0x303030u));
        }
    return texels;
}

// Waits until the frame's pixels are drawn. The OpenGL executor hands its draws to the
// driver, which draws them on its own threads afterwards; a present with no window to
// show them in waits for nothing, so without this a frame would be timed while most of
// its drawing is still queued (and drawn in the next frame's time, or only when the
// frame is read back). The plain program's frames end with glFinish; so do these.
void FinishFrame(const char* executor) {
    if (strcmp(executor, "opengl") != 0)
        return;
    const PlatGl* gl = PlatGlStart(nullptr);
    if (gl && PlatGlMakeCurrent())
        gl->glFinish();
}

void BM_Ours(benchmark::State& state, const char* executor) {
    const std::vector<Vertex>& v = Scene();
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = BenchRasterDevice(state, kWidth, kHeight, true, &d3d, executor);
    if (!device)
        return;
    // vs_1_1: dcl_position v0, dcl_color v1, m4x4 oPos, v0, c0, mov oD0, v1.
    const DWORD tokens[] = {D3DVS_VERSION(1, 1),
                            D3DSIO_DCL,
                            0x80000000,
                            PlatVsDst(D3DSPR_INPUT, 0),
                            D3DSIO_DCL,
                            0x8000000A,
                            PlatVsDst(D3DSPR_INPUT, 1),
                            D3DSIO_M4x4,
                            PlatVsDst(D3DSPR_RASTOUT, 0),
                            PlatVsSrc(D3DSPR_INPUT, 0),
                            PlatVsSrc(D3DSPR_CONST, 0),
                            D3DSIO_MOV,
                            PlatVsDst(D3DSPR_ATTROUT, 0),
                            PlatVsSrc(D3DSPR_INPUT, 1),
                            D3DSIO_END};
    IDirect3DVertexShader9* shader = nullptr;
    IDirect3DVertexBuffer9* buffer = nullptr;
    device->CreateVertexShader(tokens, &shader);
    device->CreateVertexBuffer((UINT)(v.size() * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr);
    memcpy(buffer->m_bits, v.data(), v.size() * sizeof(Vertex));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device->SetVertexShaderConstantF(0, identity, 4);
    device->SetVertexShader(shader);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // One frame first, untimed: the programs GL compiles for its first use of each
    // state (ours and llvmpipe's own) are a start-up cost, not a frame's.
    const auto frame = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        for (unsigned d = 0; d < kDraws; ++d)
            device->DrawPrimitive(D3DPT_TRIANGLELIST, d * kTrianglesPerDraw * 3, kTrianglesPerDraw);
        device->EndScene();
        device->Present(nullptr, nullptr, 0, nullptr); // the recorded draws go with the frame
        FinishFrame(executor);
    };
    frame();
    const double cpu = ProcessCpuSeconds(), main = ThreadCpuSeconds();
    for (auto _ : state)
        frame();
    state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpu) * 1000.0 / (double)state.iterations();
    state.counters["main_ms"] = (ThreadCpuSeconds() - main) * 1000.0 / (double)state.iterations();
    state.counters["threads"] = PlatD3d9RasterThreads();
    BenchRasterFrameHash("scene", device);
    PlatD3d9LogClear();
    buffer->Release();
    shader->Release();
    device->Release();
    d3d->Release();
}

IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, D3DFORMAT format) {
    IDirect3DTexture9* texture = nullptr;
    if (device->CreateTexture(kTextureSize, kTextureSize, kTextureLevels, 0, format, D3DPOOL_MANAGED, &texture,
                              nullptr) != D3D_OK)
        return nullptr;
    for (unsigned level = 0; level < kTextureLevels; ++level) {
        D3DLOCKED_RECT locked;
        if (texture->LockRect(level, &locked, nullptr, 0) != D3D_OK)
            continue;
        const uint32_t size = LevelSize(level);
        if (format == D3DFMT_DXT1) {
            const std::vector<uint8_t> bytes = Dxt1Level(level);
            const uint32_t rowBytes = (size + 3) / 4 * 8;
            for (uint32_t row = 0; row < (size + 3) / 4; ++row)
                memcpy((uint8_t*)locked.pBits + row * locked.Pitch, &bytes[row * rowBytes], rowBytes);
        } else {
            const std::vector<uint32_t> texels = ArgbLevel(level);
            for (uint32_t y = 0; y < size; ++y)
                memcpy((uint8_t*)locked.pBits + y * locked.Pitch, &texels[y * size], size * 4);
        }
        texture->UnlockRect(level);
    }
    return texture;
}

void BM_OursTextured(benchmark::State& state, const char* executor) {
    const std::vector<TexturedVertex>& v = TexturedScene();
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = BenchRasterDevice(state, kWidth, kHeight, true, &d3d, executor);
    if (!device)
        return;
    // vs_1_1: dcl_position v0, dcl_texcoord v1, m4x4 oPos, v0, c0, mov oT0, v1,
    // dp4 oFog.x, v0, c4 (fog 1 - z: near is clear, far is grey).
    const DWORD tokens[] = {D3DVS_VERSION(1, 1),
                            D3DSIO_DCL,
                            0x80000000,
                            PlatVsDst(D3DSPR_INPUT, 0),
                            D3DSIO_DCL,
                            0x80000005,
                            PlatVsDst(D3DSPR_INPUT, 1),
                            D3DSIO_M4x4,
                            PlatVsDst(D3DSPR_RASTOUT, 0),
                            PlatVsSrc(D3DSPR_INPUT, 0),
                            PlatVsSrc(D3DSPR_CONST, 0),
                            D3DSIO_MOV,
                            PlatVsDst(D3DSPR_TEXCRDOUT, 0),
                            PlatVsSrc(D3DSPR_INPUT, 1),
                            D3DSIO_DP4,
                            PlatVsDst(D3DSPR_RASTOUT, D3DSRO_FOG, 1),
                            PlatVsSrc(D3DSPR_INPUT, 0),
                            PlatVsSrc(D3DSPR_CONST, 4),
                            D3DSIO_END};
    IDirect3DVertexShader9* shader = nullptr;
    IDirect3DVertexBuffer9* buffer = nullptr;
    IDirect3DTexture9* dxt1 = MakeTexture(device, D3DFMT_DXT1);
    IDirect3DTexture9* argb = MakeTexture(device, D3DFMT_A8R8G8B8);
    if (device->CreateVertexShader(tokens, &shader) != D3D_OK || !dxt1 || !argb) {
        state.SkipWithError("the textured scene's shader or textures were refused");
    } else {
        device->CreateVertexBuffer((UINT)(v.size() * sizeof(TexturedVertex)), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr);
        memcpy(buffer->m_bits, v.data(), v.size() * sizeof(TexturedVertex));
        const float constants[20] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 1};
        device->SetVertexShaderConstantF(0, constants, 5);
        device->SetVertexShader(shader);
        device->SetFVF(D3DFVF_XYZ | 1 << D3DFVF_TEXCOUNT_SHIFT);
        device->SetStreamSource(0, buffer, 0, sizeof(TexturedVertex));
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_FOGENABLE, 1);
        device->SetRenderState(D3DRS_FOGCOLOR, kFogColour);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        // One frame first, untimed: the programs GL compiles for its first use of each
        // state (ours and llvmpipe's own) are a start-up cost, not a frame's.
        const auto frame = [&] {
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kFogColour, 1.0f, 0);
            device->BeginScene();
            for (unsigned d = 0; d < kTexturedDraws; ++d) {
                const UINT first = d * kTrianglesPerDraw * 3;
                device->SetTexture(0, dxt1);
                device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
                device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
                device->DrawPrimitive(D3DPT_TRIANGLELIST, first, kTrianglesPerDraw);
                device->SetTexture(0, argb);
                device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
                device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
                device->DrawPrimitive(D3DPT_TRIANGLELIST, first, kTrianglesPerDraw);
            }
            device->EndScene();
            device->Present(nullptr, nullptr, 0, nullptr);
            FinishFrame(executor);
        };
        frame();
        const double cpu = ProcessCpuSeconds(), main = ThreadCpuSeconds();
        for (auto _ : state)
            frame();
        state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpu) * 1000.0 / (double)state.iterations();
        state.counters["main_ms"] = (ThreadCpuSeconds() - main) * 1000.0 / (double)state.iterations();
        state.counters["threads"] = PlatD3d9RasterThreads();
        BenchRasterFrameHash("textured", device);
        device->SetTexture(0, nullptr);
        // A frame the pipeline refused would make the ratio meaningless: most of the
        // screen must show the textures, not the fog colour it was cleared to.
        IDirect3DSurface9* back = nullptr;
        D3DLOCKED_RECT locked;
        if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK &&
            back->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            size_t drawn = 0;
            for (UINT y = 0; y < kHeight; ++y)
                for (UINT x = 0; x < kWidth; ++x) {
                    uint32_t pixel;
                    memcpy(&pixel, (const uint8_t*)locked.pBits + y * locked.Pitch + 4 * x, 4);
                    drawn += (pixel & 0xFFFFFF) != (kFogColour & 0xFFFFFF);
                }
            back->UnlockRect();
            state.counters["drawn"] = (double)drawn / (kWidth * kHeight);
            if (drawn < kWidth * kHeight / 4)
                state.SkipWithError("the textured frame came out mostly empty");
        }
        if (back)
            back->Release();
    }
    PlatD3d9LogClear();
    if (buffer)
        buffer->Release();
    if (shader)
        shader->Release();
    if (dxt1)
        dxt1->Release();
    if (argb)
        argb->Release();
    device->Release();
    d3d->Release();
}

GLuint Compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The linked program, in use; 0 (and the benchmark stopped with the driver's log) when
// it does not link, since a draw without it is not the work the row names.
GLuint Program(benchmark::State& state, const char* vertex, const char* fragment, const char* attribute0,
               const char* attribute1) {
    GLuint program = glCreateProgram();
    const GLuint shaders[2] = {Compile(GL_VERTEX_SHADER, vertex), Compile(GL_FRAGMENT_SHADER, fragment)};
    for (GLuint shader : shaders) {
        glAttachShader(program, shader);
        glDeleteShader(shader); // goes with the program
    }
    glBindAttribLocation(program, 0, attribute0);
    glBindAttribLocation(program, 1, attribute1);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[512] = "";
        glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        state.SkipWithError((std::string("the plain program's shaders did not link: ") + log).c_str());
        glDeleteProgram(program);
        return 0;
    }
    glUseProgram(program);
    return program;
}

// The distinct colours of the frame drawn, up to `most`: a frame of one or two colours
// (the clear colour and the current colour) was drawn without the program's shading.
size_t FrameColours(size_t most) {
    std::vector<uint8_t> pixels((size_t)kWidth * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::unordered_set<uint32_t> colours;
    for (size_t i = 0; i < pixels.size() && colours.size() < most; i += 4)
        colours.insert((uint32_t)pixels[i] | (uint32_t)pixels[i + 1] << 8 | (uint32_t)pixels[i + 2] << 16);
    return colours.size();
}
constexpr size_t kShadedColours = 64; // far fewer than either scene shows

// A 1024 x 768 pbuffer context on Mesa's software rasteriser; ends the display and
// reports on the state when one cannot be had.
class LlvmpipeContext {
public:
    explicit LlvmpipeContext(benchmark::State& state) {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        setenv("LP_NUM_THREADS", std::to_string(AllowedCores()).c_str(), 0);
        auto getDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
        m_display =
            getDisplay ? getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr)) {
            m_display = EGL_NO_DISPLAY;
            state.SkipWithError("no surfaceless EGL display");
            return;
        }
        const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                        EGL_PBUFFER_BIT,
                                        EGL_RENDERABLE_TYPE,
                                        EGL_OPENGL_BIT,
                                        EGL_RED_SIZE,
                                        8,
                                        EGL_GREEN_SIZE,
                                        8,
                                        EGL_BLUE_SIZE,
                                        8,
                                        EGL_DEPTH_SIZE,
                                        24,
                                        EGL_NONE};
        // Desktop OpenGL, as the executor draws with: the API a new context gets is the
        // thread's last bound one, so without this the plain program ran as OpenGL ES
        // when it ran first and as OpenGL after the executor had started.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            state.SkipWithError("no desktop OpenGL on the surfaceless display");
            return;
        }
        EGLConfig config;
        EGLint configs = 0;
        eglChooseConfig(m_display, configAttribs, &config, 1, &configs);
        const EGLint surfaceAttribs[] = {EGL_WIDTH, (EGLint)kWidth, EGL_HEIGHT, (EGLint)kHeight, EGL_NONE};
        const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        m_surface = configs ? eglCreatePbufferSurface(m_display, config, surfaceAttribs) : EGL_NO_SURFACE;
        m_context = configs ? eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttribs) : EGL_NO_CONTEXT;
        if (m_surface == EGL_NO_SURFACE || m_context == EGL_NO_CONTEXT ||
            !eglMakeCurrent(m_display, m_surface, m_surface, m_context)) {
            state.SkipWithError("no EGL pbuffer context");
            return;
        }
        m_current = true;
        glViewport(0, 0, kWidth, kHeight);
    }
    ~LlvmpipeContext() {
        if (m_display == EGL_NO_DISPLAY)
            return;
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        if (m_surface != EGL_NO_SURFACE)
            eglDestroySurface(m_display, m_surface);
        // Not terminated: the surfaceless display is one for the process, and the
        // OpenGL executor's context on it must outlive this one (terminating it made
        // the executor's later rows fall back to the rasteriser).
    }
    bool Current() const { return m_current; }
    // The threads llvmpipe draws with: its own setting, as this context read it.
    static unsigned Threads() {
        const char* n = getenv("LP_NUM_THREADS");
        return n ? (unsigned)atoi(n) : 0;
    }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLSurface m_surface = EGL_NO_SURFACE;
    EGLContext m_context = EGL_NO_CONTEXT;
    bool m_current = false;
};

const char kVertexSource[] = "attribute vec3 pos; attribute vec4 col; varying vec4 c;\n"
                             "void main() { gl_Position = vec4(pos, 1.0); c = col; }\n";
// Desktop GLSL 1.10 has no precision statements: with one, Mesa compiles the fragment
// shader yet the program does not link.
const char kFragmentSource[] = "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n";

void BM_Llvmpipe(benchmark::State& state) {
    LlvmpipeContext context(state);
    if (!context.Current())
        return;
    GLuint program = Program(state, kVertexSource, kFragmentSource, "pos", "col");
    if (!program)
        return;
    const std::vector<Vertex>& v = Scene();
    GLuint vbo;
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(v.size() * sizeof(Vertex)), v.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (const void*)0);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), (const void*)12);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnable(GL_DEPTH_TEST);
    // One frame first, untimed: the programs GL compiles for its first use of each
    // state (ours and llvmpipe's own) are a start-up cost, not a frame's.
    const auto frame = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (unsigned d = 0; d < kDraws; ++d)
            glDrawArrays(GL_TRIANGLES, (GLint)(d * kTrianglesPerDraw * 3), kTrianglesPerDraw * 3);
        glFinish();
    };
    frame();
    const double cpu = ProcessCpuSeconds(), main = ThreadCpuSeconds();
    for (auto _ : state)
        frame();
    state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpu) * 1000.0 / (double)state.iterations();
    state.counters["main_ms"] = (ThreadCpuSeconds() - main) * 1000.0 / (double)state.iterations();
    state.SetLabel((const char*)glGetString(GL_RENDERER));
    state.counters["threads"] = LlvmpipeContext::Threads();
    if (FrameColours(kShadedColours) < kShadedColours)
        state.SkipWithError("the plain program's frame came out in flat colours");
    glDeleteBuffers(1, &vbo);
    glDeleteProgram(program);
}

const char kTexturedVertexSource[] = "attribute vec3 pos; attribute vec2 uv; varying vec2 t; varying float f;\n"
                                     "void main() { gl_Position = vec4(pos, 1.0); t = uv; f = 1.0 - pos.z; }\n";
const char kTexturedFragmentSource[] =
    "uniform sampler2D s; uniform vec4 fog; varying vec2 t; varying float f;\n"
    "void main() { vec4 c = texture2D(s, t);\n"
    "  gl_FragColor = vec4(mix(fog.rgb, c.rgb, clamp(f, 0.0, 1.0)), c.a); }\n";

GLuint GlTexture(bool dxt1) {
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    for (unsigned level = 0; level < kTextureLevels; ++level) {
        const GLsizei size = (GLsizei)LevelSize(level);
        if (dxt1) {
            const std::vector<uint8_t> bytes = Dxt1Level(level);
            glCompressedTexImage2D(GL_TEXTURE_2D, (GLint)level, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, size, size, 0,
                                   (GLsizei)bytes.size(), bytes.data());
        } else {
            std::vector<uint32_t> texels = ArgbLevel(level);
            for (uint32_t& t : texels) // A R G B words to R G B A bytes
                t = (t >> 16 & 0xFF) | (t & 0xFF00) | (t & 0xFF) << 16 | (t & 0xFF000000u);
            glTexImage2D(GL_TEXTURE_2D, (GLint)level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        }
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    return texture;
}

void BM_LlvmpipeTextured(benchmark::State& state) {
    LlvmpipeContext context(state);
    if (!context.Current())
        return;
    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
    if (!extensions || (!strstr(extensions, "GL_EXT_texture_compression_dxt1") &&
                        !strstr(extensions, "GL_EXT_texture_compression_s3tc"))) {
        state.SkipWithError("llvmpipe offers no DXT1 textures");
        return;
    }
    GLuint program = Program(state, kTexturedVertexSource, kTexturedFragmentSource, "pos", "uv");
    if (!program)
        return;
    glUniform1i(glGetUniformLocation(program, "s"), 0);
    glUniform4f(glGetUniformLocation(program, "fog"), 0x80 / 255.0f, 0x90 / 255.0f, 0xA0 / 255.0f, 1.0f);
    const std::vector<TexturedVertex>& v = TexturedScene();
    GLuint vbo;
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(v.size() * sizeof(TexturedVertex)), v.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(TexturedVertex), (const void*)0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(TexturedVertex), (const void*)12);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    const GLuint dxt1 = GlTexture(true), argb = GlTexture(false);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0x80 / 255.0f, 0x90 / 255.0f, 0xA0 / 255.0f, 1.0f);
    // One frame first, untimed: the programs GL compiles for its first use of each
    // state (ours and llvmpipe's own) are a start-up cost, not a frame's.
    const auto frame = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (unsigned d = 0; d < kTexturedDraws; ++d) {
            const GLint first = (GLint)(d * kTrianglesPerDraw * 3);
            glBindTexture(GL_TEXTURE_2D, dxt1);
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
            glDrawArrays(GL_TRIANGLES, first, kTrianglesPerDraw * 3);
            glBindTexture(GL_TEXTURE_2D, argb);
            glEnable(GL_BLEND);
            glDepthMask(GL_FALSE);
            glDrawArrays(GL_TRIANGLES, first, kTrianglesPerDraw * 3);
        }
        glFinish();
    };
    frame();
    const double cpu = ProcessCpuSeconds(), main = ThreadCpuSeconds();
    for (auto _ : state)
        frame();
    state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpu) * 1000.0 / (double)state.iterations();
    state.counters["main_ms"] = (ThreadCpuSeconds() - main) * 1000.0 / (double)state.iterations();
    state.SetLabel((const char*)glGetString(GL_RENDERER));
    state.counters["threads"] = LlvmpipeContext::Threads();
    {
        // As for ours: most of the screen must show the textures, not the fog colour.
        std::vector<uint8_t> pixels((size_t)kWidth * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        size_t drawn = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            drawn += pixels[i] != 0x80 || pixels[i + 1] != 0x90 || pixels[i + 2] != 0xA0;
        state.counters["drawn"] = (double)drawn / (kWidth * kHeight);
        if (drawn < kWidth * kHeight / 4)
            state.SkipWithError("the textured frame came out mostly empty");
        else if (FrameColours(kShadedColours) < kShadedColours)
            state.SkipWithError("the plain program's frame came out in flat colours");
    }
    glDeleteTextures(1, &dxt1);
    glDeleteTextures(1, &argb);
    glDeleteBuffers(1, &vbo);
    glDeleteProgram(program);
}

BENCHMARK_CAPTURE(BM_Ours, reference, "reference")
    ->Name("scene/ours")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Ours, opengl, "opengl")
    ->Name("scene/opengl")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_Llvmpipe)->Name("scene/llvmpipe")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_OursTextured, reference, "reference")
    ->Name("textured/ours")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_OursTextured, opengl, "opengl")
    ->Name("textured/opengl")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_LlvmpipeTextured)->Name("textured/llvmpipe")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

class RasterRatioReporter : public BenchGroupRatioReporter {
protected:
    // The OpenGL executor against the plain program on the same driver (goal 0.8) and
    // frames a second of both executors.
    void PrintExtra() override {
#if defined(__x86_64__)
        // The rasteriser's spans and texture units run their AVX2 builds where the
        // processor has it: figures from machines with and without it differ.
        printf("\nprocessor: avx2 %s, fma %s, avx512f %s (the rasteriser uses avx2 when present, never fma)\n",
               __builtin_cpu_supports("avx2") ? "yes" : "no", __builtin_cpu_supports("fma") ? "yes" : "no",
               __builtin_cpu_supports("avx512f") ? "yes" : "no");
#endif
        printf("\nOpenGL executor (wall time): frames a second, and opengl : llvmpipe\n");
        for (const char* group : {"scene", "textured"}) {
            const std::string base = std::string(group) + "/";
            // Run names carry the run's options after the implementation.
            auto time = [&](const char* impl) {
                const std::string prefix = base + impl;
                for (const std::string& name : Times().Names())
                    if (name.rfind(prefix, 0) == 0 && (name.size() == prefix.size() || name[prefix.size()] == '/'))
                        return Times().Get(name);
                return BenchMedianTimes::Time{};
            };
            const BenchMedianTimes::Time ours = time("ours"), gl = time("opengl"), plain = time("llvmpipe");
            if (gl.wall <= 0 || plain.wall <= 0 || ours.wall <= 0)
                continue;
            printf("  %-10s reference %6.2f fps, opengl %6.2f fps, llvmpipe %6.2f fps; opengl : llvmpipe = %5.2f\n",
                   group, 1 / ours.wall, 1 / gl.wall, 1 / plain.wall, plain.wall / gl.wall);
            BenchSummaryLine(base + "opengl", "llvmpipe", plain.wall / gl.wall, "0.8");
        }
    }
    const char* Goal(const std::string& group, const std::string& impl) const override {
        // The group carries the run's options after the case ("scene/iterations:3/...").
        // The executors' own pair has no goal: the OpenGL one is measured against llvmpipe.
        if (impl == "opengl")
            return nullptr;
        return group.rfind("scene", 0) == 0 ? "1.0" : "0.5";
    }
};

} // namespace

int main(int argc, char** argv) {
    // Settle the allocator before either side draws: by default glibc hands the frame's
    // large buffers back to the system and faults them in again on the next frame, and
    // how much of that a row pays depends on which rows ran before it (llvmpipe's rows
    // ran twice as slow after ours). With the thresholds high every row keeps what it
    // freed, whatever the order, and both sides are measured alike.
    const bool settled = mallopt(M_MMAP_THRESHOLD, 32 << 20) && mallopt(M_TRIM_THRESHOLD, 1 << 30);
    printf("allocator: %s\n", settled ? "mmap threshold 32 MiB, trim threshold 1 GiB (order-independent rows)"
                                      : "default thresholds (rows may depend on their order)");
    benchmark::Initialize(&argc, argv);
    RasterRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return BenchExitCode();
}
