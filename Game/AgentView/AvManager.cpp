// AvManager: owns every agent view, indexed by agent id, and drives them each frame.
//
// Guarantees: a released model stays open until the next update, so the models of the
// frame's lists stay valid for picking; the frame's model list holds its own reference
// to every handle it passes on; the view array's count is one past the highest
// occupied slot, so a lookup past it reads no storage. Visibility and rectangle queries
// reach views through the partition and mark them by stamp, never by clearing marks.
#include "Game/AgentView/AvLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Mission/Mission.h"

#include <cstddef>

using IAgentView::CAgentView;

namespace {

// Value-initialised with new ManagerState(), so the counters, masks, flags and ids start at zero
// and partitionMade starts false.
struct ManagerState {
    TArray<CAgentView*> views;
    // A view has one m_listLink, so it sits in either charViews or otherViews, never in both.
    TList<CAgentView> charViews;
    TList<CAgentView> otherViews;
    Partition partition;
    bool partitionMade;
    // Raised once per query and written into each view found. The visibility pass and the
    // rectangle query share it, so ManagerIsMarked speaks of whichever ran last.
    uint32_t queryStamp;
    uint32_t reach;
    uint32_t visLevel;
    TArray<CAgentView*> hover;
    TArray<HGrModel> frameModels;
    // Handles given up by their owners, closed at the start of the next ManagerUpdate.
    TArray<HModel> released;
    MathVec3 reference;
    AgentId controlled;
    uint32_t marker;
    uint32_t labelMask;
    uint32_t nearLabelMask;
    uint32_t modeFlags;
    // Zero or more means selection is on, below zero means it is off; see ManagerSelectDisable.
    int32_t selectDisable;
    uint32_t floatStyle;
    uint32_t filterWord;
};

ManagerState* s_state;
int32_t s_refCountAlert;
// Scratch list of ManagerCollectAgentsInRect, empty between calls.
TArray<CAgentView*> s_reusableAgentArray;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Views derive from the base alone, so the entry lies at the same place in every view.
constexpr int kPartitionOffset = (int)offsetof(CAgentView, m_partition);
constexpr int kListOffset = (int)offsetof(CAgentView, m_listLink);
#pragma GCC diagnostic pop

ManagerState& State() {
    // The manager is used only between its initialisation and its shutdown; a call
    // outside them finds an empty manager rather than freed storage.
    static ManagerState* s_empty;
    if (!s_state) {
        if (!s_empty) {
            s_empty = new ManagerState();
            s_empty->charViews.SetLinkOffset(kListOffset);
            s_empty->otherViews.SetLinkOffset(kListOffset);
        }
        return *s_empty;
    }
    return *s_state;
}

PartitionObject& Entry(CAgentView* view) {
    return view->m_partition;
}

// Must follow any change of a view's position or radius, as queries find a view only through the
// cells its circle was last filed under.
void Retag(ManagerState& s, CAgentView* view) {
    if (s.partitionMade)
        PartitionUpdateCircle(&s.partition, view, view->m_position.x, view->m_position.y, view->Radius());
}

void CloseAll(TArray<HModel>* models) {
    for (HModel model : *models)
        HandleCloseSafe(model);
    ArraySetCount(models, 0u);
}

void CloseAll(TArray<HGrModel>* models) {
    for (HGrModel model : *models)
        HandleCloseSafe(model);
    ArraySetCount(models, 0u);
}

// Clears the flag as well as setting it. A zero mask matches no view, whatever MatchesMask would
// say.
void ApplyMask(CAgentView* view, uint32_t mask, uint32_t flag) {
    view->SetFlags(flag, mask && view->MatchesMask(mask, nullptr));
}

void RefreshLabelMasks(AgentId agent) {
    if (CAgentView* view = ManagerFindAgent(agent))
        ManagerApplyLabelMasks(view);
}

// Culled views are asked too and told so; each decides what it still adds. A view's models form
// one unbroken run in frameModels: with 5 models before the call and 8 after, it stores start 5
// and count 3. The casts keep 16 bits, so the runs hold only while the list stays below 65536
// entries.
void CollectPass(ManagerState& s, TList<CAgentView>& list, float seconds) {
    for (CAgentView* view = list.Head(); view; view = list.Next(view)) {
        const bool culled = Entry(view).stamp != s.queryStamp && Entry(view).owner2 != s.queryStamp;
        const unsigned before = s.frameModels.Count();
        if (view->CollectModels(culled, seconds, &s.frameModels)) {
            view->m_frameModelCount = (uint16_t)(s.frameModels.Count() - before);
            view->m_frameModelStart = (uint16_t)before;
        } else {
            view->m_frameModelCount = 0;
            view->m_frameModelStart = 0;
        }
    }
}

} // namespace

