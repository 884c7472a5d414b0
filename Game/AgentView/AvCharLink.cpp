// AvCharLink: effect models linked to attachment points of a character's model (auras,
// the view-preference effect, bangs, weapon looks) and the weapon and holstered looks
// that replace the items in its hands.
//
// A link fades out when its models still have effects running: it is marked fading
// and a trigger of code 21 removes it once the longest effect has ended. A dead
// character takes no new links. Game thread only.
#include "Game/AgentView/AvCharLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Pool.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstEffect.h"

#include <algorithm>
#include <new>

using IAgentView::CCharView;
using IAgentView::LinkObject;

// Keeps a list of link records on each character view; a record owns the handles of the effect
// models hung on that character. AvCharAttachLink creates a record and joins its models at the
// points AvCharLinkPoint picks. Removal goes through FadeLink, which either frees the record or
// marks it and arms a trigger carrying kind and key, the pair AvCharRemoveFadedLinks matches to
// finish the job. The weapon and holstered looks build on this: they drop links of kinds 7 to 10
// under key 0, then either give the composite its real item or empty the slot and link a
// substitute model.
uint32_t AvCharLinkPoint(CCharView* view, uint32_t kind, unsigned i, HModel model);

namespace {

constexpr uint32_t kKeyHandMain = 0x5F19EA9B;
constexpr uint32_t kKeyHandOff = 0x932B878;
constexpr uint32_t kKeyPreference = 0x9A20;
constexpr uint32_t kKeyShield = 0x2AE38F;
constexpr uint32_t kReplacement = 0x7FFF0000; // status bits 16..30
constexpr uint32_t kHolstered = 0x8000;

// Link records outlive the module's end in views the manager still holds; the pool's
// blocks stay with it.
TPool s_linkPool;

// Must agree with the cases of AvCharLinkPoint that choose a point by index; a kind added to one
// belongs in the other.
bool TwoModels(uint32_t kind) {
    return kind == 4 || kind == 5 || kind == 7;
}

void FreeLink(CCharView* view, LinkObject* link) {
    for (unsigned i = 0; i < 2; ++i) {
        HModel& model = link->model[i];
        // A slot is null when the kind has one model or when ModelCreate failed.
        if (!model)
            continue;
        // The point it was linked at: the view's model and set are the same while it lives.
        if (view->m_model)
            ModelUnlink(view->m_model, AvCharLinkPoint(view, link->kind, i, model), model);
        HandleClose(model);
        model = nullptr;
    }
    // The record comes from the pool by placement new, so it leaves the list first, then is
    // destroyed by hand and its block returned.
    view->m_linkList.Unlink(link);
    link->~LinkObject();
    PoolFree(&s_linkPool, link);
}

// Unlinks at once when nothing of it still runs; else lets its effects end first.
void FadeLink(CCharView* view, LinkObject* link, bool immediate) {
    // The longest life of the two models counts: with 0.5 and 1.2 the trigger is set for 1.2, so
    // neither effect is cut short.
    float life = 0.0f;
    for (HModel model : link->model)
        if (model)
            life = std::max(life, ModelGetEffectLife(model, 1));
    if (immediate || life <= 0.0f) {
        FreeLink(view, link);
        return;
    }
    link->fading = 1;
    // The trigger holds the pair, not a pointer, so a link freed earlier by an immediate removal
    // leaves nothing dangling in it.
    view->SetTrigger(life, AV_TRIG_LINK_FADE, link->kind, link->key);
}

// A file of 0 keeps the hand's own item. The main file is linked as kind 9, so only the off hand
// needs a kind of its own.
struct LookRow {
    uint32_t style; // 0xFF: none
    uint32_t mainFile;
    uint32_t offFile;
    uint32_t offKind;
};

} // namespace

