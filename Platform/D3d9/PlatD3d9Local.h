// PlatD3d9Local: what the stand-in's own files share: the format table, the call
// line builder with its fault check, and the list of live objects.
#pragma once

#include "Platform/D3d9/PlatD3d9.h"

#include <functional>
#include <string>
#include <vector>

// One row of the format table: the layout that level sizes and pitches come from.
struct PlatD3dFormatInfo {
    const char* name;
    unsigned bitsPerPixel; // 0: not a pixel format (index formats)
    uint32_t blockX, blockY;
    bool depth;
};
const PlatD3dFormatInfo* PlatD3dFormat(D3DFORMAT format); // null for an unknown value

// Pitch and bytes of one level of a surface of this size; false when the format is
// not a pixel format or the size is beyond what the stand-in holds.
bool PlatD3dLevelLayout(D3DFORMAT format, UINT width, UINT height, uint32_t* pitch, uint64_t* bytes);
constexpr uint64_t PLAT_D3D_MAX_BYTES = 256u << 20;

// Builds one call-log line: "Method(name=value, ...) -> RESULT". Injected checks
// the fault table for the method (counting the call); Done writes the line and
// passes the result through.
class PlatD3dCall {
public:
    explicit PlatD3dCall(const char* method);
    PlatD3dCall& U(const char* name, uint64_t value);
    PlatD3dCall& I(const char* name, int64_t value);
    PlatD3dCall& X(const char* name, uint64_t value);
    PlatD3dCall& F(const char* name, double value);
    PlatD3dCall& S(const char* name, const char* value);
    PlatD3dCall& O(const char* name, const PlatD3dObject* object);
    PlatD3dCall& R(const char* name, const RECT* rect);
    bool Injected(HRESULT* result);
    HRESULT Done(HRESULT result);
    void DoneVoid();
    // The call without its result; only its method while calls are not recorded.
    std::string Origin() const { return m_recording ? m_text + ")" : std::string(m_method) + "()"; }
    const char* Method() const { return m_method; }

private:
    void Next(const char* name);
    const char* m_method;
    std::string m_text;
    bool m_first = true;
    bool m_recording; // the text is made only for the log
};

// The present parameters a device is made or reset with.
D3DPRESENT_PARAMETERS PlatD3dChoosePresent(const D3DPRESENT_PARAMETERS& params);

// Extra checks of CreateDevice and Reset (behaviour bits, depth formats).
bool PlatD3dBehaviorFault(DWORD behavior, HRESULT* result);
bool PlatD3dDepthFault(D3DFORMAT format, HRESULT* result);
bool PlatD3dValidateVertexShader(const DWORD* tokens, UINT count);

// The live list, in order of creation.
void PlatD3dLink(PlatD3dObject* object);
void PlatD3dUnlink(PlatD3dObject* object);
PlatD3dObject* PlatD3dFirstLive();

const char* PlatD3dKindName(uint32_t kind);
const char* PlatD3dPoolName(D3DPOOL pool);
char* PlatD3dDupText(const std::string& text);

// ---- vertex processing and the software pipeline ------------------------------------------------
struct PlatVsStream;
struct PlatVsOutput;
struct PlatD3dIdPlane;
// The element list a state's vertices are read through (its declaration, or the one
// equivalent to its FVF word); buffer holds the latter.
UINT PlatD3dLayout(const PlatD3dState& state, D3DVERTEXELEMENT9* buffer, const D3DVERTEXELEMENT9** elements);
// The state's vertex streams as the fetch reads them.
void PlatD3dStreams(const PlatD3dState& state, PlatVsStream* streams);
// Runs the state's vertex shader over vertices first .. first + count - 1. D3D_OK;
// INVALIDCALL for a vertex outside its stream (the call says which); 1 when the
// layout lacks a declared input (*missing names it).
HRESULT PlatD3dShade(const PlatD3dState& state, const PlatVsStream* streams, uint64_t first, UINT count,
                     PlatVsOutput* outputs, PlatD3dCall& call, const char** missing, UINT* readsOutside);
