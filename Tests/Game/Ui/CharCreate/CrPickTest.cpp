// The appearance pickers: grid navigation by the direction keys (tables over grids of 6,
// 17 and no choices), the cells that exist, the thumbnails a change of another property
// refreshes one cell per 0.03125 s, the height that refreshes nothing, the cells a sex
// change rebuilds on the next activation, and a cell's fade reversed midway.
#include "Tests/Game/Ui/CharCreate/CrFixture.h"

#include "Game/Ui/Controls/UiCtlAnimSelection.h"
#include "Game/Ui/Game/GmApi.h"

#include "Engine/Frame/FrLocal.h"

namespace CrPickTestLocal {

// Hair styles (kind 13, sex 0) of race 0: 6 for profession 1, 17 for profession 3,
// none for profession 5.
CpsWriterFile PickDataFile() {
    CpsWriterFile f;
    f.tables.resize(3);
    uint16_t next = 10;
    auto list = [&](unsigned profession, unsigned kind, unsigned count) {
        auto& ids = f.tables[0][profession][kind];
        for (unsigned i = 0; i < count; ++i)
            ids.push_back(next++);
    };
    list(1, 13, 6);
    list(1, 11, 4);
    list(3, 13, 17);
    list(3, 11, 2);
    f.records.resize(next);
    for (uint16_t id = 10; id < next; ++id)
        f.records[id] = CpsWriterPart(11, 1, {{0, 0x7001}});
    return f;
}

class CrPickTest : public CrTest {
protected:
    void SetUp() override {
        CrTest::SetUp();
        m_archive->Write(CPS_DATA_FILE_ID, [] {
            const std::vector<uint8_t> bytes = PickDataFile().Bytes();
            return std::string(bytes.begin(), bytes.end());
        }());
        CpsDataLoad(CPS_DATA_FILE_ID);
        CreateScene(nullptr);
    }
    void TearDown() override {
        if (m_frame && FrameIsValid(m_frame))
            FrameDestroy(m_frame);
        CrTest::TearDown();
    }
    // A context of race 0 and sex 0 in the appearance state.
    CrContext* Look(uint32_t profession) {
        CrContext* c = Context();
        c->chapterIndex = 0;
        c->sex = 0;
        c->profession = profession;
        c->state = CR_STATE_APPEARANCE;
        c->appearance[0][0][profession] = 0;
        return c;
    }
    // A hair-style picker alone, active, under the Game frame.
    uint32_t Picker(CrContext* c, uint32_t property = CR_APPEARANCE_HAIR_STYLE) {
        CrAppearancePickArg arg = {c, property, 5};
        m_frame = FrameCreate(m_game, 0, 0, CrAppearancePickProc, &arg, u"HairStyle");
        FrameMove(m_frame, FrameVec2{20, 20}, FrameVec2{308, 400});
        FrameSendMessage(m_frame, CR_PICK_MSG_ACTIVE, (void*)1, nullptr);
        Step();
        return m_frame;
    }
    // The whole group, HairStyle active.
    uint32_t Group(CrContext* c) {
        m_frame = FrameCreate(m_game, FRAME_STYLE_FILL_PARENT, 0, CrAppearanceProc, c, u"Appearance");
        Step();
        return m_frame;
    }
    // A direction key (28 down, 29 left, 30 right, 31 up) pressed and released, routed by
    // the frame system's key registrations (the pre-game scene under the test takes the
    // window's arrows for its camera).
    void Direction(uint32_t key) {
        FrameKeyPress(key, 0, 0);
        FrameKeyRelease(key, 0, 0);
        Step();
    }
    // The words each cell of a picker was given so far.
    std::vector<unsigned> Words(uint32_t picker) const {
        std::vector<unsigned> counts;
        for (int32_t i = 0; i < CR_PICK_CELLS; ++i) {
            GmDollState doll = {};
            const bool isDoll = GmDollGetStateForTests(FrameGetChild(picker, CR_PICK_CHILD_FIRST_CELL + i), &doll);
            counts.push_back(isDoll ? doll.appearances : 0);
        }
        return counts;
    }
    static std::vector<unsigned> Plus(std::vector<unsigned> v, unsigned from, unsigned to) {
        for (unsigned i = from; i < to; ++i)
            ++v[i];
        return v;
    }

