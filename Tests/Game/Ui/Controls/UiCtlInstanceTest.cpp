// The window-controller binding: the slot table (every system message id to its slot and
// argument shape, FrameDefProc after it every time), a class that overrides nothing, the
// answers a slot writes (close kept, own notification handled), a class over a base
// class, the object's life from create to destroy, and a second create on a bound slot.
#include "Game/Ui/Controls/UiCtlInstance.h"

#include "Tests/Engine/Frame/FrTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UiCtlInstanceTestLocal {

std::vector<std::string> s_log; // slot calls and the base class's messages, in order
void* s_record;                 // the record pointer the test sent
void* s_result;                 // the result pointer the test sent
uint32_t s_closeAnswer, s_notifySelfAnswer;
int s_live; // controller objects alive

std::string Arg(void* p) {
    return p == s_record ? "R" : p == s_result ? "P" : p ? "?" : "0";
}
void Slot(int slot, const std::string& args) {
    s_log.push_back("slot " + std::to_string(slot) + (args.empty() ? "" : " " + args));
}

// Records every slot with the pointers it got; answers close and its own notifications as
// the test says.
class CRecorder : public CUiFrame, public CUiFrameNoStatic {
public:
    CRecorder() { ++s_live; }
    ~CRecorder() { --s_live; }
    void OnUpdate(void* r) override { Slot(0, Arg(r)); }
    void OnTick(void* r) override { Slot(1, Arg(r)); }
    void OnContent(void* r) override { Slot(2, Arg(r)); }
    void OnKey(void* r) override { Slot(3, Arg(r)); }
    void OnClose(void* r) override {
        Slot(4, Arg(r));
        if (r && r != s_result)
            *(uint32_t*)r = s_closeAnswer;
    }
    void OnPaint(void* r) override { Slot(5, Arg(r)); }
    void OnCreate(void* r) override { Slot(6, ""); }
    void Reserved7() override { Slot(7, ""); }
    void OnDestroy() override { Slot(8, ""); }
    void OnEnable(void* r) override { Slot(9, Arg(r)); }
    void OnGetBorder(void* r) override { Slot(10, Arg(r)); }
    void Reserved11(void* r) override { Slot(11, Arg(r)); }
    void Reserved12(void* r) override { Slot(12, Arg(r)); }
    void OnKeyCommand(void* r) override { Slot(13, Arg(r)); }
    void OnKeyRemap() override { Slot(14, ""); }
    void OnLanguage(void* r) override { Slot(15, Arg(r)); }
    void OnMouseDown(void* r) override { Slot(16, Arg(r)); }
    void OnMouseHover(void* r) override { Slot(17, Arg(r)); }
    void OnMouseMove(void* r) override { Slot(18, Arg(r)); }
    void OnMouseUp(void* r) override { Slot(19, Arg(r)); }
    void OnServerMessage(void* r) override { Slot(20, Arg(r)); }
    void OnNotify(void* r) override { Slot(21, Arg(r)); }
    void OnNotifySelf(void* r, void* p) override {
        Slot(22, Arg(r) + "," + Arg(p));
        if (p && p != s_result)
            *(uint32_t*)p = s_notifySelfAnswer;
    }
    void OnPlaced(void* r) override { Slot(23, Arg(r)); }
    void OnRendered(void* r) override { Slot(24, Arg(r)); }
    void OnViewport(void* r) override { Slot(25, Arg(r)); }
    void OnShow(void* r) override { Slot(26, Arg(r)); }
    void OnSize(void* r) override { Slot(27, Arg(r)); }
    void OnCalcSize(void* r) override { Slot(28, Arg(r)); }
    void OnTextDecoded(void* r) override { Slot(29, Arg(r)); }
    void OnTimer(void* r) override { Slot(30, Arg(r)); }

    // The base is test class 0; message 70 is the class's own.
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (hdr->msgId == FRAME_MSG_GET_CLASS) {
            *((FrameMsgGetClass*)msg)->baseProc = FrClassProc<0>;
            *answer = 0;
            return true;
        }
        if (hdr->msgId == 70) {
            s_log.push_back("static 70");
            *answer = 7;
            return true;
        }
        return false;
    }
};
int32_t RecorderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CRecorder>(hdr, msg, result);
}

// Overrides nothing and names no base.
class CNothing : public CUiFrame, public CUiFrameNoStatic {};
int32_t NothingProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CNothing>(hdr, msg, result);
}

