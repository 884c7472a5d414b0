// Compass: the compass frame's procedure (see Compass.h): the record, the layout of the
// components, the per-frame update, the flag picked up and dropped by mouse and keys,
// the application messages other windows send and the UI messages it follows.
//
// Guarantees: nothing that needs a component happens before the first paint made it;
// the ring is made by the first paint that finds the party can use flags and then
// lives as long as the compass; a held flag is put down whenever its drag ends without
// a target.
#include "Game/Ui/Game/Compass/CompassLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/UiTip.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The compass runs a single timer under this key; it decides whether a flag key was pressed once
// or twice.
constexpr uint32_t kTimerKey = 0;
// A second press of the same flag key within this time clears the flag; otherwise KeyTimer picks
// it up or puts it down once the time runs out.
constexpr float kKeySeconds = 0.2f;
// Compared with the squared length of the horizontal look vector. A look of (0.02, 0.02) gives
// 0.0008, so the old heading stays; normalising so short a vector would make the disc spin on
// noise.
constexpr float kMinHeading2 = 0.001f;
constexpr uint32_t kButtonArt = 256681, kIconArt = 256682;
// The cursor art of a carried flag while the window under it does not accept the drop.
constexpr uint32_t kCursorNone = 89820;
constexpr uint32_t kDragFlag = 0; // the drag type of a carried flag

// The UI messages the compass follows, in the order it subscribes to them.
const uint32_t s_uiMessages[] = {
    0x1000009c, 0x1000009d, 0x10000113, 0x10000119, 0x1000011a, 0x1000011c, 0x1000011d,
    0x10000120, 0x1000013f, 0x1000008e, 0x1000008f, 0x1000009e, 0x1000009f, 0x10000149,
    0x1000014b, 0x1000014c, 0x1000014d, 0x1000014e, 0x1000014f,
};

// Holds the live records: Create appends, Destroy removes, and CompassGet searches by frame. A
// record has to leave the list before it is deleted.
std::vector<Compass*> s_compasses;

