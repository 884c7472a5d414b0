// The book window end to end over loopback: the Game frame logs in and the game peer
// joins the character into an outpost, with the real game view in child 6 and
// placeholders for the heads-up windows. The peer gives the player's character control,
// creates the inventory with a flipping book of 18 pages (its found pages in item
// modifier 648) and the loose page of the book's fourth page, and sends the page texts
// (311). It answers as a server does by what arrives: the use of the book (125) with the
// book message (310, which the game view turns into its child 10, the book window); the
// insertion of a page (101) by taking the loose page out of the bag and changing the
// found pages; the removal (102) by changing them back and putting the loose page into
// the bag again; the book's action (100) with its close (309). Injected drags turn pages,
// the contents button jumps back, the insert, take-out and action buttons are clicked.
// The frame system runs on the game's context, drawing with the Direct3D 9 stand-in on
// its reference rasteriser through the recording entry; every art file is a flat colour
// of its own. The sounds, the peer's requests and the window's state at each step, the
// decoded commands of one frame and the pictures at fixed ticks (the turn towards the
// missing page in the middle of its drag; the missing page with its insert button; the
// inserted page's picture and texts) equal the goldens beside this file
// (QV_UPDATE_GOLDEN=1 with QV_SOURCE_DIR writes them on a developer's machine).
#include "Tests/Game/Ui/Game/EndToEnd/UiGameWorld.h"

#include "Tests/Game/Ui/Dialog/EndToEnd/EndToEndPicture.h"

#include "Engine/Event/Event.h"
#include "Game/AgentView/AvLocal.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Tests/Engine/Agent/AgentMinute.h"
#include "Tests/Fixtures/ItemWriter.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"
#include "Tests/Game/Ui/Game/Book/BkTestBooks.h"

#include <memory>
#include <sstream>
#include <string>