// A second call without a shutdown between leaves the running manager as it is.
void ManagerInitialize() {
    ASSERT(!s_state);
    if (s_state)
        return;
    s_state = new ManagerState();
    ManagerState& s = *s_state;
    s.charViews.SetLinkOffset(kListOffset);
    s.otherViews.SetLinkOffset(kListOffset);
    float rect[4];
    MapGetRect(rect);
    PartitionInit(&s.partition);
    // The partition reaches each view's entry through this offset, so it is set before any view is
    // filed.
    s.partition.m_objectOffset = kPartitionOffset;
    PartitionCreate(&s.partition, rect, AV_PARTITION_TILES);
    s.partitionMade = true;
    s.queryStamp = 0;
    // The fade distance in cells, rounded up so that a partly covered cell still counts: 2.5 cells
    // give 3. It reads the cell size, so it comes after PartitionCreate.
    s.reach = MathCeilToUnsigned(s.partition.m_inverseCellSize * AV_FADE_END);
    // The bit positions of 8 and 2 lie two apart, so the level is 2.
    s.visLevel = MathHighBitPos(8) - MathHighBitPos(2);
    // The visibility query reads both from the partition.
    s.partition.m_viewRadius = s.reach;
    s.partition.m_visLevel = s.visLevel;
    s.reference = MathVec3{0.0f, 0.0f, 0.0f};
    s_refCountAlert = 0;
}

// Views go first, while s_state is still set, because ManagerDestroyAgent works on State().
void ManagerShutdown() {
    if (!s_state)
        return;
    ManagerState& s = *s_state;
    for (unsigned i = s.views.Count(); i-- > 0;) {
        // Destroying a view can shrink the array by more than one slot, so the index is checked
        // again. With views at 3 and 7 the count is 8; destroying 7 cuts it to 4, and the turns
        // for 6, 5 and 4 are skipped.
        if (i < s.views.Count() && s.views[i])
            ManagerDestroyAgent(s.views[i]);
    }
    // Closed after the views are gone, so that a model handed to ManagerReleaseModel during their
    // destruction is closed as well.
    CloseAll(&s.released);
    CloseAll(&s.frameModels);
    ArrayClear(&s.released);
    ArrayClear(&s.frameModels);
    ArrayClear(&s.views);
    ArrayClear(&s.hover);
    ArrayClear(&s_reusableAgentArray);
    PartitionClear(&s.partition);
    PartitionDestroy(&s.partition);
    delete s_state;
    s_state = nullptr;
}

