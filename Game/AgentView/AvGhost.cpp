// AvGhost: free-standing effect models that are no agents: spell effects, markers, the
// target cursor. Each ghost owns its model and lives on its own triggers; it may follow
// an agent's attachment point, link two agents or face one, and water effects ride the
// water surface.
//
// Guarantees: a ghost's block is never freed before shutdown; a destroyed ghost waits in
// the dying list until the next GhostCollectModels, so a pointer kept through the frame
// of its destruction still reaches a (released) ghost and never another one; a water
// effect leaves the water table the moment its end is ordered. Game thread only.
#include "Game/AgentView/AvLocal.h"

#include "Engine/Gr/Gr.h"
#include "Game/Const/Programmer/ConstColor.h"

#include <cmath>
#include <limits>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using IAgentView::ActionChar;
using IAgentView::CAgentView;
using IAgentView::CTrigger;

namespace {

// Pairs a water effect with the agent it follows, so GhostFindWaterEffect can look it up by agent.
// The entry holds a plain pointer, which is why Release and GhostDestroyAfter take the ghost out
// of the table.
struct WaterEntry {
    AgentId agent;
    Ghost* ghost;
};

// A ghost is in one of these lists at a time, since all three use its single listLink. It moves
// from active to dying to free, and Take brings it back to active.
TList<Ghost> s_active(LIST_OFFSET(Ghost, listLink));
TList<Ghost> s_dying(LIST_OFFSET(Ghost, listLink));
TList<Ghost> s_free(LIST_OFFSET(Ghost, listLink));
TArray<WaterEntry> s_water;

constexpr uint32_t GHOST_BUILD_FLAGS = 2;
constexpr uint32_t GHOST_BUILD_FLAGS_ALT = 10;
constexpr uint32_t GHOST_MODEL_CATEGORY = 2;

// The trigger carries the ghost in its value, where GhostCallback reads it. It also joins the
// ghost's own list, so that Release can cancel whatever is still pending.
void LinkTrigger(Ghost* ghost, uint32_t type, float delay) {
    CTrigger* trigger = TriggerCreateWithCallback(type, delay, (uintptr_t)ghost, nullptr, GhostCallback);
    ghost->triggers.LinkBefore(trigger);
}

// The last entry fills the gap and the index stays put, so the moved entry is tested too. With
// entries A, B, C, removing A leaves C, B and looks at slot 0 again. Table order is therefore not
// kept.
void LeaveWaterTable(Ghost* ghost) {
    for (unsigned i = 0; i < s_water.Count();) {
        if (s_water[i].ghost == ghost) {
            s_water[i] = s_water[s_water.Count() - 1];
            ArraySetCount(&s_water, s_water.Count() - 1);
        } else {
            ++i;
        }
    }
}

// Sets every field a reused block may still carry from its earlier life, except the trigger list,
// which Release has already emptied. The ghost takes over the caller's model reference. The
// position is only stored here; the model itself moves when Update sees GHOST_FLAG_ORIENT.
void Construct(Ghost* ghost, HModel model, uint32_t key, float duration, const MathVec3& position, uint32_t flags) {
    ghost->facing = MathVec2{1.0f, 0.0f};
    ghost->flags = flags;
    ghost->followed = 0;
    ghost->attachKey = 0;
    ghost->destroyCallback = nullptr;
    ghost->second = 0;
    ghost->model = model;
    ghost->position = position;
    // Both flags decide the height: Follow puts a water effect on the surface whatever the
    // centring gave, so the two exclude each other.
    ASSERTMSG(!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT),
              "!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT)");
    unsigned count = 0, first = 0;
    ModelGetSequenceRange(model, key, &count, &first);
    // A model without a sequence for the key plays its sequence 0 instead.
    if (!count) {
        count = 1;
        first = 0;
    }
    uint32_t blend = MODEL_PLAY_NO_FADE;
    // Zero means "as long as the sequence": it plays once and its own length becomes the ghost's
    // life. For a 1.5 s sequence the destroy trigger is due after 1.5 s.
    if (duration == 0.0f) {
        ModelSequenceInfo info = {};
        ModelQuerySequence(model, first, &info);
        duration = info.duration;
        blend = MODEL_PLAY_NO_FADE | MODEL_PLAY_ONCE;
    }
    ModelPlaySequence(model, first, blend);
    // An infinite duration gets no trigger, so such a ghost stays until GhostDestroy,
    // GhostDestroyAfter or the shutdown ends it.
    if (duration != std::numeric_limits<float>::infinity())
        LinkTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, duration);
}

