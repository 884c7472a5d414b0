// The text control: its size, drawing and text messages, language changes, colours and
// the model kind's own models, over coded strings decoded by the text engine from the
// string-file generator's files and laid out in the box font.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Gr/GrModelLocal.h"

#include <string>
#include <vector>

namespace CtlTextTestLocal {

namespace {

// One notification in a form the tests can compare: who sent it, which id, and its data as a
// number. The defaulted equality lets a test compare the whole list at once, so a missing, extra
// or reordered notification fails it.
struct Note {
    std::string child;
    uint32_t id;
    uintptr_t data;
    bool operator==(const Note&) const = default;
};
// Lets a failed comparison print the three fields instead of raw bytes; it has to sit in the
// namespace of Note for the test library to find it.
std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << n.child << " " << n.id << " " << n.data;
}
// Outlives a single test, so SetUp empties it before the window that fills it is created.
std::vector<Note> s_notes;

class CtlTextControlTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        s_notes.clear();
        // The window notes what its children announce and still hands every message on. Ids below
        // FRAME_NOTIFY_EX are left out, so a test may expect an empty list.
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)msg)->notifyId >= FRAME_NOTIFY_EX) {
                const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
                // The data pointer is kept as an integer and not followed: for notification 6 it
                // carries the decode's tag, 0 or 1.
                s_notes.push_back({FrTestState::Name(n->childId), n->notifyId, (uintptr_t)n->notifyData});
            }
            return FrameDefProc(hdr, msg, result);
        };
        Class(3).base = CtlTextProc; // a skin above the label that sees every message
        FrTestState::s_ignored.push_back(FRAME_MSG_CREATE);
        m_window = Place<2>("window", 0, 0, 100, 100, 800, 600);
    }
    // A label of 400 x 40 in the window.
    uint32_t Label(const char* name, uint32_t styles, const char16_t* coded) {
        // The coded text travels as the creation parameter, hence the cast; null makes an empty
        // label.
        return Place<3>(name, m_window, styles, 10, 10, 400, 40, (void*)coded);
    }
    // Copies the list of layer 6, so a test can go on using the old handles after a repaint. The
    // copy takes no references, which is why the counts below stay at 2. A missing layer gives an
    // empty list.
    static std::vector<HGrModel> TextModels(uint32_t frameId) {
        const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(frameId), 6);
        return models ? *models : std::vector<HGrModel>{};
    }
    // The string is built from the bare pointer, so this relies on the getter leaving a terminator
    // in the array, also when there is no text.
    static std::u16string Shown(uint32_t frameId) {
        TArray<char16_t> text;
        CtlTextGetText(frameId, &text);
        return text.Data();
    }
    static std::u16string CodedOf(uint32_t frameId) {
        TArray<char16_t> text;
        CtlTextGetCodedText(frameId, &text);
        return text.Data();
    }
    // Searches the trace since it was last cleared, so clear it before the step to be measured.
    // The whole line must match, for example "label.C3:8".
    static bool Painted(const std::string& name) {
        for (const std::string& line : Trace())
            if (line == name + ".C3:8")
                return true;
        return false;
    }
    static int32_t Refs(HGrModel model) { return IGrModelDeref(model)->m_refCount; }
    // Reads the first submodel only, so the model must have at least one.
    static uint32_t Color(HGrModel model) { return IGrModelDeref(model)->m_submodel[0].color; }

    uint32_t m_window = 0;
};

TEST_F(CtlTextControlTest, AnEmptyLabelIsNothingUntilPlainTextShowsAtOnce) {
    const uint32_t f = Label("label", 0, nullptr);
    const FrameVec2 empty = FrameCalcSize(f);
    EXPECT_EQ(0, empty.x);
    EXPECT_EQ(0, empty.y);
    Pass();
    EXPECT_TRUE(TextModels(f).empty());
    EXPECT_EQ(u"", Shown(f));
    EXPECT_EQ(u"", CodedOf(f));

    CtlTextSetText(f, u"Hi there");
    EXPECT_EQ(0u, FrameTextDecodePendingCount()) << "plain text is never decoded";
    EXPECT_EQ(u"Hi there", Shown(f));
    EXPECT_EQ(u"Hi there", CodedOf(f));
    // The text can be read at once, but the models exist only after a pass.
    Pass();
    EXPECT_FALSE(TextModels(f).empty());
    const FrameVec2 size = FrameCalcSize(f);
    EXPECT_GT(size.x, 0);
    EXPECT_FLOAT_EQ(FrameGetFontHeight(f), size.y) << "one line";
    CtlTextSetText(f, u"Hi there, and more");
    EXPECT_GT(FrameCalcSize(f).x, size.x) << "the size follows the text";
    EXPECT_TRUE(s_notes.empty()) << "only decoded text is announced";
}

