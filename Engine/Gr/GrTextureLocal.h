// GrTextureLocal: the texture modules' insides, for those modules and their tests: the
// 2-D and cube data objects, the file records both read through, the modification
// records of the 2-D queue, and the rectangle tree of texture sheets.
#pragma once

#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"

#include <cstdint>

class CIGrTexture2dData;
struct CIGrTextureFile;

// A link in one of the global lists of data objects.
struct GrTextureLink {
    TLink link;
    CIGrTexture2dData* data;
};

// ---- file records ---------------------------------------------------------------------
// What a file's bytes decoded to: an image block (a level table, or a cube's six face
// tables) with its format, level-0 dims and the levels the file held; null bits when
// the bytes were not an image of the table's kind.
struct GrTextureDecoded {
    void* bits;
    unsigned format;
    ImgDims dims;
    unsigned levels;
};

// The records of one kind of texture (2-D or cube): the table by name and mip choice,
// the list of records whose read is wanted (oldest attempt first) and the frame
// counter of their polling. The kind supplies the decoder and what becomes of the
// data when the file is read or missing.
struct GrTextureFileTable {
    typedef int (*DecodeProc)(const void* bytes, uint32_t size, GrTextureDecoded* out);
    typedef void (*ApplyProc)(CIGrTextureFile* file, GrTextureDecoded* decoded);
    typedef void (*NotFoundProc)(CIGrTextureFile* file);
    GrTextureFileTable(DecodeProc decodeProc, ApplyProc applyProc, NotFoundProc notFoundProc);

    THash<CIGrTextureFile> table;
    TList<CIGrTextureFile> pending;
    uint32_t frameCounter;
    int (*decode)(const void* bytes, uint32_t size, GrTextureDecoded* out);
    // Hands the decoded image (bits null: undecodable) to the record's data, which then
    // owns the bits.
    void (*apply)(CIGrTextureFile* file, GrTextureDecoded* decoded);
    // A plain file that cannot be opened: reported, the data gets its placeholder.
    void (*notFound)(CIGrTextureFile* file);
};

// One file name and mip choice, filling one data object.
struct CIGrTextureFile {
    THashLink tableLink;
    TLink pendingLink;
    char16_t* name;
    uint32_t mip;           // 1 unless opened with GR_TEXTURE_NO_MIPS
    uint32_t m_lastAttempt; // frame counter at creation or at the last polled attempt
    CIGrTextureData* data;
    HFile m_open; // while a read is under way
    bool inTable;
    GrTextureFileTable* owner;
};

CIGrTextureFile* GrTextureFileFind(GrTextureFileTable* table, const char16_t* name, uint32_t mip);
// A new record in the table and at the tail of the pending list.
CIGrTextureFile* GrTextureFileAdd(GrTextureFileTable* table, const char16_t* name, uint32_t mip, CIGrTextureData* data);
void GrTextureFileDestroy(CIGrTextureFile* file); // null allowed
void GrTextureFileMoveToTail(CIGrTextureFile* file);
// Takes a record out of the table (later opens of its name make a new texture).
void GrTextureFileDetach(CIGrTextureFile* file);
// One step of a read: 1 when done or still pending, 0 when the plain file is missing.
int GrTextureFileLoadStep(CIGrTextureFile* file, int blocking, uint32_t* byteCounter);
// The first step of a record just added: the record when it goes on (done or still
// pending), null after destroying it when its plain file is missing.
CIGrTextureFile* GrTextureFileStart(CIGrTextureFile* file);
// Finishes an open read now (null and records without a read allowed).
void GrTextureFileCompleteRead(CIGrTextureFile* file);
// Counts a frame and polls the due records within the byte budget.
void GrTextureFileEndFrame(GrTextureFileTable* table);
// The name as messages show it: an archive pseudo-path as its file id.
void GrTextureFileNameForMessage(const char16_t* name, char* out, size_t size);
void GrTextureLogError(const char* format, const char16_t* name);

// The transparent 4 x 4 DXT1 block textures show while they have nothing else.
extern const uint8_t g_grTexturePlaceholder[8];

// ---- what 2-D and cube data share -----------------------------------------------------------
// The dims error of a texture's dims (either text), or null.
const char* GrTextureDimsError(ImgDims dims, const char* tooSmall, const char* notPowerOfTwo);
// Owner bookkeeping: a handle object starts or stops using the data (one reference each,
// a read-only one remembered); Remove answers true when the last owner went.
void GrTextureOwnerAdd(CIGrTextureData* data, uint32_t flags, uint32_t* ownerCount, CIGrTexture** readOnlyTexture,
                       CIGrTexture* owner, int readOnly);
