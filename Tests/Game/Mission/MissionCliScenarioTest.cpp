// A match's content arriving, as the game server's bytes (encoded by the test peer's
// codec from its own copy of the tables) pass the message layer into the mission
// client: after a join into a game map, manifests of types 0 and 3 with mission stamps,
// a clock, three progress bars, two score records with timers, feats, named values, a
// team table of two guild parties and notices. The downloader runs over a file client
// the test finishes by hand. The UI messages, the client's messages (135, 140, 145,
// 146), the downloader's requests and the getters' view equal the golden text beside
// this file (QV_UPDATE_GOLDEN=1 writes it; a person reads it before it is committed).
// Then the archive holds the cache file, and a client made afresh on the same archive
// sends its mask without asking for the missions it holds.
#include "Tests/Game/Mission/MissionCliTestSupport.h"

#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstSkill.h"
#include "Fuzz/FuzzSession.h"
#include "Tests/Game/Download/DownloadTestSupport.h"
#include "Tests/Peers/GamePeer.h"
#include "Tests/Support/GoldenFile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace MissionCliScenarioTestLocal {

using namespace MissionCliTestSupportLocal;
using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

// The listener is a plain function without access to the fixture, so it reaches the running test's
// m_lines through this pointer. It is null outside a test, and the listener then only does the
// default handling.
std::vector<std::string>* s_scenarioLines;

std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof(text), "0x%x", v);
    return text;
}

// Turns each subscribed UI message into one line of the golden text. Ids below FRAME_MSG_EX are
// the frame's own and go to the default procedure. The id decides how msg is cast, so a new case
// must match the payload its sender uses.
int32_t ScenarioListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !s_scenarioLines)
        return FrameDefProc(hdr, msg, result);
    std::ostringstream line;
    line << "ui " << Hex(hdr->msgId);
    switch (hdr->msgId) {
    case UI_MSG_MISSION_NOTICE: {
        const MissionCliNotice& n = *(const MissionCliNotice*)msg;
        // Only the length of the coded text and the presence of the second one are printed, which
        // keeps pointers out of the golden text.
        line << " {text words " << (n.text ? TextCodedLen(n.text) : 0) << ", second " << (n.second ? 1 : 0)
             << ", colour " << Hex(n.color) << "}";
        break;
    }
    case UI_MSG_MISSION_CLOCK: {
        const uint32_t* w = (const uint32_t*)msg;
        line << " {" << w[0] << ", " << w[1] << "}";
        break;
    }
    case UI_MSG_MISSION_PROGRESS_ADDED:
    case UI_MSG_MISSION_SCORE:
        line << " {" << *(const uint32_t*)msg << "}";
        break;
    case UI_MSG_MISSION_FEAT_COMPLETE: {
        const uint32_t* w = (const uint32_t*)msg;
        line << " {" << w[0] << ", " << w[1] << "}";
        break;
    }
    case UI_MSG_MISSION_NEW_COMPOSITES:
        line << " {" << *(const uint32_t*)msg << " ids}";
        break;
    default:
        break;
    }
    s_scenarioLines->push_back(line.str());
    return 1;
}

// An array field is sent as its element count followed by the elements, and this makes the leading
// count.
PeerField Count(uint32_t n) {
    PeerField count;
    count.w[0] = n;
    return count;
}
PeerField Raw(std::vector<uint8_t> bytes) {
    PeerField f;
    f.bytes = std::move(bytes);
    return f;
}
// Lays out a little-endian 16-bit count, a 32-bit first id and then the delta bytes as given.
// Manifest(2, 9020, {2}) gives 02 00 3C 23 00 00 02. The count includes the first id, so it is not
// the number of delta bytes.
std::vector<uint8_t> Manifest(uint16_t count, uint32_t first, std::vector<uint8_t> deltas) {
    std::vector<uint8_t> out = {(uint8_t)count, (uint8_t)(count >> 8), (uint8_t)first, (uint8_t)(first >> 8),
                                (uint8_t)(first >> 16), (uint8_t)(first >> 24)};
    out.insert(out.end(), deltas.begin(), deltas.end());
    return out;
}
std::u16string Coded(uint32_t id) {
    return TextMakeCoded(id);
}

