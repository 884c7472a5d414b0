// CharCliQuestUiText: a listener frame that writes the UI messages of the quest log,
// the markers, mission completion, the explored map, morale and the observer as one
// text line each while the payload is alive ("0x10000149 {5, (1000, 2000, 0, 0), 30, 1}").
// Floats with %g; infinite marker coordinates as "inf".
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCli.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace CharCliQuestUiTextLocal {

// Six significant digits come out, so 1000.5 stays "1000.5" while 1234567 becomes "1.23457e+06";
// expected lines must be written in that form.
inline std::string QuestReal(float f) {
    char text[32];
    snprintf(text, sizeof(text), "%g", (double)f);
    return text;
}

// One object listens at a time: the frame procedure is static and finds its target through
// s_current, so a second object takes over the messages from the first.
class CharCliQuestUiText {
public:
    CharCliQuestUiText() {
        // Set before the frame is created and subscribed, so that no message can arrive while Proc
        // still has nowhere to put it.
        s_current = this;
        m_frame = FrameCreate(0, 0, 0, Proc, nullptr, nullptr);
        for (uint32_t id : kIds)
            FrameSubscribe(m_frame, id);
    }
    // Clears the pointer only when it is still this object's, so that the end of an older object
    // does not silence a newer one.
    ~CharCliQuestUiText() {
        if (s_current == this)
            s_current = nullptr;
    }
    // A copy would never be s_current, so its lines would stop growing without notice.
    CharCliQuestUiText(const CharCliQuestUiText&) = delete;
    CharCliQuestUiText& operator=(const CharCliQuestUiText&) = delete;

    // One entry per message in order of arrival.
    std::vector<std::string> lines;

    // An id added here also needs a case in Format, unless its payload is a CharCliQuestMsg, which
    // is what the default branch assumes.
    static constexpr uint32_t kIds[] = {
        UI_MSG_CHAR_MAP_REVEALED,        UI_MSG_CHAR_MARKER_CHANGED,   UI_MSG_CHAR_MISSION_FLAG,
        UI_MSG_CHAR_MISSION_COMPLETION,  UI_MSG_CHAR_QUEST_ADDED,      UI_MSG_CHAR_QUEST_DESC,
        UI_MSG_CHAR_QUEST_ACTIVE_CLEARED, UI_MSG_CHAR_QUEST_ACTIVE_MARKER, UI_MSG_CHAR_QUEST_REMOVED,
        UI_MSG_CHAR_QUEST_MADE_ACTIVE,   UI_MSG_CHAR_QUEST_MARKER_SET, UI_MSG_CHAR_MORALE,
        UI_MSG_CHAR_TEAM_RANKING,        AV_MSG_CONTROLLED_AGENT,      0x10000155,
        0x10000156,                      0x10000157,                   0x10000159,
        0x1000015A,
    };

private:
    // Builds the part after the id. The payload is read here, during the message, and what is kept
    // is text, so nothing points into it later.
    static std::string Format(uint32_t id, const void* msg) {
        const uint32_t* w = (const uint32_t*)msg;
        switch (id) {
            case UI_MSG_CHAR_MARKER_CHANGED:
                // This message carries its value in the pointer itself; reading through it would
                // be wrong.
                return std::to_string((uint32_t)(uintptr_t)msg);
            case AV_MSG_CONTROLLED_AGENT:
                return std::to_string(w[0]);
            case UI_MSG_CHAR_MAP_REVEALED:
            case UI_MSG_CHAR_MISSION_COMPLETION:
            case UI_MSG_CHAR_QUEST_ACTIVE_CLEARED:
            case 0x10000159:
                // An empty body tells Proc to write the id alone.
                return "";
            case UI_MSG_CHAR_QUEST_REMOVED:
            case 0x10000156:
            case 0x10000157:
            case 0x1000015A:
                return "{" + std::to_string(w[0]) + "}";
            case UI_MSG_CHAR_MISSION_FLAG:
            case UI_MSG_CHAR_MORALE:
                return "{" + std::to_string(w[0]) + ", " + std::to_string(w[1]) + "}";
            case 0x10000155: {
                const CharCliQuestLogMsg& m = *(const CharCliQuestLogMsg*)msg;
                std::string text;
                // Units of 128 and above become '?', and a null text gives an empty pair of
                // quotes.
                for (const char16_t* t = m.text; t && *t; ++t)
                    text.push_back(*t < 128 ? (char)*t : '?');
                return "{" + std::to_string(m.id) + ", \"" + text + "\", " + std::to_string(m.flags) + "}";
            }
            case UI_MSG_CHAR_TEAM_RANKING: {
                const CharCliTeamRanking& m = *(const CharCliTeamRanking*)msg;
                std::string out = "{" + std::to_string(m.count) + ", [";
                // Tokens are parted by spaces: two tokens 5 and 6 give "{2, [5 6]}".
                for (uint32_t i = 0; i < m.count; ++i)
                    out += (i ? " " : "") + std::to_string(m.tokens[i]);
                return out + "]}";
            }
            default: {
                const CharCliQuestMsg& m = *(const CharCliQuestMsg*)msg;
                return "{" + std::to_string(m.quest) + ", (" + QuestReal(m.x) + ", " + QuestReal(m.y) + ", " +
                       std::to_string(m.plane) + ", " + std::to_string(m.pathHint) + "), " + std::to_string(m.mission) +
                       ", " + std::to_string(m.flags) + "}";
            }
        }
    }

    static int32_t Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
        // The frame's own messages lie below FRAME_MSG_EX and keep their default handling, as does
        // everything once no object is listening.
        if (hdr->msgId < FRAME_MSG_EX || !s_current)
            return FrameDefProc(hdr, msg, result);
        char id[16];
        snprintf(id, sizeof(id), "0x%08X", hdr->msgId);
        const std::string body = Format(hdr->msgId, msg);
        s_current->lines.push_back(body.empty() ? std::string(id) : std::string(id) + " " + body);
        return 0;
    }

    static inline CharCliQuestUiText* s_current = nullptr;
    uint32_t m_frame = 0;
};

} // namespace CharCliQuestUiTextLocal