bool GrTextureOwnerRemove(uint32_t* ownerCount, CIGrTexture** readOnlyTexture, CIGrTexture* owner);

// ---- modification records ----------------------------------------------------------------
struct GrModRecord;

// A record's place in one data object's chain.
struct GrModLink {
    CIGrTexture2dData* data;
    GrModRecord* prev;
    GrModRecord* next;
};

enum : uint32_t {
    GR_MOD_ADD_LEVEL = 0,
    GR_MOD_ADJUST_COLOR = 1,
    GR_MOD_ADJUST_CHANNELS = 2,
    GR_MOD_BLT = 3,
    GR_MOD_COPY = 4,
    GR_MOD_FLIP = 5,
    GR_MOD_SCALE = 6,
    GR_MOD_REMOVE_LEVEL = 7,
    GR_MOD_UNPACK = 8,
    GR_MOD_TYPES = 9,
};

struct GrModRecord {
    CIGrTexture2dData* source; // holds a reference
    GrModLink m_linkSource;
    GrModLink m_linkTarget;
    uint32_t m_modType;
    union {
        struct {
            uint32_t format, width, height;
        } addLevel;
        struct {
            float brightness, contrast, hue, saturation, value;
        } adjust;
        struct {
            float red, green, blue, contrast;
        } channels;
        struct {
            uint32_t destX, destY, x0, y0, x1, y1, level, flags;
        } blt;
        uint8_t flip; // bit 0 left to right, bit 1 top to bottom
        struct {
            float red, green, blue;
        } scale;
        uint32_t refresh;
        uint32_t variant;
    } args;
    uint8_t* levelBytes; // type 0: the new level, owned by the record
    size_t levelByteCount;
};

// What 2-D and cube texture data have alike: the image's shape, where it came from,
// who owns it and how far it is loaded. The bits themselves differ (levels, or faces
// of levels) and stay with each kind.
class CIGrTextureImageData : public CIGrTextureData {
public:
    bool IsRenderTarget() const { return (m_flags & DDI_TEXTURE_RENDER_TARGET) != 0; }

    ImgDims m_dims = {0, 0};
    CIGrTextureFile* m_file = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_format = GR_FORMATS;
    uint32_t m_levels = 0;
    uint32_t m_ownerCount = 0;
    CIGrTexture* m_readOnlyTexture = nullptr;
    uint32_t m_ready = 0;
    uint32_t m_refreshPending = 0;
    uint32_t m_valid = 1;
};

class CIGrTexture2dData : public CIGrTextureImageData {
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
    CIGrTextureData* Clone(uint32_t flags) override;

    // The error format of dims that no texture may have, or null.
    static const char* CheckDimsError(ImgDims dims);
    static uint32_t NormalizeFlags(uint32_t flags);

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
    uint32_t m_dirtyRect[4] = {};
    GrModRecord* m_modHead = nullptr; // first and last record that involves this data
    GrModRecord* m_modTail = nullptr;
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

// ---- the modification queue ----------------------------------------------------------------
// Runs `change` (type and arguments; a type 0 record's level bytes are copied) on the
// target at once when the target (and the source, when there is one) is ready and,
// with costTest, the frame's cost is below the limit; otherwise queues it in both
// chains and marks the target for a rebuild.
void GrTextureModify(CIGrTexture2dData* target, CIGrTexture2dData* source, const GrModRecord& change, int costTest);
// Runs the data's queued records that can run, in order; force ignores the cost limit
// and completes the reads the records wait for.
void GrTextureProcessModifications(CIGrTexture2dData* data, int force);
// The end-of-frame pass over the pending-modification list.
void GrTextureModEndFrame();
// When the last owner goes: discards the records whose result nobody can see.
void GrTextureModDropUnseen(CIGrTexture2dData* data);
// The destructor's step: discards every record still linked to the data.
void GrTextureModDiscardAll(CIGrTexture2dData* data);
// Fills levels provided .. levels - 1 from the ones above (black for a format without a
// reduction rule).
void GrTextureCompleteLevels(void* const* bits, unsigned format, ImgDims dims, unsigned provided, unsigned levels);
// A whole block for the data's format, dims and levels, every level zero.
void** GrTextureAllocZeroed(unsigned format, ImgDims dims, unsigned levels);
// Tests: the frame's cost and the pending-modification list in order.
uint32_t GrTextureGetModifyCost();
unsigned GrTextureListPendingMods(CIGrTexture2dData** out, unsigned max);

// ---- cube textures -------------------------------------------------------------------------
class CIGrTextureCubeData : public CIGrTextureImageData {
public:
    explicit CIGrTextureCubeData(uint32_t flags);
    ~CIGrTextureCubeData() override;

