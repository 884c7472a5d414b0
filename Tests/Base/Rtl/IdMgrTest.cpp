// Id managers: id 0, reuse of removed ids, validation.
#include "Base/Rtl/IdMgr.h"
#include "Tests/Support/TestSupport.h"

#include <atomic>
#include <thread>

namespace IdMgrTestLocal {

TEST(IdMgr, IdZeroIsNoObjectAndRemovedIdsComeBackLastFirst) {
    int objects[4] = {};
    TIdMgr<int> ids;
    EXPECT_EQ(nullptr, ids.GetRef(0));
    uint32_t a = ids.Add(&objects[0]);
    uint32_t b = ids.Add(&objects[1]);
    uint32_t c = ids.Add(&objects[2]);
    EXPECT_EQ(1u, a);
    EXPECT_EQ(2u, b);
    EXPECT_EQ(3u, c);
    EXPECT_EQ(nullptr, ids.GetRef(0));
    EXPECT_FALSE(ids.Validate(0));
    EXPECT_EQ(&objects[1], ids.GetRef(b));
    ids.Remove(a);
    ids.Remove(c);
    EXPECT_FALSE(ids.Validate(a));
    EXPECT_FALSE(ids.Validate(99));
    EXPECT_EQ(c, ids.Add(&objects[3]));
    EXPECT_EQ(&objects[3], ids.GetRef(c));
    EXPECT_EQ(a, ids.Add(&objects[0]));
    EXPECT_EQ(4u, ids.Add(&objects[2]));
}

// Released ids stay out of use, and fail Validate, until the owner frees them; then
// the last released is handed out first.
TEST(IdMgr, ReleasedIdsWaitForTheOwnerToFreeThem) {
    int objects[4] = {};
    TIdMgr<int> ids;
    const uint32_t a = ids.Add(&objects[0]);
    const uint32_t b = ids.Add(&objects[1]);
    ids.Release(a);
    ids.Release(b);
    EXPECT_FALSE(ids.Validate(a));
    EXPECT_EQ(ids.GetRef(b), nullptr);
    EXPECT_EQ(ids.Add(&objects[2]), 3u) << "a released id is not handed out";
    ids.ReleasePending();
    EXPECT_FALSE(ids.Validate(b));
    EXPECT_EQ(ids.Add(&objects[3]), b);
    EXPECT_EQ(ids.Add(&objects[3]), a);
    EXPECT_ASSERT_DEATH(ids.Release(99), "Validate(id)");
}

TEST(IdMgrDeath, MisuseIsAnAssertion) {
    int object = 0;
    TIdMgr<int> ids;
    uint32_t id = ids.Add(&object);
    EXPECT_ASSERT_DEATH(ids.GetRef(id + 1), "index < m_refArray.Count()");
    EXPECT_ASSERT_DEATH(ids.Add(nullptr), "object");
    ids.Remove(id);
    EXPECT_ASSERT_DEATH(ids.GetRef(id), "!index || m_refArray[index]");
    EXPECT_ASSERT_DEATH(ids.Remove(id), "m_refArray[index]");
    // Under a hook the double removal is refused: the id is handed out only once.
    AssertCapture capture;
    ids.Remove(id);
    int other = 0;
    EXPECT_EQ(id, ids.Add(&other));
    EXPECT_EQ(id + 1, ids.Add(&other));
}

// The locked form serves several threads at once: every live id names exactly one
// object, and ids released by one thread are handed out again without duplicates.
TEST(IdMgrLocked, ThreadsNeverShareAnId) {
    TIdMgrLocked<int> ids;
    constexpr unsigned THREADS = 4, ROUNDS = 2000;
    std::vector<int> objects(THREADS);
    std::vector<std::thread> threads;
    std::atomic<bool> wrong{false};
    for (unsigned t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint32_t> held;
            for (unsigned r = 0; r < ROUNDS; ++r) {
                uint32_t id = ids.Add(&objects[t]);
                if (!id || ids.GetRef(id) != &objects[t])
                    wrong = true;
                held.push_back(id);
                if (held.size() > 8) {
                    for (uint32_t h : held) {
                        if (ids.GetRef(h) != &objects[t])
                            wrong = true;
                        ids.Remove(h);
                    }
                    held.clear();
                }
            }
            for (uint32_t h : held)
                ids.Remove(h);
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_FALSE(wrong.load());
    EXPECT_FALSE(ids.Validate(1));
}

} // namespace IdMgrTestLocal
