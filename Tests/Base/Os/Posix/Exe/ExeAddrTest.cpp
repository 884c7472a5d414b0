// Host addresses: the dotted-IPv4 parser on good and bad text, formatting, the
// sort order, and the lookup's promise that every lookup completes exactly once
// (answered, failed, cancelled or cut off by shutdown). Only "localhost" and
// numeric names reach the system resolver; everything else comes through the seam.
#include "Base/Os/Posix/Exe/ExeAddr.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Rtl/Mem.h"
#include "Tests/Base/Os/Posix/Exe/ExeTestWait.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace ExeAddrTestLocal {

namespace {

// Builds an address in the form the parser stores: the first octet goes in the top byte, then
// htonl puts the word in network order, so memory reads a, b, c, d. Make(10, 0, 0, 2, 80) starts
// from 0x0A000002. Clearing the whole structure first lets tests compare it with MemCmp, since the
// filler bytes are zero too.
ExeAddr Make(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    ExeAddr addr = {};
    addr.family = EXE_ADDR_FAMILY_INET;
    addr.port = htons(port);
    addr.address = htonl((uint32_t)a << 24 | (uint32_t)b << 16 | (uint32_t)c << 8 | d);
    return addr;
}

std::string Format(const ExeAddr& addr, unsigned format) {
    char16_t buffer[32];
    unsigned n = ExeAddrToString(&addr, buffer, 32, format);
    return std::string(buffer, buffer + n);
}

struct ParseCase {
    const char16_t* text;
    bool ok;
    const char* expect; // "a.b.c.d:port" when ok
};

TEST(ExeAddrParse, TableOfTexts) {
    // Texts without a port take the default of 80 passed below, and missing octets become zero. A
    // leading 0x or 0 selects hex or octal: 0177 is 127, 0x50 is 80, and 08 fails because 8 is no
    // octal digit. The huge numbers catch 32-bit wrap: 4294967297 is 2^32 + 1 and would pass as 1,
    // and port 4294967377 would pass as 81. Port 65536 would wrap to 0 in 16 bits.
    const ParseCase cases[] = {
        {u"192.168.0.1:6112", true, "192.168.0.1:6112"},
        {u"192.168.0.1", true, "192.168.0.1:80"},
        {u"  \t192.168.0.1 trailing", true, "192.168.0.1:80"},
        {u"1.2.3", true, "1.2.3.0:80"},
        {u"10.1", true, "10.1.0.0:80"},
        {u"0x7f.0.0.1", true, "127.0.0.1:80"},
        {u"0177.0.0.01", true, "127.0.0.1:80"},
        {u"1.2.3.4:0x50", true, "1.2.3.4:80"},
        {u"1.2.3.4:65535junk", true, "1.2.3.4:65535"},
        {u"256.1.1.1", false, nullptr},
        {u"0.0.0.0", false, nullptr},
        {u"1.2.3.4:0", false, nullptr},
        {u"1.2.3.4:70000", false, nullptr},
        {u"1.2.3.4:65536", false, nullptr},
        {u"1,2,3,4", false, nullptr},
        {u"1.2.3.4294967297", false, nullptr},
        {u"4294967297.1.1.1", false, nullptr},
        {u"1.2.3.4:4294967377", false, nullptr},
        {u"1.2.3.4:", false, nullptr},
        {u"1.2.3.4:x", false, nullptr},
        {u"1.2.3.4.5", false, nullptr},
        {u"1..2", false, nullptr},
        {u"1.", false, nullptr},
        {u".1.2.3", false, nullptr},
        {u"08.1.1.1", false, nullptr},
        {u"0x.1.1.1", false, nullptr},
        {u"localhost", false, nullptr},
        {u"", false, nullptr},
        {u"   ", false, nullptr},
        {u"-1.2.3.4", false, nullptr},
    };
    for (const ParseCase& c : cases) {
        ExeAddr addr;
        // Filled with a nonzero pattern so that the zero check below proves the parser wrote those
        // bytes itself.
        MemSet(&addr, 0xAB, sizeof(addr));
        int ok = ExeAddrFromString(&addr, c.text, 80);
        std::string text(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        ASSERT_EQ(ok, c.ok ? 1 : 0) << text;
        if (!ok)
            continue;
        EXPECT_EQ(Format(addr, 1), c.expect) << text;
        // A literal rather than EXE_ADDR_FAMILY_INET, so a change to the constant's value shows up
        // here.
        EXPECT_EQ(addr.family, 2);
        for (uint8_t z : addr.zero)
            EXPECT_EQ(z, 0);
    }
}

TEST(ExeAddrParse, StoresNetworkByteOrder) {
    ExeAddr addr;
    ASSERT_EQ(ExeAddrFromString(&addr, u"192.168.0.1:6112", 80), 1);
    const uint8_t* bytes = (const uint8_t*)&addr;
    // Family 2 with its low byte first, as a little-endian host stores it, then port 6112 = 0x17E0
    // with its high byte first, then the four octets in reading order.
    const uint8_t expect[8] = {2, 0, 0x17, 0xE0, 192, 168, 0, 1};
    EXPECT_EQ(0, MemCmp(bytes, expect, sizeof(expect)));
    EXPECT_EQ(ExeAddrGetPort(&addr), 6112);
}

TEST(ExeAddrFormat, BothFormatsAndTruncation) {
    ExeAddr addr = Make(10, 0, 0, 2, 80);
    char16_t buffer[32];
    EXPECT_EQ(ExeAddrToString(&addr, buffer, 32, 1), 11u);
    EXPECT_EQ(std::u16string(buffer), u"10.0.0.2:80");
    EXPECT_EQ(ExeAddrToString(&addr, buffer, 32, 0), 8u);
    EXPECT_EQ(std::u16string(buffer), u"10.0.0.2");
    // Five units hold four characters and the terminator. The result is the length written, 4, not
    // the 11 the full text would need.
    EXPECT_EQ(ExeAddrToString(&addr, buffer, 5, 1), 4u);
    EXPECT_EQ(std::u16string(buffer), u"10.0");
}

TEST(ExeAddrFormat, BadFormatIsAnAssertion) {
    ExeAddr addr = Make(10, 0, 0, 2, 80);
    char16_t buffer[32];
    // Formats 0 and 1 exist, so 2 is the first index past the table. The expected text quotes the
    // asserted condition, so the two have to change together.
    EXPECT_ASSERT_DEATH(ExeAddrToString(&addr, buffer, 32, 2), "format < arrsize(s_fmts)");
}

TEST(ExeAddrCompare, OrdersByStoredWordsThenPort) {
    ExeAddr a = Make(10, 0, 0, 1, 80), b = Make(10, 0, 0, 1, 81), c = Make(10, 0, 0, 2, 80);
    EXPECT_TRUE(ExeAddrIsSameHost(&a, &b));
    EXPECT_FALSE(ExeAddrIsSameHost(&a, &c));
    EXPECT_EQ(ExeAddrCompare(&a, &a), 0);
    EXPECT_NE(ExeAddrCompare(&a, &b), 0);
    // The test fixes no direction for the port order, only that swapping the arguments flips the
    // sign.
    EXPECT_EQ(ExeAddrCompare(&a, &b) > 0, ExeAddrCompare(&b, &a) < 0);
    EXPECT_EQ(ExeAddrCompare(&a, &c), -ExeAddrCompare(&c, &a));
    // The address word is compared as stored (network order), unsigned.
    ExeAddr high = Make(1, 0, 0, 0x80, 80), low = Make(2, 0, 0, 0x01, 80);
    EXPECT_EQ(ExeAddrCompare(&high, &low), high.address < low.address ? -1 : 1);
}

// ---- lookups ---------------------------------------------------------------------------

struct Completion {
    // The caller's own token; each test gives its lookups different values and uses them to tell
    // the completions apart.
    uintptr_t arg;
    std::u16string name;
    std::vector<ExeAddr> addrs;
};

// Guards s_done, which the callback fills while the test thread polls it.
std::mutex s_lock;
std::vector<Completion> s_done;

// Copies the name and addresses, so the tests never depend on the callback's pointers after it
// returns. A failed lookup must pass a null array with count 0, which makes an empty vector.
void Record(uintptr_t arg, const char16_t* name, unsigned count, const ExeAddr* addrs) {
    std::lock_guard<std::mutex> guard(s_lock);
    EXPECT_EQ(count == 0, addrs == nullptr);
    s_done.push_back(Completion{arg, name, std::vector<ExeAddr>(addrs, addrs + count)});
}

// Passed only to a cancel call, as a procedure that owns no lookup; being called at all fails the
// test.
void OtherProc(uintptr_t, const char16_t*, unsigned, const ExeAddr*) {
    ADD_FAILURE() << "no lookup of this procedure was made";
}

size_t DoneCount() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_done.size();
}

// Returns a snapshot taken under the lock. More than one entry for the same arg means a lookup
// completed twice.
std::vector<Completion> DoneFor(uintptr_t arg) {
    std::lock_guard<std::mutex> guard(s_lock);
    std::vector<Completion> out;
    for (const Completion& c : s_done)
        if (c.arg == arg)
            out.push_back(c);
    return out;
}

// A resolver that holds every query until released.
std::mutex s_gateLock;
std::condition_variable s_gateCv;
bool s_gateOpen = false;
// Counts queries that have entered the resolver and does not drop when they leave.
unsigned s_gateEntered = 0;

unsigned HangingResolve(const char*, uint32_t* addrs, unsigned) {
    std::unique_lock<std::mutex> guard(s_gateLock);
    ++s_gateEntered;
    s_gateCv.wait(guard, [] { return s_gateOpen; });
    addrs[0] = htonl(0x0A000001); // an answer that must arrive too late to count
    return 1;
}

unsigned FailingResolve(const char*, uint32_t*, unsigned) {
    return 0;
}

class ExeAddrLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> guard(s_lock);
        s_done.clear();
        s_gateOpen = false;
        s_gateEntered = 0;
    }
    // Opens the gate even if the test stopped early, because a query still held in HangingResolve
    // would otherwise wait for ever. The inner scope drops the lock before the notify, so woken
    // queries can take it at once.
    void TearDown() override {
        {
            std::lock_guard<std::mutex> guard(s_gateLock);
            s_gateOpen = true;
        }
        s_gateCv.notify_all();
        ExeAddrSetResolver(nullptr);
    }
    // Returns once n queries are inside the resolver rather than merely queued, so that a
    // following cancel or shutdown meets a lookup truly in progress.
    static void WaitEntered(unsigned n) {
        ASSERT_TRUE(TestWaitFor([n] {
            std::lock_guard<std::mutex> guard(s_gateLock);
            return s_gateEntered >= n;
        }));
    }
};

