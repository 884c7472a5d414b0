// AvCharLook: what a character wears in its hands: the weapon state its two hand items
// give (the animation style and the weapon sound class), and equipping and unequipping
// them on its composite.
//
// Items come from the server through the item client, so an item the client does not
// report is logged and changes nothing. Game thread only.
#include "Game/AgentView/AvCharLocal.h"

#include "Base/Rtl/Log.h"
#include "Game/Composite/Composite.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Item/ItemCode.h"

using IAgentView::CCharView;

namespace {

constexpr uint8_t kNoItemType = 46;
constexpr uint8_t kShieldType = 24;
constexpr uint32_t kHolstered = 0x8000;
constexpr uint32_t kReplacementKind = 0x7FFF0000; // status bits 16..30

struct WeaponRow {
    uint8_t mainType;
    uint8_t style;
    int8_t soundClass; // -1: by the item's damage type
};
constexpr WeaponRow kWeaponRows[] = {
    {2, 2, 2}, {5, 4, 1}, {6, 6, 0}, {15, 3, 3}, {22, 7, -1}, {26, 8, -1},
    {27, 2, 7}, {28, 5, 0}, {42, 5, 0}, {32, 9, 4}, {35, 10, 5}, {36, 11, 6},
};

uint8_t HandType(uint32_t item) {
    return item && ItemCliValidate(item) ? ItemCliGetData(item)->type : kNoItemType;
}

} // namespace

void AvCharWeaponState(uint32_t mainType, uint32_t offType, uint32_t styleVariant, uint32_t damageType,
                       uint8_t* style, uint8_t* soundClass) {
    *style = 0;
    *soundClass = 0;
    for (const WeaponRow& row : kWeaponRows) {
        if (row.mainType != mainType)
            continue;
        *style = row.style;
        *soundClass = row.soundClass < 0 ? (uint8_t)AvSoundKindFromDamage(damageType) : (uint8_t)row.soundClass;
        if (mainType == 6 && styleVariant)
            *style = 3;
    }
    if (offType == kShieldType && mainType != 22 && mainType != 36)
        *style = 1;
}

// The item's modifiers 598 (the style variant of type 6) and 587 (the damage type of
// types 22 and 26) are read from the item's code when the item client reports one.
static uint32_t ItemModifier(uint32_t item, uint32_t id) {
    uint32_t count = 0;
    const uint32_t* code = item ? ItemCliGetCode(item, &count) : nullptr;
    return ItemModifierGetValue(code, id, 0);
}

void AvCharSetWeaponState(CCharView* view, uint32_t mainItem, uint32_t offItem) {
    const uint8_t mainType = HandType(mainItem), offType = HandType(offItem);
    uint8_t style = 0, soundClass = 0;
    AvCharWeaponState(mainType, offType, ItemModifier(mainItem, 598), ItemModifier(mainItem, 587), &style,
                      &soundClass);
    const bool changed = style != view->m_weaponStyle;
    view->m_weaponType = mainType;
    view->m_offhandType = offType;
    view->m_weaponItem = (uint16_t)mainItem;
    view->m_offhandItem = (uint16_t)offItem;
    view->m_weaponStyle = style;
    view->m_weaponSoundClass = soundClass;
    if (changed && (view->m_animation == AV_ANIM_IDLE || view->m_animation == AV_ANIM_ALERT_IDLE))
        view->PlayAnimation(view->ChooseRestingAnimation());
}

void AvCharSetCompositeItem(CCharView* view, uint32_t slot, uint32_t item) {
    if (view->m_composite)
        CpsSetSlotItem(view->m_composite, slot, item, 0);
    if (view->m_transformComposite && slot < 2)
        CpsSetSlotItem(view->m_transformComposite, slot, item, 0);
}

void AvCharEquip(CCharView* view, uint32_t hand, uint32_t item) {
    AvSeamRecord("AvCharEquip");
    if (!ItemCliValidate(item)) {
        AvLogCoded(LOG_ERROR, view->GetCodedName(), u"(AgentId=%d) equipped unreported item #%d", (int)view->m_agent,
                   (int)item);
        return;
    }
    if (hand < 2) {
        AvCharSetWeaponState(view, hand == 0 ? item : view->m_weaponItem, hand == 1 ? item : view->m_offhandItem);
        if (view->m_dataVisible.status & kReplacementKind) {
            AvCharApplyWeaponLook(view);
            return;
        }
        if (hand == 0 && (view->m_dataVisible.status & kHolstered)) {
            AvCharApplyHolsteredLook(view);
            return;
        }
    }
    AvCharSetCompositeItem(view, hand, item);
}

void AvCharUnequip(CCharView* view, uint32_t hand) {
    AvSeamRecord("AvCharUnequip");
    if (hand == 0 && view->m_weaponType != kNoItemType)
        AvCharSetWeaponState(view, 0, view->m_offhandItem);
    else if (hand == 1 && view->m_offhandType != kNoItemType)
        AvCharSetWeaponState(view, view->m_weaponItem, 0);
    const uint32_t status = view->m_dataVisible.status;
    if (hand < 2 && (status & kReplacementKind)) {
        AvCharApplyWeaponLook(view);
        if ((hand == 0 && !view->m_weaponItem) || (hand == 1 && !view->m_offhandItem))
            AvCharSetCompositeItem(view, hand, 0);
        return;
    }
    if (hand == 0 && (status & kHolstered)) {
        AvCharApplyHolsteredLook(view);
        if (!view->m_weaponItem)
            AvCharSetCompositeItem(view, 0, 0);
        return;
    }
    AvCharSetCompositeItem(view, hand, 0);
}

// The sound bits of an item's class flags (low 16 bits): cloth, leather, metal and the
// rest as the hit and gear sounds name them; nothing known sounds as 8.
uint32_t AvCharArmourBits(uint32_t classFlags) {
    static const uint32_t kMap[][2] = {{0x1, 0x1},   {0x80, 0x80},  {0x100, 0x100}, {0x10, 0x20},
                                       {0x8, 0x40},  {0x400, 0x4},  {0x800, 0x2},   {0x2000, 0x10},
                                       {0x4000, 0x200}};
    const uint32_t flags = classFlags & 0xFFFF;
    uint32_t bits = 0;
    for (const auto& row : kMap)
        if (flags & row[0])
            bits |= row[1];
    return bits == 0 && !(flags & 0x4000) ? 8u : bits;
}

uint32_t ArmourClass(CCharView* view, uint32_t slot) {
    AvSeamRecord("ArmourClass");
    uint32_t flags = 0;
    if (view->IsPlayer() && view->m_composite)
        flags = CpsGetItemClassFlags(view->m_composite, slot);
    else if (view->m_model)
        flags = ModelGetFileFlags(view->m_model);
    return AvCharArmourBits(flags);
}
