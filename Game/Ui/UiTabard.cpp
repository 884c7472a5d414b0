// UiTabard: the tabard view and its shared records (see UiTabard.h).
#include "Game/Ui/UiTabard.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Gr.h"
#include "Game/Composite/Composite.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <cstring>

namespace {

// Draws a guild cape in a frame and shares the painted material among views that ask for the same
// look. CUiTabard turns a design and its frame styles into a 36-byte key, trades the key for a
// record id through UiTabardAcquire, and keeps that id as its one reference until Drop gives it
// back. Painting asks UiTabardGetMaterial, which builds the material on the first request and
// keeps it in the record. s_tabards holds a record twice, in a hash chain for lookup by key and in
// byId for lookup by id, so adding and removing must update both.
struct TabardRecord {
    UiTabardData data;
    // Kept so that Rehash and Unlink can find the slot without hashing the data again;
    // UiTabardAcquire compares it before the 36 bytes.
    uint32_t hash;
    TabardRecord* next; // in its hash slot
    unsigned refCount;
    // Null until UiTabardGetMaterial first builds it. The record owns the handle and closes it
    // when it goes.
    HGrMaterial material;
    uint32_t id;
};

// The shared records: hash slots by the 36 bytes, and the records by id (id 0 unused)
// with the freed ids, the last freed on top.
struct TabardTable {
    // Null while the table is not running, which is what startup, shutdown and Ready test.
    TabardRecord** slots;
    unsigned slotCount;
    unsigned count;
    TArray<TabardRecord*>* byId;
    TArray<uint32_t>* freeIds;
};
TabardTable s_tabards;

constexpr unsigned FIRST_SLOTS = 8;
constexpr uint32_t MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t LAYER_FLAGS = 0x800;
constexpr uint32_t OVERLAY_TEXTURE_FLAGS = 0x10;
constexpr uint32_t CONTENT_LAYER = 5;
constexpr unsigned CAPE_TRANSFORM = 3;

// Relinks the records into a new slot array, so their addresses and ids stay valid. slotCount is
// the divisor and must not be 0. Startup makes the first array this way too: the old slotCount is
// 0 then, so the loop moves nothing.
void Rehash(unsigned slotCount) {
    TabardRecord** slots = (TabardRecord**)MemAlloc(sizeof(TabardRecord*) * slotCount, 0, __FILE__, __LINE__);
    memset(slots, 0, sizeof(TabardRecord*) * slotCount);
    for (unsigned i = 0; i < s_tabards.slotCount; ++i) {
        for (TabardRecord* r = s_tabards.slots[i]; r;) {
            // Read before r->next is overwritten, or the rest of the old chain would be lost.
            // Going from 8 slots to 16, a record with hash 13 moves from slot 5 to slot 13.
            TabardRecord* next = r->next;
            r->next = slots[r->hash % slotCount];
            slots[r->hash % slotCount] = r;
            r = next;
        }
    }
    MemFree(s_tabards.slots);
    s_tabards.slots = slots;
    s_tabards.slotCount = slotCount;
}

bool Ready() {
    if (!s_tabards.slots)
        UiTabardStartup();
    return s_tabards.slots != nullptr;
}

// Gives null for id 0, an id past the end, a freed id, and any id while the table is down.
TabardRecord* Find(uint32_t id) {
    if (!s_tabards.byId || !id || id >= s_tabards.byId->Count())
        return nullptr;
    return (*s_tabards.byId)[id];
}

// Takes the last freed id, or appends an entry to byId and uses its index. Either way the entry is
// null until the caller stores its record there. In a fresh table the first call fills index 0 and
// returns 1.
uint32_t NextId() {
    if (s_tabards.freeIds->Count()) {
        const uint32_t id = (*s_tabards.freeIds)[s_tabards.freeIds->Count() - 1];
        ArraySetCount(s_tabards.freeIds, s_tabards.freeIds->Count() - 1);
        return id;
    }
    if (!s_tabards.byId->Count())
        ArrayAdd(s_tabards.byId, (TabardRecord*)nullptr); // id 0 names no record
    return ArrayAdd(s_tabards.byId, (TabardRecord*)nullptr);
}

// Walks the links rather than the records, so the first record of a chain, whose link is the slot
// itself, needs no special case.
void Unlink(TabardRecord* record) {
    TabardRecord** link = &s_tabards.slots[record->hash % s_tabards.slotCount];
    while (*link && *link != record)
        link = &(*link)->next;
    if (*link)
        *link = record->next;
    --s_tabards.count;
}

// Without an overlay the layer count is 1, and the second entry of each array goes unused.
HGrMaterial SimpleMaterial(HGrTexture cape, HGrTexture overlay) {
    const HGrTexture textures[2] = {cape, overlay};
    const uint32_t ops[2] = {7, 13};
    const uint32_t flags[2] = {LAYER_FLAGS, LAYER_FLAGS};
    const int32_t transforms[2] = {0, -1};
    return GrMaterialCreate(overlay ? 2 : 1, textures, ops, flags, nullptr, transforms, MATERIAL_FLAGS, 0);
}

HGrMaterial TwoStageMaterial(HGrTexture cape, HGrTexture overlay) {
    const uint32_t bufferOp = 7, stages = 2, args[2] = {0, 0};
    const HGrTexture textures[2] = {cape, overlay};
    const uint32_t ops[2] = {0, 13};
    const uint32_t flags[2] = {LAYER_FLAGS, LAYER_FLAGS};
    const int32_t sets[2] = {0, 0}, transforms[2] = {0, -1};
    return GrMaterialCreatePasses(1, &bufferOp, &stages, 2, args, textures, ops, ops, flags, sets, transforms,
                                  MATERIAL_FLAGS, 0);
}

// Paints the cape, then picks the material: two-stage with the overlay, layered with the overlay,
// or the cape alone when no overlay is wanted or its file does not load. Null when the cape
// texture cannot be created. The caller owns the returned handle.
HGrMaterial BuildMaterial(const UiTabardData& data) {
    const unsigned resolution = (data.flags & UI_TABARD_FLAG_LOW_RES) ? 0 : 1;
    HGrTexture cape = CpsCreateEmblemTexture(resolution);
    if (!cape)
        return nullptr;
    CpsTabard design;
    static_assert(sizeof(design) == UI_TABARD_DESIGN_BYTES);
    memcpy(&design, data.design, sizeof(design));
    CpsPaintEmblem(cape, resolution, (data.flags & UI_TABARD_FLAG_NO_DESIGN) ? nullptr : &design, data.word0);
    GrTextureUnpack(cape, 1);
    HGrMaterial material = nullptr;
    if (data.flags & UI_TABARD_FLAG_OVERLAY) {
        char16_t path[8];
        FileIdToPath(path, UI_TABARD_OVERLAY_FILE);
        HGrTexture overlay = GrTextureCreateFromFile(path, OVERLAY_TEXTURE_FLAGS);
        if (overlay) {
            material = TwoStageMaterial(cape, overlay);
            // Devices that cannot blend the overlay in one pass get the layered material.
            if (material && !GrDeviceValidateMaterial(GrDeviceGetDefault(), material)) {
                HandleClose(material);
                material = nullptr;
            }
            if (!material)
                material = SimpleMaterial(cape, overlay);
            HandleClose(overlay);
        }
    }
    if (!material)
        material = SimpleMaterial(cape, nullptr);
    // Gives up the local reference; the material is relied on to hold the textures it was built
    // from.
    HandleClose(cape);
    return material;
}

class CUiTabard final : public CUiFrame {
public:
    ~CUiTabard() { Drop(); }
    // The argument points to the create pointer, not to the create record itself. The own-guild
    // style wins over a create record; with neither, m_tabardId stays 0 and nothing is painted.
    void OnCreate(void* record) override {
        const UiTabardSetRecord* create = record ? *(const UiTabardSetRecord* const*)record : nullptr;
        if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_OWN_GUILD)) {
            FrameSubscribe(m_frameId, UI_MSG_GUILD_CAPE_CHANGED);
            ShowOwnGuild();
        } else if (create) {
            Set(create->word0, create->design);
        }
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
    }
    void OnDestroy() override { Drop(); }
    void OnPaint(void* record) override {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)record;
        if (!paint || !(paint->layers & (1u << CONTENT_LAYER)) || !m_tabardId)
            return;
        // Borrowed from the shared record, so it is not closed here; other views may be using it.
        HGrMaterial material = UiTabardGetMaterial(m_tabardId);
        if (!material)
            return;
        const FrameRect r = UiTabardDrawRect(paint->clientRect);
        const float rect[4] = {r.left, r.bottom, r.right, r.top};
        HGrModel model = nullptr;
        FrameSetContentMaterial(m_frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, CONTENT_LAYER, &model);
        if (!model)
            return;
        // The cape texture lies on its side: a quarter turn stands it upright.
        const GrMatrix quarter = {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}, 0};
        // The push and pop put back the slot's earlier transform once the model has been given its
        // own.
        GrTransformPush(CAPE_TRANSFORM);
        GrTransformLoad(CAPE_TRANSFORM, quarter);
        GrModelSetTextureTransform(model, 0);
        GrTransformPop(CAPE_TRANSFORM, 1);
        HandleClose(model);
    }
    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (calc && calc->answer)
            *calc->answer = UiTabardCalcSize(calc->maxDims);
    }
    // Handles the messages that need the instance, and returns false for the others and while no
    // instance is bound. The slot holds a CUiFrame pointer, hence the cast in two steps.
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (!hdr->frameId || !hdr->param || !*hdr->param)
            return false;
        CUiTabard* view = static_cast<CUiTabard*>((CUiFrame*)*hdr->param);
        if (hdr->msgId == UI_TABARD_MSG_SET) {
            const UiTabardSetRecord* set = (const UiTabardSetRecord*)msg;
            view->Set(set ? set->word0 : 0, set ? set->design : nullptr);
        } else if (hdr->msgId == UI_TABARD_MSG_GET_ID) {
            if (result)
                *(uint32_t*)result = view->m_tabardId;
        } else if (hdr->msgId == UI_MSG_GUILD_CAPE_CHANGED) {
            if (FrameTestStyles(hdr->frameId, UI_TABARD_STYLE_OWN_GUILD))
                view->ShowOwnGuild();
        } else {
            return false;
        }
        *answer = 1;
        return true;
    }

    // Starts from zeroed data so that equal looks give equal bytes: without a design the 28 bytes
    // stay 0, and plain capes with the same word and styles share a record.
    void Set(uint32_t word0, const void* design) {
        UiTabardData data = {};
        data.word0 = word0;
        if (design)
            memcpy(data.design, design, UI_TABARD_DESIGN_BYTES);
        else
            data.flags |= UI_TABARD_FLAG_NO_DESIGN;
        if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_LOW_RES))
            data.flags |= UI_TABARD_FLAG_LOW_RES;
        if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_OVERLAY))
            data.flags |= UI_TABARD_FLAG_OVERLAY;
        // Acquire before Drop. If the look is unchanged, the count goes from 1 to 2 and back to 1;
        // the other order would free the record and its material only to build them again.
        const uint32_t id = UiTabardAcquire(data);
        Drop();
        m_tabardId = id;
        FrameInvalidateContent(m_frameId);
    }
    void ShowOwnGuild() {
        // With no cape to read, the view keeps what it shows.
        if (const uint32_t* cape = GuildCliGetCape(0))
            Set(0, cape);
    }
    // Clearing the id makes a second call harmless, as when OnDestroy is followed by the
    // destructor.
    void Drop() {
        if (m_tabardId)
            UiTabardRelease(m_tabardId);
        m_tabardId = 0;
    }

    uint32_t m_tabardId = 0;
};

} // namespace

