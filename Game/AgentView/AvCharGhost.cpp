// AvCharGhost: free-standing effect models started on or near a character (ghosts):
// each is queued as a pending record and starts as soon as its model file is in the
// archive, on the first frame after it arrives, where its owner then stands. Also the
// effects that start them (effect models, sparks, ground effects, skill activations),
// the ammunition model, the dance effect, the weapons a dying non-player drops and
// takes back, and the preloading of a skill's files.
//
// Guarantees: a pending record belongs to its owner: it goes with the owner's view, so
// a file that arrives late never starts an effect on a view that is gone; every record
// returns to its pool when it starts or at the module's end. Game thread only.
#include "Game/AgentView/AvCharLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Pool.h"
#include "Engine/Agent/Agent.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstEffect.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Mission/Cli/MissionCli.h"

#include <cstring>
#include <map>
#include <new>

using IAgentView::CCharView;
using IAgentView::PendingGhost;

namespace {

constexpr uint32_t kDoubleLinkKey = 0x1D0CF4FE;
constexpr uint32_t kKeyHandMain = 0x5F19EA9B;
constexpr uint32_t kKeyHandOff = 0x932B878;
constexpr uint32_t kFileGhostOnly = 0x200;
constexpr uint32_t kHeaderFollows = 0x10, kHeaderFaces = 0x20;
constexpr uint32_t kFileLinksAim = 0x200; // bit 0x2 of the second byte
constexpr float kRadiusScale = 0.071428575f; // 1 / 14
constexpr uint32_t kAmmunitionFile = 8502;
constexpr uint32_t kHolstered = 0x8000;
constexpr uint32_t kReplacementKind = 0x7FFF0000;

// Records outlive the module's end in views the manager still holds; the pool's blocks
// stay with it.
TPool s_pendingPool;
TList<PendingGhost>* s_pending;
std::map<AgentId, Ghost*>* s_dancers;

TList<PendingGhost>& Pending() {
    if (!s_pending)
        s_pending = new TList<PendingGhost>(LIST_OFFSET(PendingGhost, link));
    return *s_pending;
}

void FreePending(PendingGhost* pending) {
    if (s_pending && s_pending->IsLinked(pending))
        s_pending->Unlink(pending);
    pending->~PendingGhost();
    PoolFree(&s_pendingPool, pending);
}

// The file of an effect id from the server: its alternate where the territory asks and
// one exists; 0 for no effect.
uint32_t EffectFile(uint32_t effect) {
    if (effect >= EFFECTS)
        return 0;
    const ConstEffectData* row = ConstEffectGet(effect);
    if (!row)
        return 0;
    return MissionCliUseAltAssets() && row->zero ? row->zero : row->fileId;
}

// An archive file is there once it has been delivered (the model is then made from it
// at once); a loose file always is.
bool FileAvailable(const PendingGhost* pending) {
    return !ArchiveHasDefault() || FileArchiveExistsPath(nullptr, pending->filename);
}

void Start(PendingGhost* pending) {
    ASSERTMSG(pending->filename[0], "pending.filename");
    if (!pending->filename[0])
        return;
    CCharView* owner = pending->owner;
    MathVec3 point = pending->point;
    // A record that waited for its file starts where its owner now stands.
    if (!(pending->placement & AV_GHOST_AT_POINT) && owner && owner->m_agent)
        point = owner->m_position;
    const uint32_t build = pending->buildFlags | ((pending->ghostFlags & GHOST_FLAG_BUILD_10) ? 0xAu : 0x2u);
    HModel model = ModelCreate(pending->filename, point, build, nullptr);
    if (!model)
        return;
    AvCharTrace("ghost starts file %u at %.0f %.0f", pending->fileId, (double)point.x, (double)point.y);
    ModelSetCategory(model, 2);
    const uint32_t key = ModelGetParentAttachKey(model);
    const uint32_t fileFlags = ModelGetFileFlags(model);
    const bool ownerModel = owner && owner->m_agent && owner->m_model;
    if ((pending->placement & AV_GHOST_LINK) && key && !(fileFlags & kFileGhostOnly) && ownerModel) {
        if (key == kDoubleLinkKey) {
            HModel second = ModelCreate(pending->filename, MathVec3{0, 0, 0}, pending->buildFlags, nullptr);
            if (second) {
                ModelSetCategory(second, 2);
                ModelLink(owner->m_model, kKeyHandMain, second, 3);
                HandleClose(second);
            }
            ModelLink(owner->m_model, kKeyHandOff, model, 3);
        } else {
            ModelLink(owner->m_model, key, model, 3);
        }
        HandleClose(model);
        return;
    }
    const uint32_t ghostFlags = pending->ghostFlags | GHOST_FLAG_NO_PRELOAD_TEST;
    const bool onAgent = !(pending->placement & AV_GHOST_AT_POINT) && owner && owner->m_agent;
    Ghost* ghost = onAgent ? GhostCreateAtAgent(model, pending->sequenceKey, pending->duration, owner->m_agent, ghostFlags)
                           : GhostCreate(model, pending->sequenceKey, pending->duration, point, ghostFlags);
    ASSERTMSG(ghost, "ghost");
    if (ghost && onAgent) {
        const uint32_t header = ModelGetSkeletonFileFlags(model);
        if ((pending->placement & AV_GHOST_FOLLOW) || (header & kHeaderFollows) ||
            (pending->ghostFlags & GHOST_FLAG_WATER_EFFECT) || (fileFlags & kFileGhostOnly))
            GhostFollowAgent(ghost, owner->m_agent);
        if (pending->aim && AgentExists(pending->aim)) {
            if (fileFlags & kFileLinksAim)
                GhostSetLinkTarget(ghost, pending->aim);
            else if (header & kHeaderFaces)
                GhostSetFaceTarget(ghost, pending->aim);
        }
    }
    if (ghost && pending->colour)
        GhostSetColor(ghost, pending->colour);
    if (ghost && (pending->placement & AV_GHOST_SCALE) && owner)
        GhostSetScale(ghost, owner->Radius() * kRadiusScale);
    HandleClose(model);
}

bool IsControlled(const CCharView* view) {
    return view->m_agent && view->m_agent == ManagerGetControlledAgent();
}

} // namespace

