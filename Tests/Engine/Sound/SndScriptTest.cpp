// Compiled sound scripts: the stack machine's rules (arithmetic, stack limits, bad
// code and operands ending the script, the run limit, waits, random ranges), what
// the child template carries into a play request, and scripts played as sounds on the
// recording device, run by the frame's schedule.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndCacheLocal.h"
#include "Engine/Sound/SndLocal.h"
#include "Tests/Engine/Sound/SndMp3Files.h"
#include "Tests/Engine/Sound/SndTestDevice.h"
#include "Tests/Fixtures/SndScriptAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace SndScriptTestLocal {

namespace {

constexpr uint32_t RESULT = 77; // the global a program writes its answer to
// Differs from the answers expected of programs that finish, so finding it afterwards shows that
// the store was never reached.
constexpr int32_t UNSET = -5;

// The fixture owns what a test creates. Context() turns program text into loaded code and a
// context that the test runs by hand with SndScriptRun; the tests that write a .snd file and call
// SndPlay leave the running to SndUpdate. Either way a program answers through globals, mostly
// RESULT, and its child requests are read back from the observer through Played().
class SndScriptTest : public SndDeviceTest {
protected:
    void SetUp() override {
        SndDeviceTest::SetUp();
        Start();
        // Cleared after Start, so that Played(0) is the test's own first request.
        SndObserverClear();
        SndSetGlobal(RESULT, UNSET);
    }
    void TearDown() override {
        // Contexts go before the codes they were created from; the base class, set up first, is
        // torn down last.
        for (HSndScriptContext c : m_contexts)
            SndScriptContextClose(c);
        for (HSndScriptCode c : m_codes)
            SndScriptCodeClose(c);
        for (HSound h : m_handles)
            HandleCloseSafe(h);
        SndDeviceTest::TearDown();
    }
    // The fixture closes the returned context, so callers must not. The bytes are loaded from
    // memory; the path supplies the folder that child names are joined to, so "one.wav" is
    // requested as C:\sounds\one.wav.
    HSndScriptContext Context(const std::string& program, const std::vector<std::u16string>& strings = {},
                              uint32_t flags = 0) {
        std::vector<uint8_t> file = SndScriptFile(program, strings);
        m_codes.push_back(SndScriptCodeLoad(u"C:\\sounds\\s.snd", file.data(), (uint32_t)file.size()));
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        EXPECT_NE(m_codes.back(), nullptr);
        const float at[3] = {1.0f, 2.0f, 3.0f};
        m_contexts.push_back(SndScriptContextCreate(m_codes.back(), at, 50.0f, flags));
        return m_contexts.back();
    }
    // The info of the n-th play request since the start.
    static const SndObservedCall* Played(unsigned n) {
        // The && keeps seen from growing on calls of other kinds: with play, set position, play
        // recorded, Played(1) is the third call. Past the last call the answer is null.
        for (unsigned i = 0, seen = 0; const SndObservedCall *call = SndObserverGet(i); ++i)
            if (call->kind == SND_OBSERVED_PLAY && seen++ == n)
                return call;
        return nullptr;
    }

