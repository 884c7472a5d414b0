// GrTextureRef: the small objects behind texture handles, and the choice of a
// replacement format when a device cannot take a texture's own.
//
// Several handle objects may share one texture data object; a modifiable texture
// gives each handle its own handle object, so that a write can first move that
// handle to a private copy while the other handles keep the old data.
#include "Engine/Gr/GrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Gr/Img/Img.h"

#include <atomic>

namespace {

std::atomic<uint32_t> s_privateCopies{0};

void MustBeSubclassed() {
    ASSERT_UNREACHABLE("Must be handled by a subclass.");
}

} // namespace

// ---- the data object's operations: the texture modules override every one ----------------

void CIGrTextureData::AddOwner(CIGrTexture*, int) {
    MustBeSubclassed();
}
void CIGrTextureData::RemoveOwner(CIGrTexture*) {
    MustBeSubclassed();
}
void CIGrTextureData::ReleaseBits() {
    MustBeSubclassed();
}
CIGrTextureData* CIGrTextureData::Clone(uint32_t) {
    MustBeSubclassed();
    return nullptr;
}
void CIGrTextureData::Complete() {
    MustBeSubclassed();
}
void CIGrTextureData::GetDdiInfo(uint32_t dims[2], uint32_t* levels, uint32_t* flags) {
    MustBeSubclassed();
    dims[0] = dims[1] = 0;
    *levels = 0;
    *flags = 0;
}
uint32_t CIGrTextureData::GetFlags() {
    MustBeSubclassed();
    return 0;
}
uint32_t CIGrTextureData::GetFormat() {
    MustBeSubclassed();
    return GR_FORMATS;
}
uint32_t CIGrTextureData::GetType() {
    MustBeSubclassed();
    return DDI_TEXTURE_2D;
}
int CIGrTextureData::IsReady() {
    MustBeSubclassed();
    return 0;
}
int CIGrTextureData::PrepareModify() {
    MustBeSubclassed();
    return 1;
}
int CIGrTextureData::Save(const char16_t*) {
    MustBeSubclassed();
    return 0;
}

// ---- handle objects --------------------------------------------------------------------------

CIGrTexture::~CIGrTexture() {
    if (m_destroyProc)
        m_destroyProc(m_userValue);
    if (m_data)
        m_data->RemoveOwner(this);
    m_data = nullptr;
}

CIGrTexture* GrTextureObjectCreate(CIGrTextureData* data, int readOnly) {
    CIGrTexture* texture = new CIGrTexture;
    ASSERT(data);
    texture->m_data = data;
    if (data)
        data->AddOwner(texture, readOnly);
    return texture;
}

CIGrTexture* GrTextureDeref(HGrTexture handle) {
    CIGrTexture* texturePtr = (CIGrTexture*)HandleGetObject(handle, GR_KEY_TEXTURE);
    ASSERT(texturePtr);
    return texturePtr;
}

HGrTexture GrTextureRefCreate(HGrTexture handle) {
    CIGrTexture* texturePtr = GrTextureDeref(handle);
    if (!texturePtr || !texturePtr->m_data)
        return nullptr;
    CIGrTexture* object = texturePtr;
    if (texturePtr->m_data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)
        object = GrTextureObjectCreate(texturePtr->m_data, 0);
    return (HGrTexture)GrHandleCreate(object, "HGrTexture", GR_KEY_TEXTURE);
}

uint32_t GrTextureGetDdiId(const CIGrTexture* texture) {
    return texture && texture->m_data ? texture->m_data->m_id : DDI_INVALID_ID;
}

void GrTextureComplete(CIGrTexture* texture) {
    if (texture && texture->m_data)
        texture->m_data->Complete();
}

void GrTextureSetDestroyProc(CIGrTexture* texture, GrTextureDestroyProc proc, uintptr_t userValue) {
    texture->m_destroyProc = proc;
    texture->m_userValue = userValue;
}

