// AtName: an agent's name plate, the name with an optional description under it on a
// translucent background at the agent's feet, a marker beside it while the agent is
// marked, fading with the camera's distance unless the player switched that off. The
// request names agents, not texts: the name and the title are read from them at every
// create and update, so a plate never keeps a pointer into another module's text.
//
// Guarantees: a name or title that is missing or does not validate (both come from the
// server) is logged and the plate keeps the texts it had; a colour whose alpha is 0 leaves
// the markup text's own colour; the plate's opacity stays within 0.55 and 1.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/AgentText/AtPlateLocal.h"
#include "Game/Ui/Game/GmApi.h"

#include <algorithm>

namespace {

constexpr uint32_t AT_MSG_NAME_REFRESH = 0x1000001c;
constexpr uint32_t AT_MSG_AGENT_FLAGS = 0x10000009;
constexpr float AT_FADE_NEAR_SQ = 1000000.0f; // fully opaque up to 1000 units
constexpr float AT_FADE_SPAN_SQ = 8000000.0f; // at its faintest from 3000 units
constexpr float AT_NAME_DESC_GAP = 5;
constexpr int32_t AT_DARK_FROM_DEPTH = -2;
constexpr uint32_t AT_ART_OP = 7;
constexpr uint32_t AT_MOUSE_ALL = 0x3F;

// ---- what the items read of the game ------------------------------------------------------------
uint32_t DefaultCharFlags(uint32_t agent) {
    return AvCharGetFlags(agent);
}
// The camera call fills three results; the target and field of view are thrown away.
void DefaultEye(float out[3]) {
    float target[3] = {}, fov = 0;
    GmCamGetView(out, target, &fov);
}
// Before the preferences are up every flag reads as 0, which for AT_PREF_NO_NAME_FADE means that
// plates fade.
uint32_t DefaultFlagPref(unsigned pref) {
    return PrefIsInitialized() ? PrefGetFlag(pref) : 0;
}
unsigned DefaultChatFilterLevel() {
    return PrefIsInitialized() ? PrefGetChatFilterLevel() : 0;
}

// Filled by position, so the order here must follow the members of AtPlateSources. A swap of two
// entries with the same signature would compile without complaint.
const AtPlateSources s_defaultSources = {CharCliAgentGetName, AvCharGetTitleText, DefaultCharFlags,
                                         CharCliPlayerGetAgent, DefaultEye, DefaultFlagPref, DefaultChatFilterLevel,
                                         CtlTextMlProc};
// The live table, a copy that can be changed through AtPlateGetSources while the defaults stay
// intact. The monolog and the party mark read it too, so a change reaches all three.
AtPlateSources s_sources = s_defaultSources;

// A coded text from the server that a markup text may decode: there, not empty, valid.
bool Usable(const char16_t* coded) {
    // The tests run from left to right: null is ruled out before the first character is read, and
    // an empty text before its length is taken. The length passed on is one more than TextCodedLen
    // gives.
    return coded && *coded && TextValidateCoded(coded, TextCodedLen(coded) + 1);
}

uint32_t Child(uint32_t frameId, int32_t code) {
    return FrameGetChild(frameId, code);
}

AtName* Controller(const FrameMsgHdr* hdr) {
    return static_cast<AtName*>(AtAvoidController(hdr));
}

} // namespace

AtPlateSources* AtPlateGetSources() {
    return &s_sources;
}

// Overwrites the table in place, so pointers handed out by AtPlateGetSources stay valid and see
// the defaults.
void AtPlateResetSources() {
    s_sources = s_defaultSources;
}

// Works on the squared distance, which saves the root and makes the fade linear in the square. At
// 2000 units f is (4000000 - 1000000) / 8000000 = 0.375, and with a far opacity of 0.55 the result
// is 0.55 + 0.45 * 0.625 = 0.83125.
float AtNameFadeOpacity(float distanceSquared) {
    const float f = std::clamp((distanceSquared - AT_FADE_NEAR_SQ) / AT_FADE_SPAN_SQ, 0.0f, 1.0f);
    return AT_NAME_FAR_OPACITY + (1.0f - AT_NAME_FAR_OPACITY) * (1.0f - f);
}

