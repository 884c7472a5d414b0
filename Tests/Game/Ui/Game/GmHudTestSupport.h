// GmHudTestSupport: what the suites of the labels, the cinematic effects and the
// completion screen share: the controls' text fixture with the mission client in its
// slot, mission rows and the guild, party and place answers the test sets, frame time
// advanced by hand (timers and fades), and the coded texts of the controls as a person
// reads them.
#pragma once

#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Game/Ui/Game/GmCharStatTestSupport.h"
#include "Tests/Support/LogCapture.h"

#include <cstring>
#include <string>

class GmHudTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
        memset(s_rows, 0, sizeof(s_rows));
        s_api = *GmApiGetSources();
        s_api.mission = [](unsigned index) -> const ConstMissionClientData* {
            return index < MISSIONS ? &s_rows[index] : nullptr;
        };
        s_api.missionCompletion = [](uint32_t) -> uint32_t { return 1; };
        GmApiSetSources(&s_api);
        s_altMode = false;
        s_guild = 0;
        s_holder = false;
        s_hud = *GmHudGetSources();
        s_hud.altMode = [] { return s_altMode; };
        s_hud.currentGuild = [] { return s_guild; };
        s_hud.guildName = [](uint32_t index) -> const char16_t* { return index == kGuild ? u"Lanterns" : nullptr; };
        s_hud.guildTag = [](uint32_t index) -> const char16_t* { return index == kGuild ? u"LNT" : nullptr; };
        s_hud.mapHolder = [](uint32_t, const char16_t** name, const char16_t** tag) {
            *name = u"Keepers";
            *tag = u"KPR";
            return s_holder;
        };
        GmHudSetSources(&s_hud);
    }
    void TearDown() override {
        GmHudSetSources(nullptr);
        GmApiSetSources(nullptr);
        CtlTextTest::TearDown();
    }
    // The player stands in the mission (map kind 0 an outpost, 1 an explorable map).
    static void Enter(uint32_t mission, uint32_t map) {
        MissionCliContext* c = MissionCliGetContext();
        c->missionId = mission;
        c->map = map;
    }
    // Frame time passes: timers fire and fades run, in steps of 50 ms.
    static void Advance(float seconds) {
        for (int steps = (int)std::lround(seconds / kStep); steps > 0; --steps) {
            FrameLayoutPass();
            FrameTimersAdvance(kStep);
            FrameContentAdvance(kStep);
        }
        FrameLayoutPass();
    }
    static std::string TextOf(uint32_t frame) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(frame, &coded);
        return coded.Count() ? CodedOutline(coded.Data()) : "";
    }
    static std::string MlTextOf(uint32_t frame) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(frame, &coded);
        return coded.Count() ? CodedOutline(coded.Data()) : "";
    }
    // A line of the log (under a LogCapture) holds the text.
    static bool Logged(const char* text) {
        for (const std::string& line : g_logged)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    static bool Alive(uint32_t frame) { return frame && FrameIsValid(frame) && !FrameIsDestroying(frame); }

    static constexpr float kStep = 0.05f;
    static constexpr uint32_t kGuild = 5;
    static inline ConstMissionClientData s_rows[MISSIONS];
    static inline GmApiSources s_api;
    static inline GmHudSources s_hud;
    static inline bool s_altMode, s_holder;
    static inline uint32_t s_guild;
};
