// GrTextureCube: cube textures, the read-only sibling of 2-D textures: six square faces
// of one format, size and level count, made from caller bits or read over the frames
// from DDS cube-map files, filled into the device through callback slot 33.
//
// Guarantees:
// - A cube texture always has something to show: until its file is read, and for good
//   when the file is missing or holds no cube map, it draws as a transparent 4 x 4 DXT1
//   cube; a level the core has no bits for is filled with that placeholder.
// - Opens of one file name (and mip choice) share one data object and one read-only
//   handle object. Files are polled as 2-D texture files are: at most every 10 frames,
//   within 65,536 bytes an end of frame, in their own table and frame count.
// - A block handed over with GR_TEXTURE_TRANSFER_OWNERSHIP is the texture's from then
//   on (adopted or copied and freed), also when the call is refused.
#include "Engine/Gr/GrTextureLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImageLocal.h"

namespace {

constexpr ImgDims PLACEHOLDER_DIMS = {4, 4};
constexpr unsigned PLACEHOLDER_LEVELS = 3; // 4 x 4 down to 1 x 1

// Counts live cube data objects; 2-D textures have a counter of their own.
uint32_t s_textureCubeCount;

CIGrTextureCubeData* CubeOfFile(CIGrTextureFile* file) {
    return (CIGrTextureCubeData*)file->data;
}

// Decode step of the cube table. The block is indexed by face, then level, and passes through
// GrTextureDecoded untyped until ApplyCube casts it back.
int DecodeCube(const void* bytes, uint32_t size, GrTextureDecoded* out) {
    void*** bits = nullptr;
    const int result = GrImageLoadCubeFromMemory(size, bytes, &bits, &out->format, &out->dims, &out->levels);
    out->bits = bits;
    return result;
}

// Consumes the decoded block on both ways out: SetBits takes it, or it is freed here before the
// error is reported. Null bits mean that the file gave no usable cube map.
void ApplyCube(CIGrTextureFile* file, GrTextureDecoded* decoded) {
    void*** bits = (void***)decoded->bits;
    CIGrTextureCubeData* data = CubeOfFile(file);
    const char* dimsError = bits ? CIGrTextureCubeData::CheckDimsError(decoded->dims) : nullptr;
    if (bits && !dimsError) {
        // SetBits expects no bits to be present, so an earlier image is freed first.
        if (data->m_bits) {
            MemFree(data->m_bits);
            data->m_bits = nullptr;
        }
        int rejected = 0;
        data->SetBits(bits, decoded->format, decoded->dims, decoded->levels, decoded->levels, 1, &rejected);
        ASSERTMSG(!rejected, "!transferRejected");
        return;
    }
    MemFree(bits);
    data->ReportError(dimsError ? dimsError : "Cube texture '%s' format unrecognized", file->name);
}

void CubeNotFound(CIGrTextureFile* file) {
    CubeOfFile(file)->ReportError("Cube texture '%s' file not found", file->name);
}

// A separate table keeps the same file name opened as a cube and as a 2-D texture from sharing a
// record.
GrTextureFileTable s_cubeFiles(DecodeCube, ApplyCube, CubeNotFound);

// Makes the devices build the cube again. The flag stays set until GetDdiInfo is asked, so several
// changes in between send a single command. Cubes have no partial updates, so there is no
// rectangle to cancel.
void FreeDeviceCopies(CIGrTextureCubeData* data) {
    if (data->m_refreshPending)
        return;
    data->m_refreshPending = 1;
    GrIdFreeDdiId(DDI_KIND_TEXTURE, data->m_id);
}

// Ids of 2-D and cube textures come from one kind, so the type decides whether the cast is
// allowed.
CIGrTextureCubeData* CubeById(uint32_t ddiId) {
    CIGrTextureData* data = (CIGrTextureData*)GrIdDerefId(DDI_KIND_TEXTURE, ddiId);
    if (!data)
        return nullptr;
    ASSERTMSG(data->GetType() == DDI_TEXTURE_CUBE, "data.GetType() == DDI_TEXTURE_CUBE");
    return data->GetType() == DDI_TEXTURE_CUBE ? (CIGrTextureCubeData*)data : nullptr;
}

HGrTextureCube HandleOf(CIGrTexture* object) {
    return object ? (HGrTextureCube)GrHandleCreate(object, "HGrTextureCube", GR_KEY_TEXTURE) : nullptr;
}

} // namespace

// ---- the data object -------------------------------------------------------------------------

CIGrTextureCubeData::CIGrTextureCubeData(uint32_t flags) {
    GrIdAssign(this, DDI_KIND_TEXTURE);
    // Cubes follow the flag rules of 2-D textures, so that GR_TEXTURE_NO_MIPS, for example, brings
    // GR_TEXTURE_FULL_DETAIL with it.
    m_flags = CIGrTexture2dData::NormalizeFlags(flags);
    ++s_textureCubeCount;
}

