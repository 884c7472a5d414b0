// GmQuestComplete: the celebration over the game view when a quest or mission is
// completed (child 8 of the view): a trophy model playing one animation, the
// completion notes and the rewards, the texts also written to the chat.
//
// Guarantees: a new completion replaces model, notes and rewards at once, each with its
// own time; the frame ends itself, checked once a second, when the animation has ended
// and both texts have faded out. Values of the server (a medal, completion flags, the
// reward entries, the current mission's column, the model's sequences) that fall
// outside what the trophies know are logged and take a fallback; the trophy table is
// data.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Controls/UiCtlDlg.h"

#include <algorithm>

namespace GmQuestLocal {

// Answers five completion messages by drawing a trophy model and creating a notes text and a
// rewards text as children of one frame. GmQuestCompleteProc keeps a Completion per frame behind
// hdr->param and passes completions to OnCompletion, which chooses the trophy, starts the model,
// rebuilds both texts and then places them. Completion owns the model and its light, which are
// made and closed together; a null model means nothing is drawn. The texts are not stored but
// looked up by child code. Each part ends by its own timer, while TIMER_CHECK watches for all
// three to be gone and destroys the frame.
struct Completion {
    HModel model;
    HGrLight light;
};

// The values must stay consecutive: the frame procedure subscribes by looping from MSG_QUEST to
// MSG_MISSION and recognises a completion by the same range.
enum : uint32_t {
    MSG_QUEST = 0x10000150,
    MSG_QUEST_REWARDED = 0x10000151,
    MSG_MEDAL = 0x10000152,
    MSG_NON_MEDAL = 0x10000153,
    MSG_MISSION = 0x10000154,
};
enum : uint32_t { TIMER_MODEL = 0, TIMER_NOTES = 1, TIMER_REWARDS = 2, TIMER_CHECK = 3 };
// Bits of both the held and the gained words; NonMedal combines the two.
constexpr uint32_t COMPLETION_FLAG_PRIMARY = 0x1, COMPLETION_FLAG_SECONDARY = 0x2;
// Lies just past the medal kinds 1 to 3, so the first word of an entry tells the two reward forms
// apart.
constexpr uint32_t REWARD_SIMPLE = 4;
constexpr uint32_t CHAT_CHANNEL = 10;
// TEXT_SECONDS runs from creation and so includes the fade in: a text is fully visible from second
// 1 to second 7 and gone at about second 8.
constexpr float TEXT_SECONDS = 7.0f, FADE_SECONDS = 1.0f, CHECK_SECONDS = 1.0f;
constexpr uint32_t NOTES_STYLES = 0x80100, REWARDS_STYLES = 256;
constexpr uint32_t MODEL_BUILD_FLAGS = 18, MODEL_PLAY_FLAGS = 4;
// 1.308997 is 75 * pi / 180, an angle of 75 degrees in radians.
constexpr float FIELD_OF_VIEW = 1.308997f, FAR_PLANE = 1000.0f;
constexpr float NOTES_GAP = 70.0f, REWARDS_GAP = 60.0f;
constexpr uint32_t TEXT_PRIMARY = 1235, TEXT_SECONDARY = 1236;
constexpr uint32_t TEXT_REWARD_ABC = 61803, TEXT_REWARD_AB = 61802, TEXT_REWARD_AC = 64899, TEXT_REWARD_A = 1237,
                   TEXT_REWARD_NONE = 3, TEXT_MEDALS = 33631, TEXT_LINE_BREAK = 2, TEXT_MEDAL_ENTRY = 33630,
                   TEXT_MEDAL_CHAT = 33632;
constexpr uint32_t TEXT_NO_MEDAL_NAME = 3;
// Bounds for the medal of a message and for the kind of a reward entry alike; the sequence arrays
// are indexed with the medal less MEDAL_FIRST's 1.
constexpr uint32_t MEDAL_FIRST = 1, MEDAL_LAST = 3;

// ---- the trophies ----------------------------------------------------------------------------------
constexpr uint32_t MODEL_QUEST = 301094, MODEL_QUEST_REWARDED = 301107, MODEL_ALT = 293044, MODEL_MEDAL_2 = 175190,
                   MODEL_MEDAL_45 = 229493, MODEL_NON_MEDAL = 9179;
constexpr uint32_t SEQ_QUEST = 0x35e6ae29, SEQ_MISSION = 0xd08981e2;
// Sequences by medal 1..3.
constexpr uint32_t SEQ_MEDALS_ALT[3] = {0xeed59343, 0x36375250, 0x3000a470};
// Differs from the alternate array in the first medal only.
constexpr uint32_t SEQ_MEDALS[3] = {0x31e4da33, 0x36375250, 0x3000a470};
// The two AFTER sequences are for a completion gained while the other one was already held; the
// alternate mode does not use them.
constexpr uint32_t SEQ_BOTH = 0x36375250, SEQ_PRIMARY = 0xeed59343, SEQ_SECONDARY = 0xeffc3528,
                   SEQ_PRIMARY_AFTER_SECONDARY = 0xcb8a2e7f, SEQ_SECONDARY_AFTER_PRIMARY = 0xb23844d1;

// Column 1 of the medal missions' rows, by model (the alternate mode plays one for all).
struct MedalColumn {
    // Compared with the mapType of the current mission's row.
    uint32_t column;
    uint32_t model;
};
// The first entry doubles as the fallback for a column not listed, so the order matters.
const MedalColumn s_medalColumns[] = {{2, MODEL_MEDAL_2}, {4, MODEL_MEDAL_45}, {5, MODEL_MEDAL_45}};
// Serves a logged check only; a column outside it does not change the trophy.
const uint32_t s_nonMedalAltColumns[] = {0, 1};

// May return null, which both callers test for.
const ConstMissionClientData* CurrentMission() {
    return GmApiGetSources()->mission(MissionCliGetMissionId());
}

// A missing row reads as 0. Medal does not list 0, so it logs and falls back, while NonMedal
// accepts 0 without a word.
uint32_t MissionColumn1() {
    const ConstMissionClientData* row = CurrentMission();
    return row ? row->mapType : 0;
}

// The column picks the model and the medal picks the sequence. Column 5 with medal 3 in normal
// mode gives model 229493 with sequence 0x3000a470; the alternate mode keeps that sequence but
// plays it on MODEL_ALT.
GmQuestCompleteTrophy Medal(uint32_t medal, bool alt) {
    const uint32_t column = MissionColumn1();
    const MedalColumn* entry = std::find_if(std::begin(s_medalColumns), std::end(s_medalColumns),
                                            [column](const MedalColumn& c) { return c.column == column; });
    if (entry == std::end(s_medalColumns)) {
        LogMsg(LOG_ERROR, u"GmQuestComplete: No valid case for switch variable 'missionColumn' (%u)", column);
        // Must follow the log, since entry->model is read below and the end of the array is no
        // entry.
        entry = &s_medalColumns[0];
    }
    const uint32_t model = alt ? MODEL_ALT : entry->model;
    if (medal < MEDAL_FIRST || medal > MEDAL_LAST) {
        LogMsg(LOG_ERROR, u"GmQuestComplete: No valid case for switch variable 'medal' (%u)", medal);
        // An unknown medal ignores the column's model too: the alternate mode plays its third
        // medal, the normal mode the first one on MODEL_MEDAL_2.
        return alt ? GmQuestCompleteTrophy{MODEL_ALT, SEQ_MEDALS_ALT[2], true}
                   : GmQuestCompleteTrophy{MODEL_MEDAL_2, SEQ_MEDALS[0], true};
    }
    // The range check above keeps medal - 1 within 0 to 2.
    return {model, (alt ? SEQ_MEDALS_ALT : SEQ_MEDALS)[medal - 1], true};
}

// Normal mode shows what was just gained, alternate mode the total reached. With held 2 and gained
// 1, normal mode plays SEQ_PRIMARY_AFTER_SECONDARY and alternate mode SEQ_BOTH.
GmQuestCompleteTrophy NonMedal(uint32_t held, uint32_t gained, bool alt) {
    // Only logs. In normal mode a gained word without either flag then takes the secondary branch
    // below.
    if (!(gained & (COMPLETION_FLAG_PRIMARY | COMPLETION_FLAG_SECONDARY)))
        LogMsg(LOG_ERROR, u"GmQuestComplete: completionFlagsGained (%u) has neither completion", gained);
    if (!alt) {
        // Primary is tested first, so gaining both at once (3) plays a primary sequence.
        if (gained & COMPLETION_FLAG_PRIMARY)
            return {MODEL_NON_MEDAL, (held & COMPLETION_FLAG_SECONDARY) ? SEQ_PRIMARY_AFTER_SECONDARY : SEQ_PRIMARY, true};
        return {MODEL_NON_MEDAL, (held & COMPLETION_FLAG_PRIMARY) ? SEQ_SECONDARY_AFTER_PRIMARY : SEQ_SECONDARY, true};
    }
    const uint32_t column = MissionColumn1();
    if (std::find(std::begin(s_nonMedalAltColumns), std::end(s_nonMedalAltColumns), column) ==
        std::end(s_nonMedalAltColumns))
        LogMsg(LOG_ERROR, u"GmQuestComplete: No valid case for switch variable 'missionColumn' (%u)", column);
    // The union matters here: a flag held before counts the same as one gained now.
    const uint32_t flags = held | gained;
    if (flags & COMPLETION_FLAG_PRIMARY)
        return {MODEL_ALT, (flags & COMPLETION_FLAG_SECONDARY) ? SEQ_BOTH : SEQ_PRIMARY, true};
    if (flags & COMPLETION_FLAG_SECONDARY)
        return {MODEL_ALT, SEQ_SECONDARY, true};
    LogMsg(LOG_ERROR, u"GmQuestComplete: No valid case for switch variable 'completionFlags' (%u)", flags);
    // Sequence 0 goes through ShowModel like any other; if the model has none by that id, the
    // timer is set to 0 seconds.
    return {MODEL_ALT, 0, true};
}

// ---- the model ----------------------------------------------------------------------------------------
void CloseModel(Completion* c) {
    // The null tests let this run on a Completion that holds nothing, as at the first completion
    // or after the model's timer.
    if (c->model)
        HandleClose(c->model);
    if (c->light)
        HandleClose(c->light);
    // Clearing the handles prevents a second close at destruction, and the null model is what
    // Render and TIMER_CHECK look at.
    c->model = nullptr;
    c->light = nullptr;
}

// Replaces the model and light, starts the sequence and sets the timer that will close both after
// the sequence's duration.
void ShowModel(uint32_t frame, Completion* c, uint32_t modelFile, uint32_t sequence) {
    // A timer left from the previous trophy would close the new model too early.
    FrameKillTimer(frame, TIMER_MODEL);
    CloseModel(c);
    char16_t path[16] = {};
    FileIdToPath(path, modelFile);
    c->model = ModelCreate(path, MathVec3{0, 0, 0}, MODEL_BUILD_FLAGS, nullptr);
    ModelPlaySequenceById(c->model, sequence, MODEL_PLAY_FLAGS);
    c->light = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0xFFFFFF, 1.0f);
    const float direction[3] = {1, -1, 1};
    GrLightSetDirection(c->light, direction, 0);
    GrLightSetSecondaryColor(c->light, 0xFFFFFF, 0.5f);
    // The light stays off except while Render draws, so it does not light other scenes.
    GrLightDisable(c->light);
    unsigned count = 0, first = 0;
    // Yields how many sequences match and the index of the first; only that first one's duration
    // sets the timer.
    ModelGetSequenceRange(c->model, sequence, &count, &first);
    float seconds = 0;
    if (count < 1) {
        // Model content comes from the archive: the trophy closes on the next timer.
        LogMsg(LOG_ERROR, u"GmQuestComplete: sequenceCount >= 1 (model %u has no sequence 0x%08x)", modelFile,
               sequence);
    } else {
        ModelSequenceInfo info = {};
        ModelQuerySequence(c->model, first, &info);
        // A negative duration counts as 0.
        seconds = info.duration > 0 ? info.duration : 0;
    }
    // Set even for 0 seconds: without this timer the model would never be closed, and TIMER_CHECK
    // would keep the frame alive for it.
    FrameSetTimer(frame, TIMER_MODEL, seconds);
}