AtName::AtName(uint32_t frameId) : AtAvoid(frameId) {}

// Here content is the id of the agent whose name is shown, style the colour, highlighted the extra
// flags and style2 the text style. All the checks come before the first message to the child, so a
// refused request leaves its text, colour and style as they were.
void AtName::ApplyName(const AvLabelMsg& request, bool create) {
    const uint32_t name = Child(m_frameId, AT_NAME_CHILD_NAME);
    if (create)
        ASSERTMSG(request.content, "create.name");
    if (!request.content) {
        // Only our own create may leave it out; an update without one keeps the plate's name.
        if (!create)
            LogMsg(LOG_ERROR, u"AtName: update of agent %u without a name; the plate keeps its texts", m_agent);
        return;
    }
    const char16_t* coded = s_sources.agentName(request.content);
    if (!Usable(coded)) {
        LogMsg(LOG_ERROR, u"AtName: agent %u has no valid name; the plate keeps its texts", request.content);
        return;
    }
    CtlSendMsg82Value(name, (uintptr_t)coded);
    // The top byte is the alpha: 0xFF00FF00 >> 24 is 255 and the colour is sent, 0x0000FF00 >> 24
    // is 0 and no colour message goes out.
    if (request.style >> 24)
        CtlSendMsg78Value(name, request.style);
    // AT_NAME_FLAGS_ALWAYS is added whatever the request says, so a request can add flags but not
    // remove these.
    CtlSendMsg80Value(name, request.highlighted | AT_NAME_FLAGS_ALWAYS);
    FrameSetTextStyle(name, (int32_t)request.style2);
}

// Whether the plate shows a description after the request.
bool AtName::ApplyDescription(const AvLabelMsg& request) {
    // The highlight array carries three things: the agent whose title is shown, the colour and the
    // text style. On false the child is left as it was, and the caller hides it with the result.
    const uint32_t desc = Child(m_frameId, AT_NAME_CHILD_DESC);
    if (!request.highlight[0])
        return false;
    const char16_t* coded = s_sources.agentTitle(request.highlight[0]);
    // An agent without a title is an ordinary case, so it is sorted out quietly before Usable,
    // whose failure is logged.
    if (!coded || !*coded)
        return false;
    if (!Usable(coded)) {
        LogMsg(LOG_ERROR, u"AtName: the title of agent %u does not validate; the plate shows no description",
               request.highlight[0]);
        return false;
    }
    CtlSendMsg82Value(desc, (uintptr_t)coded);
    if (request.highlight[1] >> 24)
        CtlSendMsg78Value(desc, request.highlight[1]);
    FrameSetTextStyle(desc, (int32_t)request.highlight[2]);
    return true;
}

void AtName::ApplyDepth(const AvLabelMsg& request) {
    // kind is used both as the depth layer and to choose the background: -2 and 0 set the dark
    // flag, -3 clears it.
    FrameSetDepthLayer(m_frameId, request.kind);
    if (request.kind >= AT_DARK_FROM_DEPTH)
        m_flags |= AT_FLAG_BACKGROUND_DARK;
    else
        m_flags &= ~AT_FLAG_BACKGROUND_DARK;
}

// The tick subscription exists just while the plate fades. Without it nothing would correct the
// opacity again, so switching the fade off also sets it to 1; switching it on computes the value
// at once and does not wait for a tick.
void AtName::FollowPref(bool noFade) {
    if (noFade) {
        FrameUnsubscribe(m_frameId, FRAME_MSG_TICK);
        FrameSetOpacity(m_frameId, 1.0f);
    } else {
        FrameSubscribe(m_frameId, FRAME_MSG_TICK);
        UpdateFade();
    }
}

