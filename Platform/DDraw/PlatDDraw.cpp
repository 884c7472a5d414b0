// PlatDDraw: the DirectDraw object, its IDirectDraw7 face and the video-memory
// figure a test sets.
#include "Platform/DDraw/PlatDDraw.h"

namespace {

// Hands out reference-counted objects and answers one settable video memory figure.
// DirectDrawCreate makes an IDirectDraw, its QueryInterface makes a separate IDirectDraw7, and
// GetAvailableVidMem on that one reads the shared s_videoMemory. The two objects do not own each
// other: each starts with one reference for its caller and needs its own Release.
constexpr DWORD kDefaultVideoMemory = 256u << 20;
DWORD s_videoMemory = kDefaultVideoMemory;
UINT s_alive;

template <class T>
ULONG ReleaseObject(T* object, ULONG& refs) {
    if (!refs)
        return 0;
    // The count is copied out first because refs is a member of the object, so it cannot be read
    // once the object is deleted.
    const ULONG left = --refs;
    if (!left)
        delete object;
    return left;
}

} // namespace

IDirectDraw7::IDirectDraw7() {
    ++s_alive;
}

IDirectDraw7::~IDirectDraw7() {
    --s_alive;
}

ULONG IDirectDraw7::Release() {
    return ReleaseObject(this, m_refs);
}

HRESULT IDirectDraw7::GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) {
    if (!caps || caps->dwCaps != (DDSCAPS_3DDEVICE | DDSCAPS_LOCALVIDMEM))
        return DDERR_INVALIDPARAMS;
    if (total)
        *total = s_videoMemory;
    if (free)
        *free = s_videoMemory;
    return D3D_OK;
}

IDirectDraw::IDirectDraw() {
    ++s_alive;
}

IDirectDraw::~IDirectDraw() {
    --s_alive;
}

ULONG IDirectDraw::Release() {
    return ReleaseObject(this, m_refs);
}

HRESULT IDirectDraw::QueryInterface(const PlatDDrawIid* iid, void** object) {
    if (!object)
        return DDERR_INVALIDPARAMS;
    *object = nullptr;
    if (!iid || iid->value != IID_IDirectDraw7.value)
        return DDERR_NOINTERFACE;
    *object = new IDirectDraw7;
    return D3D_OK;
}

extern "C" HRESULT DirectDrawCreate(void* guid, IDirectDraw** directDraw, void* outer) {
    if (!directDraw || guid || outer)
        return DDERR_INVALIDPARAMS;
    *directDraw = new IDirectDraw;
    return D3D_OK;
}

void PlatDDrawSetVideoMemory(DWORD total) {
    s_videoMemory = total;
}

UINT PlatDDrawAliveCount() {
    return s_alive;
}

// Restores the figure but leaves s_alive alone, so objects not yet released still show in
// PlatDDrawAliveCount.
void PlatDDrawResetForTests() {
    s_videoMemory = kDefaultVideoMemory;
}