// ---- the texts ------------------------------------------------------------------------------------------
uint32_t MakeText(uint32_t frame, int32_t code, uint32_t styles, const char16_t* text) {
    // The coded text travels as the control's creation parameter.
    const uint32_t child = FrameCreate(frame, styles, code, CtlTextMlProc, (void*)text, nullptr);
    FrameSubclass(child, UiCtlTipProc, 0);
    FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
    FrameFadeOpacity(child, 0.0f, 1.0f, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    return child;
}

// Removes the child at once, even one still fading out, so that its code is free for the
// replacement.
void DestroyChild(uint32_t frame, int32_t code) {
    if (const uint32_t child = FrameGetChild(frame, code))
        FrameDestroy(child);
}

// Null notes still remove the old text and its timer, so notes of an earlier completion never stay
// beside a new trophy.
void SetNotes(uint32_t frame, const char16_t* notes) {
    // The old timer carries the same code and would fade out the new notes before their time.
    FrameKillTimer(frame, TIMER_NOTES);
    DestroyChild(frame, GM_QUEST_CHILD_NOTES);
    if (!notes)
        return;
    MakeText(frame, GM_QUEST_CHILD_NOTES, NOTES_STYLES, notes);
    FrameSetTimer(frame, TIMER_NOTES, TEXT_SECONDS);
    CommCliPostChat(CHAT_CHANNEL, notes);
}

// A kind outside 1 to 3 is logged and gets a substitute text id, so the entry is still listed.
uint32_t MedalName(uint32_t kind) {
    if (kind < MEDAL_FIRST || kind > MEDAL_LAST) {
        LogMsg(LOG_ERROR, u"GmQuestComplete: reward kind %u has no medal", kind);
        return TEXT_NO_MEDAL_NAME;
    }
    return ConstCharGetMissionMedal(kind);
}

// The first entry decides for the whole list; count is tested first so that an empty list is not
// read.
bool IsSimple(const uint32_t (*entries)[4], uint32_t count) {
    return count && entries[0][0] == REWARD_SIMPLE;
}

// Posts one chat line per entry, naming the mission as well, which the text on screen does not.
void PostMedalLines(const uint32_t (*entries)[4], uint32_t count) {
    const ConstMissionClientData* row = CurrentMission();
    TArray<char16_t> medal, mission, line;
    for (uint32_t i = 0; i < count; ++i) {
        // Word 0 is the medal kind; words 1 to 3 are the numbers passed as parameters 1 to 3.
        const uint32_t* e = entries[i];
        // Medal and mission need separate buffers, as both coded texts must exist together until
        // the line is built.
        const TextParam params[] = {TextParamNumber(1, e[1]),
                                    TextParamNumber(2, e[2]),
                                    TextParamNumber(3, e[3]),
                                    TextParamCoded(10, TextMakeCodedInto(&medal, MedalName(e[0]))),
                                    TextParamCoded(11, TextMakeCodedInto(&mission, row ? row->name : 0)),
                                    TEXT_PARAM_END};
        CommCliPostChat(CHAT_CHANNEL, TextMakeCodedIntoParams(&line, TEXT_MEDAL_CHAT, params));
    }
}

void SetRewards(uint32_t frame, const CharCliReward* list, uint32_t count, bool post) {
    FrameKillTimer(frame, TIMER_REWARDS);
    DestroyChild(frame, GM_QUEST_CHILD_REWARDS);
    // An empty list leaves no rewards text and no timer, the old ones being removed already.
    if (!count || !list)
        return;
    // The cast below reads each reward as four words; a change of the structure's size must stop
    // the build.
    static_assert(sizeof(CharCliReward) == sizeof(uint32_t[4]));
    const uint32_t(*entries)[4] = (const uint32_t(*)[4])list;
    TArray<char16_t> text;
    GmQuestCompleteBuildRewards(&text, entries, count);
    MakeText(frame, GM_QUEST_CHILD_REWARDS, REWARDS_STYLES, text.Data());
    FrameSetTimer(frame, TIMER_REWARDS, TEXT_SECONDS);
    if (!post)
        return;
    // A simple reward posts the very text shown; a medal list is rebuilt line by line.
    if (IsSimple(entries, count))
        CommCliPostChat(CHAT_CHANNEL, text.Data());
    else
        PostMedalLines(entries, count);
}

// Centres both texts and keeps them off the cinematic bars. In an 800 by 600 frame with b = 50,
// notes of 300 by 40 go to x = 250, y = 600 - 50 - 70 - 40 = 440, and rewards start at y = 50 + 60
// = 110.
void Layout(uint32_t frame, float width, float height) {
    const float b = GmCinematicEffectsGetBars().bottom;
    if (const uint32_t notes = FrameGetChild(frame, GM_QUEST_CHILD_NOTES)) {
        const FrameVec2 fit = FrameCalcFitDims(notes, FrameVec2{width, 0});
        FrameMove(notes, FrameVec2{(width - fit.x) / 2, height - b - NOTES_GAP - fit.y}, fit);
    }
    if (const uint32_t rewards = FrameGetChild(frame, GM_QUEST_CHILD_REWARDS)) {
        const FrameVec2 fit = FrameCalcFitDims(rewards, FrameVec2{width, 0});
        FrameMove(rewards, FrameVec2{(width - fit.x) / 2, b + REWARDS_GAP}, fit);
    }
}

// Places texts made between size messages, using the frame's present size.
void LayoutNow(uint32_t frame) {
    FrameVec2 dims = {};
    FrameGetRectInfo(frame, nullptr, &dims, nullptr, nullptr);
    Layout(frame, dims.x, dims.y);
}

void OnCompletion(uint32_t frame, Completion* c, uint32_t msgId, const void* msg) {
    // A completion without data leaves whatever is showing untouched.
    if (!msg)
        return;
    const char16_t* notes = nullptr;
    const CharCliReward* list = nullptr;
    uint32_t count = 0, medal = 0, held = 0, gained = 0;
    // The message id decides which record msg points to, so this test must agree with the sender's
    // types.
    if (msgId == MSG_MEDAL) {
        const CharCliMedal* r = (const CharCliMedal*)msg;
        // Null and empty text both mean no notes; the test also keeps StrLen below off a null
        // pointer.
        notes = r->text && r->text[0] ? r->text : nullptr;
        // The server's text reaches the character module as it came: checked here before
        // a control or the chat decodes it.
        if (notes && !TextValidateCoded(notes, StrLen(notes) + 1)) {
            LogMsg(LOG_ERROR, u"GmQuestComplete: the completion notes are no valid coded text");
            // Only the notes are dropped; trophy and rewards still appear.
            notes = nullptr;
        }
        list = r->items;
        count = r->count;
        medal = r->medal;
    } else {
        // The character module's other completions carry no notes.
        const CharCliRewardList* r = (const CharCliRewardList*)msg;
        list = r->items;
        count = r->count;
        held = r->held;
        gained = r->gained;
    }
    // Arguments the message does not carry stay 0; the choice reads medal only for MSG_MEDAL and
    // the two flag words only for MSG_NON_MEDAL.
    const GmQuestCompleteTrophy trophy = GmQuestCompleteChoose(msgId, medal, held, gained);
    ShowModel(frame, c, trophy.model, trophy.sequence);
    SetNotes(frame, notes);
    // One line per flag gained now, so 3 posts two lines. Flags merely held are not announced. The
    // calls' order puts notes first in the chat, then these lines, then rewards.
    if (msgId == MSG_NON_MEDAL) {
        if (gained & COMPLETION_FLAG_PRIMARY)
            CommCliPostChat(CHAT_CHANNEL, TextMakeCoded(TEXT_PRIMARY));
        if (gained & COMPLETION_FLAG_SECONDARY)
            CommCliPostChat(CHAT_CHANNEL, TextMakeCoded(TEXT_SECONDARY));
    }
    SetRewards(frame, list, count, trophy.postRewards);
    // Comes last because it can place only children that exist.
    LayoutNow(frame);
}

void OnTimer(uint32_t frame, Completion* c, uint32_t code) {
    switch (code) {
        case TIMER_MODEL:
            // ShowModel stops the old timer before replacing the model, so a timer arriving here
            // belongs to the current pair.
            ASSERTMSG(c->model, "m_model");
            ASSERTMSG(c->light, "m_light");
            CloseModel(c);
            break;
        case TIMER_NOTES:
        case TIMER_REWARDS: {
            const uint32_t text =
                FrameGetChild(frame, code == TIMER_NOTES ? GM_QUEST_CHILD_NOTES : GM_QUEST_CHILD_REWARDS);
            ASSERTMSG(text, code == TIMER_NOTES ? "completionNotesFrameId" : "rewardsFrameId");
            // The child destroys itself at the end of the fade and until then still counts as
            // present for TIMER_CHECK.
            if (text)
                FrameFadeOpacity(text, 1.0f, 0.0f, FADE_SECONDS, FRAME_FADE_DESTROY);
            break;
        }
        case TIMER_CHECK:
            // Checks again later while any part is left. Destroying the frame leads to
            // FRAME_MSG_DESTROY, which deletes c, so c must not be used after it.
            if (!c->model && !FrameGetChild(frame, GM_QUEST_CHILD_NOTES) &&
                !FrameGetChild(frame, GM_QUEST_CHILD_REWARDS))
                FrameDestroy(frame);
            else
                FrameSetTimer(frame, TIMER_CHECK, CHECK_SECONDS);
            break;
        default:
            break;
    }
}

void Render(uint32_t frame, Completion* c, const FrameMsgViewport* viewport) {
    // The frame may outlive its model while texts remain. Returning before the pushes below keeps
    // the transform stacks balanced.
    if (!c->model)
        return;
    ASSERTMSG(c->light, "m_light");
    TArray<HGrModel> models;
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    FrameSetPerspective(frame, FIELD_OF_VIEW, FAR_PLANE, 0);
    // Up is -z, so the eye at z = -35 sits above the origin it looks at, 250 units away along y.
    const float eye[3] = {0, 250, -35}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    // Clears depth alone: the picture underneath stays, and its depth values cannot hide the
    // trophy.
    GrDeviceClear(nullptr, GR_CLEAR_DEPTH, 0);
    if (c->light)
        GrLightEnable(c->light);
    // Advances the animation by the elapsed time, or by 0 without viewport data, and fills the
    // list drawn below.
    ModelAnimate(c->model, viewport ? viewport->elapsed : 0, &models, 0);
    float ray[3] = {}, point[3] = {};
    // The ray and point depend on the projection and view set above, so they are taken only after
    // the look-at.
    GrTransformScreenToRay(ray, 0, 0);
    GrTransformScreenToWorld(point, 0, 0, 0);
    ModelViewSet(point[0], point[1], point[2], ray[0], ray[1], ray[2]);
    if (models.Count()) {
        GrModelsSetView(models.Count(), models.Data());
        // Haze is pushed and zeroed so that the scene's haze does not tint the trophy, then popped
        // to restore it.
        GrDevicePushHaze(nullptr);
        GrDeviceSetHaze(nullptr, 0, 0, 0);
        GrDeviceSetHazeHeight(nullptr, 0, 0);
        GrDeviceRender(nullptr, models.Count(), models.Data(), 0);
        GrDevicePopHaze(nullptr);
    }
    if (c->light)
        GrLightDisable(c->light);
    // Matches the two pushes above; a return added in between would have to pop them as well.
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

} // namespace GmQuestLocal

// Maps a message to model, sequence and whether the rewards go to the chat, which they do for all
// five messages but MSG_QUEST. Of the game's state it reads the alternate mode and, for medal and
// non-medal completions, the mission's column.
GmQuestCompleteTrophy GmQuestCompleteChoose(uint32_t msgId, uint32_t medal, uint32_t held, uint32_t gained) {
    using namespace GmQuestLocal;
    const bool alt = GmHudGetSources()->altMode();
    switch (msgId) {
        case MSG_QUEST:
            return {MODEL_QUEST, SEQ_QUEST, false};
        case MSG_QUEST_REWARDED:
            return {MODEL_QUEST_REWARDED, SEQ_QUEST, true};
        case MSG_MEDAL:
            return Medal(medal, alt);
        case MSG_NON_MEDAL:
            return NonMedal(held, gained, alt);
        case MSG_MISSION:
            return {MODEL_ALT, SEQ_MISSION, true};
        default:
            // The frame procedure passes only the five ids above; this case concerns other
            // callers.
            ASSERTMSG(false, "No valid case for switch variable 'msgId'");
            return {MODEL_QUEST, SEQ_QUEST, false};
    }
}

// Writes either one sentence for a simple reward or a heading followed by a line per medal entry.
void GmQuestCompleteBuildRewards(TArray<char16_t>* out, const uint32_t (*entries)[4], uint32_t count) {
    using namespace GmQuestLocal;
    // Clearing first means that an empty or null list yields an empty text rather than the
    // caller's old one.
    ArrayClear(out);
    if (!count || !entries)
        return;
    if (IsSimple(entries, count)) {
        // Further entries are logged and ignored; the first alone is shown.
        if (count > 1)
            LogMsg(LOG_ERROR, u"GmQuestComplete: !(isSimpleReward && (rewardCount > 1)) (%u entries)", count);
        const uint32_t a = entries[0][1], b = entries[0][2], c = entries[0][3];
        // A zero first amount gives the "none" text even when b or c is set.
        if (!a) {
            TextMakeCodedInto(out, TEXT_REWARD_NONE);
        } else if (b && c) {
            const TextParam params[] = {TextParamNumber(1, a), TextParamNumber(2, b), TextParamNumber(3, c),
                                        TEXT_PARAM_END};
            TextMakeCodedIntoParams(out, TEXT_REWARD_ABC, params);
        } else if (b) {
            const TextParam params[] = {TextParamNumber(1, a), TextParamNumber(2, b), TEXT_PARAM_END};
            TextMakeCodedIntoParams(out, TEXT_REWARD_AB, params);
        } else if (c) {
            // The text takes its numbers by position, so c moves up to parameter 2: entry {4, 500,
            // 0, 2} gives text 64899 with 500 and 2.
            const TextParam params[] = {TextParamNumber(1, a), TextParamNumber(2, c), TEXT_PARAM_END};
            TextMakeCodedIntoParams(out, TEXT_REWARD_AC, params);
        } else {
            const TextParam params[] = {TextParamNumber(1, a), TEXT_PARAM_END};
            TextMakeCodedIntoParams(out, TEXT_REWARD_A, params);
        }
        return;
    }
    TextMakeCodedInto(out, TEXT_MEDALS);
    TArray<char16_t> medal;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* e = entries[i];
        // The break goes before each entry, which separates the first one from the heading and
        // leaves none at the end.
        TextAppendCodedInto(out, TEXT_LINE_BREAK);
        const TextParam params[] = {TextParamNumber(1, e[1]), TextParamNumber(2, e[2]), TextParamNumber(3, e[3]),
                                    TextParamCoded(10, TextMakeCodedInto(&medal, MedalName(e[0]))), TEXT_PARAM_END};
        TextAppendCodedIntoParams(out, TEXT_MEDAL_ENTRY, params);
    }
}

