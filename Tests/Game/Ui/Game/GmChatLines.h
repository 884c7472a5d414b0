// GmChatLines: a listener of the chat module's post (UI_MSG_CHAT_LINE) for the game
// view's tests: each post becomes its channel and coded text. Listen() inside a test
// whose frame system is up.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Comm/CommCli.h"

#include <string>
#include <utility>
#include <vector>

struct GmChatLines {
    static inline std::vector<std::pair<uint32_t, std::u16string>> lines;
    static int32_t Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == UI_MSG_CHAT_LINE && msg) {
            const struct {
                uint32_t channel;
                const char16_t* text;
            }* line = (decltype(line))msg;
            lines.push_back({line->channel, line->text ? line->text : u""});
        }
        return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    }
    static void Listen() {
        lines.clear();
        FrameSubscribe(FrameCreate(0, 0, 0, Proc, nullptr, nullptr), UI_MSG_CHAT_LINE);
    }
};