namespace BkEndToEndTestLocal {

using namespace UiGameLoopback;

constexpr uint32_t kWidth = 640, kHeight = 480; // the window; the pictures are half of it
constexpr const char* kGolden = "Tests/Game/Ui/Game/Book/Golden/";
constexpr uint32_t kPlayer = 5; // the join's player, whose character is agent 1
constexpr uint32_t kInventory = 1, kBag = 10, kBookItem = 40, kPageItem = 41;
constexpr uint32_t kBook = 8;             // a flipping book of 18 pages
constexpr uint32_t kFirstKind = 900;      // the loose page items' definition ids, page by page
constexpr uint32_t kLoosePage = 3;        // the page (0-based) whose loose item the player holds
constexpr uint32_t kFirstPicture = 371;   // the pages' pictures, consecutive odd file ids
constexpr uint32_t kFoundPages = 0x3FFF7; // every page but the loose one
constexpr uint32_t kOpenSound = 332001, kCloseSound = 332003;
constexpr uint32_t kFirstText = 1500; // the page texts' string ids

PeerMsg BookItem(uint32_t found) {
    ItemFields f;
    f.itemId = kBookItem;
    f.type = 43; // a book
    f.name = u"Book";
    f.code = {ItemWriterValueWord(647, kBook), ItemWriterValueWord(648, found)};
    return ItemWriterDetailed(f);
}

PeerMsg PageItem() {
    ItemFields f;
    f.itemId = kPageItem;
    f.type = 11;
    f.detailValue = kFirstKind + kLoosePage;
    f.name = u"Page";
    return ItemWriterDetailed(f);
}

// The player's character under control, the inventory with its bag, the book in slot 0,
// the loose page in slot 1 and the texts of the book's first five pages.
std::vector<MsgPeerStep> WorldScript() {
    std::vector<MsgPeerStep> script = {
        GamePeer::Send(Msg(170, {})),
        GamePeer::Send(Agents("0 31 time=1000")),
        GamePeer::Send(Msg(88, {U32(kPlayer), U32(1), U32(0), U32(2), U32(0), U32(0), Text(u"Own")})),
        GamePeer::Send(Agents(AgentMinute::Format(
            "0 32 agent=1 creationValue=%u def=1 flags=0 position=40,60 facing=0,1 facingMode=1 maxSpeed=300 "
            "moveSpeed=1 boundingRadius=20 teamRadius=5 targetPoint=inf,inf segmentPoint=inf,inf",
            CHAR_CLASS_PLAYER_BASE + kPlayer))),
        GamePeer::Send(Msg(34, {U32(1), U32(1)})),
        GamePeer::Send(Msg(323, {U32(kInventory), U32(0)})),
        GamePeer::Send(Msg(318, {U32(kInventory), U32(1), U32(0), U32(kBag), U32(10), U32(0)})),
        GamePeer::Send(BookItem(kFoundPages)),
        GamePeer::Send(Msg(317, {U32(kInventory), U32(kBookItem), U32(kBag), U32(0)})),
        GamePeer::Send(PageItem()),
        GamePeer::Send(Msg(317, {U32(kInventory), U32(kPageItem), U32(kBag), U32(1)})),
    };
    for (uint32_t page = 0; page < 5; ++page) {
        const uint32_t id = kFirstText + 4 * page;
        script.push_back(GamePeer::Send(Msg(311, {U32(kBook), U32(page), Text(TextMakeCoded(id)),
                                                  Text(TextMakeCoded(id + 1)), Text(TextMakeCoded(id + 2)),
                                                  Text(u"")})));
    }
    return script;
}

// The server's answers to the book's requests; the found pages it keeps.
std::function<std::vector<PeerBytes>(const PeerMsg&)> BookServer() {
    auto found = std::make_shared<uint32_t>(kFoundPages);
    return [found](const PeerMsg& msg) {
        const auto word = [&msg](size_t field) { return field < msg.fields.size() ? msg.fields[field].w[0] : 0u; };
        std::vector<PeerMsg> out;
        if (msg.id == 125 && word(0) == kBookItem) {
            out.push_back(Msg(310, {U32(kBookItem), U32(kOpenSound)}));
        } else if (msg.id == 101 && word(0) == kBookItem && word(2) < 18) {
            *found |= 1u << word(2);
            out.push_back(Msg(332, {U32(kInventory), U32(word(1))}));
            out.push_back(BookItem(*found));
        } else if (msg.id == 102 && word(0) == kBookItem && word(1) < 18) {
            *found &= ~(1u << word(1));
            out.push_back(BookItem(*found));
            out.push_back(Msg(317, {U32(kInventory), U32(kPageItem), U32(kBag), U32(1)}));
        } else if (msg.id == 100 && word(0) == kBookItem) {
            out.push_back(Msg(309, {U32(kCloseSound)}));
        }
        std::vector<PeerBytes> bytes;
        for (const PeerMsg& m : out)
            bytes.push_back(GamePeer::Encode(m));
        return bytes;
    };
}

void WriteArchiveFile(uint32_t id, const std::string& bytes) {
    UiGameLoopback::WriteArchiveFile(id, bytes.data(), bytes.size());
}

std::string Flat(uint32_t w, uint32_t h, uint32_t color) {
    return UiTestArtDds(w, h, [=](uint32_t x, uint32_t y) -> uint32_t {
        return (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? 0xFF202020 : color;
    });
}

class BkEndToEndTest : public UiGameWorldTest {
protected:
    void SetUp() override {
        UiGameWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(WriteFiles());
        static const AvSeamFactories s_factories = {
            [](AgentId agent, uint32_t, uint32_t, uint32_t) -> IAgentView::CAgentView* {
                return new CTestView(agent, AV_TYPE_CHAR);
            },
            nullptr,
            nullptr,
        };
        AvSeamSetFactories(&s_factories);
        // The game's book table is content this client does not carry: the test's row,
        // with a loose page item for each page and the book's action button.
        s_table = std::make_unique<BkTestBooks::Table>();
        s_table->Shape(kBook, {0, 2, 100298, 0, 18, kFirstKind, 4, kFirstPicture});
        BkGetSources()->bookRow = [](unsigned book) -> const ConstItemBook* {
            return book < ITEM_BOOKS ? &s_table->rows[book] : nullptr;
        };
    }
    void AfterGame() override {
        BkSourcesReset();
        s_table.reset();
    }

    // The book's art, the buttons' faces, the pages' pictures and the page texts' strings.
    void WriteFiles() {
        const struct {
            uint32_t file, w, h, color;
        } flats[] = {
            {329742, 256, 512, 0xFFC8B080}, // left page
            {329744, 256, 512, 0xFF807060}, // left page, dimmed
            {329746, 256, 512, 0xFFE8DCC0}, // right page
            {329765, 128, 128, 0xFF4060C0}, // missing page
        };
        for (const auto& f : flats)
            ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(f.file, Flat(f.w, f.h, f.color)));
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(332770, UiTestArtDds(64, 64, [](uint32_t x, uint32_t y) -> uint32_t {
                                                     return x >= y ? 0xFFC02020 : 0; // the page corner
                                                 })));
        ASSERT_NO_FATAL_FAILURE(
            WriteArchiveFile(332766, UiTestArtDds(128, 512, [](uint32_t x, uint32_t) -> uint32_t { return (x * 2) << 24; })));
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(
            332768, UiTestArtDds(128, 512, [](uint32_t x, uint32_t) -> uint32_t { return (255 - x * 2) << 24; })));
        for (uint32_t file : {329767u, 332772u}) // the close and contents buttons' three images
            ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(file, UiTestArtDds(64, 128, [file](uint32_t, uint32_t y) -> uint32_t {
                                                         const uint32_t image = y / 36;
                                                         return image == 0 ? (file == 329767 ? 0xFF20A040 : 0xFF20A0A0)
                                                                : image == 1 ? 0xFFFFFF00
                                                                             : 0xFF606060;
                                                     })));
        UiTestWriteButtonArt([](uint32_t file, const std::string& bytes) { WriteArchiveFile(file, bytes); });
        ASSERT_FALSE(HasFatalFailure());
        // The small buttons' images, 32 by 32 in rows of eight: the insert button's three
        // (12 to 14) orange, the others magenta.
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(329741, UiTestArtDds(256, 64, [](uint32_t x, uint32_t y) -> uint32_t {
                                                     const uint32_t image = y / 32 * 8 + x / 32;
                                                     return image == 12   ? 0xFFF08020
                                                            : image == 13 ? 0xFFFFB060
                                                            : image == 14 ? 0xFF806040
                                                                          : 0xFFFF00FF;
                                                 })));
        // Each page's picture: a checker in a colour of its own.
        static const uint32_t colors[6] = {0xFF3050D0, 0xFFD03030, 0xFF30B040, 0xFFD0A020, 0xFF9040C0, 0xFF20B0B0};
        for (uint32_t page = 0; page < 18; ++page) {
            const uint32_t color = colors[page % 6];
            ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(
                kFirstPicture + 2 * page, UiTestArtDds(256, 512, [color](uint32_t x, uint32_t y) -> uint32_t {
                    return ((x / 32 + y / 32) & 1) ? color : 0xFF183018;
                })));
        }
        for (uint32_t page = 0; page < 5; ++page)
            for (uint32_t t = 0; t < 3; ++t)
                m_strings.records[kFirstText + 4 * page + t] =
                    StringRecordPlain(std::u16string(t == 0 ? u"Title " : t == 1 ? u"Lost " : u"Text of page ") +
                                      (char16_t)(u'1' + page));
        for (unsigned k = 0; k < m_strings.fileIds.size(); ++k) {
            const StringBytes bytes = m_strings.File(k);
            WriteArchiveFile(m_strings.fileIds[k], std::string(bytes.begin(), bytes.end()));
        }
    }

    static uint32_t View() { return FrameGetChild(s_game, UI_GAME_CHILD_VIEW); }
    static uint32_t Window() { return View() ? FrameGetChild(View(), GM_CONTROL_BOOK) : 0; }
    static int32_t FrontPage() { return BkBookGetFlipper() ? BkBookGetFlipper()->m_pageFront : -1; }
    static bool AtRest() { return BkBookGetFlipper() && BkBookGetFlipper()->AtRest(); }
    // The page content frame on the front sheet's host (0 left, 1 right).
    static uint32_t Page(int32_t host) {
        const uint32_t book = Window() ? FrameGetChild(Window(), 0) : 0;
        for (int32_t code : {0, 1}) {
            const uint32_t sheet = book ? FrameGetChild(book, code) : 0;
            const uint32_t left = sheet ? FrameGetChild(sheet, 0) : 0, right = sheet ? FrameGetChild(sheet, 1) : 0;
            if (left && right && FrameIsShown(sheet) && FrameGetChild(left, 0) && FrameGetChild(right, 0))
                return FrameGetChild(host ? right : left, 0);
        }
        return 0;
    }

    // A pointer event at a point of the screen (y up).
    void Mouse(uint32_t id, uint32_t value, float sx, float sy, uint32_t buttons) {
        OnGame([&] {
            const FrameVec2 dims = FrameGetScreenDims();
            const EventMouse event = {value, 0, sx / dims.x, sy / dims.y, buttons, 0};
            Dispatch(id, &event, sizeof(event));
        });
    }
    // A point of the book (x right, y down from its top edge) on the screen.
    FrameVec2 BookPoint(float x, float y) {
        FrameRect r = {};
        OnGame([&] { r = FrameGetFrameRect(Window()); });
        return FrameVec2{r.left + x, r.top - y};
    }
    // A drag across the book at mid height, held `frames` frames before the release.
    void Drag(float fromX, float toX, unsigned frames) {
        const FrameVec2 from = BookPoint(fromX, 200), mid = BookPoint((fromX + toX) / 2, 200),
                        to = BookPoint(toX, 200);
        Mouse(EVENT_MOUSE_MOVE, 5, from.x, from.y, 0);
        Mouse(EVENT_MOUSE_DOWN, 0, from.x, from.y, 1);
        Frame();
        Mouse(EVENT_MOUSE_MOVE, 5, mid.x, mid.y, 1);
        Frame();
        Mouse(EVENT_MOUSE_MOVE, 5, to.x, to.y, 1);
        Frames(frames);
        Mouse(EVENT_MOUSE_UP, 0, to.x, to.y, 0);
    }
    // The frame the call finds on the game's context.
    uint32_t Find(const std::function<uint32_t()>& find) {
        uint32_t frame = 0;
        OnGame([&] { frame = find(); });
        return frame;
    }
    // A click in the middle of a frame.
    void Click(uint32_t frame) {
        FrameRect r = {};
        OnGame([&] { r = FrameGetFrameRect(frame); });
        const float x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        Mouse(EVENT_MOUSE_MOVE, 5, x, y, 0);
        Frame();
        Mouse(EVENT_MOUSE_DOWN, 0, x, y, 1);
        Frame();
        Mouse(EVENT_MOUSE_UP, 0, x, y, 0);
        Frame();
    }
    // Frames until the turn has come home (at most 3 s).
    void Settle() {
        EXPECT_TRUE(FramesUntil([] { return AtRest(); }, 200)) << "the turn came home";
        Frames(4);
    }

    // A line of the run: the step, the window's state and the sounds and requests since
    // the last line.
    void Note(const std::string& step, CMsgPeer& game) {
        std::ostringstream line;
        line << step << ":";
        OnGame([&] {
            if (!Window()) {
                line << " no window";
                return;
            }
            const BookContext* c = BkContextGet();
            line << " front page " << FrontPage() << ", found 0x" << std::hex << (c ? c->bookDef.pageMask : 0)
                 << std::dec << ", loose page " << BkUtilGetPageItem(kLoosePage + 1);
        });
        m_lines.push_back(line.str());
        for (unsigned i = 0; i < SndObserverCount(); ++i) {
            const SndObservedCall* call = SndObserverGet(i);
            if (call->kind != SND_OBSERVED_PLAY)
                continue;
            if (call->handle)
                m_sounds.push_back(call->handle);
            std::string name = "?";
            for (uint32_t id : {kOpenSound, kCloseSound, (uint32_t)BK_SOUND_TURN, (uint32_t)BK_SOUND_DROP, (uint32_t)BK_SOUND_TURN_SEVERAL})
                if (Path(id) == call->name)
                    name = "file " + std::to_string(id);
            std::ostringstream sound;
            sound << "  sound " << name << " flags 0x" << std::hex << call->flags << std::dec << " at "
                  << call->info.position[0] << "," << call->info.position[1];
            m_lines.push_back(sound.str());
        }
        SndObserverClear();
        const std::vector<PeerMsg> received = game.Received();
        for (; m_seen < received.size(); ++m_seen) {
            const PeerMsg& m = received[m_seen];
            if (m.id < 100 || m.id > 134)
                continue;
            std::string request = "  request " + std::to_string(m.id);
            for (const PeerField& f : m.fields)
                request += " " + std::to_string(f.w[0]);
            m_lines.push_back(request);
        }
    }
    void Picture(const std::string& name) {
        const std::vector<uint8_t> picture = EndToEndPicture::Next([&] { Frame(); }, false);
        ASSERT_FALSE(picture.empty()) << name << ": a frame was drawn";
        EXPECT_EQ(D3dCompareGolden(kGolden + name, picture, EndToEndPicture::width, EndToEndPicture::height, false), "");
    }
    static inline std::unique_ptr<BkTestBooks::Table> s_table;
    size_t m_seen = 0;
    std::vector<HSound> m_sounds; // the plays that kept a handle
};

