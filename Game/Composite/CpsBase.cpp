// CpsBase: the composite base: what a character has equipped in each equipment slot,
// the weapon and shield models hung on its skeleton, the costume parts that replace
// its armour, and the list of composites whose changes wait for the next frame.
//
// Every change only marks what must be rebuilt and queues the composite; the rebuild
// runs once a frame in CompositePollPending, so several changes in one frame cost one
// rebuild and a model is never changed before it exists. Item records and slots come
// from the server: a bad slot is logged and answered with nothing.
#include "Game/Composite/CpsLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/Model.h"
#include "Game/Const/Programmer/ConstCostume.h"
#include "Game/Const/Tool/ConstItemColor.h"
#include "Game/Mission/Mission.h"

#include <algorithm>
#include <vector>

namespace {

// The attachment keys of links 0 to 3.
const uint32_t s_cpsActionPoint[CPS_LINKS] = {0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F};

constexpr uint32_t CPS_COSTUME_FLAGS = ITEM_FLAG_CUSTOM_COLOR | ITEM_FLAG_COMPOSITE | 0x2;
constexpr uint32_t CPS_BLT_MASK = 4, CPS_BLT_BLEND = 3;
// The costume body's parts, in the order a costume body re-applies them.
const unsigned s_cpsBodySlots[4] = {5, 3, 6, 2};

std::vector<CCpsBase*> s_cpsAll;
std::vector<CCpsBase*> s_cpsPending;

// The links a link kind fills (bit l: link l).
unsigned LinksOfKind(unsigned kind) {
    switch (kind) {
        case 5: case 12: case 15: case 35:
            return 0x1;
        case 1: case 2: case 6: case 22: case 26: case 27: case 28: case 36: case 42:
            return 0x2;
        case 16:
            return 0x4;
        case 24:
            return 0x8;
        case 32:
            return 0x3;
        default:
            return 0;
    }
}

// The part of a costume body a slot shows, 4 for none.
unsigned BodyPartOfSlot(unsigned slot) {
    for (unsigned part = 0; part < 4; ++part)
        if (s_cpsBodySlots[part] == slot)
            return part;
    return 4;
}

// Paints the item's dye into the link model's armour texture (blit texture 1), through
// its dye mask when the model has one.
void DyeLinkModel(HModel link, const ItemData& data) {
    HGrTexture texture = nullptr, source = nullptr;
    ModelGetTextureBlit(link, 1, &texture, &source);
    if (!texture) {
        LogMsgAnsi(LOG_ERROR,
                   "Composite: Linked item specifies a custom color but uses a model file %xthat does not define an "
                   "armor texture.",
                   data.fileId);
        HandleCloseSafe(source);
        return;
    }
    ConstColorShift shift;
    ConstItemColorUnpack(data.dye, data.flags, data.material, &shift);
    if (source) {
        HGrTexture instance = GrTextureRefCreate(texture);
        if (instance) {
            GrTextureAdjustColor(instance, shift.shift0, shift.shift1, shift.angle, shift.shift3, shift.shift4);
            GrTextureBltAll(instance, ImgDims{0, 0}, source, CPS_BLT_MASK);
            GrTextureBltAll(texture, ImgDims{0, 0}, instance, CPS_BLT_BLEND);
            HandleClose(instance);
        }
        HandleClose(source);
    } else {
        GrTextureAdjustColor(texture, shift.shift0, shift.shift1, shift.angle, shift.shift3, shift.shift4);
    }
    HandleClose(texture);
}

// The scale of a link model: bodies far from the usual height carry their weapons
// scaled with them, within limits, so a tiny or huge creature's sword still fits.
float LinkScale(HModel model) {
    const float fileScale = ModelGetSkeletonScale(model);
    if (fileScale != 1.0f)
        return fileScale;
    float radius = 0, top = 0, bottom = 0;
    ModelGetBoundCylinder(model, 0, &radius, &top, &bottom);
    const float height = (top - bottom) * ModelGetScale(model);
    if (height < 48.0f || height > 96.0f)
        return std::min(std::max(height / 72.0f, 0.8f), 1.2f);
    return 1.0f;
}

} // namespace

CCpsBase::CCpsBase(uint32_t kind) : m_kind(kind) {
    s_cpsAll.push_back(this);
}

CCpsBase::~CCpsBase() {
    for (HModel& link : m_linkModel) {
        HandleCloseSafe(link);
        link = nullptr;
    }
    HandleCloseSafe(m_model);
    m_model = nullptr;
    s_cpsAll.erase(std::remove(s_cpsAll.begin(), s_cpsAll.end(), this), s_cpsAll.end());
    s_cpsPending.erase(std::remove(s_cpsPending.begin(), s_cpsPending.end(), this), s_cpsPending.end());
    // The caches serve composites only: with the last one gone they would only hold memory.
    if (s_cpsAll.empty())
        CpsCacheClear();
}

