// UiRootTestSupport: the root frame made in a test's own frame system, over a mission
// client of the test's own, with the Game frame's screens as placeholders, a listener of
// the UI messages the root sends and the URLs the shell was asked to open.
#pragma once

#include "Tests/Game/Mission/MissionCliTestSupport.h"

#include "Base/Os/Posix/Install/InInstall.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Engine/Text/Text.h"
#include "Game/Comm/CommCli.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiGame.h"
#include "Game/Ui/UiRoot.h"
#include "Game/Ui/UiScreen.h"
#include "Platform/Shell/PlatShellOpen.h"

#include <cstring>
#include <string>
#include <vector>

namespace UiRootTestSupportLocal {

using namespace MissionCliTestSupportLocal;

// A UI message the root sent, with its first words or its text.
struct Heard {
    uint32_t id;
    std::vector<uint32_t> words;
    std::u16string coded; // chat lines
    std::string narrow;   // URLs
    bool operator==(const Heard&) const = default;
};
inline std::vector<Heard> s_heard;
inline std::vector<std::string> s_opened; // URLs handed to the shell

inline int32_t PlainChildProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

inline int32_t ListenProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId < 0x10000000)
        return FrameDefProc(hdr, msg, result);
    Heard heard = {hdr->msgId, {}, {}, {}};
    switch (hdr->msgId) {
        case UI_MSG_LEAVE_GAME:
            heard.words = {((const uint32_t*)msg)[0], ((const uint32_t*)msg)[1]};
            break;
        case UI_MSG_CHAT_LINE: {
            struct Line {
                uint32_t commType;
                const char16_t* text;
            };
            const Line* line = (const Line*)msg;
            heard.words = {line->commType};
            heard.coded = line->text;
            break;
        }
        case UI_MSG_URL_OPENED:
        case UI_MSG_URL_COPIED:
            heard.narrow = (const char*)msg;
            break;
        default:
            break;
    }
    s_heard.push_back(heard);
    return 1;
}

// The coded words of a string without its arguments: a line built from it starts so.
inline std::u16string Head(uint32_t stringId) {
    std::u16string coded = TextMakeCoded(stringId);
    return coded;
}
inline bool StartsWith(const std::u16string& text, uint32_t stringId) {
    const std::u16string head = Head(stringId);
    return text.compare(0, head.size(), head) == 0;
}

class UiRootTest : public MissionCliTest {
protected:
    void SetUp() override {
        MissionCliTest::SetUp();
        if (HasFatalFailure())
            return;
        // The root lives on the interactive context, where graphics objects are made.
        PropContextGet()->flags = 0;
        s_heard.clear();
        s_opened.clear();
        UiGameSeamsReset();
        UiGameSeams* seams = UiGameGetSeams();
        for (FrameProc* p : {&seams->loadingProc, &seams->accountCreateProc, &seams->accountEditProc,
                             &seams->charCreateProc, &seams->storeProc, &seams->pregameProc, &seams->gameViewProc,
                             &seams->skillTextOfferProc, &seams->netCancelProc, &seams->reconnectProc})
            *p = PlainChildProc;
        UiContextCreate();
        InstallResetForTests();
        InstallSetRegistryFolder(InTest::kStrings, InTest::kGuid); // the languages store their choice
        UiRootSeamReset();
        UiScreenResetForTests();
        PlatShellSetOpenRecorder([](const char* url) {
            s_opened.push_back(url);
            return true;
        });
        m_listen = FrameCreate(0, 0, 0, ListenProc, nullptr, nullptr);
        for (uint32_t id : {(uint32_t)UI_MSG_LEAVE_GAME, UI_MSG_CHAT_LINE, (uint32_t)UI_MSG_URL_OPENED,
                            (uint32_t)UI_MSG_URL_COPIED})
            FrameSubscribe(m_listen, id);
        if (m_makeRoot)
            m_root = FrameCreate(0, 0, 0, UiRootProc, nullptr, u"Root");
    }
    void TearDown() override {
        if (m_root && FrameIsValid(m_root))
            FrameDestroy(m_root);
        if (m_listen && FrameIsValid(m_listen))
            FrameDestroy(m_listen);
        PlatShellSetOpenRecorder(nullptr);
        UiRootSeamSetHwTestProcs(nullptr, nullptr);
        UiRootSeamSetUpkeepProcs(nullptr);
        UiRootSeamReset();
        UiScreenResetForTests();
        UiGameSeamsReset();
        UiContextDestroy();
        InstallResetForTests();
        MissionCliTest::TearDown();
    }
    // A registered key pressed and let go with the modifiers held.
    static void Key(uint32_t key, uint32_t modifiers) {
        FrameKeyPress(key, 0, modifiers);
        FrameKeyRelease(key, 0, modifiers);
    }
    void Broadcast(uint32_t msgId, const void* msg = nullptr) {
        FrameBroadcastMessage(msgId, msg, nullptr);
    }
    std::vector<Heard> HeardOf(uint32_t id) const {
        std::vector<Heard> out;
        for (const Heard& h : s_heard)
            if (h.id == id)
                out.push_back(h);
        return out;
    }

    bool m_makeRoot = true;
    uint32_t m_root = 0;
    uint32_t m_listen = 0;
};

} // namespace UiRootTestSupportLocal
