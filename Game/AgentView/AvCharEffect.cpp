// AvCharEffect: what happens to a character reaches its view as an effect record in the
// view's effect queue. An effect another character's action caused is attached to that
// action and waits for its trigger, so the number, the hit reaction and the bar change
// when the blow lands; the others are performed at the next frame. Here: queuing and
// attaching, performing by type, the damage presentation (number, flash, pain and impact
// sounds, spark, hit reaction), status changes, death and resurrection.
#include "Game/AgentView/AvCharLocal.h"
#include "Game/AgentView/AvGadgetLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Mission/Mission.h"

#include <bit>
#include <cmath>
#include <utility>
#include <vector>

using IAgentView::ActionChar;
using IAgentView::CCharView;
using IAgentView::EffectChar;

namespace {

// Effect types.
enum : uint32_t {
    kEffAura = 0,
    kEffPulse = 1,
    // Args: source agent, health change as float bits (a fraction of the bar's maximum, negative
    // for a loss), change to add to the bar as float bits, skill, kind word. The marks below are
    // or-ed into that last word.
    kEffDamage = 2,
    kEffTag = 3,
    kEffText = 4,
    kEffTextKind = 5,
    kEffLevel = 6,
    kEffAttackResult = 7,
    kEffAllegiance = 8,
    kEffModel = 9,
    kEffGround = 10,
    // Args: source agent, stat, change and applied change as float bits, skill, flags. The order
    // differs from the damage effect, where the skill and kind come one word earlier.
    kEffStat = 11,
    kEffCap = 12,
    kEffNumber = 13,
    kEffMax = 14,
    kEffRate = 15,
    kEffEnergy = 16,
    kEffStatus = 17,
    kEffStatusUpdate = 18,
    kEffChannel = 19,
    kEffTypes = 20,
};

// Marks a damage effect's kind word carries besides the server's kind bits.
constexpr uint32_t kEffKindHeavy = 0x1;
// Skips FloatingNumber, and that function also moves the health bar, so a damage effect with this
// bit leaves the bar alone as well.
constexpr uint32_t kEffKindNoNumber = 0x2;
// Set by MarkFatal on the last blow before a death or channel. Impact then leaves out the hit
// reaction, which would otherwise blend into what follows.
constexpr uint32_t kEffFatal = 0x10000;
// Set once AvCharPlayActionImpacts has shown the blow, so PerformDamage does not play the same
// impact a second time.
constexpr uint32_t kEffImpactPlayed = 0x20000;
// Silences just the hit sound in Impact; the spark and the hit reaction still play.
constexpr uint32_t kEffNoHitSound = 0x40000;
// Tells Impact that its damageType argument is filled in, so the sound kind comes from it and not
// from the attacker's weapon.
constexpr uint32_t kEffDamageType = 0x80000;

constexpr uint32_t kEffMsgPulse = 0x10000072;
constexpr uint32_t kEffMsgTag = 0x1000000A;
constexpr uint32_t kEffMsgOwnDamage = 0x1000000B;
constexpr uint32_t kEffMsgHiddenNumber = 0x1000001F;
constexpr uint32_t kEffMsgResurrected = 0x1000008C;

constexpr uint32_t kEffColourHeal = 0xFF00FFFF;
constexpr uint32_t kEffColourFriendly = 0xFFFF8080;
constexpr uint32_t kEffColourHostile = 0xFFFFFF00;
constexpr uint32_t kEffAllegianceHostile = 3;
constexpr uint32_t kEffAllegianceAlly = 1;

constexpr uint32_t kEffLevelFile = 9190;
constexpr uint32_t kEffEnergyFile = 9185;
constexpr uint32_t kEffHurtFile = 9182;
constexpr uint32_t kEffStatusModelFile = 195371;
constexpr uint32_t kEffModeFile = 14930;
// Indexed by ImpactSpark's kind: 0 for a plain hit, 1 for attack result 0, 2 for a heavy hit.
constexpr uint32_t kEffSparkFiles[3] = {9172, 284021, 80843};
constexpr uint32_t kEffHitFlashVariant = 8;
constexpr float kEffHitFlashSeconds = 0.15f;
constexpr uint32_t kEffAnimHit = 53;
constexpr uint32_t kEffAnimHitSitting = 54;
constexpr uint32_t kEffAnimRise = 34;
constexpr uint32_t kEffWeaponBits = 0x7FFF0000;
constexpr uint32_t kEffHolsterBit = 0x8000;

void EffBroadcast(uint32_t id, const uint32_t* words) {
    FrameBroadcastMessage(id, words, nullptr);
}

// Agent 0 is rejected first: with no controlled agent, two zeros would otherwise compare equal.
bool EffIsControlled(AgentId agent) {
    return agent && agent == ManagerGetControlledAgent();
}

// The view an effect lands on: the agent's character view, the null view for agent 0.
CCharView* EffTarget(AgentId agent) {
    return agent ? AvCharFind(agent) : AvCharNullView();
}

// A body slot drawn as the armour pieces are weighted: torso three times, legs twice.
uint32_t EffRandomBodySlot() {
    static const uint32_t kSlots[8] = {2, 2, 2, 3, 3, 4, 5, 6};
    return kSlots[RandomGet() & 7];
}

// A status effect counts when its new status word has the dead bit, whether or not the view is
// dead already; a channel counts whatever its args.
bool EffEndsLife(const EffectChar* effect) {
    return ((effect->type == kEffStatus || effect->type == kEffStatusUpdate) &&
            (effect->args[0] & CHAR_STATUS_DEAD)) ||
           effect->type == kEffChannel;
}

// The flag keeps one flash at a time: a hit during a running flash neither adds the variant again
// nor extends the 0.15 seconds. The start is skipped while selection is disabled.
void EffStartHitFlash(CCharView* view) {
    if (!ManagerSelectIsEnabled() || (view->m_charFlags & AV_CHAR_HIT_FLASH))
        return;
    view->m_charFlags |= AV_CHAR_HIT_FLASH;
    if (view->m_model)
        ModelAddMaterialVariant(view->m_model, kEffHitFlashVariant);
    view->SetTrigger(kEffHitFlashSeconds, AV_TRIG_HIT_FLASH_END, 0, 0);
}

// Also reached before the time is up, from Die, so the pending end trigger is removed too; left in
// place, it could cut short a flash started later.
void EffEndHitFlash(CCharView* view) {
    if (!(view->m_charFlags & AV_CHAR_HIT_FLASH))
        return;
    view->m_charFlags &= ~AV_CHAR_HIT_FLASH;
    if (view->m_model)
        ModelRemoveMaterialVariant(view->m_model, kEffHitFlashVariant);
    view->RemoveTrigger(AV_TRIG_HIT_FLASH_END);
}

// The value is first brought down to the cap, so the change starts from what the bar can show.
// What CharClampAdd reports through its last argument is not used.
void EffClampAddHealth(CCharView* view, float applied) {
    AvStatBar& bar = view->m_dataVisible.bar[AV_CHAR_STAT_HEALTH];
    float ignored = 0.0f;
    bar.value = CharClampAdd(std::min(bar.cap, bar.value), applied, &ignored);
}

// Posts the number and broadcasts for the local player's own blows and wounds or for an observed
// agent, but moves the bar for all views. In flags, bit 0x2 marks a heal.
void FloatingNumber(CCharView* view, AgentId source, float delta, float applied, uint32_t skill, uint32_t flags) {
    const AgentId controlled = ManagerGetControlledAgent();
    const bool observer = view->m_agent == controlled && ManagerIsObserving();
    const CCharView* sourceView = source ? AvCharFind(source) : nullptr;
    const bool local = (view->m_charFlags & AV_CHAR_LOCAL_PLAYER) ||
                       (sourceView && (sourceView->m_charFlags & AV_CHAR_LOCAL_PLAYER));
    if (local || observer) {
        // delta is a fraction of the maximum: with a maximum of 480 and a delta of -0.1 the amount
        // is -48.
        const float points = (float)view->m_dataVisible.bar[AV_CHAR_STAT_HEALTH].max * delta;
        const int32_t amount = (int32_t)std::lround(points);
        uint32_t colour;
        if (flags & 2)
            colour = kEffColourHeal;
        else if (observer || view->m_allegiance != kEffAllegianceHostile)
            colour = kEffColourFriendly;
        else
            colour = kEffColourHostile;
        // An amount that rounds to zero has no sign of its own, so the heal bit decides: 1 for a
        // heal, 0 for a loss. A tiny loss thus still goes out as 0 points.
        const uint32_t sign = amount > 0 ? 1u : amount < 0 ? 0u : (flags >> 1) & 1u;
        // The message carries the loss as a positive count, so an amount of -48 is sent as 48.
        // Heals and hits on hostile views are left out unless the view is being observed.
        if ((observer || colour == kEffColourFriendly) && sign == 0) {
            const uint32_t words[2] = {(uint32_t)-amount, skill};
            EffBroadcast(kEffMsgOwnDamage, words);
        }
        // A fully transparent view gets no number over it; for a friendly one that is not being
        // observed, a message goes out in its place.
        if (view->CAgentView::m_alpha != 0) {
            // A health change is a number of kind 0: the view picks its look from the
            // sign and the source; the colour above is for the broadcasts only.
            if (skill)
                view->PostSkillFloatNumber(skill, (uint32_t)amount, source, 0);
            else
                view->PostFloatNumber((uint32_t)amount, source, 0);
        } else if (colour == kEffColourFriendly && !observer) {
            const uint32_t words[2] = {kEffColourFriendly, 1};
            EffBroadcast(kEffMsgHiddenNumber, words);
        }
    }
    // Die has emptied a dead view's bars, and a change performed after it must not refill them.
    if (!view->m_dataVisible.TestStatus(CHAR_STATUS_DEAD))
        EffClampAddHealth(view, applied);
}

void PerformDamage(CCharView* view, EffectChar* effect) {
    const AgentId source = effect->args[0];
    const float delta = std::bit_cast<float>(effect->args[1]), applied = std::bit_cast<float>(effect->args[2]);
    const uint32_t skill = effect->args[3], kind = effect->args[4];
    if (!(kind & kEffKindNoNumber)) {
        // The amount is the server's: a positive one is logged and shown as given.
        if (delta > 0.0f)
            AvLogCoded(LOG_ERROR, view->GetCodedName(), u"damage.amount <= 0");
        FloatingNumber(view, source, delta, applied, skill, kind & kEffKindHeavy);
    }
    EffStartHitFlash(view);
    view->SetAlert();
    // The threshold grows with the blow: a loss of a tenth of the maximum gives 0.2, a loss of
    // half gives 1.0. For a positive delta it is negative.
    if (delta != 0.0f && RandomGetFloat() < -2.0f * delta) {
        // The larger the loss, the higher the index: -0.6 picks 4, -0.3 picks 3, -0.1 picks 2. The
        // tests run from the heaviest down, as -0.6 would pass the second one too.
        const uint32_t index = delta <= -0.5f ? 4u : delta <= -0.25f ? 3u : 2u;
        AvSoundPlayModelKey(view->m_model, index, view->m_position, EffIsControlled(view->m_agent));
    }
    const ActionChar* action = effect->action;
    CCharView* attacker = action ? AvCharFind(action->agent) : nullptr;
    // Without an action, or when the acting agent has no view, the damage ends here: the victim's
    // number, flash and pain sound have been handled, but there is no blow to play.
    if (!attacker)
        return;
    attacker->SetAlert();
    // Only a blow between an ally and a non-ally counts as combat for the music.
    if (attacker->IsAlly() != view->IsAlly())
        AvMusicNoteCombat();
    uint32_t flags = kind, damageType = 0;
    if (action->code == AV_ACT_SKILL_EXECUTE)
        flags |= kEffNoHitSound;
    // For a projectile the action's second arg holds the damage type. AvCharPlayActionImpacts
    // builds its flags the same way, so a change here belongs there too.
    if (action->code == AV_ACT_PROJECTILE_WAIT) {
        flags |= kEffDamageType;
        damageType = action->args[1];
    }
    if (!(kind & kEffImpactPlayed))
        Impact(attacker, view->m_agent, flags, damageType);
}

// Bit 0 of the flags keeps the change itself quiet: for energy the bar is not moved, for health
// neither number nor bar change is made. The effect file starts either way. A stat other than
// energy or health does nothing.
void PerformStat(CCharView* view, EffectChar* effect) {
    const AgentId source = effect->args[0];
    const uint32_t stat = effect->args[1], flags = effect->args[5], skill = effect->args[4];
    const float delta = std::bit_cast<float>(effect->args[2]), applied = std::bit_cast<float>(effect->args[3]);
    const bool controlled = EffIsControlled(view->m_agent);
    if (stat == AV_CHAR_STAT_ENERGY) {
        if (!(flags & 1)) {
            AvStatBar& bar = view->m_dataVisible.bar[AV_CHAR_STAT_ENERGY];
            float ignored = 0.0f;
            bar.value = CharClampAdd(std::min(bar.cap, bar.value), applied, &ignored);
        }
        StartEffectFile(view, kEffEnergyFile);
        AvCharTrace("effect file %u agent %u variant %u", kEffEnergyFile, view->m_agent, controlled ? 4u : 6u);
        return;
    }
    if (stat != AV_CHAR_STAT_HEALTH)
        return;
    // A heal and a zero change both keep the energy file; only a loss switches to the hurt file,
    // the flash and the alert. The 2 is the heal bit FloatingNumber reads.
    uint32_t numberFlags = 0, file = kEffEnergyFile;
    if (delta > 0.0f) {
        numberFlags = 2;
    } else if (delta < 0.0f) {
        view->SetAlert();
        EffStartHitFlash(view);
        file = kEffHurtFile;
    }
    if (!(flags & 1))
        FloatingNumber(view, source, delta, applied, skill, numberFlags);
    StartEffectFile(view, file);
    const bool variant = controlled || EffIsControlled(source);
    AvCharTrace("effect file %u agent %u variant %u", file, view->m_agent, variant ? 4u : 0u);
}

// The view here is the one attacked. The attacker whose sound plays comes from the action, while
// the spark and the text go by the attacker id in the args, so the text can appear even without an
// action.
void PerformAttackResult(CCharView* view, EffectChar* effect) {
    const AgentId attackerId = effect->args[0];
    const uint32_t result = effect->args[1];
    view->SetAlert();
    CCharView* attacker = effect->action ? AvCharFind(effect->action->agent) : nullptr;
    if (attacker) {
        attacker->SetAlert();
        const bool forced = EffIsControlled(view->m_agent) || EffIsControlled(attacker->m_agent);
        AvSoundPlayScripted(attacker->m_weaponSoundClass, ArmourClass(view, EffRandomBodySlot()), result,
                            view->m_position, forced);
        if (result == 0)
            ImpactSpark(view, attackerId, 1);
    }
    if (EffIsControlled(attackerId)) {
        // Results from 5 up share the last entry: result 2 shows text 475, results 5 and 9 both
        // show 480.
        static const uint32_t kResultText[6] = {471, 473, 475, 476, 478, 480};
        view->PostFloatModelText(kResultText[result < 5 ? result : 5], kEffColourHostile, 0, 0);
    }
}

void Die(CCharView* view) {
    // The status is the server's: a death the view already shows is logged and shown again.
    if (view->m_dataVisible.TestStatus(CHAR_STATUS_DEAD))
        AvLogCoded(LOG_ERROR, view->GetCodedName(),
                   u"(status & CHAR_STATUS_DEAD) != m_dataVisible.TestStatus(CHAR_STATUS_DEAD)");
    // Set ahead of ChangeStatus, which stores the full word only at its end, so the steps below
    // already run on a view marked dead.
    view->m_dataVisible.status |= CHAR_STATUS_DEAD;
    // The rates go to zero with the values, so that no regeneration is left on a dead character's
    // bars.
    for (AvStatBar& bar : view->m_dataVisible.bar) {
        bar.value = 0.0f;
        bar.rate = 0.0f;
    }
    if (view->m_allegiance != kEffAllegianceAlly)
        AvSelectOnAgentRemoved(view->m_agent, false);
    AvCharFadeLinks(view, 1);
    EffEndHitFlash(view);
    // Resurrect undoes this with AvCharRetakeItems under the same test; the two conditions must
    // stay matched, or weapons would be dropped and not taken back.
    if (!view->IsPlayer())
        AvCharDropWeapons(view);
    // Items reserved for this agent by AvReserveItemView have waited for this moment; their
    // entries leave the list as they appear.
    AvCharRevealReservedItems(view->m_agent);
    view->m_animFlags &= ~AV_ANIM_QUEUE_BLOCKED;
    view->m_charFlags |= AV_CHAR_DEATH_PENDING;
    if (Ghost* water = GhostFindWaterEffect(view->m_agent))
        GhostDestroy(water);
    AvCharApplyWeaponLook(view);
    AvCharTrace("death agent %u", view->m_agent);
}

void Resurrect(CCharView* view) {
    // The dead bit still stands in the visible status here: the bar itself is read.
    const AvStatBar& health = view->m_dataVisible.bar[AV_CHAR_STAT_HEALTH];
    if (std::min(health.value, health.cap) != 0.0f)
        AvLogCoded(LOG_ERROR, view->GetCodedName(), u"Health non-zero on resurrect");
    if (!view->IsPlayer())
        AvCharRetakeItems(view);
    const uint32_t mission = AvMapGetMissionType();
    if (view->IsPlayer() && (mission == 3 || mission == 19))
        AvCharLinkEffectFile(view, 2, 0, kEffModeFile, true);
    // Both flags go together: DEATH_PENDING was set by Die and may still stand if the character is
    // raised early.
    view->m_charFlags &= ~(AV_CHAR_DEAD | AV_CHAR_DEATH_PENDING);
    view->SetGroundAligned(false);
    ManagerApplyLabelMasks(view);
    view->ApplyMarkerColour();
    ShadowFade(view, 0.0f);
    view->PlayAnimation(kEffAnimRise);
    if (EffIsControlled(view->m_agent)) {
        const uint32_t words[1] = {view->m_agent};
        EffBroadcast(kEffMsgResurrected, words);
    }
    view->OnFlagsChanged(view->m_flags, view->m_flags, true);
    AvSelectRefreshAgent(view->m_agent);
    AvCharApplyWeaponLook(view);
    AvCharTrace("resurrect agent %u", view->m_agent);
}

// Acts only on bits that differ from the status the view shows, so repeating a status does nothing
// and sends no message. Death and resurrection come first, then the animation, the looks and the
// broadcast.
void ChangeStatus(CCharView* view, uint32_t status) {
    const uint32_t old = view->m_dataVisible.status;
    // An old status of 0x10 and a new one of 0x8010 leave 0x8000, so of the steps below keyed to
    // weapon or holster bits just the holstered look is applied.
    const uint32_t changed = old ^ status;
    if (!changed)
        return;
    if ((changed & AV_STATUS_VARIANT3) && view->m_model) {
        if (status & AV_STATUS_VARIANT3)
            ModelAddMaterialVariant(view->m_model, 3);
        else
            ModelRemoveMaterialVariant(view->m_model, 3);
    }
    if (changed & CHAR_STATUS_DEAD) {
        if (status & CHAR_STATUS_DEAD)
            Die(view);
        else
            Resurrect(view);
    }
    view->PlayStatusAnimation(old, status);
    if (changed & kEffWeaponBits) {
        AvCharApplyWeaponLook(view);
        AvCharApplyHolsteredLook(view);
    }
    if (changed & kEffHolsterBit)
        AvCharApplyHolsteredLook(view);
    if (changed & AV_STATUS_EFFECT_MODEL)
        AvCharLinkEffectFile(view, 6, 0, kEffStatusModelFile, (status & AV_STATUS_EFFECT_MODEL) != 0);
    // Stored last: until here the view holds the old word, apart from the dead bit that Die sets
    // itself. A step moved above this line that reads the view's status sees the old one.
    view->m_dataVisible.status = status;
    // Receivers get the new values and the changed bits, both cut to the mask; a change outside
    // the mask is stored without a message.
    if (changed & AV_CHAR_STATUS_NOTIFY_MASK) {
        const uint32_t words[3] = {view->m_agent, status & AV_CHAR_STATUS_NOTIFY_MASK,
                                   changed & AV_CHAR_STATUS_NOTIFY_MASK};
        EffBroadcast(AV_MSG_CHAR_STATUS, words);
    }
}

// The meaning of the args depends on the type, and floats travel as raw bits. The record stays
// owned by the caller, so nothing here may keep a pointer to it or to p.
void PerformEffect(CCharView* view, EffectChar* effect) {
    AvCharTrace("effect %u agent %u", effect->type, effect->agent);
    const uint32_t* p = effect->args;
    switch (effect->type) {
    case kEffAura:
        AvCharLinkEffectFile(view, 1, p[0], 0, p[1] != 0);
        break;
    case kEffPulse: {
        const uint32_t words[3] = {std::bit_cast<uint32_t>(16.0f), std::bit_cast<uint32_t>(0.25f), view->m_agent};
        EffBroadcast(kEffMsgPulse, words);
        break;
    }
    case kEffDamage:
        PerformDamage(view, effect);
        break;
    case kEffTag: {
        view->m_tag = (uint8_t)p[0];
        const uint32_t words[2] = {view->m_agent, p[0]};
        EffBroadcast(kEffMsgTag, words);
        break;
    }
    case kEffText:
        view->PostFloatText(0xFF00FF00, TextMakeCoded(1149), &p[0], 0, 0);
        break;
    case kEffTextKind: {
        static const uint32_t kColours[4] = {0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96};
        // A kind past the table is drawn white: kind 2 gives 0xFFFADC46, kind 4 gives 0xFFFFFFFF.
        view->PostFloatText(p[0] < 4 ? kColours[p[0]] : 0xFFFFFFFF, TextMakeCoded(1150), &p[1], 0, 0);
        break;
    }
    case kEffLevel: {
        view->m_dataVisible.level = (uint8_t)p[0];
        StartEffectFile(view, kEffLevelFile);
        const uint32_t words[2] = {view->m_agent, p[0]};
        EffBroadcast(AV_MSG_CHAR_LEVEL, words);
        break;
    }
    case kEffAttackResult:
        PerformAttackResult(view, effect);
        break;
    case kEffAllegiance:
        // The new value goes in first, so the selection refresh and the marker colour run with it
        // in place.
        view->m_allegiance = (uint8_t)p[0];
        AvSelectRefreshAgent(view->m_agent);
        view->ApplyMarkerColour();
        break;
    case kEffModel:
        AvCharStartEffect(view, p[0], p[1]);
        break;
    case kEffGround:
        AvCharStartGroundEffect(p);
        break;
    case kEffStat:
        PerformStat(view, effect);
        break;
    case kEffCap: {
        // The mask keeps the index to bar 0 or 1 whatever the message says: a selector of 3 lands
        // on bar 1.
        AvStatBar& bar = view->m_dataVisible.bar[p[0] & 1];
        bar.cap = std::bit_cast<float>(p[1]);
        bar.capRate = std::bit_cast<float>(p[2]);
        break;
    }
    case kEffNumber:
        view->PostFloatNumber(p[1], view->m_agent, 1); // p1 points, kind 1
        break;
    case kEffMax: {
        AvStatBar& bar = view->m_dataVisible.bar[p[0] & 1];
        // On a dead view only the maximum is written, without the adjustment CharBarSetMax makes
        // to a living one's bar.
        if (view->m_dataVisible.TestStatus(CHAR_STATUS_DEAD))
            bar.max = p[1];
        else
            CharBarSetMax(&bar, p[1]);
        if (AvMapGetKind() != 1)
            bar.value = 1.0f;
        break;
    }
    case kEffRate:
        view->m_dataVisible.bar[p[0] & 1].rate = std::bit_cast<float>(p[1]);
        break;
    case kEffEnergy: {
        // Despite the type's name, the selector can pick either of the two bars. No number, flash
        // or effect file goes with this change.
        AvStatBar& bar = view->m_dataVisible.bar[p[0] & 1];
        float ignored = 0.0f;
        bar.value = CharClampAdd(std::min(bar.cap, bar.value), std::bit_cast<float>(p[1]), &ignored);
        break;
    }
    case kEffStatus:
    case kEffStatusUpdate:
        ChangeStatus(view, p[0]);
        break;
    case kEffChannel:
        view->PlayChannel(std::bit_cast<float>(p[0]));
        break;
    default:
        break; // types past the table are released unperformed
    }
}

// Performs and releases the effect.
void PerformAndRelease(CCharView* view, EffectChar* effect) {
    // Perform first, as the args and the action are read from the record. The loops that fetch
    // Head() again rely on the record having left the queue once it is freed.
    PerformEffect(view, effect);
    EffectCharFree(effect);
}

// The last damage effect before `end` (the whole list when null) becomes fatal when a
// death or a channel follows it there.
template <typename Next>
void MarkFatal(EffectChar* head, const EffectChar* end, Next next) {
    // In damage A, damage B, death, only B is marked. In damage A, death, damage B nothing is: B
    // becomes the candidate and no death follows it.
    EffectChar* damage = nullptr;
    bool ends = false;
    for (EffectChar* effect = head; effect; effect = next(effect)) {
        if (effect->type == kEffDamage) {
            damage = effect;
            ends = false;
        } else if (damage && EffEndsLife(effect)) {
            ends = true;
        }
        // Tested after the effect has been looked at, so `end` itself counts and may be the very
        // death that makes the blow fatal.
        if (effect == end)
            break;
    }
    if (damage && ends)
        damage->args[4] |= kEffFatal;
}

} // namespace