int32_t GmQuestCompleteProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmQuestLocal;
    const uint32_t frame = hdr->frameId;
    // Null until FRAME_MSG_CREATE has stored the object and again after destruction, hence the
    // tests of c below.
    Completion* c = hdr->param ? (Completion*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->styles |= FRAME_STYLE_MOUSE_NORMALIZED;
            return 0;
        case FRAME_MSG_CREATE:
            // The braces zero both handles, which CloseModel relies on at the first completion.
            c = new Completion{};
            *hdr->param = c;
            FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
            for (uint32_t id = MSG_QUEST; id <= MSG_MISSION; ++id)
                FrameSubscribe(frame, id);
            // The first check comes after one second, so a frame that has received no completion
            // by then destroys itself.
            FrameSetTimer(frame, TIMER_CHECK, CHECK_SECONDS);
            break;
        case FRAME_MSG_DESTROY:
            FrameKillTimer(frame, TIMER_MODEL);
            // Completion has no destructor, so the handles must be closed before the delete.
            if (c)
                CloseModel(c);
            delete c;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_VIEWPORT:
            if (c)
                Render(frame, c, (const FrameMsgViewport*)msg);
            return 0;
        case FRAME_MSG_SIZE: {
            // The default handling runs first, then the texts are placed for the new size.
            FrameDefProc(hdr, msg, result);
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            Layout(frame, size->width, size->height);
            return 0;
        }
        case FRAME_MSG_TIMER:
            if (c)
                OnTimer(frame, c, ((const FrameMsgTimer*)msg)->code);
            return 0;
        default:
            if (c && hdr->msgId >= MSG_QUEST && hdr->msgId <= MSG_MISSION) {
                OnCompletion(frame, c, hdr->msgId, msg);
                return 0;
            }
            break;
    }
    // Creation and destruction also end here, so the default procedure sees them after the work
    // above.
    return FrameDefProc(hdr, msg, result);
}