// The streams a draw's vertices are read from: the state's, or the caller's memory of a
// DrawPrimitiveUP as stream 0 alone.
void PlatD3dDrawStreams(const PlatD3dDraw& draw, PlatVsStream* streams);
// Vertices a primitive count of a type uses; 0 for an unknown type.
uint64_t PlatD3dVertexCount(D3DPRIMITIVETYPE type, UINT count);
// What a vertex carries to the pixels: diffuse (4), fog (1), texture sets (8 x 4),
// specular (4, read by pixel shaders only).
constexpr unsigned PLAT_D3D_ATTR_DIFFUSE = 0, PLAT_D3D_ATTR_FOG = 4, PLAT_D3D_ATTR_TEX = 5,
                   PLAT_D3D_ATTR_SPECULAR = 5 + 4 * 8, PLAT_D3D_ATTRS = PLAT_D3D_ATTR_SPECULAR + 4;
struct PlatD3dVert {
    double clip[4]; // homogeneous position (pre-transformed: pixel coordinates times w)
    float attr[PLAT_D3D_ATTRS];
};
// A draw after the checks and the vertex work every executor shares: the used vertex
// range, shaded. drawable is false when the draw draws nothing (the call line then
// says why).
struct PlatD3dPrepared {
    bool drawable = false;
    bool pretransformed = false;
    bool indexed = false;
    uint64_t first = 0; // the first vertex of the range
    std::vector<PlatD3dVert> verts;
    // Unshaded: the checks have passed but the vertices were left to the executor's
    // own vertex processing; count is the range's length and verts stays empty.
    bool unshaded = false;
    uint64_t count = 0;
};
// The checks and vertex work of a draw; the results as PlatD3dRasterDraw's below.
HRESULT PlatD3dPrepareDraw(const PlatD3dDraw& draw, PlatD3dCall& call, PlatD3dPrepared* prepared);
// Where primitive i's corners lie in prepared->verts (a line repeats its second).
void PlatD3dPrimitiveCorners(const PlatD3dDraw& draw, const PlatD3dPrepared& prepared, UINT i, uint64_t at[3]);
// The reference rasteriser's part of a prepared draw: pixels into the state's target.
HRESULT PlatD3dRasterExecute(IDirect3DDevice9* device, const PlatD3dDraw& draw, const PlatD3dPrepared& prepared,
                             PlatD3dCall& call);
// Draws a draw with the software pipeline into the state's target (PlatD3d9Raster).
// D3D_OK when drawn or when it cannot be drawn here (the call line then says
// "unsupported=reason" and nothing is drawn); INVALIDCALL, with the call line saying
// why, when an index or vertex lies outside the bound buffers (nothing is drawn and
// nothing outside them is read).
HRESULT PlatD3dRasterDraw(IDirect3DDevice9* device, const PlatD3dDraw& draw, PlatD3dCall& call);
void PlatD3dIdPlaneFree(PlatD3dIdPlane* plane);
// A pixel a line lights: where, its depth (linear in screen space) and its clip-space
// position and attributes (perspective-correct) at the centre's projection onto the line.
struct PlatD3dLinePixel {
    int64_t x, y;
    double depth;
    PlatD3dVert at;
};
// The pixels a prepared line draw, or the edges of a wireframe one, light by the
// rasteriser's own clipping, facing test and diamond-exit rule, in primitive order
// (nothing for other draws), inside the viewport and target.
void PlatD3dLinePixels(const PlatD3dDraw& draw, const PlatD3dPrepared& prepared,
                       const std::function<void(const PlatD3dLinePixel&)>& visit);

// The shader disassemblers' shared text: the shortest text that reads back as the
// same float (raw bits for what is not a finite number), and a copy of at most
// capacity bytes with the terminator that returns the full length.
void PlatD3dAppendShaderFloat(std::string& s, float value);
UINT PlatD3dCopyText(const std::string& s, char* text, UINT capacity);