uint32_t UiTabardHash(const UiTabardData& data) {
    return HashKeyBytes(&data, sizeof(data));
}

// Returns the id of the record with these bytes, adding one if needed, and counts a reference that
// the caller must give back with UiTabardRelease.
uint32_t UiTabardAcquire(const UiTabardData& data) {
    if (!Ready())
        return 0;
    const uint32_t hash = UiTabardHash(data);
    for (TabardRecord* r = s_tabards.slots[hash % s_tabards.slotCount]; r; r = r->next) {
        if (r->hash == hash && !memcmp(&r->data, &data, sizeof(data))) {
            ++r->refCount;
            return r->id;
        }
    }
    TabardRecord* record = (TabardRecord*)MemAlloc(sizeof(TabardRecord), 0, __FILE__, __LINE__);
    memset(record, 0, sizeof(*record));
    record->data = data;
    record->hash = hash;
    record->refCount = 1;
    record->id = NextId();
    (*s_tabards.byId)[record->id] = record;
    // Grow before linking, because the slot index depends on slotCount. With 8 records in 8 slots,
    // the ninth first doubles the slots to 16.
    if (s_tabards.count >= s_tabards.slotCount)
        Rehash(s_tabards.slotCount * 2);
    record->next = s_tabards.slots[hash % s_tabards.slotCount];
    s_tabards.slots[hash % s_tabards.slotCount] = record;
    ++s_tabards.count;
    return record->id;
}