uint32_t AvCharLinkPoint(CCharView* view, uint32_t kind, unsigned i, HModel model) {
    uint32_t key;
    switch (kind) {
    case 0:
    case 9:
        key = kKeyHandMain;
        break;
    case 2:
        key = kKeyPreference;
        break;
    case 3:
        key = AV_LINK_KEY_DEFAULT;
        break;
    case 4:
    case 5:
    case 7:
        // The first model goes to the off hand, the second to the main hand.
        key = i == 0 ? kKeyHandOff : kKeyHandMain;
        break;
    case 8:
        key = kKeyHandOff;
        break;
    case 10:
        key = kKeyShield;
        break;
    default:
        // Other kinds let the model name its own point, which is why FreeLink passes the model in
        // again.
        key = model ? ModelGetParentAttachKey(model) : 0;
        break;
    }
    // A set without the wanted point falls back to the default key, so the model is still linked
    // somewhere.
    if (!key || !view->AnimSet() || !CharAnimHasAttachKey(view->AnimSet(), key))
        key = AV_LINK_KEY_DEFAULT;
    return key;
}

LinkObject* AvCharAttachLink(CCharView* view, uint32_t kind, uint32_t key, uint32_t fileId, float scale,
                             uint32_t flags) {
    if (view->IsDead() || !view->m_model || !fileId)
        return nullptr;
    char16_t path[16];
    FileIdToPath(path, fileId);
    // This comes before the search for an existing link, so a file that is not ready gives null
    // even when such a link is present.
    if (!(flags & AV_LINK_FLAG_NO_PRELOAD) && ModelPreload(path) != 1)
        return nullptr; // queued for loading; the caller links it again later
    // The match is by kind and key alone: a live link of the pair is returned whatever file it
    // shows. A fading one is passed over, so a new link can start beside it.
    if (flags & AV_LINK_FLAG_EXISTING)
        for (LinkObject* link = view->m_linkList.Head(); link; link = view->m_linkList.Next(link))
            if (link->kind == kind && link->key == key && !link->fading)
                return link;
    const float attachScale = ModelGetSkeletonScale(view->m_model);
    // The character's skeleton scale wins over the caller's: skeleton 1.2 with scale 1.0 uses 1.2,
    // while skeleton 1.0 uses the caller's value.
    const float use = attachScale != 1.0f ? attachScale : scale;
    LinkObject* link = new (PoolAlloc(&s_linkPool, sizeof(LinkObject), "IAgentView::LinkObject")) LinkObject();
    link->kind = kind;
    link->key = key;
    view->m_linkList.LinkBefore(link);
    for (unsigned i = 0; i < (TwoModels(kind) ? 2u : 1u); ++i) {
        HModel model = ModelCreate(path, view->m_position, 0, nullptr);
        if (!model)
            continue;
        if (use != 1.0f && use != 0.0f)
            ModelSetScale(model, use);
        ModelSetCategory(model, 2);
        ModelLink(view->m_model, AvCharLinkPoint(view, kind, i, model), model, 2);
        link->model[i] = model;
    }
    return link;
}

void AvCharRemoveLinks(CCharView* view, uint32_t kind, uint32_t key) {
    for (LinkObject* link = view->m_linkList.Head(); link;) {
        // Taken before FadeLink, which may free the current record.
        LinkObject* next = view->m_linkList.Next(link);
        // Links already fading are skipped, so their trigger is not armed a second time.
        if (link->kind == kind && link->key == key && !link->fading)
            FadeLink(view, link, false);
        link = next;
    }
}

void AvCharRemoveAllLinks(CCharView* view, bool immediate, uint32_t exceptKind) {
    for (LinkObject* link = view->m_linkList.Head(); link;) {
        LinkObject* next = view->m_linkList.Next(link);
        if (link->kind != exceptKind) {
            // A fading link already has its trigger and is left to it; an immediate removal frees
            // it now.
            if (link->fading && !immediate) {
                link = next;
                continue;
            }
            FadeLink(view, link, immediate);
        }
        link = next;
    }
}

