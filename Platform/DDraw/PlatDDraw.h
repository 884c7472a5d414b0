// PlatDDraw: our own DirectDraw shaped layer, standing in for the platform library
// the graphics back end measures video memory with when DXGI gives none.
//
// Only what the back end calls: "DirectDrawCreate" (found by name in "ddraw.dll",
// PlatD3d9.h) for the default device, the IDirectDraw7 query and the available video
// memory for surfaces with DDSCAPS_3DDEVICE | DDSCAPS_LOCALVIDMEM, whose total a test
// sets. Results and interface ids are our own numbers.
#pragma once

#include "Platform/D3d9/PlatD3d9.h"

constexpr HRESULT DDERR_INVALIDPARAMS = (HRESULT)0x8D3B0001;
constexpr HRESULT DDERR_NOINTERFACE = (HRESULT)0x8D3B0002;

struct PlatDDrawIid {
    uint32_t value;
};
constexpr PlatDDrawIid IID_IDirectDraw7 = {0x44440007};

enum : DWORD { DDSCAPS_3DDEVICE = 0x2000, DDSCAPS_LOCALVIDMEM = 0x10000000 };
struct DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
};

// Both objects are reference-counted and freed by their last Release.
class IDirectDraw7 {
public:
    // The total (and as much free) for 3-D device surfaces in local video memory;
    // DDERR_INVALIDPARAMS for other capabilities.
    HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free);
    ULONG Release();
    IDirectDraw7();
    ~IDirectDraw7();
    IDirectDraw7(const IDirectDraw7&) = delete;
    IDirectDraw7& operator=(const IDirectDraw7&) = delete;

private:
    ULONG m_refs = 1;
};

class IDirectDraw {
public:
    HRESULT QueryInterface(const PlatDDrawIid* iid, void** object);
    ULONG Release();
    IDirectDraw();
    ~IDirectDraw();
    IDirectDraw(const IDirectDraw&) = delete;
    IDirectDraw& operator=(const IDirectDraw&) = delete;

private:
    ULONG m_refs = 1;
};

// The library's entry point: the default device only (a null guid).
extern "C" HRESULT DirectDrawCreate(void* guid, IDirectDraw** directDraw, void* outer);

// ---- tests --------------------------------------------------------------------------------------
// The total GetAvailableVidMem answers (256 MiB until set).
void PlatDDrawSetVideoMemory(DWORD total);
// DirectDraw objects still alive.
UINT PlatDDrawAliveCount();
void PlatDDrawResetForTests();