// A recorder above another recorder: the base is a controller class of its own.
class CDerived : public CRecorder {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (hdr->msgId == FRAME_MSG_GET_CLASS) {
            *((FrameMsgGetClass*)msg)->baseProc = RecorderProc;
            *answer = 0;
            return true;
        }
        if (hdr->msgId == 71) {
            s_log.push_back("derived static 71");
            *answer = 1;
            return true;
        }
        return false;
    }
};
int32_t DerivedProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CDerived>(hdr, msg, result);
}

class UiCtlInstanceTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        s_log.clear();
        s_record = s_result = nullptr;
        s_closeAnswer = s_notifySelfAnswer = 0;
        s_live = 0;
        // The base class records the messages FrameDefProc hands down and takes them.
        Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId != FRAME_MSG_CREATE && hdr->msgId != FRAME_MSG_DESTROY)
                s_log.push_back("base " + std::to_string(hdr->msgId));
            if (hdr->msgId == FRAME_MSG_CLOSE || hdr->msgId == FRAME_MSG_NOTIFY_SELF)
                return FrameDefProc(hdr, msg, result);
            return 0;
        };
    }
    static int32_t Send(uint32_t frame, uint32_t msgId) {
        return FrameDispatch(FrameRequire(frame), msgId, s_record, s_result);
    }
};

// The slots of the system messages, with the arguments each receives.
struct Row {
    uint32_t msgId;
    int slot;
    const char* args;
};
const Row s_table[] = {
    {60, 0, "R"},  {61, 1, "R"},  {1, 2, "R"},    {3, 3, "R"},   {7, 4, "P"},   {8, 5, "R"},   {12, 9, "R"},
    {19, 10, "P"}, {30, 13, "R"}, {63, 14, ""},   {64, 15, "R"}, {34, 16, "R"}, {35, 17, "R"}, {42, 18, "R"},
    {44, 19, "R"}, {66, 20, "R"}, {46, 21, "R"},  {47, 22, "R,P"}, {48, 23, "R"}, {67, 24, "R"}, {49, 25, "R"},
    {50, 26, "R"}, {51, 27, "R"}, {52, 28, "R"},  {54, 29, "R"}, {55, 30, "R"},
};

TEST_F(UiCtlInstanceTest, EachSystemMessageReachesItsSlotThenTheBase) {
    uint32_t record[16] = {}, result[16] = {};
    s_record = record;
    s_result = result;
    const uint32_t frame = FrameCreate(0, 0, 0, RecorderProc, nullptr, nullptr);
    ASSERT_TRUE(frame);
    for (uint32_t id = 1; id <= 69; ++id) {
        // 4, 5 and 6 are class messages without a frame; 9 and 11 come only with creation.
        if (id == 4 || id == 5 || id == 6 || id == 9 || id == 11)
            continue;
        s_log.clear();
        Send(frame, id);
        std::vector<std::string> want;
        for (const Row& row : s_table)
            if (row.msgId == id)
                want.push_back("slot " + std::to_string(row.slot) + (row.args[0] ? std::string(" ") + row.args : ""));
        want.push_back("base " + std::to_string(id));
        EXPECT_EQ(s_log, want) << "message " << id;
    }
    // From 70 up: no slot, and the class's own message never goes further.
    for (uint32_t id : {71u, 0x10000013u}) {
        s_log.clear();
        FrameSendMessage(frame, id, record, result);
        EXPECT_EQ(s_log, (std::vector<std::string>{"base " + std::to_string(id)})) << id;
    }
    s_log.clear();
    EXPECT_EQ(FrameSendMessage(frame, 70, record, result), 7);
    EXPECT_EQ(s_log, (std::vector<std::string>{"static 70"}));
    FrameDestroy(frame);
}

TEST_F(UiCtlInstanceTest, TheObjectLivesFromCreateToDestroy) {
    const uint32_t frame = FrameCreate(0, 0, 0, RecorderProc, nullptr, nullptr);
    ASSERT_TRUE(frame);
    EXPECT_EQ(s_live, 1);
    // Creation: OnCreate, then the creation notification offered to the frame itself;
    // the class query (4) and message 10 reach no slot.
    auto slots = [] {
        std::vector<std::string> out;
        for (const std::string& line : s_log)
            if (line.rfind("slot", 0) == 0)
                out.push_back(line);
        return out;
    };
    EXPECT_EQ(slots(), (std::vector<std::string>{"slot 6", "slot 22 ?,?"}));
    s_log.clear();
    FrameDestroy(frame);
    EXPECT_EQ(s_live, 0) << "destroyed as its own class";
    EXPECT_EQ(slots().back(), "slot 8") << "OnDestroy is the object's last call";

    // After the destroy the parameter word is empty: a message is dropped whole.
    void* word = nullptr;
    const FrameMsgHdr hdr = {frame, FRAME_MSG_TIMER, &word, 0, 0, 1};
    s_log.clear();
    EXPECT_EQ(RecorderProc(&hdr, nullptr, nullptr), 0);
    EXPECT_TRUE(s_log.empty());
}