TEST_F(ExeAddrLookupTest, LocalhostAnswersWithTheDefaultPort) {
    uint32_t id1 = 0, id2 = 0, id3 = 0;
    ExeAddrLookup(&id1, Record, u"localhost", 6112, 1);
    // Port 0 in a lookup means the default, 6112 here, whereas ExeAddrFromString refuses it.
    ExeAddrLookup(&id2, Record, u"localhost:0", 6112, 2);
    // 0x1f90 is 8080, which overrides the default port.
    ExeAddrLookup(&id3, Record, u"127.0.0.1:0x1f90", 6112, 3);
    ASSERT_TRUE(TestWaitFor([] { return DoneCount() >= 3; }));
    ExeAddr loopback = Make(127, 0, 0, 1, 6112);
    for (uintptr_t arg : {1, 2}) {
        auto done = DoneFor(arg);
        ASSERT_EQ(done.size(), 1u);
        ASSERT_FALSE(done[0].addrs.empty());
        EXPECT_EQ(0, MemCmp(&done[0].addrs[0], &loopback, sizeof(loopback)));
    }
    EXPECT_EQ(DoneFor(2)[0].name, u"localhost:0"); // the name as the caller gave it
    auto numeric = DoneFor(3);
    ASSERT_EQ(numeric.size(), 1u);
    ASSERT_EQ(numeric[0].addrs.size(), 1u);
    EXPECT_EQ(ExeAddrGetPort(&numeric[0].addrs[0]), 8080);
    // Ids are odd, never 0 or 1, and distinct.
    for (uint32_t id : {id1, id2, id3}) {
        EXPECT_EQ(id & 1, 1u);
        EXPECT_GE(id, 3u);
    }
    EXPECT_NE(id1, id2);
    EXPECT_NE(id2, id3);
    // Polled rather than read once, as the counter may drop only after the callback has recorded
    // its result.
    EXPECT_TRUE(TestWaitFor([] { return ExeIoGetPerfCounter(IOPERF_LOOKUPS_PENDING) == 0; }));
}