void ManagerAddAgent(CAgentView* view) {
    ManagerState& s = State();
    if (!view)
        return;
    // The manager owns every view handed to it: one it cannot keep (no manager yet, or
    // an id no agent can have) goes at once.
    if (!s_state || !view->m_agent || view->m_agent >= AGENT_ID_LIMIT) {
        LogMsgAnsi(LOG_ERROR, "AgentView: view of agent %u not kept", view->m_agent);
        delete view;
        return;
    }
    const AgentId agent = view->m_agent;
    // Slots between the old end and the new id are set to null so that lookups there find nothing:
    // with a count of 4, agent 9 grows the array to 10 and clears slots 4 to 9.
    if (s.views.Count() <= agent) {
        const unsigned old = s.views.Count();
        ArraySetCount(&s.views, agent + 1);
        for (unsigned i = old; i <= agent; ++i)
            s.views.Data()[i] = nullptr;
    }
    s.views.Data()[agent] = view;
    (view->m_type == AV_TYPE_CHAR ? s.charViews : s.otherViews).LinkBefore(view);
    Retag(s, view);
    // SetMask visits only the views present when a mask changes, so a later view is matched
    // against the stored masks here.
    if (s.labelMask && view->MatchesMask(s.labelMask, nullptr))
        view->SetFlags(AV_FLAG_LABEL_MASK, true);
    if (s.nearLabelMask && view->MatchesMask(s.nearLabelMask, nullptr))
        view->SetFlags(AV_FLAG_NEAR_LABEL_MASK, true);
}

// Takes the view out of every structure that points to it before deleting it. The pointer is dead
// on return.
void ManagerDestroyAgent(CAgentView* view) {
    if (!view)
        return;
    ManagerState& s = State();
    if (view->m_selectLink.IsLinked())
        ManagerCycleForget(view);
    if (view->m_flags & AV_FLAG_HOVER) {
        for (unsigned i = 0; i < s.hover.Count(); ++i) {
            if (s.hover[i] == view) {
                // The last entry fills the gap, so the order is not kept: removing A from A, B, C
                // leaves C, B.
                s.hover.Data()[i] = s.hover[s.hover.Count() - 1];
                ArraySetCount(&s.hover, s.hover.Count() - 1);
                break;
            }
        }
    }
    // Runs while the view still has its slot, so a lookup by its id still succeeds during the
    // call.
    AvSelectOnAgentRemoved(view->m_agent, view->m_type == AV_TYPE_CHAR);
    view->Flush();
    view->m_listLink.Unlink();
    const AgentId agent = view->m_agent;
    // The slot is cleared only if it still holds this view; another view stored under the same id
    // stays findable.
    if (agent < s.views.Count() && s.views[agent] == view) {
        s.views.Data()[agent] = nullptr;
        unsigned count = s.views.Count();
        // Drops the empty slots at the end to keep the count one past the highest view: with views
        // at 2 and 5, removing 5 takes the count from 6 to 3.
        while (count && !s.views[count - 1])
            --count;
        ArraySetCount(&s.views, count);
    }
    // The partition entry lies inside the view, so it must be taken out before the delete.
    if (s.partitionMade)
        PartitionRemove(&s.partition, view);
    delete view;
}

CAgentView* ManagerFindAgent(AgentId agent) {
    const ManagerState& s = State();
    return agent < s.views.Count() ? s.views.Data()[agent] : nullptr;
}

// A view of another type gives null, just as a missing one does.
static CAgentView* FindTyped(AgentId agent, uint32_t type) {
    CAgentView* view = ManagerFindAgent(agent);
    return view && view->m_type == type ? view : nullptr;
}

CAgentView* ManagerFindCharView(AgentId agent) {
    return FindTyped(agent, AV_TYPE_CHAR);
}

CAgentView* ManagerFindGadgetView(AgentId agent) {
    return FindTyped(agent, AV_TYPE_GADGET);
}

CAgentView* ManagerFindItemView(AgentId agent) {
    return FindTyped(agent, AV_TYPE_ITEM);
}