// The steps build on each other: m_agent is set first because the character flags and the fade
// read it, and the children are made before ApplyName and ApplyDescription, which look them up by
// child code.
void AtName::Create(const AvLabelMsg* request) {
    ASSERTMSG(request, "msg.createParam");
    // A named local, so that the reference below has something to bind to for the whole method
    // when the request is missing.
    const AvLabelMsg empty = {};
    const AvLabelMsg& r = request ? *request : empty;
    m_agent = r.agent;
    const uint32_t name = FrameCreate(m_frameId, AT_NAME_CHILD_STYLES, AT_NAME_CHILD_NAME, s_sources.markupProc, nullptr, nullptr);
    const uint32_t desc = FrameCreate(m_frameId, AT_NAME_CHILD_STYLES, AT_NAME_CHILD_DESC, s_sources.markupProc, nullptr, nullptr);
    FrameSetMouseFlags(name, 0, AT_MOUSE_ALL);
    FrameSetMouseFlags(desc, 0, AT_MOUSE_ALL);
    ApplyName(r, true);
    FrameShow(desc, ApplyDescription(r) ? 1 : 0);

    ApplyDepth(r);
    // Create just sets flags, as a new plate has none of them to clear; Update has to do both.
    if (r.full[0])
        m_flags |= AT_FLAG_BACKGROUND;
    // The mark is read from the agent once here and afterwards follows the messages handled in
    // OnAgentFlags. Update does not touch it.
    if (s_sources.agentCharFlags(m_agent) & AT_CHAR_FLAG_MARKED)
        m_flags |= AT_FLAG_MARKED;
    // The plate starts hidden and does not show itself, unlike the monolog, which calls Show once
    // its text is there.
    Hide();
    if (r.full[1])
        m_flags |= AT_FLAG_INTERACTIVE;

    // Reads the preference as it stands now; later changes come through the subscription below and
    // OnFlagPref. The call must come after m_agent is set, since it may run UpdateFade.
    FollowPref(s_sources.flagPref(AT_PREF_NO_NAME_FADE) != 0);
    FrameSubscribe(m_frameId, UI_MSG_PREF_FLAG);
}

void AtName::Update(const AvLabelMsg* request) {
    const uint32_t name = Child(m_frameId, AT_NAME_CHILD_NAME);
    const uint32_t desc = Child(m_frameId, AT_NAME_CHILD_DESC);
    ASSERTMSG(name, "name");
    ASSERTMSG(desc, "description");
    // Without a request or with a child missing the plate is left entirely as it was.
    if (!request || !name || !desc)
        return;
    ASSERTMSG(request->agent == m_agent, "msg.agentId == m_agent");
    ApplyName(*request, false);
    FrameShow(desc, ApplyDescription(*request) ? 1 : 0);
    ApplyDepth(*request);
    m_flags = request->full[0] ? m_flags | AT_FLAG_BACKGROUND : m_flags & ~AT_FLAG_BACKGROUND;
    m_flags = request->full[1] ? m_flags | AT_FLAG_INTERACTIVE : m_flags & ~AT_FLAG_INTERACTIVE;
    // Bit 0 is the background and is always rebuilt, since the texts and flags may have changed
    // it. The marker's layer is added just for a marked agent, as there is nothing to redraw
    // otherwise.
    FrameInvalidateContentLayers(m_frameId,
                                 (m_flags & AT_FLAG_MARKED) ? (1u | 1u << AT_NAME_MARKER_LAYER) : 1u);
}

// The message is two words, the agent id and its new flags.
void AtName::OnAgentFlags(const uint32_t* msg) {
    if (!msg)
        return;
    ASSERTMSG(msg[0] == m_agent, "msg.agentId == m_agent");
    if (msg[1] & AT_CHAR_FLAG_MARKED)
        m_flags |= AT_FLAG_MARKED;
    else
        m_flags &= ~AT_FLAG_MARKED;
    // Done for a cleared mark too, so that Paint runs for this layer and leaves the marker out.
    FrameInvalidateContentLayers(m_frameId, 1u << AT_NAME_MARKER_LAYER);
}