// Mouse messages pass this test before their point reaches the ring or the canvas.
bool Finite(FrameVec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

void Repaint(Compass* c) {
    FrameInvalidateContent(c->m_frame);
}

// A carried flag's drag ends (its cursor goes with it).
void ClearMouseFocus(Compass* c) {
    // The drag is cancelled only when this frame is its source, so another window's drag is left
    // alone.
    if (FrameGetDragSource() == c->m_frame)
        FrameDragCancel();
}

// Empties the hand and repaints, but ends no drag and removes no placed flag. Callers outside the
// drop path pair it with ClearMouseFocus.
void PutDown(Compass* c) {
    c->m_heldFlag = AI_COMMAND_FLAGS;
    Repaint(c);
}

bool FlagPlaced(uint32_t flag) {
    const CompassSources* s = CompassGetSources();
    // Infinity in both coordinates stands for a flag that is not placed. Starting from it means a
    // source that writes nothing also reads as not placed.
    CharCliPoint point = {INFINITY, INFINITY, 0, 0};
    if (flag == 0)
        s->partyFlag(&point);
    else {
        // Hero flags count from 1 and the source's heroes from 0, so flag 3 asks for hero 2.
        uint32_t agent = 0;
        if (flag >= AI_COMMAND_FLAGS || !s->hero(flag - 1, &agent, &point))
            return false;
    }
    return !(std::isinf(point.x) && point.x > 0 && std::isinf(point.y) && point.y > 0);
}

// Party flag 0 and an empty hand share one cursor, flags 2 and 3 have their own, and flags 1 and 4
// to 7 share the last.
uint32_t CursorArt(uint32_t flag) {
    switch (flag) {
        case 2:
            return 265540;
        case 3:
            return 265542;
        case 0:
        case AI_COMMAND_FLAGS:
            return 265536;
        default:
            return 265538;
    }
}

// ---- paint and the update ---------------------------------------------------------------------------------------
void Update(Compass* c, float seconds) {
    // Runs after every rendered frame and, with zero seconds, at the end of Paint. It starts a
    // pending drag, works out centre and heading, then hands the same view to the components.
    const CompassSources* s = CompassGetSources();
    // Click, Drop and KeyTimer only ask for a drag; it starts here on the next update, after their
    // handler has returned. The flag is reset so that one request starts one drag.
    if (c->m_startDrag) {
        FrameDragStart(c->m_frame, 0, 1, kDragFlag, nullptr, 0);
        Repaint(c);
        c->m_startDrag = false;
    }
    if (!c->m_map)
        return;
    float at[2];
    // The focused agent goes first and the focused marker is the fallback. When neither has a
    // position the target keeps its last value, so the disc stays where it was.
    if (s->agentPosition(s->focusAgent(), at) || s->markerPosition(s->focusMarker(), at)) {
        c->m_centre.targetX = at[0];
        c->m_centre.targetY = at[1];
    }
    // An observer's view glides to the new target, for instance when the focus jumps to another
    // agent. Otherwise the centre follows the target exactly, without lag.
    if (s->isObserver())
        MathSmoothDamp2(&c->m_centre, seconds);
    else {
        c->m_centre.x = c->m_centre.targetX;
        c->m_centre.y = c->m_centre.targetY;
    }
    float look[3] = {0, 0, 0};
    s->lookVector(look);
    if (look[0] * look[0] + look[1] * look[1] > kMinHeading2)
        MathVec2NormalizeTo(&c->m_heading, MathVec2{look[0], look[1]});
    // With the lock set the disc is turned by the fixed direction (0, 1), yet the view still
    // carries the true heading for components that need it.
    const MathVec2 rotation = s->locked() ? MathVec2{0, 1} : c->m_heading;
    const CompassView view = {MathVec2{c->m_centre.x, c->m_centre.y}, rotation, c->m_heading, seconds};
    c->m_canvas->Update(view.centre, rotation, seconds);
    c->m_model->Update(view);
    c->m_map->Update(view);
    c->m_target->Update(view);
    c->m_markers->Update(view);
}

// Sizes or creates the components, then paints them. This is where they come into being, so other
// handlers test their pointers first.
void Paint(Compass* c, const FrameMsgPaint* paint) {
    const float w = paint->width, h = paint->height;
    // The components share a square at one end of the frame's height. A frame of 200 by 220 gives
    // a side of 220 / 1.1 = 200 and the rectangle {0, 20, 200, 220}; the remaining 20 units lie
    // outside it.
    const float side = std::min(h / COMPASS_ASPECT, w);
    const float x1 = w * COMPASS_ASPECT == h ? w : h / COMPASS_ASPECT;
    const CompassRect rect = {0, h - side, x1, h};
    // The ring is tested apart from the other components because it may become wanted many paints
    // later, when a hero joins.
    if (c->m_ring)
        c->m_ring->Resize(side, side);
    else if (CompassRingWanted())
        c->m_ring = new CompassAIControl(side, side, c->m_buttons);
    // The five components are made together, so the markers' pointer answers for all of them. A
    // component added here needs its Resize in the other branch as well.
    if (!c->m_markers) {
        c->m_markers = CompassMarkerCreate(rect);
        c->m_model = CompassModelCreate(rect);
        c->m_map = CompassMapCreate(rect);
        c->m_target = CompassTargetCreate(c->m_frame, rect);
        c->m_canvas = new CompassCanvas(c->m_frame, rect, c->m_icons);
    } else {
        c->m_markers->Resize(rect);
        c->m_model->Resize(rect);
        c->m_map->Resize(rect);
        c->m_target->Resize(rect);
        c->m_canvas->Resize(rect);
    }
    // The ring's Paint sends messages back to this frame to ask for held and placed flags, so
    // Application must be able to answer in the middle of a paint.
    if (c->m_ring)
        c->m_ring->Paint(c->m_frame);
    c->m_markers->Paint(c->m_frame);
    c->m_canvas->Paint(c->m_frame);
    c->m_model->Paint(c->m_frame);
    c->m_map->Paint(c->m_frame);
    c->m_target->Paint(c->m_frame);
    // Gives components made or resized just now a view at once instead of after the next rendered
    // frame. Zero seconds means no time passes for them.
    Update(c, 0);
}

// ---- the flag in hand -----------------------------------------------------------------------------------------------
void Click(Compass* c, FrameVec2 point) {
    // A click overrides a key press still waiting for its timer; otherwise KeyTimer would change
    // the held flag shortly afterwards.
    c->m_keyFlag = AI_COMMAND_FLAGS;
    FrameKillTimer(c->m_frame, kTimerKey);
    if (!c->m_ring)
        return;
    const CompassAIControl::Click click = c->m_ring->ClickAt(c->m_frame, point);
    // Tested before the clear button, since a clear button with no flag placed is reported as both
    // clear and unavailable.
    if (click.unavailable) {
        PutDown(c);
    } else if (click.clear) {
        c->m_canvas->ClearFlag(AI_COMMAND_FLAGS);
        PutDown(c);
    } else if (click.button >= AI_COMMAND_FLAGS) {
        // A click away from the buttons drops what is in hand without sending a command.
        ClearMouseFocus(c);
        PutDown(c);
    } else {
        // A drag is requested only from an empty hand. With a flag already carried, the click
        // merely changes which one it is.
        if (c->m_heldFlag >= AI_COMMAND_FLAGS)
            c->m_startDrag = true;
        c->m_heldFlag = click.button;
        Repaint(c);
    }
}

// Ends a carry on the compass itself. The order of the cases matters: ring buttons win over
// markers, and markers over the open disc.
void Drop(Compass* c, const FrameMsgDrag* drag) {
    if (!c->m_ring || !c->m_canvas)
        return;
    const CompassAIControl::Click click = c->m_ring->ClickAt(c->m_frame, drag->point);
    if (click.unavailable) {
        PutDown(c);
    } else if (drag->flag & 1) {
        // With bit 0 of the drag's flag set, a button removes its flag from the world instead of
        // picking it up. Off the buttons the argument is AI_COMMAND_FLAGS, the same value that
        // clears every flag below.
        c->m_canvas->ClearFlag(click.button);
        PutDown(c);
    } else if (click.clear) {
        c->m_canvas->ClearFlag(AI_COMMAND_FLAGS);
        PutDown(c);
    } else if (click.button < AI_COMMAND_FLAGS) {
        // Dropping a flag on its own button puts it back. Carrying 2 and dropping on button 1
        // leaves 1 in hand and asks for a new drag, which the next Update starts.
        if (click.button == c->m_heldFlag) {
            c->m_heldFlag = AI_COMMAND_FLAGS;
        } else {
            c->m_heldFlag = click.button;
            c->m_startDrag = true;
        }
        Repaint(c);
    } else {
        // On a marker the command takes the marker's own point, not the one under the cursor, so
        // the flag lands exactly on it.
        const CompassMarkerHit marker = c->m_markers->HitTest(drag->point);
        if (marker.marker && c->m_heldFlag < AI_COMMAND_FLAGS)
            CompassSendFlag(c->m_heldFlag, marker.point);
        else
            c->m_canvas->DropAtPoint(drag->point);
        // The hand is emptied last because the command above still reads m_heldFlag.
        PutDown(c);
    }
}

void FlagKey(Compass* c, uint32_t key) {
    if (!c->m_ring)
        return;
    // The key value 8 is a plain cancel: it drops a waiting key press along with the held flag.
    if (key == AI_COMMAND_FLAGS) {
        FrameKillTimer(c->m_frame, kTimerKey);
        if (c->m_heldFlag < AI_COMMAND_FLAGS) {
            PutDown(c);
            ClearMouseFocus(c);
        }
        c->m_keyFlag = AI_COMMAND_FLAGS;
        return;
    }
    // The range is tested again after the assertion, so a bad key is still refused if execution
    // continues past it.
    ASSERTMSG(key < AI_COMMAND_FLAGS, "aiFlag < AI_COMMAND_FLAGS");
    if (key >= AI_COMMAND_FLAGS || !CompassAIControl::IsAvailable(key))
        return;
    // The first press, or a press of a different key, starts the wait afresh. Key 2 at 0 s and
    // again at 0.1 s removes flag 2; key 2 followed by key 3 forgets 2 and waits on 3.
    FrameKillTimer(c->m_frame, kTimerKey);
    if (c->m_keyFlag != key) {
        FrameSetTimer(c->m_frame, kTimerKey, kKeySeconds);
        c->m_keyFlag = key;
        return;
    }
    // The second press within the time removes the flag from the world.
    if (FlagPlaced(key)) {
        c->m_canvas->ClearFlag(key);
        PutDown(c);
        ClearMouseFocus(c);
    }
    // The timer is already stopped here, so a double press of a flag that is not placed ends
    // without picking it up.
    c->m_keyFlag = AI_COMMAND_FLAGS;
}

void KeyTimer(Compass* c) {
    // Click and FlagKey reset m_keyFlag when they settle a press, so a late timer message does
    // nothing.
    if (c->m_keyFlag >= AI_COMMAND_FLAGS)
        return;
    // The wait ended with a single press: the key of the flag in hand puts it down, and another
    // key takes its flag instead.
    if (c->m_heldFlag == c->m_keyFlag) {
        PutDown(c);
        ClearMouseFocus(c);
    } else {
        if (c->m_heldFlag >= AI_COMMAND_FLAGS)
            c->m_startDrag = true;
        c->m_heldFlag = c->m_keyFlag;
        Repaint(c);
    }
    c->m_keyFlag = AI_COMMAND_FLAGS;
}

// The tooltip of the marker under a carried flag.
void MarkerTip(Compass* c, FrameVec2 point) {
    const CompassMarkerHit hit = c->m_markers->HitTest(point);
    // The hover is passed on for every move, but the tooltip below is rebuilt only when the marker
    // changes.
    c->m_markers->SetHover(hit.marker);
    if (hit.marker == c->m_hoverMarker)
        return;
    c->m_hoverMarker = hit.marker;
    const char16_t* name = hit.marker ? c->m_markers->Name(hit.marker) : nullptr;
    // Reached when the cursor left the markers or the marker has no name; either way the old
    // tooltip must go.
    if (!name) {
        FrameClearTooltip(c->m_frame);
        return;
    }
    FrameVec2 dims = {0, 0}, corner = {0, 0};
    FrameGetRectInfo(c->m_frame, nullptr, &dims, nullptr, nullptr);
    FrameMapPoint(&corner, c->m_frame, FrameVec2{0, dims.y}, 0);
    const FrameVec2 screen = FrameGetScreenDims();
    // The compass corner's screen half picks the anchor, and the offset pushes the tip 12 units
    // inwards. In the right upper part that is anchor 5 with (-12, +12) added to the point.
    const bool right = corner.x > screen.x / 2, upper = corner.y > screen.y / 2;
    const uint32_t anchor = upper ? (right ? 5 : 3) : (right ? 12 : 10);
    const FrameVec2 offset = {point.x + (right ? -12.0f : 12.0f), point.y + (upper ? 12.0f : -12.0f)};
    // The size is in bytes and includes the terminator: a name of five characters passes 12.
    FrameSetTooltip(c->m_frame, 0, UiTipProc, (void*)name, (uint32_t)((StrLen(name) + 1) * sizeof(char16_t)));
    FrameSetTooltipPlacement(c->m_frame, anchor, 3, offset);
}

void ForgetMarker(Compass* c) {
    // Resetting the remembered marker lets MarkerTip show the tooltip again when the next drag
    // enters the same one.
    c->m_hoverMarker = 0;
    if (c->m_markers)
        c->m_markers->SetHover(0);
    FrameClearTooltip(c->m_frame);
}

// ---- UI messages -------------------------------------------------------------------------------------------------------
void QuestMarker(Compass* c, const CharCliQuestMsg* quest) {
    // Shows a quest's place on the compass, unless another quest is the active one. With no active
    // quest known, the message's quest is accepted.
    uint32_t active = CHAR_QUEST_NONE;
    CharCliPoint point;
    uint32_t mission = 0;
    if (CharCliQuestGetActive(&active, &point, &mission) && active != CHAR_QUEST_NONE && active != quest->quest)
        return;
    // Infinite coordinates mean the quest has no place to point at, so the old mark is removed.
    if (std::isinf(quest->x) && std::isinf(quest->y))
        c->m_target->ClearQuest();
    else
        c->m_target->SetQuest(quest->quest, quest->x, quest->y, true);
}

void OnUiMessage(Compass* c, uint32_t id, const void* msg) {
    // Every message below needs the components of the first paint.
    if (!c->m_canvas)
        return;
    switch (id) {
        case 0x1000008e:
            c->m_markers->RefreshAll();
            break;
        case 0x1000008f:
            // The message pointer itself carries the number here; it must not be dereferenced.
            c->m_markers->Refresh((uint32_t)(uintptr_t)msg);
            break;
        case 0x1000009c:
            if (msg)
                c->m_canvas->AddKnots(*(const CharCliKnots*)msg);
            break;
        case 0x1000009d:
            if (const int32_t* ping = (const int32_t*)msg)
                c->m_canvas->PingGrid(ping[0], ping[1], (uint32_t)ping[2]);
            break;
        case 0x1000009e:
            if (const CharCliHeroPoint* hero = (const CharCliHeroPoint*)msg) {
                // A hero's flag is filed under the hero's agent, the party's under 0. The last
                // argument tells the canvas whether a map marker stands close to the point.
                const CharCliPoint point = {hero->point.x, hero->point.y, hero->point.plane, hero->point.pathHint};
                c->m_canvas->SetFlag(hero->agent, point, c->m_markers->Near(point.x, point.y) != 0);
            }
            break;
        case 0x1000009f:
            if (const CharCliPoint* point = (const CharCliPoint*)msg)
                c->m_canvas->SetFlag(0, *point, c->m_markers->Near(point->x, point->y) != 0);
            break;
        case 0x10000113:
            if (const uint32_t* change = (const uint32_t*)msg; change && change[1])
                c->m_canvas->PingAgent(change[1]);
            break;
        case 0x10000119:
        case 0x1000011a:
        case 0x1000011c:
        case 0x1000011d:
        case 0x10000120:
            // The repaint does the work: Paint checks again whether the ring is wanted, and the
            // ring asks afresh which buttons are available.
            Repaint(c);
            break;
        case 0x10000149:
        case 0x1000014c:
        case 0x1000014e:
        case 0x1000014f:
            if (msg)
                QuestMarker(c, (const CharCliQuestMsg*)msg);
            break;
        case 0x1000014b:
            c->m_target->ClearQuest();
            break;
        case 0x1000014d:
            // Another quest's message leaves the shown one alone.
            if (msg && c->m_target->Quest() == *(const uint32_t*)msg)
                c->m_target->ClearQuest();
            break;
        default:
            break;
    }
}

// ---- the record --------------------------------------------------------------------------------------------------------
Compass* Create(uint32_t frame) {
    // Makes the record and its image lists but no component, as their size is known only when
    // painting.
    Compass* c = new Compass;
    c->m_frame = frame;
    char16_t path[16];
    FileIdToPath(path, kButtonArt);
    // Cells of 64 in a 256 by 512 sheet give 4 columns and 8 rows; 27 of the 32 are used, numbered
    // 0 to 26 as the ring's image constants expect.
    c->m_buttons = FrameImageListCreateFromArt(2, 7, 18, ImgDims{64, 64}, ImgDims{256, 512}, path, 27);
    FileIdToPath(path, kIconArt);
    c->m_icons = FrameImageListCreateFromArt(17, 7, 18, ImgDims{32, 32}, ImgDims{128, 64}, path, 8);
    // Without this subscription Update would run on paints alone and the disc would stand still
    // between them.
    FrameSubscribe(frame, FRAME_MSG_RENDERED);
    for (uint32_t id : s_uiMessages)
        FrameSubscribe(frame, id);
    FrameSetMouseFlags(frame, FRAME_MOUSE_DROP, 0);
    s_compasses.push_back(c);
    return c;
}

// The record owns its components and both image lists. The components go first, and the ring
// closes its own duplicate of the button list.
void Destroy(Compass* c) {
    delete c->m_canvas;
    delete c->m_model;
    delete c->m_map;
    delete c->m_target;
    delete c->m_markers;
    delete c->m_ring;
    c->m_canvas = nullptr;
    c->m_model = c->m_map = nullptr;
    c->m_target = nullptr;
    c->m_markers = nullptr;
    c->m_ring = nullptr;
    HandleCloseSafe(c->m_buttons);
    HandleCloseSafe(c->m_icons);
    s_compasses.erase(std::remove(s_compasses.begin(), s_compasses.end(), c), s_compasses.end());
    delete c;
}

uint32_t Application(Compass* c, uint32_t id, void* msg) {
    switch (id) {
        case COMPASS_MSG_DROP_FLAG_SCREEN:
            // The answer 0 tells the sender that no flag was in hand, so it can treat the click as
            // its own.
            if (c->m_heldFlag >= AI_COMMAND_FLAGS)
                return 0;
            // The canvas is given the point but not the flag, so the hand is emptied after this
            // call and not before.
            if (c->m_canvas && msg)
                c->m_canvas->DropAtScreen(*(const FrameVec2*)msg);
            c->m_heldFlag = AI_COMMAND_FLAGS;
            Repaint(c);
            return 1;
        case COMPASS_MSG_DROP_FLAG_WORLD:
            if (c->m_heldFlag >= AI_COMMAND_FLAGS)
                return 0;
            if (c->m_canvas && msg)
                c->m_canvas->DropAtWorld(((const float*)msg)[0], ((const float*)msg)[1]);
            c->m_heldFlag = AI_COMMAND_FLAGS;
            Repaint(c);
            return 1;
        case COMPASS_MSG_IS_HOLDING_FLAG:
            return c->m_heldFlag < AI_COMMAND_FLAGS;
        case COMPASS_MSG_SHOW_PATH:
            if (c->m_canvas && msg) {
                // This layout is the contract with the sender: a count followed by a pointer to
                // the points.
                const struct Path {
                    uint32_t count;
                    const float* points;
                }* path = (const Path*)msg;
                c->m_canvas->ShowPath(path->count, path->points);
            }
            return 0;
        case COMPASS_MSG_FLAG_KEY:
            if (msg)
                FlagKey(c, *(const uint32_t*)msg);
            return 0;
        case COMPASS_MSG_CLEAR_FLAGS:
            if (c->m_canvas)
                c->m_canvas->ClearFlag(AI_COMMAND_FLAGS);
            PutDown(c);
            ClearMouseFocus(c);
            return 0;
        case COMPASS_MSG_GET_HELD_FLAG:
            return c->m_heldFlag;
        case COMPASS_MSG_IS_FLAG_PLACED:
            return msg && FlagPlaced(*(const uint32_t*)msg);
        default:
            return 0;
    }
}

} // namespace

