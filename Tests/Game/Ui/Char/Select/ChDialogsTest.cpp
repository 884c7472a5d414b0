// The select screen's delete and rename dialogs over the account data of a login: typing
// the name to delete (under the game's name tidying), the required and the paid rename
// with their requests, replies and cancelled replies, the paid renames left, the step
// icons, the confirmation box, and a reply for other names, which is logged and ignored.
#include "Tests/Game/Ui/Char/Select/ChSelFixture.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiNameCreator.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Char/UiChDialogs.h"
#include "Game/Ui/UiDlgMsg.h"

namespace ChDialogsTestLocal {

namespace {

// Runs the delete and rename dialogs inside a live select screen, with the outgoing requests
// replaced by recorders. A test fills the account, opens the scene on a character and notifies the
// select screen as its button would. It then types into the dialog's edits, presses its buttons
// and posts the server's notices by hand. What would have gone to the server lands in one static
// record, because the recorders capture nothing. The last test needs no scene and checks only how
// the bytes of a rename reply are read.
struct Sent {
    std::vector<std::u16string> deletes, renames, paid;
};
Sent& Req() {
    static Sent s;
    return s;
}

class ChDialogsTest : public ChSelTest {
protected:
    void SetUp() override {
        ChSelTest::SetUp();
        // The record is static and outlives a test, so requests left by the test before are
        // dropped here.
        Req() = Sent{};
        UiChDialogsStartup();
        UiChSelectSeams* seams = UiChSelectGetSeams();
        // Play, territory and cancel requests do nothing here; a test that needs to see them must
        // put its own recorder in place after this.
        seams->playCharacter = [](const char16_t*) {};
        seams->deleteCharacter = [](const char16_t* name) { Req().deletes.emplace_back(name); };
        seams->territoryRequest = [] {};
        seams->cancelRequests = [](uint16_t) {};
        UiChDialogSeamsReset();
        UiChDialogGetSeams()->rename = [](const char16_t* o, const char16_t* n) {
            // Old and new name are joined as "old>new", so one comparison checks both names and
            // their direction.
            Req().renames.push_back(std::u16string(o) + u">" + n);
        };
        UiChDialogGetSeams()->renamePaid = [](const char16_t* o, const char16_t* n) {
            Req().paid.push_back(std::u16string(o) + u">" + n);
        };
    }
    void TearDown() override {
        UiChDialogSeamsReset();
        ChSelTest::TearDown();
    }
    // The account must be filled before this call, since the screen builds its list when the scene
    // is created. Message 72 then selects the character by name. A failed ASSERT leaves only this
    // helper; the calling test runs on.
    void Open(const char16_t* name) {
        CreateScene(nullptr);
        ASSERT_TRUE(Select());
        FrameSendMessage(Select(), 72, (void*)name, nullptr);
    }
    // The player's typing: the edit's text changes and it tells its dialog (a name
    // entry's own edit box tells the name entry).
    static void Type(uint32_t edit, const char16_t* text) {
        ASSERT_TRUE(edit);
        // A name entry is a control around an edit of its own. The text must go into that inner
        // edit, so that the change is reported to the name entry first and not straight to the
        // dialog.
        if (const uint32_t inner =
                FrameHasClass(edit, UiNameCreatorProc) ? FrameGetChild(edit, UI_NAME_CREATOR_CHILD_EDIT) : 0)
            edit = inner;
        CtlEditSetText(edit, text);
        // Sent by hand and after the text is set, so that the parent reads the new text when it
        // handles the change.
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    static void Press(uint32_t button) {
        ASSERT_TRUE(button);
        CtlSendMsg70(button);
    }
    // Builds a rename reply: the result word at 0, twenty UTF-16 units of the new name at 4 and
    // twenty of the old name at 44, low byte first, which makes 84 bytes. A shorter name is padded
    // with zeros; one of twenty units has no terminator.
    static std::vector<uint8_t> Reply(uint32_t result, const std::u16string& newName, const std::u16string& oldName) {
        std::vector<uint8_t> p(UI_CH_RENAME_REPLY_BYTES, 0);
        ChPut32(&p[0], result);
        for (size_t i = 0; i < 20; ++i) {
            const char16_t n = i < newName.size() ? newName[i] : 0, o = i < oldName.size() ? oldName[i] : 0;
            p[4 + 2 * i] = (uint8_t)n;
            p[5 + 2 * i] = (uint8_t)(n >> 8);
            p[44 + 2 * i] = (uint8_t)o;
            p[45 + 2 * i] = (uint8_t)(o >> 8);
        }
        return p;
    }
    // Reads a text control's coded string. An empty array gives an empty string, so its data
    // pointer is not read then.
    static std::u16string Coded(uint32_t frame) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(frame, &coded);
        return coded.Count() ? std::u16string(coded.Data()) : u"";
    }
    // Returns the index of the image an icon shows, or 0xFFFFFFFF if the control reports none. The
    // list handle that comes with it belongs to the caller and is closed here.
    static uint32_t Image(uint32_t icon) {
        HFrameImageList list = nullptr;
        uint32_t index = 0xFFFFFFFF;
        CtlImageListGetImage(icon, &list, &index);
        if (list)
            HandleClose(list);
        return index;
    }
    // Searches for a part of a line in what the log sink has gathered since the fixture's SetUp
    // cleared it.
    bool SawLog(const std::u16string& part) const {
        for (const std::u16string& line : ChLogLines())
            if (line.find(part) != std::u16string::npos)
                return true;
        return false;
    }
};

// The typed name only unlocks the button. The request carries the account's own spelling, which is
// why the last part types "ann lee" and expects "Ann Lee".
TEST_F(ChDialogsTest, DeleteEnablesOnTheTidiedNameAndSendsTheRequest) {
    Account({{u"Ann Lee", ChSummary(1, 0)}, {u"Bob", ChSummary(2, 0)}}, 0, u"Ann Lee");
    Open(u"Ann Lee");
    SelNotify(UI_CHSEL_DELETE, 6);
    const uint32_t dialog = SelChild(UI_CHSEL_DELETE_DLG);
    ASSERT_TRUE(dialog);
    // The dialog's children go by number: 1 is the edit, 2 the OK button and 3 the cancel button.
    const uint32_t edit = FrameGetChild(dialog, 1), ok = FrameGetChild(dialog, 2);
    EXPECT_FALSE(FrameIsEnabled(ok)) << "nothing typed yet";
    // Letter case, outer spaces and repeated inner spaces do not count, so "  ann   lee " matches
    // "Ann Lee". The one space between the words does count, so "AnnLee" fails.
    struct Case {
        const char16_t* typed;
        bool enabled;
    } cases[] = {
        {u"Ann Lee", true}, {u"ann lee", true},  {u"ANN LEE", true}, {u"  ann   lee ", true},
        {u"Ann", false},    {u"Ann Leee", false}, {u"", false},      {u"AnnLee", false},
    };
    for (const Case& c : cases) {
        // All rows use the same dialog, so the button must also go off again: the fourth row
        // enables it and "Ann" in the fifth has to disable it.
        Type(edit, c.typed);
        EXPECT_EQ(c.enabled, FrameIsEnabled(ok)) << "case " << &c - cases;
    }
    // The last row left the button disabled, so a matching name is typed again before the press.
    Type(edit, u"ann lee");
    Press(ok);
    EXPECT_FALSE(SelChild(UI_CHSEL_DELETE_DLG)) << "the dialog closed";
    EXPECT_EQ(std::vector<std::u16string>{u"Ann Lee"}, Req().deletes);
    EXPECT_TRUE(SelChild(UI_CHSEL_DELETE_WAIT));
}

// Cancelling must undo the modal state as well as close the dialog, so the screen's enabled state
// is checked before and after.
TEST_F(ChDialogsTest, DeleteCancelClosesWithoutARequest) {
    Account({{u"Ann", ChSummary(1, 0)}}, 0, u"Ann");
    Open(u"Ann");
    SelNotify(UI_CHSEL_DELETE, 6);
    const uint32_t dialog = SelChild(UI_CHSEL_DELETE_DLG);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(FrameIsEnabled(Select())) << "the modal dialog disables the screen";
    Press(FrameGetChild(dialog, 3));
    EXPECT_FALSE(SelChild(UI_CHSEL_DELETE_DLG));
    EXPECT_TRUE(FrameIsEnabled(Select()));
    EXPECT_TRUE(Req().deletes.empty());
}

// Takes one dialog through a cancelled reply, two replies it must ignore and the one that
// completes it. The same dialog frame has to survive until that last reply.
TEST_F(ChDialogsTest, RequiredRenameWaitsForItsOwnReply) {
    // The play status in Cid's record is what makes the play button open the rename dialog. The
    // length word 0xFFFFFFFF tells the fixture to use the blob's real size.
    Account({{u"Cid", ChSummary(1, 0), 0xFFFFFFFF, 0, UI_CHSEL_PLAY_RENAME_REQUIRED}, {u"Dee", ChSummary(2, 0)}});
    Open(u"Cid");
    SelNotify(UI_CHSEL_PLAY, 6);
    const uint32_t dialog = SelChild(UI_CHSEL_RENAME_REQUIRED_DLG);
    ASSERT_TRUE(dialog);
    const uint32_t entry = FrameGetChild(dialog, UI_CH_RENAME_NAME), ok = FrameGetChild(dialog, UI_CH_RENAME_OK);
    EXPECT_FALSE(FrameIsEnabled(ok));
    // The comparison with the old name ignores case: "cid" still counts as "Cid" and leaves OK
    // disabled.
    Type(entry, u"cid");
    EXPECT_FALSE(FrameIsEnabled(ok)) << "the old name again";
    Type(entry, u"x");
    EXPECT_FALSE(FrameIsEnabled(ok)) << "not a valid name";
    Type(entry, u"cid vane");
    EXPECT_TRUE(FrameIsEnabled(ok));

    Press(ok);
    // "cid vane" was typed, so the name entry's tidying has supplied the capitals before the
    // request goes out.
    EXPECT_EQ(std::vector<std::u16string>{u"Cid>Cid Vane"}, Req().renames);
    EXPECT_FALSE(FrameIsEnabled(dialog));
    EXPECT_TRUE(FrameGetChild(dialog, UI_CH_RENAME_WAIT));

    // Cancelled: open and enabled again.
    Notice(UI_CH_NOTICE_RENAMED, Reply(1, u"Cid Vane", u"Cid"));
    ASSERT_EQ(dialog, SelChild(UI_CHSEL_RENAME_REQUIRED_DLG));
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_FALSE(FrameGetChild(dialog, UI_CH_RENAME_WAIT));
    // OK is enabled with nothing typed again, so the new name has stayed in the entry and the
    // request can be repeated at once.
    EXPECT_TRUE(FrameIsEnabled(ok));
    EXPECT_EQ(0u, UiErrorShownCount());

    // A reply for other names is logged and ignored; a short one too.
    Press(ok);
    Notice(UI_CH_NOTICE_RENAMED, Reply(0, u"Cid Vane", u"Dee"));
    Notice(UI_CH_NOTICE_RENAMED, std::vector<uint8_t>(40, 0));
    // The reply had result 0 and the right new name; only the old name "Dee" differed. That alone
    // must keep it from finishing the request for Cid. The 40-byte reply is under the 84 bytes a
    // record needs.
    EXPECT_TRUE(SawLog(u"Dee")) << "both names logged";
    ASSERT_EQ(dialog, SelChild(UI_CHSEL_RENAME_REQUIRED_DLG));
    EXPECT_FALSE(FrameIsEnabled(dialog));
    EXPECT_TRUE(FrameGetChild(dialog, UI_CH_RENAME_WAIT));

    // The matching reply completes the rename.
    GcAccountRenameSummary(u"Cid", u"Cid Vane"); // as the client does before it posts
    // Same result and new name as the ignored reply, now with the old name that was asked for.
    Notice(UI_CH_NOTICE_RENAMED, Reply(0, u"Cid Vane", u"Cid"));
    Step();
    EXPECT_FALSE(SelChild(UI_CHSEL_RENAME_REQUIRED_DLG));
    EXPECT_EQ((std::vector<std::u16string>{u"Cid Vane", u"Dee"}), SlotNames());
    EXPECT_NE(std::string::npos, SeamLog().find("selector 75")) << SeamLog();
}

// A result that is neither 0 nor 1 is an error. It is reported with the notice code as its kind
// and the dialog as its parent, and the dialog is enabled again for another try.
TEST_F(ChDialogsTest, RequiredRenameErrorShowsTheErrorText) {
    Account({{u"Cid", ChSummary(1, 0), 0xFFFFFFFF, 0, UI_CHSEL_PLAY_RENAME_REQUIRED}});
    Open(u"Cid");
    SelNotify(UI_CHSEL_PLAY, 6);
    const uint32_t dialog = SelChild(UI_CHSEL_RENAME_REQUIRED_DLG);
    ASSERT_TRUE(dialog);
    Type(FrameGetChild(dialog, UI_CH_RENAME_NAME), u"Cid Vane");
    Press(FrameGetChild(dialog, UI_CH_RENAME_OK));
    Notice(UI_CH_NOTICE_RENAMED, Reply(29, u"Cid Vane", u"Cid"));
    // Asserted, not expected, because the lines below read entry 0.
    ASSERT_EQ(1u, UiErrorShownCount());
    EXPECT_EQ(UI_CH_NOTICE_RENAMED, UiErrorShownGet(0)->kind);
    EXPECT_EQ(29u, UiErrorShownGet(0)->error);
    EXPECT_EQ(dialog, UiErrorShownGet(0)->parent);
    EXPECT_TRUE(FrameIsEnabled(dialog));
}

TEST_F(ChDialogsTest, PaidRenamesLeftAreBoughtLessUsedAndNeverBelowZero) {
    // The last two rows guard against unsigned wrap-around. A plain 1 - 4 would give 0xFFFFFFFD,
    // and 0 - 0xFFFFFFFF would give 1, which looks like a real rename left.
    struct Case {
        uint16_t bought;
        uint32_t used, left;
    } cases[] = {{3, 1, 2}, {1, 1, 0}, {0, 0, 0}, {1, 4, 0}, {0, 0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        Account({{u"Ann", ChSummary(1, 0)}}, 0, u"Ann", c.bought, c.used);
        EXPECT_EQ(c.left, UiChPaidRenamesLeft()) << c.bought << " bought, " << c.used << " used";
    }
}

// One bought and one used leaves none. The dialog still opens, but its first step stays open and
// OK stays off whatever is typed.
TEST_F(ChDialogsTest, PaidRenameWithNoneLeftShowsZeroAndNeverEnables) {
    Account({{u"Ann", ChSummary(1, 0)}}, 0, u"Ann", 1, 1);
    Open(u"Ann");
    SelNotify(UI_CHSEL_RENAME, 6);
    const uint32_t dialog = SelChild(UI_CHSEL_RENAME_PAID_DLG);
    ASSERT_TRUE(dialog);
    TArray<char16_t> coded;
    FrameSendMessage(FrameGetChild(dialog, UI_CH_RENAME_PAID_TEXT), 74, nullptr, &coded);
    ASSERT_TRUE(coded.Count());
    // The expected text carries the character's name as parameter 7 and the number left, 0, as
    // parameter 1.
    EXPECT_EQ(std::u16string(TextMakeCodedParams(87530, {TextParamText(7, u"Ann"), TextParamNumber(1, 0)})),
              std::u16string(coded.Data()));
    EXPECT_EQ(std::u16string(TextMakeCoded(UI_CH_STEP0_TEXT)), Coded(FrameGetChild(dialog, UI_CH_RENAME_STEP0_TEXT)));
    EXPECT_EQ(UI_CH_STEP_OPEN_IMAGE, Image(FrameGetChild(dialog, UI_CH_RENAME_STEP0_ICON)));
    // The old name is confirmed and a good new name is entered, so that the missing rename is the
    // only thing left to hold OK back.
    Type(FrameGetChild(dialog, UI_CH_RENAME_CONFIRM_OLD), u"Ann");
    Type(FrameGetChild(dialog, UI_CH_RENAME_PAID_NAME), u"Ann Bell");
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, UI_CH_RENAME_OK)));
    Press(FrameGetChild(dialog, UI_CH_RENAME_OK));
    EXPECT_FALSE(FrameGetChild(dialog, UI_CH_RENAME_CONFIRM_BOX)) << "a disabled button asks nothing";
}