TEST_F(BkEndToEndTest, TheServersBookOpensTurnsTakesPagesInAndOutAndCloses) {
    CMsgPeer auth, game;
    const uint16_t port = StartPeers(&auth, &game, WorldScript(), BookServer());
    ASSERT_FALSE(HasFailure());
    Start(port);
    HGrDevice device = MakeDevice(kWidth, kHeight);
    ASSERT_TRUE(device);
    CreateGameFrame(device, FRAME_STYLE_FILL_PARENT);
    OnGame([&] {
        const EventOsSize size = {(int32_t)kWidth, (int32_t)kHeight};
        Dispatch(EVENT_SIZE, &size, sizeof(size));
    });
    ASSERT_NO_FATAL_FAILURE(LogIn()) << auth.Error();
    m_context->flags |= EVENT_FLAG_INTERACTIVE;
    ChooseCharacter();
    ASSERT_TRUE(FramesUntil([] { return View() != 0; })) << game.Error() << auth.Error() << Lines();
    OnGame([] {
        if (const uint32_t loading = FrameGetChild(s_game, UI_GAME_CHILD_LOADING))
            FrameDestroy(loading);
    });
    ASSERT_TRUE(FramesUntil([] {
        return AvGetControlledAgent() == 1 && ItemCliGetBook(kBookItem) == kBook &&
               ItemCliFindItemByValue(kFirstKind + kLoosePage, 0) == kPageItem;
    })) << "the character under control, the book and its loose page in the bag";
    // The string files read once: the pages' texts then decode within the frame that
    // asks, so the pictures do not depend on the file reads' timing.
    for (uint32_t id : {4u, kFirstText})
        ASSERT_NE(Decode(TextMakeCoded(id)), "(not decoded)") << id;
    m_lines.clear();
    SndObserverClear();

    // The player uses the book: the server opens it, the view makes the window, which the
    // view's form places in the middle of the screen.
    OnGame([] { ItemCliUseRequest(kBookItem); });
    ASSERT_TRUE(FramesUntil([] { return Window() != 0; })) << game.Error();
    OnGame([] {
        const FrameVec2 screen = FrameGetScreenDims();
        FrameMove(Window(), FrameVec2{(screen.x - 512) / 2, (screen.y - 450) / 2}, FrameVec2{512, 450});
    });
    Settle();
    Note("opened", game);

    // Drags: the right page over to the left twice, then the left page back.
    Drag(480, 60, 10);
    Settle();
    Note("right page dragged over", game);
    Drag(480, 60, 10);
    Settle();
    Note("again", game);
    Drag(40, 470, 10);
    Settle();
    Note("left page dragged back", game);

    // Three turns to the page whose loose item the player holds; the picture of the last
    // in the middle of its drag.
    for (int turn = 0; turn < 2; ++turn) {
        Drag(480, 60, 10);
        Settle();
    }
    const FrameVec2 from = BookPoint(480, 200), middle = BookPoint(250, 200), to = BookPoint(60, 200);
    Mouse(EVENT_MOUSE_MOVE, 5, from.x, from.y, 0);
    Mouse(EVENT_MOUSE_DOWN, 0, from.x, from.y, 1);
    Frame();
    Mouse(EVENT_MOUSE_MOVE, 5, middle.x, middle.y, 1);
    Frames(20);
    ASSERT_NO_FATAL_FAILURE(Picture("BookLoopTurning.png"));
    Mouse(EVENT_MOUSE_MOVE, 5, to.x, to.y, 1);
    Frame();
    Mouse(EVENT_MOUSE_UP, 0, to.x, to.y, 0);
    Settle();
    Note("turned to the missing page", game);
    ASSERT_NO_FATAL_FAILURE(Picture("BookLoopMissing.png"));

    // The insert button on the right page: the server takes the loose page out of the bag
    // and marks the page found.
    const uint32_t insert = Find([] { return Page(1) ? FrameGetChild(Page(1), 0) : 0; });
    ASSERT_TRUE(insert);
    Click(insert);
    ASSERT_TRUE(FramesUntil([] { return BkContextGet() && (BkContextGet()->bookDef.pageMask & 1u << kLoosePage); }))
        << game.Error();
    Frames(4);
    Note("insert button", game);
    ASSERT_NO_FATAL_FAILURE(Picture("BookLoopInserted.png"));
    GrRecordingClearBuffers();
    Frame();
    ExpectSourceFile(std::string(kGolden) + "BookLoopCommands.txt", GrCmdNumberByAppearance(Commands()));

    // The take-out button on the left page: the page goes back into the bag (the window
    // names no place: bag 0, slot 255).
    const uint32_t takeOut = Find([] { return Page(0) ? FrameGetChild(Page(0), 0) : 0; });
    ASSERT_TRUE(takeOut);
    Click(takeOut);
    ASSERT_TRUE(FramesUntil([] {
        return BkContextGet() && !(BkContextGet()->bookDef.pageMask & 1u << kLoosePage) &&
               BkUtilGetPageItem(kLoosePage + 1) == kPageItem;
    })) << game.Error();
    Frames(4);
    Note("take-out button", game);

    // The contents button jumps back over four pages (the last three animated).
    const uint32_t contents = Find([] { return FrameGetChild(FrameGetChild(Window(), 0), 3); });
    ASSERT_TRUE(contents);
    Click(contents);
    Settle();
    Note("contents button", game);

    // The book's action on the first page: the server closes the book with its sound on
    // the player's character.
    Drag(480, 60, 10);
    Settle();
    Note("right page dragged over", game);
    const uint32_t action = Find([] { return Page(0) ? FrameGetChild(Page(0), 1) : 0; });
    ASSERT_TRUE(action);
    // The open sound on the character has played out (on the mute device a sound ends
    // when the test says, not by the machine's timing): the close's sound may play.
    OnGame([&] {
        for (HSound sound : m_sounds)
            SndObserverEndSound(sound);
    });
    Click(action);
    ASSERT_TRUE(FramesUntil([] { return Window() == 0; })) << game.Error();
    Note("action button", game);
    ExpectSourceFile(std::string(kGolden) + "BookLoop.txt", Lines());
}

} // namespace BkEndToEndTestLocal
