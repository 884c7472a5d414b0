// Dx9Bind: the run-time binding of Direct3D 9 (and of DXGI when it is usable).
//
// The back end links against no graphics library: it loads d3d9.dll, makes the
// Direct3D object and enumerates the adapters when first asked, keeps them while any
// device context holds a reference, and unloads everything with the last reference
// (or at exit). A failed load leaves the binding empty and the next request tries
// again; dxgi.dll, once found unusable, is not tried again in this process. The load
// runs inside a guard: a structured exception raised inside it is logged, and the
// Direct3D object and library handle it may have left half made are forgotten, not
// released.
#include "Engine/Gr/Dx9/Dx9Local.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/Dxgi/PlatDxgi.h"

#include <cstdio>

namespace {

struct DxBinding {
    IDirect3D9* d3d;
    HMODULE d3d9;
    IDXGIFactory* factory;
    HMODULE dxgi;
    uint32_t dxgiUnusable;
    uint32_t m_refCount;
};
DxBinding s_bind;

typedef IDirect3D9* (*Direct3DCreate9Proc)(UINT sdkVersion);
typedef HRESULT (*CreateDXGIFactoryProc)(const PlatDxgiIid* iid, void** factory);

// The guard's question after each step: did the step raise an exception?
bool Raised() {
    return PlatD3d9TakeException();
}

void BindDxgi() {
    if (s_bind.dxgi || s_bind.dxgiUnusable)
        return;
    s_bind.dxgi = PlatD3d9LoadLibrary("dxgi.dll");
    if (!s_bind.dxgi) {
        s_bind.dxgiUnusable = 1;
        return;
    }
    auto create = (CreateDXGIFactoryProc)PlatD3d9GetProcAddress(s_bind.dxgi, "CreateDXGIFactory");
    void* factory = nullptr;
    if (create && SUCCEEDED(create(&IID_IDXGIFactory, &factory)))
        s_bind.factory = (IDXGIFactory*)factory;
    else
        s_bind.dxgiUnusable = 1;
}

uint32_t Caught() {
    LogMsgAnsi(LOG_ERROR, "Direct3D9 initialization exception caught");
    // What the fault left behind may be broken: forgotten, never released.
    s_bind.d3d = nullptr;
    s_bind.d3d9 = nullptr;
    DxEnumFree();
    return 0;
}

uint32_t Load() {
    if (!s_bind.d3d9) {
        s_bind.d3d9 = PlatD3d9LoadLibrary("d3d9.dll");
        if (Raised())
            return Caught();
        if (!s_bind.d3d9)
            return 0;
    }
    if (!s_bind.d3d) {
        if (auto create = (Direct3DCreate9Proc)PlatD3d9GetProcAddress(s_bind.d3d9, "Direct3DCreate9"))
            s_bind.d3d = create(D3D_SDK_VERSION);
        if (Raised())
            return Caught();
        // Without the object d3d9.dll stays loaded; the next request tries the object again.
        if (!s_bind.d3d)
            return 0;
    }
    BindDxgi();
    DxEnumAdapters(s_bind.d3d, s_bind.factory);
    if (Raised())
        return Caught();
    return 1;
}

} // namespace

IDirect3D9* DxBindGetD3D() {
    if (!s_bind.d3d)
        Load();
    return s_bind.d3d;
}

uint32_t DxBindAcquire() {
    ++s_bind.m_refCount;
    return DxBindGetD3D() ? 1 : 0;
}

void DxBindRelease() {
    ASSERTMSG(s_bind.m_refCount, "m_refCount");
    if (!s_bind.m_refCount)
        return;
    if (!--s_bind.m_refCount)
        DxBindUnload();
}

void DxBindUnload() {
    DxEnumFree();
    if (s_bind.d3d)
        s_bind.d3d->Release();
    s_bind.d3d = nullptr;
    if (s_bind.d3d9)
        PlatD3d9FreeLibrary(s_bind.d3d9);
    s_bind.d3d9 = nullptr;
    if (s_bind.factory)
        s_bind.factory->Release();
    s_bind.factory = nullptr;
    if (s_bind.dxgi)
        PlatD3d9FreeLibrary(s_bind.dxgi);
    s_bind.dxgi = nullptr;
}

void DxBindResetForTests() {
    DxBindUnload();
    s_bind = DxBinding{};
}

uint32_t DxBindGetRefCount() {
    return s_bind.m_refCount;
}

void DxReportFailure(int32_t result, const char* file, unsigned line) {
    char text[64];
    snprintf(text, sizeof(text), "!FAILED(result), result = 0x%x", (unsigned)result);
    ErrAssertFailed(text, file, line);
}