CIGrTextureCubeData::~CIGrTextureCubeData() {
    ASSERT(s_textureCubeCount);
    if (s_textureCubeCount)
        --s_textureCubeCount;
    MemFree(m_bits);
    m_bits = nullptr;
    GrTextureFileDestroy(m_file);
    m_file = nullptr;
}

const char* CIGrTextureCubeData::CheckDimsError(ImgDims dims) {
    return GrTextureDimsError(dims, "Cube texture '%s' dimensions too small",
                              "Cube texture '%s' dimensions not a power of two");
}

void CIGrTextureCubeData::AddOwner(CIGrTexture* owner, int readOnly) {
    GrTextureOwnerAdd(this, m_flags, &m_ownerCount, &m_readOnlyTexture, owner, readOnly);
}

void CIGrTextureCubeData::RemoveOwner(CIGrTexture* owner) {
    // The result is not needed: a cube has no queued changes to drop when its last owner leaves.
    GrTextureOwnerRemove(&m_ownerCount, &m_readOnlyTexture, owner);
    HandleObjectRelease(this);
}

// The bits stay in memory whatever the back end asks, which is why nothing here has to reload
// them.
void CIGrTextureCubeData::ReleaseBits() {}

CIGrTextureData* CIGrTextureCubeData::Clone(uint32_t) {
    // Not meant to be reached: PrepareModify refuses any change, and a cube cannot be opened for
    // modification.
    ASSERT_UNREACHABLE("0");
    return nullptr;
}

// Does not wait for the file; GetDdiInfo is what finishes an open read.
void CIGrTextureCubeData::Complete() {}

void CIGrTextureCubeData::GetDdiInfo(uint32_t dims[2], uint32_t* levels, uint32_t* flags) {
    // The device is about to be built from this answer, so a read under way is finished first. If
    // the file is not open yet there is no wait, and the placeholder is described.
    if (!m_ready && m_file && m_file->m_open)
        GrTextureFileCompleteRead(m_file);
    // The rebuild is being carried out, so the next change has to send its command again.
    m_refreshPending = 0;
    if (m_bits || IsRenderTarget()) {
        dims[0] = m_dims.x;
        dims[1] = m_dims.y;
        *levels = m_levels;
    } else {
        dims[0] = dims[1] = PLACEHOLDER_DIMS.x;
        *levels = 1;
    }
    *flags = m_flags;
}

uint32_t CIGrTextureCubeData::GetFlags() {
    return m_flags;
}

// Matches GetDdiInfo: a cube without bits is described as DXT1, the format of the placeholder.
uint32_t CIGrTextureCubeData::GetFormat() {
    return m_bits || IsRenderTarget() ? m_format : GR_FORMAT_DXT1;
}

uint32_t CIGrTextureCubeData::GetType() {
    return DDI_TEXTURE_CUBE;
}

int CIGrTextureCubeData::IsReady() {
    return m_ready ? 1 : 0;
}

int CIGrTextureCubeData::PrepareModify() {
    return 0;
}

int CIGrTextureCubeData::Save(const char16_t*) {
    return 0;
}

// Installs six faces of one format and size from a block indexed by face, then level. With
// transfer set the block is consumed, adopted or copied and freed, and rejected tells when it was
// not adopted.
void CIGrTextureCubeData::SetBits(void*** bits, unsigned format, ImgDims dims, unsigned levelsProvided,
                                  unsigned levelsWanted, int transfer, int* rejected) {
    *rejected = 0;
    ASSERT(!m_bits);
    if (m_bits) {
        MemFree(m_bits);
        m_bits = nullptr;
    }
    const bool adoptable = bits && transfer && ImgMemCheckCube(bits, format, dims, 0);
    *rejected = bits && transfer && !adoptable;
    const unsigned chain = ImgCalcLevelCount(dims);
    // The forced count is limited to the chain: an 8 x 8 face has 4 levels, so 6 wanted gives 4
    // and 2 wanted gives 2. With 0 wanted the other flags decide.
    if ((m_flags & GR_TEXTURE_FORCE_MIP_LEVELS) && levelsWanted)
        m_levels = levelsWanted < chain ? levelsWanted : chain;
    else if (m_flags & GR_TEXTURE_NO_MIPS)
        m_levels = 1;
    else
        m_levels = chain;
    m_format = format;
    m_dims = dims;
    if (adoptable) {
        m_bits = bits;
    } else if (bits && !IsRenderTarget()) {
        m_bits = ImgMemAllocCube(format, dims, m_levels);
        // Only levels present in both blocks are copied; the remaining ones are filled in below.
        const unsigned copied = m_levels < levelsProvided ? m_levels : levelsProvided;
        for (unsigned face = 0; m_bits && face < GR_CUBE_FACES; ++face)
            GrImageConvertLevels(m_bits[face], nullptr, format, nullptr, bits[face], nullptr, format, nullptr, dims,
                                 copied, 0, nullptr);
        // Freed even when the allocation failed, because the caller has already given the block
        // up.
        if (transfer)
            MemFree(bits);
    }
    // Each face gets its missing levels from its own images. With no level provided there is
    // nothing to start from.
    if (m_bits && levelsProvided && levelsProvided < m_levels)
        for (unsigned face = 0; face < GR_CUBE_FACES; ++face)
            GrTextureCompleteLevels(m_bits[face], format, dims, levelsProvided, m_levels);
    m_ready = 1;
    FreeDeviceCopies(this);
}

