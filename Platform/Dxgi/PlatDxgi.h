// PlatDxgi: our own DXGI shaped layer, standing in for the optional platform library
// the graphics back end asks for the adapters' video memory.
//
// Only what the back end calls: the factory (made by "CreateDXGIFactory", found by
// name in "dxgi.dll", PlatD3d9.h), its adapters by ordinal and their descriptions.
// The adapters are those of the Direct3D 9 stand-in's capability profile; their
// description comes from the profile unless a test sets one. The numbers (results,
// the interface id) are our own.
#pragma once

#include "Platform/D3d9/PlatD3d9.h"

constexpr HRESULT DXGI_ERROR_NOT_FOUND = (HRESULT)0x8D3A0002;
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = (HRESULT)0x8D3A0004;

// Interface ids (ours).
struct PlatDxgiIid {
    uint32_t value;
};
constexpr PlatDxgiIid IID_IDXGIFactory = {0x44590001};

struct DXGI_ADAPTER_DESC {
    char16_t Description[128];
    uint64_t DedicatedVideoMemory;
    uint64_t SharedSystemMemory;
};

// Both objects are reference-counted and freed by their last Release.
class IDXGIAdapter {
public:
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc);
    ULONG AddRef();
    ULONG Release();
    explicit IDXGIAdapter(UINT ordinal);
    ~IDXGIAdapter();
    IDXGIAdapter(const IDXGIAdapter&) = delete;
    IDXGIAdapter& operator=(const IDXGIAdapter&) = delete;

private:
    UINT m_ordinal;
    ULONG m_refs = 1;
};

class IDXGIFactory {
public:
    // DXGI_ERROR_NOT_FOUND for an ordinal beyond the profile's adapters.
    HRESULT EnumAdapters(UINT ordinal, IDXGIAdapter** adapter);
    ULONG AddRef();
    ULONG Release();
    IDXGIFactory();
    ~IDXGIFactory();
    IDXGIFactory(const IDXGIFactory&) = delete;
    IDXGIFactory& operator=(const IDXGIFactory&) = delete;

private:
    ULONG m_refs = 1;
};

// The library's entry point: a factory for IID_IDXGIFactory, DXGI_ERROR_UNSUPPORTED for any
// other id, or the failure a test chose.
extern "C" HRESULT CreateDXGIFactory(const PlatDxgiIid* iid, void** factory);

// ---- tests --------------------------------------------------------------------------------------
// The description every adapter gives from now on (copied); null goes back to the
// profile's: its adapter description, and 512 MiB of dedicated video memory under
// "full", 128 MiB otherwise, with no shared system memory.
void PlatDxgiSetAdapterDesc(const DXGI_ADAPTER_DESC* desc);
// CreateDXGIFactory answers this failure from now on (D3D_OK: succeeds again).
void PlatDxgiFailFactory(HRESULT result);
// Factories and adapters still alive.
UINT PlatDxgiAliveCount();
// Back to the profile's description and a working factory.
void PlatDxgiResetForTests();
