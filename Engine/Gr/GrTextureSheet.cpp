// GrTextureSheet: one large 2-D texture carved into rectangles on demand. Each
// rectangle is a texture of its own that shares the sheet's data; releasing it gives
// the rectangle back. Public sheets are render targets the device draws into; the
// font system's sheets are filled by blits from glyph pages.
//
// Guarantees:
// - Rectangles handed out never overlap, and the free-texel count always equals the
//   area not handed out; freeing every rectangle leaves the tree a single leaf.
// - Nodes come from a block pool and allocation records are recycled, so steady
//   allocation and release allocate no memory. The search prefers a child of the exact
//   height, so rows of equal-height rectangles pack along one strip.
// - A rectangle may outlive its sheet: its texture keeps the sheet's data alive, and
//   its death then frees only its record.
// - The sheet's first block is zero: texels no blit wrote never reach a device as
//   left-over heap bytes.
#include "Engine/Gr/GrTextureLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImageLocal.h"

namespace {

typedef CIGrRectangleSheet::Node Node;

uint32_t Width(const Node* node) {
    return node->x1 - node->x0;
}
uint32_t Height(const Node* node) {
    return node->y1 - node->y0;
}

void CheckNode(const Node* node) {
    ASSERTMSG(node->guardValue == Node::GUARD_VALUE, "node->guardValue == Node::GUARD_VALUE");
}

// The release callback of a rectangle's texture handle object.
void ReleaseRectangle(uintptr_t record) {
    IGrTextureSheetRelease((GrSheetAlloc*)record);
}

// The sheet's texture, made on first need: modifiable, without bits until a blit.
CIGrTexture* SheetTexture(CIGrTextureSheet* sheet) {
    if (sheet->m_texture)
        return sheet->m_texture;
    CIGrTexture2dData* data = new CIGrTexture2dData(sheet->m_flags | GR_TEXTURE_ENABLE_MODIFICATION);
    const ImgDims dims = {sheet->m_rects.m_root.x1, sheet->m_rects.m_root.y1};
    if ((data->m_flags & GR_TEXTURE_CURSOR) && (dims.x != GR_CURSOR_DIM || dims.y != GR_CURSOR_DIM)) {
        LogMsgAnsi(2, "Cursor dimensions must be %ux%u", GR_CURSOR_DIM, GR_CURSOR_DIM);
    } else {
        data->m_format = sheet->m_format;
        data->m_dims = dims;
        data->m_levels = (data->m_flags & GR_TEXTURE_NO_MIPS) ? 1 : ImgCalcLevelCount(dims);
        data->m_ready = 1;
        data->MarkRefresh();
    }
    sheet->m_texture = GrTextureObjectCreate(data, 0);
    HandleObjectAddRef(sheet->m_texture);
    return sheet->m_texture;
}

// Takes a rectangle of w x h; null when none fits.
GrSheetAlloc* Allocate(CIGrTextureSheet* sheet, uint32_t w, uint32_t h, uint32_t rect[4]) {
    CIGrRectangleSheet& rects = sheet->m_rects;
    if ((uint64_t)rects.m_freeTexels < (uint64_t)w * h)
        return nullptr;
    Node* leaf = rects.Find(w, h, false);
    if (!leaf)
        return nullptr;
    rects.m_freeTexels -= w * h;
    ASSERT(rect);
    if (rect) {
        rect[0] = leaf->x0;
        rect[1] = leaf->y0;
        rect[2] = leaf->x1;
        rect[3] = leaf->y1;
    }
    SheetTexture(sheet);
    GrSheetAlloc* record;
    if (unsigned spare = sheet->m_spare.Count()) {
        record = sheet->m_spare[spare - 1];
        ArraySetCount(&sheet->m_spare, spare - 1);
    } else {
        record = new GrSheetAlloc;
    }
    record->leaf = leaf;
    record->sheet = sheet;
    sheet->m_allocations.LinkBefore(record);
    return record;
}

// A texture handle object on the sheet's data that gives the rectangle back when it dies.
CIGrTexture* RectangleTexture(CIGrTextureSheet* sheet, GrSheetAlloc* record) {
    CIGrTexture* object = GrTextureObjectCreate(sheet->m_texture->m_data, 0);
    GrTextureSetDestroyProc(object, ReleaseRectangle, (uintptr_t)record);
    return object;
}

CIGrTextureSheet* SheetOf(HGrTextureSheet sheet) {
    CIGrTextureSheet* ptr = (CIGrTextureSheet*)HandleGetObject(sheet, GR_KEY_TEXTURE_SHEET);
    ASSERT(ptr);
    return ptr;
}

} // namespace

// ---- the rectangle tree ------------------------------------------------------------------

