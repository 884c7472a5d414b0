// PlatD3d9Local: what the stand-in's own files share: the format table, the call
// line builder with its fault check, and the list of live objects.
#pragma once

#include "Platform/D3d9/PlatD3d9.h"

#include <string>

// One row of the format table: the layout that level sizes and pitches come from
// (through the image library), and the image format a clear converts colours to.
struct PlatD3dFormatInfo {
    const char* name;
    unsigned bitsPerPixel; // 0: not a pixel format (index formats)
    uint32_t blockX, blockY;
    unsigned imgFormat; // GR_FORMATS when the colour cannot be converted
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
    std::string Origin() const { return m_text + ")"; } // the call without its result
    const char* Method() const { return m_method; }

private:
    void Next(const char* name);
    const char* m_method;
    std::string m_text;
    bool m_first = true;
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

// Shows every library and entry point again and clears the load and free counts.
void PlatD3dLibraryResetForTests();