// Fading links are counted too; the optional flag tells whether at least one of them is fading.
unsigned AvCharLinkCount(CCharView* view, uint32_t kind, bool* fading) {
    unsigned n = 0;
    if (fading)
        *fading = false;
    for (LinkObject* link = view->m_linkList.Head(); link; link = view->m_linkList.Next(link))
        if (link->kind == kind) {
            ++n;
            if (fading && link->fading)
                *fading = true;
        }
    return n;
}

// ---- the character view's calls ---------------------------------------------------------------
void CCharView::RemoveAllLinksNow() {
    AvCharRemoveAllLinks(this, true, AV_LINK_EXCEPT_NONE);
}

void AvCharRemoveFadedLinks(CCharView* view, uint32_t kind, uint32_t key) {
    AvSeamRecord("AvCharRemoveFadedLinks");
    for (LinkObject* link = view->m_linkList.Head(); link;) {
        LinkObject* next = view->m_linkList.Next(link);
        // Testing the fading mark spares a link attached anew under the same pair while the old
        // one was ending.
        if (link->kind == kind && link->key == key && link->fading)
            FreeLink(view, link);
        link = next;
    }
}

// An aura (kind 1) names its row of the aura table; other kinds name their file.
void AvCharLinkEffectFile(CCharView* view, uint32_t kind, uint32_t key, uint32_t fileId, bool on) {
    AvSeamRecord(on ? "AvCharLinkEffectFile" : "AvCharUnlinkEffectFile");
    if (!on) {
        AvCharRemoveLinks(view, kind, key);
        return;
    }
    // Here the key doubles as the aura's row. A missing row leaves the file at 0, which
    // AvCharAttachLink answers with null.
    if (kind == 1 && !fileId) {
        const ConstAuraData* aura = ConstAuraGet(key);
        fileId = aura ? aura->fileId : 0;
    }
    AvCharAttachLink(view, kind, key, fileId, 1.0f, AV_LINK_FLAG_EXISTING);
}

// A death keeps only the links of the kind given (the auras).
void AvCharFadeLinks(CCharView* view, uint32_t keepKind) {
    AvSeamRecord("AvCharFadeLinks");
    AvCharRemoveAllLinks(view, false, keepKind);
}

void AvCharLinkClassAura(CCharView* view, uint32_t kind, uint32_t fileId) {
    AvSeamRecord("AvCharLinkClassAura");
    // The existing flag keeps repeated calls from stacking auras of the same kind.
    AvCharAttachLink(view, kind, 0, fileId, 1.0f, AV_LINK_FLAG_EXISTING);
}

// ---- weapon and holstered looks ----------------------------------------------------------------
static void RemoveWeaponLooks(CCharView* view) {
    // The looks below are all attached with key 0 and kinds 7 to 10, so this reaches each of them.
    for (uint32_t kind = 7; kind <= 10; ++kind)
        AvCharRemoveLinks(view, kind, 0);
}

static void RestyleTo(CCharView* view, uint32_t style) {
    // Stored before the replay, because sequences are looked up by weapon style. Only the two idle
    // animations restart; others are not interrupted.
    view->m_weaponStyle = (uint8_t)style;
    if (view->m_animation == AV_ANIM_IDLE || view->m_animation == AV_ANIM_ALERT_IDLE)
        view->PlayAnimation(view->ChooseRestingAnimation());
}

