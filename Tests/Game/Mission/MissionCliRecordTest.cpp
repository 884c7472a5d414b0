// The reconnect record in archive file 11: when it is written, kept and deleted, which
// records are refused (old, of another build, corrupt, short, from the future, of
// another character) and the rejoin from a valid one.
#include "Tests/Game/Mission/MissionCliTestSupport.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Time.h"
#include "Engine/Sound/Sound.h"

#include <gtest/gtest.h>

#include <functional>

namespace MissionCliRecordTestLocal {

using namespace MissionCliTestSupportLocal;

// The tests use this file number to read the raw record and to plant altered ones, without going
// through the client.
constexpr uint32_t kRecordFile = 11;
const uint8_t kCharacter[16] = {0xC1, 0xC2, 0xC3, 0xC4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// ConnectToInstance followed by Keep leaves a valid 73-byte record in the archive. m_address and
// m_mission remember what went into it, so a test can compare both the stored bytes and the state
// after a rejoin.
class MissionCliRecordTest : public MissionCliTest {
protected:
    void SetUp() override {
        MissionCliTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the client is used.
        if (HasFatalFailure())
            return;
        MissionCliSetCharacterId(kCharacter);
    }
    // Connected to an instance (map type 2) and told to keep the record.
    void ConnectToInstance() {
        const uint32_t mission = MissionOfMapType(2);
        ASSERT_NE(mission, MISSIONS);
        // The order is request, map result, connect result. The values posted here come back in
        // the record: key 0x1234 at offset 5, the address at 17 and 0x55 at 41.
        MissionCliRequestMap(1, mission, -3, 0, -1);
        m_address = Address(5, 9120);
        PostMapResult(0, 0x1234, mission, m_address.data(), 0x55);
        PostConnectResult(0, m_address.data());
        ASSERT_TRUE(MissionCliIsConnected());
        ASSERT_EQ(Ctx().conn.instanceFlag, 1u);
        m_mission = mission;
    }
    static void Keep() {
        const uint32_t m397[] = {397};
        Deliver(m397);
    }
    // The last four bytes hold the CRC of the 69 before them. A test that edits a field calls this
    // afterwards, so that the record is refused for the field and not for its checksum.
    static void Restamp(std::vector<uint8_t>& image) {
        StoreLe32(image.data() + 69, CrcCompute(0, image.data(), 69));
    }
    std::vector<uint8_t> m_address;
    uint32_t m_mission = 0;
};

// The offsets add up as 1 version byte, four words to 17, 24 address bytes to 41, two words to 49,
// 16 character bytes to 65, the minute stamp to 69 and the CRC to 73.
TEST_F(MissionCliRecordTest, WrittenOnMessage397FieldByField) {
    ConnectToInstance();
    Keep();
    const std::vector<uint8_t> image = ArchiveGet(kRecordFile);
    ASSERT_EQ(image.size(), 73u);
    EXPECT_EQ(image[0], 1);
    EXPECT_EQ(LoadLe32(image.data() + 1), RtlGetBuildId());
    EXPECT_EQ(LoadLe32(image.data() + 5), 0x1234u);
    EXPECT_EQ(LoadLe32(image.data() + 9), m_mission);
    EXPECT_EQ(LoadLe32(image.data() + 13), 1u);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 17, image.begin() + 41), m_address);
    EXPECT_EQ(LoadLe32(image.data() + 41), 0x55u);
    EXPECT_EQ(LoadLe32(image.data() + 45), 0u);
    EXPECT_EQ(memcmp(image.data() + 49, kCharacter, 16), 0);
    EXPECT_EQ(LoadLe32(image.data() + 65), TimeGetMinutes());
    EXPECT_EQ(LoadLe32(image.data() + 69), CrcCompute(0, image.data(), 69));
    EXPECT_TRUE(MissionCliHasReconnectRecord(kCharacter));
    uint8_t address[24];
    MissionCliGetReconnectAddress(address);
    EXPECT_EQ(std::vector<uint8_t>(address, address + 24), m_address);
}

TEST_F(MissionCliRecordTest, RewrittenEveryMinuteUntilTheConnectionCloses) {
    ConnectToInstance();
    Keep();
    // Offset 65 is the minute stamp, the field that shows when the record was last written.
    const uint32_t first = LoadLe32(ArchiveGet(kRecordFile).data() + 65);
    for (int minute = 1; minute <= 3; ++minute) {
        Pump(60000);
    }
    const uint32_t later = LoadLe32(ArchiveGet(kRecordFile).data() + 65);
    EXPECT_EQ(later, first + 3) << "the timer wrote it each minute";
    EXPECT_TRUE(MissionCliHasReconnectRecord(kCharacter)) << "still fresh after 3 minutes";

    PostClosed(7);
    EXPECT_TRUE(ArchiveHas(kRecordFile)) << "reason 7 keeps it";
    // If the timer still ran, these two minutes would move the stamp to later + 2.
    Pump(2 * 60000);
    EXPECT_EQ(LoadLe32(ArchiveGet(kRecordFile).data() + 65), later) << "written at the close, then no more";
}

TEST_F(MissionCliRecordTest, OnlyAnInstanceWithoutStatusBit0KeepsARecord) {
    // No instance flag: deleted instead.
    MissionCliRequestMap(1, MissionOfMapType(0), -3, 0, -1);
    PostMapResult(0, 1, MissionOfMapType(0), Address(5, 9120).data(), 2);
    PostConnectResult(0);
    // A file is planted first, so that its absence after Keep proves a deletion and not merely
    // that nothing was written.
    ArchivePut(kRecordFile, std::vector<uint8_t>(73, 1));
    Keep();
    EXPECT_FALSE(ArchiveHas(kRecordFile));

    // Status bit 0: deleted too.
    Ctx().conn.instanceFlag = 1;
    // The instance flag is forced on above, which leaves the status set by message 392 as the one
    // thing that differs from a connection whose record is kept.
    const uint32_t m392[] = {392};
    Deliver(m392);
    Keep();
    EXPECT_FALSE(ArchiveHas(kRecordFile));
}