void ManagerUpdate(float seconds) {
    ManagerState& s = State();
    // Comes before the views update, so a model released during this update stays open until the
    // next one.
    CloseAll(&s.released);
    CharDataAdvanceRegeneration(seconds);
    if (CheckGlobalCongestion()) {
        LogMsg(LOG_ERROR, u"Sequence queue congestion");
        AvCharFlushNull();
        for (unsigned i = 0; i < s.views.Count(); ++i) {
            CAgentView* view = s.views[i];
            if (view && view->m_type == AV_TYPE_CHAR)
                view->Flush();
        }
    }
    // The count is read anew each turn, as an Update may add or remove views; one added at a
    // higher slot is updated in this same pass.
    for (unsigned i = 0; i < s.views.Count(); ++i) {
        CAgentView* view = s.views[i];
        if (!view)
            continue;
        view->Update(seconds);
        // Refiled straight after the move, so the next query sees the new position.
        Retag(s, view);
    }
}

// Marks the visible views, lets all views add their models, then takes references and appends the
// result to renderList. The caller gets the handles without a reference of its own: they are held
// until the next call or the shutdown.
void ManagerCollectModels(float seconds, TArray<HGrModel>* renderList) {
    ManagerState& s = State();
    AvCharAdvanceMarkerPhase(seconds);
    CloseAll(&s.frameModels);
    if (s.partitionMade) {
        const uint32_t* set0 = MapVisGetLevel(0, s.visLevel, nullptr);
        const uint32_t* set1 = MapVisGetLevel(1, s.visLevel, nullptr);
        PartitionQueryVisible(&s.partition, AvGetEyePoint(), set0, set1);
        // Raising the stamp makes all earlier marks stale at once: after going from 7 to 8, a view
        // still at 7 counts as culled unless the loop below reaches it.
        ++s.queryStamp;
        // The partition's tags carry no set bits yet: a cell found is seen through set 0.
        for (PartitionCell* cell : s.partition.m_result)
            for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag))
                Entry((CAgentView*)tag->object).stamp = s.queryStamp;
    }
    if (s.charViews.Head()) {
        const unsigned first = s.frameModels.Count();
        // Both transforms are saved around the character pass and restored before GrModelsSetView,
        // so changes made while collecting do not leak into the frame.
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        CollectPass(s, s.charViews, seconds);
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        GrModelsSetView(s.frameModels.Count() - first, s.frameModels.Data() + first);
    }
    CollectPass(s, s.otherViews, seconds);
    AvMannequinCollectModels(AvGetEyePoint(), seconds, &s.frameModels);
    // Until here the list holds the views' own handles. Each is replaced in place by a duplicate,
    // which CloseAll closes next frame; the runs stored in the views stay valid because no entry
    // moves.
    for (unsigned i = 0; i < s.frameModels.Count(); ++i)
        s.frameModels.Data()[i] = (HGrModel)HandleDuplicate(s.frameModels[i]);
    ArrayAppend(renderList, s.frameModels.Data(), s.frameModels.Count());
}

// Takes over the caller's handle; a null one is ignored.
void ManagerReleaseModel(HModel model) {
    if (model)
        ArrayAdd(&State().released, model);
}

// Appends in rising id order and does not empty the output first.
void ManagerCollectAgents(uint32_t mask, TArray<AgentId>* out) {
    const ManagerState& s = State();
    for (unsigned i = 0; i < s.views.Count(); ++i) {
        CAgentView* view = s.views[i];
        if (view && view->MatchesMask(mask, nullptr))
            ArrayAdd(out, view->m_agent);
    }
}

// Works by whole cells: a view filed in a touched cell is reported without a test against the
// exact rectangle, so it may lie slightly outside.
void ManagerCollectAgentsInRect(const float rect[4], uint32_t mask, TArray<AgentId>* out) {
    ManagerState& s = State();
    // The scratch array is shared, so this function must not be entered again before it ends.
    ASSERTMSG(!s_reusableAgentArray.Count(), "!s_reusableAgentArray.Count()");
    ArraySetCount(&s_reusableAgentArray, 0u);
    if (!s.partitionMade)
        return;
    uint32_t cells[4];
    PartitionRectToCells(&s.partition, rect, cells);
    PartitionQueryRect(&s.partition, cells);
    ++s.queryStamp;
    for (PartitionCell* cell : s.partition.m_result) {
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            CAgentView* view = (CAgentView*)tag->object;
            // A view whose circle spans several cells has a tag in each; the stamp lets it through
            // once.
            if (Entry(view).stamp == s.queryStamp)
                continue;
            Entry(view).stamp = s.queryStamp;
            ArrayAdd(&s_reusableAgentArray, view);
        }
    }
    for (CAgentView* view : s_reusableAgentArray)
        if (view->MatchesMask(mask, nullptr))
            ArrayAdd(out, view->m_agent);
    ArraySetCount(&s_reusableAgentArray, 0u);
}