// OK needs three things at once: a rename left, the old name typed and a new name. The press then
// only asks; the request waits for the box's yes button.
TEST_F(ChDialogsTest, PaidRenameFollowsTheTypedOldNameConfirmsAndCountsOneRename) {
    Account({{u"Ann", ChSummary(1, 0)}, {u"Bob", ChSummary(2, 0)}}, 0, u"Ann", 3, 1);
    EXPECT_EQ(2u, UiChPaidRenamesLeft());
    Open(u"Ann");
    SelNotify(UI_CHSEL_RENAME, 6);
    const uint32_t dialog = SelChild(UI_CHSEL_RENAME_PAID_DLG);
    ASSERT_TRUE(dialog);
    // With renames left, the first step shows the text with the next id and the done icon. Two are
    // left here and the id is still only one higher, so it does not follow the count.
    EXPECT_EQ(std::u16string(TextMakeCoded(UI_CH_STEP0_TEXT + 1)), Coded(FrameGetChild(dialog, UI_CH_RENAME_STEP0_TEXT)));
    EXPECT_EQ(UI_CH_STEP_DONE_IMAGE, Image(FrameGetChild(dialog, UI_CH_RENAME_STEP0_ICON)));
    const uint32_t old = FrameGetChild(dialog, UI_CH_RENAME_CONFIRM_OLD), ok = FrameGetChild(dialog, UI_CH_RENAME_OK);
    const uint32_t icon = FrameGetChild(dialog, UI_CH_RENAME_STEP1_ICON), text = FrameGetChild(dialog, UI_CH_RENAME_STEP1_TEXT);
    // The whole old name must be typed, in any letter case: "an" and "Anne" fail, "ann" and "ANN"
    // pass. Done and open rows alternate, so the step is also seen to fall back.
    struct Case {
        const char16_t* typed;
        bool done;
    } cases[] = {{u"an", false}, {u"ann", true}, {u"ANN", true}, {u"Anne", false}, {u"Ann", true}};
    for (const Case& c : cases) {
        Type(old, c.typed);
        EXPECT_EQ(c.done ? UI_CH_STEP_DONE_IMAGE : UI_CH_STEP_OPEN_IMAGE, Image(icon)) << "case " << &c - cases;
        EXPECT_EQ(std::u16string(TextMakeCoded(c.done ? UI_CH_STEP1_DONE_TEXT : UI_CH_STEP1_OPEN_TEXT)), Coded(text));
        EXPECT_FALSE(FrameIsEnabled(ok)) << "no new name yet";
    }
    Type(FrameGetChild(dialog, UI_CH_RENAME_PAID_NAME), u"ann bell");
    EXPECT_TRUE(FrameIsEnabled(ok));
    // Bob is a character of this account too, but not the one being renamed, so the name does not
    // pass.
    Type(old, u"Bob");
    EXPECT_FALSE(FrameIsEnabled(ok)) << "step 1 undone";
    Type(old, u"ann");
    ASSERT_TRUE(FrameIsEnabled(ok));

    Press(ok);
    const uint32_t box = FrameGetChild(dialog, UI_CH_RENAME_CONFIRM_BOX);
    ASSERT_TRUE(box);
    EXPECT_TRUE(Req().paid.empty()) << "nothing sent before the answer";
    Press(FrameGetChild(box, DLG_MSG_CHILD_YES));
    // Both names are in their tidied form, although "ann" and "ann bell" were typed.
    EXPECT_EQ(std::vector<std::u16string>{u"Ann>Ann Bell"}, Req().paid);
    EXPECT_TRUE(Req().renames.empty());
    EXPECT_TRUE(FrameGetChild(dialog, UI_CH_RENAME_WAIT));

    Notice(UI_CH_NOTICE_RENAMED, Reply(0, u"Ann Bell", u"Ann")); // the plain form's notice: not this one
    // The payload was right in every field; only the notice code belonged to the required rename.
    // The paid dialog must go by the code and stay open.
    ASSERT_EQ(dialog, SelChild(UI_CHSEL_RENAME_PAID_DLG));
    GcAccountRenameSummary(u"Ann", u"Ann Bell");
    Notice(UI_CH_NOTICE_RENAMED_PAID, Reply(0, u"Ann Bell", u"Ann"));
    Step();
    EXPECT_FALSE(SelChild(UI_CHSEL_RENAME_PAID_DLG));
    // The account started with one used, so a completed rename makes two, and 3 - 2 leaves one.
    EXPECT_EQ(2u, GcGetAccountCounter()) << "one paid rename counted";
    EXPECT_EQ(1u, UiChPaidRenamesLeft());
    EXPECT_EQ((std::vector<std::u16string>{u"Ann Bell", u"Bob"}), SlotNames());
}