// ---- the view's queue ----------------------------------------------------------------------------
namespace IAgentView {

// An effect can sit in two lists at once: this view's queue, which keeps the order of showing, and
// the causing action's list, which decides when. The link pair holds an action code and the acting
// agent; if either finds no match, the effect stays unattached and ready.
void CCharView::QueueEffect(uint32_t type, const uint32_t* args, unsigned count) {
    EffectChar* effect = EffectCharAlloc();
    effect->type = type;
    effect->agent = m_agent;
    // Words beyond the record's size are dropped.
    for (unsigned i = 0; i < count && i < AV_RECORD_WORDS; ++i)
        effect->args[i] = args[i];
    m_effectQueue.LinkBefore(effect);
    uint32_t pair[2];
    AvCharGetLinkPair(pair);
    CCharView* owner = pair[1] ? AvCharFind(pair[1]) : nullptr;
    if (!owner)
        return;
    // Searched from the tail, so when several queued actions share the code the newest one takes
    // the effect.
    for (ActionChar* action = owner->m_actionQueue.Tail(); action; action = owner->m_actionQueue.Prev(action)) {
        if (action->code == pair[0]) {
            effect->action = action;
            action->effects.LinkBefore(effect);
            return;
        }
    }
}

// Stops at the first effect that waits for an action, and those behind it wait too, even
// unattached ones. With a level change, an attached damage and a tag queued, only the level change
// is performed. The early return also skips the bar copy, which would otherwise show the loss
// before the blow lands.
void CCharView::PerformReadyEffects() {
    while (EffectChar* effect = m_effectQueue.Head()) {
        if (effect->action)
            return;
        PerformAndRelease(this, effect);
    }
    // Nothing left to show: the bars follow the data (regeneration included).
    if (m_data) {
        for (unsigned stat = 0; stat < AV_CHAR_STATS; ++stat) {
            const AvStatBar& bar = m_data->bar[stat];
            m_dataVisible.bar[stat].value = std::min(bar.cap, bar.value);
        }
    }
}

// Does not wait for actions: attached effects are performed as well. The closing call then finds
// the queue empty and brings the bars up to the data.
void CCharView::PerformAllEffects() {
    while (EffectChar* effect = m_effectQueue.Head())
        PerformAndRelease(this, effect);
    PerformReadyEffects();
}

} // namespace IAgentView

