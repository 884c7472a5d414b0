// Chat rules: the scripts each territory may send, cut lines, two threads checking at
// once; the filter over tries built from small word lists (folding, word breaks, the
// actions by level, the longest match, the ring of candidates, damaged tries) and the
// built-in list; the trie builder's refusals and its node layout.
#include "Net/GameLib/ChatFilterTrie.h"
#include "Net/GameLib/GameLib.h"

#include "Base/Services/CharClass.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <thread>
#include <vector>

namespace {

struct Validated {
    std::u16string copy;
    uint32_t failed;
    int result;
};

Validated Validate(const std::u16string& src, unsigned territory, bool allowAll = false, unsigned cap = 64) {
    std::vector<char16_t> dst(cap, u'?');
    Validated out;
    out.result = GmChatTextValidate(dst.data(), src.c_str(), cap, territory, allowAll, &out.failed);
    out.copy.assign(dst.data(), std::char_traits<char16_t>::length(dst.data()));
    return out;
}

// CJK classes: 0x40 and 0x80 the sets of territories 5 and 6, 0x04 and 0x08 territory
// 4's, 0x01 and 0x02 territory 1's, 0x10 territory 3's.
const CharCjkEntry s_cjkTable[] = {{0x4E00, 0x40}, {0x4E01, 0x04}, {0x4E02, 0x01}, {0x4E03, 0x10}};

TEST(GmChat, ScriptsATerritoryMaySend) {
    CharSetCjkClassTable(s_cjkTable, 4);
    struct Case {
        std::u16string src;
        unsigned territory;
        bool allowAll;
        uint32_t failed;
        std::u16string copy;
    } cases[] = {
        {u"hi \u00e9 \u0416", 0, false, 0, u"hi \u00e9 \u0416"},
        {u"a\uac00b", 0, false, 0x08, u"a#b"},
        {u"a\tb", 0, false, 0x02, u"a#b"},
        {u"\uac00\t", 0, true, 0x02, u"\uac00#"},
        {u"a\uac00b", 1, false, 0, u"a\uac00b"},
        {u"a\uac00b", 8, false, 0x08, u"a#b"}, // above 7 counts as 0
        {u"\uac00\u30a2\u4e00", 7, false, 0, u"\uac00\u30a2\u4e00"},
        {u"\u007f\uffff\xd800", 7, false, 0x02, u"###"}, // no script
        {u"\u4e00\u4e01", 5, false, 0x08, u"\u4e00#"},   // ideographs by class and mask
        {u"\u4e00\u4e01", 4, false, 0x08, u"#\u4e01"},
        {u"\u4e02\u4e03", 1, false, 0x08, u"\u4e02#"},
        {u"\u4e02\u4e03", 3, false, 0x08, u"#\u4e03"},
        {u"\u4e04", 7, false, 0x08, u"#"}, // class 0 shares no bit even with all
        {u"\u30a2\uff71", 4, false, 0, u"\u30a2\uff71"},
        {u"\u30a2\uff71", 1, false, 0x08, u"##"},
    };
    for (const Case& c : cases) {
        Validated r = Validate(c.src, c.territory, c.allowAll);
        EXPECT_EQ(r.failed, c.failed) << (&c - cases);
        EXPECT_EQ(r.result, c.failed ? 138 : 0) << (&c - cases);
        EXPECT_EQ(r.copy, c.copy) << (&c - cases);
    }
    CharSetCjkClassTable(nullptr, 0);
}

TEST(GmChat, LongLineIsCutAndTerminated) {
    Validated r = Validate(u"abcdef", 0, false, 4);
    EXPECT_EQ(r.copy, u"abc");
    EXPECT_EQ(r.failed, GMCHAT_FAIL_TRUNCATED);
    EXPECT_EQ(r.result, 138);
    r = Validate(u"abc", 0, false, 4);
    EXPECT_EQ(r.failed, 0u);
    r = Validate(u"ab\uac00def", 0, false, 4);
    EXPECT_EQ(r.copy, u"ab#");
    EXPECT_EQ(r.failed, GMCHAT_FAIL_TRUNCATED | GMCHAT_FAIL_NOT_ALLOWED);
}

// Each thread checks its own text over and over: no answer may depend on the other's.
TEST(GmChat, TwoThreadsCheckingDoNotSeeEachOther) {
    bool wrongA = false, wrongB = false;
    std::thread a([&] {
        for (int i = 0; i < 20000; ++i)
            wrongA |= Validate(u"\uac00\uac00", 1).failed != 0;
    });
    std::thread b([&] {
        for (int i = 0; i < 20000; ++i)
            wrongB |= Validate(u"\uac00\uac00", 0).failed != GMCHAT_FAIL_NOT_ALLOWED;
    });
    a.join();
    b.join();
    EXPECT_FALSE(wrongA);
    EXPECT_FALSE(wrongB);
}

// ---- filter -------------------------------------------------------------------------
class ChatFilter : public ::testing::Test {
protected:
    void TearDown() override { ConstFilterSetTrie(nullptr, 0, 0); }
    void Install(const std::vector<ChatFilterWord>& words) {
        std::string error;
        unsigned rootCount = 0;
        ASSERT_TRUE(ChatFilterTrieBuild(words, &m_nodes, &rootCount, &error)) << error;
        ConstFilterSetTrie(m_nodes.data(), (unsigned)(m_nodes.size() / CHAT_FILTER_NODE_BYTES), rootCount);
    }
    std::vector<uint8_t> m_nodes;
};

std::u16string Filtered(const std::u16string& text, unsigned level) {
    std::u16string copy = text;
    ConstFilterChatApply(copy.data(), level);
    return copy;
}

struct FilterCase {
    std::u16string text;
    unsigned level;
    std::u16string filtered;
};

void ExpectFiltered(const std::vector<FilterCase>& cases) {
    for (const FilterCase& c : cases)
        EXPECT_EQ(Filtered(c.text, c.level), c.filtered) << "case " << (&c - cases.data());
}

TEST_F(ChatFilter, ActionsDecideWhereAWordCounts) {
    Install({
        {u"bad", {2, 2, 2}},  // across word breaks
        {u"mean", {4, 4, 4}}, // whole words only
        {u"rude", {3, 3, 3}}, // from a word start
        {u"ugly", {1, 1, 1}}, // inside one word
        {u"darn", {0, 2, 0}}, // at level 2 only
    });
    ExpectFiltered({
        {u"so bad", 1, u"so ---"},
        {u"so \uff22\uff21\uff24!", 1, u"so ---!"}, // full-width capitals
        {u"so BaD", 1, u"so ---"},
        {u"b.a, d", 1, u"-.-, -"}, // punctuation stays
        {u"a mean.", 1, u"a ----."},
        {u"meany", 1, u"meany"},
        {u"demean", 1, u"demean"},
        {u"me an", 1, u"me an"},
        {u"rudeness", 1, u"----ness"},
        {u"crude", 1, u"crude"},
        {u"ru de", 1, u"ru de"},
        {u"smugly", 1, u"sm----"},
        {u"ug ly", 1, u"ug ly"},
        {u"darn", 1, u"darn"},
        {u"darn", 2, u"----"},
        {u"darn", 3, u"darn"},
        {u"so bad", 0, u"so bad"},
        {u"", 2, u""},
    });
}

TEST_F(ChatFilter, LongestMatchOfACandidateWins) {
    Install({{u"ab", {2, 2, 2}}, {u"abcd", {2, 2, 2}}, {u"cdx", {2, 2, 2}}});
    ExpectFiltered({
        {u"abcdy", 1, u"----y"},
        {u"abcy", 1, u"--cy"},
        {u"xabcdx", 1, u"x-----"}, // overlapping matches of two candidates
    });
}

TEST_F(ChatFilter, KanaOfEveryWidthMatchesTheHiraganaEntry) {
    Install({{u"かな", {2, 2, 2}}});
    ExpectFiltered({
        {u"\u304b\u306a", 1, u"--"},
        {u"\u30ab\u30ca", 1, u"--"},             // katakana
        {u"x\uff76\uff85y", 1, u"x--y"},         // halfwidth katakana
        {u"\u304b\uff61\u306a", 1, u"-\uff61-"}, // halfwidth full stop is a break
    });
}

TEST_F(ChatFilter, OnlySeventeenCandidatesAreFollowed) {
    // A candidate is started at every letter; the eighteenth letter takes the slot of
    // the first, so a word longer than the ring is never found.
    Install({{std::u16string(18, u'a'), {2, 2, 2}}});
    ExpectFiltered({{std::u16string(18, u'a'), 1, std::u16string(18, u'a')},
                    {std::u16string(25, u'a'), 1, std::u16string(25, u'a')}});
    // A candidate that already matched keeps its match when it gives way.
    Install({{std::u16string(17, u'a'), {2, 2, 2}}});
    ExpectFiltered({{std::u16string(17, u'a'), 1, std::u16string(17, u'-')},
                    {std::u16string(17, u'a') + u" x", 1, std::u16string(17, u'-') + u" x"}});
}

TEST_F(ChatFilter, DamagedTrieNeverLeadsOutside) {
    // One root child 'a' whose children lie beyond the end; a root count above the
    // node count.
    static const uint8_t nodes[] = {'a', 0, 0xF0, 0xFF, 3, 0, 2, 2, 2, 0};
    ConstFilterSetTrie(nodes, 1, 40);
    ExpectFiltered({{u"a", 1, u"-"}, {u"aab", 1, u"--b"}, {u"b", 1, u"b"}});
    static const uint8_t loop[] = {'a', 0, 0, 0, 1, 0, 0, 0, 0, 0};
    ConstFilterSetTrie(loop, 1, 1);
    ExpectFiltered({{std::u16string(40, u'a'), 3, std::u16string(40, u'a')}});
}

TEST_F(ChatFilter, LevelAboveThreeIsTheCallersError) {
    char16_t text[] = u"bad";
    EXPECT_ASSERT_DEATH(ConstFilterChatApply(text, 4), "filterLevelIndex < marrsize(FilterRec, level)");
}

TEST_F(ChatFilter, BuiltInListMasksByLevel) {
    ExpectFiltered({
        {u"you IDIOT", 1, u"you IDIOT"},
        {u"you IDIOT", 2, u"you -----"},
        {u"idiotic", 2, u"idiotic"},
        {u"s.h.i.t", 2, u"-.-.-.-"},
        {u"\u30d0\u30ab", 2, u"--"},
    });
}

TEST(ChatFilterTrie, BuilderRefusesBadLists) {
    struct Case {
        std::vector<ChatFilterWord> words;
        const char* reason;
    } cases[] = {
        {{{u"", {1, 1, 1}}}, "empty"},        {{{u"ab", {1, 1, 1}}, {u"ab", {2, 2, 2}}}, "twice"},
        {{{u"Ab", {1, 1, 1}}}, "folded"},     {{{u"a b", {1, 1, 1}}}, "folded"},
        {{{u"\u30ab", {1, 1, 1}}}, "folded"}, {{{u"ab", {1, 5, 1}}}, "above 4"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> nodes;
        unsigned rootCount;
        std::string error;
        EXPECT_FALSE(ChatFilterTrieBuild(c.words, &nodes, &rootCount, &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(ChatFilterTrie, NodesAreTenBytesWithFamiliesContiguousAndSorted) {
    std::vector<uint8_t> nodes;
    unsigned rootCount = 0;
    std::string error;
    ASSERT_TRUE(
        ChatFilterTrieBuild({{u"ca", {1, 2, 3}}, {u"ab", {4, 0, 1}}, {u"c", {2, 2, 2}}}, &nodes, &rootCount, &error));
    EXPECT_EQ(rootCount, 2u);
    const std::vector<uint8_t> expected = {
        'a', 0, 2, 0, 1, 0, 0, 0, 0, 0, // 0: a, child at 2
        'c', 0, 3, 0, 1, 0, 2, 2, 2, 0, // 1: c (a word), child at 3
        'b', 0, 0, 0, 0, 0, 4, 0, 1, 0, // 2: ab
        'a', 0, 0, 0, 0, 0, 1, 2, 3, 0, // 3: ca
    };
    EXPECT_EQ(nodes, expected);
}

// Received texts of every shape: the filter never reads past the terminator nor
// writes anything but '-', and nothing asserts.
TEST_F(ChatFilter, ReceivedTextsStayInsideTheirTerminator) {
    Install({{u"ab", {2, 4, 1}}, {u"abc", {3, 1, 4}}, {std::u16string(16, u'a'), {2, 2, 2}}});
    const std::u16string texts[] = {u"",
                                    u"a",
                                    u"ab",
                                    u"abc",
                                    u"ABC abc",
                                    std::u16string(40, u'a'),
                                    u"\uffff\xd800"
                                    u"a\u0001b",
                                    u"a-b-c"};
    AssertCapture asserts;
    for (const std::u16string& text : texts) {
        for (unsigned level = 0; level <= 3; ++level) {
            std::unique_ptr<char16_t[]> copy(new char16_t[text.size() + 1]);
            std::copy(text.begin(), text.end(), copy.get());
            copy[text.size()] = 0;
            ConstFilterChatApply(copy.get(), level);
            for (size_t i = 0; i < text.size(); ++i)
                EXPECT_TRUE(copy[i] == text[i] || copy[i] == u'-');
            EXPECT_EQ(copy[text.size()], 0);
        }
    }
    EXPECT_TRUE(asserts.Reports().empty());
}

} // namespace