uint32_t CCpsBase::GetItemClassFlags(unsigned slot) {
    const HModel link = GetSlotModel(slot);
    return link ? ModelGetFileFlags(link) : 0;
}

unsigned CCpsBase::SlotLinks(unsigned slot) const {
    if (!CpsCheck(m_slotItemData[slot].fileId != 0, "GetSlotItemData(slot).fileId"))
        return 0;
    return LinksOfKind(m_slotItemData[slot].type);
}

void CCpsBase::QueueLink(unsigned link, unsigned slot) {
    ASSERTMSG(link < CPS_LINKS, "link < (sizeof(s_actionPoint) / sizeof((s_actionPoint)[0]))");
    if (link >= CPS_LINKS)
        return;
    m_linkSlot[link] = (uint8_t)slot;
    m_linkInvalid |= 1u << link;
    CpsQueueUpdateOf(this);
}

void CCpsBase::AddItem(unsigned slot) {
    const unsigned links = SlotLinks(slot);
    for (unsigned l = 0; l < CPS_LINKS; ++l)
        if (links & (1u << l))
            QueueLink(l, slot);
}

void CCpsBase::RemoveItem(unsigned slot) {
    const unsigned links = SlotLinks(slot);
    for (unsigned l = 0; l < CPS_LINKS; ++l)
        if (links & (1u << l))
            QueueLink(l, CPS_LINK_NONE);
}

void CCpsBase::RecolorItem(unsigned slot) {
    for (unsigned l = 0; l < CPS_LINKS; ++l)
        if (m_linkSlot[l] == slot)
            m_linkInvalid |= 1u << l;
    CpsQueueUpdateOf(this);
}

bool CCpsBase::Update() {
    while (m_linkInvalid) {
        const unsigned l = (unsigned)__builtin_ctz(m_linkInvalid);
        if (l >= CPS_LINKS) {
            ASSERTMSG(false, "!m_linkInvalid");
            m_linkInvalid = 0;
            break;
        }
        m_linkInvalid &= ~(1u << l);
        if (m_linkModel[l]) {
            ModelUnlink(m_model, s_cpsActionPoint[l], m_linkModel[l]);
            HandleClose(m_linkModel[l]);
            m_linkModel[l] = nullptr;
        }
        const unsigned slot = m_linkSlot[l];
        if (slot == CPS_LINK_NONE)
            continue;
        ASSERTMSG(slot < ITEM_EQUIP_SLOTS, "slot < arrsize(m_slotItemData)");
        if (slot >= ITEM_EQUIP_SLOTS)
            continue;
        const ItemData& data = m_slotItemData[slot];
        if (!data.fileId)
            continue;
        char16_t path[4];
        FileIdToPath(path, data.fileId);
        // A model file still downloading leaves the link empty until the slot changes again.
        if (!FileArchiveExistsPath(nullptr, path))
            continue;
        HModel link = ModelCreate(path, MathVec3{0, 0, 0}, 2, nullptr);
        ASSERTMSG(link, "*modelPtr");
        if (!link)
            continue;
        if (!AcceptLinkModel(link)) {
            HandleClose(link);
            continue;
        }
        ModelSetScale(link, LinkScale(m_model));
        ModelLink(m_model, s_cpsActionPoint[l], link, 0);
        m_linkModel[l] = link;
        if (!ConstItemColorIsIdentity(data.dye, data.flags))
            DyeLinkModel(link, data);
    }
    return true;
}

bool CCpsBase::AcceptLinkModel(HModel) {
    return true;
}

uint32_t CCpsBase::GetProfession() {
    return CPS_NO_PROFESSION;
}

HModel CCpsBase::GetSlotModel(unsigned slot) const {
    for (unsigned l = 0; l < CPS_LINKS; ++l)
        if (m_linkSlot[l] == slot && m_linkModel[l])
            return m_linkModel[l];
    return nullptr;
}

void CpsQueueUpdateOf(CCpsBase* composite) {
    ASSERTMSG(composite, "node != existingNode");
    if (!composite)
        return;
    s_cpsPending.erase(std::remove(s_cpsPending.begin(), s_cpsPending.end(), composite), s_cpsPending.end());
    s_cpsPending.push_back(composite);
}

bool CpsIsPendingForTests(const CCpsBase* composite) {
    return std::find(s_cpsPending.begin(), s_cpsPending.end(), composite) != s_cpsPending.end();
}

void CompositePollPending() {
    // A snapshot: an update may queue its composite again, which moves it to the tail.
    const std::vector<CCpsBase*> pending = s_cpsPending;
    for (CCpsBase* composite : pending) {
        if (std::find(s_cpsPending.begin(), s_cpsPending.end(), composite) == s_cpsPending.end())
            continue;
        if (composite->Update())
            s_cpsPending.erase(std::remove(s_cpsPending.begin(), s_cpsPending.end(), composite), s_cpsPending.end());
    }
}