TEST_F(ExeAddrLookupTest, UnresolvableNameCompletesWithNoAddresses) {
    ExeAddrSetResolver(FailingResolve);
    uint32_t id = 0;
    ExeAddrLookup(&id, Record, u"no-such-host.invalid", 80, 7);
    ASSERT_TRUE(TestWaitFor([] { return DoneCount() >= 1; }));
    auto done = DoneFor(7);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].addrs.empty());
}

TEST_F(ExeAddrLookupTest, CancelCompletesOnceAndDropsTheLateAnswer) {
    ExeAddrSetResolver(HangingResolve);
    uint32_t keep = 0, cancel = 0;
    ExeAddrLookup(&keep, Record, u"slow-a", 80, 10);
    ExeAddrLookup(&cancel, Record, u"slow-b", 80, 11);
    WaitEntered(2);
    ExeAddrCancelLookup(OtherProc, 0); // nobody's lookup: nothing happens
    ExeAddrCancelLookup(Record, cancel);
    // The gate is still shut, so this completion can only come from the cancel.
    ASSERT_TRUE(TestWaitFor([] { return DoneFor(11).size() == 1; }));
    EXPECT_TRUE(DoneFor(11)[0].addrs.empty());
    EXPECT_TRUE(DoneFor(10).empty());    // only the one with that id
    ExeAddrCancelLookup(Record, cancel); // already complete: nothing
    {
        std::lock_guard<std::mutex> guard(s_gateLock);
        s_gateOpen = true;
    }
    s_gateCv.notify_all();
    ASSERT_TRUE(TestWaitFor([] { return DoneFor(10).size() == 1; }));
    EXPECT_EQ(DoneFor(10)[0].addrs.size(), 1u);
    // The released answer for the cancelled lookup finds nothing to complete.
    ExeAddrShutdown(OS_INFINITE);
    // Still the one empty completion from the cancel; neither the late answer nor the shutdown
    // added another.
    EXPECT_EQ(DoneFor(11).size(), 1u);
}

