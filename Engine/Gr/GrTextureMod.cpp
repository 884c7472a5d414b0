// GrTextureMod: changes of modifiable 2-D textures (blits, colour changes, level
// changes, unpacking, copies on first write) and the queue that holds the changes
// that cannot run yet.
//
// Guarantees:
// - The changes of one texture, as target or as source, run in the order they were
//   asked for: a blit from A sees A as it was when the blit was asked, whatever was
//   asked of A later. Each queued record sits in the chain of both textures it
//   involves and runs only when it heads both.
// - A change runs at once when its textures are ready and the frame's cost budget
//   lasts; a queued change marks its target for a rebuild at once, so a device never
//   shows a half-applied queue. A forced run (the back end or a sampler needs the
//   texture now) completes the reads it waits for and ignores the budget.
// - A record holds a reference on its source, so a source lives until every change
//   that reads it ran or was discarded; changes nobody can see any more (their target
//   lost its last owner) are discarded with their source references.
// - Texels a change did not write are zero in a block the change allocated.
#include "Engine/Gr/GrTextureLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImageLocal.h"

namespace {

constexpr uint32_t COST_LIMIT = 60;
constexpr uint32_t COST_UNLIMITED = 0xFFFFFFFF;
constexpr uint32_t BLEND_SMALL_SIDE = 64; // blended blits from larger sources cost 10
constexpr uint32_t BLEND_LARGE_COST = 10;

TList<GrTextureLink> s_pendingMods(LIST_OFFSET(GrTextureLink, link));
uint32_t s_modifyCost;
uint32_t s_modifyLimit = COST_LIMIT;

bool OverBudget() {
    return s_modifyCost >= s_modifyLimit;
}

// ---- chains ----------------------------------------------------------------------------------

// A record's link in the chain of `data`: its source link when its source is that data.
GrModLink* LinkFor(GrModRecord* record, CIGrTexture2dData* data, const char* text) {
    if (record->m_linkSource.data == data)
        return &record->m_linkSource;
    ASSERTMSG(record->m_linkTarget.data == data, text);
    return &record->m_linkTarget;
}

void LinkTo(GrModRecord* record, GrModLink* link, CIGrTexture2dData* data) {
    link->data = data;
    link->next = nullptr;
    s_pendingMods.LinkBefore(&data->m_pendingModLink); // to the tail
    link->prev = data->m_modTail;
    if (!link->prev) {
        ASSERTMSG(!data->m_modHead, "!data->m_modHead");
        data->m_modHead = record;
    } else {
        LinkFor(link->prev, data, "prev->m_linkTarget.data == data")->next = record;
    }
    data->m_modTail = record;
}

void UnlinkFrom(GrModLink* link) {
    CIGrTexture2dData* data = link->data;
    if (!data) {
        ASSERTMSG(!link->prev, "!prev");
        ASSERTMSG(!link->next, "!next");
        return;
    }
    if (link->prev)
        LinkFor(link->prev, data, "prev->m_linkTarget.data == data")->next = link->next;
    else
        data->m_modHead = link->next;
    if (link->next)
        LinkFor(link->next, data, "next->m_linkTarget.data == data")->prev = link->prev;
    else
        data->m_modTail = link->prev;
    ASSERTMSG(!data->m_modHead || data->m_modTail, "!data->m_modHead || data->m_modTail");
    link->data = nullptr;
    link->prev = link->next = nullptr;
    if (!data->m_modHead)
        data->m_pendingModLink.link.Unlink();
}

// Unlinks a record from both chains, frees it and drops its source reference (which
// may destroy the source, so nothing of the record is touched afterwards).
void Discard(GrModRecord* record) {
    UnlinkFrom(&record->m_linkSource);
    UnlinkFrom(&record->m_linkTarget);
    CIGrTexture2dData* source = record->source;
    MemFree(record->levelBytes);
    delete record;
    if (source)
        HandleObjectRelease(source);
}

void Queue(CIGrTexture2dData* target, CIGrTexture2dData* source, const GrModRecord& change) {
    bool sound = true;
    auto check = [&sound](bool holds, const char* text) {
        ASSERTMSG(holds, text);
        sound = sound && holds;
    };
    check(target != source, "target != source");
    check(!target->IsRenderTarget(), "!target->IsRenderTarget()");
    check(!source || !source->IsRenderTarget(), "!source || !source->IsRenderTarget()");
    if (!sound)
        return;
    GrModRecord* record = new GrModRecord(change);
    record->m_linkSource = GrModLink{nullptr, nullptr, nullptr};
    record->m_linkTarget = GrModLink{nullptr, nullptr, nullptr};
    record->source = source;
    record->levelBytes = nullptr;
    if (change.levelBytes && change.levelByteCount) {
        record->levelBytes = (uint8_t*)MemAlloc(change.levelByteCount, 0, __FILE__, __LINE__);
        MemCopy(record->levelBytes, change.levelBytes, change.levelByteCount);
    }
    if (source) {
        HandleObjectAddRef(source);
        LinkTo(record, &record->m_linkSource, source);
    }
    LinkTo(record, &record->m_linkTarget, target);
    target->MarkRefresh();
}

// ---- executors -------------------------------------------------------------------------------

uint32_t Side(uint32_t side, unsigned level) {
    const uint32_t shifted = level < 32 ? side >> level : 0;
    return shifted ? shifted : 1;
}

void MarkWhole(CIGrTexture2dData* target) {
    const uint32_t rect[4] = {0, 0, target->m_dims.x, target->m_dims.y};
    target->MarkDirtyRect(rect);
}

// Applies a colour matrix to every level; a texture without bits has nothing to change.
void ApplyMatrix(CIGrTexture2dData* target, const float* matrix) {
    if (!target->m_bits)
        return;
    ImgAdjustColor(target->m_bits, target->m_format, target->m_dims, target->m_levels, matrix);
    MarkWhole(target);
    ++s_modifyCost;
}

void ProcessAdjustColor(CIGrTexture2dData* target, CIGrTexture2dData*, const GrModRecord& change) {
    float matrix[IMG_ADJ_MATRIX_FLOATS];
    ImgAdjMatrixIdentity(matrix);
    const auto& a = change.args.adjust;
    if (a.brightness != 0 || a.contrast != 1)
        ImgAdjMatrixBrightnessContrastGrey(a.brightness, a.contrast, matrix);
    if (a.hue != 0 || a.saturation != 1 || a.value != 1)
        ImgAdjMatrixHue(a.hue, a.saturation, a.value, matrix);
    ApplyMatrix(target, matrix);
}

void ProcessAdjustChannels(CIGrTexture2dData* target, CIGrTexture2dData*, const GrModRecord& change) {
    float matrix[IMG_ADJ_MATRIX_FLOATS];
    ImgAdjMatrixIdentity(matrix);
    const auto& c = change.args.channels;
    ImgAdjMatrixBrightnessContrast(c.blue, c.green, c.red, c.contrast, matrix);
    ApplyMatrix(target, matrix);
}

void ProcessScale(CIGrTexture2dData* target, CIGrTexture2dData*, const GrModRecord& change) {
    float matrix[IMG_ADJ_MATRIX_FLOATS];
    ImgAdjMatrixIdentity(matrix);
    const auto& s = change.args.scale;
    ImgAdjMatrixScale(s.blue, s.green, s.red, matrix);
    ApplyMatrix(target, matrix);
}

void ProcessFlip(CIGrTexture2dData* target, CIGrTexture2dData*, const GrModRecord& change) {
    if (!target->m_bits)
        return;
    ImgFlip(target->m_bits, target->m_format, target->m_dims.x, target->m_dims.y, target->m_levels,
            change.args.flip & 1, (change.args.flip >> 1) & 1);
    MarkWhole(target);
}

void ProcessUnpack(CIGrTexture2dData* target, CIGrTexture2dData*, const GrModRecord& change) {
    if (!target->m_bits)
        return;
    ImgUnpackApply(target->m_bits, target->m_format, target->m_dims, target->m_levels, change.args.variant);
    MarkWhole(target);
    ++s_modifyCost;
}

void ProcessRemoveLevel(CIGrTexture2dData* target, CIGrTexture2dData*, const GrModRecord& change) {
    const uint32_t block = ImgFmtGetBlockDims(target->m_format).x;
    if (target->m_levels <= 1 || target->m_dims.x == block || target->m_dims.y == block) {
        LogMsgAnsi(2, "ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    const ImgDims dims = {Side(target->m_dims.x, 1), Side(target->m_dims.y, 1)};
    if (target->m_bits)
        target->m_bits = ImgMemSetLevelCount(target->m_bits, target->m_format, dims, target->m_levels - 1);
    --target->m_levels;
    target->m_dims = dims;
    if (change.args.refresh)
        target->MarkRefresh();
}

void ProcessAddLevel(CIGrTexture2dData* target, CIGrTexture2dData*, const GrModRecord& change) {
    const auto& a = change.args.addLevel;
    if (a.format != target->m_format) {
        LogMsgAnsi(2, "ProcessAddLevel(): Format mismatch");
        return;
    }
    const ImgDims dims = {a.width, a.height};
    if (Side(a.width, 1) != target->m_dims.x || Side(a.height, 1) != target->m_dims.y) {
        LogMsgAnsi(2, "ProcessAddLevel(): Dimensions mismatch");
        return;
    }
    const uint64_t bytes = ImgCalcFormatLevelSize(target->m_format, dims, 0);
    ASSERTMSG(change.levelBytes && change.levelByteCount == bytes, "levelBytes == ImgCalcLevelBytes(format, dims, 0)");
    if (!change.levelBytes || change.levelByteCount != bytes)
        return;
    const unsigned levels = target->m_levels + 1;
    if (target->m_bits)
        target->m_bits = ImgMemSetLevelCount(target->m_bits, target->m_format, dims, levels);
    else
        target->m_bits = GrTextureAllocZeroed(target->m_format, dims, levels);
    if (!target->m_bits)
        return;
    MemCopy(target->m_bits[0], change.levelBytes, (size_t)bytes);
    target->m_levels = levels;
    target->m_dims = dims;
    target->MarkRefresh();
}

void ProcessBlt(CIGrTexture2dData* target, CIGrTexture2dData* source, const GrModRecord& change) {
    ASSERTMSG(target->m_ready, "m_ready");
    bool fresh = false;
    if (!target->m_bits) {
        // Zero everywhere: clipping may leave part of the new block unwritten.
        target->m_bits = GrTextureAllocZeroed(target->m_format, target->m_dims, target->m_levels);
        if (!target->m_bits)
            return;
        fresh = true;
    }
    // A new block reaches the devices whatever becomes of the copy.
    auto finish = [target, fresh] {
        if (fresh)
            target->MarkRefresh();
    };
    ASSERTMSG(source && source->m_bits, "source.m_bits");
    ASSERTMSG(source && source->m_ready, "source.m_ready");
    if (!source || !source->m_bits || !source->m_ready || !source->m_valid)
        return finish();
    const auto& b = change.args.blt;
    // Formats come from texture files: a pair the image library cannot paint is skipped
    // with a log line rather than reported as a program fault.
    if (!ImgBltSupported(target->m_format, source->m_format, b.flags)) {
        LogMsgAnsi(2, "ProcessBlt(): no blit onto format %u from format %u with flags %u", target->m_format,
                   source->m_format, b.flags);
        return finish();
    }
    const unsigned level = b.level;
    if (!target->m_levels || level >= source->m_levels) {
        LogMsgAnsi(2, "ProcessBlt(): Level offset beyond available level data");
        return finish();
    }
    const uint64_t W = target->m_dims.x ? target->m_dims.x : 1, H = target->m_dims.y ? target->m_dims.y : 1;
    const uint64_t w = Side(source->m_dims.x, level), h = Side(source->m_dims.y, level);
    const uint64_t destX = b.destX < W ? b.destX : W, destY = b.destY < H ? b.destY : H;
    const uint64_t x0 = b.x0, y0 = b.y0;
    uint64_t x1 = b.x1 < w ? b.x1 : w, y1 = b.y1 < h ? b.y1 : h;
    x1 = x1 < x0 + W - destX ? x1 : x0 + W - destX;
    y1 = y1 < y0 + H - destY ? y1 : y0 + H - destY;
    if (x0 >= x1 || y0 >= y1) {
        LogMsgAnsi(2, "ProcessBlt(): Rectangle entirely outside bounds");
        return finish();
    }
    const unsigned sourceLevels = source->m_levels - level;
    const unsigned n = sourceLevels < target->m_levels ? sourceLevels : target->m_levels;
    if (n == 1 && target->m_levels > 1)
        GrTrace("ProcessBlt(): Mip level generation required");
    unsigned passes = 1;
    const void* const* sourceBits = (const void* const*)source->m_bits + level;
    if (w == W && h == H && !x0 && !y0 && x1 == w && y1 == h) {
        GrImageConvertLevels(target->m_bits, nullptr, target->m_format, nullptr, sourceBits, nullptr, source->m_format,
                             nullptr, target->m_dims, n, b.flags, &passes);
        if (n < target->m_levels)
            GrTextureCompleteLevels(target->m_bits, target->m_format, target->m_dims, n, target->m_levels);
    } else {
        // The rectangle blit takes fewer levels than the longest chain; the last level
        // of such a texture keeps what it had.
        const unsigned levels = target->m_levels < MAX_LEVEL_COUNT - 1 ? target->m_levels : MAX_LEVEL_COUNT - 1;
        ImgBlt(target->m_bits, nullptr, target->m_format, ImgPos{(uint32_t)destX, (uint32_t)destY}, target->m_dims,
               nullptr, sourceBits, nullptr, source->m_format,
               ImgRect{(uint32_t)x0, (uint32_t)y0, (uint32_t)x1, (uint32_t)y1}, ImgDims{(uint32_t)w, (uint32_t)h},
               nullptr, levels, b.flags, &passes);
    }
    if (passes > 1)
        GrImageReportSlow("ProcessBlt()", target->m_format, source->m_format);
    if (fresh) {
        target->MarkRefresh();
    } else if (level) {
        MarkWhole(target);
    } else {
        const uint32_t rect[4] = {(uint32_t)destX, (uint32_t)destY, (uint32_t)(destX + x1 - x0),
                                  (uint32_t)(destY + y1 - y0)};
        target->MarkDirtyRect(rect);
    }
    if (b.flags & GR_BLT_ALPHA_BLEND)
        s_modifyCost +=
            source->m_dims.x > BLEND_SMALL_SIDE || source->m_dims.y > BLEND_SMALL_SIDE ? BLEND_LARGE_COST : 1;
}

// The copy on first write: the target becomes what the source is now.
void ProcessCopy(CIGrTexture2dData* target, CIGrTexture2dData* source, const GrModRecord&) {
    ASSERTMSG(target->m_flags & GR_TEXTURE_ENABLE_MODIFICATION, "m_flags & GR_TEXTURE_ENABLE_MODIFICATION");
    ASSERTMSG(!(target->m_flags & DDI_TEXTURE_RENDER_TARGET), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    if (!source)
        return;
    MemFree(target->m_bits);
    target->m_bits = nullptr;
    target->m_format = source->m_format;
    target->m_dims = source->m_dims;
    target->m_levels = (target->m_flags & GR_TEXTURE_NO_MIPS) ? 1 : ImgCalcLevelCount(source->m_dims);
    target->m_valid = source->m_valid;
    if (source->m_bits) {
        target->m_bits = ImgMemAlloc(target->m_format, target->m_dims, target->m_levels, nullptr);
        if (target->m_bits) {
            const unsigned n = target->m_levels < source->m_levels ? target->m_levels : source->m_levels;
            GrImageConvertLevels(target->m_bits, nullptr, target->m_format, nullptr, source->m_bits, nullptr,
                                 source->m_format, nullptr, target->m_dims, n, 0, nullptr);
            if (n < target->m_levels)
                GrTextureCompleteLevels(target->m_bits, target->m_format, target->m_dims, n, target->m_levels);
        }
    }
    target->m_ready = 1;
    target->MarkRefresh();
}

typedef void (*Executor)(CIGrTexture2dData* target, CIGrTexture2dData* source, const GrModRecord& change);

// By type code.
const Executor s_executors[GR_MOD_TYPES] = {
    ProcessAddLevel, ProcessAdjustColor, ProcessAdjustChannels, ProcessBlt,    ProcessCopy,
    ProcessFlip,     ProcessScale,       ProcessRemoveLevel,    ProcessUnpack,
};

void Execute(CIGrTexture2dData* target, CIGrTexture2dData* source, const GrModRecord& change) {
    if (change.m_modType >= GR_MOD_TYPES) {
        ASSERT_UNREACHABLE("No valid case for switch variable 'm_modType'");
        return;
    }
    if (change.m_modType != GR_MOD_COPY) {
        if (!target->m_valid)
            return;
        ASSERTMSG(target->m_flags & GR_TEXTURE_ENABLE_MODIFICATION, "m_flags & GR_TEXTURE_ENABLE_MODIFICATION");
        ASSERTMSG(!target->IsRenderTarget(), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
        if (!(target->m_flags & GR_TEXTURE_ENABLE_MODIFICATION) || target->IsRenderTarget())
            return;
    }
    s_executors[change.m_modType](target, source, change);
}

// A record may run on `data`'s behalf only when it heads the chain of the data too.
bool MayRunWithout(const CIGrTexture2dData* data, const GrModRecord* record) {
    return data->m_ready || (record->m_modType == GR_MOD_COPY && record->m_linkTarget.data == data);
}

// ---- public changes --------------------------------------------------------------------------

// The data a change of the texture may write: its handle object's own (copied first when
// another handle shares it). Null after a report.
CIGrTexture2dData* WritableData(HGrTexture texture, const char* ptrText, const char* typeText, const char* flagText) {
    CIGrTexture* texturePtr = (CIGrTexture*)HandleGetObject(texture, GR_KEY_TEXTURE);
    ASSERTMSG(texturePtr && texturePtr->m_data, ptrText);
    if (!texturePtr || !texturePtr->m_data)
        return nullptr;
    ASSERTMSG(texturePtr->m_data->GetType() == DDI_TEXTURE_2D, typeText);
    if (texturePtr->m_data->GetType() != DDI_TEXTURE_2D)
        return nullptr;
    // Asked before the copy, which keeps the flags: a texture that may not be changed
    // is left exactly as it was.
    const bool modifiable = (texturePtr->m_data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION) != 0;
    ASSERTMSG(modifiable, flagText);
    if (!modifiable)
        return nullptr;
    GrTextureMakePrivate(texturePtr);
    return (CIGrTexture2dData*)texturePtr->m_data;
}

CIGrTexture2dData* WritableData(HGrTexture texture) {
    return WritableData(texture, "texturePtr", "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D",
                        "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
}

GrModRecord Change(uint32_t type) {
    GrModRecord change = {};
    change.m_modType = type;
    return change;
}

} // namespace

void GrTextureModify(CIGrTexture2dData* target, CIGrTexture2dData* source, const GrModRecord& change, int costTest) {
    const bool ready =
        target->IsReady() && (!source || source->IsReady()) && (!costTest || !OverBudget()) && target != source;
    if (ready)
        Execute(target, source, change);
    else
        Queue(target, source, change);
}

void GrTextureProcessModifications(CIGrTexture2dData* data, int force) {
    if (!data->m_modHead) {
        data->m_pendingModLink.link.Unlink();
        return;
    }
    if (!MayRunWithout(data, data->m_modHead))
        return;
    if (!force && OverBudget())
        return;
    HandleObjectAddRef(data);
    while (GrModRecord* record = data->m_modHead) {
        if (!force && OverBudget())
            break;
        if (!MayRunWithout(data, record))
            break;
        CIGrTexture2dData* other =
            record->m_linkTarget.data != data ? record->m_linkTarget.data : record->m_linkSource.data;
        if (other && (other->m_modHead != record || !MayRunWithout(other, record))) {
            if (!force)
                break;
            HandleObjectAddRef(other);
            bool progressed = false;
            if (!other->m_ready && other->m_file && other->m_file->m_open) {
                GrTextureFileCompleteRead(other->m_file);
                progressed = true;
            } else if (other->m_modHead != record) {
                // Blocked behind the other texture's earlier changes: a forced run
                // completes those first, so the whole chain is done when it returns.
                GrModRecord* before = other->m_modHead;
                GrTextureProcessModifications(other, force);
                progressed = other->m_modHead != before;
            }
            HandleObjectRelease(other);
            if (progressed)
                continue;
            break;
        }
        if (other)
            HandleObjectAddRef(other);
        ASSERTMSG(record->m_linkTarget.data->m_modHead == record, "m_linkTarget.data->m_modHead == this");
        ASSERTMSG(!record->m_linkSource.data || record->m_linkSource.data->m_modHead == record,
                  "!m_linkSource.data || (m_linkSource.data->m_modHead == this)");
        Execute(record->m_linkTarget.data, record->source, *record);
        Discard(record);
        if (other) {
            GrTextureProcessModifications(other, force);
            HandleObjectRelease(other);
        }
    }
    if (!data->m_modHead)
        data->m_pendingModLink.link.Unlink();
    HandleObjectRelease(data);
}

void GrTextureModEndFrame() {
    TList<GrTextureLink> blocked(LIST_OFFSET(GrTextureLink, link));
    while (GrTextureLink* head = s_pendingMods.Head()) {
        CIGrTexture2dData* data = head->data;
        HandleObjectAddRef(data);
        GrTextureProcessModifications(data, 0);
        const bool stop = OverBudget();
        if (!stop && s_pendingMods.Head() == &data->m_pendingModLink)
            blocked.LinkBefore(&data->m_pendingModLink);
        HandleObjectRelease(data);
        if (stop)
            break;
    }
    // The blocked ones keep their place at the front, in their order.
    ListMoveRange(&s_pendingMods, &blocked, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
}

void GrTextureModDropUnseen(CIGrTexture2dData* data) {
    while (GrModRecord* record = data->m_modTail) {
        if (record->m_linkSource.data == data) {
            // Another texture reads this one: keep the record unless that texture is
            // unseen too and this is its last change.
            CIGrTexture2dData* target = record->m_linkTarget.data;
            if (target->m_modTail != record || target->m_ownerCount)
                break;
        }
        Discard(record);
    }
}

void GrTextureModDiscardAll(CIGrTexture2dData* data) {
    while (GrModRecord* record = data->m_modHead) {
        // A record reading this data would have kept it alive; never release it twice.
        if (record->source == data)
            record->source = nullptr;
        Discard(record);
    }
    data->m_pendingModLink.link.Unlink();
}

CIGrTextureData* CIGrTexture2dData::Clone(uint32_t flags) {
    ASSERTMSG(!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE), "!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE)");
    if (m_flags & DDI_TEXTURE_TRANSFER_DEVICE)
        return nullptr;
    CIGrTexture2dData* copy = new CIGrTexture2dData(flags);
    copy->m_valid = m_valid;
    if (!m_modHead && m_ready)
        ProcessCopy(copy, this, Change(GR_MOD_COPY));
    else
        Queue(copy, this, Change(GR_MOD_COPY));
    return copy;
}

// ---- public operations -------------------------------------------------------------------------

void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue, float saturation,
                          float value) {
    CIGrTexture2dData* data = WritableData(texture);
    if (!data)
        return;
    GrModRecord change = Change(GR_MOD_ADJUST_COLOR);
    change.args.adjust = {brightness, contrast, hue, saturation, value};
    GrTextureModify(data, nullptr, change, 1);
}

void GrTextureBlt(HGrTexture dest, const ImgDims& destPos, HGrTexture source, const GrImageRect& sourceRect,
                  unsigned sourceLevel, uint32_t bltFlags) {
    CIGrTexture2dData* target = WritableData(dest, "destPtr", "IGrTextureGetType(destPtr) == DDI_TEXTURE_2D",
                                             "destData.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    CIGrTexture* sourcePtr = (CIGrTexture*)HandleGetObject(source, GR_KEY_TEXTURE);
    ASSERTMSG(sourcePtr && sourcePtr->m_data, "sourcePtr");
    if (!target || !sourcePtr || !sourcePtr->m_data)
        return;
    ASSERTMSG(sourcePtr->m_data->GetType() == DDI_TEXTURE_2D, "IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D");
    if (sourcePtr->m_data->GetType() != DDI_TEXTURE_2D)
        return;
    CIGrTexture2dData* sourceData = (CIGrTexture2dData*)sourcePtr->m_data;
    // A texture never reads itself: the queue could not order such a change.
    ASSERTMSG(target != sourceData, "target != source");
    if (target == sourceData)
        return;
    GrModRecord change = Change(GR_MOD_BLT);
    change.args.blt = {destPos.x,     destPos.y,     sourceRect.x0, sourceRect.y0,
                       sourceRect.x1, sourceRect.y1, sourceLevel,   bltFlags};
    GrTextureModify(target, sourceData, change, 1);
}

void GrTextureBltAll(HGrTexture dest, const ImgDims& destPos, HGrTexture source, uint32_t bltFlags) {
    const GrImageRect all = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    GrTextureBlt(dest, destPos, source, all, 0, bltFlags);
}

void GrTextureRemoveLevel(HGrTexture texture, int refresh) {
    CIGrTexture2dData* data = WritableData(texture);
    if (!data)
        return;
    GrModRecord change = Change(GR_MOD_REMOVE_LEVEL);
    change.args.refresh = refresh ? 1 : 0;
    GrTextureModify(data, nullptr, change, 0);
}

void GrTextureUnpack(HGrTexture texture, unsigned variant) {
    CIGrTexture2dData* data = WritableData(texture);
    if (!data)
        return;
    GrModRecord change = Change(GR_MOD_UNPACK);
    change.args.variant = variant ? 1 : 0;
    GrTextureModify(data, nullptr, change, 1);
}

// ---- the budget ----------------------------------------------------------------------------

void GrTextureResetModifyCost() {
    s_modifyCost = 0;
}

void GrTextureSetModifyThrottle(int on) {
    s_modifyLimit = on ? COST_LIMIT : COST_UNLIMITED;
}

uint32_t GrTextureGetModifyLimit() {
    return s_modifyLimit;
}

uint32_t GrTextureGetModifyCost() {
    return s_modifyCost;
}

unsigned GrTextureListPendingMods(CIGrTexture2dData** out, unsigned max) {
    unsigned count = 0;
    for (GrTextureLink* link = s_pendingMods.Head(); link; link = s_pendingMods.Next(link))
        if (count < max)
            out[count++] = link->data;
    return count;
}
