// AccountCliTestSupport: an account client of its own for each test: the frame system
// up with a listener that records the module's UI messages, a fresh account context in
// slot 10, the item client's name seam emptied, the module's log lines captured, and a
// clock the test sets (TimeGetSeconds reads it).
#pragma once

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Game/Account/Cli/AccountCliLocal.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/UiMsgRecorder.h"
#include "Tests/Support/LogCapture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

class AccountCliTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        m_recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{
            {UI_MSG_ACCOUNT_FEATURE, 3},
            {UI_MSG_ACCOUNT_TEMPLATE_ADDED, 0},
            {UI_MSG_ACCOUNT_TEMPLATE_REMOVED, 0},
            {UI_MSG_ACCOUNT_TEMPLATES_LOADED, 0},
            {UI_MSG_ACCOUNT_TEMPLATE_CHANGED, 0},
            {UI_MSG_ACCOUNT_HERO_LOCKED, 1},
            {UI_MSG_ACCOUNT_PVP_UNLOCK_REMOVED, 1},
            {UI_MSG_ACCOUNT_SKILL_LOCKED, 1},
            {UI_MSG_ACCOUNT_HERO_UNLOCKED, 4},
            {UI_MSG_ACCOUNT_HERO_BITS, 0},
            {UI_MSG_ACCOUNT_PVP_UNLOCKED, 1}, // the unlock; the texts are pointers
            {UI_MSG_ACCOUNT_SKILL_UNLOCKED, 2},
            {UI_MSG_ACCOUNT_SKILL_BITS, 0},
            {UI_MSG_ACCOUNT_PVP_UNLOCKS_COMMITTED, 0},
            {UI_MSG_ACCOUNT_PROMOTION_REMOVED, 1},
            {UI_MSG_ACCOUNT_PROMOTION_FIRST, 4},
            {UI_MSG_ACCOUNT_PROMOTION_WARNING, 3},
        });
        ItemCliStandInReset();
        ASSERT_TRUE(Ctx());
        SetNow(kStart);
        ASSERT_EQ(kStart, TimeGetSeconds());
        m_log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        m_log.reset();
        m_recorder.reset();
        ItemCliStandInReset();
        FrameTest::TearDown();
    }

    static constexpr uint32_t kStart = 600000000; // seconds since 2001

    // The clock TimeGetSeconds reads: the context's own time, else the fake platform's.
    static void SetNow(uint32_t seconds) {
        if (TimeContext* time = (TimeContext*)PropContextGetSlot(PROP_SLOT_TIME); time && time->realTime)
            time->realTime = TimeFromSeconds(seconds);
        EvtFakeClock::s_us = (TimeFromSeconds(seconds) - EvtFakeClock::FileTime() + EvtFakeClock::s_us * 10) / 10;
    }
    static AccountCliContext* Ctx() { return AccountCliGetContext(); }
    std::vector<UiMsgRecord>& Messages() { return m_recorder->Messages(); }
    std::vector<UiMsgRecord> Take() {
        std::vector<UiMsgRecord> out;
        out.swap(m_recorder->Messages());
        return out;
    }
    static UiMsgRecord Msg(uint32_t id, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
        return UiMsgRecord{id, {a, b, c, d}};
    }
    static bool Logged(const char* part) {
        for (const std::string& line : g_logged)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    std::unique_ptr<UiMsgRecorder> m_recorder;
    std::unique_ptr<LogCapture> m_log;
};

} // namespace
