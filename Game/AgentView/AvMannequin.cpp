// AvMannequin: player composites the interface stands in numbered slots (the hall of
// heroes' statues, the character doll's stand-ins): each slot holds a composite built
// from an appearance and an item list, posed still at its place and facing, drawn
// when near the eye.
//
// Guarantees: a slot's composite and model are closed before the slot takes new ones,
// and every one is closed at the shutdown; a slot number the interface sends past the
// 64 slots is logged and changes nothing. Game thread only.
#include "Game/AgentView/AvGadgetLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Game/Composite/Composite.h"
#include "Game/Download/Download.h"

#include <vector>

namespace {

constexpr float kDrawDistanceSq = 25000000.0f; // 5000 units
constexpr uint32_t kDownloadFlags = 16;
constexpr uint8_t kDefaultTint = 43;

struct Mannequin {
    float facing[2] = {1.0f, 0.0f};
    float position[3] = {0.0f, 0.0f, 0.0f};
    HCompositePlayer composite = nullptr;
    HModel model = nullptr;
};

std::vector<Mannequin*>* s_mannequins;

Mannequin* MannequinGet(uint32_t slot) {
    if (slot >= AV_MANNEQUINS) {
        AvRefuse("MannequinGet", "index < 64", 0);
        return nullptr;
    }
    if (!s_mannequins)
        s_mannequins = new std::vector<Mannequin*>();
    if (s_mannequins->size() <= slot)
        s_mannequins->resize(slot + 1, nullptr);
    Mannequin*& record = (*s_mannequins)[slot];
    if (!record)
        record = new Mannequin();
    return record;
}

void Close(Mannequin* m) {
    HandleCloseSafe(m->composite);
    m->composite = nullptr;
    HandleCloseSafe(m->model);
    m->model = nullptr;
}

} // namespace

void MannequinSetup(uint32_t slot, uint32_t appearance, uint32_t count, const uint32_t* slots,
                    const uint32_t* items, const uint32_t* dyes) {
    Mannequin* m = MannequinGet(slot);
    if (!m)
        return;
    Close(m);
    float scale = 1.0f;
    m->composite = CpsCreatePlayerComposite(0, 0, appearance, m->position, &m->model, &scale);
    if (!m->composite)
        return;
    // The item ids name their equipment slot themselves; the slot list is the caller's.
    (void)slots;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count && items; ++i) {
        const uint32_t item = items[i];
        const uint8_t tint = (uint8_t)(item >> 16) ? (uint8_t)(item >> 16) : kDefaultTint;
        CpsSetItemComposite(m->composite, item & 0xFFFF, dyes ? (uint16_t)dyes[i] : 0, tint);
        ids.push_back(item & 0xFFFF);
    }
    TArray<uint32_t> files;
    CpsGetManifest((unsigned)ids.size(), ids.data(), &files);
    if (files.Count())
        DownloadRequestFiles(files.Count(), &files[0], kDownloadFlags);
    ArrayClear(&files);
    if (!m->model)
        return;
    const MathVec3 at = {m->position[0], m->position[1], m->position[2]};
    ModelSetPositionFacing(m->model, at, MathVec3{m->facing[0], m->facing[1], 0.0f});
    ModelPlaySequenceById(m->model, AV_MANNEQUIN_POSE, 0);
    ModelSetScale(m->model, AV_MANNEQUIN_SCALE);
}

void MannequinSetPosition(uint32_t slot, const float position[3], const float facing[2]) {
    Mannequin* m = MannequinGet(slot);
    if (!m)
        return;
    for (unsigned i = 0; i < 3; ++i)
        m->position[i] = position[i];
    m->facing[0] = facing[0];
    m->facing[1] = facing[1];
}

void MannequinClear(uint32_t slot) {
    if (Mannequin* m = MannequinGet(slot))
        Close(m);
}

HModel MannequinGetModel(uint32_t slot) {
    return s_mannequins && slot < s_mannequins->size() && (*s_mannequins)[slot] ? (*s_mannequins)[slot]->model
                                                                                 : nullptr;
}

void MannequinCollectModels(const float eye[3], float, TArray<HGrModel>* list) {
    if (!s_mannequins)
        return;
    for (Mannequin* m : *s_mannequins) {
        if (!m || !m->model)
            continue;
        const float dx = m->position[0] - eye[0], dy = m->position[1] - eye[1], dz = m->position[2] - eye[2];
        if (dx * dx + dy * dy + dz * dz <= kDrawDistanceSq)
            ModelAnimate(m->model, 0.0f, list, 0);
    }
}

void MannequinsShutdown() {
    if (!s_mannequins)
        return;
    for (Mannequin* m : *s_mannequins) {
        if (!m)
            continue;
        Close(m);
        ASSERTMSG(!m->composite, "!m_composite");
        ASSERTMSG(!m->model, "!m_model");
        delete m;
    }
    delete s_mannequins;
    s_mannequins = nullptr;
}

// ---- the API's entry points --------------------------------------------------------------------
void AvMannequinShutdown() {
    AvSeamRecord("AvMannequinShutdown");
    MannequinsShutdown();
}

void AvMannequinCollectModels(const float eye[3], float seconds, TArray<HGrModel>* list) {
    MannequinCollectModels(eye, seconds, list);
}
