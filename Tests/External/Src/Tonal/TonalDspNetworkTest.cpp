// The DSP unit network: edits, queued edits, passes, parameters and defaults.
#include "Tests/External/Src/Tonal/TonalDspFixture.h"

#include <cmath>

namespace TonalDspNetworkTestLocal {

using namespace Tonal;

namespace {

// One call of the diagnostic callback, kept with its arguments as they came in.
struct Diag {
    SystemI* system;
    int kind;
    void* a;
    void* b;
};
// Outlives the single test, so a test clears it before it installs recordDiag.
std::vector<Diag> s_diags;
int recordDiag(SystemI* system, int kind, void* a, void* b) {
    s_diags.push_back({system, kind, a, b});
    return 0;
}

// Looks at direct inputs only, not further upstream. It goes through inputsOf, so queued edits do
// not count until they are flushed.
bool linked(DSPI* reader, DSPI* input) {
    for (DSPI* in : TonalDspTest::inputsOf(reader))
        if (in == input)
            return true;
    return false;
}

} // namespace

using TonalDspEdits = TonalDspTest;

// ---- edits ------------------------------------------------------------------------------------

TEST_F(TonalDspEdits, CycleIsRefusedReportedAndLeavesTheNetwork) {
    DSPI* top = sink("top");
    DSPI* a = sink("a");
    DSPI* b = sink("b");
    // Builds the chain head <- top <- a <- b, where the arrow points from the input to its reader.
    ASSERT_EQ(TONAL_OK, m_head->connect(top, true, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, top->connect(a, true, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, a->connect(b, true, nullptr, nullptr, true));
    s_diags.clear();
    gGlobal->callback = recordDiag;

    // b would read top, which already reads b by way of a, closing the loop top <- a <- b <- top.
    EXPECT_EQ(TONAL_ERR_DSP_CONNECTION, b->connect(top, true, nullptr, nullptr, true));
    ASSERT_EQ(1u, s_diags.size());
    EXPECT_EQ(m_system, s_diags[0].system);
    EXPECT_EQ(TONAL_DIAG_DSP_CYCLE, s_diags[0].kind);
    // The report names the reader first and then the input it asked for.
    EXPECT_EQ((void*)b, s_diags[0].a);
    EXPECT_EQ((void*)top, s_diags[0].b);
    // The refused link must leave no trace on either side: b gains no input and top still feeds
    // the head alone.
    EXPECT_TRUE(inputsOf(b).empty());
    EXPECT_EQ(std::vector<DSPI*>{m_head}, outputsOf(top));
    // A unit is its own upstream too.
    EXPECT_EQ(TONAL_ERR_DSP_CONNECTION, b->connect(b, true, nullptr, nullptr, true));
    EXPECT_EQ(2u, s_diags.size());

    // Queued: refused at the flush, and its connection goes back to the pool.
    DSPConnectionI* c = nullptr;
    // The call succeeds although a already reads b, because a queued connect is checked for cycles
    // at the flush. The connection is handed out now, so its return to the pool can be followed.
    ASSERT_EQ(TONAL_OK, b->connectQueued(a, true, nullptr, &c));
    m_system->flushDSPRequests(true);
    EXPECT_TRUE(inputsOf(b).empty());
    EXPECT_TRUE(onFreeList(m_system->m_connectionPool, c));
    // The refusal inside the flush is reported as well, making three reports with the two
    // immediate ones.
    EXPECT_EQ(3u, s_diags.size());
}

// Two rules are tried singly and then together: a resampler does not take an input that already
// feeds another unit, and a sound card unit cannot be an input at all.
TEST_F(TonalDspEdits, RefusedPairsGiveFourteen) {
    DSPI* resampler = sink("resampler", TONAL_DSP_CATEGORY_RESAMPLER);
    DSPI* card = sink("card", TONAL_DSP_CATEGORY_SOUNDCARD);
    DSPI* feeding = sink("feeding");
    DSPI* other = sink("other");
    // Gives `feeding` an output, which is what makes the resampler refuse it.
    ASSERT_EQ(TONAL_OK, other->connect(feeding, false, nullptr, nullptr, true));
    const struct {
        DSPI* reader;
        DSPI* input;
    } cases[] = {{resampler, feeding}, {other, card}, {resampler, card}};
    for (const auto& c : cases) {
        EXPECT_EQ(TONAL_ERR_DSP_CONNECTION, c.reader->connect(c.input, false, nullptr, nullptr, true));
        // Unlike a cycle, a pair of this kind is refused at the queueing call itself and not at
        // the flush.
        EXPECT_EQ(TONAL_ERR_DSP_CONNECTION, c.reader->connectQueued(c.input, false, nullptr, nullptr));
        EXPECT_FALSE(linked(c.reader, c.input));
    }
    // A unit without outputs may feed a resampler.
    DSPI* free = sink("free");
    EXPECT_EQ(TONAL_OK, resampler->connect(free, false, nullptr, nullptr, true));
}

TEST_F(TonalDspEdits, DisconnectAndConnectionLookupErrors) {
    DSPI* a = sink("a");
    DSPI* b = sink("b");
    // The head has no inputs yet, so there is no link to take away.
    EXPECT_EQ(TONAL_ERR_DSP_NOT_FOUND, m_head->disconnect(a, nullptr, true));
    DSPI* unit = nullptr;
    DSPConnectionI* c = nullptr;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_head->getInputConnection(0, &unit, &c, true)); // empty, index test first
    // Index 0 is already past the end of an empty list, but -1 is not, so it gets beyond the index
    // test and ends in a different error.
    EXPECT_EQ(TONAL_ERR_INTERNAL, m_head->getInputConnection(-1, &unit, &c, true));
    EXPECT_EQ(TONAL_ERR_INTERNAL, m_head->getOutputConnection(-1, &unit, &c, true));
    ASSERT_EQ(TONAL_OK, m_head->connect(a, false, nullptr, nullptr, true));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_head->getInputConnection(1, &unit, &c, true));
    // With one input present, the same -1 gives the parameter error instead of the internal one.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_head->getInputConnection(-1, &unit, &c, true));
    // The unit pointer may be null when the caller wants the connection alone.
    ASSERT_EQ(TONAL_OK, m_head->getInputConnection(0, nullptr, &c, true));
    // The names are seen from the connection: m_inputUnit is the unit that feeds it and
    // m_outputUnit the unit that reads from it.
    EXPECT_EQ(a, c->m_inputUnit);
    EXPECT_EQ(m_head, c->m_outputUnit);
    // b exists but is not among the head's inputs; having other inputs does not change the error.
    EXPECT_EQ(TONAL_ERR_DSP_NOT_FOUND, m_head->disconnect(b, nullptr, true));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_head->getInputCount(nullptr, true));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_head->getOutputCount(nullptr, true));
}