// Puts a real placeholder cube in place of the image, so that format, size and level count
// describe bits that exist. The name goes into the message only.
void CIGrTextureCubeData::ReportError(const char* format, const char16_t* name) {
    GrTextureLogError(format, name);
    m_valid = 0;
    ASSERT(!m_bits);
    MemFree(m_bits);
    m_bits = nullptr;
    m_format = GR_FORMAT_DXT1;
    m_dims = PLACEHOLDER_DIMS;
    // One level for a cube without mips, otherwise the placeholder's full chain of 4, 2 and 1.
    m_levels = (m_flags & GR_TEXTURE_NO_MIPS) ? 1 : PLACEHOLDER_LEVELS;
    if (!IsRenderTarget()) {
        m_bits = ImgMemAllocCube(GR_FORMAT_DXT1, PLACEHOLDER_DIMS, m_levels);
        for (unsigned face = 0; m_bits && face < GR_CUBE_FACES; ++face) {
            // Level 0 of a 4 x 4 DXT1 face is a single block, so one copy fills it; the smaller
            // levels are completed from there.
            MemCopy(m_bits[face][0], g_grTexturePlaceholder, sizeof(g_grTexturePlaceholder));
            if (m_levels > 1)
                GrTextureCompleteLevels(m_bits[face], GR_FORMAT_DXT1, PLACEHOLDER_DIMS, 1, m_levels);
        }
    }
    m_ready = 1;
    FreeDeviceCopies(this);
}

// ---- creation ------------------------------------------------------------------------------