    std::vector<HSndScriptCode> m_codes;
    std::vector<HSndScriptContext> m_contexts;
    // Closed in TearDown; a test that closes one itself must also take it out of here.
    std::vector<HSound> m_handles;
};

// Each copy ends in a comma, so the next instruction can be appended directly.
std::string Repeat(const std::string& instruction, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += instruction + ",";
    return text;
}

TEST_F(SndScriptTest, ProgramsComputeOrEndAsTheMachineRulesSay) {
    struct Case {
        const char* what;
        std::string program;
        int32_t result; // the global RESULT afterwards
        uint32_t firstRun;
    };
    // Opcode 46 pops the key 77 and then the value under it, so a program only has to leave its
    // answer on top of the stack.
    const std::string store = "2 77, 46";
    // Jump operands are byte offsets from the start of the code. A push takes 5 bytes and a jump
    // 3, so in "branch taken on zero" the "2 2" stands at 5 + 3 + 5 + 3 = 16 and the store at 21;
    // a branch not taken would store 1. For the run limit, 496 fillers, one push and the two
    // instructions of the store make 499; one more filler turns opcode 46 into the 500th.
    const Case cases[] = {
        {"5 - 3", "2 5, 2 3, 5," + store, 2, 0},
        {"wrap-around", "2 0x7FFFFFFF, 2 1, 4," + store, INT32_MIN, 0},
        {"less than", "2 -4, 2 3, 6," + store, 1, 0},
        {"equal and unequal", "2 4, 2 4, 28, 2 4, 40," + store, 1, 0},
        {"locals", "2 9, 1 31, 3, 0 31," + store, 9, 0},
        {"branch taken on zero", "2 0, 7 16, 2 1, 9 21, 2 2," + store, 2, 0},
        {"pop from an empty stack ends", "18, 2 9," + store, UNSET, 0},
        {"add with one value ends", "2 1, 4," + store, UNSET, 0},
        {"a local above 31 ends", "2 1, 0 32," + store, UNSET, 0},
        {"opcode 48 ends", "2 1, 48," + store, UNSET, 0},
        {"a jump past the end ends", "9 400, 2 1," + store, UNSET, 0},
        {"an instruction cut by the code's end", "2 1," + store + ", raw 2, raw 1", 1, 0},
        {"string -1 ends", "2 -1, 13, 2 1," + store, UNSET, 0},
        {"a string beyond the table ends", "2 1, 13, 2 1," + store, UNSET, 0},
        {"a wait of 0 ends with a wait of 1", "2 0, 11, 2 1," + store, UNSET, 1},
        {"a wait returns its time", "2 250, 11, 2 1," + store, UNSET, 250},
        {"the 499th instruction runs", Repeat("3", 496) + "2 5," + store, 5, 0},
        {"the 500th does not", Repeat("3", 497) + "2 5," + store, UNSET, 0},
        {"a jump to itself ends in one run", "9 0", UNSET, 0},
    };
    for (const Case& c : cases) {
        // Without this, a program that ends early would show the previous case's answer.
        SndSetGlobal(RESULT, UNSET);
        // One string in the table makes index 0 valid and index 1 the first beyond it.
        HSndScriptContext context = Context(c.program, {u"a.wav"});
        EXPECT_EQ(SndScriptRun(context), c.firstRun) << c.what;
        EXPECT_EQ(SndGetGlobal(RESULT), c.result) << c.what;
        // The case that waits 250 goes on here although the clock has not moved: holding a script
        // to its wait is the work of the frame's schedule, not of SndScriptRun.
        EXPECT_EQ(SndScriptRun(context), 0u) << c.what << ": the next run finds the script ended";
    }
}

// The pushes 1 to 32 fill the stack. With 99 dropped, opcode 46 takes 32 as the key and 31 as the
// value; had 99 been kept, global 99 would have been set instead. The 8 stored last shows that the
// overflow did not end the script.
TEST_F(SndScriptTest, APushOntoAFullStackIsDroppedAndTheScriptGoesOn) {
    std::string program;
    for (int i = 1; i <= 32; ++i)
        program += "2 " + std::to_string(i) + ",";
    program += "2 99, 46, 2 8, 2 77, 46";
    Context(program);
    SndScriptRun(m_contexts.back());
    EXPECT_EQ(SndGetGlobal(32), 31) << "99 never reached the stack";
    EXPECT_EQ(SndGetGlobal(RESULT), 8);
}

TEST_F(SndScriptTest, TheRandomPickNeverRepeatsTheLastValue) {
    // Opcode 39 takes the last value 2 and the ends 1 and 3, both included, which leaves 1 and 3
    // to draw from.
    HSndScriptContext context = Context("2 2, 2 1, 2 3, 39, 2 77, 46");
    std::set<int32_t> seen;
    for (int i = 0; i < 10000; ++i) {
        // An ended script does nothing when run again, so each draw needs the reset.
        SndScriptReset(context);
        SndScriptRun(context);
        seen.insert(SndGetGlobal(RESULT));
    }
    EXPECT_EQ(seen, (std::set<int32_t>{1, 3}));
    // The widest ranges stay defined and inside their ends.
    HSndScriptContext wide = Context("2 0, 2 0x80000000, 2 0x7FFFFFFF, 39, 2 77, 46,"
                                     "2 0x80000000, 2 0x7FFFFFFF, 12, 2 78, 46");
    SndScriptRun(wide);
    // 0 was passed as the last value, so it is the one result ruled out.
    EXPECT_NE(SndGetGlobal(RESULT), 0);
}

TEST_F(SndScriptTest, ChildrenCarryTheTemplateAndItsEnvelopes) {
    // Settings gather in the template until opcode 13 plays a string with them. String 0 gets
    // envelope keys at 500 and 200 ms, pan 50, pitch 150 and a loop; string 1 asks for the loop
    // again but for no pan or envelope.
    HSndScriptContext context = Context("2 500, 2 -100, 20, 2 200, 2 -200, 20,"
                                        "2 50, 14, 2 1, 17, 2 150, 16, 2 0, 19, 2 0, 13,"
                                        "2 0, 19, 2 1, 13",
                                        {u"one.wav", u"two.wav"});
    // The program has reached its end, but its children loop, so the context asks to be run again
    // in 100 ms instead of answering 0 for ended.
    EXPECT_EQ(SndScriptRun(context), 100u) << "children play on";
    const SndObservedCall* first = Played(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::u16string(first->name), u"C:\\sounds\\one.wav");
    const auto& keys = first->info.volumeEnvelope.keys;
    // One of the two keys is the script's, at 500 ms; the other is the one at time 0 that the
    // envelope opens with.
    ASSERT_EQ(keys.Count(), 2u) << "the key at 200 ms came after one at 500 ms";
    EXPECT_EQ(keys[0].time, 0u);
    EXPECT_EQ(keys[1].time, 500u);
    EXPECT_EQ(keys[1].value, -100);
    uint32_t flags = first->info.flags;
    EXPECT_EQ(flags & (SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_PAN | SND_FLAG_PITCH | SND_FLAG_LOOPING),
              SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_PAN | SND_FLAG_PITCH | SND_FLAG_LOOPING);
    // The context has a position and a radius of 50, yet the pan wins over them.
    EXPECT_EQ(flags & SND_FLAG_3D, 0u) << "a panned child takes no 3-D mode";
    // Script values count in hundredths: 50 becomes 0.5 here, and the pitch 150 becomes 1.5.
    EXPECT_FLOAT_EQ(first->info.pan, 0.5f);
    EXPECT_FLOAT_EQ(first->info.pitch, 1.5f);
    EXPECT_NE(first->handle, nullptr) << "every child has a handle";
    const SndObservedCall* second = Played(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->info.volumeEnvelope.keys.Count(), 0u) << "the template starts over after a child";
    EXPECT_EQ(second->info.flags & (SND_FLAG_PAN | SND_FLAG_VOLUME_ENVELOPE), 0u);
    // The script set this again with its second opcode 19, so it is no leftover from the first
    // child.
    EXPECT_TRUE(second->info.flags & SND_FLAG_LOOPING);
    SndScriptStop(context, 0);
    EXPECT_EQ(SndScriptRun(context), 0u) << "stopped: no children left";
}

TEST_F(SndScriptTest, ASoundWithoutHandleNeverLoopsForeverAndCategoriesGiveTypeAndMode) {
    // Opcode 19 asks for a loop, but nothing could stop a child without a handle, so the request
    // goes out without the flag.
    Context("2 0, 19, 2 0, 13", {u"a.wav"}, SND_FLAG_INTERNAL_NO_HANDLE);
    SndScriptRun(m_contexts.back());
    ASSERT_NE(Played(0), nullptr);
    EXPECT_EQ(Played(0)->info.flags & SND_FLAG_LOOPING, 0u);

    SndCategory* category = SndCategoryFind(0x30000042);
    // Set before the script runs, because the child's request takes them up then: the type 2
    // appears in the type bits, the mode 2 as SND_FLAG_3D with SND_FLAG_MOVABLE.
    category->m_soundType = 2;
    category->m_3dMode = 2;
    // Makes Played(0) count from the second script's children.
    SndObserverClear();
    Context("2 0x30000042, 24, 2 0, 13, 2 0, 13", {u"a.wav"});
    SndScriptRun(m_contexts.back());
    ASSERT_NE(Played(1), nullptr);
    uint32_t flags = Played(0)->info.flags;
    EXPECT_EQ(flags & SND_FLAG_TYPE_MASK, 2u);
    EXPECT_EQ(Played(0)->info.category, 0x30000042);
    EXPECT_EQ(flags & (SND_FLAG_CATEGORY | SND_FLAG_3D | SND_FLAG_MOVABLE),
              SND_FLAG_CATEGORY | SND_FLAG_3D | SND_FLAG_MOVABLE);
    EXPECT_EQ(Played(1)->info.flags & SND_FLAG_3D, 0u) << "only the first child takes the category's mode";
}

TEST_F(SndScriptTest, MusicStartedByAScriptIsItsOwnUntilStopped) {
    // p3, p2, p1 and the string: the music opens and the script sees it play.
    HSndScriptContext context =
        Context("2 0, 2 0, 2 0, 2 0, 26, 30, 2 77, 46, 31, 30, 2 78, 46, 2 0, 13, 30, 27", {u"m.mp3"});
    EXPECT_EQ(SndScriptRun(context), 500u) << "waits for the music a child request started";
    EXPECT_EQ(SndGetGlobal(RESULT), 1);
    EXPECT_EQ(SndGetGlobal(78), 0) << "opcode 31 stopped it";
    // Both openings count here, the one that opcode 31 stopped as well.
    EXPECT_EQ(SndMusicCount(), 2u) << "a child of a music script is music too";
    EXPECT_EQ(Played(0), nullptr) << "no sound was played";
    SndScriptStop(context, 0);
    EXPECT_EQ(SndScriptRun(context), 0u);
}

// The callback is a plain function and can capture nothing, so its value comes back through this
// static.
int32_t s_fired;
void OnFire(int32_t value) {
    s_fired = value;
}

TEST_F(SndScriptTest, EnvironmentsCallbacksAndValues) {
    s_fired = 0;
    // The callback receives the registered 42, not the key 0x1234 that opcode 37 names.
    SndRegisterCallback(OnFire, 0x1234, 42);
    HSndScriptContext context = Context("2 3, 29, 2 0x1234, 37, 2 5, 45, 2 77, 46");
    // Opcode 45 reads the value under key 5 during the run, so it has to be set beforehand.
    SndScriptSetValue(context, 5, 11);
    SndScriptRun(context);
    EXPECT_EQ(s_fired, 42);
    EXPECT_EQ(SndGetGlobal(RESULT), 11);
    EXPECT_TRUE(SndScriptPollEnvironment(context));
    EXPECT_FALSE(SndScriptPollEnvironment(context)) << "the flag is cleared by the poll";
    EXPECT_EQ(SndScriptGetEnvironment(context), 3);
    SndUnregisterCallback(0x1234);
}

TEST_F(SndScriptTest, LoadTakesMissingChunksAsEmptyAndRefusesOtherFiles) {
    const std::vector<uint8_t> noChunks = SndScriptFile("");
    HSndScriptCode empty = SndScriptCodeLoad(u"0", noChunks.data(), (uint32_t)noChunks.size());
    ASSERT_NE(empty, nullptr);
    // A null position is accepted, and with no instructions the first run ends at once.
    HSndScriptContext context = SndScriptContextCreate(empty, nullptr, 0.0f, 0);
    EXPECT_EQ(SndScriptRun(context), 0u);
    SndScriptContextClose(context);
    SndScriptCodeClose(empty);
    const std::vector<uint8_t> other = {'f', 'f', 't', 'o', 7};
    // Refused in turn: a file with other opening bytes, the same cut to three bytes, and no data
    // at all. The answer is null, so there is nothing to close.
    EXPECT_EQ(SndScriptCodeLoad(u"x", other.data(), (uint32_t)other.size()), nullptr);
    EXPECT_EQ(SndScriptCodeLoad(u"x", other.data(), 3), nullptr);
    EXPECT_EQ(SndScriptCodeLoad(u"x", nullptr, 0), nullptr);
}

TEST_F(SndScriptTest, APlayedScriptRunsEachFrameUntilItEnds) {
    SndSeamUseSources(false);
    std::vector<uint8_t> file = SndScriptFile("2 1, 29, 2 1000, 11, 2 4, 2 77, 46", {});
    std::u16string path = SndWriteSoundFile("wait.snd", file);
    m_handles.push_back(SndPlay(path.c_str(), 0));
    HSound sound = m_handles.back();
    // The wait of 1000 ms takes 63 frames of 16 ms; the rest of the 500 leaves time for the file
    // to be read. A sound that dies early ends the loop too.
    for (int frame = 0; frame < 500 && SndGetGlobal(RESULT) == UNSET && SndIsActive(sound); ++frame) {
        Advance(16);
        SndUpdate();
        ExeSleep(1);
    }
    EXPECT_EQ(SndGetGlobal(RESULT), 4) << "the script ran past its wait";
    EXPECT_FALSE(SndIsActive(sound)) << "the sound ends with its script";
    EXPECT_EQ(SndGetStat(SND_STAT_SCRIPTS), 0u);
}

// Counts its runs in RESULT, plays its strings in turn and waits a second.
std::vector<uint8_t> PlayingScript(const std::vector<std::u16string>& children) {
    // Opcode 47 reads RESULT, then 1 is added and the sum written back, so a test that counts must
    // first set RESULT to 0. A script counts only when it starts; the closing wait keeps it alive
    // for about 63 frames of 16 ms while its children start.
    std::string program = "2 77, 47, 2 1, 4, 2 77, 46,";
    for (size_t i = 0; i < children.size(); ++i)
        program += "2 " + std::to_string(i) + ", 13,";
    return SndScriptFile(program + "2 1000, 11", children);
}

// A script that plays itself (or two that play each other) starts one generation a
// frame: every frame's update returns, and the loop goes on as long as it is let.
TEST_F(SndScriptTest, AScriptThatPlaysItselfStartsItsChildInTheNextFrame) {
    SndSeamUseSources(false);
    const std::u16string self = SndWriteSoundFile("self.snd", PlayingScript({u"self.snd"}));
    const std::u16string ping = SndWriteSoundFile("ping.snd", PlayingScript({u"pong.snd"}));
    // Reached only by name from ping.snd, so its path is not kept.
    SndWriteSoundFile("pong.snd", PlayingScript({u"ping.snd"}));
    for (const std::u16string& path : {self, ping}) {
        const std::string name(path.begin(), path.end());
        SndSetGlobal(RESULT, 0);
        m_handles.push_back(SndPlay(path.c_str(), 0));
        int32_t runs = 0;
        for (int frame = 1; frame <= 30; ++frame) {
            Advance(16);
            SndUpdate();
            ExeSleep(1); // the cache reads a file on its own thread
            const int32_t now = SndGetGlobal(RESULT);
            // A child run within the update that started it would raise the count by two or more,
            // and a script playing itself would then keep that update from returning.
            EXPECT_LE(now, runs + 1) << name << ": frame " << frame << " ran more than one generation";
            runs = now;
        }
        // Ten of 30 frames leaves slack for reading the files.
        EXPECT_GE(runs, 10) << name << ": the loop stops only when the sound does";
        SndStop(m_handles.back(), 0);
        // Only the first sound was told to stop; these frames let the generations below it end.
        for (int frame = 0; frame < 4; ++frame) {
            Advance(16);
            SndUpdate();
        }
        EXPECT_EQ(SndGetStat(SND_STAT_SCRIPTS), 0u) << name << ": stopping the first ends every generation";
    }
}

// Each run plays the script twice: the generations double until a frame's runs reach
// the bound, and the due rest waits for the next frame.
TEST_F(SndScriptTest, AFrameRunsAtMostItsBoundOfScripts) {
    SndSeamUseSources(false);
    SndSetGlobal(RESULT, 0);
    const std::u16string path = SndWriteSoundFile("twice.snd", PlayingScript({u"twice.snd", u"twice.snd"}));
    m_handles.push_back(SndPlay(path.c_str(), 0));
    int32_t runs = 0, largest = 0;
    // 16 frames span 256 ms, well inside the scripts' wait of 1000, so no script resumes after its
    // wait here. The growth of RESULT in a frame is therefore the number of scripts run in it.
    for (int frame = 1; frame <= 16; ++frame) {
        Advance(16);
        SndUpdate();
        ExeSleep(1);
        const int32_t inFrame = SndGetGlobal(RESULT) - runs;
        runs += inFrame;
        largest = inFrame > largest ? inFrame : largest;
        EXPECT_LE(inFrame, (int32_t)SND_SCRIPT_RUNS_PER_FRAME) << "frame " << frame;
    }
    // Equality shows that the bound was reached; too few runs would also pass the check in the
    // loop.
    EXPECT_EQ(largest, (int32_t)SND_SCRIPT_RUNS_PER_FRAME);
}

// Twenty thousand frames of a script that plays itself (and of two that play each other):
// the copies of one script never pass their bound while the first plays on, and once the
// newest copy is refused the chain winds down to nothing.
TEST_F(SndScriptTest, TheCopiesOfAScriptThatPlaysItselfStayWithinTheirBound) {
    SndSeamUseSources(false);
    const std::u16string self = SndWriteSoundFile("self.snd", PlayingScript({u"self.snd"}));
    const std::u16string ping = SndWriteSoundFile("ping.snd", PlayingScript({u"pong.snd"}));
    SndWriteSoundFile("pong.snd", PlayingScript({u"ping.snd"}));
    struct Case {
        const std::u16string* path;
        // The bound holds for each script separately, so the pair may reach twice the number.
        unsigned scripts; // the scripts in the loop
    };
    for (const Case& c : {Case{&self, 1}, Case{&ping, 2}}) {
        const std::string name(c.path->begin(), c.path->end());
        m_handles.push_back(SndPlay(c.path->c_str(), 0));
        unsigned largest = 0;
        // 20000 frames of 16 ms are 320 seconds of sound time, enough for the chain to fill up and
        // to wind down again.
        for (int frame = 1; frame <= 20000; ++frame) {
            Advance(16);
            SndUpdate();
            // The files are read once, on the cache's thread: their starts wait for it,
            // the sounds' clock standing still.
            for (int spin = 0; spin < 10000 && SndCachePendingCount(); ++spin) {
                ExeSleep(1);
                // Takes in finished reads without moving the clock, so slow files cost no frames.
                SndCacheUpdate();
            }
            ASSERT_EQ(SndCachePendingCount(), 0u) << name << ": frame " << frame;
            largest = std::max(largest, SndGetStat(SND_STAT_SCRIPTS));
            ASSERT_LE(SndGetStat(SND_STAT_SCRIPTS), c.scripts * SND_SCRIPT_COPIES_MAX) << name << ": frame " << frame;
        }
        EXPECT_EQ(largest, c.scripts * SND_SCRIPT_COPIES_MAX) << name << ": the chain reached its bound";
        // A script stays while its child plays, so each generation holds the one before it. When a
        // copy is refused, the newest script has no child, ends after its wait, and its parents
        // follow.
        EXPECT_EQ(SndGetStat(SND_STAT_SCRIPTS), 0u) << name << ": a refused copy ends the chain";
    }
}

HSound s_stopped;
void StopTheScript(int32_t) {
    SndStop(s_stopped, 0);
}

TEST_F(SndScriptTest, ACallbackMayStopTheSoundWhoseScriptFiredIt) {
    SndSeamUseSources(false);
    // Opcode 37 fires the callback in the middle of a run, so the sound is stopped while its own
    // script is executing. The child and the store of 4 come later and must not be reached.
    std::vector<uint8_t> file = SndScriptFile("2 0x99, 37, 2 0, 13, 2 4, 2 77, 46, 2 100, 11", {u"a.wav"});
    std::u16string path = SndWriteSoundFile("stops.snd", file);
    SndRegisterCallback(StopTheScript, 0x99, 0);
    m_handles.push_back(SndPlay(path.c_str(), 0));
    // Has to be set before the first SndUpdate, which may run the script and with it the callback.
    s_stopped = m_handles.back();
    for (int frame = 0; frame < 500 && SndIsActive(s_stopped); ++frame) {
        Advance(16);
        SndUpdate();
        ExeSleep(1);
    }
    EXPECT_FALSE(SndIsActive(s_stopped));
    EXPECT_EQ(SndGetGlobal(RESULT), UNSET) << "the stop ended the script where it stood";
    EXPECT_EQ(SndGetStat(SND_STAT_SCRIPTS), 0u);
    SndUnregisterCallback(0x99);
}

} // namespace