// A unit with one input and one output is cut out and its neighbours are linked to each other.
// With two inputs there is no single chain to close, so the links are just dropped.
TEST_F(TonalDspEdits, RemoveRejoinsASingleChainAndOtherwiseDisconnects) {
    DSPI* mid = sink("mid");
    DSPI* g = generator(1);
    ASSERT_EQ(TONAL_OK, m_head->connect(mid, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, mid->connect(g, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, mid->remove(true));
    // head <- mid <- g has become head <- g.
    EXPECT_EQ(std::vector<DSPI*>{g}, inputsOf(m_head));
    EXPECT_TRUE(inputsOf(mid).empty());
    EXPECT_TRUE(outputsOf(mid).empty());
    // Removing a unit also makes it inactive, so it would have to be activated again before
    // further use.
    EXPECT_FALSE(mid->hasFlag(TONAL_DSP_FLAG_ACTIVE));

    DSPI* two = sink("two");
    DSPI* g2 = generator(2);
    ASSERT_EQ(TONAL_OK, m_head->connect(two, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, two->connect(g2, false, nullptr, nullptr, true));
    // mid has no links left from the first part and serves here as the second input of `two`.
    ASSERT_EQ(TONAL_OK, two->connect(mid, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, two->remove(true));
    EXPECT_TRUE(inputsOf(two).empty());
    EXPECT_TRUE(outputsOf(two).empty());
    // g2 is not handed over to the head, which keeps just the g it had before.
    EXPECT_TRUE(outputsOf(g2).empty());
    EXPECT_EQ(std::vector<DSPI*>{g}, inputsOf(m_head));
    EXPECT_EQ(TONAL_OK, two->remove(true)); // nothing left: nothing to do
}

TEST_F(TonalDspEdits, InsertQueuedImmediateAndRemoveOfTheInsertedUnit) {
    DSPI* g = generator(1);
    DSPI* ins = sink("inserted");
    // Starts inactive, so that the ACTIVE flag found after the flush can only come from the
    // insertion.
    ins->setActive(false);
    ASSERT_EQ(TONAL_OK, m_head->connect(g, false, nullptr, nullptr, true));

    // Index 0 names the input whose place is taken: head <- g is to become head <- inserted <- g.
    ASSERT_EQ(TONAL_OK, m_head->insertInputQueued(ins, 0, nullptr, nullptr));
    EXPECT_EQ(std::vector<DSPI*>{g}, inputsOf(m_head)); // not before the flush
    m_system->flushDSPRequests(true);
    EXPECT_EQ(std::vector<DSPI*>{ins}, inputsOf(m_head));
    EXPECT_EQ(std::vector<DSPI*>{g}, inputsOf(ins));
    EXPECT_TRUE(ins->hasFlag(TONAL_DSP_FLAG_INSERTED));
    EXPECT_TRUE(ins->hasFlag(TONAL_DSP_FLAG_ACTIVE));
    // The queued insertion resets the unit once when it is applied.
    EXPECT_EQ(1, info(ins)->resets);

    // Removing the inserted unit joins the chain again.
    ASSERT_EQ(TONAL_OK, ins->remove(true));
    EXPECT_EQ(std::vector<DSPI*>{g}, inputsOf(m_head));
    // The mark goes with the removal, so the immediate insertion below starts from an unmarked
    // unit.
    EXPECT_FALSE(ins->hasFlag(TONAL_DSP_FLAG_INSERTED));

    // Immediate: the same links, no mark.
    ASSERT_EQ(TONAL_OK, m_head->insertInput(ins, 0, nullptr, true));
    EXPECT_EQ(std::vector<DSPI*>{ins}, inputsOf(m_head));
    EXPECT_EQ(std::vector<DSPI*>{g}, inputsOf(ins));
    EXPECT_FALSE(ins->hasFlag(TONAL_DSP_FLAG_INSERTED));
    // Still the one reset from the flush: the immediate insertion neither marks the unit nor
    // resets it.
    EXPECT_EQ(1, info(ins)->resets);

    // An index past the inputs adds the unit as a further input.
    DSPI* extra = sink("extra");
    ASSERT_EQ(TONAL_OK, m_head->insertInput(extra, 5, nullptr, true));
    // The head has one input, so index 5 replaces nothing and `extra` is appended behind `ins`.
    EXPECT_EQ((std::vector<DSPI*>{ins, extra}), inputsOf(m_head));
}

TEST_F(TonalDspEdits, ReleaseLeavesNoConnectionAndReturnsThemToThePool) {
    DSPI* mid = sink("mid");
    DSPI* g1 = generator(1);
    DSPI* g2 = generator(2);
    DSPConnectionI *up = nullptr, *in1 = nullptr, *in2 = nullptr;
    // The three connections are kept so that their way back to the pool can be checked once the
    // unit is gone.
    ASSERT_EQ(TONAL_OK, m_head->connect(mid, false, nullptr, &up, true));
    ASSERT_EQ(TONAL_OK, mid->connect(g1, false, nullptr, &in1, true));
    ASSERT_EQ(TONAL_OK, mid->connect(g2, false, nullptr, &in2, true));
    releaseUnit(mid);
    EXPECT_TRUE(inputsOf(m_head).empty());
    EXPECT_TRUE(outputsOf(g1).empty());
    EXPECT_TRUE(outputsOf(g2).empty());
    // Reading these after the release is possible because the connections belong to the system's
    // pool and not to the released unit.
    for (DSPConnectionI* c : {up, in1, in2}) {
        EXPECT_TRUE(onFreeList(m_system->m_connectionPool, c));
        // A connection on the free list no longer names a feeding unit.
        EXPECT_EQ(nullptr, c->m_inputUnit);
    }
}

// A unit whose removal cannot re-join its chain (its input already feeds
// another unit, so the resampler refuses it) leaves a queued disconnect that
// names it: that request is served or dropped before the unit's memory goes.
TEST_F(TonalDspEdits, ReleaseFreesTheUnitOnlyAfterTheRequestsNamingIt) {
    // The first case leaves just the request made by the release itself; the second adds requests
    // that name the unit as an input and as a reader.
    struct Case {
        const char* what;
        bool queueMore; // further requests naming the unit wait when it goes
    } cases[] = {{"remove refused", false}, {"remove refused, more queued", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DSPI* resampler = sink("resampler", TONAL_DSP_CATEGORY_RESAMPLER);
        DSPI* mid = sink("mid");
        DSPI* g = generator(1);
        DSPI* other = sink("other");
        DSPI* later = sink("later");
        // Linked while mid still has no output, since the resampler would refuse it afterwards.
        ASSERT_EQ(TONAL_OK, resampler->connect(mid, false, nullptr, nullptr, true));
        ASSERT_EQ(TONAL_OK, mid->connect(g, false, nullptr, nullptr, true));
        // This second output of g is what blocks the re-join: when mid goes, the resampler cannot
        // take g over.
        ASSERT_EQ(TONAL_OK, other->connect(g, false, nullptr, nullptr, true));
        DSPConnectionI* queued = nullptr;
        if (c.queueMore) {
            // Here mid is the input of a waiting connect, and in the next request it is the reader
            // of a waiting disconnect.
            ASSERT_EQ(TONAL_OK, later->connectQueued(mid, false, nullptr, &queued));
            ASSERT_EQ(TONAL_OK, mid->disconnectQueued(later));
        }
        releaseUnit(mid);
        m_system->flushDSPRequests(true); // reads freed memory if a request still names mid
        EXPECT_TRUE(inputsOf(resampler).empty());
        // g must have lost its link to the freed mid and kept the one to `other`.
        EXPECT_EQ(std::vector<DSPI*>{other}, outputsOf(g));
        EXPECT_TRUE(inputsOf(later).empty());
        // mid->disconnectQueued(later) marks `later`. The mark has to go together with the
        // request, because a unit that keeps it is skipped by its readers.
        EXPECT_FALSE(later->hasFlag(TONAL_DSP_FLAG_DISCONNECTPENDING));
        // Without the extra requests `queued` is null and there is nothing to look up.
        EXPECT_TRUE(!queued || onFreeList(m_system->m_connectionPool, queued));
    }
}

// ---- queued edits ---------------------------------------------------------------------------

TEST_F(TonalDspEdits, EveryRequestKindWaitsForTheFlush) {
    DSPI* a = sink("a");
    DSPI* g = generator(1);
    DSPI* h = generator(2);
    // One request kind per row. `arrange` makes the links with immediate edits, `queue` adds the
    // request, and `applied` must be false before the flush and true after it.
    struct Case {
        const char* name;
        std::function<void()> arrange; // immediate edits before the queue
        std::function<void()> queue;
        std::function<bool()> applied;
    };
    const Case cases[] = {
        {"0 connect", [] {}, [&] { a->connectQueued(g, false, nullptr, nullptr); }, [&] { return linked(a, g); }},
        {"1 connect checked", [] {}, [&] { a->connectInput(g, nullptr); }, [&] { return linked(a, g); }},
        {"2 disconnect", [&] { a->connect(g, false, nullptr, nullptr, true); },
         [&] {
             // Naming an input puts the pending mark on that input, g, and not on the reader.
             a->disconnectQueued(g);
             EXPECT_TRUE(g->hasFlag(TONAL_DSP_FLAG_DISCONNECTPENDING));
         },
         [&] { return !linked(a, g) && !g->hasFlag(TONAL_DSP_FLAG_DISCONNECTPENDING); }},
        {"2 disconnect all", [&] { a->connect(g, false, nullptr, nullptr, true); },
         [&] {
             // With null all inputs are meant, and the mark goes on the reader itself.
             a->disconnectQueued(nullptr);
             EXPECT_TRUE(a->hasFlag(TONAL_DSP_FLAG_DISCONNECTPENDING));
         },
         [&] { return !linked(a, g) && !a->hasFlag(TONAL_DSP_FLAG_DISCONNECTPENDING); }},
        {"3 inputs",
         [&] {
             // Links on both sides of a, so the row can show that the inputs go while the output
             // to the head stays.
             a->connect(g, false, nullptr, nullptr, true);
             m_head->connect(a, false, nullptr, nullptr, true);
         },
         [&] { a->disconnectAllQueued(true, false); }, [&] { return inputsOf(a).empty() && linked(m_head, a); }},
        {"4 outputs",
         [&] {
             // The same links, but now the output must go and the input g must stay.
             a->connect(g, false, nullptr, nullptr, true);
             m_head->connect(a, false, nullptr, nullptr, true);
         },
         [&] { a->disconnectAllQueued(false, true); },
         [&] { return linked(a, g) && !linked(m_head, a) && !a->hasFlag(TONAL_DSP_FLAG_DISCONNECTPENDING); }},
        {"5 both",
         [&] {
             a->connect(g, false, nullptr, nullptr, true);
             m_head->connect(a, false, nullptr, nullptr, true);
         },
         [&] { a->disconnectAllQueued(true, true); },
         [&] { return !linked(a, g) && !linked(m_head, a) && !a->hasFlag(TONAL_DSP_FLAG_DISCONNECTPENDING); }},
        {"6 insert", [&] { a->connect(g, false, nullptr, nullptr, true); },
         [&] { a->insertInputQueued(h, 0, nullptr, nullptr); },
         [&] { return linked(a, h) && linked(h, g) && !linked(a, g); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        c.queue();
        // Guards against a row that proves nothing: the wanted state must not be there before the
        // flush.
        EXPECT_FALSE(c.applied());
        m_system->flushDSPRequests(true);
        EXPECT_TRUE(c.applied());
        // Takes the links away so that the next row starts from unconnected units.
        for (DSPI* u : {a, g, h, m_head})
            u->disconnect(nullptr, nullptr, true);
        // Row 6 leaves the inserted mark on h. A plain disconnect is not relied on to clear it, so
        // this is done by hand.
        h->clearFlag(TONAL_DSP_FLAG_INSERTED);
    }
    // Nothing queued: no-op.
    EXPECT_EQ(TONAL_OK, a->disconnectAllQueued(false, false));
}

TEST_F(TonalDspEdits, RequestsApplyInQueueOrder) {
    DSPI* a = sink("a");
    DSPI* g = generator(1);
    // Connect then disconnect: nothing remains.
    a->connectQueued(g, false, nullptr, nullptr);
    // Were this applied before the connect, the link would remain after the flush.
    a->disconnectQueued(g);
    m_system->flushDSPRequests(true);
    EXPECT_FALSE(linked(a, g));
    // Disconnect (of nothing) then connect: connected.
    a->disconnectQueued(g);
    // The disconnect ahead of it finds no link, and the flush still has to go on to this connect.
    a->connectQueued(g, false, nullptr, nullptr);
    m_system->flushDSPRequests(true);
    EXPECT_TRUE(linked(a, g));
}

TEST_F(TonalDspEdits, AFullQueueFlushesThePendingRequestsFirst) {
    DSPI* a = sink("a");
    DSPI* g = generator(1);
    // Has no links, so its requests fill the queue without changing the network.
    DSPI* idle = sink("idle");
    ASSERT_EQ(TONAL_OK, a->connectQueued(g, false, nullptr, nullptr));
    // Starts at 1 because the connect above already holds one place; after the loop the queue is
    // exactly full.
    for (int i = 1; i < TONAL_DSP_REQUESTS; ++i)
        ASSERT_EQ(TONAL_OK, idle->disconnectAllQueued(true, false));
    // A full queue alone does not cause a flush. It takes one more request.
    EXPECT_FALSE(linked(a, g));
    ASSERT_EQ(TONAL_OK, idle->disconnectAllQueued(true, false)); // the 1,025th
    EXPECT_TRUE(linked(a, g));
    EXPECT_FALSE(m_system->m_dspRequestPendingHead.isEmpty()); // the new one waits
}

namespace {
// The reset hook is a plain function pointer and cannot capture anything, so the units and the
// result pass through these statics.
DSPI* s_nestedReader;
DSPI* s_nestedInput;
bool s_nestedAppliedInside;
// Runs inside a flush, reached by way of testReset when the queued insertion resets its unit. It
// queues a connect, asks for a nested flush and notes whether the connect was applied by then.
void queueAndFlushFromReset(DSPI* unit) {
    SystemI* system = unit->m_system;
    s_nestedReader->connectQueued(s_nestedInput, false, nullptr, nullptr);
    system->flushDSPRequests(false); // already flushing: not entered again
    s_nestedAppliedInside = !TonalDspTest::inputsOf(s_nestedReader).empty();
}
} // namespace

TEST_F(TonalDspEdits, AFlushRunningIsNotEnteredAgain) {
    DSPI* ins = sink("inserted");
    s_nestedReader = sink("reader");
    s_nestedInput = generator(1);
    // Starts as true, so the test also fails if the hook is never run.
    s_nestedAppliedInside = true;
    info(ins)->onReset = queueAndFlushFromReset;
    // Queued and not immediate, because the immediate insertion does not reset the unit and the
    // hook would not run.
    ASSERT_EQ(TONAL_OK, m_head->insertInputQueued(ins, 0, nullptr, nullptr));
    m_system->flushDSPRequests(true);
    EXPECT_FALSE(s_nestedAppliedInside);
    // The request queued meanwhile is applied by the running flush.
    EXPECT_TRUE(linked(s_nestedReader, s_nestedInput));
}

// ---- passes ---------------------------------------------------------------------------------

using TonalDspPass = TonalDspTest;

TEST_F(TonalDspPass, UnitWithoutInputsOrCallbackGivesZeros) {
    DSPI* lone = sink("lone");
    float* result = nullptr;
    int rc = 0;
    std::vector<float> work;
    // 5 frames of 2 channels, a part of a block, give the 10 samples checked below.
    ASSERT_EQ(TONAL_OK, readUnit(lone, &result, &rc, work, 5, 2));
    EXPECT_EQ(2, rc);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(0.0f, result[i]) << i;
    // The unit also marks itself silent, besides writing the zeros.
    EXPECT_TRUE(lone->hasFlag(TONAL_DSP_FLAG_SILENT));
}

TEST_F(TonalDspPass, UnitWithTwoOutputsRunsOncePerPass) {
    DSPI* g = generator(4);
    DSPI* a = sink("a");
    DSPI* b = unit("b", TONAL_DSP_CATEGORY_FILTER, testEffectRead);
    ASSERT_EQ(TONAL_OK, m_head->connect(a, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, m_head->connect(b, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, a->connect(g, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, b->connect(g, false, nullptr, nullptr, true));

    std::vector<float> out = mix(kBlock);
    // Both a and b read g in this pass, but its callback runs for the first of them and the other
    // gets the kept result.
    EXPECT_EQ(1, info(g)->reads);
    for (float v : out)
        EXPECT_EQ(4.0f + 8.0f, v); // a passes 4 through, b doubles it

    // Directly: the second read answers from the cache with the same buffer and channels.
    float *first = nullptr, *second = nullptr;
    int rc1 = 0, rc2 = 0;
    std::vector<float> w1, w2;
    ASSERT_EQ(TONAL_OK, readUnit(g, &first, &rc1, w1));
    // Set by hand, as no pass is running. The flag is what makes the next read answer from the
    // kept result.
    g->setFlag(TONAL_DSP_FLAG_PROCESSED);
    ASSERT_EQ(TONAL_OK, readUnit(g, &second, &rc2, w2));
    // w2 is a different work buffer, so equal addresses show that the second read wrote nothing
    // new.
    EXPECT_EQ(first, second);
    EXPECT_EQ(rc1, rc2);
    // One read in the mix and one in the first direct read; the second direct read adds none.
    EXPECT_EQ(2, info(g)->reads);
    EXPECT_EQ(4.0f, second[0]);
}

TEST_F(TonalDspPass, SingleInputPassesThroughOrIsMixed) {
    // kPassed means the reader hands on its input's own buffer, kCopiedToOwn that it copies the
    // samples into its m_mixBuffer, and kMixed that it accumulates them there with the
    // connection's levels applied.
    enum Expect { kPassed, kCopiedToOwn, kMixed };
    const struct {
        const char* name;
        float volume;
        bool identityLevels;
        bool secondOutput;
        int fixedChannels; // the reader's callback fixes this channel count
        Expect expect;
    } cases[] = {
        {"unset levels", 1.0f, false, false, 0, kPassed},         {"identity levels", 1.0f, true, false, 0, kPassed},
        {"two outputs", 1.0f, false, true, 0, kCopiedToOwn},      {"volume 0.999", 0.999f, false, false, 0, kMixed},
        {"fixed channels differ", 1.0f, false, false, 1, kMixed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DSPI* g = generator(3);
        // Without a fixed count the reader is a plain sink. With one it needs a callback, whose
        // recorded input then shows which buffer it was given.
        DSPI* reader = c.fixedChannels ? unit("reader", 0, testEffectRead, c.fixedChannels) : sink("reader");
        ASSERT_EQ(TONAL_OK, m_head->connect(reader, false, nullptr, nullptr, true));
        DSPConnectionI* conn = nullptr;
        ASSERT_EQ(TONAL_OK, reader->connect(g, false, nullptr, &conn, true));
        // Levels that are set but change nothing must be treated like levels that were never set.
        if (c.identityLevels) {
            conn->setIdentityLevels();
            conn->m_levelsSet = 1;
        }
        conn->m_volume = c.volume;
        DSPI* other = nullptr;
        // The head already reads this unit, so `other` gives it a second output, and it may then
        // no longer hand on its input's buffer.
        if (c.secondOutput) {
            other = sink("other");
            ASSERT_EQ(TONAL_OK, other->connect(reader, false, nullptr, nullptr, true));
        }
        const unsigned int frames = kBlock;
        float* result = nullptr;
        int rc = 0;
        std::vector<float> work;
        ASSERT_EQ(TONAL_OK, readUnit(reader, &result, &rc, work, frames));
        // A callback writes its own output, so for that case the buffer to judge is the one it
        // read from.
        float* seen = c.fixedChannels ? info(reader)->lastIn : result;
        switch (c.expect) {
            case kPassed:
                // Compares addresses and not just samples: equal values alone would not rule out a
                // copy.
                EXPECT_EQ(info(g)->lastOut, seen);
                EXPECT_EQ(3.0f, seen[0]);
                break;
            case kCopiedToOwn:
                EXPECT_NE(info(g)->lastOut, seen);
                EXPECT_EQ(reader->m_mixBuffer, seen);
                // The last sample, index 2 * 16 - 1 = 31, shows that the copy covers the whole
                // block.
                EXPECT_EQ(3.0f, seen[2 * frames - 1]);
                break;
            case kMixed:
                EXPECT_NE(info(g)->lastOut, seen);
                EXPECT_EQ(reader->m_mixBuffer, seen);
                // Mixing fills in the connection's levels when they were not set before.
                EXPECT_EQ(1, conn->m_levelsSet);
                break;
        }
        if (c.fixedChannels) {
            EXPECT_EQ(c.fixedChannels, rc);
            // The generator's 3 stands in both channels, and the one-channel callback returns 3 +
            // 3 = 6.
            EXPECT_EQ(6.0f, result[0]); // both channels summed into one
        }
        m_head->disconnect(nullptr, nullptr, true);
        reader->disconnect(nullptr, nullptr, true);
        m_head->clearProcessed();
    }
}

TEST_F(TonalDspPass, MixedInputAtVolumeBelowOneGlidesToItsLevel) {
    // The check needs frames 64 to 127 in a single pass, which the fixture's 16 frames do not
    // hold, so the network is closed and set up again with a longer block.
    m_system->m_dspBlockLength = 128;
    m_system->closeDSPNetwork();
    ASSERT_EQ(TONAL_OK, m_system->initDSPNetwork(8));
    DSPI* reader = sink("reader");
    DSPI* g = generator(1);
    ASSERT_EQ(TONAL_OK, m_head->connect(reader, false, nullptr, nullptr, true));
    DSPConnectionI* conn = nullptr;
    ASSERT_EQ(TONAL_OK, reader->connect(g, false, nullptr, &conn, true));
    conn->m_volume = 0.999f;
    std::vector<float> out = mix(128);
    // The level starts from 0 and rises to the volume, so the first frame is silent.
    EXPECT_EQ(0.0f, out[0]);
    // The glide must be over by frame 64 and then stay exactly on the volume; the left channel
    // stands for both.
    for (unsigned int f = 64; f < 128; ++f)
        EXPECT_EQ(0.999f, out[f * 2]) << f;
}

TEST_F(TonalDspPass, SkippedInputsGiveSilenceAndClearTheAccumulation) {
    // Three separate states that make a reader leave an input out. In each one the input's
    // callback must not run at all.
    const struct {
        const char* name;
        std::function<void(DSPI*)> skip;
    } cases[] = {
        {"inactive", [](DSPI* u) { u->setActive(false); }},
        {"finished", [](DSPI* u) { u->setFlag(TONAL_DSP_FLAG_FINISHED); }},
        {"disconnect pending", [](DSPI* u) { u->setFlag(TONAL_DSP_FLAG_DISCONNECTPENDING); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DSPI* reader = sink("reader");
        DSPI* skipped = generator(64);
        ASSERT_EQ(TONAL_OK, m_head->connect(reader, false, nullptr, nullptr, true));
        ASSERT_EQ(TONAL_OK, reader->connect(skipped, false, nullptr, nullptr, true));
        c.skip(skipped);
        // Stale data in the buffer the reader accumulates in.
        for (unsigned int i = 0; i < m_system->dspBufferFloats(); ++i)
            reader->m_mixBuffer[i] = 99.0f;
        // If the reader did not clear its buffer when nothing is mixed in, the 99s would come out
        // here.
        std::vector<float> out = mix(kBlock);
        for (float v : out)
            EXPECT_EQ(0.0f, v);
        EXPECT_EQ(0, info(skipped)->reads);

        // As the first of two inputs it leaves exactly what the second gives.
        DSPI* g = generator(2);
        // Linked after the skipped unit, so it comes second. The reader must not take it for
        // granted that the first input has already overwritten the buffer.
        ASSERT_EQ(TONAL_OK, reader->connect(g, false, nullptr, nullptr, true));
        // Stale again, since the mix above has overwritten the first filling.
        for (unsigned int i = 0; i < m_system->dspBufferFloats(); ++i)
            reader->m_mixBuffer[i] = 99.0f;
        out = mix(kBlock);
        for (float v : out)
            EXPECT_EQ(2.0f, v);
        // The head keeps reading this reader in later rows; without its inputs it adds only
        // silence to their sums.
        reader->disconnect(nullptr, nullptr, true);
    }
}

TEST_F(TonalDspPass, FailingInputEndsTheWalkButTheCallbackRuns) {
    DSPI* reader = unit("reader", 0, testEffectRead);
    DSPI* failing = sink("failing", TONAL_DSP_CATEGORY_WAVETABLE); // a wavetable without a sound: 37
    DSPI* g = generator(5);
    ASSERT_EQ(TONAL_OK, m_head->connect(reader, false, nullptr, nullptr, true));
    // Linked before g, so the failure comes first in the walk.
    ASSERT_EQ(TONAL_OK, reader->connect(failing, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, reader->connect(g, false, nullptr, nullptr, true));
    float* result = nullptr;
    int rc = 0;
    std::vector<float> work;
    // The input's error is what the read returns, even though the reader's own callback returns
    // TONAL_OK.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, readUnit(reader, &result, &rc, work));
    // The walk stopped at the failing input, so g was not reached.
    EXPECT_EQ(0, info(g)->reads);
    EXPECT_EQ(1, info(reader)->reads);
    // The callback ran on a cleared buffer, and doubling zeros gives zero.
    EXPECT_EQ(0.0f, result[0]);
}

TEST_F(TonalDspPass, BypassSkipsTheCallback) {
    DSPI* effect = unit("effect", 0, testEffectRead);
    DSPI* g = generator(3);
    ASSERT_EQ(TONAL_OK, m_head->connect(effect, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, effect->connect(g, false, nullptr, nullptr, true));
    // The effect doubles the generator's 3.
    EXPECT_EQ(6.0f, mix(kBlock)[0]);
    effect->setBypass(true);
    // Bypassed, the input comes through unchanged instead of turning silent.
    EXPECT_EQ(3.0f, mix(kBlock)[0]);
    EXPECT_EQ(1, info(effect)->reads);
}

TEST_F(TonalDspPass, FinishByteTakesEffectAtClearProcessed) {
    DSPI* g = generator(1);
    ASSERT_EQ(TONAL_OK, m_head->connect(g, false, nullptr, nullptr, true));
    // Without the lock the wish is only noted, and the flag follows when the pass is cleared.
    ASSERT_EQ(TONAL_OK, g->setFinished(true, false));
    EXPECT_FALSE(g->hasFlag(TONAL_DSP_FLAG_FINISHED));
    EXPECT_EQ(1.0f, mix(kBlock)[0]); // still read in this pass; the pass ends with clearProcessed
    EXPECT_TRUE(g->hasFlag(TONAL_DSP_FLAG_FINISHED));
    EXPECT_EQ(0.0f, mix(kBlock)[0]);
    ASSERT_EQ(TONAL_OK, g->setFinished(false, false));
    // Taking the finish back does not wait for the end of a pass: the very next mix hears the unit
    // again.
    EXPECT_EQ(1.0f, mix(kBlock)[0]);
    ASSERT_EQ(TONAL_OK, g->setFinished(true, true)); // with lock: at once
    EXPECT_TRUE(g->hasFlag(TONAL_DSP_FLAG_FINISHED));
}

TEST_F(TonalDspPass, DeepNetworkWithSiblingsSumsLikeTheHandSum) {
    // head <- A1 <- B1 <- C1 <- {g0, g1}
    //             <- B1 <- C2 <- g2
    //       A1 <- B2 <- g3, g7
    //       A2 <- {g4, B3 <- C3 <- {g5, g6}}, g7 (g7 feeds two units)
    DSPI* a1 = sink("A1");
    DSPI* a2 = sink("A2");
    DSPI* b1 = sink("B1");
    DSPI* b2 = unit("B2", 0, testEffectRead); // doubles
    DSPI* b3 = sink("B3");
    DSPI* c1 = sink("C1");
    DSPI* c2 = sink("C2");
    DSPI* c3 = sink("C3");
    DSPI* g[8];
    // Generator i writes 2^i, from 1 to 128, so an input that is lost or counted twice changes the
    // sum in a way that points to it.
    for (int i = 0; i < 8; ++i)
        g[i] = generator((float)(1 << i));
    const std::pair<DSPI*, DSPI*> links[] = {
        {m_head, a1}, {m_head, a2}, {a1, b1},   {a1, b2}, {b1, c1}, {b1, c2},   {c1, g[0]}, {c1, g[1]}, {c2, g[2]},
        {b2, g[3]},   {b2, g[7]},   {a2, g[4]}, {a2, b3}, {b3, c3}, {c3, g[5]}, {c3, g[6]}, {a2, g[7]},
    };
    for (const auto& l : links)
        ASSERT_EQ(TONAL_OK, l.first->connect(l.second, true, nullptr, nullptr, true));
    // Counted from the head at 0: A2 is 1, B3 is 2, C3 is 3 and g5 is 4.
    EXPECT_EQ(4, g[5]->m_treeLevel);
    // Comes to 519: 7 by way of B1, 272 by way of B2, which doubles 8 + 128, then 16, 96 and 128
    // by way of A2. These are small whole numbers, so the float comparison is exact.
    const float expected = 1 + 2 + 4 + 2 * (8 + 128) + 16 + 32 + 64 + 128;
    // Three passes of a block each, with a part block at the end.
    std::vector<float> out = mix(3 * kBlock + 5);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(expected, out[i]) << i;
    // 53 frames in blocks of 16 take four passes, and g7 runs once in each although both B2 and A2
    // read it.
    EXPECT_EQ(4, info(g[7])->reads);
}

TEST_F(TonalDspPass, HistoryRingWrapsAtItsLength) {
    // The cast relies on the factory making a DSPFilter for the filter category, which is the
    // default in sink().
    auto* filter = static_cast<DSPFilter*>(sink("history"));
    DSPI* g = generator(0);
    info(g)->counting = true;
    ASSERT_EQ(TONAL_OK, m_head->connect(filter, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, filter->connect(g, false, nullptr, nullptr, true));
    ASSERT_EQ(TONAL_OK, filter->startHistory(5));
    // Longer than the ring, so a single write already has to wrap or drop its oldest frames.
    mix(9); // one pass of 9 frames: 0...8
    for (int i = 0; i < 2; ++i)
        mix(3); // 9...11, 12...14
    float* buffer = nullptr;
    // Starts at 99, outside the ring, so a position that was not written would be noticed.
    unsigned int position = 99, length = 0;
    filter->getHistory(&buffer, &position, &length);
    EXPECT_EQ(5u, length);
    // 9 + 3 + 3 = 15 frames, and 15 modulo 5 is 0. The position is where the next frame goes,
    // which is also where the oldest one stands.
    EXPECT_EQ(0u, position); // 15 frames into a ring of 5
    const float expect[5] = {10, 11, 12, 13, 14};
    for (int f = 0; f < 5; ++f)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(expect[f], buffer[f * 2 + c]) << f;
    mix(2); // 15, 16 at 0 and 1
    filter->getHistory(&buffer, &position, nullptr);
    // Frames 15 and 16 went to slots 0 and 1, so slot 2 is next.
    EXPECT_EQ(2u, position);
    // Samples are interleaved in pairs: index 2 is slot 1, just overwritten with frame 16, and
    // index 4 is slot 2, which still holds frame 12.
    EXPECT_EQ(16.0f, buffer[2]);
    EXPECT_EQ(12.0f, buffer[4]);
}

// ---- parameters, defaults, allocation -----------------------------------------------------------

namespace {
float s_setValue;
int s_setIndex;
// Records what arrives, so the test sees the value after the clamping in DSPI::setParameter.
int setParam(DSPState*, int index, float value) {
    s_setIndex = index;
    s_setValue = value;
    return TONAL_OK;
}
int getParam(DSPState*, int index, float* value, char* text) {
    *value = 0.5f + index;
    // 26 letters, more than the 16 that getParameter passes on to the caller.
    strcpy(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return TONAL_OK;
}
} // namespace

using TonalDspParams = TonalDspTest;

TEST_F(TonalDspParams, SetAndGetParameterChecksAndClamps) {
    DSPParameterDesc params[2] = {{-1.0f, 1.0f, 0.0f, "gain", "dB", "how loud"}, {0.0f, 10.0f, 5.0f, "q", "", nullptr}};
    DSPI* u = sink("params");
    // The description has no parameters and no parameter callbacks yet, so both calls are
    // unsupported.
    EXPECT_EQ(TONAL_ERR_UNSUPPORTED, u->setParameter(0, 0.0f));
    EXPECT_EQ(TONAL_ERR_UNSUPPORTED, u->getParameter(0, nullptr, nullptr, 0));
    // Filled in on the unit itself, as the fixture's unit() makes units without parameters.
    u->m_description.numParameters = 2;
    u->m_description.paramDesc = params;
    u->m_description.setParameter = setParam;
    u->m_description.getParameter = getParam;
    // Indexes outside 0 to 1 are refused. Values outside the range are not errors but are clamped
    // to it: 5 becomes 1 for the first parameter and 11 becomes 10 for the second.
    const struct {
        int index;
        float value;
        int result;
        float stored;
    } cases[] = {{2, 0.0f, TONAL_ERR_INVALID_PARAM, 0},
                 {-1, 0.0f, TONAL_ERR_INVALID_PARAM, 0},
                 {0, 5.0f, TONAL_OK, 1.0f},
                 {0, -5.0f, TONAL_OK, -1.0f},
                 {1, 3.5f, TONAL_OK, 3.5f},
                 {1, 11.0f, TONAL_OK, 10.0f}};
    for (const auto& c : cases) {
        // An index no row uses. If it is still there after a refused call, the callback was not
        // reached.
        s_setIndex = -7;
        EXPECT_EQ(c.result, u->setParameter(c.index, c.value)) << c.index << " " << c.value;
        if (c.result == TONAL_OK) {
            EXPECT_EQ(c.index, s_setIndex);
            EXPECT_EQ(c.stored, s_setValue);
        } else {
            EXPECT_EQ(-7, s_setIndex);
        }
    }
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, u->getParameter(2, nullptr, nullptr, 0));
    // The length counts the terminator: 4 leaves room for three letters, 17 just fits all sixteen,
    // and 64 still gives sixteen.
    const struct {
        int length;
        const char* text;
    } texts[] = {{4, "ABC"}, {17, "ABCDEFGHIJKLMNOP"}, {64, "ABCDEFGHIJKLMNOP"}};
    for (const auto& t : texts) {
        char buffer[80];
        // The filling makes a write at index t.length visible; the array is larger than the
        // longest length tried.
        memset(buffer, 'x', sizeof(buffer));
        float value = 0;
        EXPECT_EQ(TONAL_OK, u->getParameter(1, &value, buffer, t.length));
        EXPECT_EQ(1.5f, value);
        EXPECT_STREQ(t.text, buffer);
        EXPECT_EQ('x', buffer[t.length]) << "wrote past the buffer";
    }

    char name[16], label[16], description[32];
    float lo = 0, hi = 0;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, u->describeParameter(2, name, label, description, 32, &lo, &hi));
    // A length of 5 cuts the description to four characters and the terminator, "how " with its
    // space.
    EXPECT_EQ(TONAL_OK, u->describeParameter(0, name, label, description, 5, &lo, &hi));
    EXPECT_STREQ("gain", name);
    EXPECT_STREQ("dB", label);
    EXPECT_STREQ("how ", description);
    EXPECT_EQ(-1.0f, lo);
    EXPECT_EQ(1.0f, hi);
    // The second parameter has a null description, which must come back as an empty text and not
    // leave the old one standing.
    strcpy(description, "stale");
    EXPECT_EQ(TONAL_OK, u->describeParameter(1, name, label, description, 32, &lo, &hi));
    EXPECT_STREQ("", description);
    int count = 0;
    EXPECT_EQ(TONAL_OK, u->getParameterCount(&count));
    EXPECT_EQ(2, count);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, u->getParameterCount(nullptr));
    EXPECT_EQ(TONAL_ERR_UNSUPPORTED, u->showConfigWindow(nullptr, 1));
    // Taken away last, as the fixture gives its units a reset callback.
    u->m_description.reset = nullptr;
    EXPECT_EQ(TONAL_ERR_UNSUPPORTED, u->reset());
}

TEST_F(TonalDspParams, PlaybackDefaultsAreClampedAndFrequencyKept) {
    DSPI* u = sink("defaults");
    float f = 0, v = 0, p = 0;
    int prio = 0;
    // Read before anything is set, to show the values a new unit starts with.
    u->getPlaybackDefaults(&f, &v, &p, &prio);
    EXPECT_EQ(44100.0f, f);
    EXPECT_EQ(1.0f, v);
    EXPECT_EQ(0.0f, p);
    EXPECT_EQ(128, prio);
    // Volume is held to 0 to 1, pan to -1 to 1 and priority to 0 to 256; the last row lies inside
    // the ranges and must come back unchanged.
    const struct {
        float volume, pan;
        int priority;
        float volumeOut, panOut;
        int priorityOut;
    } cases[] = {
        {2.0f, 3.0f, 300, 1.0f, 1.0f, 256}, {-1.0f, -3.0f, -5, 0.0f, -1.0f, 0}, {0.5f, 0.25f, 7, 0.5f, 0.25f, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(TONAL_OK, u->setPlaybackDefaults(123456.0f, c.volume, c.pan, c.priority));
        u->getPlaybackDefaults(&f, &v, &p, &prio);
        // The frequency has no limit applied, so even this high value is returned as given.
        EXPECT_EQ(123456.0f, f);
        EXPECT_EQ(c.volumeOut, v);
        EXPECT_EQ(c.panOut, p);
        EXPECT_EQ(c.priorityOut, prio);
    }
    // Each output pointer may be null, even all four at once.
    EXPECT_EQ(TONAL_OK, u->getPlaybackDefaults(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(TonalDspParams, AllocateChecksTheCategory) {
    DSPDescription d;
    memset(&d, 0, sizeof(d));
    DSPI* u = sink("alloc");
    // The rule for the channel count depends on the category: 0 accepts 2 but not 3 or -1, 4
    // refuses a count of 0 but accepts 6, and 7 accepts nothing but 0. Category 9 is refused
    // whatever else is given.
    const struct {
        int category;
        int channels;
        int result;
    } cases[] = {{0, 2, TONAL_OK},
                 {0, 3, TONAL_ERR_TOO_MANY_CHANNELS},
                 {0, -1, TONAL_ERR_INVALID_PARAM},
                 {4, 0, TONAL_ERR_INVALID_PARAM},
                 {4, 6, TONAL_OK},
                 {5, 8, TONAL_OK},
                 {6, 8, TONAL_OK},
                 {7, 0, TONAL_OK},
                 {7, 2, TONAL_ERR_INVALID_PARAM},
                 {9, 0, TONAL_ERR_INVALID_PARAM}};
    for (const auto& c : cases) {
        d.category = c.category;
        d.channels = c.channels;
        // Set again for each row, so that a successful allocate is seen to clear both flags. After
        // a refused one they are not checked.
        u->setFlag(TONAL_DSP_FLAG_ACTIVE | TONAL_DSP_FLAG_INSERTED);
        EXPECT_EQ(c.result, u->allocate(&d)) << c.category << " " << c.channels;
        if (c.result == TONAL_OK) {
            EXPECT_FALSE(u->hasFlag(TONAL_DSP_FLAG_ACTIVE | TONAL_DSP_FLAG_INSERTED));
        }
    }
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, u->allocate(nullptr));
}

} // namespace TonalDspNetworkTestLocal