void CpsSetSlotItemOf(CCpsBase* c, unsigned slot, uint32_t itemId, uint16_t dye) {
    if (!CpsCheck(slot < ITEM_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)"))
        return;

    // Costume file: a worn costume replaces the armour slots by its own parts.
    const uint32_t profession = c->GetProfession();
    uint32_t costume = 0;
    if (profession >= 1 && profession <= 10) {
        if (slot == 7 || slot == 8) {
            costume = itemId ? ItemCliGetData(itemId)->fileId : 0;
        } else if (BodyPartOfSlot(slot) < 4 && c->m_slotItemId[7]) {
            const unsigned set = ConstCostumeFindBodySet(c->m_slotItemData[7].fileId, 1);
            if (set)
                costume = ConstCostumeGetBodyItem(set, BodyPartOfSlot(slot), profession);
        } else if (slot == 4 && c->m_slotItemId[8]) {
            const unsigned hat = ConstCostumeFindHatSet(c->m_slotItemData[8].fileId, 1);
            if (hat)
                costume = ConstCostumeGetHatItem(hat, profession);
        }
    }
    const bool costumeChanged = c->m_costumeFile[slot] != costume || costume != 0;
    c->m_costumeFile[slot] = costume;

    ItemData data = {};
    if (!itemId && !costume) {
        if (!c->m_slotItemId[slot] && !costumeChanged)
            return;
        c->RemoveItem(slot);
        c->m_slotItemData[slot] = ItemData{};
        c->m_slotItemId[slot] = 0;
    } else {
        if (itemId)
            data = *ItemCliGetData(itemId);
        if (costume) {
            data.flags |= CPS_COSTUME_FLAGS;
            data.fileId = costume;
            if (slot == 7 || slot == 8) {
                if (dye)
                    data.dye = dye;
            } else {
                const ItemData& from = c->m_slotItemData[slot == 4 ? 8 : 7];
                data.dye = from.dye;
                data.material = from.material;
            }
        } else if (dye) {
            data.flags |= ITEM_FLAG_CUSTOM_COLOR;
            data.dye = dye;
        }
        const ItemData& old = c->m_slotItemData[slot];
        const bool colorChanged =
            (data.flags & ITEM_FLAG_CUSTOM_COLOR) != (old.flags & ITEM_FLAG_CUSTOM_COLOR) || data.dye != old.dye;
        const bool sameItem = itemId == c->m_slotItemId[slot];
        if (sameItem && !colorChanged && !costumeChanged)
            return;
        if (sameItem && !costumeChanged) {
            c->m_slotItemData[slot] = data;
            c->RecolorItem(slot);
        } else {
            if (c->m_slotItemId[slot] || old.fileId)
                c->RemoveItem(slot);
            c->m_slotItemId[slot] = itemId;
            c->m_slotItemData[slot] = data;
            c->AddItem(slot);
        }
    }

    // Costume refresh: the parts under a costume that came or went are applied again.
    if (!costumeChanged)
        return;
    if (slot == 8) {
        CpsSetSlotItemOf(c, 4, c->m_slotItemId[4], 0);
    } else if (slot == 7) {
        for (unsigned part : s_cpsBodySlots)
            CpsSetSlotItemOf(c, part, c->m_slotItemId[part], 0);
        if (MissionCliGetNamedValue("CostumeRefreshFix", 1))
            CpsSetSlotItemOf(c, 4, c->m_slotItemId[4], 0);
    }
}

void CpsRefreshItem(uint32_t itemId) {
    if (!CpsCheck(itemId != 0, "itemId"))
        return;
    const std::vector<CCpsBase*> all = s_cpsAll;
    for (CCpsBase* c : all) {
        for (unsigned slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
            if (c->m_slotItemId[slot] != itemId)
                continue;
            ItemData data = *ItemCliGetData(itemId);
            if (c->m_costumeFile[slot]) {
                data.fileId = c->m_costumeFile[slot];
                data.flags |= CPS_COSTUME_FLAGS;
                if (slot == 4) {
                    data.dye = c->m_slotItemData[8].dye;
                    data.material = c->m_slotItemData[8].material;
                } else if (slot != 7 && slot != 8) {
                    data.dye = c->m_slotItemData[7].dye;
                    data.material = c->m_slotItemData[7].material;
                }
            }
            c->m_slotItemData[slot] = data;
            // The costume's own dye reaches the parts it puts in the other slots.
            if (slot == 7) {
                for (unsigned part : s_cpsBodySlots) {
                    if (!c->m_costumeFile[part])
                        continue;
                    c->m_slotItemData[part].dye = data.dye;
                    c->m_slotItemData[part].material = data.material;
                    c->RecolorItem(part);
                }
            } else if (slot == 8 && c->m_costumeFile[4]) {
                c->m_slotItemData[4].dye = data.dye;
                c->m_slotItemData[4].material = data.material;
                c->RecolorItem(4);
            }
            c->RecolorItem(slot);
        }
    }
}