// To keep each target's order, everything queued ahead of the action's effect is performed with
// it, including effects that wait for other actions. If the queue holds X from another action and
// then this action's Y, both play now. Each pass frees the head of the action's list, so the loop
// ends.
void PerformActionEffects(ActionChar* action) {
    while (EffectChar* effect = action->effects.Head()) {
        CCharView* target = EffTarget(effect->agent);
        // A target whose view is gone, or whose queue no longer holds the effect, has nowhere to
        // show it; the record is still freed so the loop moves on.
        if (!target || !target->m_effectQueue.IsLinked(effect)) {
            EffectCharFree(effect);
            continue;
        }
        // Marked before anything is performed: once the damage is released, a death found later in
        // the queue could no longer suppress its hit reaction.
        MarkFatal(target->m_effectQueue.Head(), effect,
                  [target](EffectChar* e) { return target->m_effectQueue.Next(e); });
        while (EffectChar* head = target->m_effectQueue.Head()) {
            // Compared before the release, since afterwards `head` points to a freed record.
            const bool last = head == effect;
            PerformAndRelease(target, head);
            if (last)
                break;
        }
        // Unattached effects that stood behind this one are free to go now, and the bars catch up
        // if the queue is empty.
        target->PerformReadyEffects();
    }
}

// Shows the blow before the damage is performed: sound, spark and reaction come now, the number
// and bar later through PerformDamage. An action with no damage effect plays nothing.
void AvCharPlayActionImpacts(CCharView* attacker, ActionChar* action) {
    MarkFatal(action->effects.Head(), nullptr, [action](EffectChar* e) { return action->effects.Next(e); });
    EffectChar* damage = nullptr;
    // The last damage effect wins. If the action struck three targets, the first two have their
    // impact played by PerformDamage.
    for (EffectChar* effect = action->effects.Head(); effect; effect = action->effects.Next(effect))
        if (effect->type == kEffDamage)
            damage = effect;
    if (!damage)
        return;
    uint32_t flags = damage->args[4], damageType = 0;
    if (action->code == AV_ACT_SKILL_EXECUTE)
        flags |= kEffNoHitSound;
    if (action->code == AV_ACT_PROJECTILE_WAIT) {
        flags |= kEffDamageType;
        damageType = action->args[1];
    }
    Impact(attacker, damage->agent, flags, damageType);
    damage->args[4] |= kEffImpactPlayed;
    // The pointer field carries an agent id here, not an address: it must be cast back and never
    // dereferenced.
    if (IAgentView::CTrigger* end = attacker->FindTrigger(AV_TRIG_ATTACK_END))
        end->m_owner = (void*)(uintptr_t)damage->agent;
}