HGrTextureCube GrTextureCubeCreate(void*** bits, unsigned format, const ImgDims& dims, unsigned levels,
                                   uint32_t flags) {
    bool sound = true;
    // Runs each check even after one has failed, so that all wrong arguments are reported in one
    // call.
    auto check = [&sound](bool holds, const char* text) {
        ASSERTMSG(holds, text);
        sound = sound && holds;
    };
    check(bits, "bits");
    check(format < GR_FORMATS, "format < GR_FORMATS");
    // A number that is no format passes here on purpose: the line above has already refused it,
    // and ImgFmtClassify must not be asked about it.
    check(format >= GR_FORMATS || !(ImgFmtClassify(format) & IMG_FMT_PALETTED),
          "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    check(!CIGrTextureCubeData::CheckDimsError(dims), "!CIGrTextureCubeData::CheckDimsError(dims)");
    check(levels, "levels");
    check(!(flags & GR_TEXTURE_ENABLE_MODIFICATION), "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    if (!sound) {
        // The block was handed over: it must not be lost with the refusal.
        if (bits && (flags & GR_TEXTURE_TRANSFER_OWNERSHIP))
            MemFree(bits);
        return nullptr;
    }
    CIGrTextureCubeData* data = new CIGrTextureCubeData(flags);
    int rejected = 0;
    data->SetBits(bits, format, dims, levels, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP, &rejected);
    // Only traced: the cube is complete at this point, and the block was copied and freed.
    if (rejected)
        GrTrace("GrTextureCubeCreate(): Transfer of cube texture ownership rejected (%ux%u, %u levels)", dims.x, dims.y,
                levels);
    return HandleOf(GrTextureObjectCreate(data, 1));
}

HGrTextureCube GrTextureCubeCreateFromFile(const char16_t* filename, uint32_t flags) {
    // Checks everything before the table is touched, so a refused call leaves no file record
    // behind.
    bool sound = true;
    auto check = [&sound](bool holds, const char* text) {
        ASSERTMSG(holds, text);
        sound = sound && holds;
    };
    check(filename, "filename");
    check(!(flags & GR_TEXTURE_CURSOR), "!(flags & GR_TEXTURE_CURSOR)");
    check(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP), "!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP)");
    check(!(flags & GR_TEXTURE_ENABLE_MODIFICATION), "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    if (!sound)
        return nullptr;
    const uint32_t mip = (flags & GR_TEXTURE_NO_MIPS) ? 0 : 1;
    CIGrTextureFile* file = GrTextureFileFind(&s_cubeFiles, filename, mip);
    CIGrTextureCubeData* data;
    bool fresh = false;
    if (file) {
        data = CubeOfFile(file);
        // The data is shared, so the flags of its openers add up and are normalized again.
        data->m_flags = CIGrTexture2dData::NormalizeFlags(flags | data->m_flags);
    } else {
        data = new CIGrTextureCubeData(flags);
        file = GrTextureFileAdd(&s_cubeFiles, filename, mip, data);
        fresh = true;
    }
    // Cubes are read-only, so later opens share this object while it lives; a new one is made only
    // when none is left.
    CIGrTexture* object = data->m_readOnlyTexture;
    if (!object)
        object = GrTextureObjectCreate(data, 1);
    HGrTextureCube handle = HandleOf(object);
    // The open that created the record also starts the read, once the object and its handle exist.
    if (fresh) {
        ASSERT(!data->m_file);
        data->m_file = GrTextureFileStart(file);
    }
    return handle;
}

// ---- per frame and the back end -----------------------------------------------------------------

void GrTextureCubeEndFrame() {
    GrTextureFileEndFrame(&s_cubeFiles);
}

// Fills one level of one face in the device's format and pitch. An unknown id, a face outside 0 to
// 5 or a render target leaves the destination untouched.
void DdiTextureCubeBlt(uint32_t ddiId, unsigned face, void* destBits, uint32_t destFormat, uint32_t destPitch,
                       unsigned level) {
    CIGrTextureCubeData* data = CubeById(ddiId);
    if (!data)
        return;
    ASSERTMSG(!(data->m_flags & DDI_TEXTURE_RENDER_TARGET), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    ASSERTMSG(face < GR_CUBE_FACES, "face < 6");
    if (data->IsRenderTarget() || face >= GR_CUBE_FACES)
        return;
    const void* bits = nullptr;
    unsigned format = GR_FORMATS;
    ImgDims dims;
    if (data->m_bits) {
        ASSERTMSG(level < data->m_levels, "level < m_levels");
        if (level >= data->m_levels)
            return; // no level of that size: nothing can be written safely
        bits = data->m_bits[face][level];
        format = data->m_format;
        // Each side halves per level and stops at 1: level 3 of 16 x 4 is 2 x 1.
        dims = ImgDims{data->m_dims.x >> level ? data->m_dims.x >> level : 1,
                       data->m_dims.y >> level ? data->m_dims.y >> level : 1};
    } else {
        // The placeholder's sides are 4, 2, 1 and then stay at 1; testing the level first keeps
        // the shift in range.
        const uint32_t side = level < 3 ? PLACEHOLDER_DIMS.x >> level : 1;
        dims = ImgDims{side, side};
    }
    // Covers both a cube without bits and a level whose pointer is null. The source is one block,
    // so at most 4 x 4 pixels are read from it.
    if (!bits) {
        bits = g_grTexturePlaceholder;
        format = GR_FORMAT_DXT1;
        dims = ImgDims{dims.x < 4 ? dims.x : 4, dims.y < 4 ? dims.y : 4};
    }
    void* const destLevels[2] = {destBits, nullptr};
    const void* const sourceLevels[2] = {bits, nullptr};
    const size_t pitch = destPitch;
    unsigned passes = 1;
    GrImageConvertLevels(destLevels, nullptr, destFormat, &pitch, sourceLevels, nullptr, format, nullptr, dims, 1, 0,
                         &passes);
    if (passes > 1)
        GrImageReportSlow("DdiTextureCubeBlt()", destFormat, format);
}

// ---- start-up and tests --------------------------------------------------------------------

void GrTextureCubeStartup() {
    // The slot stores an untyped callback, so the back end must call it with exactly this
    // function's parameters, face included.
    GrDdiSetCallback(DDI_CB_TEXTURE_CUBE_BLT, (DdiCallback)DdiTextureCubeBlt);
}

// Gives null for a 2-D texture, whose handle has the same key and would otherwise be cast to the
// wrong type.
CIGrTextureCubeData* GrTextureCubeDataOf(HGrTextureCube texture) {
    CIGrTexture* object = (CIGrTexture*)HandleGetObject(texture, GR_KEY_TEXTURE);
    return object && object->m_data && object->m_data->GetType() == DDI_TEXTURE_CUBE
               ? (CIGrTextureCubeData*)object->m_data
               : nullptr;
}

uint32_t GrTextureCubeGetDataCount() {
    return s_textureCubeCount;
}

// Searches the cube table only, so a file opened as a 2-D texture is not found here.
CIGrTextureFile* GrTextureCubeFindFile(const char16_t* name, uint32_t mip) {
    return GrTextureFileFind(&s_cubeFiles, name, mip);
}

uint32_t GrTextureCubeGetFrameCounter() {
    return s_cubeFiles.frameCounter;
}
