// A task's completion as its event context sees it: event 35 {code 0, the 4-byte
// sequence} for a task made with the notify flag, and a sequence of another property
// context is none of the caller's business.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Net/FileCli/FileCli.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>

namespace FcApiEventTestLocal {

namespace {

struct Seen {
    uint32_t sequence = 0;
    uint32_t plainSequence = 0;
    bool posted = false;
    uint32_t postedCode = 0xFFFFFFFFu;
    uint32_t postedSequence = 0;
    uint32_t posts = 0;
    bool ended = false;
};
Seen s_seen;

void NoSleep(uint32_t) {}
void NoSignal() {}
void NoRegister(bool) {}

void OnPost(EventDispatch*, const void* data) {
    EventPostMsg msg = {};
    const void* body = EventPostRead(data, &msg);
    ++s_seen.posts;
    s_seen.posted = true;
    s_seen.postedCode = msg.messageId;
    if (msg.bytes == 4)
        memcpy(&s_seen.postedSequence, body, 4);
    EventContextEnd();
}

void OnEnd(EventDispatch*, const void*) {
    s_seen.ended = true;
}

void OnStart(EventDispatch*, const void*) {
    EventRegisterHandler(EVENT_POST, OnPost, 0);
    EventRegisterHandler(EVENT_END, OnEnd, 0);
    // Nothing to fetch: complete at once. Only the notifying task posts.
    s_seen.plainSequence = FileCliRequestFiles(nullptr, 0, 1);
    s_seen.sequence = FileCliRequestFiles(nullptr, 0, 1 | FILECLI_REQUEST_NOTIFY);
}

TEST(FcApiEventTest, CompletionPostsItsSequenceToTheTasksContext) {
    static const EventHooks hooks = {NoSleep, NoSignal, NoRegister};
    EventSetHooks(&hooks);
    EventResetForTests();
    s_seen = Seen();
    ASSERT_TRUE(EventContextCreate(OnStart, 0, nullptr, nullptr));
    for (int k = 0; k < 10000 && !s_seen.ended; ++k)
        EventPump(ExeTimeGetMs(), 1);
    EventQuit();
    for (int k = 0; k < 1000; ++k)
        EventPump(ExeTimeGetMs(), 1);
    EventSetHooks(nullptr);
    EventResetForTests();
    ASSERT_TRUE(s_seen.posted);
    EXPECT_EQ(s_seen.posts, 1u);
    EXPECT_EQ(s_seen.postedCode, 0u);
    EXPECT_EQ(s_seen.postedSequence, s_seen.sequence);
    EXPECT_EQ(s_seen.sequence, s_seen.plainSequence + 1);
    EXPECT_EQ(FileCliGetTaskState(s_seen.sequence), FILECLI_STATE_DONE);
}

} // namespace

} // namespace FcApiEventTestLocal