Ghost* Take(HModel model, uint32_t key, float duration, const MathVec3& position, uint32_t flags) {
    Ghost* ghost = s_free.Head();
    if (ghost)
        s_free.Unlink(ghost);
    else
        ghost = new Ghost();
    Construct(ghost, model, key, duration, position, flags);
    s_active.LinkBefore(ghost);
    return ghost;
}

// Gives up everything the ghost holds but leaves the block and its list link alone; the caller
// moves or deletes it. The null model left behind is the mark of a released ghost that
// GhostDestroy tests.
void Release(Ghost* ghost) {
    if (ghost->model)
        HandleClose(ghost->model);
    ghost->model = nullptr;
    while (CTrigger* trigger = ghost->triggers.Head()) {
        while (ActionChar* action = trigger->m_actions.Head())
            ActionCharFree(action);
        TriggerCancel(trigger); // also takes it out of the ghost's list
        if (trigger->m_ownerLink.IsLinked())
            trigger->m_ownerLink.Unlink(); // a firing trigger: its firing code frees it
    }
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        LeaveWaterTable(ghost);
}

// Where the view is drawn, at its feet or at the middle of its body.
MathVec3 ViewPoint(const CAgentView* view, bool centre) {
    MathVec3 point = view->m_position;
    // Up is negative z, so subtracting raises the point: feet at z -100 and a height of 80 give
    // -140.
    if (centre)
        point.z -= 0.5f * view->Height();
    return point;
}

// Places the ghost from the followed view's current state. When that view is gone it returns
// early, and the ghost stays at its last position.
void Follow(Ghost* ghost) {
    ASSERTMSG(ghost->flags & GHOST_FLAG_FOLLOW_AGENT, "m_flags & GHOST_FLAG_FOLLOW_AGENT");
    CAgentView* view = ManagerFindAgent(ghost->followed);
    if (!view)
        return;
    ghost->flags |= GHOST_FLAG_ORIENT;
    bool placed = false;
    // Attachment points are used only on animated views. A link needs both views animated;
    // otherwise the ghost falls back to the followed agent's point, and failing that to its feet
    // or the middle of its body.
    if (ghost->attachKey && (view->m_flags & AV_FLAG_ANIMATED)) {
        CAgentView* other = (ghost->flags & GHOST_FLAG_LINK) ? ManagerFindAgent(ghost->second) : nullptr;
        if (other && (other->m_flags & AV_FLAG_ANIMATED)) {
            MathVec3 ends[2];
            const CAgentView* views[2] = {view, other};
            for (unsigned i = 0; i < 2; ++i) {
                // An end whose view has no model or no such point uses the middle of that view's
                // body, so both ends always get a value.
                if (!views[i]->m_model || !AvUtilGetActionPoint(views[i]->m_model, ghost->attachKey, &ends[i]))
                    ends[i] = ViewPoint(views[i], true);
            }
            // The ends of a link model are its indexed vectors 1 and 2.
            for (unsigned i = 0; i < 2; ++i) {
                const float end[4] = {ends[i].x, ends[i].y, ends[i].z, 0.0f};
                ModelSetColorParam(ghost->model, i + 1, end);
            }
            ghost->position = view->m_position;
            placed = true;
        } else if (view->m_model) {
            MathVec3 point;
            if (AvUtilGetActionPoint(view->m_model, ghost->attachKey, &point)) {
                ghost->position = point;
                placed = true;
            }
        }
    }
    if (!placed)
        ghost->position = ViewPoint(view, ghost->flags & GHOST_FLAG_CENTER_ON_BODY);
    // Runs last so that it overrides the height chosen above; x and y still follow the agent. The
    // half unit lifts the effect just over the surface, as up is negative z.
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        ghost->position.z = AvMapGetWaterLevel() - 0.5f;
}

