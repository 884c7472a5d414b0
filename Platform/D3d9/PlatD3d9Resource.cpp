// PlatD3d9Resource: surfaces, textures, buffers, declarations and shaders.
//
// Every resource keeps its bytes in host memory whatever its pool. Locks hand out
// the bytes of the locked range at the format's pitch (whole blocks for block
// formats); a DISCARD lock gives fresh memory filled with the poison byte, so a
// caller that reads what it did not write sees it. A second lock, an unlock without
// a lock and a range outside the resource are refused.
#include "Platform/D3d9/PlatD3d9Local.h"
#include "Platform/D3d9/PlatD3d9PixelShader.h"
#include "Platform/D3d9/PlatD3d9Shader.h"

#include <algorithm>
#include <cstring>

// ---- resources ----------------------------------------------------------------------------------

PlatD3dResource::PlatD3dResource(uint32_t kind, const char* origin, IDirect3DDevice9* device, D3DPOOL pool, DWORD usage)
    : PlatD3dObject(kind, origin), m_device(device), m_pool(pool), m_usage(usage) {}

// Holds no memory of its own to free. The derived classes that allocate bytes, surfaces or tokens
// release them in their own destructors, which run before this one.
PlatD3dResource::~PlatD3dResource() = default;

namespace {

// A DISCARD lock: fresh memory in place of the old, filled with the poison byte.
void Discard(uint8_t** bits, uint64_t bytes) {
    // The new block is allocated while the old one still exists, so the address always changes and
    // a pointer kept from an earlier lock dangles. Both callers test their locked flag first, so
    // no open lock points into the old bytes.
    uint8_t* fresh = new uint8_t[bytes];
    memset(fresh, PLAT_D3D9_POISON, bytes);
    delete[] * bits;
    *bits = fresh;
}

// Shared by surfaces and buffers, which pass in their own locked flag. An injected result returns
// before the flag is touched, so the lock stays open and a later unlock can still succeed.
HRESULT Unlock(const char* method, const char* what, const PlatD3dObject* object, bool* locked) {
    PlatD3dCall call(method);
    call.O(what, object);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    if (!*locked)
        return call.Done(D3DERR_INVALIDCALL);
    *locked = false;
    return call.Done(D3D_OK);
}

} // namespace

// ---- surfaces -----------------------------------------------------------------------------------

IDirect3DSurface9::IDirect3DSurface9(const char* origin, IDirect3DDevice9* device, const D3DSURFACE_DESC& desc,
                                     PlatD3dObject* container)
    : PlatD3dResource(PLAT_D3D_KIND_SURFACE, origin, device, desc.Pool, desc.Usage), m_desc(desc) {
    // A plain back pointer; no reference is taken here. The texture's destructor clears it before
    // deleting the surface.
    m_container = container;
}

IDirect3DSurface9::~IDirect3DSurface9() {
    // Comes before the delete, while m_bits still points at live memory. Allocate keeps the same
    // order.
    PlatD3dExecutorForget(this);
    delete[] m_bits;
}

// Gives the surface zeroed memory for its size and format, replacing what it had. The layout goes
// into locals first, so when it fails the old bytes, size and pitch stay as they were and still
// agree with each other.
bool IDirect3DSurface9::Allocate() {
    uint32_t pitch = 0;
    uint64_t bytes = 0;
    if (!PlatD3dLevelLayout(m_desc.Format, m_desc.Width, m_desc.Height, &pitch, &bytes))
        return false;
    PlatD3dExecutorForget(this);
    delete[] m_bits;
    // The trailing parentheses zero the array; without them a fresh surface would hold
    // indeterminate bytes.
    m_bits = new uint8_t[bytes]();
    m_bytes = bytes;
    m_pitch = pitch;
    return true;
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) {
    PlatD3dCall call("GetDesc");
    call.O("surface", this);
    HRESULT result;
    // An injected result wins over the argument check, and *desc is then left unwritten.
    if (call.Injected(&result))
        return call.Done(result);
    if (!desc)
        return call.Done(D3DERR_INVALIDCALL);
    *desc = m_desc;
    return call.Done(D3D_OK);
}