void AvCharApplyWeaponLookNow(CCharView* view) {
    RemoveWeaponLooks(view);
    const uint32_t status = view->m_dataVisible.status;
    // Bits 16..23 choose the row and bits 24..30 an off-hand override; bit 31 belongs to neither.
    // Status 0x01020000 gives kind 2 and second 1: main file 369359 stays from row 2, but the off
    // hand gets 175885 as kind 8 instead of 369356 as kind 10.
    const uint32_t kind = (status >> 16) & 0xFF, second = (status >> 24) & 0x7F;
    const uint32_t mainItem = view->m_weaponItem, offItem = view->m_offhandItem;
    // With both hands empty there is nothing to replace, except for kind 5, which puts a model
    // into an empty hand.
    if (!mainItem && !offItem && kind != 5)
        return;
    if (!(status & kReplacement) || view->m_weaponType == 6) {
        AvCharSetCompositeItem(view, 0, mainItem);
        AvCharSetCompositeItem(view, 1, offItem);
        // Derives the weapon state from the real items again, since an earlier look may have set
        // another style through RestyleTo.
        AvCharSetWeaponState(view, mainItem, offItem);
        return;
    }
    static const LookRow kLooks[6] = {
        {0xFF, 0, 0, 0}, {11, 369360, 0, 0}, {1, 369359, 369356, 10}, {1, 14392, 0, 0}, {9, 14392, 158394, 8},
        {2, 14392, 0, 0},
    };
    // Kinds from 6 up take the empty row, which changes nothing by itself but still lets the
    // override below fill the off hand.
    LookRow look = kind < 6 ? kLooks[kind] : kLooks[0];
    if (kind == 3 && view->m_weaponType != 2 && view->m_weaponType != 27)
        return;
    if (second == 1) {
        look.offFile = 175885;
        look.offKind = 8;
    } else if (second == 2 && view->m_weaponType == 2) {
        look.style = 9;
        look.offFile = 230701;
        look.offKind = 8;
    }
    if (look.mainFile) {
        // The slot is emptied so that the item is not drawn together with its substitute.
        AvCharSetCompositeItem(view, 0, 0);
        AvCharAttachLink(view, 9, 0, look.mainFile, 1.0f, 0);
    } else {
        AvCharSetCompositeItem(view, 0, mainItem);
    }
    if (look.offFile) {
        AvCharSetCompositeItem(view, 1, 0);
        AvCharAttachLink(view, look.offKind, 0, look.offFile, 1.0f, 0);
    } else {
        AvCharSetCompositeItem(view, 1, offItem);
    }
    // 0xFF leaves the present style, as when only the off hand is overridden with second 1.
    if (look.style != 0xFF)
        RestyleTo(view, look.style);
}

void AvCharApplyWeaponLook(CCharView* view) {
    AvSeamRecord("AvCharApplyWeaponLook");
    AvCharApplyWeaponLookNow(view);
}

void AvCharApplyHolsteredLook(CCharView* view) {
    AvSeamRecord("AvCharApplyHolsteredLook");
    const uint32_t status = view->m_dataVisible.status;
    // A replacement look takes precedence. Returning before RemoveWeaponLooks matters, since both
    // looks use the same kinds and key and its links would be removed.
    if (status & kReplacement)
        return;
    RemoveWeaponLooks(view);
    const uint32_t mainItem = view->m_weaponItem;
    if (!mainItem || !(status & kHolstered) || view->m_weaponType == 6) {
        AvCharSetCompositeItem(view, 0, mainItem);
        return;
    }
    struct Holstered {
        uint8_t type;
        uint32_t file;
        uint32_t kind;
    };
    // The kind decides where the model hangs: 9 at the main-hand point, 8 at the off-hand point, 7
    // at both. Type 32 therefore shows file 164529 twice.
    static const Holstered kHolsteredLooks[] = {
        {2, 153621, 9},  {5, 153624, 8},  {15, 153627, 8}, {22, 153630, 9}, {26, 153633, 9},
        {27, 153636, 9}, {32, 164529, 7}, {35, 265607, 8}, {36, 265608, 9},
    };
    // Emptied before the search, so a weapon type without a row shows no main-hand item while
    // holstered.
    AvCharSetCompositeItem(view, 0, 0);
    for (const Holstered& row : kHolsteredLooks)
        if (row.type == view->m_weaponType)
            AvCharAttachLink(view, row.kind, 0, row.file, 1.0f, 0);
}