// Gives back one reference. The last one takes the record out of its chain and out of byId before
// the memory is freed, so neither lookup can reach it. The id may then be given to a different
// look.
void UiTabardRelease(uint32_t id) {
    TabardRecord* record = Find(id);
    ASSERTMSG(record && record->refCount, "m_refCount");
    if (!record || !record->refCount || --record->refCount)
        return;
    Unlink(record);
    UiTabardFreeId(id);
    HandleCloseSafe(record->material);
    MemFree(record);
}

// Returns just the id; the record stays allocated and is UiTabardRelease's to free.
void UiTabardFreeId(uint32_t id) {
    if (!s_tabards.byId || !id || id >= s_tabards.byId->Count())
        return;
    (*s_tabards.byId)[id] = nullptr;
    ArrayAdd(s_tabards.freeIds, id);
}

HGrMaterial UiTabardGetMaterial(uint32_t id) {
    TabardRecord* record = Find(id);
    if (!record)
        return nullptr;
    // A failed build leaves this null, so the next call tries again.
    if (!record->material)
        record->material = BuildMaterial(record->data);
    ASSERTMSG(record->material, "material");
    return record->material;
}

unsigned UiTabardGetRefCount(uint32_t id) {
    const TabardRecord* record = Find(id);
    return record ? record->refCount : 0;
}