TEST_F(CtlTextControlTest, ALanguageChangeDecodesCodedTextAgainAndLeavesPlainTextAlone) {
    const uint32_t f = Label("label", 0, nullptr);
    CtlTextSetText(f, u"Plain");
    FrameSetLanguage(0, 3); // the font set stays; the broadcast's flag is 1
    // Zero decodes may be left waiting: the plain text gave the language change nothing to decode.
    ASSERT_TRUE(PumpReady(0));
    EXPECT_EQ(u"Plain", Shown(f));
    EXPECT_TRUE(s_notes.empty());

    CtlTextSetCodedText(f, Coded(STR_PLAIN));
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(u"Sword", Shown(f));
    FrameSetLanguage(0, 3);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(u"Sword", Shown(f));
    FrameSetLanguage(0, 1); // flag 0
    ASSERT_TRUE(PumpIdle());
    // The coded text set by hand decodes with tag 0, the first language change after it with 1 and
    // the last with 0, so each step adds one entry.
    EXPECT_EQ((std::vector<Note>{{"label", 6, 0}, {"label", 6, 1}, {"label", 6, 0}}), s_notes)
        << "notification 6 carries the tag of each decode";
}

TEST_F(CtlTextControlTest, BeforeTheDecodeEndsTheDecodedTextIsEmptyAndTheCodedTextIsThere) {
    const std::u16string coded = Coded(STR_ABSENT);
    const uint32_t f = Label("label", 0, coded.c_str());
    // One decode stays behind, waiting for the held-back file, so the label is seen in its
    // unfinished state.
    ASSERT_TRUE(PumpReady(1));
    EXPECT_EQ(u"", Shown(f));
    EXPECT_EQ(coded, CodedOf(f));
    const FrameVec2 size = FrameCalcSize(f);
    EXPECT_EQ(0, size.y);
    const uint32_t single = Label("single", CTL_TEXT_STYLE_SINGLE_LINE, coded.c_str());
    EXPECT_FLOAT_EQ(FrameGetFontHeight(single), FrameCalcSize(single).y) << "one line is coming";
    ASSERT_TRUE(Deliver());
    EXPECT_EQ(u"Faraway", Shown(f));
    EXPECT_EQ(coded, CodedOf(f));
}

TEST_F(CtlTextControlTest, ALaterTextAlwaysWinsOverADecodeThatLandsLate) {
    // Coded text, then plain text before its decode ends.
    const uint32_t plain = Label("plain", 0, nullptr);
    CtlTextSetCodedText(plain, Coded(STR_ABSENT));
    CtlTextSetText(plain, u"Typed");
    // A language change, then new coded text, the two decodes ending in reverse order.
    const uint32_t coded = Label("coded", 0, Coded(STR_DISTANT));
    FrameSetLanguage(0, 3);
    CtlTextSetCodedText(coded, Coded(STR_PLAIN));
    ASSERT_TRUE(PumpReady(2)); // the first label's decode and the language's wait
    EXPECT_EQ(u"Sword", Shown(coded));
    // The overtaken decodes finish only now; their results must be dropped, leaving both labels as
    // they were.
    ASSERT_TRUE(Deliver());
    EXPECT_EQ(u"Typed", Shown(plain));
    EXPECT_EQ(u"Sword", Shown(coded));
    EXPECT_EQ((std::vector<Note>{{"coded", 6, 0}}), s_notes) << "the late decodes are not announced";
}

