// GrTexture: two-dimensional textures: the core's copy of an image with what the back
// end needs to build and refresh its device texture from it, and textures read from
// files over the frames.
//
// Guarantees:
// - A texture always has something to show: until its file is read, and for good when
//   the file is missing or undecodable, it stands in as a transparent 4 x 4 DXT1 block
//   (its device format is then DXT1).
// - A block handed over with GR_TEXTURE_TRANSFER_OWNERSHIP is the texture's from then
//   on: adopted when laid out exactly as the image library allocates a full chain,
//   otherwise copied and freed. Nothing is leaked and nothing freed twice.
// - Opens of one file name (and mip choice) share one data object; read-only opens
//   share one handle object. A file is polled at most every 10 frames, and one end of
//   frame decodes files only until 65,536 bytes were read (the read that crosses the
//   limit completes). A missing archive file may still arrive and is tried again; a
//   missing plain file is reported once.
// - Changes reach the devices that hold the texture: a whole change frees their copy
//   (command 28) and they build it again; partial changes of one flush are merged
//   into one update rectangle (command 34). While a rebuild is pending, partial
//   changes send nothing.
#include "Engine/Gr/GrTextureLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrImageLocal.h"

#include <cstdio>

namespace {

// One DXT1 block covers 4 x 4 pixels, so a single block is a complete level 0 of this size.
constexpr ImgDims PLACEHOLDER_DIMS = {4, 4};

// Textures with a partial change waiting for the next flush. MarkDirtyRect links them and
// GrTextureFlushUpdates empties the list. The link sits inside the data object, so the destructor
// has to unlink it.
TList<GrTextureLink> s_dirty(LIST_OFFSET(GrTextureLink, link));
// Counts live data objects, not handles: several handles can stand for one of them.
uint32_t s_textureCount;

CIGrTexture2dData* DataOfFile(CIGrTextureFile* file) {
    return (CIGrTexture2dData*)file->data;
}

void LogCursorError() {
    LogMsgAnsi(2, "Cursor dimensions must be %ux%u", GR_CURSOR_DIM, GR_CURSOR_DIM);
}

// Reports a file's error, marks its data invalid and gives it the placeholder.
void ReportError(CIGrTextureFile* file, const char* format) {
    GrTextureLogError(format, file->name);
    CIGrTexture2dData* data = DataOfFile(file);
    data->m_valid = 0;
    // SetBits expects a texture without bits, so the old block has to go first.
    if (data->m_bits) {
        MemFree(data->m_bits);
        data->m_bits = nullptr;
    }
    // One level is provided and none is wanted, so a plain texture gets the full chain of three
    // levels (4, 2, 1) and SetBits fills in the last two. Transfer is 0 because the placeholder is
    // a shared constant: it is copied and must never be freed.
    void* levels[2] = {(void*)g_grTexturePlaceholder, nullptr};
    int rejected = 0;
    data->SetBits(levels, GR_FORMAT_DXT1, PLACEHOLDER_DIMS, 1, 0, 0, &rejected);
    ASSERTMSG(!rejected, "!transferRejected");
}

// Decode step of the file table. The block travels through GrTextureDecoded as an untyped pointer,
// because cube textures pass a three-level pointer the same way; ApplyFile casts it back.
int DecodeFile(const void* bytes, uint32_t size, GrTextureDecoded* out) {
    void** bits = nullptr;
    const int result = GrImageLoadFromMemory(size, bytes, &bits, nullptr, &out->format, &out->dims, &out->levels);
    out->bits = bits;
    return result;
}

// Takes over the decoded block on both ways out: SetBits adopts it or copies and frees it, and the
// error path frees it here. Null bits mean that decoding failed.
void ApplyFile(CIGrTextureFile* file, GrTextureDecoded* decoded) {
    void** bits = (void**)decoded->bits;
    const char* dimsError = bits ? CIGrTexture2dData::CheckDimsError(decoded->dims) : nullptr;
    // A cursor's file of another size is the file's fault, not ours: it gets the
    // placeholder (no cursor image) like any other file that cannot be used.
    if (bits && !dimsError && (DataOfFile(file)->m_flags & GR_TEXTURE_CURSOR) &&
        (decoded->dims.x != GR_CURSOR_DIM || decoded->dims.y != GR_CURSOR_DIM))
        dimsError = "Texture '%s' is no cursor: its image is not 32x32";
    if (bits && !dimsError) {
        CIGrTexture2dData* data = DataOfFile(file);
        if (data->m_bits) { // a reload of bits that were never released
            MemFree(data->m_bits);
            data->m_bits = nullptr;
        }
        int rejected = 0;
        // The file's own level count is given both as provided and as wanted, so a texture with
        // GR_TEXTURE_FORCE_MIP_LEVELS keeps just the levels its file holds.
        data->SetBits(bits, decoded->format, decoded->dims, decoded->levels, decoded->levels, 1, &rejected);
        ASSERTMSG(!rejected, "!transferRejected");
        return;
    }
    ReportError(file, dimsError ? dimsError : "Texture '%s' format unrecognized");
    GrImageFree(bits);
}

void FileNotFound(CIGrTextureFile* file) {
    ReportError(file, "Texture '%s' file not found");
}

// The table polls and reads the files and calls back here: decode first, then apply the result, or
// report a file that was not found.
GrTextureFileTable s_files(DecodeFile, ApplyFile, FileNotFound);

bool CheckFormat(unsigned format) {
    ASSERT(format < GR_FORMATS);
    // The range test comes first so that ImgFmtClassify is never asked about a number that is no
    // format.
    if (format >= GR_FORMATS)
        return false;
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return !(ImgFmtClassify(format) & IMG_FMT_PALETTED);
}

bool CheckDims(const ImgDims& dims) {
    const bool sound = !CIGrTexture2dData::CheckDimsError(dims);
    ASSERTMSG(sound, "!CIGrTexture2dData::CheckDimsError(dims)");
    return sound;
}

// Common part of GrTextureCreate and IGrTextureCreate; the caller's name is used for the trace
// only. Returns null when the format, size, level count or block is refused, and by then a block
// that was handed over has been freed.
CIGrTexture* ObjectFromBits(const char* caller, void** bits, unsigned format, const ImgDims& dims, unsigned levels,
                            uint32_t flags) {
    ASSERT(bits);
    const bool sound = bits && CheckFormat(format) && CheckDims(dims);
    ASSERT(levels);
    if (!sound || !levels) {
        // The block was handed over: it must not be lost with the refusal.
        if (bits && (flags & GR_TEXTURE_TRANSFER_OWNERSHIP))
            MemFree(bits);
        return nullptr;
    }
    CIGrTexture2dData* data = new CIGrTexture2dData(flags);
    int rejected = 0;
    data->SetBits(bits, format, dims, levels, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP, &rejected);
    // A rejected transfer is only traced, and the texture is still created. SetBits has already
    // dealt with the block, so the caller must not free it.
    if (rejected)
        GrTrace("%s: Transfer of texture ownership rejected (%ux%u, %u levels)", caller, dims.x, dims.y, levels);
    return GrTextureObjectCreate(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
}

HGrTexture HandleOf(CIGrTexture* object) {
    return object ? (HGrTexture)GrHandleCreate(object, "HGrTexture", GR_KEY_TEXTURE) : nullptr;
}

// Resolves an id that comes back from the back end. Cube textures draw their ids from the same
// kind, so the type has to be checked before the cast.
CIGrTexture2dData* DataById(uint32_t ddiId) {
    CIGrTextureData* data = (CIGrTextureData*)GrIdDerefId(DDI_KIND_TEXTURE, ddiId);
    if (!data)
        return nullptr;
    ASSERTMSG(data->GetType() == DDI_TEXTURE_2D, "data.GetType() == DDI_TEXTURE_2D");
    return data->GetType() == DDI_TEXTURE_2D ? (CIGrTexture2dData*)data : nullptr;
}

// Handles of cube textures carry the same key as those of 2-D textures, so a cube can arrive here;
// it asserts and gives null.
CIGrTexture2dData* Data2dOf(HGrTexture texture) {
    CIGrTexture* texturePtr = GrTextureDeref(texture);
    if (!texturePtr || !texturePtr->m_data)
        return nullptr;
    ASSERTMSG(texturePtr->m_data->GetType() == DDI_TEXTURE_2D, "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
    if (texturePtr->m_data->GetType() != DDI_TEXTURE_2D)
        return nullptr;
    return (CIGrTexture2dData*)texturePtr->m_data;
}

} // namespace

// ---- the data object ---------------------------------------------------------------------

uint32_t CIGrTexture2dData::NormalizeFlags(uint32_t flags) {
    // Ownership transfer concerns one call and its block, so it is not kept as a property of the
    // texture.
    flags &= ~GR_TEXTURE_TRANSFER_OWNERSHIP;
    // The order of these tests matters, since each may set a flag that the next one reads.
    // GR_TEXTURE_CURSOR alone, for example, gains GR_TEXTURE_NO_MIPS here and through it
    // GR_TEXTURE_FULL_DETAIL below.
    if (flags & (DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_CURSOR))
        flags |= GR_TEXTURE_NO_MIPS;
    if (flags & GR_TEXTURE_NO_MIPS)
        flags |= GR_TEXTURE_FULL_DETAIL;
    // A texture that can be modified needs its bits in core memory; either of these two flags
    // makes ReleaseBits keep them.
    if (flags & GR_TEXTURE_ENABLE_MODIFICATION)
        flags |= GR_TEXTURE_BLIT_SOURCE;
    return flags;
}

CIGrTexture2dData::CIGrTexture2dData(uint32_t flags) {
    GrIdAssign(this, DDI_KIND_TEXTURE);
    m_flags = NormalizeFlags(flags);
    // The links point back to their owner so that code walking a list of links can reach the
    // texture.
    m_pendingModLink.data = this;
    m_dirtyLink.data = this;
    ++s_textureCount;
}

CIGrTexture2dData::~CIGrTexture2dData() {
    ASSERT(s_textureCount);
    if (s_textureCount)
        --s_textureCount;
    // Everything that refers to this object goes with it: queued changes, the file record and both
    // list links. A link left behind would point into freed memory.
    GrTextureModDiscardAll(this);
    MemFree(m_bits);
    m_bits = nullptr;
    GrTextureFileDestroy(m_file);
    m_file = nullptr;
    m_pendingModLink.link.Unlink();
    m_dirtyLink.link.Unlink();
}

// Returns null for a good size, otherwise one of the two message formats given by the caller. The
// size test comes first, so zero never reaches the power-of-two test. 2 x 2 is too small, 6 x 8 is
// no power of two, and 256 x 4 passes since the sides may differ.
const char* GrTextureDimsError(ImgDims dims, const char* tooSmall, const char* notPowerOfTwo) {
    if (dims.x < 4 || dims.y < 4)
        return tooSmall;
    if (!MathIsPow2(dims.x) || !MathIsPow2(dims.y))
        return notPowerOfTwo;
    return nullptr;
}

// Works on pointers to the members so that 2-D and cube data can share it. Each owner holds one
// reference to the data, and a second owner is expected only where modification is enabled.
void GrTextureOwnerAdd(CIGrTextureData* data, uint32_t flags, uint32_t* ownerCount, CIGrTexture** readOnlyTexture,
                       CIGrTexture* owner, int readOnly) {
    ASSERTMSG(!*ownerCount || (flags & GR_TEXTURE_ENABLE_MODIFICATION),
              "!m_ownerCount || (m_flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    HandleObjectAddRef(data);
    ++*ownerCount;
    // The read-only object is remembered so that later read-only opens of the same file can share
    // it. The pointer is no reference of its own; GrTextureOwnerRemove clears it.
    if (readOnly) {
        ASSERTMSG(!*readOnlyTexture, "!m_readOnlyTexture");
        *readOnlyTexture = owner;
    }
}

// True only when the last owner has just left. A count that is already zero gives false and does
// not wrap around.
bool GrTextureOwnerRemove(uint32_t* ownerCount, CIGrTexture** readOnlyTexture, CIGrTexture* owner) {
    if (*readOnlyTexture == owner)
        *readOnlyTexture = nullptr;
    ASSERTMSG(*ownerCount, "m_ownerCount");
    return *ownerCount && !--*ownerCount;
}

const char* CIGrTexture2dData::CheckDimsError(ImgDims dims) {
    return GrTextureDimsError(dims, "Texture '%s' dimensions too small", "Texture '%s' dimensions not a power of two");
}

void CIGrTexture2dData::AddOwner(CIGrTexture* owner, int readOnly) {
    GrTextureOwnerAdd(this, m_flags, &m_ownerCount, &m_readOnlyTexture, owner, readOnly);
}

void CIGrTexture2dData::RemoveOwner(CIGrTexture* owner) {
    // With no owner left nobody can see the queued changes, so they are dropped. The release comes
    // last because it may end this object.
    if (GrTextureOwnerRemove(&m_ownerCount, &m_readOnlyTexture, owner))
        GrTextureModDropUnseen(this);
    HandleObjectRelease(this);
}

// Drops the core's copy when it can be read again later by ReloadIfReleased. Queued changes, use
// as a blit source and modification need the bits in memory, and without a file they could not be
// restored.
void CIGrTexture2dData::ReleaseBits() {
    bool sound = true;
    // The conditions are tested one after another without stopping at the first that fails, so
    // each broken one is reported.
    auto check = [&sound](bool holds, const char* text) {
        ASSERTMSG(holds, text);
        sound = sound && holds;
    };
    check(!m_modHead, "!m_modHead");
    check(m_flags & DDI_TEXTURE_TRANSFER_DEVICE, "m_flags & DDI_TEXTURE_TRANSFER_DEVICE");
    check(!(m_flags & GR_TEXTURE_BLIT_SOURCE), "!(m_flags & GR_TEXTURE_BLIT_SOURCE)");
    check(!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION), "!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    check(m_file, "m_file");
    // Bits that no file can give back are kept whatever the back end asked.
    if (!sound)
        return;
    MemFree(m_bits);
    m_bits = nullptr;
}

// The read is finished before the queued changes are worked through, because SetBits replaces the
// whole image and the changes belong on top of it.
void CIGrTexture2dData::CompleteNow() {
    GrTextureFileCompleteRead(m_file);
    GrTextureProcessModifications(this, 1);
}

void CIGrTexture2dData::Complete() {
    CompleteNow();
}

// Missing bits alone do not mean that they were released. A texture whose file failed has m_valid
// at 0 and is not read again, and one without a file has nothing to read.
void CIGrTexture2dData::ReloadIfReleased() {
    if (!m_bits && m_valid && (m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && m_file)
        Reload(1);
}

void CIGrTexture2dData::GetDdiInfo(uint32_t dims[2], uint32_t* levels, uint32_t* flags) {
    // The back end builds its texture from this answer, so an unfinished read or queued change is
    // completed first, even if that blocks.
    if (m_modHead || !m_ready)
        CompleteNow();
    // The pending rebuild is now being carried out. While this flag is set, MarkRefresh and
    // MarkDirtyRect return without sending anything.
    m_refreshPending = 0;
    ReloadIfReleased();
    // A render target has no bits in the core but does have a real size; only a texture that is
    // missing its image is described as the placeholder.
    if (m_bits || IsRenderTarget()) {
        dims[0] = m_dims.x;
        dims[1] = m_dims.y;
        *levels = m_levels;
    } else {
        dims[0] = dims[1] = 4;
        *levels = 1;
    }
    *flags = m_flags;
}

uint32_t CIGrTexture2dData::GetFlags() {
    return m_flags;
}

// Has to agree with GetDdiInfo and DdiTextureBlt: whenever those fall back to the placeholder, the
// format is DXT1, whatever m_format says.
uint32_t CIGrTexture2dData::GetFormat() {
    ReloadIfReleased();
    return m_bits || IsRenderTarget() ? m_format : GR_FORMAT_DXT1;
}

uint32_t CIGrTexture2dData::GetType() {
    return DDI_TEXTURE_2D;
}

// A texture with queued changes does not count as ready, even when its image has arrived.
int CIGrTexture2dData::IsReady() {
    return m_ready && !m_modHead ? 1 : 0;
}

int CIGrTexture2dData::PrepareModify() {
    // With a second owner the change would show in that owner's texture too, so the answer is no.
    if (m_ownerCount > 1)
        return 0;
    if (CIGrTextureFile* file = m_file) {
        // Once the read is over the file record is destroyed. Without it no reload can overwrite
        // the changes, and ReleaseBits keeps the bits because nothing could restore them.
        if (!file->pendingLink.IsLinked()) {
            GrTextureFileDestroy(file);
            m_file = nullptr;
        } else {
            // Still reading: later opens of the name get a texture of their own.
            GrTextureFileDetach(file);
        }
    }
    return 1;
}

int CIGrTexture2dData::Save(const char16_t* filename) {
    ASSERT(m_bits);
    if (!m_bits)
        return 0;
    return GrImageSaveFile(filename, m_bits, nullptr, m_format, m_dims, m_levels);
}

// Installs a new image, whether it comes from a caller, a file or the placeholder: adopts or
// copies the block, settles the level count, fills missing levels and has the devices rebuild.
// Null bits record format and size only, as for a render target. With transfer set the caller's
// block is consumed on each path, and rejected then tells that it was not adopted.
void CIGrTexture2dData::SetBits(void** bits, unsigned format, ImgDims dims, unsigned levelsProvided,
                                unsigned levelsWanted, int transfer, int* rejected) {
    *rejected = 0;
    ASSERT(!m_bits);
    if (m_bits) {
        MemFree(m_bits);
        m_bits = nullptr;
    }
    if ((m_flags & GR_TEXTURE_CURSOR) && (dims.x != GR_CURSOR_DIM || dims.y != GR_CURSOR_DIM)) {
        LogCursorError();
        // The refused block had been handed over, so it is freed here, and rejected tells the
        // caller that it was not adopted.
        if (bits && transfer) {
            *rejected = 1;
            MemFree(bits);
        }
        return;
    }
    const bool adoptable = bits && transfer && ImgMemCheck(bits, format, dims, 0, false);
    *rejected = bits && transfer && !adoptable;
    const unsigned chain = ImgCalcLevelCount(dims);
    // A forced count is cut to the full chain. For 64 x 32 the chain is 7 levels: 3 wanted gives
    // 3, and 20 wanted gives 7. A wanted count of 0 forces nothing and falls through to the two
    // choices below.
    if ((m_flags & GR_TEXTURE_FORCE_MIP_LEVELS) && levelsWanted)
        m_levels = levelsWanted < chain ? levelsWanted : chain; // no level past 1 x 1
    else if (m_flags & GR_TEXTURE_NO_MIPS)
        m_levels = 1;
    else
        m_levels = chain;
    m_format = format;
    m_dims = dims;
    if (adoptable) {
        m_bits = bits;
    } else if (bits && !IsRenderTarget()) {
        // The copy is allocated with the level count chosen above, which can differ from what the
        // caller's block holds.
        m_bits = ImgMemAlloc(format, dims, m_levels, nullptr);
        // Only levels that both blocks have are copied: with 1 provided and 3 chosen, one is
        // copied and two are left for the completion below. If the allocation failed nothing is
        // copied, yet a transferred block is still freed.
        if (m_bits)
            GrImageConvertLevels(m_bits, nullptr, format, nullptr, bits, nullptr, format, nullptr, dims,
                                 m_levels < levelsProvided ? m_levels : levelsProvided, 0, nullptr);
        if (transfer)
            MemFree(bits);
    }
    // With no level provided there is nothing to derive the others from, so a count of 0 skips
    // this.
    if (m_bits && levelsProvided && levelsProvided < m_levels)
        GrTextureCompleteLevels(m_bits, format, dims, levelsProvided, m_levels);
    m_ready = 1;
    MarkRefresh();
    // Changes may have been queued while the file was still being read; they can be applied now
    // that the image is in place.
    if (m_modHead)
        GrTextureProcessModifications(this, 0);
}

void CIGrTexture2dData::MarkRefresh() {
    // The devices' copies were already freed for an earlier change, and the rebuild will pick up
    // this one as well.
    if (m_refreshPending)
        return;
    m_refreshPending = 1;
    // A rebuild covers the whole image, so a waiting partial rectangle is no longer needed.
    m_dirtyLink.link.Unlink();
    GrIdFreeDdiId(DDI_KIND_TEXTURE, m_id);
}

// Keeps one rectangle per texture, with the lower edges in entries 0 and 1 and the upper ones in 2
// and 3. Merging takes the enclosing box: {0, 0, 8, 8} and {16, 4, 32, 12} give {0, 0, 32, 12},
// untouched pixels included.
void CIGrTexture2dData::MarkDirtyRect(const uint32_t rect[4]) {
    if (m_refreshPending)
        return;
    // Being linked is what marks m_dirtyRect as valid. Unlinked, it still holds the values of an
    // earlier flush, so the first rectangle replaces it and is not merged.
    if (!m_dirtyLink.link.IsLinked()) {
        MemCopy(m_dirtyRect, rect, sizeof(m_dirtyRect));
        s_dirty.LinkBefore(&m_dirtyLink);
        return;
    }
    m_dirtyRect[0] = rect[0] < m_dirtyRect[0] ? rect[0] : m_dirtyRect[0];
    m_dirtyRect[1] = rect[1] < m_dirtyRect[1] ? rect[1] : m_dirtyRect[1];
    m_dirtyRect[2] = rect[2] > m_dirtyRect[2] ? rect[2] : m_dirtyRect[2];
    m_dirtyRect[3] = rect[3] > m_dirtyRect[3] ? rect[3] : m_dirtyRect[3];
}

// Gives one level's bits, format and size. Each side is halved per level and stops at 1, so level
// 4 of 64 x 8 is 4 x 1.
void CIGrTexture2dData::GetLevel(unsigned level, void** bits, unsigned* format, ImgDims* dims) {
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
    ReloadIfReleased();
    // Without an image the bits are null and the format is GR_FORMATS, which is no format; callers
    // test the bits. The size is still that of the placeholder's level.
    if (!m_bits || IsRenderTarget()) {
        *bits = nullptr;
        *format = GR_FORMATS;
        // Sides run 4, 2, 1 and then stay at 1. The test on level also keeps the shift count
        // small, as shifting by the full width of the type or more is undefined.
        const uint32_t side = level < 3 ? 4u >> level : 1u;
        *dims = ImgDims{side ? side : 1, side ? side : 1};
        return;
    }
    ASSERT(level < m_levels);
    // A level past the end gives the smallest one: level 9 of a 7-level texture becomes level 6.
    if (level >= m_levels)
        level = m_levels - 1;
    *bits = m_bits[level];
    *format = m_format;
    *dims = ImgDims{m_dims.x >> level ? m_dims.x >> level : 1, m_dims.y >> level ? m_dims.y >> level : 1};
}

void CIGrTexture2dData::Reload(int blocking) {
    ASSERT(m_file);
    if (!m_file)
        return;
    // The old bits, if there are any, stay until ApplyFile replaces them; only readiness is
    // withdrawn.
    m_ready = 0;
    GrTextureFileMoveToTail(m_file);
    // Waiting makes sense only while the file is open and the image has not arrived. Otherwise the
    // read is left to the table's polling.
    if (blocking && m_file->m_open && !m_ready)
        GrTextureFileCompleteRead(m_file);
    char shown[260];
    GrTextureFileNameForMessage(m_file->name, shown, sizeof(shown));
    GrTrace("CIGrTexture2dData::Reload() Forcing reload of texture data from file '%s'", shown);
}

// Expects levels 0 to provided - 1 to hold the image and writes the rest: with 1 provided of 3,
// levels 1 and 2 are filled.
void GrTextureCompleteLevels(void* const* bits, unsigned format, ImgDims dims, unsigned provided, unsigned levels) {
    if (ImgMipHasRule(format)) {
        ImgMipGenerate(bits, format, dims, nullptr, provided, levels);
        return;
    }
    // No reduction for this format: the missing levels show black, not garbage.
    for (unsigned level = provided; level < levels; ++level)
        MemZero(bits[level], (size_t)ImgCalcFormatLevelSize(format, dims, level));
}

// Returns null when the allocation fails; the loop tests the block too, so nothing is cleared in
// that case.
void** GrTextureAllocZeroed(unsigned format, ImgDims dims, unsigned levels) {
    void** bits = ImgMemAlloc(format, dims, levels, nullptr);
    for (unsigned level = 0; bits && level < levels; ++level)
        MemZero(bits[level], (size_t)ImgCalcFormatLevelSize(format, dims, level));
    return bits;
}

// ---- creation ------------------------------------------------------------------------------

HGrTexture GrTextureCreate(void** bits, unsigned format, const ImgDims& dims, unsigned levels, uint32_t flags) {
    return HandleOf(ObjectFromBits("GrTextureCreate()", bits, format, dims, levels, flags));
}

CIGrTexture* IGrTextureCreate(void** bits, unsigned format, const ImgDims& dims, unsigned levels, uint32_t flags) {
    CIGrTexture* object = ObjectFromBits("IGrTextureCreate()", bits, format, dims, levels, flags);
    // The caller gets the bare object without a handle to keep it alive, so it receives a
    // reference that it must release.
    if (object)
        HandleObjectAddRef(object);
    return object;
}

HGrTexture GrTextureCreateEmpty(unsigned format, const ImgDims& dims, unsigned levels, uint32_t flags) {
    const bool sound = CheckFormat(format) && CheckDims(dims);
    // A level count without GR_TEXTURE_FORCE_MIP_LEVELS is refused, since the count would
    // otherwise be decided by the other flags.
    ASSERT(!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS));
    if (!sound || (levels && !(flags & GR_TEXTURE_FORCE_MIP_LEVELS)))
        return nullptr;
    // A texture without an image is of use only if it can be written later, so modification is
    // switched on whatever the caller passed.
    CIGrTexture2dData* data = new CIGrTexture2dData(flags | GR_TEXTURE_ENABLE_MODIFICATION);
    if ((data->m_flags & GR_TEXTURE_CURSOR) && (dims.x != GR_CURSOR_DIM || dims.y != GR_CURSOR_DIM)) {
        LogCursorError();
    } else {
        // Only the description is set and no pixel memory is allocated. While there are no bits,
        // GetDdiInfo and GetFormat describe the placeholder.
        data->m_format = format;
        data->m_dims = dims;
        if (levels)
            data->m_levels = levels < ImgCalcLevelCount(dims) ? levels : ImgCalcLevelCount(dims);
        else if (data->m_flags & GR_TEXTURE_NO_MIPS)
            data->m_levels = 1;
        else
            data->m_levels = ImgCalcLevelCount(dims);
        data->m_ready = 1;
        data->MarkRefresh();
    }
    HGrTexture handle = HandleOf(GrTextureObjectCreate(data, 0));
    if (data->m_modHead)
        GrTextureProcessModifications(data, 0);
    return handle;
}

HGrTexture GrTextureCreateRenderTargetEx(const ImgDims& dims, unsigned format, int highPriority) {
    ASSERT(format < GR_FORMATS);
    if (format >= GR_FORMATS)
        return nullptr;
    uint32_t flags = DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_FULL_DETAIL;
    if (highPriority)
        flags |= GR_TEXTURE_HIGH_PRIORITY;
    CIGrTexture2dData* data = new CIGrTexture2dData(flags);
    int rejected = 0;
    // No bits and one wanted level: SetBits just records format and size, settles on a single
    // level and marks the texture ready.
    data->SetBits(nullptr, format, dims, 0, 1, 0, &rejected);
    return HandleOf(GrTextureObjectCreate(data, 0));
}

HGrTexture GrTextureCreateRenderTarget(const ImgDims& dims, int withAlpha) {
    return GrTextureCreateRenderTargetEx(dims, withAlpha ? GR_FORMAT_ARGB8888 : GR_FORMAT_XRGB8888, 0);
}

int GrTextureSetRenderTargetSize(HGrTexture texture, const ImgDims& dims, unsigned format) {
    CIGrTexture2dData* data = Data2dOf(texture);
    if (!data)
        return 0;
    ASSERTMSG(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET, "data->GetFlags() & DDI_TEXTURE_RENDER_TARGET");
    if (!(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET))
        return 0;
    // There are no core bits to resize. Freeing the device's copy is enough to have it built again
    // from the new size and format.
    data->m_dims = dims;
    data->m_format = format;
    GrIdFreeDdiId(DDI_KIND_TEXTURE, data->m_id);
    return 1;
}

HGrTexture GrTextureCreateFromFile(const char16_t* filename, uint32_t flags) {
    ASSERT(filename);
    ASSERT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP));
    if (!filename || (flags & GR_TEXTURE_TRANSFER_OWNERSHIP))
        return nullptr;
    // The mip choice is part of the key, so one file opened with and without mips gives two data
    // objects.
    const uint32_t mip = (flags & GR_TEXTURE_NO_MIPS) ? 0 : 1;
    CIGrTextureFile* file = GrTextureFileFind(&s_files, filename, mip);
    CIGrTexture2dData* data;
    bool fresh = false;
    if (file) {
        data = DataOfFile(file);
        uint32_t wanted = flags;
        // The first opener allowed the bits to be dropped once the device has them, but this one
        // needs them in memory.
        if ((data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) &&
            (flags & (GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_BLIT_SOURCE))) {
            // The bits may already be gone. They are requested without blocking, so the texture is
            // not ready until the file has been read again.
            if (data->m_valid && !data->m_bits)
                data->Reload(0);
            data->m_flags &= ~DDI_TEXTURE_TRANSFER_DEVICE;
            // Cleared in both sets of flags, as the union below would otherwise bring it back and
            // ReleaseBits could drop the bits again.
            wanted &= ~DDI_TEXTURE_TRANSFER_DEVICE;
        }
        // Flags of all openers add up. They are normalized again because the union may call for
        // derived flags that neither side had.
        data->m_flags = CIGrTexture2dData::NormalizeFlags(wanted | data->m_flags);
    } else {
        data = new CIGrTexture2dData(flags);
        file = GrTextureFileAdd(&s_files, filename, mip, data);
        fresh = true;
    }
    CIGrTexture* object = nullptr;
    // Modifiable opens skip the shared object and get one of their own.
    if (!(flags & GR_TEXTURE_ENABLE_MODIFICATION))
        object = data->m_readOnlyTexture;
    if (!object)
        object = GrTextureObjectCreate(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    HGrTexture handle = HandleOf(object);
    // Only the open that created the file record starts the read; later ones find m_file set by
    // the first.
    if (fresh) {
        ASSERT(!data->m_file);
        data->m_file = GrTextureFileStart(file);
    }
    return handle;
}

// ---- per frame and per flush ---------------------------------------------------------------

void GrTextureEndFrame() {
    GrTextureFileEndFrame(&s_files);
    GrTextureModEndFrame();
}

void GrTextureFlushUpdates() {
    // Unlinking moves the loop on to the next texture and also makes the next MarkDirtyRect start
    // a fresh rectangle.
    while (GrTextureLink* link = s_dirty.Head()) {
        GrIdQueueTextureUpdate(link->data->m_id, link->data->m_dirtyRect);
        link->link.Unlink();
    }
}

// ---- back-end callbacks --------------------------------------------------------------------

void DdiTextureBlt(uint32_t ddiId, void* destBits, uint32_t destFormat, uint32_t destPitch, unsigned level) {
    CIGrTexture2dData* data = DataById(ddiId);
    if (!data)
        return;
    void* bits = nullptr;
    unsigned format = GR_FORMATS;
    ImgDims dims;
    data->GetLevel(level, &bits, &format, &dims);
    // The placeholder is one 4 x 4 block, so the size is cut to at most 4 a side; smaller levels
    // keep their own size.
    if (!bits) {
        bits = (void*)g_grTexturePlaceholder;
        format = GR_FORMAT_DXT1;
        dims = ImgDims{dims.x < 4 ? dims.x : 4, dims.y < 4 ? dims.y : 4};
    }
    void* const destLevels[2] = {destBits, nullptr};
    const void* const sourceLevels[2] = {bits, nullptr};
    const size_t pitch = destPitch;
    unsigned passes = 1;
    GrImageConvertLevels(destLevels, nullptr, destFormat, &pitch, sourceLevels, nullptr, format, nullptr, dims, 1, 0,
                         &passes);
    // A conversion that took more than one pass is reported, naming both formats.
    if (passes > 1)
        GrImageReportSlow("DdiTextureBlt()", destFormat, format);
}

void DdiTextureBltRect(uint32_t ddiId, void* const* destLevels, uint32_t destFormat, const uint32_t destPos[2],
                       const uint32_t destDims[2], const size_t* destPitches, const uint32_t sourceRect[4],
                       unsigned levels) {
    // An id that no longer names a texture is dropped before anything looks it up.
    if (!GrIdMgrIsValid(DDI_KIND_TEXTURE, ddiId))
        return;
    CIGrTexture2dData* data = DataById(ddiId);
    if (!data)
        return;
    ASSERT(!(data->m_flags & DDI_TEXTURE_RENDER_TARGET));
    data->ReloadIfReleased();
    // Without bits nothing is written, not even the placeholder: this updates part of an existing
    // copy, which keeps its content.
    if (!data->m_bits || data->IsRenderTarget())
        return;
    unsigned passes = 1;
    const ImgRect rect = {sourceRect[0], sourceRect[1], sourceRect[2], sourceRect[3]};
    ImgBlt(destLevels, nullptr, destFormat, ImgPos{destPos[0], destPos[1]}, ImgDims{destDims[0], destDims[1]},
           destPitches, data->m_bits, nullptr, data->m_format, rect, data->m_dims, nullptr, levels, 0, &passes);
    if (passes > 1)
        GrImageReportSlow("DdiTextureBltRect()", destFormat, data->m_format);
}

// ---- sampling ------------------------------------------------------------------------------

unsigned GrTextureSampleAlpha(HGrTexture texture, const MathVec2& uv, unsigned level) {
    ASSERTMSG(texture, "texturePtr");
    CIGrTexture2dData* data = Data2dOf(texture);
    if (!data)
        return 0;
    data->ReloadIfReleased();
    if (data->m_modHead || !data->m_ready) {
        GrTrace("GrTextureSampleAlpha blocking on texture data.");
        data->Complete();
    }
    if (data->m_levels && level >= data->m_levels)
        level = data->m_levels - 1;
    void* bits = nullptr;
    unsigned format = GR_FORMATS;
    ImgDims dims;
    data->GetLevel(level, &bits, &format, &dims);
    return ImgSampleUv(bits, format, dims, uv);
}

// ---- start-up and tests --------------------------------------------------------------------

void GrTextureStartup() {
    // The cast hides the parameter lists, so the back end has to call each slot with exactly the
    // signature of its function here.
    GrDdiSetCallback(DDI_CB_TEXTURE_BLT, (DdiCallback)DdiTextureBlt);
    GrDdiSetCallback(DDI_CB_TEXTURE_BLT_RECT, (DdiCallback)DdiTextureBltRect);
}

void GrTextureShutdown() {
    // Records of textures still alive at exit go with their data; the lists only link.
    s_dirty.UnlinkAll();
}

// Unlike Data2dOf, it does not assert on a texture of another type but simply gives null.
CIGrTexture2dData* GrTextureDataOf(HGrTexture texture) {
    CIGrTexture* object = (CIGrTexture*)HandleGetObject(texture, GR_KEY_TEXTURE);
    return object && object->m_data && object->m_data->GetType() == DDI_TEXTURE_2D ? (CIGrTexture2dData*)object->m_data
                                                                                   : nullptr;
}

uint32_t GrTextureGetDataCount() {
    return s_textureCount;
}

uint32_t GrTextureGetFrameCounter() {
    return s_files.frameCounter;
}

// The mip value is matched as GrTextureCreateFromFile forms it: 0 for an open with
// GR_TEXTURE_NO_MIPS, 1 otherwise.
CIGrTextureFile* GrTextureFindFile(const char16_t* name, uint32_t mip) {
    return GrTextureFileFind(&s_files, name, mip);
}