namespace {

// The byte offset of a rectangle's first block, or false when the rectangle is not
// inside the surface or does not cover whole blocks.
bool RectOffset(const IDirect3DSurface9* s, const RECT* rect, uint64_t* offset) {
    *offset = 0;
    // No rectangle means the whole surface, which starts at offset 0.
    if (!rect)
        return true;
    const PlatD3dFormatInfo* info = PlatD3dFormat(s->m_desc.Format);
    // Widened to signed 64 bits so that the comparisons with the signed rectangle edges stay
    // signed; against an unsigned width a negative edge would turn into a huge number.
    const int64_t w = s->m_desc.Width, h = s->m_desc.Height;
    // Right and bottom are exclusive: an empty or inverted rectangle is refused, while right ==
    // width is allowed.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom || rect->right > w ||
        rect->bottom > h)
        return false;
    const int64_t bx = info->blockX, by = info->blockY;
    // Left and top must lie on a block boundary. Right and bottom must too, unless they are the
    // surface's own edge, where the last block may be cut short. With 4 by 4 blocks and a width of
    // 10, columns 4 to 10 pass, but 4 to 9 fail because 9 is neither a multiple of 4 nor the
    // width.
    if (rect->left % bx || rect->top % by || (rect->right % bx && rect->right != w) ||
        (rect->bottom % by && rect->bottom != h))
        return false;
    // Multiplies before dividing by 8, so formats under a byte per pixel come out whole: 4 bits in
    // 4 by 4 blocks give 8 bytes. m_pitch spans one row of blocks, so a rectangle at left 8, top 4
    // then starts at 1 * pitch + 2 * 8.
    const uint64_t blockBytes = (uint64_t)info->bitsPerPixel * bx * by / 8;
    *offset = (uint64_t)(rect->top / by) * s->m_pitch + (uint64_t)(rect->left / bx) * blockBytes;
    return true;
}

} // namespace

// Refusals all come before the first change of state, so a failed lock replaces no memory, marks
// nothing dirty and leaves the locked flag alone.
HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    PlatD3dCall call("LockRect");
    call.O("surface", this).R("rect", rect).X("flags", flags);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    uint64_t offset = 0;
    // The tests run left to right: m_bits is known to exist before RectOffset computes with the
    // pitch that Allocate sets beside it.
    if (!locked || m_locked || !m_bits || !RectOffset(this, rect, &offset))
        return call.Done(D3DERR_INVALIDCALL);
    // Levels of a DEFAULT texture live in video memory and cannot be locked, unless
    // the texture is dynamic: their bytes come through UpdateTexture or a draw.
    if (m_container && m_container->m_kind != PLAT_D3D_KIND_SURFACE && m_pool == D3DPOOL_DEFAULT &&
        !(m_usage & D3DUSAGE_DYNAMIC)) {
        // The extra field tells this refusal apart from the other D3DERR_INVALIDCALL above.
        call.S("fault", "DEFAULT texture");
        return call.Done(D3DERR_INVALIDCALL);
    }
    // Must precede Discard, which frees the memory m_bits points at now. The two flags say whether
    // the caller may write and whether the old contents are given up.
    PlatD3dHostUse(this, !(flags & D3DLOCK_READONLY), (flags & D3DLOCK_DISCARD) != 0);
    // The whole surface is replaced even when the rectangle covers a part of it, so the bytes
    // outside the rectangle are lost as well.
    if (flags & D3DLOCK_DISCARD)
        Discard(&m_bits, m_bytes);
    // A lock of a texture's level 0 marks what it may change for UpdateTexture.
    if (m_container && m_container->m_kind != PLAT_D3D_KIND_SURFACE &&
        !(flags & (D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_READONLY))) {
        // The cast relies on the kind test above: a container that is not a surface is taken to be
        // a texture.
        IDirect3DBaseTexture9* texture = static_cast<IDirect3DBaseTexture9*>(m_container);
        // Finds the face whose level 0 is this surface. A lower level matches no face and marks
        // nothing. A null rectangle is entered as the full size of the level.
        for (UINT face = 0; face < texture->m_faces; ++face)
            if (texture->m_surfaces[face * texture->m_levels] == this)
                texture->m_dirty[face].Add(rect ? *rect : RECT{0, 0, (int32_t)m_desc.Width, (int32_t)m_desc.Height});
    }
    m_locked = true;
    // The pitch is that of the whole surface even for a partial lock, so stepping by it from pBits
    // stays in the same column.
    locked->Pitch = (int32_t)m_pitch;
    locked->pBits = m_bits + offset;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DSurface9::UnlockRect() {
    return Unlock("UnlockRect", "surface", this, &m_locked);
}

// ---- textures -----------------------------------------------------------------------------------