TEST_F(CtlTextControlTest, SettingTheSameColourOrFontFlagsTwiceRebuildsNothing) {
    const uint32_t f = Label("label", 0, nullptr);
    CtlTextSetText(f, u"Colour");
    Pass();
    uint32_t colour = 0;
    // Round 0 changes the colour and paints, round 1 sends the same value and must not. Clearing
    // the trace in each round keeps the first paint from being counted in the second.
    for (int round = 0; round < 2; ++round) {
        Trace().clear();
        CtlSendMsg74Value(f, 0xFF00FF00);
        Pass();
        EXPECT_EQ(round == 0, Painted("label")) << "round " << round;
    }
    colour = CtlQueryMsg71(f);
    EXPECT_EQ(0xFF00FF00u, colour);
    for (int round = 0; round < 2; ++round) {
        Trace().clear();
        CtlSendMsg75Value(f, 0x8);
        Pass();
        EXPECT_EQ(round == 0, Painted("label")) << "round " << round;
    }
}

TEST_F(CtlTextControlTest, AModelTextHoldsOnlyTheModelsOfItsLastPaintAndRecoloursThem) {
    const uint32_t f = Label("label", CTLTEXT_STYLE_MODEL, nullptr);
    CtlTextSetText(f, u"Models");
    Pass();
    const std::vector<HGrModel> first = TextModels(f);
    ASSERT_FALSE(first.empty());
    std::vector<HGrModel> held;
    for (HGrModel model : first) {
        EXPECT_EQ(2, Refs(model)) << "the layer's and the label's";
        EXPECT_EQ(0xFFFFFFFFu, Color(model));
        // The test's own reference keeps the model alive past the repaint, so its count can still
        // be read. It is taken after the check for 2, which it would otherwise raise to 3.
        held.push_back((HGrModel)HandleDuplicate(model));
    }
    // The mask has one bit for each layer: 0x40 is bit 6, the text models' layer, and 0x10 further
    // down is bit 4, another one.
    FrameInvalidateContentLayers(f, 0x40);
    Pass();
    for (HGrModel model : held)
        EXPECT_EQ(1, Refs(model)) << "only the test's own reference is left";
    const std::vector<HGrModel> second = TextModels(f);
    for (HGrModel model : second)
        EXPECT_EQ(2, Refs(model));

    // Another layer rebuilt alone keeps the text models, and the label keeps reaching them.
    FrameInvalidateContentLayers(f, 0x10);
    Pass();
    // Cleared after the pass, so that only a paint caused by the recolouring can show up.
    Trace().clear();
    CtlSendMsg73Value(f, 0xFF112233);
    Pass();
    EXPECT_FALSE(Painted("label")) << "recoloured without a rebuild";
    for (HGrModel model : TextModels(f))
        EXPECT_EQ(0xFF112233u, Color(model));
    // Gives back the references duplicated above, once their counts have been checked.
    for (HGrModel model : held)
        HandleClose(model);
}

TEST_F(CtlTextControlTest, ModelColourOnAPlainTextIsReportedAndIgnored) {
    const uint32_t f = Label("label", 0, nullptr);
    CtlTextSetText(f, u"Plain kind");
    Pass();
    // Needs the pass before it, since front() on an empty list is not allowed.
    const uint32_t before = Color(TextModels(f).front());
    AssertCapture reports;
    CtlSendMsg73Value(f, 0xFF112233);
    EXPECT_TRUE(reports.Saw("FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)"));
    EXPECT_EQ(before, Color(TextModels(f).front()));
}

TEST_F(CtlTextControlTest, MessagesWithoutARecordAreReported) {
    AssertCapture reports;
    // The frame is of class 2, not a label, so the text procedure is called directly with a
    // hand-made header. Its slot is there but holds null, the state of a control without a record.
    const FrameMsgHdr hdr = {Make<2>("bare"), 72, nullptr, 0, 0, 0};
    void* slot = nullptr;
    FrameMsgHdr withSlot = hdr;
    withSlot.param = &slot;
    TArray<char16_t> text;
    CtlTextProc(&withSlot, nullptr, &text);
    EXPECT_TRUE(reports.Saw("obj"));
    // The report must also end the handling: the caller's array stays untouched.
    EXPECT_EQ(0u, text.Count());
}

} // namespace

} // namespace CtlTextTestLocal