PendingGhost* QueuePendingGhost(CCharView* owner, const char16_t* filename, uint32_t fileId, uint32_t placement,
                                uint32_t sequenceKey, float duration, uint32_t colour, uint32_t ghostFlags,
                                uint32_t buildFlags, const MathVec3& point, AgentId aim) {
    if (!filename || !filename[0])
        return nullptr;
    PendingGhost* pending =
        new (PoolAlloc(&s_pendingPool, sizeof(PendingGhost), "IAgentView::PendingGhost")) PendingGhost();
    pending->owner = owner;
    pending->agent = owner ? owner->m_agent : 0;
    pending->duration = duration;
    pending->fileId = fileId;
    std::size_t n = 0;
    while (filename[n] && n + 1 < AV_GHOST_PATH)
        ++n;
    std::memcpy(pending->filename, filename, n * sizeof(char16_t));
    pending->filename[n] = 0;
    pending->placement = placement;
    pending->sequenceKey = sequenceKey;
    pending->colour = colour;
    pending->ghostFlags = ghostFlags;
    pending->buildFlags = buildFlags;
    pending->point = point;
    pending->aim = aim;
    StartPendingGhost(pending);
    return pending;
}

void StartPendingGhost(PendingGhost* pending) {
    if (pending->fileId && !FileAvailable(pending)) {
        ModelPreload(pending->filename); // asks for the file
        Pending().LinkBefore(pending);
        return;
    }
    Start(pending);
    FreePending(pending);
}

void AvCharRetryPendingGhosts() {
    AvSeamRecord("AvCharRetryPendingGhosts");
    if (!s_pending)
        return;
    for (PendingGhost* curr = s_pending->Head(); curr;) {
        PendingGhost* next = s_pending->Next(curr);
        ASSERTMSG(curr->fileId, "curr->fileId");
        if (FileAvailable(curr)) {
            Start(curr);
            FreePending(curr);
        }
        curr = next;
    }
}

void AvCharReleasePendingGhosts(CCharView* owner) {
    if (!s_pending)
        return;
    for (PendingGhost* curr = s_pending->Head(); curr;) {
        PendingGhost* next = s_pending->Next(curr);
        if (curr->owner == owner || (owner->m_agent && curr->agent == owner->m_agent))
            FreePending(curr);
        curr = next;
    }
}

unsigned AvCharPendingGhostCount() {
    unsigned n = 0;
    for (PendingGhost* curr = s_pending ? s_pending->Head() : nullptr; curr; curr = s_pending->Next(curr))
        ++n;
    return n;
}

void AvCharGhostsShutdown() {
    while (PendingGhost* curr = s_pending ? s_pending->Head() : nullptr)
        FreePending(curr);
    delete s_pending;
    s_pending = nullptr;
    delete s_dancers;
    s_dancers = nullptr;
}

// ---- starting effect models ----------------------------------------------------------------------
void StartEffectFile(CCharView* view, uint32_t fileId, AgentId aim) {
    AvSeamRecord("StartEffectFile");
    if (!fileId)
        return;
    char16_t path[16];
    FileIdToPath(path, fileId);
    QueuePendingGhost(view, path, fileId, AV_GHOST_LINK, 0, 0.0f, 0, 0, IsControlled(view) ? 8u : 0u,
                      view->m_position, aim);
}

void StartEffectPath(CCharView* view, const char16_t* path, AgentId aim) {
    QueuePendingGhost(view, path, 0, AV_GHOST_LINK, 0, 0.0f, 0, 0, IsControlled(view) ? 8u : 0u, view->m_position,
                      aim);
}

void AvCharStartEffectId(CCharView* view, uint32_t effect) {
    StartEffectFile(view, EffectFile(effect), 0);
}

void AvCharStartEffect(CCharView* view, AgentId aim, uint32_t effect) {
    AvSeamRecord("AvCharStartEffect");
    StartEffectFile(view, EffectFile(effect), aim);
}