TEST_F(ExeAddrLookupTest, ShutdownCompletesPendingLookupsOnce) {
    ExeAddrSetResolver(HangingResolve);
    uint32_t id = 0;
    ExeAddrLookup(&id, Record, u"stuck", 80, 20);
    WaitEntered(1);
    // The resolver is still held, so the shutdown has to finish without its answer. The result is
    // checked next without polling: the completion must have been delivered before this returns.
    ExeAddrShutdown(OS_INFINITE);
    auto done = DoneFor(20);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].addrs.empty());
    EXPECT_EQ(ExeIoGetPerfCounter(IOPERF_LOOKUPS_PENDING), 0);
    // A lookup after the shutdown starts the thread again.
    ExeAddrSetResolver(nullptr);
    ExeAddrLookup(&id, Record, u"localhost", 80, 21);
    ASSERT_TRUE(TestWaitFor([] { return DoneFor(21).size() == 1; }));
    // The stuck lookup is not completed again by the restart.
    EXPECT_EQ(DoneFor(20).size(), 1u);
}

TEST_F(ExeAddrLookupTest, NullArgumentsAreAssertions) {
    uint32_t id;
    EXPECT_ASSERT_DEATH(ExeAddrLookup(&id, nullptr, u"localhost", 80, 0), "lookupProc");
    EXPECT_ASSERT_DEATH(ExeAddrLookup(&id, Record, nullptr, 80, 0), "name");
}

// ---- the hosts table -----------------------------------------------------------------------

class ExeAddrHostsTest : public ExeAddrLookupTest {
protected:
    // The table outlives a test, so it is reset here; an exclusive one left behind would make
    // later lookups of "localhost" fail.
    void TearDown() override {
        ExeAddrResetHosts();
        ExeAddrLookupTest::TearDown();
    }
    // Asks the table directly, without a lookup. Addresses come back in network order, at most
    // four, and known tells whether the table has the name.
    static std::vector<uint32_t> Resolve(const char* name, bool* known) {
        uint32_t addrs[4];
        unsigned n = ExeAddrHostsResolve(name, addrs, 4, known);
        return std::vector<uint32_t>(addrs, addrs + n);
    }
};