void CIGrRectangleSheet::Init(ImgDims dims) {
    PoolInit(&m_pool);
    m_root = Node{Node::GUARD_VALUE, nullptr, {nullptr, nullptr}, 0, 0, 0, dims.x, dims.y};
    m_totalTexels = dims.x * dims.y;
    m_freeTexels = m_totalTexels;
}

void CIGrRectangleSheet::ReleaseTree(Node* node) {
    for (Node* child : node->child)
        if (child) {
            ReleaseTree(child);
            PoolFree(&m_pool, child);
        }
    node->child[0] = node->child[1] = nullptr;
}

void CIGrRectangleSheet::Destroy() {
    ReleaseTree(&m_root);
    PoolDestroy(&m_pool);
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::Find(uint32_t w, uint32_t h, bool dry) {
    return FindFrom(&m_root, w, h, dry);
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::FindFrom(Node* node, uint32_t w, uint32_t h, bool dry) {
    ASSERT(node);
    if (!node)
        return nullptr;
    CheckNode(node);
    if (node->child[0]) {
        ASSERTMSG(node->child[1], "node->child[1]");
        if (!node->child[1])
            return nullptr;
        const unsigned first = Height(node->child[0]) == h ? 0 : 1;
        if (Node* found = FindFrom(node->child[first], w, h, dry))
            return found;
        return FindFrom(node->child[1 - first], w, h, dry);
    }
    if (node->used || Width(node) < w || Height(node) < h)
        return nullptr;
    if (Width(node) == w && Height(node) == h) {
        if (!dry)
            node->used = 1;
        return node;
    }
    Node* first = (Node*)PoolAlloc(&m_pool, sizeof(Node), "CIGrRectangleSheet::Node");
    Node* second = (Node*)PoolAlloc(&m_pool, sizeof(Node), "CIGrRectangleSheet::Node");
    *first = Node{Node::GUARD_VALUE, node, {nullptr, nullptr}, 0, node->x0, node->y0, node->x1, node->y1};
    *second = *first;
    const bool firstChild = node->parent && node->parent->child[0] == node;
    if (h == Height(node) || (firstChild && w != Width(node))) {
        first->x1 = second->x0 = node->x0 + w; // vertical cut
    } else {
        first->y1 = second->y0 = node->y0 + h; // horizontal cut
    }
    node->child[0] = first;
    node->child[1] = second;
    return FindFrom(first, w, h, dry);
}

void CIGrRectangleSheet::Free(Node* node) {
    while (node) {
        CheckNode(node);
        ASSERTMSG(!node->child[0] && !node->child[1], "!node->child[0] && !node->child[1]");
        if (node->used) {
            m_freeTexels += Width(node) * Height(node);
            ASSERTMSG(m_freeTexels <= m_root.x1 * m_root.y1, "m_freeTexels <= rootWidth * rootHeight");
            node->used = 0;
        }
        Node* parent = node->parent;
        if (!parent)
            return;
        Node* sibling = parent->child[parent->child[0] == node ? 1 : 0];
        if (sibling->used || sibling->child[0])
            return;
        PoolFree(&m_pool, parent->child[0]);
        PoolFree(&m_pool, parent->child[1]);
        parent->child[0] = parent->child[1] = nullptr;
        node = parent;
    }
}

// ---- sheets ---------------------------------------------------------------------------------

CIGrTextureSheet::~CIGrTextureSheet() {
    if (m_texture)
        HandleObjectRelease(m_texture);
    m_texture = nullptr;
    for (GrSheetAlloc* record : m_spare)
        delete record;
    while (GrSheetAlloc* record = m_allocations.Head()) {
        record->sheet = nullptr;
        record->link.Unlink();
    }
    ArrayClear(&m_spare);
    m_rects.Destroy();
}

CIGrTextureSheet* IGrTextureSheetCreate(const ImgDims& dims, unsigned format, uint32_t flags) {
    CIGrTextureSheet* sheet = new CIGrTextureSheet;
    sheet->m_flags = flags;
    sheet->m_format = format;
    sheet->m_rects.Init(dims);
    HandleObjectAddRef(sheet);
    return sheet;
}

void IGrTextureSheetDestroy(CIGrTextureSheet* sheet) {
    if (sheet)
        HandleObjectRelease(sheet);
}

void IGrTextureSheetRelease(GrSheetAlloc* record) {
    record->link.Unlink();
    CIGrTextureSheet* sheet = record->sheet;
    if (!sheet) {
        delete record;
        return;
    }
    sheet->m_rects.Free(record->leaf);
    record->leaf = nullptr;
    ArrayAdd(&sheet->m_spare, record);
}

CIGrTexture* IGrTextureSheetAllocBlt(CIGrTextureSheet* sheet, const ImgDims& dataDims, void* const* bits,
                                     unsigned format, const ImgDims& dims, unsigned levels, uint32_t rect[4]) {
    ASSERT(sheet);
    ASSERTMSG(dataDims.x <= dims.x && dataDims.y <= dims.y, "dataDims.x <= dims.x && dataDims.y <= dims.y");
    if (!sheet || dataDims.x > dims.x || dataDims.y > dims.y)
        return nullptr;
    const bool singleLevel = (sheet->m_flags & GR_TEXTURE_NO_MIPS) != 0;
    ASSERTMSG(!singleLevel || levels == 1, "!mipLevels || levels == 1");
    GrSheetAlloc* record = Allocate(sheet, dataDims.x, dataDims.y, rect);
    if (!record)
        return nullptr;
    CIGrTexture2dData* data = (CIGrTexture2dData*)sheet->m_texture->m_data;
    ASSERTMSG(data->m_ready, "m_ready");
    bool fresh = false;
    if (!data->m_bits && data->m_ready) {
        data->m_bits = GrTextureAllocZeroed(data->m_format, data->m_dims, data->m_levels);
        fresh = data->m_bits != nullptr;
    }
    const uint32_t x0 = record->leaf->x0, y0 = record->leaf->y0;
    if (data->m_bits) {
        const unsigned count = levels < data->m_levels ? levels : data->m_levels;
        unsigned passes = 1;
        ImgBlt(data->m_bits, nullptr, data->m_format, ImgPos{x0, y0}, data->m_dims, nullptr, bits, nullptr, format,
               ImgRect{0, 0, dataDims.x, dataDims.y}, dims, nullptr, count, 0, &passes);
        if (passes > 1)
            GrImageReportSlow("ProcessBlt()", data->m_format, format);
        if (fresh) {
            data->MarkRefresh();
        } else {
            const uint32_t dirty[4] = {x0, y0, x0 + dataDims.x, y0 + dataDims.y};
            data->MarkDirtyRect(dirty);
        }
    }
    CIGrTexture* object = RectangleTexture(sheet, record);
    HandleObjectAddRef(object);
    return object;
}

// ---- public sheets ------------------------------------------------------------------------------

HGrTextureSheet GrTextureSheetCreate(const ImgDims& dims) {
    CIGrTextureSheet* sheet = new CIGrTextureSheet;
    sheet->m_flags = DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_FULL_DETAIL;
    sheet->m_format = GR_FORMAT_ARGB8888;
    sheet->m_rects.Init(dims);
    return (HGrTextureSheet)GrHandleCreate(sheet, "HGrTextureSheet", GR_KEY_TEXTURE_SHEET);
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    CIGrTextureSheet* ptr = SheetOf(sheet);
    if (!ptr)
        return nullptr;
    return (HGrTexture)GrHandleCreate(SheetTexture(ptr), "HGrTexture", GR_KEY_TEXTURE);
}

HGrTexture GrTextureCreateFromSheet(HGrTextureSheet sheet, const ImgDims& dims, uint32_t rect[4]) {
    CIGrTextureSheet* ptr = SheetOf(sheet);
    if (!ptr)
        return nullptr;
    GrSheetAlloc* record = Allocate(ptr, dims.x, dims.y, rect);
    if (!record)
        return nullptr;
    return (HGrTexture)GrHandleCreate(RectangleTexture(ptr, record), "HGrTexture", GR_KEY_TEXTURE);
}

int GrTextureSheetCanAllocate(HGrTextureSheet sheet, const ImgDims& dims) {
    CIGrTextureSheet* ptr = SheetOf(sheet);
    if (!ptr)
        return 0;
    CIGrRectangleSheet& rects = ptr->m_rects;
    const uint64_t area = (uint64_t)dims.x * dims.y;
    if (rects.m_freeTexels < area)
        return 0;
    // A quarter of the sheet or more is judged by the free texels alone.
    if (area * 4 >= rects.m_totalTexels)
        return 1;
    Node* leaf = rects.Find(dims.x, dims.y, true);
    if (!leaf)
        return 0;
    rects.Free(leaf); // merges whatever the search split
    return 1;
}

int GrTextureSheetIsFull(HGrTextureSheet sheet) {
    CIGrTextureSheet* ptr = SheetOf(sheet);
    return ptr && !ptr->m_rects.m_freeTexels ? 1 : 0;
}

CIGrTextureSheet* GrTextureSheetPtr(HGrTextureSheet sheet) {
    return (CIGrTextureSheet*)HandleGetObject(sheet, GR_KEY_TEXTURE_SHEET);
}
