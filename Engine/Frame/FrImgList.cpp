// FrImgList: image lists, many small images of one size on shared texture pages.
//
// An image is addressed by its index; its page and place follow from the image and
// page dims alone, so no table of places is kept. Page textures and page materials
// are made when first needed; a new page texture releases its page's material, so
// the material is always built from the textures that exist. Texture coordinates
// given out stay half a texel inside the image on every side, so filtering never
// reads a neighbour. Pages of lists without art are at most 512 x 512 texels, and an
// image must fit on one.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

#include <vector>

namespace {

constexpr unsigned LAYERS = 2;
constexpr uint32_t PAGE_MAX = 512;
constexpr uint32_t PAGE_TEXTURE_FLAGS = 112; // full detail, no mips, modifiable
constexpr uint32_t LAYER_FLAGS_ADDED = 0x180;
constexpr uint32_t MATERIAL_FLAGS_ADDED = 0x3E0;

struct SlotPos {
    uint32_t page, x, y;
};

// Textures are at least 4 x 4 texels, so pages and image textures never go below that.
uint32_t RoundUpPow2(uint32_t v) {
    uint32_t p = 4;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

class CFrameImageList : public CHandleObject {
public:
    ~CFrameImageList() override {
        for (std::vector<HGrTexture>& pages : m_pages)
            for (HGrTexture texture : pages)
                HandleCloseSafe(texture);
        for (HGrMaterial material : m_materials)
            HandleCloseSafe(material);
    }

    unsigned m_layerCount = 1;
    unsigned m_format[LAYERS] = {};
    uint32_t m_texOp[LAYERS] = {};
    uint32_t m_layerFlags[LAYERS] = {};
    std::vector<HGrTexture> m_pages[LAYERS];
    std::vector<HGrMaterial> m_materials;
    ImgDims m_imgDims = {0, 0};
    ImgDims m_pageDims = {0, 0};
    uint32_t m_nextIndex = 0;
    std::vector<uint32_t> m_freeIndexes; // the most recently freed last
    uint32_t m_materialFlags = 0;
    unsigned m_sortOrder = 0;

    void SetLayer(unsigned layer, unsigned format, uint32_t texOp, uint32_t layerFlags) {
        m_format[layer] = format;
        m_texOp[layer] = texOp;
        m_layerFlags[layer] = layerFlags | LAYER_FLAGS_ADDED;
    }
    uint32_t PerRow() const { return m_pageDims.x / m_imgDims.x; }
    uint32_t PerPage() const { return PerRow() * (m_pageDims.y / m_imgDims.y); }

    // The index names a live image: below the next index and not given back.
    bool CheckIndex(uint32_t index) const {
        ASSERTMSG(index < m_nextIndex, "index < m_nextIndex");
        if (index >= m_nextIndex)
            return false;
        for (const uint32_t* ptr = m_freeIndexes.data(); ptr != m_freeIndexes.data() + m_freeIndexes.size(); ++ptr) {
            ASSERTMSG(index != *ptr, "index != *ptr");
            if (index == *ptr)
                return false;
        }
        return true;
    }
    SlotPos Position(uint32_t index) const {
        const uint32_t perRow = PerRow(), perPage = PerPage();
        const uint32_t inPage = index % perPage;
        SlotPos pos = {index / perPage, inPage % perRow * m_imgDims.x, inPage / perRow * m_imgDims.y};
        ASSERTMSG(pos.x < m_pageDims.x, "pos->x < m_pageDims.x");
        ASSERTMSG(pos.y < m_pageDims.y, "pos->y < m_pageDims.y");
        return pos;
    }
    void ReleaseMaterial(uint32_t page) {
        if (page < m_materials.size() && m_materials[page]) {
            HandleClose(m_materials[page]);
            m_materials[page] = nullptr;
        }
    }
    // The page's texture of the layer, made before its first write.
    HGrTexture PageTexture(unsigned layer, uint32_t page) {
        std::vector<HGrTexture>& pages = m_pages[layer];
        if (pages.size() <= page)
            pages.resize(page + 1, nullptr);
        if (!pages[page]) {
            pages[page] = GrTextureCreateEmpty(m_format[layer], m_pageDims, 0, PAGE_TEXTURE_FLAGS);
            ReleaseMaterial(page);
        }
        return pages[page];
    }
    // The page's material, built from the page's existing textures in layer order.
    HGrMaterial PageMaterial(uint32_t page) {
        if (m_materials.size() <= page)
            m_materials.resize(page + 1, nullptr);
        if (!m_materials[page]) {
            HGrTexture textures[LAYERS];
            uint32_t ops[LAYERS], flags[LAYERS];
            unsigned count = 0;
            for (unsigned layer = 0; layer < m_layerCount; ++layer) {
                if (page >= m_pages[layer].size() || !m_pages[layer][page])
                    continue;
                textures[count] = m_pages[layer][page];
                ops[count] = m_texOp[layer];
                flags[count] = m_layerFlags[layer];
                ++count;
            }
            if (!count)
                textures[count] = PageTexture(0, page), ops[count] = m_texOp[0], flags[count] = m_layerFlags[0],
                ++count;
            m_materials[page] = GrMaterialCreate(count, textures, ops, flags, nullptr, nullptr,
                                                 m_materialFlags | MATERIAL_FLAGS_ADDED, m_sortOrder);
        }
        return m_materials[page];
    }
};

CFrameImageList* Resolve(HFrameImageList handle, const char* name) {
    ASSERTMSG(handle, name);
    if (!handle)
        return nullptr;
    CFrameImageList* ptr = (CFrameImageList*)HandleGetObject(handle, HANDLE_KEY_ANY);
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

// Pages of a list without art are capped at 512 texels each way: an image larger than
// that would leave no image on any page, and every place computed would divide by 0.
bool CheckImgDims(const ImgDims& imgDims, uint32_t max) {
    ASSERTMSG(imgDims.x && imgDims.x <= max, "imgDims.x");
    ASSERTMSG(imgDims.y && imgDims.y <= max, "imgDims.y");
    return imgDims.x && imgDims.x <= max && imgDims.y && imgDims.y <= max;
}

HFrameImageList MakeHandle(CFrameImageList* list) {
    return (HFrameImageList)HandleCreate(list, "HFrameImageList", HANDLE_KEY_ANY, nullptr, nullptr);
}

// The layer a write goes to (flags bit 1), when the list has it.
bool WriteLayer(const CFrameImageList* list, uint32_t flags, unsigned* layer) {
    *layer = flags & 2 ? 1 : 0;
    ASSERTMSG(*layer < list->m_layerCount, "layer < m_layerCount");
    return *layer < list->m_layerCount;
}

} // namespace

HFrameImageList FrameImageListCreate(unsigned format, uint32_t texOp, uint32_t layerFlags, const ImgDims& imgDims) {
    if (!CheckImgDims(imgDims, PAGE_MAX))
        return nullptr;
    CFrameImageList* list = new CFrameImageList;
    list->SetLayer(0, format, texOp, layerFlags);
    list->m_imgDims = imgDims;
    list->m_pageDims = {RoundUpPow2(imgDims.x), RoundUpPow2(imgDims.y)};
    return MakeHandle(list);
}

HFrameImageList FrameImageListCreateFromArt(unsigned format, uint32_t texOp, uint32_t layerFlags,
                                            const ImgDims& imgDims, const ImgDims& artDims, const char16_t* artFilename,
                                            unsigned imageCount) {
    ASSERTMSG(artFilename, "artFilename");
    if (!artFilename || !CheckImgDims(imgDims, 0xFFFFFFFFu))
        return nullptr;
    ASSERTMSG(artDims.x >= imgDims.x, "artDims.x >= imgDims.x");
    ASSERTMSG(artDims.y >= imgDims.y, "artDims.y >= imgDims.y");
    if (artDims.x < imgDims.x || artDims.y < imgDims.y)
        return nullptr;
    CFrameImageList* list = new CFrameImageList;
    list->SetLayer(0, format, texOp, layerFlags);
    list->m_imgDims = imgDims;
    list->m_pageDims = artDims;
    list->m_pages[0].push_back(GrTextureCreateFromFile(artFilename, PAGE_TEXTURE_FLAGS));
    list->m_nextIndex = imageCount;
    return MakeHandle(list);
}

void FrameImageListAddLayer(HFrameImageList imgList, unsigned format, uint32_t texOp, uint32_t layerFlags) {
    CFrameImageList* list = Resolve(imgList, "imgList");
    if (!list)
        return;
    const unsigned layer = list->m_layerCount;
    ASSERTMSG(layer < LAYERS, "layer < LAYERS");
    if (layer >= LAYERS)
        return;
    list->SetLayer(layer, format, texOp, layerFlags);
    list->m_layerCount = layer + 1;
    for (uint32_t page = 0; page < list->m_materials.size(); ++page)
        list->ReleaseMaterial(page); // rebuilt with the new layer's textures as they come
}

uint32_t FrameImageListAllocIndex(HFrameImageList imgList) {
    CFrameImageList* list = Resolve(imgList, "imgList");
    if (!list)
        return 0;
    if (!list->m_freeIndexes.empty()) {
        const uint32_t index = list->m_freeIndexes.back();
        list->m_freeIndexes.pop_back();
        return index;
    }
    return list->m_nextIndex++;
}

void FrameImageListFreeIndex(HFrameImageList imgList, uint32_t index) {
    CFrameImageList* list = Resolve(imgList, "imgList");
    if (!list || !list->CheckIndex(index))
        return;
    list->m_freeIndexes.push_back(index);
}

HGrMaterial FrameImageListGetImage(HFrameImageList imgList, uint32_t index, FrameVec2* texDims, FrameVec2* texPos) {
    CFrameImageList* list = Resolve(imgList, "imgList");
    ASSERTMSG(texDims, "texDims");
    ASSERTMSG(texPos, "texPos");
    if (!list || !texDims || !texPos || !list->CheckIndex(index))
        return nullptr;
    const SlotPos pos = list->Position(index);
    const float pageX = (float)list->m_pageDims.x, pageY = (float)list->m_pageDims.y;
    texDims->x = ((float)list->m_imgDims.x - 1.0f) / pageX;
    texDims->y = ((float)list->m_imgDims.y - 1.0f) / pageY;
    texPos->x = ((float)pos.x + 0.5f) / pageX;
    texPos->y = ((float)pos.y + 0.5f) / pageY;
    HGrMaterial material = list->PageMaterial(pos.page);
    return material ? (HGrMaterial)HandleDuplicate(material) : nullptr;
}

ImgDims FrameImageListGetImageDims(HFrameImageList imgList) {
    CFrameImageList* list = Resolve(imgList, "imgList");
    return list ? list->m_imgDims : ImgDims{0, 0};
}

void FrameImageListSetImage(HFrameImageList imgList, uint32_t index, const ImgDims& offset, HGrTexture srcTexture,
                            const GrImageRect& srcRect, uint32_t filter, uint32_t flags) {
    (void)filter; // blits copy texel for texel; the image list never scales
    CFrameImageList* list = Resolve(imgList, "imgList");
    unsigned layer;
    if (!list || !list->CheckIndex(index) || !WriteLayer(list, flags, &layer))
        return;
    const SlotPos pos = list->Position(index);
    // Clipped to the slot, so an oversized source never writes into a neighbour.
    GrImageRect rect = srcRect;
    const uint32_t roomX = offset.x < list->m_imgDims.x ? list->m_imgDims.x - offset.x : 0;
    const uint32_t roomY = offset.y < list->m_imgDims.y ? list->m_imgDims.y - offset.y : 0;
    if (rect.x1 > rect.x0 + roomX)
        rect.x1 = rect.x0 + roomX;
    if (rect.y1 > rect.y0 + roomY)
        rect.y1 = rect.y0 + roomY;
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0)
        return;
    HGrTexture page = list->PageTexture(layer, pos.page);
    GrTextureBlt(page, ImgDims{pos.x + offset.x, pos.y + offset.y}, srcTexture, rect, 0,
                 flags & (uint32_t)GR_BLT_ALPHA_BLEND);
}

void FrameImageListBltImage(HFrameImageList imgList, uint32_t index, HGrTexture srcTexture, const ImgDims& srcPos,
                            uint32_t filter, uint32_t flags) {
    CFrameImageList* list = Resolve(imgList, "imgList");
    if (!list)
        return;
    const GrImageRect rect = {srcPos.x, srcPos.y, srcPos.x + list->m_imgDims.x, srcPos.y + list->m_imgDims.y};
    FrameImageListSetImage(imgList, index, ImgDims{0, 0}, srcTexture, rect, filter, flags);
}

void FrameImageListCopyImage(HFrameImageList dstList, uint32_t dstIndex, HFrameImageList srcList, uint32_t srcIndex,
                             uint32_t flags) {
    CFrameImageList* dst = Resolve(dstList, "dstList");
    CFrameImageList* src = Resolve(srcList, "srcList");
    if (!dst || !src)
        return;
    ASSERTMSG(dst->m_imgDims.x == src->m_imgDims.x && dst->m_imgDims.y == src->m_imgDims.y,
              "m_imgDims == srcList.m_imgDims");
    if (dst->m_imgDims.x != src->m_imgDims.x || dst->m_imgDims.y != src->m_imgDims.y)
        return;
    if (!src->CheckIndex(srcIndex))
        return;
    const SlotPos from = src->Position(srcIndex);
    HGrTexture source = src->PageTexture(0, from.page);
    const GrImageRect rect = {from.x, from.y, from.x + src->m_imgDims.x, from.y + src->m_imgDims.y};
    FrameImageListSetImage(dstList, dstIndex, ImgDims{0, 0}, source, rect, 0, flags);
}

HGrTexture FrameImageListCreateImageTexture(HFrameImageList imgList, uint32_t index, FrameVec2* texDims,
                                            FrameVec2* texPos) {
    CFrameImageList* list = Resolve(imgList, "imgList");
    ASSERTMSG(texDims, "texDims");
    ASSERTMSG(texPos, "texPos");
    if (!list || !texDims || !texPos || !list->CheckIndex(index))
        return nullptr;
    const SlotPos pos = list->Position(index);
    const ImgDims dims = {RoundUpPow2(list->m_imgDims.x), RoundUpPow2(list->m_imgDims.y)};
    HGrTexture texture = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, dims, 0, PAGE_TEXTURE_FLAGS);
    if (!texture)
        return nullptr;
    const GrImageRect rect = {pos.x, pos.y, pos.x + list->m_imgDims.x, pos.y + list->m_imgDims.y};
    for (unsigned layer = 0; layer < list->m_layerCount; ++layer) {
        if (pos.page >= list->m_pages[layer].size() || !list->m_pages[layer][pos.page])
            continue; // a layer never written holds nothing to copy
        // The upper layer lies over the lower one as the page material draws them.
        GrTextureBlt(texture, ImgDims{0, 0}, list->m_pages[layer][pos.page], rect, 0,
                     layer ? (uint32_t)GR_BLT_ALPHA_BLEND : 0u);
    }
    texDims->x = ((float)list->m_imgDims.x - 1.0f) / (float)dims.x;
    texDims->y = ((float)list->m_imgDims.y - 1.0f) / (float)dims.y;
    texPos->x = 0.5f / (float)dims.x;
    texPos->y = 0.5f / (float)dims.y;
    return texture;
}

void FrameImageListSetTextureValue(HFrameImageList imgList, uint32_t materialFlags, unsigned sortOrder) {
    CFrameImageList* list = Resolve(imgList, "imgList");
    if (!list)
        return;
    list->m_materialFlags = materialFlags;
    list->m_sortOrder = sortOrder;
}
