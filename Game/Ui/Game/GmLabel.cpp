// GmLabel: the large centred titles of the game view: the map's name when the view is
// set up, the game's notices and the cinematics' titles. A label's text fades in, its
// sub text follows a second later, both stay for the hold and the whole label fades out.
//
// Guarantees: at most the newest label is coming in; every other one is fading out, and
// each is destroyed when its fade ends (s_labels holds exactly the labels that live and
// have not been told to fade). Timing runs on frame timers only, so the frame time that
// drives the interface drives the labels. A map the server names outside the mission
// table, or a guild's state without the guild it names, shows less, never garbage.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Party/Cli/PartyCli.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace GmLabelLocal {

// The create record: what GmLabelShow and the map name hand the label frame.
struct LabelCreate {
    const char16_t* text;
    const char16_t* subText;
    int32_t subTextStyle;
    uint32_t color;
    float delay, hold, fade;
};

enum : int32_t { CHILD_TEXT = 0, CHILD_SUB_TEXT = 1 };
enum : uint32_t { TIMER_START = 0, TIMER_SUB_TEXT = 1, TIMER_HOLD = 2 };
constexpr uint32_t LABEL_CLASS_STYLES = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t LABEL_TEXT_STYLES = 0x24100;
constexpr int32_t LABEL_TEXT_STYLE = 10;
constexpr int32_t SUB_STYLE_EMPHASIS = 8, SUB_STYLE_PLAIN = 9;
constexpr float LABEL_GAP = 12.0f;
constexpr float SUB_TEXT_AFTER = 1.0f;
constexpr float DEFAULT_HOLD = 4.0f, SHOW_FADE = 2.0f, FADE_ALL_SECONDS = 1.0f;
constexpr float MAP_NAME_DELAY = 3.0f, MAP_NAME_HOLD = 6.0f;
constexpr uint32_t CTL_MSG_COLOR = 74;

constexpr uint32_t MAP_STATE_GUILD = 4;
constexpr uint32_t MISSION_NO_MAP_NAME = 646;
constexpr uint32_t TEXT_GUILD_NAME = 510, TEXT_GUILD_MAP = 33061;

// The map states' sub texts (0: none).
const GmLabelMapStateText s_mapStateTexts[] = {
    {0, 819},    {1, 23682},  {2, 23681}, {4, TEXT_GUILD_NAME}, {5, 31435}, {6, 31435}, {7, 818},
    {8, 1213},   {9, 820},    {10, 32240}, {11, 31434},         {12, 23682}, {13, 32241}, {14, 23681},
    {15, 23682}, {18, 71287}, {19, 77605},
};
// Map states whose names show outside an outpost too.
const uint32_t s_mapStatesShownAnywhere[] = {2, 14, 18};

// Sorted frame ids of the labels that live and are not fading out.
std::vector<uint32_t> s_labels;

void LabelAdd(uint32_t frame) {
    s_labels.insert(std::lower_bound(s_labels.begin(), s_labels.end(), frame), frame);
}

void LabelRemove(uint32_t frame) {
    const auto it = std::lower_bound(s_labels.begin(), s_labels.end(), frame);
    if (it != s_labels.end() && *it == frame)
        s_labels.erase(it);
}

uint32_t RoundSeconds(float seconds) {
    return seconds > 0 ? (uint32_t)std::lround(std::min(seconds, 65535.0f)) : 0;
}

// The hold and the fade travel packed in the label's class word.
uintptr_t PackTiming(float hold, float fade) {
    return (uintptr_t)(RoundSeconds(hold) << 16 | RoundSeconds(fade));
}
float UnpackHold(uintptr_t word) {
    return (float)((word >> 16) & 0xFFFF);
}
float UnpackFade(uintptr_t word) {
    return (float)(word & 0xFFFF);
}

uint32_t MakeText(uint32_t label, int32_t code, const char16_t* text, int32_t style, uint32_t color) {
    const uint32_t child = FrameCreate(label, LABEL_TEXT_STYLES, code, CtlTextProc, (void*)text, nullptr);
    FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
    FrameSetTextStyle(child, style);
    FrameSetOpacity(child, 0.0f);
    // The text control takes its colour by value in the message word.
    FrameSendMessage(child, CTL_MSG_COLOR, (void*)(uintptr_t)color, nullptr);
    return child;
}