// Shows every library and entry point again and clears the load and free counts.
void PlatD3dLibraryResetForTests();

// Hands the back buffer to the window model's window (0: none) when anyone looks at
// that window's pictures, and writes it as PNG file number `frame` into the folder
// that QV_PRESENT_DIR names, when it names one. The gamma ramp is not applied: it
// would act only on a real display.
void PlatD3dPresentPicture(const IDirect3DSurface9* backBuffer, uint32_t window, uint32_t frame);

// ---- executors ------------------------------------------------------------------------------------
// An executor that draws a device's draws instead of the reference rasteriser
// (PlatD3d9Execute). It keeps its own copies of surfaces and textures; host memory
// stays the truth outside its draws.
class PlatD3dExecutor {
public:
    virtual ~PlatD3dExecutor() = default;
    virtual const char* Name() const = 0;
    // Draws a prepared draw into the state's target; false leaves it to the rasteriser.
    virtual bool Draw(const PlatD3dDraw& draw, const PlatD3dPrepared& prepared) = 0;
    // Clears the areas (inside the surfaces) of the target and depth surface the flags
    // name in the executor's copies; false leaves the clear to host memory.
    virtual bool Clear(IDirect3DSurface9* target, IDirect3DSurface9* depth, DWORD flags, D3DCOLOR color, float z,
                       DWORD stencil, const RECT* areas, UINT count) = 0;
    // Host memory of a surface is about to be read, or written (whole: all of it, so
    // the executor's newer pixels need not be fetched first).
    virtual void HostUse(IDirect3DSurface9* surface, bool write, bool whole) = 0;
    // An object goes away, or its memory is replaced: drop what is kept for it.
    virtual void Forget(const PlatD3dObject* object) = 0;
    // Whether the executor runs this draw's vertex shader itself (the draw then comes
    // checked but unshaded when the checks allow it).
    virtual bool ShadesVertices(const PlatD3dDraw&) { return false; }
    // Whether the executor draws with STENCILENABLE set (the rasteriser does not).
    virtual bool DrawsStencil() const { return false; }
    // Shows the back buffer in the window (the model's id) itself, waiting for
    // `interval` vertical blanks (0: none), without bringing it to host memory; false
    // when it cannot here (the picture then goes through host memory to the window).
    virtual bool Present(IDirect3DSurface9*, uint32_t /*window*/, unsigned /*interval*/) { return false; }
};
// The executor for a new device (null: the reference rasteriser), by the rules above.
PlatD3dExecutor* PlatD3dSelectExecutor();
// The OpenGL executor (made once); null with *why when OpenGL cannot draw here, or no
// longer can (its context was lost).
PlatD3dExecutor* PlatD3dOpenGlExecutor(const char** why);
// The checks of PlatD3dPrepareDraw without the vertex work, for a draw through a
// vertex shader whose every check passes: true with prepared unshaded. False, with
// nothing written to the call line, for anything else (a fault, a refusal, a case it
// does not judge): PlatD3dPrepareDraw then decides and says why.
bool PlatD3dPrepareUnshaded(const PlatD3dDraw& draw, PlatD3dPrepared* prepared);
// Draws a draw with the device's executor.
HRESULT PlatD3dExecuteDraw(IDirect3DDevice9* device, const PlatD3dDraw& draw, PlatD3dCall& call);
// Every reader and writer of a surface's host memory outside a draw calls this first.
void PlatD3dHostUse(IDirect3DSurface9* surface, bool write, bool whole = false);
void PlatD3dExecutorForget(const PlatD3dObject* object);

// Whether the spans and texture units run their AVX2 builds: where the processor has
// AVX2, unless turned off (tests compare the two builds' pixels; they must not differ).
bool PlatD3dRasterWide();
void PlatD3d9SetRasterWide(bool allowed);