// Plays the sound, then the spark, then the hit reaction, each with its own conditions. Either
// view may be missing, and then nothing is played.
void Impact(CCharView* attacker, AgentId targetAgent, uint32_t flags, uint32_t damageType) {
    CCharView* target = AvCharFind(targetAgent);
    if (!target || !attacker)
        return;
    AvCharTrace("impact agent %u on %u flags 0x%x", attacker->m_agent, targetAgent, flags);
    const bool heavy = (flags & kEffKindHeavy) != 0;
    const bool forced = EffIsControlled(attacker->m_agent) || EffIsControlled(targetAgent);
    if (!(flags & kEffNoHitSound)) {
        const uint32_t kind =
            (flags & kEffDamageType) ? AvSoundKindFromDamage(damageType) : (uint32_t)attacker->m_weaponSoundClass;
        const uint8_t style = attacker->m_weaponStyle;
        const float radius =
            EffIsControlled(attacker->m_agent) && (style == 4 || style == 7 || style == 8) ? 2000.0f : 0.0f;
        // Taken from the data and not from the visible bar, which may still lag behind: a killing
        // blow can count as down before the view shows the death.
        bool down = false;
        if (target->m_data) {
            const AvStatBar& bar = target->m_data->bar[AV_CHAR_STAT_HEALTH];
            down = std::min(bar.value, bar.cap) <= 0.0f;
        }
        AvSoundPlayHit(attacker->m_model, kind, ArmourClass(target, EffRandomBodySlot()), target->m_position, radius,
                       heavy, down, forced);
    }
    ImpactSpark(target, attacker->m_agent, heavy ? 2 : 0);
    // No flinch over a fatal blow, a running channel or a dead body. The sound and spark above
    // have already played.
    if ((flags & kEffFatal) || (target->m_animFlags & AV_ANIM_CHANNEL) || target->IsDead())
        return;
    uint32_t id = 0;
    int32_t index = -1;
    const uint32_t animation = target->m_dataVisible.TestStatus(AV_STATUS_SITTING) ? kEffAnimHitSitting : kEffAnimHit;
    // A model without this animation, or a view without a model, simply shows no reaction.
    if (!target->LookupSequence(animation, &id, &index) || index < 0 || !target->m_model)
        return;
    if (heavy)
        ModelBlendSequence(target->m_model, (unsigned)index, 0.0f, 0.4f, 0.1f, 0.3f, 0.8f);
    else
        ModelBlendSequence(target->m_model, (unsigned)index, 0.0f, 0.25f, 0.05f, 0.2f, 0.5f);
    AvCharTrace("hit reaction agent %u%s", targetAgent, heavy ? " heavy" : "");
}