// Gives 0 while the controlled agent has no view. The stored id is kept, so the answer returns
// once such a view is added.
AgentId ManagerGetControlledAgent() {
    const AgentId agent = State().controlled;
    return ManagerFindAgent(agent) ? agent : 0;
}

// The id is stored even if it has no view yet. The old view is released before the new one is set,
// so passing the same agent again leaves it controlled.
void ManagerSetControlledAgent(AgentId agent) {
    ManagerState& s = State();
    const AgentId old = s.controlled;
    if (CAgentView* view = ManagerFindCharView(old))
        AvCharSetControlled(view, false);
    if (CAgentView* view = ManagerFindCharView(agent))
        AvCharSetControlled(view, true);
    s.controlled = agent;
    // A controlled agent and an observed marker exclude each other; ManagerObserveMarker clears
    // the agent in turn.
    s.marker = 0;
    if (agent != CharCliPlayerGetAgent(MissionCliGetPlayerId()))
        s.modeFlags |= AV_MODE_OBSERVING;
    AvItemRefreshAll();
    // Done after the new id is stored, so a match that depends on who is controlled sees the new
    // state.
    RefreshLabelMasks(old);
    RefreshLabelMasks(agent);
}

void ManagerObserveMarker(uint32_t marker) {
    ManagerState& s = State();
    const AgentId old = s.controlled;
    if (CAgentView* view = ManagerFindCharView(old))
        AvCharSetControlled(view, false);
    s.modeFlags |= AV_MODE_OBSERVING;
    s.controlled = 0;
    s.marker = marker;
    // Zeroed first, so the fields read below have a value even if the lookup writes nothing.
    CharCliMarker record = {};
    const bool found = CharCliMarkerGet(marker, &record);
    ASSERTMSG(found, "result");
    const MapPoint point = {record.x, record.y, record.plane, record.pathHint};
    s.reference = MathVec3{record.x, record.y, MapGetAltitude(point, 1.0f)};
    AvItemRefreshAll();
    RefreshLabelMasks(old);
}

uint32_t ManagerGetObservedMarker() {
    return State().marker;
}

const MathVec3& ManagerGetReferencePoint() {
    return State().reference;
}

void ManagerSetReferencePoint(const MathVec3& point) {
    State().reference = point;
}

// Returns 1 if the mask changed, 0 if not. An equal mask skips the views altogether; when a view's
// own state changes, ManagerApplyLabelMasks is the way to match it again.
static uint32_t SetMask(uint32_t* stored, uint32_t mask, uint32_t flag) {
    if (*stored == mask)
        return 0;
    const ManagerState& s = State();
    for (unsigned i = 0; i < s.views.Count(); ++i)
        if (CAgentView* view = s.views[i])
            ApplyMask(view, mask, flag);
    *stored = mask;
    return 1;
}

uint32_t ManagerSetLabelMask(uint32_t mask) {
    return SetMask(&State().labelMask, mask, AV_FLAG_LABEL_MASK);
}

uint32_t ManagerSetNearLabelMask(uint32_t mask) {
    return SetMask(&State().nearLabelMask, mask, AV_FLAG_NEAR_LABEL_MASK);
}