IDirect3DBaseTexture9::IDirect3DBaseTexture9(uint32_t kind, const char* origin, IDirect3DDevice9* device, D3DPOOL pool,
                                             DWORD usage, UINT levels, D3DFORMAT format, UINT faces)
    : PlatD3dResource(kind, origin, device, pool, usage), m_levels(levels), m_format(format), m_faces(faces) {}

IDirect3DBaseTexture9::~IDirect3DBaseTexture9() {
    PlatD3dExecutorForget(this);
    // Both the array and its entries may be null, so a texture whose levels were only partly
    // created can be destroyed too.
    if (m_surfaces) {
        for (UINT i = 0; i < m_faces * m_levels; ++i) {
            // The back link is cut first, so nothing run by the surface's destructor can reach
            // this half-destroyed texture through it.
            if (m_surfaces[i])
                m_surfaces[i]->m_container = nullptr;
            delete m_surfaces[i];
        }
    }
    delete[] m_surfaces;
}

IDirect3DSurface9* IDirect3DBaseTexture9::Level(UINT face, UINT level) {
    // Faces lie one after another, each with all its levels: with 4 levels, face 2 level 1 is
    // entry 2 * 4 + 1 = 9. An index out of range gives null, which the callers turn into
    // D3DERR_INVALIDCALL.
    return face < m_faces && level < m_levels ? m_surfaces[face * m_levels + level] : nullptr;
}

DWORD IDirect3DBaseTexture9::SetLOD(DWORD lod) {
    PlatD3dCall call("SetLOD");
    call.O("texture", this).U("lod", lod);
    // Read before the change, since the caller gets the old value. With 4 levels a request for 9
    // is stored as 3, and the next call returns that 3. Outside the managed pool the answer is 0
    // and m_lod stays as it was.
    DWORD previous = m_lod;
    // Only the managed pool has a level of detail to change.
    if (m_pool == D3DPOOL_MANAGED)
        m_lod = lod < m_levels ? lod : m_levels - 1;
    else
        previous = 0;
    call.DoneVoid();
    return previous;
}

DWORD IDirect3DBaseTexture9::GetLOD() {
    return m_pool == D3DPOOL_MANAGED ? m_lod : 0;
}

DWORD IDirect3DBaseTexture9::SetPriority(DWORD priority) {
    PlatD3dCall call("SetPriority");
    call.O("texture", this).U("priority", priority);
    // Unlike the level of detail, the priority is stored and returned for every pool.
    DWORD previous = m_priority;
    m_priority = priority;
    call.DoneVoid();
    return previous;
}

void IDirect3DBaseTexture9::PreLoad() {
    PlatD3dCall call("PreLoad");
    // Only the call object is run; no bytes move and no state of the texture changes.
    call.O("texture", this).DoneVoid();
}

DWORD IDirect3DBaseTexture9::GetLevelCount() {
    return m_levels;
}

// A level that exists is locked by its surface, whose LockRect opens its own PlatD3dCall. One is
// opened here only when there is no surface to do it, so a lock never goes through two of them.
HRESULT IDirect3DBaseTexture9::LockLevel(const char* method, UINT face, UINT level, D3DLOCKED_RECT* locked,
                                         const RECT* rect, DWORD flags) {
    IDirect3DSurface9* surface = Level(face, level);
    if (!surface) {
        PlatD3dCall call(method);
        call.O("texture", this).U("face", face).U("level", level);
        return call.Done(D3DERR_INVALIDCALL);
    }
    return surface->LockRect(locked, rect, flags);
}

HRESULT IDirect3DBaseTexture9::UnlockLevel(const char* method, UINT face, UINT level) {
    // Split as in LockLevel: the surface reports its own unlock, and only a missing level is
    // reported here.
    IDirect3DSurface9* surface = Level(face, level);
    if (!surface) {
        PlatD3dCall call(method);
        call.O("texture", this).U("face", face).U("level", level);
        return call.Done(D3DERR_INVALIDCALL);
    }
    return surface->UnlockRect();
}