TEST_F(UiCtlInstanceTest, AClassThatOverridesNothingIsAPlainFrame) {
    const uint32_t plain = FrameCreate(0, 0, 0, NothingProc, nullptr, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(FrameGetBorder(plain).left, 0.0f);
    FrameClose(plain);
    EXPECT_FALSE(FrameIsValid(plain)) << "nothing keeps it";
}

TEST_F(UiCtlInstanceTest, SlotAnswersKeepTheFrameAndStopTheParent) {
    struct Case {
        uint32_t answer;
        bool kept;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}}) {
        s_closeAnswer = c.answer;
        const uint32_t frame = FrameCreate(0, 0, 0, RecorderProc, nullptr, nullptr);
        FrameClose(frame);
        EXPECT_EQ(FrameIsValid(frame), c.kept) << c.answer;
        if (FrameIsValid(frame))
            FrameDestroy(frame);
    }
    s_closeAnswer = 0;
    for (const Case& c : {Case{0, false}, Case{1, true}}) {
        s_notifySelfAnswer = c.answer;
        const uint32_t parent = FrameCreate(0, 0, 0, RecorderProc, nullptr, nullptr);
        const uint32_t child = FrameCreate(parent, 0, 5, RecorderProc, nullptr, nullptr);
        s_log.clear();
        FrameNotifyParent(child, FRAME_NOTIFY_EX, nullptr, nullptr);
        const bool parentTold = std::count(s_log.begin(), s_log.end(), "slot 21 ?") == 1;
        EXPECT_EQ(parentTold, !c.kept) << "answer " << c.answer;
        FrameDestroy(parent);
    }
}

TEST_F(UiCtlInstanceTest, AClassOverABaseClass) {
    uint32_t record[4] = {}, result[4] = {};
    s_record = record;
    s_result = result;
    const uint32_t frame = FrameCreate(0, 0, 0, DerivedProc, nullptr, nullptr);
    ASSERT_TRUE(frame);
    EXPECT_EQ(s_live, 2) << "an object for each class";
    s_log.clear();
    Send(frame, FRAME_MSG_TIMER);
    EXPECT_EQ(s_log, (std::vector<std::string>{"slot 30 R", "slot 30 R", "base 55"}));
    // The derived class's own message stays with it; the base's own message passes down.
    s_log.clear();
    EXPECT_EQ(FrameSendMessage(frame, 71, record, result), 1);
    EXPECT_EQ(s_log, (std::vector<std::string>{"derived static 71"}));
    s_log.clear();
    EXPECT_EQ(FrameSendMessage(frame, 70, record, result), 7);
    EXPECT_EQ(s_log, (std::vector<std::string>{"static 70"}));
    FrameDestroy(frame);
    EXPECT_EQ(s_live, 0);
}

TEST_F(UiCtlInstanceTest, ASecondCreateOnABoundSlotIsReported) {
    const uint32_t frame = FrameCreate(0, 0, 0, RecorderProc, nullptr, nullptr);
    ASSERT_TRUE(frame);
    // The frame's own word holds its object; a create with it is the fault.
    void* word = nullptr;
    FrameMsgHdr hdr = {frame, FRAME_MSG_CREATE, &word, 0, 0, 1};
    word = &hdr; // any non-null word counts as bound
    EXPECT_ASSERT_DEATH(RecorderProc(&hdr, nullptr, nullptr), "!*hdr.param");
    EXPECT_EQ(s_live, 1) << "the bound object stays";
    FrameDestroy(frame);
}

TEST(UiCtlInstanceTableTest, IdsWithoutASlot) {
    for (uint32_t id : {0u, 2u, 4u, 5u, 6u, 10u, 13u, 18u, 20u, 29u, 31u, 33u, 36u, 41u, 43u, 45u, 53u, 56u, 59u, 62u,
                        65u, 68u, 69u, 70u, 1000u, 0x10000013u}) {
        UiCtlArgs args = UI_CTL_ARGS_BOTH;
        EXPECT_EQ(UiCtlInstanceSlotOf(id, &args), UI_CTL_SLOT_NONE) << id;
        EXPECT_EQ(args, UI_CTL_ARGS_NONE) << id;
    }
    EXPECT_EQ(UiCtlInstanceSlotOf(FRAME_MSG_DESTROY, nullptr), 8u);
    EXPECT_EQ(UiCtlInstanceSlotOf(FRAME_MSG_CREATE, nullptr), 6u);
}

} // namespace UiCtlInstanceTestLocal