    void AddOwner(CIGrTexture* owner, int readOnly) override;
    void RemoveOwner(CIGrTexture* owner) override;
    void ReleaseBits() override;
    CIGrTextureData* Clone(uint32_t flags) override;
    void Complete() override;
    void GetDdiInfo(uint32_t dims[2], uint32_t* levels, uint32_t* flags) override;
    uint32_t GetFlags() override;
    uint32_t GetFormat() override;
    uint32_t GetType() override;
    int IsReady() override;
    int PrepareModify() override;
    int Save(const char16_t* filename) override;

    static const char* CheckDimsError(ImgDims dims);
    void SetBits(void*** bits, unsigned format, ImgDims dims, unsigned levelsProvided, unsigned levelsWanted,
                 int transfer, int* rejected);
    void ReportError(const char* format, const char16_t* name);

    void*** m_bits = nullptr;
};

constexpr unsigned GR_CUBE_FACES = 6;
// Callback slot 33: fills one level of one face of a device cube texture.
void DdiTextureCubeBlt(uint32_t ddiId, unsigned face, void* destBits, uint32_t destFormat, uint32_t destPitch,
                       unsigned level);
void GrTextureCubeEndFrame();
void GrTextureCubeStartup();
// Tests: the data behind a handle, live cube data objects, the record of a name.
CIGrTextureCubeData* GrTextureCubeDataOf(HGrTextureCube texture);
uint32_t GrTextureCubeGetDataCount();
CIGrTextureFile* GrTextureCubeFindFile(const char16_t* name, uint32_t mip);
uint32_t GrTextureCubeGetFrameCounter();

// ---- texture sheets ------------------------------------------------------------------------
// A rectangle tree: every inner node has two children that split its rectangle;
// leaves are free or handed out.
class CIGrRectangleSheet {
public:
    struct Node {
        static constexpr uint32_t GUARD_VALUE = 0xC4EE1C4E;
        uint32_t guardValue;
        Node* parent;
        Node* child[2];
        uint32_t used;
        uint32_t x0, y0, x1, y1; // x1 and y1 exclusive
    };

    void Init(ImgDims dims);
    void Destroy();
    // A free leaf of exactly w x h, split off a larger one when needed; a dry search
    // leaves it free. Null when none fits.
    Node* Find(uint32_t w, uint32_t h, bool dry);
    // Gives a leaf back and merges it with free siblings.
    void Free(Node* node);

    uint32_t m_totalTexels = 0;
    uint32_t m_freeTexels = 0;
    Node m_root = {};
    TPool m_pool = {};

private:
    Node* FindFrom(Node* node, uint32_t w, uint32_t h, bool dry);
    void ReleaseTree(Node* node);
};

class CIGrTextureSheet;

// One handed-out rectangle: its leaf and its sheet (null once the sheet is gone).
struct GrSheetAlloc {
    TLink link;
    CIGrRectangleSheet::Node* leaf;
    CIGrTextureSheet* sheet;
};

class CIGrTextureSheet : public CHandleObject {
public:
    ~CIGrTextureSheet() override;

    TList<GrSheetAlloc> m_allocations{LIST_OFFSET(GrSheetAlloc, link)};
    uint32_t m_flags = 0;
    uint32_t m_format = GR_FORMAT_ARGB8888;
    CIGrRectangleSheet m_rects;
    TArray<GrSheetAlloc*> m_spare{64};
    CIGrTexture* m_texture = nullptr; // made on first need; holds a reference
};

// The font system's sheets: no handle; AllocBlt answers a texture handle object with
// one added reference whose death gives the rectangle back.
CIGrTextureSheet* IGrTextureSheetCreate(const ImgDims& dims, unsigned format, uint32_t flags);
void IGrTextureSheetDestroy(CIGrTextureSheet* sheet);
CIGrTexture* IGrTextureSheetAllocBlt(CIGrTextureSheet* sheet, const ImgDims& dataDims, void* const* bits,
                                     unsigned format, const ImgDims& dims, unsigned levels, uint32_t rect[4]);
void IGrTextureSheetRelease(GrSheetAlloc* record);
// Tests: the sheet behind a handle.
CIGrTextureSheet* GrTextureSheetPtr(HGrTextureSheet sheet);