// Joins three parts: the message layer fed with encoded bytes, the mission client of the base
// fixture, and the downloader over a fake file client whose tasks finish only when the test says
// so.
class MissionCliScenarioTest : public MissionCliTest {
protected:
    void SetUp() override {
        MissionCliTest::SetUp();
        if (HasFatalFailure())
            return;
        GcGameCmdRegister();
        // The downloader is reset before the fake file client goes in, so that nothing from an
        // earlier test reaches it, and it is enabled only once the fake is in place.
        DownloadResetForTests();
        m_cli.Install();
        DownloadSetEnabled(true);
        s_scenarioLines = &m_lines;
        // Only the ids subscribed here reach the listener. A further UI message needs an entry in
        // this list as well as a case in the listener.
        const uint32_t listener = FrameCreate(0, 0, 0, ScenarioListener, nullptr, nullptr);
        for (uint32_t id : std::initializer_list<uint32_t>{
                 UI_MSG_MISSION_NOTICE, UI_MSG_MISSION_CLOCK, UI_MSG_MISSION_PROGRESS_ADDED, UI_MSG_MISSION_SCORE,
                 UI_MSG_MISSION_FEAT_COMPLETE, UI_MSG_MISSION_NEW_COMPOSITES})
            FrameSubscribe(listener, id);
    }
    void TearDown() override {
        // Cleared first, because m_lines dies with the fixture and messages sent during the
        // teardown must not be written to it.
        s_scenarioLines = nullptr;
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        DownloadResetForTests();
        GcGameCmdUnregister();
        MissionCliTest::TearDown();
    }
    // Packs the messages into one payload and delivers it over a fresh connection, closing the
    // previous one. The mission client lives in its own context and keeps its state between calls,
    // so a script can be split over several of them.
    bool Receive(const std::vector<PeerMsg>& messages) {
        PeerBytes payload;
        for (const PeerMsg& m : messages) {
            const PeerBytes wire = GamePeer::Encode(m);
            // An empty result means the codec could not encode the message, and the id in the
            // failure text tells which one.
            EXPECT_FALSE(wire.empty()) << m.id;
            payload.insert(payload.end(), wire.begin(), wire.end());
        }
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        m_conn = FuzzSession::Open(GC_KIND_GAME, m_context, &payload);
        return MsgConnReceive(m_conn, payload.data(), (uint32_t)payload.size(), m_context) != 0;
    }
    // Marks every task and the client as done, then polls. The poll is the only call into the
    // downloader here, so that is where it notices the end. The fake's state must be put back
    // afterwards, or the next request would look finished at once.
    void FinishDownloads() {
        for (DownloadTestCli::Task& t : m_cli.tasks)
            t.state = FILECLI_STATE_DONE;
        m_cli.progress.downloadIndex = m_cli.progress.totalFileCount = 1;
        m_cli.state = FILECLI_STATE_DONE;
        DownloadGetProgress(nullptr);
        m_cli.progress.downloadIndex = 0; // busy again for the next request
        m_cli.state = FILECLI_STATE_CONNECTED;
    }
    // Builds one manifest in the order the client expects: 407 selects list 0, 405 carries its
    // bytes, 407 and 405 do the same for list 1, and 406 closes with type, mission and stamp. An
    // empty list is still sent, with count 0.
    static std::vector<PeerMsg> ManifestMsgs(uint32_t type, uint32_t mission, uint32_t stamp,
                                             const std::vector<uint8_t>& files, const std::vector<uint8_t>& cps) {
        return {Msg(407, {U32(0)}), Msg(405, {Count((uint32_t)files.size()), Raw(files)}), Msg(407, {U32(1)}),
                Msg(405, {Count((uint32_t)cps.size()), Raw(cps)}), Msg(406, {U32(type), U32(mission), U32(stamp)})};
    }
    static void Append(std::vector<PeerMsg>* to, const std::vector<PeerMsg>& more) {
        to->insert(to->end(), more.begin(), more.end());
    }
    // Lists the client's messages in sending order. Word 0 is the message id, so the payload
    // starts at word 1.
    std::string Sent() const {
        std::ostringstream text;
        for (const SentRecord& s : s_sent) {
            text << "client sent " << s.id;
            if (s.id == 145) {
                text << ": " << s.Word(1) << " bytes, known";
                // Word 1 is the length of the mask in bytes and the mask itself starts at byte 8.
                // Mission 20 is therefore bit 4 of byte 10, and 21 is bit 5 of the same byte. The
                // second condition stops at the end of a message shorter than its stated length.
                for (uint32_t m = 0; m < 8 * s.Word(1) && 8 + m / 8 < s.bytes.size(); ++m)
                    if ((s.bytes[8 + m / 8] >> (m % 8)) & 1)
                        text << " " << m;
            } else if (s.bytes.size() > 4) {
                text << ":";
                for (unsigned i = 1; 4 * i < s.bytes.size(); ++i)
                    text << " " << s.Word(i);
            }
            text << "\n";
        }
        return text.str();
    }