void Layout(uint32_t label, float width, float height) {
    const uint32_t text = FrameGetChild(label, CHILD_TEXT);
    const uint32_t subText = FrameGetChild(label, CHILD_SUB_TEXT);
    ASSERTMSG(text, "textId");
    ASSERTMSG(subText, "subTextId");
    if (!text || !subText)
        return;
    const FrameVec2 t = FrameCalcFitDims(text, FrameVec2{width, 0});
    const FrameVec2 s = FrameCalcFitDims(subText, FrameVec2{width, 0});
    const float subY = height / 2 - (t.y + s.y + LABEL_GAP) / 2;
    FrameMove(subText, FrameVec2{(width - s.x) / 2, subY}, s);
    FrameMove(text, FrameVec2{(width - t.x) / 2, subY + s.y + LABEL_GAP}, t);
}

void OnTimer(const FrameMsgHdr* hdr, uint32_t code) {
    const uint32_t label = hdr->frameId;
    const uintptr_t timing = (uintptr_t)*hdr->param;
    const float fade = UnpackFade(timing);
    switch (code) {
        case TIMER_START:
            FrameFadeOpacity(FrameGetChild(label, CHILD_TEXT), 0.0f, 1.0f, fade, FRAME_FADE_FROM_SOURCE);
            FrameSetTimer(label, TIMER_SUB_TEXT, SUB_TEXT_AFTER);
            FrameSetTimer(label, TIMER_HOLD, UnpackHold(timing));
            break;
        case TIMER_SUB_TEXT:
            FrameFadeOpacity(FrameGetChild(label, CHILD_SUB_TEXT), 0.0f, 1.0f, fade, FRAME_FADE_FROM_SOURCE);
            break;
        case TIMER_HOLD:
            LabelRemove(label);
            FrameFadeOpacity(label, 1.0f, 0.0f, fade, FRAME_FADE_DESTROY);
            break;
        default:
            break;
    }
}

// A coded text of a string id into the buffer.
const char16_t* Coded(TArray<char16_t>* buffer, uint32_t stringId) {
    return TextMakeCodedInto(buffer, stringId);
}

// Text 510 naming a guild {7 name, 8 tag}.
const char16_t* GuildText(TArray<char16_t>* buffer, const char16_t* name, const char16_t* tag) {
    const TextParam params[] = {TextParamText(7, name), TextParamText(8, tag ? tag : u""), TEXT_PARAM_END};
    return TextMakeCodedIntoParams(buffer, TEXT_GUILD_NAME, params);
}

const GmHudSources s_defaultSources = {
    [] { return PartyCliIsAltMode() != 0; },
    // The guild the server flagged last is the one of the place the player stands in
    // (a guild's own map may be another guild's); the own guild's index would name
    // the wrong guild to a visitor.
    GuildCliGetFlaggedIndex,
    GuildCliGetName,
    GuildCliGetTag,
    [](uint32_t mission, const char16_t** name, const char16_t** tag) {
        const GuildHolder* holder = GuildCliGetHolder(mission);
        if (!holder)
            return false;
        *name = holder->guildName;
        *tag = holder->tag;
        return true;
    },
};
const GmHudSources* s_sources = &s_defaultSources;

} // namespace GmLabelLocal

void GmHudSetSources(const GmHudSources* sources) {
    using namespace GmLabelLocal;
    s_sources = sources ? sources : &s_defaultSources;
}

const GmHudSources* GmHudGetSources() {
    using namespace GmLabelLocal;
    return s_sources;
}

const GmLabelMapStateText* GmLabelGetMapStateTexts(unsigned* count) {
    using namespace GmLabelLocal;
    *count = sizeof(s_mapStateTexts) / sizeof(s_mapStateTexts[0]);
    return s_mapStateTexts;
}

int32_t GmLabelProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmLabelLocal;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->styles |= LABEL_CLASS_STYLES;
            return 0;
        case FRAME_MSG_CREATE: {
            const LabelCreate* create = *(const LabelCreate* const*)msg;
            ASSERTMSG(create, "msg.createParam");
            if (!create)
                return 0;
            *hdr->param = (void*)PackTiming(create->hold, create->fade);
            // A label covers its parent (the world, a cinematic): clicks go through it.
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            LabelAdd(hdr->frameId);
            MakeText(hdr->frameId, CHILD_TEXT, create->text, LABEL_TEXT_STYLE, create->color);
            MakeText(hdr->frameId, CHILD_SUB_TEXT, create->subText, create->subTextStyle, create->color);
            FrameSetTimer(hdr->frameId, TIMER_START, create->delay);
            break;
        }
        case FRAME_MSG_DESTROY:
            LabelRemove(hdr->frameId);
            break;
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            Layout(hdr->frameId, size->width, size->height);
            break;
        }
        case FRAME_MSG_TIMER:
            OnTimer(hdr, ((const FrameMsgTimer*)msg)->code);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