void AvCharStartEffectAt(uint32_t fileId, const MathVec3& at, uint32_t variant) {
    AvSeamRecord("AvCharStartEffectAt");
    if (!fileId)
        return;
    char16_t path[16];
    FileIdToPath(path, fileId);
    QueuePendingGhost(AvCharNullView(), path, fileId, AV_GHOST_AT_POINT, 0, 0.0f, 0, 0, variant, at, 0);
}

// {value, effect id, x, y, plane, duration byte | colour byte << 8}.
void AvCharStartGroundEffect(const uint32_t* args) {
    AvSeamRecord("AvCharStartGroundEffect");
    const uint32_t file = EffectFile(args[1]);
    if (!file)
        return;
    float xy[2], ground[3];
    std::memcpy(&xy[0], &args[2], 4);
    std::memcpy(&xy[1], &args[3], 4);
    AvGetGroundPoint(ground, xy, args[4]);
    char16_t path[16];
    FileIdToPath(path, file);
    QueuePendingGhost(AvCharNullView(), path, file, AV_GHOST_AT_POINT, 0, (float)(args[5] & 0xFF),
                      (args[5] >> 8) & 0xFF, 0, 0, MathVec3{ground[0], ground[1], ground[2]}, 0);
}

// ---- the skill's files ----------------------------------------------------------------------------
void PreloadSkill(uint32_t skill) {
    AvSeamRecord("PreloadSkill");
    if (skill >= SKILLS)
        return;
    const ConstSkillData* row = ConstSkillGet(skill);
    if (!row)
        return;
    for (uint32_t effect : row->effect) {
        const uint32_t file = EffectFile(effect);
        if (!file)
            continue;
        char16_t path[16];
        FileIdToPath(path, file);
        ModelPreload(path);
    }
}

// ---- ammunition, the dance effect and the hands of a dying non-player -----------------------------
void AvCharLinkAmmunition(CCharView* view, bool attach) {
    AvSeamRecord(attach ? "AvCharLinkAmmunition" : "AvCharUnlinkAmmunition");
    if (attach)
        AvCharAttachLink(view, 0, 0, kAmmunitionFile, 1.0f, AV_LINK_FLAG_EXISTING);
    else
        AvCharRemoveLinks(view, 0, 0);
}

void AvCharForgetDancer(Ghost* ghost);

void AvCharRegisterDanceEffect(CCharView* view, Ghost* ghost) {
    if (!ghost)
        return;
    // A dance effect that ends by itself leaves the table as it goes.
    if (!ghost->destroyCallback)
        ghost->destroyCallback = AvCharForgetDancer;
    if (!s_dancers)
        s_dancers = new std::map<AgentId, Ghost*>();
    (*s_dancers)[view->m_agent] = ghost;
    view->m_charFlags |= AV_CHAR_DANCE_EFFECT;
}

void AvCharReleaseDanceEffect(CCharView* view) {
    AvSeamRecord("AvCharReleaseDanceEffect");
    if (!(view->m_charFlags & AV_CHAR_DANCE_EFFECT))
        return;
    view->m_charFlags &= ~AV_CHAR_DANCE_EFFECT;
    if (!s_dancers)
        return;
    const auto found = s_dancers->find(view->m_agent);
    if (found == s_dancers->end())
        return;
    GhostDestroy(found->second);
    s_dancers->erase(found);
}

void AvCharForgetDancer(Ghost* ghost) {
    if (!s_dancers)
        return;
    for (auto it = s_dancers->begin(); it != s_dancers->end(); ++it)
        if (it->second == ghost) {
            s_dancers->erase(it);
            return;
        }
}

void AvCharDropWeapons(CCharView* view) {
    AvSeamRecord("AvCharDropWeapons");
    AvCharSetWeaponState(view, 0, view->m_offhandItem);
    AvCharSetWeaponState(view, 0, 0);
    const uint32_t status = view->m_dataVisible.status;
    if (status & (kReplacementKind | kHolstered))
        return;
    AvCharSetCompositeItem(view, 0, 0);
    AvCharSetCompositeItem(view, 1, 0);
}

void AvCharRetakeItems(CCharView* view) {
    AvSeamRecord("AvCharRetakeItems");
    if (const uint32_t main = CharCliAgentGetEquipment(view->m_agent, 0))
        AvCharEquip(view, 0, main);
    const uint32_t off = CharCliAgentGetEquipment(view->m_agent, 1);
    if (!off)
        return;
    if (!ItemCliValidate(off)) {
        AvLogCoded(LOG_ERROR, view->GetCodedName(), u"(AgentId=%d) equipped unreported item #%d", (int)view->m_agent,
                   (int)off);
        return;
    }
    AvCharSetWeaponState(view, view->m_weaponItem, off);
    if (view->m_dataVisible.status & kReplacementKind)
        AvCharApplyWeaponLookNow(view);
    else
        AvCharSetCompositeItem(view, 1, off);
}

void AvCharRefreshGeometry(CCharView* view) {
    AvSeamRecord("CpsSetAgentGeometry");
    if (view->m_composite && !view->m_playerComposite)
        CpsSetAgentGeometry(view->m_composite, view->m_agent);
}
