// Dx9Decl: vertex formats on the device.
//
// The core's GR_FVF word becomes an extended Direct3D vertex-format word: Direct3D's
// own bits plus three of ours for the tangent, the bitangent and the packed tangent
// frame. A word of Direct3D's bits alone is set with SetFVF; a word with ours needs a
// vertex declaration, built once per word and kept per context until the device
// resources are released.
//
// Guarantees: a declaration lists its elements in the order and at the offsets where
// the core's converter writes them (position, blend indices, normal, colour, tangent,
// bitangent, packed frame, texture sets), so the colour of a vertex that also carries
// separate tangent vectors is read where it lies; a refused declaration leaves the
// format that was set before and is not cached.
#include "Engine/Gr/Dx9/Dx9Local.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Gr.h"
#include "Platform/D3d9/PlatD3d9.h"

#include <new>

// One cached declaration; the extended word comes first, as the table's key.
struct DxDeclEntry {
    uint32_t fvf;
    IDirect3DVertexDeclaration9* declaration;
    THashLink link;
};

struct DxDeclCache {
    THash<DxDeclEntry> table{HASH_OFFSET(DxDeclEntry, link)};
};

namespace {

// Tried in order: the first row is tested before the second.
struct FvfRow {
    uint32_t grBits;
    uint32_t fvfBits;
};
const FvfRow kFvfRows[] = {
    {GR_FVF_POSITION | GR_FVF_GROUP, D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR},
    {GR_FVF_POSITION, D3DFVF_XYZ},
    {GR_FVF_NORMAL, D3DFVF_NORMAL},
    {GR_FVF_TANGENT, D3DFVF_TANGENT},
    {GR_FVF_BITANGENT, D3DFVF_BITANGENT},
    {GR_FVF_DIFFUSE, D3DFVF_DIFFUSE},
    {GR_FVF_TANGENT_FRAME, D3DFVF_TANGENT_FRAME},
};

constexpr uint32_t kOwnBits = D3DFVF_TANGENT | D3DFVF_BITANGENT | D3DFVF_TANGENT_FRAME;
constexpr uint32_t kDevCapsUByte4 = 0x1000000;

struct ElementList {
    D3DVERTEXELEMENT9 elements[24];
    unsigned count = 0;
    uint16_t offset = 0;
    void Add(uint8_t type, uint8_t usage, uint8_t usageIndex, uint16_t bytes) {
        elements[count++] = {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex};
        offset = (uint16_t)(offset + bytes);
    }
};

} // namespace

uint32_t DxFvfFromGr(uint32_t grFvf) {
    ASSERTMSG(!(grFvf & GR_FVF_TANGENT_FRAME) || !(grFvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)),
              "!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))");
    uint32_t left = grFvf & ~0xFF00u;
    uint32_t fvf = GR_FVF_TEXCOORD_COUNT(grFvf) << D3DFVF_TEXCOUNT_SHIFT;
    for (const FvfRow& row : kFvfRows) {
        if ((left & row.grBits) == row.grBits) {
            fvf |= row.fvfBits;
            left &= ~row.grBits;
        }
    }
    ASSERTMSG(!left, "currFlag");
    return fvf;
}

IDirect3DVertexDeclaration9* DxDeclBuild(DxContext* context, uint32_t fvf) {
    if (!context->device)
        return nullptr;
    ElementList list;
    list.Add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1)
        list.Add((context->adapter.devCaps & kDevCapsUByte4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR,
                 D3DDECLUSAGE_BLENDINDICES, 0, 4);
    if (fvf & D3DFVF_NORMAL)
        list.Add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    // The colour before the tangent vectors: where the core's vertex layout keeps it.
    if (fvf & D3DFVF_DIFFUSE)
        list.Add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_TANGENT)
        list.Add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
    if (fvf & D3DFVF_BITANGENT)
        list.Add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
    if (fvf & D3DFVF_TANGENT_FRAME) {
        list.Add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0, 4);
        list.Add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0, 4);
        list.Add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0, 4);
    }
    const unsigned sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (unsigned i = 0; i < sets && i < GR_FVF_TEXCOORD_SETS; ++i)
        list.Add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, (uint8_t)i, 8);
    list.elements[list.count++] = D3DDECL_END;

    IDirect3DVertexDeclaration9* declaration = nullptr;
    const HRESULT result = context->device->CreateVertexDeclaration(list.elements, &declaration);
    if (FAILED(result)) {
        DxReportFailure(result, __FILE__, __LINE__);
        return nullptr;
    }
    return declaration;
}

void DxSetVertexFormat(DxContext* context, uint32_t fvf) {
    if (!context->device)
        return;
    if (!(fvf & kOwnBits)) {
        const HRESULT result = context->device->SetFVF(fvf);
        if (FAILED(result))
            DxReportFailure(result, __FILE__, __LINE__);
        return;
    }
    ASSERTMSG(!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT)),
              "!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT))");
    if (!context->declCache)
        context->declCache = new DxDeclCache;
    DxDeclEntry* entry = HashFindDword(&context->declCache->table, fvf);
    if (!entry) {
        IDirect3DVertexDeclaration9* declaration = DxDeclBuild(context, fvf);
        if (!declaration)
            return;
        entry = new DxDeclEntry{fvf, declaration, {}};
        HashLinkInit(&entry->link);
        context->declCache->table.Add(entry, HashKeyDword(fvf));
    }
    const HRESULT result = context->device->SetVertexDeclaration(entry->declaration);
    if (FAILED(result))
        DxReportFailure(result, __FILE__, __LINE__);
}

void DxDeclCacheDestroy(DxContext* context) {
    DxDeclCache* cache = context->declCache;
    if (!cache)
        return;
    while (DxDeclEntry* entry = cache->table.Head()) {
        cache->table.Remove(entry);
        if (entry->declaration)
            entry->declaration->Release();
        delete entry;
    }
    HashDestroy(&cache->table);
    delete cache;
    context->declCache = nullptr;
}
