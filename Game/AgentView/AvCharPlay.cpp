// AvCharPlay: what a character view shows moment by moment: the animation it plays and
// the sequence of its model behind it, the choice of the movement, idle and resting
// animations, what follows when an animation ends, fidgets, emotes, sequences chosen by
// id (dances and their effects), channelling and the postures of status changes.
//
// Guarantees: a requested sequence reaches the model at the next render only, once per
// frame however many animations were requested in between; the timing triggers of a
// sequence (its end, its footsteps) are set at that render, scaled by its play speed; a
// speed above 50 times the sequence's own is refused and 1.0 used. Game thread only.
#include "Game/AgentView/AvCharLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"

#include <cmath>
#include <cstring>

using IAgentView::ActionChar;
using IAgentView::CCharView;

namespace {

// Both limits are compared with the cosine between facing and velocity, so they cut the half
// circle into sectors centred on 0, 45, 90, 135 and 180 degrees.
constexpr float kPlayCosAhead = 0.92388f;  // cos 22.5 degrees
constexpr float kPlayCosSide = 0.382683f;  // cos 67.5 degrees
constexpr float kPlayScaleLimit = 50.0f;
constexpr float kPlayRunSquared = 22500.0f;  // 150 units a second
constexpr float kPlayFastSquared = 99225.0f; // 315
constexpr uint32_t kPlayStatusSlowWalk = 0x8;
constexpr uint32_t kPlayClassFidgetsRarely = 0x200;
constexpr uint32_t kPlayClassCombatIdle = 0x8000;
constexpr uint32_t kPlayChannelPriority = 513;

// Rows come from AvCharMovementRow and columns from AvCharMovementDirection: column 0 is straight
// ahead, 4 straight back, 1 to 3 one side and 5 to 7 the other. Columns 3 to 5 hold the same
// animations in every row, so speed and alertness make no difference to backward movement. New
// rows or columns also need the bounds in AvCharMovementAnimation changed.
const uint8_t kPlayMovement[5][8] = {
    {29, 29, 29, 20, 18, 19, 29, 29}, {30, 30, 26, 20, 18, 19, 25, 30}, {24, 28, 26, 20, 18, 19, 25, 27},
    {21, 23, 26, 20, 18, 19, 25, 22}, {17, 17, 17, 20, 18, 19, 17, 17},
};

// Indexed by the visible posture minus one, so the order must follow posture values 1 to 5.
const uint32_t kPlayPostures[5] = {0xB0C99972, 0xD5AA4667, 0x592F606E, 0x3597DD74, 0x34EEBC0B};

// Sequences by id: the dance, its stand-in, and the effect files of the dance and the
// class auras by profession.
constexpr uint32_t kPlayDance = 0x43394F1D;
constexpr uint32_t kPlayDanceFallback = 0x31939CBB;
constexpr uint32_t kPlayOptLooping = 0x10, kPlayOptKeep = 0x8, kPlayOptAuraDance = 0x4, kPlayOptDanceEffect = 0x2,
                   kPlayOptAura = 0x1;

// Entries 0 to 10 are indexed by profession directly, and a larger value takes the same file as
// entry 0 instead of reading past the table.
uint32_t PlayAuraFile(uint32_t profession) {
    static const uint32_t kFiles[11] = {144780, 144781, 144782, 144780, 144779, 144776,
                                        175338, 175337, 175343, 275022, 275021};
    return profession <= 10 ? kFiles[profession] : 144780;
}

} // namespace

// c is the cosine of the angle between facing and velocity, and only the sign of k matters, as the
// side. For c = 0 the side is 2, so k = -1 returns 2 and k = 1 returns 8 - 2 = 6. A k of exactly 0
// counts as the positive side.
unsigned AvCharMovementDirection(float c, float k) {
    if (c > kPlayCosAhead)
        return 0;
    if (c < -kPlayCosAhead)
        return 4;
    const unsigned side = c > kPlayCosSide ? 1u : c > -kPlayCosSide ? 2u : 3u;
    return k >= 0.0f ? 8u - side : side;
}