void Update(Ghost* ghost, float seconds, TArray<HGrModel>* list) {
    if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT)
        Follow(ghost);
    // A face target takes precedence over the followed agent's facing. If the target is gone, the
    // ghost keeps the facing it had.
    if (ghost->flags & GHOST_FLAG_FACE) {
        if (const CAgentView* target = ManagerFindAgent(ghost->second)) {
            float dx = target->m_position.x - ghost->position.x, dy = target->m_position.y - ghost->position.y;
            float lengthSq = dx * dx + dy * dy;
            if (lengthSq > 0.0f) {
                // Replaces the squared length by its approximate reciprocal root. An offset of (3,
                // 4) gives 25, then about 0.2, and so a facing near (0.6, 0.8).
                MathFastRecipSqrt(&lengthSq);
                dx *= lengthSq;
                dy *= lengthSq;
            }
            ghost->facing = MathVec2{dx, dy};
            ghost->flags |= GHOST_FLAG_ORIENT;
        }
    } else if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT) {
        if (const CAgentView* view = ManagerFindAgent(ghost->followed)) {
            ghost->facing = view->m_facing;
            ghost->flags |= GHOST_FLAG_ORIENT;
        }
    }
    // A target standing exactly on the ghost yields a zero direction, which could not orient the
    // model, so the x axis stands in.
    if (ghost->facing.x == 0.0f && ghost->facing.y == 0.0f)
        ghost->facing.x = 1.0f;
    // The flag is a request for one frame, cleared below. Following or facing raises it again each
    // frame while the agent exists; other ghosts are placed only after a setter raised it.
    if (ghost->flags & GHOST_FLAG_ORIENT)
        ModelSetPositionFacing(ghost->model, ghost->position, MathVec3{ghost->facing.x, ghost->facing.y, 0.0f});
    ModelAnimate(ghost->model, seconds, list, ghost->flags & GHOST_FLAG_DESTROYING ? MODEL_ANIMATE_HIDE_GEOSETS : 0);
    ghost->flags &= ~GHOST_FLAG_ORIENT;
}

unsigned Length(const TList<Ghost>& list) {
    unsigned n = 0;
    for (Ghost* g = list.Head(); g; g = list.Next(g))
        ++n;
    return n;
}

} // namespace

// The ghost holds its own duplicate of the handle, so the caller still has to close the one passed
// in.
Ghost* GhostCreate(HModel model, uint32_t key, float duration, const MathVec3& position, uint32_t flags) {
    if (!model)
        return nullptr;
    return Take((HModel)HandleDuplicate(model), key, duration, position, flags);
}

// The agent only supplies the starting point; following it takes a separate GhostFollowAgent call.
// Without a view for the agent, the stored position is the origin and the model is not moved.
Ghost* GhostCreateAtAgent(HModel model, uint32_t key, float duration, AgentId agent, uint32_t flags) {
    if (!model)
        return nullptr;
    MathVec3 position = {0.0f, 0.0f, 0.0f};
    if (const CAgentView* view = ManagerFindAgent(agent)) {
        position = ViewPoint(view, flags & GHOST_FLAG_CENTER_ON_BODY);
        ModelSetPositionOnly(model, position);
    }
    return Take((HModel)HandleDuplicate(model), key, duration, position, flags);
}

Ghost* GhostCreateFromFile(const char16_t* file, uint32_t key, float duration, const MathVec3& position,
                           uint32_t flags) {
    if (!file)
        return nullptr;
    // Without the no-preload flag, a file whose preload does not succeed yields null rather than a
    // ghost.
    if (!(flags & GHOST_FLAG_NO_PRELOAD_TEST) && !ModelPreload(file))
        return nullptr;
    HModel model =
        ModelCreate(file, position, (flags & GHOST_FLAG_BUILD_10) ? GHOST_BUILD_FLAGS_ALT : GHOST_BUILD_FLAGS, nullptr);
    if (!model)
        return nullptr;
    ModelSetCategory(model, GHOST_MODEL_CATEGORY);
    // The reference ModelCreate returned passes to the ghost, hence no duplicate here.
    return Take(model, key, duration, position, flags);
}