TEST_F(MissionCliRecordTest, AnyReasonButSevenDeletesIt) {
    ConnectToInstance();
    Keep();
    // Without this check the test would also pass if no record had ever been written.
    ASSERT_TRUE(ArchiveHas(kRecordFile));
    PostClosed(3);
    EXPECT_FALSE(ArchiveHas(kRecordFile));
}

// Each case spoils a copy of one good record in a single respect, and all three readers must then
// refuse it: the query, the address getter and the rejoin.
TEST_F(MissionCliRecordTest, RecordsNotToBeTrustedAreRefused) {
    ConnectToInstance();
    Keep();
    const std::vector<uint8_t> good = ArchiveGet(kRecordFile);
    ASSERT_EQ(good.size(), 73u);
    // The returned function holds its own copy of the minutes, so it stays valid in the table
    // after this call ends.
    auto stamped = [](uint32_t minutes) {
        return [minutes](std::vector<uint8_t>& r) {
            StoreLe32(r.data() + 65, minutes);
            Restamp(r);
        };
    };
    const uint32_t now = TimeGetMinutes();
    // The good record carries the current minute, so the stamps below are true ages: now - 11 is
    // too old, now - 10 still passes and now + 1 lies ahead.
    ASSERT_EQ(LoadLe32(good.data() + 65), now);
    // The flipped bit sits in byte 30, inside the address at 17 to 40, and is not restamped, so
    // the CRC must catch it. The two length cases are not restamped either.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"11 minutes old", stamped(now - 11)},
        {"another build",
         [](std::vector<uint8_t>& r) {
             StoreLe32(r.data() + 1, RtlGetBuildId() + 1);
             Restamp(r);
         }},
        {"another version",
         [](std::vector<uint8_t>& r) {
             r[0] = 2;
             Restamp(r);
         }},
        {"one flipped bit", [](std::vector<uint8_t>& r) { r[30] ^= 0x10; }},
        {"one byte short", [](std::vector<uint8_t>& r) { r.pop_back(); }},
        {"one byte long", [](std::vector<uint8_t>& r) { r.push_back(0); }},
        {"written a minute in the future", stamped(now + 1)},
        {"written at minute 0xFFFFFFFF", stamped(0xFFFFFFFFu)},
    };
    PostClosed(7); // the record stays and its timer stops: the cases below are the only writers
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        c.change(image);
        ArchivePut(kRecordFile, image);
        EXPECT_FALSE(MissionCliHasReconnectRecord(kCharacter)) << c.name;
        uint8_t address[24];
        // The buffer starts uninitialised, so the comparison holds only if the getter writes zeros
        // to all 24 bytes for a refused record.
        MissionCliGetReconnectAddress(address);
        EXPECT_EQ(std::vector<uint8_t>(address, address + 24), std::vector<uint8_t>(24, 0)) << c.name;
        EXPECT_EQ(MissionCliRejoin(), 0) << c.name;
    }
    // Ten minutes is still fresh; another character has no record.
    std::vector<uint8_t> tenMinutes = good;
    stamped(now - 10)(tenMinutes);
    ArchivePut(kRecordFile, tenMinutes);
    EXPECT_TRUE(MissionCliHasReconnectRecord(kCharacter));
    uint8_t other[16] = {};
    memcpy(other, kCharacter, 16);
    // A single differing bit in the last byte shows that the whole id is compared.
    other[15] ^= 1;
    EXPECT_FALSE(MissionCliHasReconnectRecord(other));
}

TEST_F(MissionCliRecordTest, RejoinReconnectsToTheRecordedServerAsNotNew) {
    ConnectToInstance();
    Keep();
    PostClosed(7);
    ASSERT_FALSE(MissionCliIsConnected());
    // Drops the messages of the first connection, so that the one connect message counted below
    // comes from the rejoin.
    Messages().clear();
    EXPECT_EQ(MissionCliRejoin(), 1);
    const std::vector<UiMsgRecord> connects = MessagesOf(UI_MSG_MISSION_CONNECT);
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0], (UiMsgRecord{UI_MSG_MISSION_CONNECT, {m_mission, 0, 0, 0}}));
    EXPECT_EQ(Ctx().conn.serverKey, 0x1234u);
    EXPECT_EQ(Ctx().conn.serverValue, 0x55u);
    EXPECT_EQ(memcmp(Ctx().conn.address, m_address.data(), 24), 0);
    // No connect result is posted after the rejoin, so the client is still connecting here.
    EXPECT_TRUE(Ctx().status & MISSION_STATUS_CONNECTING);
}

TEST_F(MissionCliRecordTest, MusicStatesReachTheSoundLayerThroughTheTrackTable) {
    const uint32_t five[] = {410, 5}, last[] = {410, 22}, beyond[] = {410, 23};
    Deliver(five);
    EXPECT_EQ(SndGetMusicState(), 4) << "track 5 plays in music state 4";
    Deliver(last);
    EXPECT_EQ(SndGetMusicState(), 0);
    // Track 22 left the state at 0. Going back to 4 first makes it visible if track 23 were to
    // change anything.
    Deliver(five);
    Deliver(beyond);
    EXPECT_EQ(SndGetMusicState(), 4) << "23 and above change nothing";
}

} // namespace MissionCliRecordTestLocal