// Places the spark on the side of the target that faces the attacker. A kind above 2 would read
// past the spark file table, so it is turned away.
void ImpactSpark(CCharView* target, AgentId attackerAgent, uint32_t kind) {
    CCharView* attacker = AvCharFind(attackerAgent);
    if (!attacker || kind > 2)
        return;
    float dx = attacker->m_position.x - target->m_position.x, dy = attacker->m_position.y - target->m_position.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Two characters on the same spot give no direction and would divide by zero; the spark then
    // goes out along +x.
    if (length > 0.0f) {
        dx /= length;
        dy /= length;
    } else {
        dx = 1.0f;
        dy = 0.0f;
    }
    // Half the radius out from the centre: for a radius of 40 and a height of 80, the spark sits
    // 20 units towards the attacker and 36 above the feet.
    const float out = target->Radius() * 0.5f;
    // z grows downward: the spark stands above the feet.
    const MathVec3 at = {target->m_position.x + dx * out, target->m_position.y + dy * out,
                         target->m_position.z - target->Height() * 0.45f};
    const bool controlled = EffIsControlled(attackerAgent) || EffIsControlled(target->m_agent);
    AvCharStartEffectAt(kEffSparkFiles[kind], at, controlled ? 4u : 0u);
    AvCharTrace("spark %u at %.1f %.1f %.1f", kEffSparkFiles[kind], (double)at.x, (double)at.y, (double)at.z);
}

