// Name plates: the alpha rule of the name and description colours, the description that
// comes and goes with the title, the distance fade and its preference, the name's width
// limit, the dark background by depth layer, the marker by the agent's flags, and the
// texts read from the agents again at every update.
#include "Tests/Game/Ui/Game/AgentText/AtPlateFixture.h"

#include "Game/Pref/Pref.h"
#include "Tests/Support/LogCapture.h"

#include <cmath>

namespace AtNameTestLocal {

using namespace AtPlateFixture;

// The tests make name plates with AtNameProc under the fixture's view, each from an AvLabelMsg
// record, and later send changed records with kRefresh. What a plate asks for comes from m_world
// through the fixture's sources, so a test sets m_world before it creates or refreshes a plate.
// Results are read back from the markup messages recorded in m_world, from the text of the plate's
// child lines and from the AtBase item behind the frame. The item's rectangle and height are read
// only after AtAvoidUpdate has placed the plate.
constexpr uint32_t kAgent = 5, kTitled = 6;
constexpr uint32_t kRefresh = 0x1000001c, kAgentFlags = 0x10000009;

class AtNameTest : public AtPlateTest {
protected:
    void SetUp() override {
        AtPlateTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // The agent's point is (0, 1, 0) and its height 50; the expected positions and eye
        // distances in the tests rest on these numbers.
        s_agents[kAgent] = {0, 1, 0, 50};
        s_agents[kTitled] = {0, 1, 0, 50};
        m_world.names[kAgent] = TextMakeCoded(STR_PLAIN);   // "Sword"
        m_world.names[kTitled] = TextMakeCoded(STR_SHIELD); // "Shield"
        // Only kTitled gets a title. For kAgent the title source finds no entry and returns null.
        m_world.titles[kTitled] = TextMakeCoded(STR_PACKED); // "Hello world!"
    }
    // The view's label record: background and interactive, the name's agent, depth,
    // name colour and style, markup flags, the title's agent, its colour and style.
    static AvLabelMsg Label(uint32_t agent, uint32_t titled = 0, int32_t depth = -6, uint32_t colour = 0xFFFFFFFF,
                            uint32_t descColour = 0xFFC0C0C0) {
        // Zeroing the record leaves the fields not set below at 0, among them the markup flags in
        // highlighted, which a test sets by hand.
        AvLabelMsg label = {};
        label.agent = agent;
        label.full[0] = label.full[1] = 1;
        label.content = agent;
        label.kind = depth;
        label.style = colour;
        // Zero here means that the record asks for no description, whether or not the agent has a
        // title.
        label.highlight[0] = titled;
        label.highlight[1] = descColour;
        return label;
    }
    // Creates the plate as a child of the view, with the record as its creation data, then pumps
    // the idle work and runs a layout pass so that texts and child sizes can be read. It does not
    // run AtAvoidUpdate, so the plate is still unplaced and hidden on return.
    uint32_t Plate(const AvLabelMsg& label) {
        const uint32_t frame =
            FrameCreate(m_view, 0x100, (int32_t)(AT_CODE_NAME + label.agent), AtNameProc, (void*)&label, nullptr);
        EXPECT_TRUE(PumpIdle());
        FrameLayoutPass();
        return frame;
    }
    // The values a message carried to a markup line, in order.
    std::vector<uintptr_t> Sent(int32_t code, uint32_t msgId) const {
        // The recorder keeps only messages 78, 80 and 82, so asking for another id gives an empty
        // list. Because repeats are kept, comparing with a one-element list also proves that the
        // message came just once.
        std::vector<uintptr_t> values;
        for (const MarkupMsg& m : m_world.markup)
            if (m.code == code && m.msgId == msgId)
                values.push_back(m.value);
        return values;
    }
    static std::u16string Shown(uint32_t plate, int32_t code) {
        TArray<char16_t> text;
        CtlTextMlGetDecodedText(FrameGetChild(plate, code), &text);
        return Decoded(text);
    }
};

TEST_F(AtNameTest, AColourWithAlphaZeroKeepsTheMarkupTextsOwn) {
    // Only an alpha byte of exactly 0 holds the colour back. 0x01FF0000 has alpha 1 and is sent
    // unchanged, while 0x00FF0000 leads to no message 78 at all. Name and description are decided
    // separately, hence the two mixed cases.
    struct Case {
        const char* what;
        uint32_t name, desc;
        std::vector<uintptr_t> nameSent, descSent;
    } cases[] = {
        {"both opaque", 0xFFFF0000, 0x80123456, {0xFFFF0000}, {0x80123456}},
        {"name alpha 0", 0x00FF0000, 0xFF123456, {}, {0xFF123456}},
        {"description alpha 0", 0x01FF0000, 0x00FFFFFF, {0x01FF0000}, {}},
        {"neither", 0, 0x00FFFFFF, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // At creation and at an update alike.
        m_world.markup.clear();
        const uint32_t plate = Plate(Label(kTitled, kTitled, -6, c.name, c.desc));
        EXPECT_EQ(c.nameSent, Sent(AT_NAME_CHILD_NAME, 78));
        EXPECT_EQ(c.descSent, Sent(AT_NAME_CHILD_DESC, 78));
        // The recorder only appends, so the creation's messages must go before the update's can be
        // checked alone.
        m_world.markup.clear();
        AvLabelMsg update = Label(kTitled, kTitled, -6, c.name, c.desc);
        FrameSendMessage(plate, kRefresh, &update, nullptr);
        EXPECT_EQ(c.nameSent, Sent(AT_NAME_CHILD_NAME, 78));
        EXPECT_EQ(c.descSent, Sent(AT_NAME_CHILD_DESC, 78));
        FrameDestroy(plate);
    }
    // The markup flags always carry 0x10 beside the request's.
    m_world.markup.clear();
    AvLabelMsg highlighted = Label(kAgent);
    highlighted.highlighted = 0x100;
    // The plate can be destroyed at once, since the recorded values live in m_world and not in the
    // frame.
    FrameDestroy(Plate(highlighted));
    EXPECT_EQ(std::vector<uintptr_t>{0x110}, Sent(AT_NAME_CHILD_NAME, 80));
}

TEST_F(AtNameTest, AnUpdateWithoutADescriptionHidesItAndThePlateShrinksToTheNameLine) {
    const uint32_t plate = Plate(Label(kTitled, kTitled));
    EXPECT_EQ(u"Shield", Shown(plate, AT_NAME_CHILD_NAME));
    EXPECT_EQ(u"Hello world!", Shown(plate, AT_NAME_CHILD_DESC));
    const uint32_t desc = FrameGetChild(plate, AT_NAME_CHILD_DESC);
    ASSERT_TRUE(FrameIsShown(desc));
    // This pass writes the item's height and rectangle, which the checks below read.
    AtAvoidUpdate(0.016f);
    const FrameVec2 name = FrameCalcFitDims(FrameGetChild(plate, AT_NAME_CHILD_NAME), FrameVec2{0, 0});
    const FrameVec2 title = FrameCalcFitDims(desc, FrameVec2{0, 0});
    // Name, gap of 5 and description, 1 under them, 3 of the placement's padding.
    EXPECT_EQ(name.y + 5 + title.y + 1 + 3, Item(plate)->m_frameHeight);

    // The agent still has its title in m_world.titles; only the record's title agent is 0. The
    // description must therefore follow the record and not the agent.
    AvLabelMsg untitled = Label(kTitled, 0);
    FrameSendMessage(plate, kRefresh, &untitled, nullptr);
    // The same child handle is asked before and after: the line is hidden, not destroyed, and can
    // be shown again later.
    EXPECT_FALSE(FrameIsShown(desc));
    AtAvoidUpdate(0.016f);
    EXPECT_EQ(name.y + 1 + 3, Item(plate)->m_frameHeight);
    // The rectangle is one unit less high than m_frameHeight: a name line of 12 gives a height of
    // 16 and a rectangle of 15. Top minus bottom is positive because y grows upwards here.
    EXPECT_EQ(name.y + 3, Item(plate)->m_rect.top - Item(plate)->m_rect.bottom);

    // A title again shows it again.
    AvLabelMsg titled = Label(kTitled, kTitled);
    FrameSendMessage(plate, kRefresh, &titled, nullptr);
    EXPECT_TRUE(FrameIsShown(desc));
}

TEST_F(AtNameTest, TheNameAndTitleAreReadFromTheirAgentsAtEveryUpdate) {
    const uint32_t plate = Plate(Label(kTitled, kTitled));
    ASSERT_EQ(u"Shield", Shown(plate, AT_NAME_CHILD_NAME));
    // The agent was renamed since: the same record shows the new name.
    m_world.names[kTitled] = Found(u"Ada");
    m_world.titles[kTitled] = TextMakeCoded(STR_PLAIN);
    // The record equals the one used at creation, so a new text can only come from asking the name
    // and title sources again.
    AvLabelMsg again = Label(kTitled, kTitled);
    FrameSendMessage(plate, kRefresh, &again, nullptr);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(u"Found Ada.", Shown(plate, AT_NAME_CHILD_NAME));
    EXPECT_EQ(u"Sword", Shown(plate, AT_NAME_CHILD_DESC));
}

TEST_F(AtNameTest, ANameFromTheServerThatIsMissingOrInvalidKeepsThePlatesTexts) {
    const uint32_t plate = Plate(Label(kTitled, kTitled));
    ASSERT_EQ(u"Shield", Shown(plate, AT_NAME_CHILD_NAME));
    LogCapture log;
    // The first case has a valid name but no agent in content, so "Sword" must not appear. In the
    // second the source returns null, and in the third it returns a string that fails validation.
    // The plate is shared by the cases, so each one must leave "Shield" in place for the next.
    struct Case {
        const char* what;
        uint32_t content;
        std::u16string name;
    } cases[] = {
        {"no name in the update", 0, TextMakeCoded(STR_PLAIN)},
        {"the agent's name is gone", kTitled, u""},
        {"the agent's name does not validate", kTitled, std::u16string(1, (char16_t)0x8000) + u"\x0101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty name stands for no entry at all. Storing it instead would make the source
        // return a pointer to an empty string rather than null.
        if (c.name.empty())
            m_world.names.erase(kTitled);
        else
            m_world.names[kTitled] = c.name;
        AvLabelMsg update = Label(kTitled, kTitled);
        update.content = c.content;
        m_world.markup.clear();
        FrameSendMessage(plate, kRefresh, &update, nullptr);
        ASSERT_TRUE(PumpIdle());
        // Checks that the name line got no message 82, so an update that sent the old text again
        // would fail too.
        EXPECT_TRUE(Sent(AT_NAME_CHILD_NAME, 82).empty());
        EXPECT_EQ(u"Shield", Shown(plate, AT_NAME_CHILD_NAME));
    }
    unsigned logged = 0;
    for (const std::string& line : g_logged)
        logged += line.rfind("AtName: ", 0) == 0;
    EXPECT_EQ(3u, logged) << "one line for each";
}

TEST_F(AtNameTest, TheFadeFollowsTheEyesDistanceUnlessThePreferenceIsSet) {
    // Opacity falls from 1 at 1000 to 0.55 at 3000, linearly in the squared distance. At 2000 the
    // share is (4 - 1) / (9 - 1) = 3/8, which gives 0.83125; at 1500 it is (2.25 - 1) / 8, which
    // gives about 0.93. Distances outside the range take the nearer end's value.
    struct Case {
        uint32_t noFade;
        float distance;
        float opacity;
    } cases[] = {
        {1, 5000, 1.0f},  {0, 5000, 0.55f}, {0, 500, 1.0f},   {0, 1000, 1.0f},
        {0, 2000, 0.55f + 0.45f * (1.0f - 3.0f / 8.0f)},      {0, 3000, 0.55f},
        {0, 1500, 0.55f + 0.45f * (1.0f - 1.25f / 8.0f)},     {1, 1500, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.noFade) + " at " + std::to_string(c.distance));
        // The preference and the eye must be set before the plate is made, because the first check
        // runs without a tick.
        m_world.prefs[AT_PREF_NO_NAME_FADE] = c.noFade;
        // The agent stands at (0, 1, 0): the eye straight up from it.
        m_world.eye[0] = 0;
        m_world.eye[1] = 1;
        m_world.eye[2] = -c.distance;
        const uint32_t plate = Plate(Label(kAgent));
        EXPECT_NEAR(c.opacity, FrameGetOpacity(plate), 1e-5f) << "at creation";
        // Every tick while it fades; a plate that never fades ignores the camera.
        m_world.eye[2] = -2 * c.distance;
        Tick(16);
        // The function takes the squared distance, and doubling the distance makes that four times
        // as large. The expected value comes from the code's own curve, so this checks that the
        // tick read the eye again; the table above checks the curve itself.
        const float far = c.noFade ? 1.0f : AtNameFadeOpacity(4 * c.distance * c.distance);
        EXPECT_NEAR(far, FrameGetOpacity(plate), 1e-5f) << "after the eye moved";
        FrameDestroy(plate);
    }
}

TEST_F(AtNameTest, ThePreferenceChangedWhileThePlateIsShownSwitchesTheFade) {
    m_world.eye[2] = -5000;
    const uint32_t plate = Plate(Label(kAgent));
    EXPECT_NEAR(0.55f, FrameGetOpacity(plate), 1e-5f);
    // The fixture's stored preference stays 0 throughout, so the plate has to act on the value in
    // the message. Reading the preference again at the tick would bring the fade back.
    PrefUiMsg set = {AT_PREF_NO_NAME_FADE, 1};
    FrameBroadcastMessage(UI_MSG_PREF_FLAG, &set, nullptr);
    EXPECT_EQ(1.0f, FrameGetOpacity(plate));
    Tick(16);
    EXPECT_EQ(1.0f, FrameGetOpacity(plate)) << "no longer fading";
    // Its value is 0, which would restart the fade if the plate did not compare the preference's
    // id.
    PrefUiMsg other = {AT_PREF_NO_NAME_FADE + 1, 0};
    FrameBroadcastMessage(UI_MSG_PREF_FLAG, &other, nullptr);
    EXPECT_EQ(1.0f, FrameGetOpacity(plate)) << "another preference";
    PrefUiMsg clear = {AT_PREF_NO_NAME_FADE, 0};
    FrameBroadcastMessage(UI_MSG_PREF_FLAG, &clear, nullptr);
    // No tick runs between the broadcast and this check, so the message itself has to set the
    // faded opacity.
    EXPECT_NEAR(0.55f, FrameGetOpacity(plate), 1e-5f) << "at once";
}

TEST_F(AtNameTest, ThePlateLaysItsNameOutIn400AtMost) {
    // In layout the name gets the plate's width less 2, capped at 400: 300 gives 298, 402 just
    // reaches the cap, and 403 would give 401 without it.
    struct Case {
        float width;
        float nameLimit;
    } cases[] = {{300, 298}, {402, 400}, {403, 400}, {900, 400}};
    const uint32_t plate = Plate(Label(kAgent));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        m_world.nameLimits.clear();
        FrameMove(plate, FrameVec2{0, 0}, FrameVec2{c.width, 40});
        FrameLayoutPass();
        // Calling front() on an empty vector is undefined, so the test has to stop here if the
        // name was not measured.
        ASSERT_FALSE(m_world.nameLimits.empty());
        EXPECT_EQ(c.nameLimit, m_world.nameLimits.front());
        // The plate asks its name within the same limit when it is measured.
        m_world.nameLimits.clear();
        FrameCalcFitDims(plate, FrameVec2{c.width, 0});
        ASSERT_FALSE(m_world.nameLimits.empty());
        // Measuring applies the cap but does not take off the 2, so a width of 300 is passed on as
        // 300.
        EXPECT_EQ(std::min(c.width, 400.0f), m_world.nameLimits.front());
    }
}

TEST_F(AtNameTest, DepthLayersFromMinus2UpTakeTheDarkBackground) {
    struct Case {
        int32_t depth;
        bool dark;
    } cases[] = {{-6, false}, {-3, false}, {-2, true}, {0, true}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const uint32_t plate = Plate(Label(kAgent, 0, c.depth));
        EXPECT_EQ(c.dark, (Item(plate)->m_flags & AT_FLAG_BACKGROUND_DARK) != 0);
        // An update decides it again, either way.
        AvLabelMsg flipped = Label(kAgent, 0, c.dark ? -3 : -2);
        FrameSendMessage(plate, kRefresh, &flipped, nullptr);
        EXPECT_EQ(!c.dark, (Item(plate)->m_flags & AT_FLAG_BACKGROUND_DARK) != 0);
        FrameDestroy(plate);
    }
}

TEST_F(AtNameTest, Bit31OfTheAgentsFlagsMarksThePlate) {
    m_world.charFlags[kAgent] = AT_CHAR_FLAG_MARKED;
    const uint32_t marked = Plate(Label(kAgent));
    EXPECT_TRUE(Item(marked)->m_flags & AT_FLAG_MARKED);
    // The source still reports the agent as marked, so the change must come from the message's
    // second word. The third word is the same in both messages and does not tell set from cleared.
    const uint32_t cleared[3] = {kAgent, 0x00000010, AT_CHAR_FLAG_MARKED};
    FrameSendMessage(marked, kAgentFlags, (void*)cleared, nullptr);
    EXPECT_FALSE(Item(marked)->m_flags & AT_FLAG_MARKED);
    const uint32_t set[3] = {kAgent, AT_CHAR_FLAG_MARKED | 0x10, AT_CHAR_FLAG_MARKED};
    FrameSendMessage(marked, kAgentFlags, (void*)set, nullptr);
    EXPECT_TRUE(Item(marked)->m_flags & AT_FLAG_MARKED);
    // Changed only for the next plate, which reads the source when it is created.
    m_world.charFlags[kAgent] = 0;
    const uint32_t plain = Plate(Label(kAgent));
    EXPECT_FALSE(Item(plain)->m_flags & AT_FLAG_MARKED);
}

TEST_F(AtNameTest, ThePlateIsBornHiddenAndStandsAtTheAgentsFeet) {
    const uint32_t plate = Plate(Label(kAgent));
    // Plate has not run the placement pass; the plate first shows after AtAvoidUpdate below.
    EXPECT_FALSE(FrameIsShown(plate));
    EXPECT_TRUE(Item(plate)->m_flags & AT_FLAG_INTERACTIVE);
    EXPECT_TRUE(Item(plate)->m_flags & AT_FLAG_BACKGROUND);
    AtAvoidUpdate(0.016f);
    EXPECT_TRUE(FrameIsShown(plate));
    const AtRect r = Item(plate)->m_rect;
    // 2 under the feet: the view's point (400, 298).
    EXPECT_FLOAT_EQ(298.0f, (r.bottom + r.top) / 2);
    EXPECT_FLOAT_EQ(400.0f, (r.left + r.right) / 2);
}

} // namespace AtNameTestLocal