void ManagerApplyLabelMasks(CAgentView* view) {
    const ManagerState& s = State();
    ApplyMask(view, s.labelMask, AV_FLAG_LABEL_MASK);
    ApplyMask(view, s.nearLabelMask, AV_FLAG_NEAR_LABEL_MASK);
}

static void SetSelectFlagOnAll(bool set) {
    const ManagerState& s = State();
    for (unsigned i = 0; i < s.views.Count(); ++i)
        if (CAgentView* view = s.views[i])
            view->SetFlags(AV_FLAG_SELECT_DISABLED, set);
}

// Calls nest by count. Two disables take it from 0 to -1 to -2, and only the second enable, back
// at 0, turns selection on again. An enable made at 0 gives 1, and the next disable merely uses it
// up, leaving selection on.
void ManagerSelectDisable() {
    ManagerState& s = State();
    if (s.selectDisable != 0) {
        --s.selectDisable;
        return;
    }
    AvSelectSuspend(true);
    SetSelectFlagOnAll(true);
    s.selectDisable = -1;
}

void ManagerSelectEnable() {
    ManagerState& s = State();
    if (++s.selectDisable == 0) {
        SetSelectFlagOnAll(false);
        AvSelectSuspend(false);
    }
}

bool ManagerSelectIsEnabled() {
    return State().selectDisable >= 0;
}

int32_t ManagerGetSelectCount() {
    return State().selectDisable;
}

void ManagerSetModeFlags(uint32_t bits) {
    State().modeFlags |= bits;
}

void ManagerClearModeFlags(uint32_t bits) {
    State().modeFlags &= ~bits;
}

// Returns the shared bits, not 0 or 1: asking for 6 when 3 is set gives 2.
uint32_t ManagerTestModeFlags(uint32_t bits) {
    return State().modeFlags & bits;
}

bool ManagerIsObserving() {
    return MissionCliIsObserver() || (State().modeFlags & AV_MODE_OBSERVING);
}

// Each call needs a matching ManagerAlertRelease. The count lives outside the manager's state and
// is reset by ManagerInitialize.
void ManagerAlertAddRef() {
    ++s_refCountAlert;
}

void ManagerAlertRelease() {
    ASSERTMSG(s_refCountAlert, "s_refCountAlert");
    --s_refCountAlert;
}

bool ManagerAlertIsHeld() {
    return s_refCountAlert != 0;
}

void ManagerSetFloatStyle(uint32_t style) {
    State().floatStyle = style;
}

uint32_t ManagerGetFloatStyle() {
    return State().floatStyle;
}

// Returns 1 only when the word differs from the stored one, so a caller can skip work on no
// change.
uint32_t ManagerSetFilterWord(uint32_t word) {
    uint32_t& stored = State().filterWord;
    if (stored == word)
        return 0;
    stored = word;
    return 1;
}

uint32_t ManagerGetFilterWord() {
    return State().filterWord;
}

// An upper bound for ManagerGetView, not the number of views: gaps count too, and ManagerGetView
// returns null for them.
unsigned ManagerGetViewCount() {
    return State().views.Count();
}

CAgentView* ManagerGetView(unsigned index) {
    return ManagerFindAgent(index);
}

// The live array, not a copy. A view put in it must carry AV_FLAG_HOVER, since ManagerDestroyAgent
// searches it only for views with that flag and would otherwise leave a dangling pointer.
TArray<CAgentView*>* ManagerGetHoverArray() {
    return &State().hover;
}

// Refilled by each ManagerCollectModels, so handles read from it must not be kept past the next
// call without a reference.
const TArray<HGrModel>& ManagerGetFrameModels() {
    return State().frameModels;
}

unsigned ManagerGetReleaseCount() {
    return State().released.Count();
}

// The same test that CollectPass uses for culling, with either of the two stamps being enough.
bool ManagerIsMarked(const CAgentView* view) {
    const uint32_t stamp = State().queryStamp;
    return view->m_partition.stamp == stamp || view->m_partition.owner2 == stamp;
}