    uint32_t m_frame = 0;
};

TEST_F(CrPickTest, DirectionKeysWalkTheGridAndWrapAtItsEdges) {
    struct Case {
        uint32_t profession; // 1: 6 choices, 3: 17 (16 cells)
        uint32_t from, key, to;
    };
    const Case cases[] = {
        {1, 1, 31, 5},  {1, 5, 28, 1},  {1, 0, 29, 5},  {1, 5, 30, 0},   {1, 0, 31, 4},  {1, 3, 31, 3},
        {1, 4, 28, 0},  {1, 2, 30, 3},  {1, 2, 28, 2},  {1, 1, 28, 5},   {3, 15, 30, 0}, {3, 15, 28, 3},
        {3, 0, 29, 15}, {3, 0, 31, 12}, {3, 12, 28, 0}, {3, 14, 29, 13},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "profession " << k.profession << " from " << k.from << " key " << k.key);
        CrContext* c = Look(k.profession);
        const uint32_t picker = Picker(c);
        CrContextSetProperty(c, CR_APPEARANCE_HAIR_STYLE, k.from);
        ASSERT_EQ(k.from, CrAppearancePickCurrent(picker));
        ASSERT_TRUE(FrameHasFocus(picker));
        Direction(k.key);
        EXPECT_EQ(k.to, CrContextGetProperty(c, CR_APPEARANCE_HAIR_STYLE));
        FrameDestroy(picker);
    }
}

TEST_F(CrPickTest, SeventeenChoicesGiveSixteenCellsAndNoChoicesIgnoreTheKeys) {
    CrContext* c = Look(3);
    uint32_t picker = Picker(c);
    EXPECT_EQ(16u, CrAppearancePickCellCount(picker));
    for (int32_t i = 0; i < CR_PICK_CELLS; ++i)
        EXPECT_TRUE(FrameIsShown(FrameGetChild(picker, CR_PICK_CHILD_FIRST_CELL + i))) << i;
    // Every walk stays on the cells.
    for (uint32_t key : {28u, 28u, 28u, 28u, 29u, 31u, 30u, 30u}) {
        Direction(key);
        EXPECT_LT(CrContextGetProperty(c, CR_APPEARANCE_HAIR_STYLE), 16u);
    }
    FrameDestroy(picker);

    c = Look(5);
    picker = Picker(c);
    EXPECT_EQ(0u, CrAppearancePickCellCount(picker));
    const uint32_t before = CrContextGetAppearance(c);
    for (uint32_t key : {28u, 29u, 30u, 31u})
        Direction(key);
    EXPECT_EQ(before, CrContextGetAppearance(c));
    for (int32_t i = 0; i < CR_PICK_CELLS; ++i)
        EXPECT_FALSE(FrameIsShown(FrameGetChild(picker, CR_PICK_CHILD_FIRST_CELL + i))) << i;
}

