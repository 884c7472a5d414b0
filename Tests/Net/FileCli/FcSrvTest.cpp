// The server side on the hand-driven clock: hellos, the selection, round trips and
// the window, acknowledgements, receiving and its drops, and the timer's rules.
#include "Tests/Net/FileCli/FcSrvTestSupport.h"

namespace FcSrvTestLocal {

namespace {

// ---- hello ---------------------------------------------------------------------------------

struct HelloCase {
    const char* name;
    FileBytes hello;
    bool ready;
    // Expected values in the order program id, list id, hello word. They are compared only when
    // ready is true, so the refused rows leave them empty.
    FcReadyCall values;
};

TEST_F(FcSrvTest, HelloHandsOnItsValuesOrDrops) {
    // After the sequence, the helper takes the hello word, the list id, the program id, the word
    // at +28 and, if given, the length. A nonzero word at +28 takes the place of the program id.
    const std::vector<HelloCase> cases = {
        {"32 bytes", FilePeerHello(0xF1, 0xABCD, 0x2001, 0x3001, 0), true, {0x3001, 0x2001, 0xABCD}},
        {"+28 replaces +12", FilePeerHello(0xF1, 1, 0x2001, 0x3001, 0x3009), true, {0x3009, 0x2001, 1}},
        {"longer hello", FilePeerHello(0xF1, 1, 0x2001, 0x3001, 0, 40), true, {0x3001, 0x2001, 1}},
        {"31 bytes", FilePeerHello(0xF1, 1, 0x2001, 0x3001, 0, 31), false, {}},
        {"program id 0", FilePeerHello(0xF1, 1, 0x2001, 0, 0), false, {}},
        {"program id with bit 31", FilePeerHello(0xF1, 1, 0x2001, 0x80000001, 0), false, {}},
        {"+28 with bit 31", FilePeerHello(0xF1, 1, 0x2001, 0x3001, 0x80000001), false, {}},
        {"list id 0", FilePeerHello(0xF1, 1, 0, 0x3001, 0), false, {}},
        {"list id with bit 31", FilePeerHello(0xF1, 1, 0x80001001, 0x3001, 0), false, {}},
        {"program id 2, the machine id's", FilePeerHello(0xF1, 1, 0x2001, 2, 0), false, {}},
        {"+28 names 10, the chat filter's", FilePeerHello(0xF1, 1, 0x2001, 0x3001, 10), false, {}},
        {"list id 3, the preferences'", FilePeerHello(0xF1, 1, 3, 0x3001, 0), false, {}},
        {"list id 1 as a saved version", FilePeerHello(0xF1, 1, 0x80000001, 0x3001, 0), false, {}},
    };
    for (const HelloCase& c : cases) {
        SCOPED_TRACE(c.name);
        s_ready.clear();
        // At 100 ms the server is fast enough to become current at once, so an accepted hello
        // shows up in both Feed's result and hasCurrent.
        Attach(Host(0), 0, 100);
        EXPECT_EQ(Feed(Host(0), c.hello), c.ready);
        EXPECT_EQ(State().hasCurrent, c.ready);
        if (c.ready) {
            ASSERT_EQ(s_ready.size(), 1u);
            EXPECT_EQ(s_ready[0].programId, c.values.programId);
            EXPECT_EQ(s_ready[0].depsId, c.values.depsId);
            EXPECT_EQ(s_ready[0].helloWord, c.values.helloWord);
        } else {
            EXPECT_TRUE(s_ready.empty());
        }
        // Empties the server table, so the next row attaches the same host as a new connection.
        FcSrvTestReset();
    }
}

// ---- selection -----------------------------------------------------------------------------

TEST_F(FcSrvTest, FastHelloIsCurrentAtOnceSlowOneWaitsForEveryDataCentre) {
    Attach(Host(0), 0, 150);
    Attach(Host(1), 1, 0);
    // At 150 ms the server is taken although the other data centre is still connecting.
    ASSERT_TRUE(Hello(Host(0)));
    EXPECT_EQ(State().currentAddress, Host(0));
    FcSrvTestReset();
    s_ready.clear();

    // The same setup at 250 ms: too slow to be taken at once, so the choice waits until the other
    // data centre has answered or run out of time.
    Attach(Host(0), 0, 250);
    Attach(Host(1), 1, 0); // attempt just begun: not settled
    ASSERT_TRUE(Hello(Host(0)));
    EXPECT_FALSE(State().hasCurrent);
    // Exactly 3,000 ms is not yet enough; the wait ends only once more than that has passed.
    Advance(3000);
    FcSrvTestTick();
    EXPECT_FALSE(State().hasCurrent);
    Advance(1); // 3,001 ms: the other data centre is settled
    FcSrvTestTick();
    EXPECT_EQ(State().currentAddress, Host(0));
    EXPECT_EQ(State().perDc[1], 0u) << "every other server's socket is shut";
    ASSERT_EQ(s_ready.size(), 1u);
    EXPECT_EQ(s_ready[0].programId, 0x3001u);
}

TEST_F(FcSrvTest, CurrentIsReplacedOnlyByOneFiftyMillisecondsFaster) {
    // The current server has 120 ms. A challenger at 80 is 40 ms faster and loses; one at 70 is
    // exactly 50 ms faster and wins, so the margin itself counts.
    const struct {
        uint32_t challenger;
        bool replaced;
    } cases[] = {{80, false}, {70, true}, {60, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.challenger);
        s_ready.clear();
        Attach(Host(0), 0, 120);
        ASSERT_TRUE(Hello(Host(0)));
        Attach(Host(1), 1, c.challenger);
        ASSERT_TRUE(Hello(Host(1)));
        EXPECT_EQ(State().currentAddress, c.replaced ? Host(1) : Host(0));
        if (c.replaced) {
            ASSERT_EQ(s_ready.size(), 3u); // ready, lost, ready again
            EXPECT_EQ(s_ready[1].programId, 0u);
            // The replaced server's connection is closed too, so only the new one is left.
            EXPECT_EQ(State().perDc[0], 0u);
        } else {
            EXPECT_EQ(s_ready.size(), 1u);
        }
        FcSrvTestReset();
    }
}

// Connections that were still being made when the current server was chosen say their
// hello later: those that do not win are shut down, not kept for the whole run.
TEST_F(FcSrvTest, ServersConnectedAfterTheSelectionAreShutWhenTheyLose) {
    Current(); // 100 ms
    EXPECT_EQ(State().sockets, 1u);
    Attach(Host(1), 1, 120);
    // 60 ms against 100 ms is a lead of 40 ms, short of the 50 ms a change needs.
    Attach(Host(2), 2, 60); // faster, but by less than 50 ms
    EXPECT_EQ(State().sockets, 3u) << "no hello yet: they may still win";
    ASSERT_TRUE(Hello(Host(1)));
    ASSERT_TRUE(Hello(Host(2)));
    EXPECT_EQ(State().currentAddress, Host(0));
    // Losing closes the connection at the hello: no timer tick is needed.
    EXPECT_EQ(State().sockets, 1u);
    EXPECT_EQ(State().perDc[1] + State().perDc[2], 0u);
    // A later one that does win takes over, and the old current server goes.
    Attach(Host(1), 1, 40);
    // 40 ms against 100 ms is a lead of 60 ms, so this hello wins.
    ASSERT_TRUE(Hello(Host(1)));
    EXPECT_EQ(State().currentAddress, Host(1));
    EXPECT_EQ(State().sockets, 1u);
}

TEST_F(FcSrvTest, EqualLatencyGoesToTheEarlierDataCentre) {
    // The later data centre attaches and says its hello first, so the result cannot come from the
    // order of arrival.
    Attach(Host(2), 2, 250);
    Attach(Host(0), 0, 250);
    // This attempt stays unsettled and holds the choice open until both slow servers have said
    // hello.
    Attach(Host(1), 1, 0);
    ASSERT_TRUE(Hello(Host(2)));
    ASSERT_TRUE(Hello(Host(0)));
    EXPECT_FALSE(State().hasCurrent);
    Advance(3001);
    FcSrvTestTick();
    EXPECT_EQ(State().currentAddress, Host(0));
}

// ---- round trips and the window ------------------------------------------------------------

class FcSrvWindowTest : public FcSrvTest {
protected:
    // A request starts a round trip; a message carrying its sequence ends it rttMs later.
    void RoundTrip(uint32_t rttMs) {
        // The file id does not matter here; the request is sent only to start the measurement.
        const FcDepPair pair = {0x10, 0};
        FcSrvSendRequests(1, &pair);
        Advance(rttMs);
        // Echoes the client's latest sequence, which is how a round trip is recognised as
        // finished. The clock moves only by rttMs in between, so the sample is exact.
        ASSERT_TRUE(Feed(Host(0), FilePeerMessage((uint8_t)State().sendSeq, 9, {})));
    }
    static std::vector<uint32_t> Advertised() {
        std::vector<uint32_t> out;
        // Collects the windows announced in messages of type 16, in sending order. The window is
        // the word at offset 8, after the 4-byte header and one other word.
        for (const FcSent& sent : SentOfType(16))
            out.push_back(Word(sent.msg, 8));
        return out;
    }
};

TEST_F(FcSrvWindowTest, FastRoundTripsDoubleSlowOnesHalve) {
    Current();
    for (int k = 0; k < 3; ++k)
        RoundTrip(10000);
    // Three fast samples change nothing; the fourth in a row doubles the window.
    EXPECT_EQ(State().modeWindow[0], 16384u);
    RoundTrip(10000);
    EXPECT_EQ(State().modeWindow[0], 32768u);
    for (int k = 0; k < 8; ++k)
        RoundTrip(0);
    EXPECT_EQ(State().modeWindow[0], 32768u) << "never above 32,768";
    // Four slow samples halve the window once. Going from 32,768 to 512 takes six halvings, or 24
    // samples, and the other eight test the lower limit.
    for (int k = 0; k < 4 * 8; ++k)
        RoundTrip(20000);
    EXPECT_EQ(State().modeWindow[0], 512u) << "never below 512";
    // One message for each change: one doubling and six halvings. Samples that meet either limit
    // send nothing.
    EXPECT_EQ(Advertised(), (std::vector<uint32_t>{32768, 16384, 8192, 4096, 2048, 1024, 512}));
    for (const FcSent& sent : SentOfType(16)) {
        EXPECT_EQ(sent.msg.size(), 12u);
        EXPECT_EQ(Word(sent.msg, 4), 4u);
    }
}

TEST_F(FcSrvWindowTest, MiddleSampleResetsBothStreaks) {
    Current();
    for (int k = 0; k < 3; ++k)
        RoundTrip(100);
    // 15,000 ms is neither fast nor slow. It clears the three fast samples before it, so the next
    // three do not add up to four.
    RoundTrip(15000);
    for (int k = 0; k < 3; ++k)
        RoundTrip(100);
    EXPECT_EQ(State().modeWindow[0], 16384u);
    RoundTrip(100);
    EXPECT_EQ(State().modeWindow[0], 32768u);
    // Three slow samples, one fast one and three slow ones: six slow in all but never four in a
    // row, so the window keeps its size.
    for (int k = 0; k < 3; ++k)
        RoundTrip(25000);
    RoundTrip(100); // a fast sample after slow ones resets too
    for (int k = 0; k < 3; ++k)
        RoundTrip(25000);
    EXPECT_EQ(State().modeWindow[0], 32768u);
}

TEST_F(FcSrvWindowTest, ModeOneAdvertisesItsWindowAndUsesItsThreshold) {
    Current();
    FcSrvSetMode(1);
    // Switching the mode announces that mode's window at once, without waiting for a round trip.
    EXPECT_EQ(Advertised(), (std::vector<uint32_t>{512}));
    for (int k = 0; k < 4; ++k)
        RoundTrip(500);
    EXPECT_EQ(State().modeWindow[1], 1024u);
    // Each mode keeps a window of its own, so the samples taken in mode 1 leave mode 0 at 16,384,
    // and that is what the switch back announces.
    EXPECT_EQ(State().modeWindow[0], 16384u);
    FcSrvSetMode(0);
    EXPECT_EQ(Advertised(), (std::vector<uint32_t>{512, 1024, 16384}));
}

// ---- acknowledgements ------------------------------------------------------------------------

TEST_F(FcSrvTest, WithRequestsActiveAcknowledgementsWaitForTheWindow) {
    Current();
    FcSrvSetRequestsActive(true);
    const FileBytes file(20000, 0x5A);
    ASSERT_TRUE(Feed(Host(0), FilePeerHeader(0xF1, 0x77, 20000, 20000, 9)));
    uint32_t sentData = 0;
    // Pieces of 1,000 bytes: 16 of them make 16,000, still short of the window of 16,384, and the
    // seventeenth goes past it and brings the acknowledgement.
    for (uint32_t at = 0; at < file.size(); at += 1000) {
        ASSERT_TRUE(Feed(Host(0), FilePeerMessage(0xF1, 6, FileBytes(file.begin() + at, file.begin() + at + 1000))));
        sentData += 1000;
        EXPECT_EQ(SentOfType(7).size(), sentData >= 16384 ? 1u : 0u) << sentData;
    }
    // The last 3,000 bytes stay below a window, so even the end of the file sends no second
    // acknowledgement while requests are active.
    ASSERT_EQ(SentOfType(7).size(), 1u);
    EXPECT_EQ(Word(SentOfType(7)[0].msg, 4), 17000u);
    EXPECT_EQ(State().sendSeq, 0xF2u) << "an acknowledgement after a full window starts a round trip";
    ASSERT_EQ(s_files.size(), 1u);
    EXPECT_EQ(s_files[0].data, file);
    EXPECT_EQ(s_files[0].fileId, 0x77u);
    EXPECT_EQ(s_files[0].crc, 9u);
}

TEST_F(FcSrvTest, WithoutRequestsTheCompletingMessageIsAcknowledgedAtOnce) {
    Current();
    ASSERT_TRUE(Feed(Host(0), FilePeerHeader(0xF1, 0x77, 3000, 3000, 9)));
    ASSERT_TRUE(Feed(Host(0), FilePeerMessage(0xF1, 6, FileBytes(1000, 1))));
    ASSERT_TRUE(Feed(Host(0), FilePeerMessage(0xF1, 6, FileBytes(1000, 2))));
    EXPECT_TRUE(SentOfType(7).empty());
    ASSERT_TRUE(Feed(Host(0), FilePeerMessage(0xF1, 6, FileBytes(1000, 3))));
    ASSERT_EQ(SentOfType(7).size(), 1u);
    // One acknowledgement covers the whole 3,000 bytes, including the first two pieces that were
    // held back.
    EXPECT_EQ(Word(SentOfType(7)[0].msg, 4), 3000u);
    EXPECT_EQ(State().sendSeq, 0xF1u) << "no round trip";
}

TEST_F(FcSrvTest, RequestCarriesPendingAcknowledgementInTheSameSend) {
    Current();
    FcSrvSetRequestsActive(true);
    ASSERT_TRUE(Feed(Host(0), FilePeerHeader(0xF1, 0x77, 3000, 3000, 9)));
    ASSERT_TRUE(Feed(Host(0), FilePeerMessage(0xF1, 6, FileBytes(1000, 1))));
    // Cleared so that only the send made by the request below is counted.
    s_sendSizes.clear();
    const FcDepPair pairs[2] = {{0x10, 0}, {0x11, 0x8000000F}};
    FcSrvSendRequests(2, pairs);
    // One entry with the value 2: both messages left in a single send.
    ASSERT_EQ(s_sendSizes, (std::vector<size_t>{2}));
    std::vector<FcSent> sent;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        sent.assign(s_sent.end() - 2, s_sent.end());
    }
    // The acknowledgement goes first, and both messages carry the new sequence 0xF2, since the
    // request starts a round trip.
    EXPECT_EQ(sent[0].msg, FilePeerMessage(0xF2, 7, FilePeerWords({1000})));
    EXPECT_EQ(sent[1].msg, FilePeerMessage(0xF2, 3, FilePeerWords({0x10, 0, 0x11, 0x8000000F})));
    EXPECT_EQ(State().unacked, 0u);
}

// ---- receiving -------------------------------------------------------------------------------

TEST_F(FcSrvTest, LongMessageSplitAtEveryOffsetIsDispatchedOnce) {
    // 2,057 bytes of data, so the message is longer than 1,460 bytes and cannot be handled as a
    // single short one.
    FileBytes file(1461 - 4 + 600);
    for (size_t k = 0; k < file.size(); ++k)
        file[k] = (uint8_t)(k * 7);
    const FileBytes wire = FilePeerMessage(0xF1, 6, file);
    // Both parts always hold at least one byte. Cuts 1 to 3 fall inside the 4-byte header, where
    // the size may not be known yet.
    for (size_t cut = 1; cut < wire.size(); ++cut) {
        Current();
        ASSERT_TRUE(Feed(Host(0), FilePeerHeader(0xF1, 0x42, (uint32_t)file.size(), (uint32_t)file.size(), 1)));
        ASSERT_TRUE(Feed(Host(0), FileBytes(wire.begin(), wire.begin() + cut)));
        // A first part must not hand over a file, not even when only the last byte is missing.
        ASSERT_TRUE(s_files.empty()) << cut;
        ASSERT_TRUE(Feed(Host(0), FileBytes(wire.begin() + cut, wire.end())));
        ASSERT_EQ(s_files.size(), 1u) << cut;
        ASSERT_EQ(s_files[0].data, file) << cut;
        s_files.clear();
        FcSrvTestReset();
    }
}

struct DropCase {
    const char* name;
    // Empty when the bad message needs no preparation. Where a file header is given, the error
    // must also end the open transfer.
    FileBytes lead; // fed first, accepted
    FileBytes bad;
};

TEST_F(FcSrvTest, ProtocolErrorsDropTheConnection) {
    const FileBytes header = FilePeerHeader(0xF1, 0x42, 100, 100, 1);
    FileBytes huge = FilePeerMessage(0xF1, 6, {});
    // 32,773 is 0x8005, stored low byte first as 0x05, 0x80. Only the four header bytes are fed,
    // so the drop has to come from the size field and not from data that arrives later.
    huge[2] = (uint8_t)32773;
    huge[3] = (uint8_t)(32773 >> 8);
    // 66,060,289 is 63 x 1,048,576 + 1. The sizes are tried one at a time, with the other one
    // valid, so each row tests a single check.
    const std::vector<DropCase> cases = {
        {"sequence two ahead", {}, FilePeerMessage(0xF3, 9, {})},
        {"sequence behind", {}, FilePeerMessage(0xF0, 9, {})},
        {"size 3", {}, {0xF1, 9, 3, 0}},
        {"size 32,773", {}, huge},
        {"type 16", {}, FilePeerMessage(0xF1, 16, FilePeerWords({4, 512}))},
        {"type 255", {}, FilePeerMessage(0xF1, 255, {})},
        {"unknown type 4", {}, FilePeerMessage(0xF1, 4, {})},
        {"short no-action message", {}, FilePeerMessage(0xF1, 1, {})},
        {"short header", {}, FilePeerMessage(0xF1, 5, FilePeerWords({1, 2, 3}))},
        {"second header", header, header},
        {"header size 0", {}, FilePeerHeader(0xF1, 0x42, 0, 100, 1)},
        {"header compressed 0", {}, FilePeerHeader(0xF1, 0x42, 100, 0, 1)},
        {"header size 66,060,289", {}, FilePeerHeader(0xF1, 0x42, 66060289, 100, 1)},
        {"header compressed 66,060,289", {}, FilePeerHeader(0xF1, 0x42, 100, 66060289, 1)},
        {"data without a header", {}, FilePeerMessage(0xF1, 6, {1})},
        {"data beyond the file", header, FilePeerMessage(0xF1, 6, FileBytes(101, 1))},
        {"empty data", header, FilePeerMessage(0xF1, 6, {})},
        {"short cancel acknowledgement", {}, FilePeerMessage(0xF1, 15, {})},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        Current();
        // Cleared after Current, so that the one call left at the end is the notice of the loss.
        s_ready.clear();
        if (!c.lead.empty()) {
            ASSERT_TRUE(Feed(Host(0), c.lead));
        }
        EXPECT_FALSE(Feed(Host(0), c.bad));
        EXPECT_FALSE(State().hasCurrent);
        // An open transfer goes with its connection; the file id returns to 0.
        EXPECT_EQ(State().transferFileId, 0u);
        ASSERT_EQ(s_ready.size(), 1u);
        EXPECT_EQ(s_ready[0].programId, 0u);
        EXPECT_EQ(s_ready[0].depsId, 0u);
        FcSrvTestReset();
    }
}

// A refused header's log line names the size that is wrong, not its sound partner.
TEST_F(FcSrvTest, ARefusedHeaderLogsTheSizeThatIsWrong) {
    const struct {
        uint32_t output, compressed;
        const char* kind;
        const char* value;
    } cases[] = {
        {66060289, 100, "header output size", ", 0x3f00001)"},
        {0, 100, "header output size", ", 0)"},
        {100, 66060290, "header compressed size", ", 0x3f00002)"},
        {100, 0, "header compressed size", ", 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The log keeps the lines of earlier rows, so each row counts before and after and expects
        // exactly one more.
        const size_t kinds = m_log.Count(c.kind), values = m_log.Count(c.value);
        Current();
        EXPECT_FALSE(Feed(Host(0), FilePeerHeader(0xF1, 0x42, c.output, c.compressed, 1)));
        EXPECT_EQ(m_log.Count(c.kind), kinds + 1) << m_log.Text();
        EXPECT_EQ(m_log.Count(c.value), values + 1) << m_log.Text();
        FcSrvTestReset();
    }
}

TEST_F(FcSrvTest, RefusedFileDropsTheConnection) {
    Current();
    // The receiver turns the file down. It is still handed over once, and the refusal reaches Feed
    // as a failure that drops the server.
    s_accept = false;
    ASSERT_TRUE(Feed(Host(0), FilePeerHeader(0xF1, 0x42, 10, 10, 1)));
    EXPECT_FALSE(Feed(Host(0), FilePeerMessage(0xF1, 6, FileBytes(10, 1))));
    ASSERT_EQ(s_files.size(), 1u);
    EXPECT_FALSE(State().hasCurrent);
}

TEST_F(FcSrvTest, ServerNotCurrentIsDroppedWithoutTouchingTheTransfer) {
    Current(Host(0));
    ASSERT_TRUE(Feed(Host(0), FilePeerHeader(0xF1, 0x42, 100, 100, 1)));
    // A file header, file data and a cancel acknowledgement: messages that only the current server
    // may send.
    const std::vector<FileBytes> bad = {
        FilePeerHeader(0xF1, 0x43, 10, 10, 1),
        FilePeerMessage(0xF1, 6, {1}),
        FilePeerMessage(0xF1, 15, FilePeerWords({0})),
    };
    for (const FileBytes& msg : bad) {
        // Attached anew for each message, because the one before cost this server its connection.
        Attach(Host(1), 1, 500);
        ASSERT_TRUE(Hello(Host(1))); // slower: stays a bystander
        s_ready.clear();
        EXPECT_FALSE(Feed(Host(1), msg));
        EXPECT_EQ(State().currentAddress, Host(0));
        // The transfer open on the current server must come through with its file id unchanged.
        EXPECT_EQ(State().transferFileId, 0x42u);
        EXPECT_TRUE(s_ready.empty());
    }
}

TEST_F(FcSrvTest, CancelAcknowledgementReachesTheApi) {
    Current();
    ASSERT_TRUE(Feed(Host(0), FilePeerMessage(0xF1, 15, FilePeerWords({0x1234}))));
    EXPECT_EQ(s_cancelAcks, (std::vector<uint32_t>{0x1234}));
    FcSrvSendCancel();
    ASSERT_EQ(SentOfType(15).size(), 1u);
    // The client's cancel is the bare 4-byte header; only the server's acknowledgement, of the
    // same type, carries a file id.
    EXPECT_EQ(SentOfType(15)[0].msg.size(), 4u);
}

TEST_F(FcSrvTest, ProgressCountsTheTransferAndEveryDataByte) {
    Current();
    ASSERT_TRUE(Feed(Host(0), FilePeerHeader(0xF1, 0x42, 100, 50, 1)));
    ASSERT_TRUE(Feed(Host(0), FilePeerMessage(0xF1, 6, FileBytes(20, 1))));
    FileCliProgress progress;
    FcSrvGetProgress(&progress);
    EXPECT_EQ(progress.transferBytes, 20u);
    // The total is the compressed size from the header, 50, and not the output size of 100, since
    // progress counts the bytes that travel.
    EXPECT_EQ(progress.transferTotal, 50u);
    EXPECT_EQ(progress.totalDataBytes, 20u);
    // 20 + 30 bytes complete the file. The transfer's own counters go back to 0, while the count
    // of data bytes runs on at 50.
    ASSERT_TRUE(Feed(Host(0), FilePeerMessage(0xF1, 6, FileBytes(30, 1))));
    FcSrvGetProgress(&progress);
    EXPECT_EQ(progress.transferBytes, 0u);
    EXPECT_EQ(progress.transferTotal, 0u);
    EXPECT_EQ(progress.totalDataBytes, 50u);
}

// ---- timers ----------------------------------------------------------------------------------

TEST_F(FcSrvTest, KeepAliveAfterFiveMinutesOfSilence) {
    Current();
    Advance(299999);
    FcSrvTestTick();
    EXPECT_TRUE(SentOfType(8).empty());
    // 299,999 + 1 ms: the keep-alive is due at exactly 300,000 ms.
    Advance(1);
    FcSrvTestTick();
    ASSERT_EQ(SentOfType(8).size(), 1u);
    EXPECT_EQ(SentOfType(8)[0].msg.size(), 4u);
    EXPECT_TRUE(State().hasCurrent);
}

TEST_F(FcSrvTest, SilentCurrentServerIsDroppedAfterTheIdleLimit) {
    const struct {
        bool active;
        uint32_t limit;
    } cases[] = {{true, 30000}, {false, 360000}};
    // Both limits are met exactly: one millisecond less keeps the server. In the longer case the
    // keep-alive falls due before the limit, but sending it does not restart the idle time; only
    // data from the server does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        Current();
        FcSrvSetRequestsActive(c.active);
        Advance(c.limit - 1);
        FcSrvTestTick();
        EXPECT_TRUE(State().hasCurrent);
        Advance(1);
        FcSrvTestTick();
        EXPECT_FALSE(State().hasCurrent);
        FcSrvSetRequestsActive(false);
        FcSrvTestReset();
    }
}

TEST_F(FcSrvTest, StateFollowsTheTable) {
    // An empty table reads as a connect failure, and one attached server without a hello as
    // connecting.
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECT_FAILURE);
    Attach(Host(0), 0, 300);
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTING);
    // Although 300 ms is slow, no other data centre has an attempt under way, so this server
    // becomes current without a wait.
    ASSERT_TRUE(Hello(Host(0)));
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED);
}

} // namespace

} // namespace FcSrvTestLocal
