// GrDebug: the debug display modes of a device.
//
// Mode 1 only switches the back end's performance overlay on; modes 2 to 5 give the
// device a debug object: a prepared set of flat, solid-colour replacement materials
// (so overdraw and lighting show plainly) and a flag that makes every clear wipe the
// colour buffer to one dark blue. The object is reference counted; the device holds
// one reference and drops it when the mode changes, which releases the materials.
// Every switch tells the back end whether the overlay should show (command 14).
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"

namespace {

constexpr unsigned kMaxEntries = 6;
constexpr unsigned kMaxLayers = 2;
constexpr uint32_t kClearColor = 0x00000080;
constexpr uint32_t kFlagsFirst = 256, kFlagsSecond = 384; // the second of a pair draws both sides
constexpr uint32_t kTwoSided = GR_MATERIAL_DISABLE_CULLING;
constexpr uint32_t kShaderLit = 0x4000000;    // shader flag: the mode-5 "lit" entries
constexpr uint32_t kSortedMaterial = 0xE0000; // material flags: depth-sorted triangles

// One mode's table: each entry's layers (colours RGB, texture operations, layer flags).
struct ModeTable {
    uint32_t clearOverride;
    unsigned entryCount;
    unsigned layerCount;
    uint32_t colors[kMaxEntries][kMaxLayers];
    uint32_t texOp[kMaxLayers];
    uint32_t texFlags[kMaxLayers];
};

// Modes 2 to 5.
constexpr ModeTable kModes[4] = {
    {1, 2, 1, {{0x202020}, {0x202020}}, {3}, {0}},
    {1, 2, 2, {{0x202020, 0x202020}, {0x202020, 0x202020}}, {3, 3}, {0, 0x400000}},
    {0, 2, 2, {{0xE0E0FF, 0x303040}, {0xE0E0FF, 0x303040}}, {0, 0}, {34, 0x400000}},
    {0, 6, 1, {{0xE0E0E0}, {0x00A0FF}, {0xFF0000}, {0xFF0000}, {0xE000E0}, {0xE000E0}}, {0}, {34}},
};

} // namespace

class CIGrDebugObject : public CHandleObject {
public:
    struct Entry {
        CIGrMaterial* m_material = nullptr;
        uint32_t m_shaderId = 0, m_shaderFlags = 0, m_texSetId = 0, m_materialFlags = 0;
    };

    CIGrDebugObject(unsigned mode, const ModeTable& table) : m_mode(mode), m_clearOverride(table.clearOverride) {
        m_entryCount = table.entryCount;
        for (unsigned e = 0; e < table.entryCount; ++e)
            Build(&m_entries[e], table, e);
    }

    ~CIGrDebugObject() override {
        for (unsigned e = 0; e < m_entryCount; ++e) {
            CIGrMaterial* m_material = m_entries[e].m_material;
            ASSERT(m_material);
            if (m_material)
                HandleObjectRelease(m_material);
        }
    }

    // Replaces a draw's four values with those of the entry the mode picks.
    virtual void LookupMaterial(uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* texSetId,
                                uint32_t* materialFlags) {
        unsigned index = (*materialFlags & kTwoSided) ? 1 : 0;
        if (m_mode == 5) {
            if (*materialFlags & kSortedMaterial)
                index += 4;
            else if (*shaderFlags & kShaderLit)
                index += 2;
        }
        const Entry& entry = m_entries[index];
        CIGrMaterial* m_material = entry.m_material;
        ASSERT(m_material);
        if (!m_material)
            return;
        *shaderId = entry.m_shaderId;
        *shaderFlags = entry.m_shaderFlags;
        *texSetId = entry.m_texSetId;
        *materialFlags = entry.m_materialFlags;
    }

    unsigned m_mode;
    uint32_t m_clearOverride;
    unsigned m_entryCount = 0;
    Entry m_entries[kMaxEntries];

private:
    static void Build(Entry* entry, const ModeTable& table, unsigned e) {
        HGrTexture handles[kMaxLayers] = {};
        CIGrTexture* textures[kMaxLayers] = {};
        const int32_t texArray[kMaxLayers] = {-1, -1};
        bool ok = true;
        for (unsigned l = 0; l < table.layerCount; ++l) {
            handles[l] = GrBuildSolidTexture(0xFF000000 | table.colors[e][l]);
            textures[l] = handles[l] ? GrTextureDeref(handles[l]) : nullptr;
            ok = ok && textures[l];
        }
        CIGrMaterial* material = nullptr;
        if (ok)
            material = GrMaterialCreateLayers(table.layerCount, textures, table.texOp, table.texFlags, texArray,
                                              nullptr, (e & 1) ? kFlagsSecond : kFlagsFirst, GR_SORT_DEFAULT);
        // The material holds its textures now.
        for (HGrTexture handle : handles)
            HandleCloseSafe(handle);
        ASSERT(material);
        if (!material)
            return;
        entry->m_material = material;
        GrMaterialDrawInfo info = {};
        GrMaterialGetDrawInfo(material, &info);
        entry->m_shaderId = info.shaderId;
        entry->m_shaderFlags = info.shaderFlags;
        entry->m_texSetId = info.texSetId;
        entry->m_materialFlags = info.materialFlags;
    }
};

CIGrDebugObject* GrDebugCreate(CIGrDevice* device, unsigned mode) {
    CIGrDebugObject* object = nullptr;
    if (mode >= 2 && mode < GR_DEBUGS) {
        object = new CIGrDebugObject(mode, kModes[mode - 2]);
        HandleObjectAddRef(object);
    }
    // The overlay shows in mode 1 only. The device switching modes gets the command,
    // so a second device's overlay follows its own mode.
    if (!device)
        device = GrDeviceGetDefaultPtr();
    if (device)
        if (uint8_t* cmd = GrDeviceQueueCmd(device, 1, DDI_CMD_PERF_OVERLAY, DdiPerfOverlay::SIZE))
            DdiPutU32(cmd, DdiPerfOverlay::ON, mode == 1 ? 1 : 0);
    return object;
}

void GrDebugRelease(CIGrDebugObject* object) {
    if (object)
        HandleObjectRelease(object);
}

void GrDebugClear(CIGrDebugObject* object, uint32_t* flags, uint32_t* color) {
    if (!object || !object->m_clearOverride)
        return;
    *flags |= GR_CLEAR_COLOR;
    *color = kClearColor;
}

void GrDebugLookupMaterial(CIGrDebugObject* object, uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* texSetId,
                           uint32_t* materialFlags) {
    if (object)
        object->LookupMaterial(shaderId, shaderFlags, texSetId, materialFlags);
}

unsigned GrDebugGetEntryCount(const CIGrDebugObject* object) {
    return object ? object->m_entryCount : 0;
}

CIGrMaterial* GrDebugGetEntryMaterial(const CIGrDebugObject* object, unsigned entry) {
    return object && entry < object->m_entryCount ? object->m_entries[entry].m_material : nullptr;
}