// Returns null for a frame without a live record, so callers have to check.
Compass* CompassGet(uint32_t frame) {
    for (Compass* c : s_compasses)
        if (c->m_frame == frame)
            return c;
    return nullptr;
}

bool CompassRingWanted() {
    const CompassSources* s = CompassGetSources();
    // Outside a mission map there is no ring. Inside one it takes a hero, or the partyFlag7
    // condition together with at least one helper.
    return s->missionMap() != 0 && (s->heroCount() != 0 || (s->partyFlag7() && s->partyHelpers() != 0));
}

int32_t CompassProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId || !hdr->param)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The frame's parameter slot holds the record. A repeated create message finds it filled
        // and makes no second one.
        if (!*hdr->param)
            *hdr->param = Create(hdr->frameId);
        return FrameDefProc(hdr, msg, result);
    }
    Compass* c = (Compass*)*hdr->param;
    if (!c)
        return FrameDefProc(hdr, msg, result);
    const uint32_t id = hdr->msgId;
    // UI messages are told apart by their high ids and are handled before the frame's own
    // messages.
    if (id >= 0x10000000) {
        OnUiMessage(c, id, msg);
        return 0;
    }
    // This range test relies on the application messages staying consecutive; one added past the
    // end has to move the upper bound.
    if (id >= COMPASS_MSG_DROP_FLAG_SCREEN && id <= COMPASS_MSG_IS_FLAG_PLACED) {
        const uint32_t answer = Application(c, id, msg);
        if (result)
            *(uint32_t*)result = answer;
        return 1;
    }
    switch (id) {
        case FRAME_MSG_PAINT:
            if (msg)
                Paint(c, (const FrameMsgPaint*)msg);
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_DESTROY:
            *hdr->param = nullptr;
            // The slot is emptied before this call, so a message sent during the teardown finds no
            // record instead of a half-deleted one.
            Destroy(c);
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_HIT_TEST_CLIENT: {
            const FrameMsgHitTest* test = (const FrameMsgHitTest*)msg;
            // The frame claims the mouse over the ring, a marker or the disc, so its empty corners
            // can be reported as no hit.
            if (test && test->hit && c->m_canvas)
                *test->hit = (c->m_ring && c->m_ring->HitTest(test->point)) ||
                             c->m_markers->HitTest(test->point).marker != 0 || c->m_canvas->HitDisc(test->point);
            return 1;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            // A drawn stroke starts with button 0 and off the ring, so pressing a flag button
            // leaves no line on the disc.
            if (mouse && mouse->button == 0 && Finite(mouse->point) && c->m_canvas &&
                !(c->m_ring && c->m_ring->HitTest(mouse->point)))
                c->m_canvas->StrokeDown(mouse->point);
            return FrameDefProc(hdr, msg, result);
        }
        case FRAME_MSG_MOUSE_HOVER:
            if (!(uintptr_t)msg && c->m_ring)
                c->m_ring->Leave(c->m_frame);
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_DRAG_END: {
            const FrameMsgDrag* drag = (const FrameMsgDrag*)msg;
            if (drag && drag->type == kDragFlag) {
                FrameClearCursor(c->m_frame);
                ForgetMarker(c);
                // Zero means no target took the flag. Here the result is a plain value, while the
                // move, over and drop messages use it as a pointer.
                if (!(intptr_t)drag->result)
                    PutDown(c);
            }
            return 1;
        }
        case FRAME_MSG_DRAG_MOVE: {
            const FrameMsgDrag* drag = (const FrameMsgDrag*)msg;
            if (!drag || drag->type != kDragFlag)
                return 1;
            // The target's answer decides the cursor: the flag's art where it can be dropped,
            // kCursorNone elsewhere.
            const bool accepted = drag->result && *drag->result;
            char16_t path[16];
            FileIdToPath(path, accepted ? CursorArt(c->m_heldFlag) : kCursorNone);
            FrameSetCursorArt(c->m_frame, path, GrPoint{0, 0});
            return 1;
        }
        case FRAME_MSG_DROP: {
            const FrameMsgDrag* drag = (const FrameMsgDrag*)msg;
            if (drag && drag->type == kDragFlag) {
                // The drop is accepted even when it lands on a button, so that a flag Drop has
                // just swapped in is not put down as a failed drag.
                if (drag->result)
                    *drag->result = 1;
                Drop(c, drag);
            }
            return 1;
        }
        case FRAME_MSG_DRAG_TARGET:
            if (!(uintptr_t)msg)
                ForgetMarker(c);
            return 1;
        case FRAME_MSG_DRAG_OVER: {
            const FrameMsgDrag* drag = (const FrameMsgDrag*)msg;
            if (!drag || drag->type != kDragFlag)
                return 1;
            if (drag->result)
                *drag->result = 1;
            // Mouse moves and drag moves both feed the ring, so buttons light up while a flag is
            // carried too.
            if (c->m_ring)
                c->m_ring->Track(c->m_frame, drag->point);
            if (c->m_markers)
                MarkerTip(c, drag->point);
            return 1;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (mouse && Finite(mouse->point)) {
                if (c->m_ring)
                    c->m_ring->Track(c->m_frame, mouse->point);
                if (c->m_canvas)
                    c->m_canvas->StrokeMove(mouse->point);
            }
            return FrameDefProc(hdr, msg, result);
        }
        case FRAME_MSG_MOUSE_UP: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (mouse && Finite(mouse->point)) {
                Click(c, mouse->point);
                if (c->m_canvas)
                    c->m_canvas->StrokeUp(mouse->point);
            }
            return FrameDefProc(hdr, msg, result);
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            if (!size || !size->answer)
                return 1;
            // Fits the largest frame of the fixed aspect into the space. A space of 300 by 220 is
            // too wide and gives 200 by 220; one of 200 by 330 is too tall and gives 200 by 220 as
            // well.
            const float w = size->maxDims.x, h = size->maxDims.y;
            if (h < w * COMPASS_ASPECT)
                *size->answer = FrameVec2{h / COMPASS_ASPECT, h};
            else if (w < h / COMPASS_ASPECT)
                *size->answer = FrameVec2{w, w * COMPASS_ASPECT};
            else
                *size->answer = FrameVec2{w, h};
            return 1;
        }
        case FRAME_MSG_TIMER:
            if (msg && ((const FrameMsgTimer*)msg)->code == kTimerKey)
                KeyTimer(c);
            return 1;
        case FRAME_MSG_RENDERED:
            // A step is capped at one second, so a long stall does not reach the smoothing and the
            // components as one huge jump.
            if (msg)
                Update(c, std::min(((const FrameMsgRendered*)msg)->renderElapsed, 1.0f));
            return 0;
        default:
            return FrameDefProc(hdr, msg, result);
    }
}