TEST_F(CrPickTest, AHairColourChangeRefreshesTheOtherPickersOneCellAtATime) {
    CrContext* c = Look(1);
    const uint32_t group = Group(c);
    const uint32_t hairStyle = FrameGetChild(group, CR_PICK_HAIR_STYLE);
    const uint32_t hairColor = FrameGetChild(group, CR_PICK_HAIR_COLOR);
    const uint32_t face = FrameGetChild(group, CR_PICK_FACE);
    for (int i = 0; i < 20; ++i)
        Step(); // the first thumbnails are done
    const std::vector<unsigned> style0 = Words(hairStyle), color0 = Words(hairColor), face0 = Words(face);
    const uint32_t styles = CrAppearancePickCellCount(hairStyle);
    ASSERT_EQ(6u, styles);
    ASSERT_GT(CrAppearancePickCellCount(hairColor), 1u);

    CrContextSetProperty(c, CR_APPEARANCE_HAIR_COLOR, 1);
    // The active picker starts at once, one cell now and one more per 0.03125 s.
    EXPECT_EQ(Plus(style0, 0, 1), Words(hairStyle));
    Step(32);
    EXPECT_EQ(Plus(style0, 0, 2), Words(hairStyle));
    for (int i = 0; i < 10; ++i)
        Step(32);
    EXPECT_EQ(Plus(style0, 0, styles), Words(hairStyle));
    // The picker's own property only moves its selection.
    EXPECT_EQ(color0, Words(hairColor));
    EXPECT_EQ(1u, CrAppearancePickCurrent(hairColor));
    // Each word carries the new colour with the cell's style and the height all ones.
    const uint32_t cell2 = FrameGetChild(hairStyle, CR_PICK_CHILD_FIRST_CELL + 2);
    GmDollState doll = {};
    ASSERT_TRUE(GmDollGetStateForTests(cell2, &doll));
    const uint32_t word = doll.appearance;
    EXPECT_EQ(CrAppearanceCellWord(c, CR_APPEARANCE_HAIR_STYLE, 2), word);
    EXPECT_EQ(2u, CharCliAppearanceDecode(CR_APPEARANCE_HAIR_STYLE, word));
    EXPECT_EQ(CrContextGetProperty(c, CR_APPEARANCE_HAIR_COLOR),
              CharCliAppearanceDecode(CR_APPEARANCE_HAIR_COLOR, word));
    EXPECT_EQ(CharCliAppearanceDecode(CR_APPEARANCE_HEIGHT, 0xFFFFFFFF),
              CharCliAppearanceDecode(CR_APPEARANCE_HEIGHT, word));
    // An inactive picker refreshes once it becomes the active one.
    EXPECT_EQ(face0, Words(face));
    FrameSendMessage(face, CR_PICK_MSG_ACTIVE, (void*)1, nullptr);
    EXPECT_EQ(Plus(face0, 0, 1), Words(face));

    // The height is in no cell's word: nothing is refreshed.
    for (int i = 0; i < 10; ++i)
        Step(32);
    const std::vector<unsigned> style1 = Words(hairStyle), face1 = Words(face);
    CrContextSetProperty(c, CR_APPEARANCE_HEIGHT, 4);
    for (int i = 0; i < 10; ++i)
        Step(32);
    EXPECT_EQ(style1, Words(hairStyle));
    EXPECT_EQ(face1, Words(face));
}

TEST_F(CrPickTest, ASexChangeWhileInactiveRebuildsTheCellsOnTheNextActivation) {
    CrContext* c = Look(1);
    const uint32_t group = Group(c);
    const uint32_t face = FrameGetChild(group, CR_PICK_FACE);
    for (int i = 0; i < 20; ++i)
        Step();
    const std::vector<unsigned> face0 = Words(face);
    CrContextSetSex(c, 1);
    EXPECT_EQ(face0, Words(face)) << "inactive: nothing yet";
    c->sex = 0; // back to the look the data file describes
    FrameSendMessage(face, CR_PICK_MSG_ACTIVE, (void*)1, nullptr);
    const uint32_t faces = CrAppearancePickCellCount(face);
    ASSERT_EQ(4u, faces);
    EXPECT_EQ(Plus(face0, 0, faces), Words(face)) << "every cell at once";
}

