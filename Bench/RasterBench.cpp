// The stand-in's software pipeline drawing a scene of 1,000 draws and 200,000
// untextured, Gouraud-shaded triangles at 1024 x 768 (a vertex shader transforms
// them, depth test on), beside Mesa's llvmpipe drawing the same triangles through
// OpenGL ES 2 on a surfaceless EGL display in the same run. Prints ours : llvmpipe.
// llvmpipe serves this comparison only; the program and its tests never use it.
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/D3d9/PlatD3d9Shader.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr unsigned kWidth = 1024, kHeight = 768, kDraws = 1000, kTrianglesPerDraw = 200;

struct Vertex {
    float x, y, z;
    uint32_t color;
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

void BM_Ours(benchmark::State& state) {
    const std::vector<Vertex>& v = Scene();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = kWidth;
    p.BackBufferHeight = kHeight;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device) != D3D_OK) {
        state.SkipWithError("no device");
        return;
    }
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
    for (auto _ : state) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        for (unsigned d = 0; d < kDraws; ++d)
            device->DrawPrimitive(D3DPT_TRIANGLELIST, d * kTrianglesPerDraw * 3, kTrianglesPerDraw);
        device->EndScene();
        device->Present(nullptr, nullptr, 0, nullptr); // the recorded draws go with the frame
    }
    PlatD3d9LogClear();
    buffer->Release();
    shader->Release();
    device->Release();
    d3d->Release();
}

const char kVertexSource[] = "attribute vec3 pos; attribute vec4 col; varying vec4 c;\n"
                             "void main() { gl_Position = vec4(pos, 1.0); c = col; }\n";
const char kFragmentSource[] = "precision mediump float; varying vec4 c;\nvoid main() { gl_FragColor = c; }\n";

GLuint Compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

void BM_Llvmpipe(benchmark::State& state) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    auto getDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    EGLDisplay display =
        getDisplay ? getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        state.SkipWithError("no surfaceless EGL display");
        return;
    }
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_ES2_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_DEPTH_SIZE,
                                    24,
                                    EGL_NONE};
    EGLConfig config;
    EGLint configs = 0;
    eglChooseConfig(display, configAttribs, &config, 1, &configs);
    const EGLint surfaceAttribs[] = {EGL_WIDTH, (EGLint)kWidth, EGL_HEIGHT, (EGLint)kHeight, EGL_NONE};
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLSurface surface = configs ? eglCreatePbufferSurface(display, config, surfaceAttribs) : EGL_NO_SURFACE;
    EGLContext context = configs ? eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs) : EGL_NO_CONTEXT;
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context)) {
        state.SkipWithError("no EGL pbuffer context");
        eglTerminate(display);
        return;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, kVertexSource));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kFragmentSource));
    glBindAttribLocation(program, 0, "pos");
    glBindAttribLocation(program, 1, "col");
    glLinkProgram(program);
    glUseProgram(program);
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
    glViewport(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (unsigned d = 0; d < kDraws; ++d)
            glDrawArrays(GL_TRIANGLES, (GLint)(d * kTrianglesPerDraw * 3), kTrianglesPerDraw * 3);
        glFinish();
    }
    state.SetLabel((const char*)glGetString(GL_RENDERER));
    glDeleteBuffers(1, &vbo);
    glDeleteProgram(program);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, surface);
    eglTerminate(display);
}

BENCHMARK(BM_Ours)->Name("scene/ours")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Llvmpipe)->Name("scene/llvmpipe")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchGroupRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