// Ends the ghost at once, without its destroy callback and without a fade; both belong to the
// DESTROY_START trigger.
void GhostDestroy(Ghost* ghost) {
    // A ghost already released (its destroy callback may have ended it) stays where it is.
    if (!ghost || !ghost->model)
        return;
    Release(ghost);
    s_active.Unlink(ghost);
    s_dying.LinkBefore(ghost);
}

// Adds a destroy trigger and leaves earlier ones queued, so it can shorten a life but not extend
// it: a ghost created for 2 s and at once given 5 s still starts to end after 2.
void GhostDestroyAfter(Ghost* ghost, float delay) {
    if (!ghost)
        return;
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        LeaveWaterTable(ghost);
    LinkTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, delay);
}

void GhostCallback(CTrigger* trigger) {
    const uint32_t type = trigger->GetType();
    ASSERTMSG(type == TRIGGER_TYPE_GHOST_DESTROY_START || type == TRIGGER_TYPE_GHOST_DESTROY_FINAL ||
                  type == TRIGGER_TYPE_SEQUENCE_CHANGE,
              "trigger->GetType() == TRIGGER_TYPE_GHOST_DESTROY_START || trigger->GetType() == "
              "TRIGGER_TYPE_GHOST_DESTROY_FINAL || trigger->GetType() == TRIGGER_TYPE_SEQUENCE_CHANGE");
    Ghost* ghost = (Ghost*)trigger->m_value;
    if (!ghost)
        return;
    switch (type) {
        case TRIGGER_TYPE_GHOST_DESTROY_FINAL:
            // The firing trigger leaves the ghost's list first, so that Release does not cancel
            // it; the firing code frees it after this handler returns.
            trigger->m_ownerLink.Unlink();
            GhostDestroy(ghost);
            break;
        case TRIGGER_TYPE_GHOST_DESTROY_START: {
            if (ghost->destroyCallback)
                ghost->destroyCallback(ghost);
            trigger->m_ownerLink.Unlink();
            // The callback may already have destroyed the ghost. Its model is then null, the fade
            // is 0 and the GhostDestroy below returns without effect.
            const float fade = ghost->model ? ModelGetEffectLife(ghost->model, 1) : 0.0f;
            if (fade != 0.0f) {
                // The remaining effects play out before the model goes: a fade of 1.5 s queues the
                // final trigger 1.5 s ahead, and until then Update hides the geosets.
                LinkTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_FINAL, fade);
                ghost->flags |= GHOST_FLAG_DESTROYING;
            } else {
                GhostDestroy(ghost);
            }
            break;
        }
        case TRIGGER_TYPE_SEQUENCE_CHANGE:
            // The actions are freed even when the model is gone, so none stays behind on the
            // trigger.
            while (ActionChar* action = trigger->m_actions.Head()) {
                ASSERTMSG(action->code == ACTION_GHOST_CHANGE_SEQUENCE, "ptr->code == ACTION_GHOST_CHANGE_SEQUENCE");
                if (ghost->model)
                    ModelPlaySequenceById(ghost->model, action->args[0], 0);
                trigger->m_actions.Unlink(action);
                ActionCharFree(action);
            }
            trigger->m_ownerLink.Unlink();
            break;
        default:
            break;
    }
}

void GhostFollowAgent(Ghost* ghost, AgentId agent) {
    if (!ghost)
        return;
    ghost->followed = agent;
    // The model itself names the point it hangs from; a key of 0 makes Follow use the view's
    // position instead.
    ghost->attachKey = ghost->model ? ModelGetParentAttachKey(ghost->model) : 0;
    ghost->flags |= GHOST_FLAG_FOLLOW_AGENT | GHOST_FLAG_ORIENT;
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        ArrayAdd(&s_water, WaterEntry{agent, ghost});
}

