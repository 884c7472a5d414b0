// Walking end to end with the character module live: the game peer adds the client's
// own character over loopback and hands it control; for twenty seconds of 16 ms frames
// on the fake agent clock the player walks, turns and strafes by keys, runs by auto-run,
// clicks the ground, holds the button and steers toward a moving pointer, sends the
// character to a picked point and walks back. The walls of a built path map stand in
// the way of the clicked point. The movement messages the peer read (60, 61 and 71 with
// their fields) and the character's position every 60 frames equal the golden text
// beside this file, run after run (QV_UPDATE_GOLDEN=1 with QV_SOURCE_DIR writes it; a
// person reads it before it is committed). The camera looks north from a fixed place and
// the screen's ground is a flat plane under it.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/GamePeer.h"
#include "Tests/Game/Char/CharCliWalkWorld.h"
#include "Tests/Game/Ui/Game/GmWalkPeerText.h"

#include "Game/Mission/Mission.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Ui/Game/GmWalkLocal.h"
#include "Tests/Support/GoldenFile.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace GmWalkEndToEndTestLocal {

constexpr AgentId kSelf = 10;
constexpr uint32_t kPlayer = 1;
constexpr unsigned kFrames = 1250; // 20 s
constexpr uint32_t kFrameMs = 16;

uint32_t s_tick; // walking's clock: the frames' own, as the agents' clock is
std::vector<std::string>* s_cursor;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

// The screen over the map: a point of -1..1 lies over (1500 + 1400 x, 1500 + 1400 y); the
// ray falls straight down from 1000 above the ground (z grows downward).
void ScreenToWorld(float out[3], float x, float y, int option) {
    out[0] = 1500.0f + 1400.0f * x;
    out[1] = 1500.0f + 1400.0f * y;
    out[2] = option ? 0.0f : -1000.0f;
}

bool GroundRay(const float origin[3], const float direction[3], uint32_t* plane, float point[3]) {
    if (!(direction[2] > 0.0f))
        return false;
    const float t = -origin[2] / direction[2];
    point[0] = origin[0] + direction[0] * t;
    point[1] = origin[1] + direction[1] * t;
    point[2] = 0.0f;
    *plane = 0;
    return true;
}

// The player's input on a frame.
void Input(unsigned frame) {
    uint32_t handled = 0;
    const auto down = [&](uint32_t command) { GmWalkKeyDown(command, &handled); };
    const auto up = [&](uint32_t command) { GmWalkKeyUp(command, &handled); };
    switch (frame) {
        case 0:
            down(GM_WALK_KEY_FORWARD);
            break;
        case 90:
            down(GM_WALK_KEY_TURN_RIGHT); // a turn while walking starts slowly
            break;
        case 200:
            up(GM_WALK_KEY_TURN_RIGHT);
            break;
        case 240:
            down(GM_WALK_KEY_STRAFE_LEFT);
            break;
        case 300:
            up(GM_WALK_KEY_STRAFE_LEFT);
            break;
        case 340:
            up(GM_WALK_KEY_FORWARD);
            break;
        case 360:
        case 480:
            down(GM_WALK_KEY_AUTO_RUN);
            break;
        case 520: {
            const float point[2] = {0.1f, 0.2f}; // beyond the wall's corner: a path
            GmWalkClickGround(point);
            break;
        }
        case 540:
            GmWalkMouseUp();
            break;
        case 700: {
            const float point[2] = {-0.3f, -0.3f};
            GmWalkClickGround(point); // held: steering after 750 ms
            break;
        }
        case 900:
            GmWalkMouseUp();
            break;
        case 960: {
            const float point[2] = {0.5f, -0.4f};
            GmWalkClickTo(point);
            break;
        }
        case 1100:
            down(GM_WALK_KEY_BACK);
            break;
        case 1180:
            up(GM_WALK_KEY_BACK);
            break;
        default:
            break;
    }
    // The pointer circles while the button is held.
    if (frame > 700 && frame < 900) {
        const float angle = 0.02f * (float)(frame - 700);
        const float point[2] = {-0.3f + 0.2f * std::cos(angle), -0.3f + 0.2f * std::sin(angle)};
        GmWalkSetPointer(point);
    }
}

class GmWalkEndToEndTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        if (HasFatalFailure())
            return;
        CharWalkWorld::Login();
        MissionStandInTable table = {};
        table.playerId = kPlayer;
        table.map = 1;
        MissionStandInSet(table);
        ASSERT_TRUE(CharWalkWorld::Build());
    }
    void TearDown() override {
        if (m_context) {
            OnGame([] {
                GmWalkClear();
                GmWalkResetState();
                GmWalkSetWorld(nullptr);
                AvShutdown();
                AvSeamSetFactories(nullptr);
            });
            Stop();
        }
        CharWalkWorld::Destroy();
        s_cursor = nullptr;
        MissionStandInReset();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
    }
    // The whole walk; its text.
    std::string Walk() {
        CMsgPeer peer;
        MsgPeerConfig config = GamePeer::Config(97, 0);
        config.script = CharWalkWorld::Opening(kSelf, 1500, 300); // player 1's character
        EXPECT_TRUE(peer.Start(config)) << peer.Error();
        Start(peer.Port());
        OnGame([] { CharWalkWorld::Enter(); });
        const ExeAddr address = Addr(0x7F000000u | 97, 9);
        OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
        bool ready = false;
        EXPECT_TRUE(PumpUntil([&] {
            GcFlushTick(0);
            OnGame([&] { ready = CharCliGetContext()->playerControlledChar != nullptr && AvValidate(kSelf); });
            return ready;
        })) << peer.Error();
        if (!ready)
            return "";

        std::vector<std::string> cursor;
        s_cursor = &cursor;
        std::ostringstream text;
        OnGame([] {
            GmWalkResetState();
            GmWalkSetWorld(nullptr);
            GmWalkWorld world = GmWalkGetWorld();
            s_tick = 0xFFFFF000u; // the walk crosses the tick's wrap
            world.now = [] { return s_tick; };
            world.lookVector = [](float out[3]) {
                out[0] = 0.0f, out[1] = 400.0f, out[2] = 150.0f; // north and down
            };
            world.freeLook = [] { return false; };
            world.camRequest = [](uint32_t, uint32_t) {};
            world.noteTurnKey = [] {};
            world.screenToWorld = ScreenToWorld;
            world.intersectRay = GroundRay;
            world.showGroundCursor = [](const MapPoint& p) { s_cursor->push_back(Format("(%.1f, %.1f)", p.x, p.y)); };
            GmWalkSetWorld(&world);
            CharCliGetContext()->playerControlledChar->EnableTurn(true);
            GmWalkSetPlayer(kPlayer);
        });
        for (unsigned frame = 0; frame < kFrames; ++frame) {
            AdvanceMs(kFrameMs);
            OnGame([&] {
                CharWalkWorld::Advance(kFrameMs, 8);
                s_tick += kFrameMs;
                Input(frame);
                GmWalkUpdate((float)kFrameMs / 1000.0f);
                GcFlushTick(0);
                if (frame % 60 == 0) {
                    float xy[2], facing[2];
                    AgentGetPositionXY(xy, kSelf);
                    CharCliControlledGetFacing(facing);
                    text << "frame " << frame
                         << Format(": (%.2f, %.2f) facing (%.4f, %.4f)", xy[0], xy[1], facing[0], facing[1]) << "\n";
                }
            });
        }
        OnGame([] { GcFlushTick(0); });
        // Every message sent has reached the peer once a last ping came back.
        size_t before = 0;
        for (size_t have = peer.Received().size(); have != before; have = peer.Received().size()) {
            before = have;
            peer.WaitReceived(have + 1, 500);
        }
        for (const std::string& at : cursor)
            text << "ground cursor " << at << "\n";
        text << GmWalkPeerText::Lines(peer.Received());
        s_cursor = nullptr;
        return text.str();
    }
};

TEST_F(GmWalkEndToEndTest, KeysClicksAndAHeldButtonWalkTheCharacterAndReachTheServer) {
    ExpectSourceFile("Tests/Game/Ui/Game/GmWalkEndToEnd.txt", Walk());
}

// The same input again, in a process that walked before: the same text.
TEST_F(GmWalkEndToEndTest, TheSameInputWalksTheSameWayAgain) {
    ExpectSourceFile("Tests/Game/Ui/Game/GmWalkEndToEnd.txt", Walk());
}

} // namespace GmWalkEndToEndTestLocal
