// CharCliSkillUiText: a listener frame that writes each UI message of the skill bar,
// skill inventory, effect and agent-event parts of the character client as one text line
// while its payload is alive ("0x1000005D {9, 7, 0, 12, 12}"): words as numbers, floats
// with %g, buff records with their fields.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace CharCliSkillUiTextLocal {

// Subscribes one frame to the ids in kIds and turns each message that arrives into a line of text.
// Proc is a static callback, so it finds the list to fill through s_current, which the newest
// instance claims. Format picks the payload layout by message id and copies the values out at
// once, because neither the payload nor a record it points to need outlive the call. Lines pile up
// in arrival order until Take hands them over.
class CharCliSkillUiText {
public:
    CharCliSkillUiText() {
        // Set before the subscriptions, so that the first message delivered already finds a list
        // to go to.
        s_current = this;
        m_frame = FrameCreate(0, 0, 0, Proc, nullptr, nullptr);
        for (uint32_t id : kIds)
            FrameSubscribe(m_frame, id);
    }
    ~CharCliSkillUiText() {
        // A later instance may have claimed s_current, and clearing it then would cut that one
        // off. Once it is null, Proc leaves messages to FrameDefProc instead of writing into a
        // dead object.
        if (s_current == this)
            s_current = nullptr;
    }
    CharCliSkillUiText(const CharCliSkillUiText&) = delete;
    CharCliSkillUiText& operator=(const CharCliSkillUiText&) = delete;

    // The lines since the last call.
    std::vector<std::string> Take() {
        // The swap leaves the member empty, so a second call with no message in between returns an
        // empty list.
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }

    std::vector<std::string> lines;

private:
    // An id added here needs its own case in Format, or its line carries the id alone.
    static constexpr uint32_t kIds[] = {
        UI_MSG_SKILL_COPIES_ADDED, UI_MSG_SKILL_REPLACED,     UI_MSG_SKILL_ADRENALINE_ROSE, UI_MSG_SKILL_ADRENALINE,
        UI_MSG_SKILL_SWITCH,       UI_MSG_SKILL_PENDING,      UI_MSG_SKILL_ACTIVE,          UI_MSG_SKILL_RECHARGE,
        UI_MSG_SKILL_BAR,          UI_MSG_SKILL_BITS,         UI_MSG_SKILL_COPY_GONE,       UI_MSG_BUFF_TARGET_ADDED,
        UI_MSG_BUFF_TARGET_EXTENDED, UI_MSG_BUFF_TARGET_REMOVED, UI_MSG_BUFF_SOURCE_ADDED,  UI_MSG_BUFF_SOURCE_REMOVED,
        UI_MSG_CHAR_EVENT_48,
    };

    static std::string Num(uint32_t v) { return std::to_string(v); }
    static std::string Real(float f) {
        char text[32];
        snprintf(text, sizeof(text), "%g", (double)f);
        return text;
    }
    // Reads n words, so the payload must hold at least 4 * n bytes, and n may not exceed the 8
    // words of the buffer. The words 10 and 7 give "{10, 7}".
    static std::string Words(const void* msg, unsigned n) {
        uint32_t w[8] = {};
        memcpy(w, msg, 4 * n);
        std::string out = "{";
        for (unsigned i = 0; i < n; ++i)
            out += (i ? ", " : "") + Num(w[i]);
        return out + "}";
    }
    static std::string Format(uint32_t id, const void* msg) {
        char head[16];
        snprintf(head, sizeof(head), "0x%08X", id);
        std::string line = head;
        switch (id) {
            case UI_MSG_SKILL_REPLACED:
            case UI_MSG_BUFF_TARGET_REMOVED:
                // These two carry the number in the pointer itself, so it must not be
                // dereferenced: a msg of 52 ends the line in " 52".
                return line + " " + Num((uint32_t)(uintptr_t)msg);
            case UI_MSG_SKILL_BITS:
                return line;
            case UI_MSG_SKILL_ADRENALINE:
            case UI_MSG_SKILL_BAR:
                return line + " " + Words(msg, 1);
            case UI_MSG_SKILL_COPY_GONE:
            case UI_MSG_BUFF_SOURCE_REMOVED:
            case UI_MSG_CHAR_EVENT_48:
                return line + " " + Words(msg, 2);
            case UI_MSG_SKILL_COPIES_ADDED:
            case UI_MSG_SKILL_SWITCH:
                return line + " " + Words(msg, 3);
            case UI_MSG_SKILL_PENDING:
            case UI_MSG_SKILL_ACTIVE:
                return line + " " + Words(msg, 4);
            case UI_MSG_SKILL_ADRENALINE_ROSE: {
                // Words would print the bits of the float, showing 0.5 as 1056964608, so the value
                // is read through its struct.
                const auto* m = (const CharCliSkillAgentReal*)msg;
                return line + " {" + Num(m->agent) + ", " + Real(m->value) + "}";
            }
            case UI_MSG_SKILL_RECHARGE: {
                const auto* m = (const CharCliSkillRechargeMsg*)msg;
                return line + " {" + Num(m->agent) + ", " + Num(m->skill) + ", " + Num(m->copy) + ", " +
                       Real(m->total) + ", " + Real(m->seconds) + "}";
            }
            case UI_MSG_BUFF_SOURCE_ADDED: {
                const auto* m = (const CharCliBuffSourceMsg*)msg;
                const CharCliBuffSource& r = *m->record;
                return line + " {" + Num(m->agent) + ", {skill " + Num(r.skill) + ", value " + Num(r.value) +
                       ", buff " + Num(r.buff) + ", target " + Num(r.target) + "}}";
            }
            case UI_MSG_BUFF_TARGET_ADDED: {
                const auto* m = (const CharCliBuffTargetMsg*)msg;
                const CharCliBuffTarget& r = *m->record;
                return line + " {" + Num(m->agent) + ", {skill " + Num(r.skill) + ", value " + Num(r.value) +
                       ", buff " + Num(r.buff) + ", source " + Num(r.sourceAgent) + ", duration " +
                       Real(r.duration) + "}}";
            }
            case UI_MSG_BUFF_TARGET_EXTENDED: {
                const auto* m = (const CharCliBuffExtendMsg*)msg;
                return line + " {" + Num(m->buff) + ", " + Num(m->value) + ", " + Real(m->duration) + "}";
            }
            default:
                return line;
        }
    }
    static int32_t Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
        // Ids below FRAME_MSG_EX are left to the default handling and never reach Format.
        if (hdr->msgId < FRAME_MSG_EX || !s_current)
            return FrameDefProc(hdr, msg, result);
        s_current->lines.push_back(Format(hdr->msgId, msg));
        return 0;
    }

    static inline CharCliSkillUiText* s_current = nullptr;
    uint32_t m_frame = 0;
};

} // namespace CharCliSkillUiTextLocal
