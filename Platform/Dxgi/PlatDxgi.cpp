// PlatDxgi: the factory and its adapters over the Direct3D 9 stand-in's profile.
#include "Platform/Dxgi/PlatDxgi.h"

#include <cstring>

namespace {

// Hands out reference-counted factory and adapter objects that hold no graphics state of their
// own. An adapter keeps just its ordinal; its description is worked out at each GetDesc call, from
// the test's override if set, else from the current profile. Constructors and destructors keep a
// shared count of live objects, which lets a test detect a missed Release.
bool s_descSet;
DXGI_ADAPTER_DESC s_desc;
HRESULT s_factoryFailure = D3D_OK;
UINT s_alive;

DXGI_ADAPTER_DESC ProfileDesc() {
    const PlatD3d9Profile* profile = PlatD3d9GetProfile();
    DXGI_ADAPTER_DESC desc = {};
    // The profile's description is ASCII text of our own.
    const char* text = profile->identifier.Description;
    // Stops at 127 characters, so the zeroed array keeps its terminator; the unsigned cast keeps
    // bytes above 0x7F from being sign-extended.
    for (unsigned i = 0; i + 1 < sizeof(desc.Description) / sizeof(desc.Description[0]) && text[i]; ++i)
        desc.Description[i] = (unsigned char)text[i];
    // Widened before the shift, which turns MiB into bytes: 128 becomes 134217728.
    desc.DedicatedVideoMemory = (uint64_t)(strcmp(profile->name, "full") ? 128 : 512) << 20;
    desc.SharedSystemMemory = 0;
    return desc;
}

} // namespace

IDXGIAdapter::IDXGIAdapter(UINT ordinal) : m_ordinal(ordinal) {
    ++s_alive;
}

IDXGIAdapter::~IDXGIAdapter() {
    --s_alive;
}

ULONG IDXGIAdapter::AddRef() {
    return ++m_refs;
}

ULONG IDXGIAdapter::Release() {
    if (!m_refs)
        return 0;
    const ULONG refs = --m_refs;
    if (!refs)
        delete this;
    return refs;
}

HRESULT IDXGIAdapter::GetDesc(DXGI_ADAPTER_DESC* desc) {
    // The count is read afresh, so an adapter made under a larger profile is refused once its
    // ordinal is out of range.
    if (!desc || m_ordinal >= PlatD3d9GetProfile()->adapterCount)
        return D3DERR_INVALIDCALL;
    *desc = s_descSet ? s_desc : ProfileDesc();
    return D3D_OK;
}

IDXGIFactory::IDXGIFactory() {
    ++s_alive;
}

IDXGIFactory::~IDXGIFactory() {
    --s_alive;
}

ULONG IDXGIFactory::AddRef() {
    return ++m_refs;
}

ULONG IDXGIFactory::Release() {
    if (!m_refs)
        return 0;
    const ULONG refs = --m_refs;
    if (!refs)
        delete this;
    return refs;
}

HRESULT IDXGIFactory::EnumAdapters(UINT ordinal, IDXGIAdapter** adapter) {
    if (!adapter)
        return D3DERR_INVALIDCALL;
    *adapter = nullptr;
    if (ordinal >= PlatD3d9GetProfile()->adapterCount)
        return DXGI_ERROR_NOT_FOUND;
    *adapter = new IDXGIAdapter(ordinal);
    // The new object starts with one reference, which belongs to the caller.
    return D3D_OK;
}

extern "C" HRESULT CreateDXGIFactory(const PlatDxgiIid* iid, void** factory) {
    if (!factory)
        return D3DERR_INVALIDCALL;
    *factory = nullptr;
    // Checked before the id, so a chosen failure wins even over an unsupported interface; the
    // output is already null.
    if (FAILED(s_factoryFailure))
        return s_factoryFailure;
    if (!iid || iid->value != IID_IDXGIFactory.value)
        return DXGI_ERROR_UNSUPPORTED;
    *factory = new IDXGIFactory;
    return D3D_OK;
}

void PlatDxgiSetAdapterDesc(const DXGI_ADAPTER_DESC* desc) {
    s_descSet = desc != nullptr;
    if (desc)
        s_desc = *desc;
}

void PlatDxgiFailFactory(HRESULT result) {
    s_factoryFailure = result;
}

UINT PlatDxgiAliveCount() {
    return s_alive;
}

void PlatDxgiResetForTests() {
    // The live count is left alone, since objects made earlier still have to be released.
    s_descSet = false;
    s_factoryFailure = D3D_OK;
}
