// GrTextureLocal: the two-dimensional texture data object and its file records, for
// the texture modules and their tests.
#pragma once

#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"

#include <cstdint>

class CIGrTexture2dData;

// A link in one of the global lists of data objects.
struct GrTextureLink {
    TLink link;
    CIGrTexture2dData* data;
};

// One file name and mip choice, filling one data object.
struct CIGrTextureFile {
    THashLink tableLink;
    TLink pendingLink;
    char16_t* name;
    uint32_t mip;           // 1 unless opened with GR_TEXTURE_NO_MIPS
    uint32_t m_lastAttempt; // frame counter at creation or at the last polled attempt
    CIGrTexture2dData* data;
    HFile m_open; // while a read is under way
    bool inTable;
};

class CIGrTexture2dData : public CIGrTextureData {
public:
    explicit CIGrTexture2dData(uint32_t flags);
    ~CIGrTexture2dData() override;

    void AddOwner(CIGrTexture* owner, int readOnly) override;
    void RemoveOwner(CIGrTexture* owner) override;
    void ReleaseBits() override;
    void Complete() override;
    void GetDdiInfo(uint32_t dims[2], uint32_t* levels, uint32_t* flags) override;
    uint32_t GetFlags() override;
    uint32_t GetFormat() override;
    uint32_t GetType() override;
    int IsReady() override;
    int PrepareModify() override;
    int Save(const char16_t* filename) override;

    // The error format of dims that no texture may have, or null.
    static const char* CheckDimsError(ImgDims dims);
    static uint32_t NormalizeFlags(uint32_t flags);
    bool IsRenderTarget() const { return (m_flags & DDI_TEXTURE_RENDER_TARGET) != 0; }

    void SetBits(void** bits, unsigned format, ImgDims dims, unsigned levelsProvided, unsigned levelsWanted,
                 int transfer, int* rejected);
    void MarkRefresh();
    void MarkDirtyRect(const uint32_t rect[4]);
    void GetLevel(unsigned level, void** bits, unsigned* format, ImgDims* dims);
    void Reload(int blocking);
    // Finishes an open read now and runs what is queued (the modification queue).
    void CompleteNow();
    // Applies the reload rule: a file texture whose bits went to the device reads them again.
    void ReloadIfReleased();

    void** m_bits = nullptr;
    ImgDims m_dims = {0, 0};
    uint32_t m_dirtyRect[4] = {};
    CIGrTextureFile* m_file = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_format = GR_FORMATS;
    uint32_t m_levels = 0;
    uint32_t m_ownerCount = 0;
    CIGrTexture* m_readOnlyTexture = nullptr;
    uint32_t m_ready = 0;
    uint32_t m_refreshPending = 0;
    uint32_t m_valid = 1;
    void* m_modHead = nullptr; // modification records (none are queued yet)
    void* m_modTail = nullptr;
    GrTextureLink m_pendingModLink;
    GrTextureLink m_dirtyLink;
};

// Texture handle objects with one added reference and no handle (debug drawing).
CIGrTexture* IGrTextureCreate(void** bits, unsigned format, const ImgDims& dims, unsigned levels, uint32_t flags);
// Device upkeep: the end of frame (file polling), the cost reset and the flush.
void GrTextureEndFrame();
void GrTextureResetModifyCost();
void GrTextureFlushUpdates();
// Callback slots 31 and 32.
void DdiTextureBlt(uint32_t ddiId, void* destBits, uint32_t destFormat, uint32_t destPitch, unsigned level);
void DdiTextureBltRect(uint32_t ddiId, void* const* destLevels, uint32_t destFormat, const uint32_t destPos[2],
                       const uint32_t destDims[2], const size_t* destPitches, const uint32_t sourceRect[4],
                       unsigned levels);
void GrTextureStartup();
void GrTextureShutdown();
// Tests: the data behind a handle, live data objects, the frame counter and the record of a name.
CIGrTexture2dData* GrTextureDataOf(HGrTexture texture);
uint32_t GrTextureGetDataCount();
uint32_t GrTextureGetFrameCounter();
CIGrTextureFile* GrTextureFindFile(const char16_t* name, uint32_t mip);
uint32_t GrTextureGetModifyLimit();