// Keeps up to kDirtyRoom separate rectangles. When the list is full, everything in it and the new
// one become a single bounding box, so the list may cover more than was changed but never less.
void IDirect3DBaseTexture9::DirtyList::Add(const RECT& rect) {
    // The whole level is already marked, so a single rectangle adds nothing.
    if (all)
        return;
    if (count < kDirtyRoom) {
        rects[count++] = rect;
        return;
    }
    // A reference into the list: slot 0 grows in place, which is why the loop starts at 1. Merging
    // {0, 0, 8, 8} with {16, 4, 24, 12} gives {0, 0, 24, 12}.
    RECT& merged = rects[0];
    for (UINT i = 1; i < count; ++i) {
        merged.left = std::min(merged.left, rects[i].left), merged.top = std::min(merged.top, rects[i].top);
        merged.right = std::max(merged.right, rects[i].right), merged.bottom = std::max(merged.bottom, rects[i].bottom);
    }
    merged.left = std::min(merged.left, rect.left), merged.top = std::min(merged.top, rect.top);
    merged.right = std::max(merged.right, rect.right), merged.bottom = std::max(merged.bottom, rect.bottom);
    // The list starts over with the box alone, and the slots after it are free for later
    // rectangles.
    count = 1;
}

HRESULT IDirect3DBaseTexture9::DirtyRect(const char* method, UINT face, const RECT* rect) {
    PlatD3dCall call(method);
    call.O("texture", this);
    if (m_faces > 1)
        call.U("face", face);
    call.R("rect", rect);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // Matters for cube textures, whose caller chooses the face; the plain texture passes 0.
    if (face >= m_faces)
        return call.Done(D3DERR_INVALIDCALL);
    if (!rect) {
        // Rectangles already listed stay in place, but from now on Add ignores new ones for this
        // face.
        m_dirty[face].all = true;
        return call.Done(D3D_OK);
    }
    // Surface 0 is level 0 of face 0, and its size bounds the rectangle for every face. Unlike in
    // RectOffset, the edges need not lie on block boundaries.
    const D3DSURFACE_DESC& top = m_surfaces[0]->m_desc;
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > (int64_t)top.Width || rect->bottom > (int64_t)top.Height)
        return call.Done(D3DERR_INVALIDCALL);
    m_dirty[face].Add(*rect);
    return call.Done(D3D_OK);
}

IDirect3DTexture9::IDirect3DTexture9(const char* origin, IDirect3DDevice9* device, D3DPOOL pool, DWORD usage,
                                     UINT levels, D3DFORMAT format)
    : IDirect3DBaseTexture9(PLAT_D3D_KIND_TEXTURE, origin, device, pool, usage, levels, format, 1) {}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    // No PlatD3dCall is opened here, so unlike the surface's GetDesc this method cannot return an
    // injected result.
    IDirect3DSurface9* surface = Level(0, level);
    if (!surface || !desc)
        return D3DERR_INVALIDCALL;
    *desc = surface->m_desc;
    return D3D_OK;
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    PlatD3dCall call("GetSurfaceLevel");
    call.O("texture", this).U("level", level);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    IDirect3DSurface9* found = Level(0, level);
    if (!surface || !found)
        return call.Done(D3DERR_INVALIDCALL);
    // The caller receives a reference of its own and must release it. On the failure paths above,
    // *surface is not written.
    found->AddRef();
    *surface = found;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    return LockLevel("LockRect", 0, level, locked, rect, flags);
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level) {
    return UnlockLevel("UnlockRect", 0, level);
}

HRESULT IDirect3DTexture9::AddDirtyRect(const RECT* rect) {
    return DirtyRect("AddDirtyRect", 0, rect);
}

IDirect3DCubeTexture9::IDirect3DCubeTexture9(const char* origin, IDirect3DDevice9* device, D3DPOOL pool, DWORD usage,
                                             UINT levels, D3DFORMAT format)
    : IDirect3DBaseTexture9(PLAT_D3D_KIND_CUBE_TEXTURE, origin, device, pool, usage, levels, format,
                            D3DCUBEMAP_FACES_COUNT) {}

HRESULT IDirect3DCubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
    PlatD3dCall call("GetCubeMapSurface");
    call.O("texture", this).U("face", face).U("level", level);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // The face comes straight from the caller; as an unsigned index, a negative or too large value
    // fails the range check in Level and yields null.
    IDirect3DSurface9* found = Level(face, level);
    if (!surface || !found)
        return call.Done(D3DERR_INVALIDCALL);
    found->AddRef();
    *surface = found;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                        DWORD flags) {
    return LockLevel("LockRect", face, level, locked, rect, flags);
}

HRESULT IDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    return UnlockLevel("UnlockRect", face, level);
}

HRESULT IDirect3DCubeTexture9::AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* rect) {
    return DirtyRect("AddDirtyRect", face, rect);
}

// ---- buffers ------------------------------------------------------------------------------------

PlatD3dBuffer::PlatD3dBuffer(uint32_t kind, const char* origin, IDirect3DDevice9* device, D3DPOOL pool, DWORD usage,
                             UINT length)
    : PlatD3dResource(kind, origin, device, pool, usage), m_bits(new uint8_t[length]()), m_length(length) {}