// The second end is used only while the ghost also follows an agent and has an attach key. It
// shares its field with the face target, so the later of the two calls decides the agent for both.
void GhostSetLinkTarget(Ghost* ghost, AgentId agent) {
    if (!ghost)
        return;
    ghost->flags |= GHOST_FLAG_LINK | GHOST_FLAG_ORIENT;
    ghost->second = agent;
}

void GhostSetFaceTarget(Ghost* ghost, AgentId agent) {
    if (!ghost)
        return;
    ghost->flags |= GHOST_FLAG_FACE | GHOST_FLAG_ORIENT;
    ghost->second = agent;
}

// Drops the face target, which would overwrite this direction at the next Update. A ghost that
// follows an agent still takes that agent's facing.
void GhostSetFacing(Ghost* ghost, const MathVec2& facing) {
    if (!ghost)
        return;
    ghost->facing = facing;
    ghost->flags = (ghost->flags & ~GHOST_FLAG_FACE) | GHOST_FLAG_ORIENT;
}

void GhostSetScale(Ghost* ghost, float scale) {
    if (ghost && ghost->model && scale != 0.0f)
        ModelSetScale(ghost->model, scale);
}

// Shifts the colours of the model's texture itself. An unknown colour id changes nothing, but the
// texture reference is closed either way.
void GhostSetColor(Ghost* ghost, uint32_t colorId) {
    if (!ghost || !ghost->model)
        return;
    HGrTexture texture = nullptr;
    ModelGetTextureBlit(ghost->model, 0, &texture, nullptr);
    if (!texture)
        return;
    const ConstColorShift* shift = ConstColorGetRecord(colorId);
    if (shift)
        GrTextureAdjustColor(texture, shift->shift0, shift->shift1, shift->angle, shift->shift3, shift->shift4);
    HandleClose(texture);
}

void GhostPlaySequence(Ghost* ghost, uint32_t key) {
    if (ghost && ghost->model)
        ModelPlaySequenceById(ghost->model, key, 0);
}

Ghost* GhostFindWaterEffect(AgentId agent) {
    for (unsigned i = 0; i < s_water.Count(); ++i) {
        if (s_water[i].agent == agent)
            return s_water[i].ghost;
    }
    return nullptr;
}

// Ghosts destroyed since the last call become reusable first, while those destroyed later wait for
// the next call. A null list still animates the ghosts.
bool GhostCollectModels(float seconds, TArray<HGrModel>* list) {
    AvSeamRecord("GhostCollectModels");
    while (Ghost* ghost = s_dying.Head()) {
        s_dying.Unlink(ghost);
        s_free.LinkBefore(ghost);
    }
    const unsigned first = list ? list->Count() : 0;
    for (Ghost* ghost = s_active.Head(); ghost;) {
        Ghost* next = s_active.Next(ghost);
        Update(ghost, seconds, list);
        ghost = next;
    }
    // The models the ghosts queued are drawn under the current view, as the views' are.
    if (!list || list->Count() == first)
        return false;
    // Only the entries added here get the view: with 10 models before and 3 from ghosts, it covers
    // the 3 starting at index 10.
    GrModelsSetView(list->Count() - first, list->Data() + first);
    return true;
}

// Destroy callbacks do not run here. For dying and free ghosts Release finds no model and no
// triggers left, so the same loop serves all three lists.
void GhostShutdown() {
    AvSeamRecord("GhostShutdown");
    for (TList<Ghost>* list : {&s_dying, &s_active, &s_free}) {
        while (Ghost* ghost = list->Head()) {
            Release(ghost);
            list->Unlink(ghost);
            delete ghost;
        }
    }
    ArrayClear(&s_water);
}

void GhostGetListCounts(unsigned* active, unsigned* dying, unsigned* free) {
    *active = Length(s_active);
    *dying = Length(s_dying);
    *free = Length(s_free);
}

unsigned GhostGetWaterCount() {
    return s_water.Count();
}