TEST_F(CrPickTest, ACellFadeReversedHalfWayGoesOnFromItsOpacity) {
    CrContext* c = Look(1);
    const uint32_t picker = Picker(c);
    const uint32_t cell = FrameGetChild(picker, CR_PICK_CHILD_FIRST_CELL + 1);
    CrCellFade in = {0, 1, 0.5f};
    FrameSendMessage(cell, CR_CELL_MSG_FADE, &in, nullptr);
    for (int i = 0; i < 8; ++i)
        Step(33);
    const float halfWay = CrAppearanceCellOpacity(cell);
    ASSERT_GT(halfWay, 0.1f);
    ASSERT_LT(halfWay, 0.9f);
    CrCellFade out = {1, 0, 0.5f};
    FrameSendMessage(cell, CR_CELL_MSG_FADE, &out, nullptr);
    EXPECT_NEAR(halfWay, CrAppearanceCellOpacity(cell), 1e-5f) << "no jump";
    Step(33);
    Step(33);
    EXPECT_LT(CrAppearanceCellOpacity(cell), halfWay);
    for (int i = 0; i < 40; ++i)
        Step(33);
    EXPECT_FLOAT_EQ(0, CrAppearanceCellOpacity(cell));
}

TEST_F(CrPickTest, HoverAndSelectionGrowTheCellAroundItsCentre) {
    CrContext* c = Look(1);
    const uint32_t picker = Picker(c);
    CrContextSetProperty(c, CR_APPEARANCE_HAIR_STYLE, 5);
    for (int i = 0; i < 90; ++i)
        Step();
    // Frame rectangles are laid out on whole pixels.
    const double px = FramePixelSize() + 0.01;
    const FrameRect pick = FrameGetFrameRect(picker);
    const FrameRect grown = FrameGetFrameRect(FrameGetChild(picker, CR_PICK_CHILD_FIRST_CELL + 5));
    const FrameRect plain = FrameGetFrameRect(FrameGetChild(picker, CR_PICK_CHILD_FIRST_CELL + 2));
    // Cell 2: x 2 x 73 + 8, y height - 73 - 23, 68 square.
    EXPECT_NEAR(pick.left + 154, plain.left, px);
    EXPECT_NEAR(pick.top - 96, plain.bottom, px);
    EXPECT_NEAR(68, plain.right - plain.left, px);
    // Cell 5 (second row, selected): 78.2 square, 5.1 left and below of its place.
    EXPECT_NEAR(pick.left + 81 - 5.1, grown.left, px);
    EXPECT_NEAR(pick.top - 169 - 5.1, grown.bottom, px);
    EXPECT_NEAR(78.2, grown.right - grown.left, px);
    // The selection frame stands on the selected cell.
    const FrameRect selection = FrameGetFrameRect(FrameGetChild(picker, CR_PICK_CHILD_SELECTION));
    EXPECT_NEAR(pick.left + 81 - 8.1, selection.left, px);
    EXPECT_NEAR(85.1, selection.right - selection.left, px);
    // ... and its dashes run round it.
    const uint32_t outline = FrameGetChild(picker, CR_PICK_CHILD_SELECTION);
    ASSERT_TRUE(FrameHasClass(outline, UiCtlAnimSelectionProc));
    const float offset = UiCtlAnimSelectionOffset(outline);
    Step();
    Step();
    EXPECT_NE(offset, UiCtlAnimSelectionOffset(outline));
    // The pointer on an unselected cell grows it the same way; leaving shrinks it back.
    const uint32_t cell2 = FrameGetChild(picker, CR_PICK_CHILD_FIRST_CELL + 2);
    FrameDispatch(FrameRequire(cell2), FRAME_MSG_MOUSE_HOVER, (void*)1, nullptr);
    for (int i = 0; i < 90; ++i)
        Step();
    EXPECT_NEAR(78.2, FrameGetFrameRect(cell2).right - FrameGetFrameRect(cell2).left, px);
    EXPECT_NEAR(pick.left + 154 - 5.1, FrameGetFrameRect(cell2).left, px);
    FrameDispatch(FrameRequire(cell2), FRAME_MSG_MOUSE_HOVER, (void*)0, nullptr);
    for (int i = 0; i < 90; ++i)
        Step();
    EXPECT_NEAR(68, FrameGetFrameRect(cell2).right - FrameGetFrameRect(cell2).left, px);
}

} // namespace CrPickTestLocal