// Runs on each tick while the plate fades, so it stays cheap: three differences and a squared
// distance, with no root.
void AtName::UpdateFade() {
    float eye[3] = {}, at[3] = {};
    s_sources.eye(eye);
    if (m_agent && AtGetSources()->agentValid(m_agent))
        AtGetSources()->agentPosition(m_agent, at);
    const float dx = eye[0] - at[0], dy = eye[1] - at[1], dz = eye[2] - at[2];
    FrameSetOpacity(m_frameId, AtNameFadeOpacity(dx * dx + dy * dy + dz * dz));
}

void AtName::OnFlagPref(uint32_t pref, uint32_t value) {
    if (pref == AT_PREF_NO_NAME_FADE)
        FollowPref(value != 0);
}

// The marker and the background sit on separate layers and are rebuilt independently, so a changed
// mark does not force a new background.
void AtName::Paint(const FrameMsgPaint* paint) {
    if (!paint)
        return;
    const FrameRect& r = paint->frameRect;
    char16_t path[8];
    // For a plate 100 wide and 20 high at the origin the marker spans 98 to 128 across and -3 to
    // 27 upwards, 30 by 30, overlapping the plate's right edge by 2.
    if ((m_flags & AT_FLAG_MARKED) && (paint->layers & (1u << AT_NAME_MARKER_LAYER))) {
        // A square as high as the plate plus 10, just right of it.
        const float rect[4] = {r.right - 2, r.bottom - 3, r.right + 8 + (r.top - r.bottom), r.top + 7};
        FileIdToPath(path, AT_NAME_MARKER_ART);
        FrameSetContentArt(m_frameId, rect, path, ImgDims{32, 32}, FrameVec2{0, 0}, FrameVec2{32, 32}, AT_ART_OP, 0,
                           AT_NAME_MARKER_LAYER, nullptr);
    }
    if (!(m_flags & AT_FLAG_BACKGROUND) || !(paint->layers & 1u))
        return;
    // A plate with a visible description uses its own artwork, 7 units wider at each side and 9
    // higher and lower than the frame. One with just a name uses the background shared through the
    // base class.
    const uint32_t desc = Child(m_frameId, AT_NAME_CHILD_DESC);
    if (desc && FrameIsShown(desc)) {
        const float rect[4] = {r.left - 7, r.bottom - 9, r.right + 7, r.top + 9};
        FileIdToPath(path, AT_NAME_DESC_ART);
        FrameSetContentArtSlicedThirds(m_frameId, rect, path, ImgDims{32, 32}, AT_ART_OP, 0, 0, nullptr);
    } else {
        PaintBackground(paint);
    }
}

// Heights count from the bottom, so the name goes to the top edge and the description gets what is
// left below it. This has to agree with CalcSize: a name 15 high and a description 18 high ask for
// 39, and 39 - 15 - 1 - 5 gives the description its 18 again.
void AtName::Size(const FrameMsgSize* size) {
    const uint32_t name = Child(m_frameId, AT_NAME_CHILD_NAME);
    if (!size || !name)
        return;
    const float w = size->width, h = size->height;
    const FrameVec2 fit = FrameCalcFitDims(name, FrameVec2{std::min(w - 2, AT_NAME_MAX_WIDTH), h - 1});
    FrameMove(name, FrameVec2{1, h - fit.y - 1}, fit);
    const uint32_t desc = Child(m_frameId, AT_NAME_CHILD_DESC);
    // A plate squeezed below the height of the name would give a negative rest, so the description
    // is then 0 high.
    if (desc && FrameIsShown(desc))
        FrameMove(desc, FrameVec2{1, 1}, FrameVec2{w - 2, std::max(h - fit.y - 1 - AT_NAME_DESC_GAP, 0.0f)});
}

