// The network client's stand-in: the authentication server's address, the account
// blob (kept, unchanged blobs not sent again, the size guard) and the territory.
#include "Game/Net/Cli/GcCli.h"

#include "Base/Rtl/Log.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace {

std::vector<std::pair<int, std::u16string>>* s_lines;
void Sink(int severity, const char16_t* text) {
    if (s_lines)
        s_lines->push_back({severity, text});
}

class GcStandInTest : public ::testing::Test {
protected:
    void SetUp() override { GcStandInReset(); }
    void TearDown() override { GcStandInReset(); }
};

TEST_F(GcStandInTest, AuthServerParsesWithTheDefaultPortAndLogs) {
    struct Case {
        const char16_t* host;
        bool set;
        uint16_t port;
    } cases[] = {
        {u"127.0.0.1", true, 6112},
        {u"127.0.0.1:7000", true, 7000},
        {u"auth.example.org", true, 6112},
        {u"auth.example.org:99", true, 99},
        {u"", false, 0},
        {u"bad host", false, 0},
        {u"host:", false, 0},
        {u"host:70000", false, 0},
    };
    for (const Case& c : cases) {
        GcSetAuthServer(u"127.0.0.1"); // a set server first: a bad name clears the mark
        std::vector<std::pair<int, std::u16string>> lines;
        s_lines = &lines;
        ASSERT_TRUE(LogAddSink(Sink));
        GcSetAuthServer(c.host);
        LogRemoveSink(Sink);
        s_lines = nullptr;
        EXPECT_EQ(GcStandInGetState()->authServerSet, c.set);
        // A rejected name must log nothing, and the port 0 in those rows is never compared.
        if (!c.set) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        EXPECT_EQ(GcStandInGetState()->authPort, c.port);
        bool logged = false;
        // Severity and text must match on the same line, not on two different ones.
        for (const auto& [severity, text] : lines)
            logged |= severity == LOG_PERF && text.find(u"AuthSrv (") != std::u16string::npos;
        EXPECT_TRUE(logged);
    }
}

TEST_F(GcStandInTest, AuthDataKeepsTheLastBlobAndSkipsRepeats) {
    const uint8_t a[] = {1, 2, 3}, b[] = {4, 5};
    EXPECT_EQ(GcStoreAuthData(sizeof(a), a), 1);
    EXPECT_EQ(GcStoreAuthData(sizeof(a), a), 1);
    EXPECT_EQ(GcStandInGetState()->authRequests, 1u);
    EXPECT_EQ(GcStoreAuthData(sizeof(b), b), 1);
    EXPECT_EQ(GcStandInGetState()->authRequests, 2u);
    EXPECT_EQ(GcStandInGetState()->lastBlobBytes, sizeof(b));
    EXPECT_EQ(GcStandInGetState()->lastBlob[1], 5);
    GcStandInSetAuthError(true);
    // The last blob is b, so a is no repeat here and the 0 comes from the error switch.
    EXPECT_EQ(GcStoreAuthData(sizeof(a), a), 0);

    // One byte over the limit, so the oversized call below still points at real memory.
    static uint8_t full[GC_AUTH_DATA_BYTES + 1];
    GcStandInSetAuthError(false);
    EXPECT_EQ(GcStoreAuthData(GC_AUTH_DATA_BYTES, full), 1);
    EXPECT_ASSERT_DEATH(GcStoreAuthData(GC_AUTH_DATA_BYTES + 1, full), "bytes <= sizeof(trans->m_authData)");
}

TEST_F(GcStandInTest, TerritoryIsUnknownUntilSet) {
    // -1 means no territory has been set; this relies on the reset in SetUp.
    EXPECT_EQ(GcGetAccountTerritory(), -1);
    GcStandInSetAccountTerritory(5);
    EXPECT_EQ(GcGetAccountTerritory(), 5);
    EXPECT_EQ(GcInitialize(FcGetStartValue()), 1);
    EXPECT_EQ(GcStandInGetState()->initializeValue, FcGetStartValue());
    GcShutdown();
    EXPECT_EQ(GcStandInGetState()->shutdowns, 1u);
}

} // namespace
