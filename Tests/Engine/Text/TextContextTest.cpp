// The text context: one per property context, the scratch pool and its recycling.
#include "Tests/Engine/Text/TextTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include "Base/Rtl/Prop.h"

#include <set>

namespace TextContextTestLocal {

namespace {

class TextContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
};

TEST_F(TextContextTest, EachPropertyContextHasItsOwn) {
    TextContext* mine = TextGetContext();
    ASSERT_NE(mine, nullptr);
    PropContextSet(nullptr);
    TextContext* fallback = TextGetContext();
    ASSERT_NE(fallback, nullptr); // the default context got one at start-up
    EXPECT_NE(mine, fallback);
    PropContextSet(m_context);

    // Settings stay with their context.
    static const uint32_t s_bits[1] = {1u << 3};
    TextSetSecureStrings(8, s_bits);
    EXPECT_EQ(CodedWords(TextMakeCoded(3)), (Words{0x0100, 0x0000}));
    PropContextSet(nullptr);
    EXPECT_EQ(CodedWords(TextMakeCoded(3)), (Words{0x0103, 0x0000}));
    TextRecycleBuffers();
    PropContextSet(m_context);
}

TEST_F(TextContextTest, ScratchStringsStayValidUntilRecycled) {
    std::vector<const char16_t*> strings;
    for (uint32_t id = 0; id < 40; ++id)
        strings.push_back(TextMakeCodedParams(id, {TextParamNumber(PARAM_NUM1, id * 1000), TEXT_PARAM_END}));
    for (uint32_t id = 0; id < 40; ++id)
        EXPECT_EQ(CodedWords(strings[id]), Concat({ValueWords(id), {0x0101}, ValueWords(id * 1000), {0x0000}}));
}

TEST_F(TextContextTest, RecycleKeepsSixteenIdleBuffersAndReusesThem) {
    std::set<TArray<char16_t>*> handedOut;
    for (unsigned i = 0; i < 20; ++i) {
        TArray<char16_t>* buffer = TextBufferGet();
        WordsAdd(buffer, u'x');
        handedOut.insert(buffer);
    }
    EXPECT_EQ(handedOut.size(), 20u);
    TextRecycleBuffers();
    TextContext* context = TextGetContext();
    EXPECT_EQ(context->m_freeCount, TEXT_BUFFER_FREE_KEEP);
    EXPECT_EQ(context->m_usedCount, 0u);

    // The next frame is served from the idle buffers first; their count is left as
    // it was, and the builders start from an empty buffer.
    TArray<char16_t>* again = TextBufferGet();
    EXPECT_TRUE(handedOut.count(again));
    EXPECT_EQ(again->Count(), 1u);
    EXPECT_EQ(CodedWords(TextMakeCoded(5)), (Words{0x0105, 0x0000}));
    EXPECT_EQ(context->m_freeCount, TEXT_BUFFER_FREE_KEEP - 2);
}

} // namespace

} // namespace TextContextTestLocal