TEST_F(SndScriptTest, AReinitStartsScriptsOverAndEndsWhatTheyPlayed) {
    SndSeamUseSources(false);
    SndSetGlobal(RESULT, 0);
    SndWriteSoundFile("loop.mp3", SndMp3Frames(40, false));
    // Counts its starts in the result, plays a looping child and waits for it.
    std::vector<uint8_t> file = SndScriptFile("2 77, 47, 2 1, 4, 2 77, 46, 2 0, 19, 2 0, 13, 27", {u"loop.mp3"});
    m_handles.push_back(SndPlay(SndWriteSoundFile("restart.snd", file).c_str(), 0));
    HSound sound = m_handles.back();
    // Runs frames until the device records a Play call, then checks how often the script has
    // started. The text starts empty each time, so a Play from an earlier round does not count.
    auto playsOf = [&](int32_t starts) {
        std::string calls;
        for (int frame = 0; frame < 500 && calls.find("Play(") == std::string::npos; ++frame) {
            Advance(16);
            SndUpdate();
            ExeSleep(1);
            calls += m_device.Take();
        }
        EXPECT_EQ(SndGetGlobal(RESULT), starts);
        return calls.find("Play(") != std::string::npos;
    };
    ASSERT_TRUE(playsOf(1)) << "the child plays";
    // Drops leftover calls, so that the text taken after SndReinit holds only what the reinit
    // caused.
    m_device.Take();

    SndReinit();
    const std::string reinit = m_device.Take();
    EXPECT_NE(reinit.find("ReleaseSound("), std::string::npos) << "the child ended with the old device\n" << reinit;
    EXPECT_TRUE(SndIsActive(sound)) << "the script's sound goes on";
    EXPECT_EQ(SndGetStat(SND_STAT_SCRIPTS), 1u);
    // RESULT reaches 2 only if the opening instructions run again; a script resumed at its wait
    // would leave it at 1.
    EXPECT_TRUE(playsOf(2)) << "the script ran again from its first instruction and played its child anew";
    HandleClose(sound);
    // Already closed, so it must not be left for TearDown to close again.
    m_handles.pop_back();
}

} // namespace SndScriptTestLocal
