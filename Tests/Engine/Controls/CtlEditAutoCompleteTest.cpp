// The auto-complete edit: candidates and their ids, the popup's order and filtering,
// completion while typing, Up and Down, acceptance, placement and focus.
#include "Tests/Engine/Controls/CtlEditFixture.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace CtlEditAutoCompleteTestLocal {

namespace {

using namespace std::string_literals;

// Drives an auto-complete edit with messages, keys and focus changes, then checks the edit's text
// and selection against the items in its popup. Each test places an edit, hands it candidates as
// one packed buffer and types. The popup's item texts are decoded in idle time, so the tests pump
// between opening it and relying on its order or filtering. The fixture's helpers share the
// current edit, and the popup is looked up again on each call because it comes and goes.
enum : uint32_t { K_BACK = 18, K_ESC = 9, K_DOWN = 28, K_UP = 31 };

class CtlEditAutoCompleteTest : public CtlEditTest {
protected:
    // The class's base is set before the frame is placed, so the new edit runs the auto-complete
    // procedure. A second call points m_edit, and with it the other helpers, at the new edit
    // without destroying the old one.
    uint32_t MakeAuto(uint32_t styles, float y = 500) {
        Class(2).base = CtlEditAutoCompleteOverSpyProc;
        m_edit = Place<2>("auto", m_dialog, styles, 10, y, 300, 40);
        m_notes.clear();
        return m_edit;
    }
    // Each text is followed by a null and the length counts those nulls: "Alpha" and "Beta" give 6
    // + 5 = 11. The buffer is a member, so it stays in place after the call until the next one.
    void SetCandidates(const std::vector<std::u16string>& texts) {
        m_packed.clear();
        for (const std::u16string& t : texts)
            m_packed += t + u'\0';
        CtlEditAutoCompleteCandidates record = {m_packed.data(), 0, (uint32_t)m_packed.size()};
        FrameSendMessage(m_edit, 82, &record, nullptr);
    }
    uint32_t Popup() const { return FrameGetChild(m_edit, CHILD_CANDIDATE_LIST); }
    // The popup's items in list order: text, shown.
    std::vector<std::pair<std::u16string, bool>> Items() const {
        std::vector<std::pair<std::u16string, bool>> out;
        uint32_t item = 0;
        int32_t code = 0;
        CtlFrameListGetRelativeItem(Popup(), CTL_FRAMELIST_FIRST, 0, &item, &code);
        // code is both the place to continue from and the output. next starts at 0, so the walk
        // ends when nothing follows.
        while (item) {
            TArray<char16_t> text;
            CtlTextSelectableGetText(item, &text);
            out.push_back({text.Count() ? std::u16string(text.Data()) : u"", FrameIsShown(item)});
            uint32_t next = 0;
            CtlFrameListGetRelativeItem(Popup(), CTL_FRAMELIST_AFTER, code, &next, &code);
            item = next;
        }
        return out;
    }
    std::vector<std::u16string> ShownItems() const {
        std::vector<std::u16string> out;
        for (const auto& [text, shown] : Items())
            if (shown)
                out.push_back(text);
        return out;
    }
    bool HasSelection() const {
        int32_t code = 0;
        return CtlFrameListGetSelection(Popup(), &code) != 0;
    }
    // Focus, then "A" to open the popup, its texts decoded, then the rest.
    void TypeDecoded(const std::u16string& text) {
        // The text needs at least one character, since substr(1) throws on an empty string. A
        // failed pump leaves only this helper: the caller carries on with just the first letter
        // typed.
        FrameSetFocus(m_edit);
        Type(text.substr(0, 1));
        ASSERT_TRUE(PumpIdle());
        Type(text.substr(1));
    }
    std::u16string m_packed;
};

TEST_F(CtlEditAutoCompleteTest, TypingShowsTheMatchesInOrderAndCompletesTheFirst) {
    MakeAuto(0);
    SetCandidates({u"Alpha", u"alpine", u"Beta"});
    TypeDecoded(u"AL");
    // The order is by code unit, so "Beta" (B is 0x42) comes before "alpine" (a is 0x61), while
    // matching ignores case.
    const std::vector<std::pair<std::u16string, bool>> items = {{u"Alpha", true}, {u"Beta", false}, {u"alpine", true}};
    EXPECT_EQ(Items(), items);
    EXPECT_EQ(Text(), u"Alpha");
    EXPECT_EQ(Sel(), std::make_pair(5u, 2u)); // "pha" selected: typing replaces it
    // The letter replaces the selected "pha", giving "Alp", which completes again with the
    // selection now starting at 3.
    Type(u"p");
    EXPECT_EQ(Text(), u"Alpha");
    EXPECT_EQ(Sel(), std::make_pair(5u, 3u));
    Type(u"i"); // the typed text is "Alpi": the first shown is alpine
    EXPECT_EQ(Text(), u"alpine");
    EXPECT_EQ(Sel(), std::make_pair(6u, 4u));
}

TEST_F(CtlEditAutoCompleteTest, BackspaceNeverCompletesAndOnlyClearsTheSelection) {
    MakeAuto(0);
    SetCandidates({u"Alpha", u"alpine", u"Beta"});
    TypeDecoded(u"AL");                                         // "Alpha" with "pha" selected
    // The 1 is the candidate's id, given in the order handed over; in list order alpine is third.
    FrameSendMessage(Popup(), 88, (void*)(intptr_t)1, nullptr); // the pointer rests on alpine
    ASSERT_TRUE(HasSelection());
    Press(K_BACK);
    EXPECT_EQ(Text(), u"Al");
    EXPECT_FALSE(HasSelection());
    EXPECT_EQ(ShownItems(), (std::vector<std::u16string>{u"Alpha", u"alpine"}));
    Press(K_BACK);
    EXPECT_EQ(Text(), u"A");
}

TEST_F(CtlEditAutoCompleteTest, UpdatesKeepIdsAndDroppingOneRemovesOnlyItsItem) {
    MakeAuto(0);
    SetCandidates({u"Alpha", u"alpine", u"Beta"});
    TypeDecoded(u"A");
    const uint32_t alpha = CtlFrameListGetItemFrameId(Popup(), 0), alpine = CtlFrameListGetItemFrameId(Popup(), 1),
                   beta = CtlFrameListGetItemFrameId(Popup(), 2);
    ASSERT_TRUE(alpha && alpine && beta);
    SetCandidates({u"BETA", u"Alpha", u"alpine"}); // the same, in another order and case
    // Equal frame ids show that the item frames were kept, not rebuilt.
    EXPECT_EQ(CtlFrameListGetItemFrameId(Popup(), 0), alpha);
    EXPECT_EQ(CtlFrameListGetItemFrameId(Popup(), 1), alpine);
    EXPECT_EQ(CtlFrameListGetItemFrameId(Popup(), 2), beta);
    SetCandidates({u"Alpha", u"Beta", u"Gamma"});
    EXPECT_EQ(CtlFrameListGetItemFrameId(Popup(), 0), alpha);
    // The dropped alpine leaves id 1 empty; Gamma doesn't fill it.
    EXPECT_EQ(CtlFrameListGetItemFrameId(Popup(), 1), 0u);
    EXPECT_EQ(CtlFrameListGetItemFrameId(Popup(), 2), beta);
    EXPECT_NE(CtlFrameListGetItemFrameId(Popup(), 3), 0u); // Gamma takes the next id
}

TEST_F(CtlEditAutoCompleteTest, UpAndDownWalkTheShownItems) {
    MakeAuto(0);
    SetCandidates({u"Alpha", u"alpine", u"Beta"});
    TypeDecoded(u"AL");
    // Completing the text selected no item in the list, so Up starts from the end.
    Press(K_UP); // no selection: the last shown item
    EXPECT_EQ(Text(), u"alpine");
    Press(K_DOWN); // past the last: the selection clears and the typed text comes back
    EXPECT_FALSE(HasSelection());
    EXPECT_EQ(Text(), u"AL");
    Press(K_DOWN);
    EXPECT_EQ(Text(), u"Alpha");
    // Beta stands between the two in the list but is hidden, so Down steps over it.
    Press(K_DOWN);
    EXPECT_EQ(Text(), u"alpine");
    Press(K_UP);
    EXPECT_EQ(Text(), u"Alpha");
}

TEST_F(CtlEditAutoCompleteTest, ReleasingOverACandidateAcceptsItAndClosesThePopup) {
    MakeAuto(0);
    SetCandidates({u"Alpha", u"alpine", u"Beta"});
    TypeDecoded(u"AL");
    FrameNotifyParent(CtlFrameListGetItemFrameId(Popup(), 1), 8, nullptr, nullptr);
    EXPECT_EQ(Text(), u"alpine");
    // The caret is at the end and the other end of the selection at 0, so the whole accepted text
    // is selected.
    EXPECT_EQ(Sel(), std::make_pair(6u, 0u));
    EXPECT_EQ(Popup(), 0u);
}

TEST_F(CtlEditAutoCompleteTest, ThePopupHangsUnderTheEditOrAboveItNearTheBottom) {
    struct Case {
        float y;
        bool below;
    } cases[] = {{500, true}, {20, false}};
    // y grows upward: at 20 there is too little room below the edit, so the popup flips above it.
    for (const Case& c : cases) {
        MakeAuto(0, c.y);
        SetCandidates({u"Alpha", u"alpine", u"Beta"});
        TypeDecoded(u"AL");
        FrameLayoutPass();
        ASSERT_NE(Popup(), 0u);
        const FrameRect edit = FrameGetFrameRect(m_edit), popup = FrameGetFrameRect(Popup());
        if (c.below)
            EXPECT_EQ(popup.top, edit.bottom) << c.y;
        else
            EXPECT_EQ(popup.bottom, edit.top) << c.y;
        EXPECT_EQ(popup.left, edit.left);
        EXPECT_EQ(popup.right, edit.right);
        FrameDestroy(m_edit);
    }
}

TEST_F(CtlEditAutoCompleteTest, SuggestEmptyOpensOnFocusAndFocusLossEscapeAndEmptyingClose) {
    MakeAuto(CTL_EDIT_STYLE_SUGGEST_EMPTY);
    SetCandidates({u"Alpha", u"alpine", u"Beta"});
    FrameSetFocus(m_edit);
    ASSERT_NE(Popup(), 0u);
    ASSERT_TRUE(PumpIdle());
    // Empty text matches every candidate, so Beta is shown too.
    EXPECT_EQ(ShownItems(), (std::vector<std::u16string>{u"Alpha", u"Beta", u"alpine"}));
    FrameSetFocus(0);
    EXPECT_EQ(Popup(), 0u);

    // From here the helpers act on this second edit, which lacks the style.
    MakeAuto(0, 300);
    SetCandidates({u"Alpha", u"Beta"});
    FrameSetFocus(m_edit);
    EXPECT_EQ(Popup(), 0u); // without the style only typing opens it
    TypeDecoded(u"B");
    ASSERT_NE(Popup(), 0u);
    Press(K_BACK); // the completed "eta"
    EXPECT_EQ(Text(), u"B");
    Press(K_BACK);
    EXPECT_EQ(Popup(), 0u); // empty text
}

TEST_F(CtlEditAutoCompleteTest, CandidateTextsAreReadWithinTheTotalLength) {
    MakeAuto(0);
    // The s suffix keeps the embedded nulls; built from a plain literal, the string would stop
    // after "Alpha".
    const std::u16string packed = u"Alpha\0\0Beta_and_more"s;
    // 5 letters, 2 nulls and 4 letters make 11, so the last text has no null within the length.
    CtlEditAutoCompleteCandidates record = {packed.data(), 0, 11}; // "Beta" ends at the length
    FrameSendMessage(m_edit, 82, &record, nullptr);
    FrameSetFocus(m_edit);
    Type(u"B");
    ASSERT_TRUE(PumpIdle());
    Type(u"e");
    // Reading on to the next null would have completed to "Beta_and_more".
    EXPECT_EQ(Text(), u"Beta");
    const std::vector<std::pair<std::u16string, bool>> items = {{u"Alpha", false}, {u"Beta", true}};
    EXPECT_EQ(Items(), items); // the empty text was skipped
}

} // namespace

} // namespace CtlEditAutoCompleteTestLocal