void GmLabelFadeAll() {
    using namespace GmLabelLocal;
    // The fades' ends destroy the labels; the list forgets them at once.
    const std::vector<uint32_t> labels = std::move(s_labels);
    s_labels.clear();
    for (uint32_t label : labels) {
        if (!FrameIsValid(label))
            continue;
        for (uint32_t timer : {TIMER_START, TIMER_SUB_TEXT, TIMER_HOLD})
            FrameKillTimer(label, timer);
        FrameFadeOpacity(label, 1.0f, 0.0f, FADE_ALL_SECONDS, FRAME_FADE_DESTROY);
    }
}

uint32_t GmLabelShow(uint32_t parent, int32_t childCode, const GmLabelRequest* request) {
    using namespace GmLabelLocal;
    ASSERTMSG(request, "request");
    if (!request)
        return 0;
    GmLabelFadeAll();
    const bool subText = request->subText && request->subText[0];
    const LabelCreate create = {request->text,
                                request->subText,
                                subText && request->subStyleFlag ? SUB_STYLE_EMPHASIS : SUB_STYLE_PLAIN,
                                request->color,
                                0.0f,
                                request->holdSeconds > 0 ? request->holdSeconds : DEFAULT_HOLD,
                                SHOW_FADE};
    return FrameCreate(parent, 0, childCode, GmLabelProc, (void*)&create, nullptr);
}

uint32_t GmLabelShowMapName(uint32_t parent) {
    using namespace GmLabelLocal;
    const uint32_t mission = MissionCliGetMissionId();
    if (mission >= MISSIONS)
        return 0;
    const uint32_t state = GmApiMissionGetMapState(mission);
    const bool shownAnywhere = std::find(std::begin(s_mapStatesShownAnywhere), std::end(s_mapStatesShownAnywhere),
                                         state) != std::end(s_mapStatesShownAnywhere);
    if (!shownAnywhere && MissionCliGetMap() != MISSION_MAP_OUTPOST)
        return 0;
    if (mission == MISSION_NO_MAP_NAME)
        return 0;
    const ConstMissionClientData* row = GmApiGetSources()->mission(mission);
    if (!row)
        return 0;

    TArray<char16_t> text, sub, guild, combined;
    Coded(&text, row->name);
    const char16_t* subText = nullptr;
    bool emphasis = false;
    const GmLabelMapStateText* entry =
        std::find_if(std::begin(s_mapStateTexts), std::end(s_mapStateTexts),
                     [state](const GmLabelMapStateText& row) { return row.state == state; });
    if (entry != std::end(s_mapStateTexts) && entry->state == MAP_STATE_GUILD) {
        const uint32_t guildId = s_sources->currentGuild();
        const char16_t* name = guildId ? s_sources->guildName(guildId) : nullptr;
        if (!name) {
            // The guild comes from the server: a place of a guild it never named.
            LogMsg(LOG_ERROR, u"GmLabel: guildId (map state %u without a current guild)", state);
        } else {
            subText = GuildText(&sub, name, s_sources->guildTag(guildId));
            emphasis = true;
        }
    } else if (entry != std::end(s_mapStateTexts)) {
        subText = Coded(&sub, entry->subText);
    }

    const char16_t* holderName = nullptr;
    const char16_t* holderTag = nullptr;
    if ((row->flags & GM_MISSION_FLAG_GUILD_MAP) && s_sources->mapHolder(mission, &holderName, &holderTag)) {
        const char16_t* holder = GuildText(&guild, holderName, holderTag);
        TextParam params[3] = {};
        unsigned n = 0;
        if (subText)
            params[n++] = TextParamCoded(10, subText);
        params[n++] = TextParamCoded(11, holder);
        params[n] = TEXT_PARAM_END;
        subText = TextMakeCodedIntoParams(&combined, TEXT_GUILD_MAP, params);
        emphasis = true;
    }

    const bool hasSub = subText && subText[0];
    const LabelCreate create = {text.Data(),    subText,       hasSub && emphasis ? SUB_STYLE_EMPHASIS : SUB_STYLE_PLAIN,
                                0,              MAP_NAME_DELAY, MAP_NAME_HOLD,
                                SHOW_FADE};
    return FrameCreate(parent, 0, 0, GmLabelProc, (void*)&create, nullptr);
}