    DownloadTestCli m_cli;
    MsgConn* m_conn = nullptr;
    uint8_t m_context[8] = {};
    std::vector<std::string> m_lines;
};

TEST_F(MissionCliScenarioTest, AMatchAndItsContentArrive) {
    const uint32_t mission = MissionOfMapType(4);
    ASSERT_NE(mission, MISSIONS);
    // One file in total with none finished makes the fake look busy until FinishDownloads is
    // called.
    m_cli.progress.totalFileCount = 1;
    // Message 414 carries pairs of mission and stamp: 20 with 200 and 21 with 210. The count is
    // the number of pairs.
    std::vector<PeerMsg> script = {
        Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0)}),
        Msg(414, {Count(2), U32(20), U32(200), U32(21), U32(210)}),
    };
    ASSERT_TRUE(Receive(script));
    // The server answers each request with a type-3 manifest.
    for (uint32_t m : {20u, 21u}) {
        // The stamp m * 10 repeats the one announced in message 414, 200 for mission 20 and 210
        // for 21. Each download is finished before the next manifest arrives.
        ASSERT_TRUE(Receive(ManifestMsgs(3, m, m * 10, Manifest(2, 9000 + m, {2}), {})));
        FinishDownloads();
    }
    // The skill composites of this connection; the map's files hold the first skill's.
    MissionCliBuildSkillComposites();
    uint32_t skillComposite = 0;
    // Reads word 35 of the first skill's row, at byte 140, as raw memory. The offset must follow
    // any change to the layout of that row.
    memcpy(&skillComposite, (const uint8_t*)ConstSkillGet(0) + 35 * 4, 4);
    // The map's manifest starts at that composite id, so the map's files overlap with the skill
    // composites built above.
    script = ManifestMsgs(0, mission, 77, Manifest(3, skillComposite, {0x00, 0xFE, 0x00, 0x01}), {});
    const std::u16string clock = Coded(2001), bar = Coded(2002), score = Coded(2003);
    // Everything after the manifest arrives in the same payload. The three bars cover one text,
    // two texts and none, and the two score records cover a second text that is present and one
    // that is empty.
    Append(&script, {
                        Msg(383, {Text(clock), U32(1), U32(1000), U32(600000)}),
                        Msg(415, {U32(0), Text(bar), Text(u""), U32(1), U32(0), U32(0), U32(1), U32(2)}),
                        Msg(415, {U32(1), Text(bar), Text(bar), U32(2), U32(0), U32(0), U32(3), U32(4)}),
                        Msg(415, {U32(2), Text(u""), Text(u""), U32(3), U32(0), U32(0), U32(5), U32(6)}),
                        Msg(421, {U32(0), U32(2), U32(300000), Text(score), U32(1), Text(score), U32(2), U32(3),
                                  U32(4)}),
                        Msg(421, {U32(1), U32(2), U32(0), Text(score), U32(5), Text(u""), U32(6), U32(7), U32(8)}),
                        Msg(424, {U32(1), U32(4000)}),
                        Msg(401, {U32(40), U32(1), U32(2), U32(0), U32(9), Text(u"Feat"), Count(2), Text(u"Ann"),
                                  Text(u"Bo")}),
                        Msg(402, {U32(40), U32(2)}),
                        Msg(388, {Text(u"MsgQueueFlushMs"), U32(25)}),
                        Msg(388, {Text(u"CostumeRefreshFix"), U32(0)}),
                        Msg(428, {U32(1), U32(100), U32(TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_EMBLEM), U32(2),
                                  U32(0), Text(u"Red")}),
                        Msg(428, {U32(2), U32(200), U32(TEAM_PARTY_FLAG_GUILD), U32(3), U32(1), Text(u"Blue")}),
                        Msg(429, {U32(1), U32(1), U32(2), U32(3), U32(4), U32(5), U32(6), U32(7), U32(11), U32(12),
                                  Text(u"Red Guild"), Text(u"RED")}),
                        Msg(429, {U32(2), U32(1), U32(2), U32(3), U32(4), U32(5), U32(6), U32(7), U32(21), U32(22),
                                  Text(u"Blue Guild"), Text(u"BLU")}),
                        Msg(390, {U32(3)}),
                        Msg(399, {U32(7), U32(100)}),
                        Msg(399, {U32(2), U32(200)}),
                        Msg(399, {U32(17), U32(200)}),
                    });
    ASSERT_TRUE(Receive(script));
    // The getters are read after this step, so the golden text fixes the clock and the score times
    // as they stand 30000 later than the messages.
    TimeAdvance(30000);
    MissionCliFeatRequest(40, 2);
    FinishDownloads(); // the type-0 download ends: 135

    // The order is part of the golden text: UI lines, sent messages, download requests and then
    // what the getters return.
    std::ostringstream text;
    text << "mission " << mission << " (the first of map type 4)\n";
    for (const std::string& line : m_lines)
        text << line << "\n";
    text << Sent();
    for (size_t k = 0; k < m_cli.tasks.size(); ++k) {
        text << "download request " << k + 1 << " (word " << m_cli.tasks[k].word << "):";
        for (uint32_t id : m_cli.tasks[k].ids)
            text << " " << id;
        text << "\n";
    }
    uint32_t value = 0;
    MissionCliClockGet(&value);
    text << "clock " << value << " ms; bars";
    uint32_t ids[8];
    const uint32_t bars = MissionCliProgressList(ids, 8);
    for (uint32_t i = 0; i < bars; ++i) {
        MissionCliProgress p;
        MissionCliProgressGet(ids[i], &p);
        // The texts are printed as two presence digits, so 10 means the first text alone.
        text << " {" << p.barId << ", kind " << p.kind << ", texts " << (p.text1 ? 1 : 0) << (p.text2 ? 1 : 0)
             << ", " << p.valueA << ", " << p.valueB << "}";
    }
    text << "; scores " << MissionCliScoreGetTime(0) << " and " << MissionCliScoreGetTime(1) << " ms\n";
    const MissionCliFeatEntry* feat = MissionCliFeatGet(40, 2, 0);
    // A fatal check, because the entry is dereferenced on the next line.
    ASSERT_TRUE(feat);
    text << "feat " << std::string(feat->title, feat->title + 4) << " with " << feat->nameCount << " names\n";
    // The second arguments differ from the values sent, 16 against 25 and 1 against 0, so a stored
    // value can be told from the argument. No message 388 names Other.
    text << "named values: MsgQueueFlushMs " << MissionCliGetNamedValue("MsgQueueFlushMs", 16)
         << ", CostumeRefreshFix " << MissionCliGetNamedValue("CostumeRefreshFix", 1) << ", other "
         << MissionCliGetNamedValue("Other", 9) << "\n";
    text << "teams " << MissionCliTeamGetCount() << ":";
    // Party 3 was never announced, so its entry shows what the getters return for an unknown
    // party.
    for (uint32_t party : {1u, 2u, 3u})
        text << " {party " << party << ", side " << MissionCliTeamGetSide(party) << ", colour "
             << MissionCliTeamGetColour(party) << ", values " << MissionCliTeamGetValue1(party) << "/"
             << MissionCliTeamGetValue2(party) << ", emblem " << (MissionCliTeamGetEmblem(party) ? 1 : 0) << "}";
    text << "\n";
    text << "cache: 20 " << MissionCliCacheIsKnown(20) << ", 21 " << MissionCliCacheIsKnown(21) << ", mission "
         << MissionCliCacheIsKnown(mission) << "\n";
    // Compared before the second client is made, so that its messages stay out of the golden text.
    ExpectSourceFile("Tests/Game/Mission/MissionCliScenario.txt", text.str());

    // The archive now holds the cache: a client made afresh asks for nothing it holds.
    const std::vector<uint8_t> file = ArchiveGet(MISSION_CACHE_FILE);
    // The fixed part is 5 + 24 + 12 + 112 = 153 bytes, followed by one word for each mission in
    // the table.
    ASSERT_EQ(file.size(), 5u + 3 * 8 + 12 + 112 + 4 * MISSIONS);
    // The old context goes before a new one takes its slot, so whatever the new client knows about
    // missions 20 and 21 comes from the archive.
    MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
    PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
    s_sent.clear();
    // The same missions and stamps are announced as in the first join. A different stamp would not
    // test the same thing, because the cached entries were stored with 200 and 210.
    ASSERT_TRUE(Receive({Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_OUTPOST), U32(2), U32(0), U32(0)}),
                         Msg(414, {Count(2), U32(20), U32(200), U32(21), U32(210)})}));
    // The whole list is compared, so one request for mission 20 or 21 next to the mask would fail
    // the test.
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{145});
}

} // namespace MissionCliScenarioTestLocal