FrameRect UiTabardDrawRect(const FrameRect& c) {
    const float w = c.right - c.left, h = c.top - c.bottom;
    // A client area 100 wide and 120 high gives width min(100, 60) = 60 and height 120, with 20
    // left free on each side.
    const float width = std::min(w, h / 2), height = 2 * width;
    const float x = c.left + (w - width) / 2, y = c.bottom + (h - height) / 2;
    return FrameRect{x, y, x + width, y + height};
}

FrameVec2 UiTabardCalcSize(FrameVec2 maxDims) {
    float w = std::min(maxDims.x, UI_TABARD_MAX_WIDTH), h = 2 * w;
    // With maxDims of 100 by 60, w starts at 64 and h at 128; 60 is less than 128, so w becomes 64
    // * 60 / 128 = 30 and h 60. The test on h also keeps 0 from being the divisor.
    if (maxDims.y < h && h > 0) {
        w *= maxDims.y / h;
        h = maxDims.y;
    }
    return FrameVec2{w, h};
}

void UiTabardSet(uint32_t frameId, uint32_t word0, const void* design) {
    // The record can live on the stack because the view copies the design while handling the
    // message.
    UiTabardSetRecord record = {word0, design};
    FrameSendMessage(frameId, UI_TABARD_MSG_SET, &record, nullptr);
}

uint32_t UiTabardGetId(uint32_t frameId) {
    uint32_t id = 0;
    FrameSendMessage(frameId, UI_TABARD_MSG_GET_ID, nullptr, &id);
    return id;
}

int32_t UiTabardProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CUiTabard>(hdr, msg, result);
}

void UiTabardStartup() {
    if (s_tabards.slots)
        return;
    s_tabards.byId = new (MemAlloc(sizeof(TArray<TabardRecord*>), 0, __FILE__, __LINE__)) TArray<TabardRecord*>();
    s_tabards.freeIds = new (MemAlloc(sizeof(TArray<uint32_t>), 0, __FILE__, __LINE__)) TArray<uint32_t>();
    s_tabards.slotCount = 0;
    Rehash(FIRST_SLOTS);
}

// Frees the records whatever their refCount, so views should have dropped theirs by now; a later
// UiTabardRelease finds no record and trips its assertion.
void UiTabardShutdown() {
    if (!s_tabards.slots)
        return;
    for (unsigned i = 0; i < s_tabards.slotCount; ++i) {
        for (TabardRecord* r = s_tabards.slots[i]; r;) {
            TabardRecord* next = r->next;
            HandleCloseSafe(r->material);
            MemFree(r);
            r = next;
        }
    }
    MemFree(s_tabards.slots);
    // The arrays were built by placement new in MemAlloc memory, so destructor and MemFree are
    // separate steps.
    s_tabards.byId->~TArray<TabardRecord*>();
    MemFree(s_tabards.byId);
    s_tabards.freeIds->~TArray<uint32_t>();
    MemFree(s_tabards.freeIds);
    // Back to the empty state, from which UiTabardStartup can run again.
    s_tabards = TabardTable{};
}