// The server's offer opens the real purchase box with the offer's flags; its OK button
// makes the select screen open web link 48.
TEST_F(ChDialogsTest, ThePurchaseBoxsOkOpensTheOfferLink) {
    Account({{u"Ann", ChSummary(1, 0)}}, 0, u"Ann");
    Open(u"Ann");
    // The offer is two words; the first stays 0 and the box's value stands at byte 4.
    std::vector<uint8_t> offer(8, 0);
    ChPut32(&offer[4], 0x800);
    Notice(193, offer);
    const uint32_t box = SelChild(UI_CHSEL_PURCHASE);
    ASSERT_TRUE(box);
    TArray<char16_t> title;
    CtlTextGetCodedText(FrameGetChild(box, UI_PURCHASE_CHILD_TITLE), &title);
    EXPECT_EQ(std::u16string(TextMakeCoded(94065)), std::u16string(title.Data()));
    // Nothing may be opened before the press, so that the address found afterwards can only come
    // from the button.
    EXPECT_TRUE(ChOpenedUrl().empty());
    Press(FrameGetChild(box, UI_PURCHASE_CHILD_OK));
    char url[URL_OPEN_CHARS];
    // The expected address comes from the same formatter and link number, so the test does not
    // depend on its spelling.
    UrlFormat(48, sizeof(url), url);
    EXPECT_EQ(url, ChOpenedUrl());
}

// A record needs 4 + 40 + 40 = 84 bytes. A null pointer is refused even with a sufficient length,
// 83 bytes are one too few, and 90 are accepted with the rest left unread.
TEST(ChRenameReplyTest, ShortOrMissingRecordsAreRefused) {
    UiChRenameReply reply;
    EXPECT_FALSE(UiChRenameReplyParse(nullptr, 84, &reply));
    std::vector<uint8_t> bytes(83, 0x41);
    EXPECT_FALSE(UiChRenameReplyParse(bytes.data(), 83, &reply));
    bytes.assign(90, 0x41); // names without a terminator end after 20 units
    ASSERT_TRUE(UiChRenameReplyParse(bytes.data(), 90, &reply));
    EXPECT_EQ(0x41414141u, reply.result);
    // Two bytes of 0x41 make the unit 0x4141. Building a string from the field reads up to a zero
    // unit, so the parser has to put one after the twenty copied units.
    EXPECT_EQ(std::u16string(20, (char16_t)0x4141), std::u16string(reply.newName));
    EXPECT_EQ(std::u16string(20, (char16_t)0x4141), std::u16string(reply.oldName));
}

} // namespace

} // namespace ChDialogsTestLocal