TEST_F(ExeAddrHostsTest, TableParsesHostsLinesAndSkipsBrokenOnes) {
    // Two lines name auth1.example.org, differing in case, trailing dot and line ending, and their
    // addresses must add up in file order. The broken lines have an octet over 255, no name, an
    // IPv6 address, a word for an address and a name of 300 characters; each must be skipped
    // without losing the lines after it.
    const std::string text = "# a comment line\n"
                             "127.0.0.5  Auth1.Example.Org  alias # trailing comment\n"
                             "127.0.0.6\tauth1.example.org.\r\n"
                             "300.0.0.1 bad.address\n"
                             "127.0.0.7\n"
                             "::1 ipv6.only\n"
                             "not-an-address name\n"
                             "127.0.0.8 " +
                             std::string(300, 'x') +
                             "\n"
                             "127.0.0.9 last.line.without.newline";
    ExeAddrSetHosts(text.data(), text.size(), false);
    struct Case {
        const char* name;
        bool known;
        std::vector<uint32_t> hostOrder;
    } cases[] = {
        {"auth1.example.org", true, {0x7F000005, 0x7F000006}},
        {"AUTH1.EXAMPLE.ORG.", true, {0x7F000005, 0x7F000006}},
        {"alias", true, {0x7F000005}},
        {"bad.address", false, {}},
        {"ipv6.only", false, {}},
        {"name", false, {}},
        {"comment", false, {}},
        {"last.line.without.newline", true, {0x7F000009}},
        {"", false, {}},
        {".", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so a call that leaves it unset fails.
        bool known = !c.known;
        std::vector<uint32_t> got = Resolve(c.name, &known);
        EXPECT_EQ(known, c.known);
        ASSERT_EQ(got.size(), c.hostOrder.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(ntohl(got[i]), c.hostOrder[i]);
    }
    bool known = true;
    // The text above has a line with this very name, so the miss comes from its length and not
    // from its absence.
    EXPECT_TRUE(Resolve(std::string(300, 'x').c_str(), &known).empty()) << "a name past 255 bytes is no name";
    EXPECT_FALSE(known);
}

TEST_F(ExeAddrHostsTest, LookupsAskTheTableFirstAndExclusiveModeFailsTheRest) {
    // The first line starts like a comment but acts as a directive: names not in the table fail
    // instead of going to the system.
    const std::string text = "#exclusive\n127.0.0.9 Auth1.tolhaven.example\n";
    ExeAddrSetHosts(text.data(), text.size(), false);
    uint32_t id = 0;
    // The port is split off before the table is asked, and the trailing dot and letter case do not
    // matter. Port 7000 from the text wins over the default 6112.
    ExeAddrLookup(&id, Record, u"Auth1.tolhaven.example.:7000", 6112, 31);
    ExeAddrLookup(&id, Record, u"localhost", 6112, 32); // the system would know it; the table does not
    ASSERT_TRUE(TestWaitFor([] { return DoneFor(31).size() == 1 && DoneFor(32).size() == 1; }));
    auto done = DoneFor(31);
    ASSERT_EQ(done[0].addrs.size(), 1u);
    const ExeAddr expected = Make(127, 0, 0, 9, 7000);
    EXPECT_EQ(0, MemCmp(&done[0].addrs[0], &expected, sizeof(ExeAddr)));
    EXPECT_TRUE(DoneFor(32)[0].addrs.empty());

    // A replaced resolver still answers for every name (failing and hanging queries).
    ExeAddrSetResolver(FailingResolve);
    ExeAddrLookup(&id, Record, u"Auth1.tolhaven.example", 6112, 33);
    ASSERT_TRUE(TestWaitFor([] { return DoneFor(33).size() == 1; }));
    EXPECT_TRUE(DoneFor(33)[0].addrs.empty());
}

TEST_F(ExeAddrHostsTest, TheFileUnderTheMachineRootIsReadAtTheFirstLookup) {
    const std::string folder = TestTempDir() + "/Network";
    // The result is ignored because the folder may already exist; a real failure shows in the
    // write that follows.
    mkdir(folder.c_str(), 0755);
    ASSERT_TRUE(TestWriteFile(folder + "/hosts", "#exclusive\n127.0.0.44 from.file\n"));
    // Forgets any table loaded earlier, so the next query reads the file just written.
    ExeAddrResetHosts();
    bool known = false;
    std::vector<uint32_t> got = Resolve("from.file", &known);
    ASSERT_EQ(got.size(), 1u);
    // The last octet, 44, is 0x2C.
    EXPECT_EQ(ntohl(got[0]), 0x7F00002Cu);
    // Written after the first read: not seen until the table is reset.
    ASSERT_TRUE(TestWriteFile(folder + "/hosts", "127.0.0.45 later.name\n"));
    Resolve("later.name", &known);
    EXPECT_FALSE(known);
}

} // namespace

} // namespace ExeAddrTestLocal