FrameVec2 AtName::CalcSize(FrameVec2 maxDims) {
    const uint32_t name = Child(m_frameId, AT_NAME_CHILD_NAME);
    const uint32_t desc = Child(m_frameId, AT_NAME_CHILD_DESC);
    if (!name || !desc) {
        // The codes of the children that do exist are logged before the assertions, so the log
        // shows them even if an assertion ends the program.
        LogMsg(LOG_ERROR, u"AtName with no name or desc; child codes:");
        for (uint32_t child = FrameGetRelative(m_frameId, FRAME_REL_FIRST, 0); child;
             child = FrameGetRelative(m_frameId, FRAME_REL_NEXT, child))
            LogMsg(LOG_ERROR, u"%u", (uint32_t)FrameGetCode(child));
        ASSERTMSG(name, "name");
        ASSERTMSG(desc, "desc");
        return FrameVec2{0, 0};
    }
    const FrameVec2 limits = {std::min(maxDims.x, AT_NAME_MAX_WIDTH), maxDims.y};
    const FrameVec2 n = FrameCalcFitDims(name, limits);
    // A hidden description may still hold an old text, so it must not be measured.
    const FrameVec2 d = FrameIsShown(desc) ? FrameCalcFitDims(desc, limits) : FrameVec2{0, 0};
    // The 2 is the margin of 1 at each side that Size leaves. The gap is added just for a
    // description that takes up height, so a plate with a name alone is not 5 units too high.
    return FrameVec2{std::max(n.x, d.x) + 2, n.y + d.y + (d.y != 0 ? AT_NAME_DESC_GAP : 0.0f) + 1};
}

// ---- the procedure ------------------------------------------------------------------------------
int32_t AtNameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, msg, result);
    AtName* plate = Controller(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // Replaces the null found above: a new frame has no controller until the pointer is
            // stored, which happens before Create so that messages sent meanwhile reach the plate.
            plate = new AtName(hdr->frameId);
            *hdr->param = (AtBase*)plate;
            plate->Create(msg ? *(const AvLabelMsg* const*)msg : nullptr);
            return FrameDefProc(hdr, msg, result);
        }
        case FRAME_MSG_DESTROY:
            *hdr->param = nullptr;
            delete plate;
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_PAINT:
            if (plate)
                plate->Paint((const FrameMsgPaint*)msg);
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            // The children belong to the plate for its whole life, so one may be destroyed only
            // while the plate itself is going. The message still goes on to AtBaseProc.
            if (notify && notify->notifyId == FRAME_NOTIFY_DESTROY)
                ASSERTMSG(FrameIsDestroying(hdr->frameId), "FrameIsDestroying(hdr.frameId)");
            break;
        }
        // The plate lays out its children first and the base class then gets the same message.
        case FRAME_MSG_SIZE:
            if (plate)
                plate->Size((const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (plate && calc && calc->answer) {
                *calc->answer = plate->CalcSize(calc->maxDims);
                return 1;
            }
            break;
        }
        // Arrives just while FollowPref keeps the subscription, so the preference need not be
        // tested here.
        case FRAME_MSG_TICK:
            if (plate)
                plate->UpdateFade();
            return 0;
        // Here msg is the request itself, not a pointer to its pointer as on create.
        case AT_MSG_NAME_REFRESH:
            if (plate)
                plate->Update((const AvLabelMsg*)msg);
            return 1;
        case AT_MSG_AGENT_FLAGS:
            if (plate)
                plate->OnAgentFlags((const uint32_t*)msg);
            return 1;
        case UI_MSG_PREF_FLAG:
            if (plate && msg)
                plate->OnFlagPref(((const PrefUiMsg*)msg)->pref, ((const PrefUiMsg*)msg)->value);
            return 1;
        default:
            break;
    }
    return AtBaseProc(hdr, msg, result);
}