void AvCharEndHitFlash(CCharView* view) {
    EffEndHitFlash(view);
}

// ---- reserved item views -------------------------------------------------------------------------
namespace {

// {item view agent, owner agent}: item views that wait for their owner's pick-up or death.
std::vector<std::pair<AgentId, AgentId>>* s_reservedItems;

} // namespace

void AvReserveItemView(AgentId owner, AgentId item) {
    // A gadget's reservations are the gadget views': the item drops when it opens.
    if (GadgetViewFind(owner)) {
        ItemViewsSkipDrop(item);
        GadgetViewLinkItem(item, owner);
        return;
    }
    // An owner with no view could not reveal the item through its death, so the item is not
    // reserved at all.
    if (!AvCharFind(owner))
        return;
    AvItemReserve(item);
    if (!s_reservedItems)
        s_reservedItems = new std::vector<std::pair<AgentId, AgentId>>();
    s_reservedItems->push_back({item, owner});
}

void AvCharRevealReservedItems(AgentId owner) {
    if (!s_reservedItems)
        return;
    // The index moves on only past other owners' entries: after an erase the next entry has slid
    // into the same place.
    for (size_t i = 0; i < s_reservedItems->size();) {
        if ((*s_reservedItems)[i].second != owner) {
            ++i;
            continue;
        }
        // The id is copied and the entry erased before the item appears, so a call from there that
        // touches the list finds it consistent.
        const AgentId item = (*s_reservedItems)[i].first;
        s_reservedItems->erase(s_reservedItems->begin() + (ptrdiff_t)i);
        AvItemAppear(item);
    }
}