void GrTextureMakePrivate(CIGrTexture* texture) {
    CIGrTextureData* data = texture->m_data;
    if (!data || data->PrepareModify())
        return;
    // The copy is taken before the handle leaves the data: leaving first could drop
    // the data's last reference and clone a freed object.
    CIGrTextureData* clone = data->Clone(data->GetFlags());
    ASSERT(clone);
    if (!clone)
        return;
    data->RemoveOwner(texture);
    texture->m_data = clone;
    clone->AddOwner(texture, 0);
    s_privateCopies.fetch_add(1, std::memory_order_relaxed);
}

uint32_t GrTextureGetPrivateCopyCount() {
    return s_privateCopies.load(std::memory_order_relaxed);
}

// ---- format fallback -------------------------------------------------------------------------
//
// The candidates after the texture's own format: an optional lead (DXT1 tries DXT3,
// DXTA tries DXT5, luminance formats try AL 88), then a base list filtered by the
// format's flags: formats with alpha keep only formats with alpha, multi-bit alpha
// skips ARGB 1555, a signed format has no fallback at all.

namespace {

constexpr uint8_t F_END = GR_FORMATS;

// clang-format off
constexpr uint8_t s_baseList[] = {GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_ARGB1555, GR_FORMAT_ARGB4444,
                                  GR_FORMAT_RGB888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, F_END};
constexpr uint8_t s_rgb888List[] = {GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_ARGB1555,
                                    GR_FORMAT_ARGB4444, F_END};
constexpr uint8_t s_rgb555List[] = {GR_FORMAT_ARGB1555, GR_FORMAT_RGB565, GR_FORMAT_ARGB4444, GR_FORMAT_RGB888,
                                    GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, F_END};
// clang-format on

const uint8_t* BaseListOf(uint32_t format) {
    if (format == GR_FORMAT_RGB888)
        return s_rgb888List;
    if (format == GR_FORMAT_RGB555)
        return s_rgb555List;
    return s_baseList;
}

uint32_t LeadOf(uint32_t format, uint32_t flags) {
    if (format == GR_FORMAT_DXT1)
        return GR_FORMAT_DXT3;
    if (format == GR_FORMAT_DXTA)
        return GR_FORMAT_DXT5;
    if (flags & IMG_FMT_PACKED_LUMINANCE)
        return GR_FORMAT_AL88;
    return GR_FORMATS;
}

bool Keeps(uint32_t candidate, uint32_t format, uint32_t flags) {
    if (candidate == format)
        return false;
    const uint32_t candidateFlags = ImgFmtClassify(candidate);
    if ((flags & IMG_FMT_ALPHA) && !(candidateFlags & IMG_FMT_ALPHA))
        return false;
    if ((flags & IMG_FMT_ALPHA_MULTIBIT) && candidate == GR_FORMAT_ARGB1555)
        return false;
    return true;
}

} // namespace

int GrTextureFallbackForFormat(uint32_t format, unsigned attempt, uint32_t* outFormat, uint32_t* bits) {
    *outFormat = GR_FORMATS;
    *bits = 0;
    if (format >= GR_FORMATS)
        return 0;
    uint32_t found = GR_FORMATS;
    if (attempt == 0) {
        found = format;
    } else {
        const uint32_t flags = ImgFmtClassify(format);
        unsigned index = attempt - 1;
        if (!(flags & IMG_FMT_SIGNED)) {
            const uint32_t lead = LeadOf(format, flags);
            if (lead != GR_FORMATS) {
                if (index == 0)
                    found = lead;
                else
                    --index;
            }
            for (const uint8_t* c = BaseListOf(format); found == GR_FORMATS && *c != F_END; ++c) {
                if (!Keeps(*c, format, flags))
                    continue;
                if (index == 0)
                    found = *c;
                else
                    --index;
            }
        }
    }
    if (found == GR_FORMATS)
        return 0;
    *outFormat = found;
    *bits = ImgFmtGetBitsPerPixel(found);
    return 1;
}

int GrTextureGetFallbackFormat(uint32_t textureId, unsigned attempt, uint32_t* format, uint32_t* bits) {
    *format = GR_FORMATS;
    *bits = 0;
    CIGrTextureData* data = (CIGrTextureData*)GrIdDerefId(DDI_KIND_TEXTURE, textureId);
    if (!data)
        return 0;
    return GrTextureFallbackForFormat(data->GetFormat(), attempt, format, bits);
}