// The tests are ordered: slow walking wins whatever the speed, and the fast row is for players
// only. At 200 units a second the square is 40000, which gives row 2, or row 3 when alert; a
// non-player at 400 gets the same two rows. Below 150 the row is 4.
unsigned AvCharMovementRow(bool slowWalk, bool player, bool alert, float speedSquared) {
    if (slowWalk)
        return 0;
    if (player && speedSquared >= kPlayFastSquared)
        return 1;
    if (speedSquared >= kPlayRunSquared)
        return alert ? 3 : 2;
    return 4;
}

// CHAR_ANIMATIONS is one past the last valid animation and stands for "no movement";
// ChooseRestingAnimation tests for it.
uint32_t AvCharMovementAnimation(unsigned row, unsigned direction) {
    return row < 5 && direction < 8 ? kPlayMovement[row][direction] : CHAR_ANIMATIONS;
}

namespace IAgentView {

// An animation without a row has priority 0, so it does not hold back any request that compares
// priorities with "greater than".
uint32_t CCharView::Priority(uint32_t animation) const {
    const CharAnimRow* row = CharAnimGetRow(animation);
    return row ? row->priority : 0;
}

// The visible profession wins; the class record is asked only when that is 0, and only for classes
// flagged to supply it. A result of 0 means no profession is known.
uint32_t CCharView::Profession() const {
    if (m_dataVisible.profession[0])
        return m_dataVisible.profession[0];
    const CharClassData* record = CharCliGetClassData(m_classId);
    if (record && (record->flags & AV_CLASS_PROFESSION_FROM_CLASS))
        return record->primary;
    return 0;
}

// The old set is released before the pointer is overwritten, as this member is the only handle to
// it here. Without a model the view has no set. The flag passed on is the one OnFidget tests
// before it asks the set for a special sequence.
void CCharView::AdoptAnimSet() {
    CharAnimSetRelease(m_animSet);
    m_animSet = m_model ? CharAnimSetGet(m_model, (ClassFlags() & kPlayClassFidgetsRarely) != 0) : nullptr;
}

// Both outputs are written on failure too, as id 0 and index -1, so callers may pass them on
// unchecked; StartSequence accepts -1. The weapon style takes part in the lookup, so the same
// animation can give another sequence after a weapon change.
bool CCharView::LookupSequence(uint32_t animation, uint32_t* sequenceId, int32_t* sequenceIndex) {
    int32_t key = -1, index = 0;
    if (!CharAnimLookup(AnimSet(), m_weaponStyle, animation, &key, &index)) {
        *sequenceId = 0;
        *sequenceIndex = -1;
        return false;
    }
    *sequenceId = (uint32_t)key;
    *sequenceIndex = index;
    return true;
}

uint32_t CCharView::ChooseMovementAnimation() {
    const float vx = m_velocity.x, vy = m_velocity.y;
    const float s = vx * vx + vy * vy;
    // Standing still is handled first because the velocity's length is a divisor below. Only a
    // character that does not move can show a turn.
    if (s == 0.0f) {
        if (m_flags & AV_FLAG_TURNING_POSITIVE)
            return AV_ANIM_TURN_POSITIVE;
        if (m_flags & AV_FLAG_TURNING_NEGATIVE)
            return AV_ANIM_TURN_NEGATIVE;
        return CHAR_ANIMATIONS;
    }
    const float length = std::sqrt(s);
    float facing = std::sqrt(m_facing.x * m_facing.x + m_facing.y * m_facing.y);
    // A zero facing would divide by zero. With 1 in its place c and k both come out as 0, which
    // gives direction 6.
    if (facing == 0.0f)
        facing = 1.0f;
    const float c = (m_facing.x * vx + m_facing.y * vy) / (length * facing);
    // k is the cross product of facing and velocity, positive when the velocity is turned from the
    // facing in the sense from the x axis to the y axis. It is not divided by the facing's length,
    // since only its sign is used.
    const float k = (m_facing.x * vy - m_facing.y * vx) / length;
    const unsigned row = AvCharMovementRow((m_dataVisible.status & kPlayStatusSlowWalk) != 0, IsPlayer(),
                                           (m_charFlags & AV_CHAR_ALERT) != 0, s);
    return AvCharMovementAnimation(row, AvCharMovementDirection(c, k));
}

// The order is the precedence: dead before sitting, sitting before kneeling, and these before any
// alert or ordinary idle.
uint32_t CCharView::ChooseIdleAnimation() {
    if (IsDead())
        return AV_ANIM_CORPSE;
    if (m_dataVisible.status & AV_STATUS_SITTING)
        return AV_ANIM_IDLE_LYING;
    if (m_dataVisible.status & AV_STATUS_KNEELING)
        return AV_ANIM_IDLE_KNEELING;
    bool combat = (m_charFlags & AV_CHAR_ALERT) != 0;
    // The draw is made only for the classes it concerns, so other characters leave the
    // random sequence alone.
    if (!combat && (ClassFlags() & kPlayClassCombatIdle))
        combat = (RandomGet() & 3) == 3;
    // Five of the eight values of the low three bits choose AV_ANIM_ALERT_IDLE_2, the other three
    // AV_ANIM_ALERT_IDLE. OnAnimationEnd draws with the same odds.
    if (combat)
        return (RandomGet() & 7) < 5 ? AV_ANIM_ALERT_IDLE_2 : AV_ANIM_ALERT_IDLE;
    return AV_ANIM_IDLE;
}

// Death is tested before movement, so a velocity still set on a dead character does not make it
// walk.
uint32_t CCharView::ChooseRestingAnimation() {
    if (IsDead())
        return AV_ANIM_CORPSE;
    const uint32_t movement = ChooseMovementAnimation();
    return movement < CHAR_ANIMATIONS ? movement : ChooseIdleAnimation();
}

void CCharView::PlayAnimation(uint32_t animation, float time) {
    if (animation >= CHAR_ANIMATIONS) {
        ASSERTMSG(false, "animation < CHAR_ANIMATIONS");
        return;
    }
    uint32_t id = 0;
    int32_t index = -1;
    // A failed lookup does not stop the request: the animation becomes current with index -1, and
    // StartSequence gives it a length of one second so that its end still comes.
    LookupSequence(animation, &id, &index);
    PlayAnimation(animation, id, index, time);
}

void CCharView::PlayAnimation(uint32_t animation, uint32_t sequenceId, int32_t sequenceIndex, float time) {
    if (animation >= CHAR_ANIMATIONS) {
        ASSERTMSG(false, "animation < CHAR_ANIMATIONS");
        return;
    }
    uint32_t set = 0, clear = 0;
    // The transition depends on the animation being left, so it must be asked before m_animation
    // is overwritten below. Bits are cleared first and set afterwards, so a bit in both masks ends
    // up set.
    CharAnimTransition(m_animation, animation, &set, &clear);
    const uint32_t before = m_animFlags;
    m_animFlags = (m_animFlags & ~clear) | set;
    // Comparing the flags before and after finds only the change of the by-id bit. Going from one
    // by-id sequence to another with the bit still set neither starts nor stops the music.
    if (m_agent && IsPlayer() && ((before ^ m_animFlags) & AV_ANIM_SEQUENCE_BY_ID)) {
        if (m_animFlags & AV_ANIM_SEQUENCE_BY_ID)
            AvMusicDanceStart(m_agent, m_position, sequenceId);
        else
            AvMusicDanceStop(m_agent);
    }
    m_animation = animation;
    AvCharTrace("animation %u agent %u sequence %d", animation, m_agent, sequenceIndex);
    StartSequence(sequenceId, sequenceIndex, time);
}

// Nothing is played here; the request is stored for StartPendingSequence, and a later request in
// the same frame overwrites it. Timing is renewed on each call, but a restart is asked for only
// when the index changes or the current sequence does not loop, so a loop runs on without a jump.
void CCharView::StartSequence(uint32_t sequenceId, int32_t sequenceIndex, float time) {
    m_charFlags |= AV_CHAR_TIMING_PENDING;
    if (sequenceIndex != m_seqIndex || !(m_animFlags & AV_ANIM_LOOPS))
        m_charFlags |= AV_CHAR_START_PENDING;
    float scale = 1.0f;
    if (sequenceIndex == -1) {
        m_seqDuration = 1.0f;
    } else {
        m_seqDuration = AvSeqGetDuration(m_model, sequenceIndex);
        // An infinite time means the sequence's own speed. A sequence of 2 seconds asked to fit
        // 0.5 gets scale 4; asked to fit 0.02 it would need 100, which is over the limit and
        // becomes 1.0.
        if (!std::isinf(time))
            scale = m_seqDuration / time;
    }
    // A speed of 0 or below (a time of 0 or a broken time) is refused with the fast ones:
    // the model would stand still or run backwards.
    if (!(scale <= kPlayScaleLimit) || !(scale > 0.0f)) {
        // The comparisons above are negated so that a NaN scale, which fails every comparison,
        // lands here as well.
        AvLogCoded(LOG_ERROR, GetCodedName(), u"Animation scale limit exceeded");
        scale = 1.0f;
    }
    m_animScale = scale;
    m_seqIndex = sequenceIndex;
    m_seqId = sequenceId;
}

void CCharView::StartPendingSequence() {
    const CharAnimRow* row = CharAnimGetRow(m_animation);
    const uint32_t blend = row ? row->blendFlags : 0;
    // Without a sequence or a model nothing is played, yet the timing part below still runs, so
    // the animation gets its end trigger all the same.
    if ((m_charFlags & AV_CHAR_START_PENDING) && m_seqIndex != -1 && m_model) {
        const uint32_t flags = (m_flags & AV_FLAG_ANIMATED) ? blend : blend | MODEL_PLAY_NO_FADE;
        ModelPlaySequence(m_model, (unsigned)m_seqIndex, flags);
        AvCharTrace("start agent %u animation %u sequence %d flags %u scale %.3f", m_agent, m_animation, m_seqIndex,
                    flags, (double)m_animScale);
    }
    // The loop flag is brought in line with the row's blend flags here, and StartSequence reads it
    // at the next request to decide whether a restart is needed.
    if (m_charFlags & AV_CHAR_TIMING_PENDING) {
        if (blend & MODEL_PLAY_ONCE)
            m_animFlags &= ~AV_ANIM_LOOPS;
        else
            m_animFlags |= AV_ANIM_LOOPS;
        // Outstanding triggers belong to the earlier timing and are removed before new ones are
        // set; otherwise an old end could cut the new sequence short.
        if (m_animFlags & AV_ANIM_END_PENDING)
            RemoveIdleTriggers(AV_TRIG_ANIMATION_END);
        if (m_animFlags & AV_ANIM_FOOTSTEP_PENDING)
            RemoveIdleTriggers(AV_TRIG_FOOTSTEP);
        const bool steps = AvMapGetKind() == 1 ? IsAlly() : (m_charFlags & AV_CHAR_CONTROLLED) != 0;
        if (steps && m_seqIndex != -1) {
            static const uint32_t kEvents[2] = {2, 6};
            for (uint32_t foot = 0; foot < 2; ++foot) {
                // Event times are in the sequence's own seconds, so they are divided by the speed:
                // an event at 0.6 played at scale 2 comes after 0.3. An infinite time means the
                // sequence has no such event.
                const float at = AvSeqEventTime(m_model, m_seqIndex, kEvents[foot]);
                if (!std::isinf(at))
                    SetTrigger(at / m_animScale, AV_TRIG_FOOTSTEP, foot, 0);
            }
        }
        // Dividing by the scale gives back the requested time: 2 seconds at scale 4 end after 0.5.
        // The trigger carries the animation, as another one may be current by the time it fires.
        SetTrigger(m_seqDuration / m_animScale, AV_TRIG_ANIMATION_END, m_animation, 0);
    }
    m_charFlags &= ~(AV_CHAR_START_PENDING | AV_CHAR_TIMING_PENDING);
}

// The argument is the animation that ended, which need not be m_animation any more; the cases
// differ in which of the two they use.
void CCharView::OnAnimationEnd(uint32_t animation) {
    if (animation >= CHAR_ANIMATIONS)
        return;
    switch (animation) {
    case 0:
    case 1:
    case 2:
    case AV_ANIM_CHANNEL_LOOP:
        PlayAnimation(animation);
        return;
    case AV_ANIM_ALERT_IDLE:
        if (m_charFlags & AV_CHAR_ALERT)
            PlayAnimation((RandomGet() & 7) < 5 ? AV_ANIM_ALERT_IDLE_2 : AV_ANIM_ALERT_IDLE);
        else
            PlayAnimation(ChooseIdleAnimation());
        return;
    case 4:
    case 5:
    case 6:
    case 7:
        // Animations 4 to 7 each return to the one four below: 5, which OnFidget plays, goes back
        // to 1, and 6 to 2.
        PlayAnimation(animation - 4);
        return;
    case AV_ANIM_SEQUENCE_ONCE:
    case AV_ANIM_CHANNEL_END:
    case AV_ANIM_EMOTE:
        // These return to an idle without looking at the velocity; the group below uses
        // ChooseRestingAnimation, which considers movement first.
        PlayAnimation(ChooseIdleAnimation());
        return;
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16:
    case AV_ANIM_PICK_UP:
    case 34:
    case 55:
        PlayAnimation(ChooseRestingAnimation());
        return;
    case AV_ANIM_SEQUENCE_LOOP:
    case AV_ANIM_EMOTE_LOOP:
        // The stored id and index are passed on because these sequences were chosen by id, and a
        // lookup by animation would not find them again.
        PlayAnimation(animation, m_seqId, m_seqIndex, INFINITY_TIME);
        return;
    case 17:
    case 18:
    case 19:
    case 20:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
        // Calling StartSequence directly skips the transition flags. For a looping sequence it
        // only renews the timing, so the next cycle gets its footsteps and end while the model
        // plays on.
        StartSequence(m_seqId, m_seqIndex, INFINITY_TIME);
        return;
    case 21:
    case 22:
    case 23:
    case AV_ANIM_TURN_POSITIVE:
    case AV_ANIM_TURN_NEGATIVE:
    case 53:
    case 54:
    case AV_ANIM_CORPSE:
        // Nothing follows these, so what the view shows stays until another request replaces it.
        return;
    case AV_ANIM_WIND_UP:
    case AV_ANIM_CAST_SELF:
    case AV_ANIM_CAST_OTHER:
    case 38:
    case 39:
    case 40:
        // The current animation is replayed, not the one that ended, so a request made in the
        // meantime is not displaced by an old end.
        PlayAnimation(m_animation);
        return;
    case AV_ANIM_CHANNEL_START:
        // The start itself (priority 513) gives way to its loop; only what took over
        // from it with a higher priority keeps the view.
        if (m_animation == AV_ANIM_CHANNEL_START || Priority(m_animation) <= 512) {
            uint32_t id = 0;
            int32_t index = -1;
            // The loop is looked up first, so a set without one leaves the current animation in
            // place.
            if (LookupSequence(AV_ANIM_CHANNEL_LOOP, &id, &index))
                PlayAnimation(AV_ANIM_CHANNEL_LOOP, id, index, INFINITY_TIME);
        }
        return;
    case AV_ANIM_DEATH:
        // The loop relies on AvCharReleaseAction taking the action off the queue; if it did not,
        // this would never finish.
        while (ActionChar* action = m_actionQueue.Head())
            AvCharReleaseAction(action);
        // The test for a non-zero agent keeps a view without an agent from matching when no agent
        // is controlled.
        if (m_agent && m_agent == ManagerGetControlledAgent())
            FrameBroadcastMessage(AV_MSG_DEATH_ENDED, nullptr, nullptr);
        ShadowFade(this, 5.0f);
        return;
    default: // the attacks and activations, 41..52
        // The alert state must come first, because ChooseRestingAnimation chooses its movement row
        // and idle by it.
        SetAlert();
        PlayAnimation(ChooseRestingAnimation());
        return;
    }
}

// The old trigger is removed first, so calling this repeatedly leaves one timer. With r from 0 to
// 1 the delay is 5 to 20 seconds for players, 60 to 400 for classes that fidget rarely and 5 to 15
// for the rest.
void CCharView::ArmFidgetTimer() {
    RemoveTrigger(AV_TRIG_FIDGET);
    if (!m_agent || AvCharCinematicRunning())
        return;
    const float r = RandomGetFloat();
    float delay;
    if (IsPlayer())
        delay = 5.0f + 15.0f * r;
    else if (ClassFlags() & kPlayClassFidgetsRarely)
        delay = 60.0f + 340.0f * r;
    else
        delay = 5.0f + 10.0f * r;
    SetTrigger(delay, AV_TRIG_FIDGET, 0, 0);
}

void CCharView::OnFidget() {
    // Returning here does not arm the timer again, so fidgets stop until something else calls
    // ArmFidgetTimer.
    if (AvCharCinematicRunning())
        return;
    if (m_animation == AV_ANIM_IDLE_KNEELING) {
        PlayAnimation(5);
    } else if (m_animation == AV_ANIM_IDLE_LYING) {
        PlayAnimation(4);
    } else if (m_animation == AV_ANIM_IDLE) {
        // Only rarely fidgeting classes ask for a special sequence; -1 means none, and the
        // ordinary fidget 6 is played instead.
        const int32_t special = (ClassFlags() & kPlayClassFidgetsRarely) ? CharAnimRandomSpecial(AnimSet()) : -1;
        if (special != -1) {
            const int32_t index = AvSeqChooseIndex(m_model, (uint32_t)special, 0);
            ASSERTMSG(index != -1, "seqIndex != SEQ_INDEX_UNDEFINED");
            PlayAnimation(AV_ANIM_SEQUENCE_ONCE, (uint32_t)special, index, INFINITY_TIME);
        } else {
            PlayAnimation(6);
        }
    }
    // The timer is armed again even when the current animation allowed no fidget, so the next
    // attempt comes after another delay.
    ArmFidgetTimer();
}

void CCharView::PlayEmote(uint32_t sequenceId, bool looping, uint32_t variant) {
    // An equal priority passes, so one emote can replace another.
    if (Priority(m_animation) > Priority(AV_ANIM_EMOTE))
        return;
    const int32_t index = m_model ? AvSeqChooseIndex(m_model, sequenceId, variant) : -1;
    if (index == -1)
        return;
    PlayAnimation(looping ? AV_ANIM_EMOTE_LOOP : AV_ANIM_EMOTE, sequenceId, index, INFINITY_TIME);
}

// Only the looping emote needs stopping; a single one ends through OnAnimationEnd.
void CCharView::StopEmote() {
    if (m_animation == AV_ANIM_EMOTE_LOOP)
        PlayAnimation(ChooseRestingAnimation());
}

// This takes over the action: each way out releases it, so a new early return must do so too. The
// arguments are copied first and the action is not read after its release. A current animation
// with a priority above 32 refuses the request.
void CCharView::PlaySequenceById(ActionChar* action) {
    uint32_t id = action->args[0];
    const uint32_t options = action->args[1], variant = action->args[2];
    if (Priority(m_animation) > 32) {
        AvCharReleaseAction(action);
        return;
    }
    uint32_t animation = AV_ANIM_SEQUENCE_ONCE;
    if (options & kPlayOptLooping) {
        animation = AV_ANIM_SEQUENCE_LOOP;
        if ((options & kPlayOptKeep) && id == m_seqId) {
            AvCharReleaseAction(action);
            return;
        }
        if (!(options & kPlayOptKeep))
            m_charFlags |= AV_CHAR_START_PENDING;
    }
    if (!(options & kPlayOptKeep))
        AvCharReleaseDanceEffect(this);
    const CharClassData* record = CharCliGetClassData(m_classId);
    // Two professions are in use: Profession() decides whether an effect is allowed, while the
    // class record's primary one chooses the file.
    const uint32_t classProfession = record ? record->primary : 0;
    if (id == kPlayDance) {
        const uint32_t profession = Profession();
        bool goesOn = false;
        if ((options & kPlayOptDanceEffect) && (profession == 7 || profession == 8) && !IsTransformed()) {
            goesOn = true;
            if (!(m_charFlags & AV_CHAR_DANCE_EFFECT)) {
                const bool alt = (m_charFlags & AV_CHAR_APPEARANCE_ALT) != 0;
                const uint32_t file = classProfession == 7 ? (alt ? 193192u : 193187u) : (alt ? 193194u : 193193u);
                char16_t path[8];
                FileIdToPath(path, file);
                Ghost* ghost = GhostCreateFromFile(path, kPlayDance, 0.0f, m_position, 0);
                ASSERTMSG(ghost, "dancer");
                if (ghost)
                    GhostSetFacing(ghost, m_facing);
                AvCharRegisterDanceEffect(this, ghost);
                m_charFlags |= AV_CHAR_DANCE_EFFECT;
            }
        } else if ((options & kPlayOptAuraDance) && (profession == 9 || profession == 10) && !IsTransformed() &&
                   !(m_charFlags & AV_CHAR_CLASS_AURA)) {
            goesOn = true;
            AvCharLinkClassAura(this, 1, classProfession == 9 ? 272500u : 272495u);
            m_charFlags |= AV_CHAR_CLASS_AURA;
        }
        if (!goesOn)
            id = kPlayDanceFallback;
    }
    if ((options & kPlayOptAura) && id != kPlayDance && !IsTransformed() && !(m_charFlags & AV_CHAR_CLASS_AURA)) {
        AvCharLinkClassAura(this, 5, PlayAuraFile(classProfession));
        m_charFlags |= AV_CHAR_CLASS_AURA;
    }
    const int32_t index = m_model ? AvSeqChooseIndex(m_model, id, variant) : -1;
    if (index == -1)
        PlayAnimation(ChooseRestingAnimation());
    else
        PlayAnimation(animation, id, index, INFINITY_TIME);
    AvCharReleaseAction(action);
}

// The duration is divided into a start, a loop and an end. The start is played now, OnAnimationEnd
// goes on to the loop, and the trigger set here brings the end.
void CCharView::PlayChannel(float duration) {
    if (Priority(m_animation) > kPlayChannelPriority)
        return;
    uint32_t startId = 0, endId = 0;
    int32_t start = -1, end = -1;
    if (LookupSequence(AV_ANIM_CHANNEL_START, &startId, &start) && LookupSequence(AV_ANIM_CHANNEL_END, &endId, &end)) {
        float d1 = AvSeqGetDuration(m_model, start), d2 = AvSeqGetDuration(m_model, end);
        if (d1 + d2 > duration) {
            // When start and end do not fit, both shrink by the same factor and leave no time for
            // the loop: 1 and 3 seconds in a channel of 2 become 0.5 and 1.5.
            const float factor = duration / (d1 + d2);
            d1 *= factor;
            d2 *= factor;
        }
        // A channel already under way is not started again; only its end is moved.
        if (m_animation == AV_ANIM_CHANNEL_START || m_animation == AV_ANIM_CHANNEL_LOOP)
            RemoveTrigger(AV_TRIG_CHANNEL_END);
        else
            PlayAnimation(AV_ANIM_CHANNEL_START, startId, start, d1);
        uint32_t bits = 0;
        // The trigger's argument is an integer, so the float's bits are copied unchanged; a plain
        // conversion would cut 0.5 down to 0.
        memcpy(&bits, &d2, sizeof bits);
        SetTrigger(duration - d2, AV_TRIG_CHANNEL_END, 0, bits);
    } else {
        // If the start or the end sequence is missing, the end animation alone is stretched over
        // the whole duration.
        PlayAnimation(AV_ANIM_CHANNEL_END, duration);
    }
}

void CCharView::OnChannelEnd(float duration) {
    uint32_t id = 0;
    int32_t index = -1;
    if (!LookupSequence(AV_ANIM_CHANNEL_END, &id, &index)) {
        PlayAnimation(ChooseIdleAnimation());
        return;
    }
    // The end is played only while the channel flag is still set and nothing of higher priority
    // has taken over, so a late trigger does not interrupt another action.
    if ((m_animFlags & AV_ANIM_CHANNEL) && Priority(m_animation) <= kPlayChannelPriority)
        PlayAnimation(AV_ANIM_CHANNEL_END, id, index, duration);
}

// Only bits that changed count. The three pairs are tested in turn and a later request replaces an
// earlier one: if lying and sitting are set together, animation 8 is what remains.
void CCharView::PlayStatusAnimation(uint32_t oldStatus, uint32_t newStatus) {
    const uint32_t set = newStatus & ~oldStatus, cleared = oldStatus & ~newStatus;
    if (set & AV_STATUS_LYING)
        PlayAnimation(AV_ANIM_LIE_DOWN);
    else if ((cleared & AV_STATUS_LYING) && !(m_charFlags & AV_CHAR_LYING))
        PlayAnimation(AV_ANIM_STAND_UP);
    if (set & AV_STATUS_KNEELING)
        PlayAnimation(10);
    else if (cleared & AV_STATUS_KNEELING)
        PlayAnimation(11);
    if (set & AV_STATUS_SITTING)
        PlayAnimation(8);
    else if (cleared & AV_STATUS_SITTING)
        PlayAnimation(9);
}

void CCharView::PlayHeldPosture() {
    // While this flag is set, PlayStatusAnimation does not play the stand-up animation when the
    // lying status is cleared.
    m_charFlags |= AV_CHAR_LYING;
    const uint8_t variant = m_dataVisible.posture;
    // Posture 0, one above 5, or a sequence the model does not have falls through to the ordinary
    // lookup below.
    if (variant >= 1 && variant <= 5 && m_model) {
        const uint32_t id = kPlayPostures[variant - 1];
        const int32_t index = AvSeqChooseIndex(m_model, id, 0);
        if (index != -1) {
            PlayAnimation(AV_ANIM_STAND_UP, id, index, INFINITY_TIME);
            return;
        }
    }
    PlayAnimation(AV_ANIM_STAND_UP);
}

// The negated comparisons refuse NaN as well as values out of range; a modifier of 0 is accepted,
// an interval of 0 is not.
void CCharView::SetAttackSpeed(float interval, float modifier) {
    // The speed comes from the server: a bad one is logged and the last good one kept.
    if (!(interval > 0.0f)) {
        AvLogCoded(LOG_ERROR, GetCodedName(), u"base %g refused", (double)interval);
        return;
    }
    if (!(modifier >= 0.0f)) {
        AvLogCoded(LOG_ERROR, GetCodedName(), u"modifier %g refused", (double)modifier);
        return;
    }
    // Both values are stored only after both have passed, so a bad modifier leaves the old
    // interval in place too.
    m_attackInterval = interval;
    m_attackModifier = modifier;
}

} // namespace IAgentView