unsigned AvCharReservedItemCount() {
    return s_reservedItems ? (unsigned)s_reservedItems->size() : 0;
}

void AvCharEffectsShutdown() {
    delete s_reservedItems;
    // Null means no reservations to the other functions here, and a later reservation allocates
    // the list anew.
    s_reservedItems = nullptr;
}

// ---- the API's effect rows -----------------------------------------------------------------------
namespace {

// An agent without a view gets no effect. The list must fit in AV_RECORD_WORDS, as the copy below
// does not check.
void EffQueue(AgentId agent, uint32_t type, std::initializer_list<uint32_t> words) {
    CCharView* view = AvCharFind(agent);
    if (!view)
        return;
    uint32_t args[AV_RECORD_WORDS] = {};
    unsigned n = 0;
    for (uint32_t word : words)
        args[n++] = word;
    view->QueueEffect(type, args, n);
}

} // namespace

void AvCharEffAura(AgentId agent, uint32_t aura, bool on) {
    EffQueue(agent, kEffAura, {aura, on ? 1u : 0u});
}

void AvCharEffPulse(AgentId agent) {
    EffQueue(agent, kEffPulse, {});
}

// At most one tag change waits in the queue: an older one is taken out first. A nonzero value is
// queued behind the other effects, while zero clears the tag at once.
void AvCharSetTag(AgentId agent, uint32_t value) {
    CCharView* view = AvCharFind(agent);
    if (!view)
        return;
    for (EffectChar* effect = view->m_effectQueue.Head(); effect; effect = view->m_effectQueue.Next(effect)) {
        if (effect->type == kEffTag) {
            // The loop must stop here, because Next on a freed record would be invalid.
            EffectCharFree(effect);
            break;
        }
    }
    if (value) {
        EffQueue(agent, kEffTag, {value});
        return;
    }
    view->m_tag = 0;
    const uint32_t words[2] = {agent, 0};
    EffBroadcast(kEffMsgTag, words);
}