PlatD3dBuffer::~PlatD3dBuffer() {
    delete[] m_bits;
}

HRESULT PlatD3dBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    PlatD3dCall call("Lock");
    call.O("buffer", this).U("offset", offset).U("size", size).X("flags", flags);
    HRESULT result;
    if (call.Injected(&result))
        return call.Done(result);
    // Size 0 locks from the offset to the end.
    const uint64_t end = size ? (uint64_t)offset + size : m_length;
    // The end is summed in 64 bits: offset 16 with size 0xFFFFFFF8 would wrap to 8 in 32 bits and
    // pass, but here it exceeds m_length. An offset equal to the length is refused too, even with
    // size 0, so a lock covers at least one byte.
    if (!data || m_locked || offset >= m_length || end > m_length)
        return call.Done(D3DERR_INVALIDCALL);
    // As with surfaces, the whole buffer is replaced, not just the range being locked; data
    // outside the range must be written again.
    if (flags & D3DLOCK_DISCARD)
        Discard(&m_bits, m_length);
    m_locked = true;
    *data = m_bits + offset;
    return call.Done(D3D_OK);
}

HRESULT PlatD3dBuffer::Unlock() {
    // The leading colons are needed: inside this class a plain Unlock names the member itself and
    // hides the shared helper.
    return ::Unlock("Unlock", "buffer", this, &m_locked);
}

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(const char* origin, IDirect3DDevice9* device, D3DPOOL pool, DWORD usage,
                                               UINT length, DWORD fvf)
    : PlatD3dBuffer(PLAT_D3D_KIND_VERTEX_BUFFER, origin, device, pool, usage, length), m_fvf(fvf) {}

IDirect3DIndexBuffer9::IDirect3DIndexBuffer9(const char* origin, IDirect3DDevice9* device, D3DPOOL pool, DWORD usage,
                                             UINT length, D3DFORMAT format)
    : PlatD3dBuffer(PLAT_D3D_KIND_INDEX_BUFFER, origin, device, pool, usage, length), m_format(format) {}

// ---- declarations and shaders -------------------------------------------------------------------

IDirect3DVertexDeclaration9::IDirect3DVertexDeclaration9(const char* origin, IDirect3DDevice9* device,
                                                         const D3DVERTEXELEMENT9* elements, UINT count)
    : PlatD3dResource(PLAT_D3D_KIND_VERTEX_DECLARATION, origin, device, D3DPOOL_DEFAULT, 0), m_count(count) {
    // The caller's count leaves out the end marker, and m_elements needs room for one more entry.
    // Three elements fill 0 to 2, the marker goes to 3, and m_count stays 3.
    memcpy(m_elements, elements, count * sizeof(D3DVERTEXELEMENT9));
    m_elements[count] = D3DDECL_END;
}

PlatD3dShader::PlatD3dShader(uint32_t kind, const char* origin, IDirect3DDevice9* device, const DWORD* tokens,
                             UINT count)
    : PlatD3dResource(kind, origin, device, D3DPOOL_DEFAULT, 0), m_tokens(new DWORD[count]), m_tokenCount(count) {
    // The count is in DWORDs, not bytes. The shader keeps its own copy, so the caller's array may
    // go away after construction.
    memcpy(m_tokens, tokens, count * sizeof(DWORD));
}

PlatD3dShader::~PlatD3dShader() {
    delete[] m_tokens;
}

IDirect3DVertexShader9::IDirect3DVertexShader9(const char* origin, IDirect3DDevice9* device, const DWORD* tokens,
                                               UINT count)
    : PlatD3dShader(PLAT_D3D_KIND_VERTEX_SHADER, origin, device, tokens, count) {}

IDirect3DVertexShader9::~IDirect3DVertexShader9() {
    // Runs before the base destructor deletes m_tokens, so the tokens still exist while the
    // program is freed.
    PlatVsFree(m_program);
}

IDirect3DPixelShader9::IDirect3DPixelShader9(const char* origin, IDirect3DDevice9* device, const DWORD* tokens,
                                             UINT count)
    : PlatD3dShader(PLAT_D3D_KIND_PIXEL_SHADER, origin, device, tokens, count) {}

IDirect3DPixelShader9::~IDirect3DPixelShader9() {
    // Same order as for vertex shaders: the program goes first, then the base class frees the
    // tokens.
    PlatPsFree(m_program);
}