void AvCharEffText(AgentId agent, uint32_t value) {
    EffQueue(agent, kEffText, {value});
}

void AvCharEffTextKind(AgentId agent, uint32_t kind, uint32_t value) {
    EffQueue(agent, kEffTextKind, {kind, value});
}

void AvCharEffAttackResult(AgentId agent, AgentId attacker, uint32_t result) {
    EffQueue(agent, kEffAttackResult, {attacker, result});
}

void AvCharSetAllegiance(AgentId agent, uint8_t allegiance) {
    EffQueue(agent, kEffAllegiance, {allegiance});
}

void AvCharEffModel(AgentId agent, AgentId aim, uint32_t effect) {
    EffQueue(agent, kEffModel, {aim, effect});
}

void AvCharGroundEffect(const MapPoint& point, uint32_t effect, uint8_t scale, uint8_t option, uint32_t value) {
    CCharView* view = AvCharNullView();
    if (!view)
        return;
    // The last word packs two bytes: scale 3 and option 2 give 0x0203. AvCharStartGroundEffect
    // uses the low byte as the duration and the next as the colour.
    const uint32_t args[6] = {value, effect, std::bit_cast<uint32_t>(point.x), std::bit_cast<uint32_t>(point.y), point.plane,
                              (uint32_t)scale | (uint32_t)option << 8};
    view->QueueEffect(kEffGround, args, 6);
    // The record just queued is the tail. Unattached, it is performed at once, ahead of others
    // still waiting on the null view; attached to an action, it waits for that action.
    EffectChar* queued = view->m_effectQueue.Tail();
    if (queued && !queued->action)
        PerformAndRelease(view, queued);
}

void AvCharEffNumber(AgentId agent, uint32_t value, uint32_t points) {
    EffQueue(agent, kEffNumber, {value, points});
}

void AvCharChannel(AgentId agent, float duration) {
    EffQueue(agent, kEffChannel, {std::bit_cast<uint32_t>(duration)});
}
