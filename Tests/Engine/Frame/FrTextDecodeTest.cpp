// Pending decodes of the frames, over the text engine and string files from the
// generator in a test archive: a newer decode for the same owner and slot replaces the
// older, a handler may start the next decode for its slot, a destroyed owner hears
// nothing, and the reports.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Engine/Text/Text.h"
#include "Tests/Fixtures/StringFileWriter.h"

#include <algorithm>
#include <functional>

namespace FrTextDecodeTestLocal {

namespace {

// One decoded-text message as class 0 received it. It keeps the frame's label and its own copy of
// the text, so entries can still be compared after the frame is destroyed.
struct Decoded {
    std::string frame;
    uint32_t slot;
    std::u16string text;
    bool operator==(const Decoded&) const = default;
};

// Lets a failed comparison print readable entries, such as f/7/Sword. Each UTF-16 unit is cut to
// one char, which is enough for ASCII texts only.
std::ostream& operator<<(std::ostream& os, const Decoded& d) {
    os << d.frame << "/" << d.slot << "/";
    for (char16_t c : d.text)
        os << (char)c;
    return os;
}

// Builds an archive with string files for languages 0 and 1, starts the frame system over it, and
// gives class 0 a behaviour that logs decoded texts in s_decoded. Tests request decodes on frames
// made with Make<0>, then step the text engine by hand through Pump and its wrappers, because
// nothing is decoded into the log until TextUpdate runs.
class FrTextDecodeTest : public FrameTest {
protected:
    void SetUp() override {
        ExeIoInitialize();
        m_set = StringTestLanguageSet(0);
        m_set1 = StringTestLanguageSet(1);
        CArchiveBuilder builder;
        m_set.AddTo(&builder);
        m_set1.AddTo(&builder);
        ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        m_archivePath = wide;
        uint32_t error = 0;
        m_archive = ArchiveOpen(wide, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(nullptr, m_archive) << error;
        // Has to come before the base set-up, which enters the event context's property context;
        // the default archive is set outside any.
        ArchiveSetDefault(m_archive);
        FrameTest::SetUp();
        TextSetDownloadProc([](uint32_t) {}, STRING_TEST_PER_FILE); // every file is in the archive
        const std::vector<std::u16string> paths = m_set.Paths();
        // These pointers borrow the strings in paths, so that vector must stay alive and unchanged
        // while they are in use.
        std::vector<const char16_t*> pointers;
        for (const std::u16string& path : paths)
            pointers.push_back(path.c_str());
        TextSetLanguageFiles(0, (unsigned)pointers.size(), pointers.data());
        const std::vector<std::u16string> paths1 = m_set1.Paths();
        std::vector<const char16_t*> pointers1;
        for (const std::u16string& path : paths1)
            pointers1.push_back(path.c_str());
        TextSetLanguageFiles(1, (unsigned)pointers1.size(), pointers1.data());
        // The log is static and would otherwise still hold the entries of an earlier test.
        s_decoded.clear();
        // Installed after the base set-up, since that resets every test class and would wipe the
        // behaviour.
        Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_TEXT_DECODED) {
                const FrameMsgTextDecoded* decoded = (const FrameMsgTextDecoded*)msg;
                s_decoded.push_back({FrTestState::Name(hdr->frameId), decoded->slot, decoded->text});
                // Runs after the entry is logged, so a hook that looks at s_decoded.size() already
                // counts the current message.
                if (s_onDecoded)
                    s_onDecoded(hdr->frameId, decoded->slot);
            }
            return FrameDefProc(hdr, msg, result);
        };
    }
    void TearDown() override {
        // Both this hook and the engine's language outlive the fixture object, so they are put
        // back before the frames shut down.
        s_onDecoded = nullptr;
        TextSetLanguage(0);
        FrameTest::TearDown();
        if (m_archive)
            HandleClose(m_archive);
        // The path can still be open for a while after the handle is closed; waiting here keeps
        // the next test from rewriting a file in use.
        while (ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
    }
    // Steps the text engine until the condition holds (file reads finish in the
    // background), then once more so a late extra report would show.
    bool Pump(const std::function<bool()>& done, uint32_t ms = 0) {
        // Each round sleeps at least a millisecond, so the default limit allows ten seconds or
        // more, while a limit of 50 makes a false result a quick way to show that nothing arrived.
        for (unsigned i = 0; i < m_pumpLimit; ++i) {
            TextUpdate(ms);
            if (done()) {
                TextUpdate(ms);
                return true;
            }
            ExeSleep(1);
        }
        return false;
    }
    bool PumpDecoded(size_t count) {
        // Accepts more than count, so a surplus message ends the wait and then fails the test's
        // exact comparison.
        return Pump([&] { return s_decoded.size() >= count; });
    }
    // Waits until every file a decode needs has been read and served.
    bool PumpIdle() {
        return Pump([] { return FrameTextDecodePendingCount() == 0; });
    }
    static const char16_t* Coded(uint32_t stringIndex) { return TextMakeCoded(stringIndex); }
    // The string file left out of the archive arrives: the decodes waiting for it
    // complete as the text engine is stepped.
    bool Deliver(size_t count) {
        // Whole division turns a string index into the index of the file holding it: with 4
        // strings a file, index 9 would be in file 2.
        const unsigned k = STR_ABSENT / STRING_TEST_PER_FILE;
        uint32_t error = 0;
        HFile file = FileOpenId(m_set.fileIds[k], FILE_OPEN_WRITE, &error);
        EXPECT_NE(nullptr, file) << error;
        if (!file)
            return false;
        const StringBytes bytes = m_set.File(k);
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
        // The count is the total logged since set-up, not just what arrives after the file is
        // written.
        return Pump([&] { return s_decoded.size() >= count; }, 32);
    }

    unsigned m_pumpLimit = 10000;
    static inline std::vector<Decoded> s_decoded;
    static inline std::function<void(uint32_t frameId, uint32_t slot)> s_onDecoded;
    StringFileSet m_set;
    StringFileSet m_set1;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

TEST_F(FrTextDecodeTest, TheOwnerGetsTheTextWithItsSlot) {
    const uint32_t f = Make<0>("f");
    FrameTextDecode(f, Coded(STR_PLAIN), 7);
    ASSERT_TRUE(PumpDecoded(1));
    EXPECT_EQ((std::vector<Decoded>{{"f", 7, u"Sword"}}), s_decoded);
    EXPECT_EQ(0u, FrameTextDecodePendingCount());
}

TEST_F(FrTextDecodeTest, ANewerDecodeForTheSameSlotReplacesTheOlder) {
    const uint32_t f = Make<0>("f");
    FrameTextDecode(f, Coded(STR_ABSENT), 1);
    FrameTextDecode(f, Coded(STR_DISTANT), 1);
    FrameTextDecode(f, Coded(STR_ABSENT), 2); // another slot is another decode
    // Three requests leave two pending: slot 1 holds only its second text, and slot 2 has its own.
    EXPECT_EQ(2u, FrameTextDecodePendingCount());
    ASSERT_TRUE(Deliver(2));
    ASSERT_TRUE(PumpIdle());
    // The two texts come from separate requests whose finishing order is not part of the test, so
    // the entries are put in slot order first.
    std::sort(s_decoded.begin(), s_decoded.end(), [](const Decoded& a, const Decoded& b) { return a.slot < b.slot; });
    EXPECT_EQ((std::vector<Decoded>{{"f", 1, u"Distant"}, {"f", 2, u"Faraway"}}), s_decoded);
}

TEST_F(FrTextDecodeTest, AHandlerMayStartTheNextDecodeForItsSlot) {
    const uint32_t f = Make<0>("f");
    // Starts a follow-up on the first message only; without the size check each message would
    // start another. If the slot were cleared after the handler returned, the new decode would be
    // lost and Deliver(2) would time out.
    s_onDecoded = [](uint32_t frameId, uint32_t slot) {
        if (s_decoded.size() == 1)
            FrameTextDecode(frameId, TextMakeCoded(STR_DISTANT), slot);
    };
    FrameTextDecode(f, Coded(STR_ABSENT), 3);
    ASSERT_TRUE(Deliver(2));
    EXPECT_EQ((std::vector<Decoded>{{"f", 3, u"Faraway"}, {"f", 3, u"Distant"}}), s_decoded);
    EXPECT_EQ(0u, FrameTextDecodePendingCount());
}

TEST_F(FrTextDecodeTest, ADestroyedOwnerHearsNothing) {
    const uint32_t doomed = Make<0>("doomed");
    const uint32_t child = Make<0>("child", doomed);
    const uint32_t other = Make<0>("other");
    FrameTextDecode(doomed, Coded(STR_ABSENT), 1);
    FrameTextDecode(child, Coded(STR_DISTANT), 1);
    FrameTextDecode(other, Coded(STR_DISTANT), 1);
    // Takes the child with it, so of three pending decodes only the one owned by "other" remains.
    FrameDestroy(doomed);
    EXPECT_EQ(1u, FrameTextDecodePendingCount()) << "the frame's decodes and its children's are gone";
    ASSERT_TRUE(Deliver(1));
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ((std::vector<Decoded>{{"other", 1, u"Distant"}}), s_decoded);
    // The trace is written before the behaviour runs and labels outlive their frames, so a message
    // to "doomed" or "child" would show here by name.
    for (const std::string& line : Trace())
        if (line.find(":54") != std::string::npos) {
            EXPECT_EQ("other.C0:54", line);
        }
}

TEST_F(FrTextDecodeTest, ShutdownEmptiesThePendingDecodes) {
    const uint32_t f = Make<0>("f");
    FrameTextDecode(f, Coded(STR_ABSENT), 1);
    // Called in mid-test with a decode still waiting; TearDown calls it again, so a second
    // shutdown has to work too.
    FrameShutdown();
    EXPECT_EQ(0u, FrameTextDecodePendingCount());
    m_pumpLimit = 50; // long enough for the file to be read and served
    EXPECT_FALSE(Deliver(1));
    EXPECT_TRUE(s_decoded.empty());
}

TEST_F(FrTextDecodeTest, MisuseIsReported) {
    const uint32_t f = Make<0>("f");
    // Each call breaks one precondition and keeps the other argument valid: the coded text may not
    // be null, and the frame id may not be 0.
    EXPECT_ASSERT_DEATH(FrameTextDecode(f, nullptr, 0), "string");
    EXPECT_ASSERT_DEATH(FrameTextDecode(0, Coded(STR_PLAIN), 0), "frameId");
    EXPECT_EQ(0u, FrameTextDecodePendingCount());
}

// ---- titles and hotkey labels -----------------------------------------------------------------------

TEST_F(FrTextDecodeTest, ATitleSetTwiceBeforeItsDecodeShowsOnlyTheSecond) {
    const uint32_t f = Make<0>("f");
    FrameSetTitle(f, Coded(STR_ABSENT)); // waits for its string file
    EXPECT_EQ(std::u16string(FrameGetTitle(f)), u"") << "nothing before the decode";
    FrameSetTitle(f, Coded(STR_PLAIN));
    ASSERT_TRUE(Pump([&] { return FrameGetTitle(f)[0] != 0; }));
    EXPECT_EQ(std::u16string(FrameGetTitle(f)), u"Sword");
    m_pumpLimit = 50; // long enough for the late file to be read and served
    // Title decodes do not reach s_decoded, so this is expected to run to its limit. It serves to
    // bring in the late file; the title check that follows is the real proof.
    EXPECT_FALSE(Deliver(1));
    EXPECT_EQ(std::u16string(FrameGetTitle(f)), u"Sword") << "the first decode never reports";
    EXPECT_TRUE(s_decoded.empty()) << "the frame's own classes hear nothing of its title";
}

TEST_F(FrTextDecodeTest, ALanguageChangeDecodesTitlesAgainButNotHotkeyLabels) {
    const uint32_t f = Make<0>("f");
    const uint32_t g = Make<0>("g");
    FrameSetTitle(f, Coded(STR_PLAIN));
    FrameSetHotkey(f, Coded(STR_SHIELD));
    FrameSetHotkey(g, Coded(STR_PACKED));
    ASSERT_TRUE(Pump([&] { return FrameGetTitle(f)[0] && FrameGetHotkey(f)[0] && FrameGetHotkey(g)[0]; }));
    EXPECT_EQ(std::u16string(FrameGetTitle(f)), u"Sword");
    // The engine's language is switched first, so that the decodes started by FrameSetLanguage
    // read the language 1 files.
    TextSetLanguage(1);
    FrameSetLanguage(0, 1);
    // Compares the whole text, because the old title is already non-empty and would end the wait
    // at once.
    ASSERT_TRUE(Pump([&] { return std::u16string(FrameGetTitle(f)) == u"Sword #1"; }));
    EXPECT_EQ(std::u16string(FrameGetHotkey(f)), u"Shield");
    EXPECT_EQ(std::u16string(FrameGetTitle(g)), u"") << "a frame without a title gets none";
    EXPECT_EQ(std::u16string(FrameGetHotkey(g)), u"Hello world!");
}

TEST_F(FrTextDecodeTest, ADestroyedFramesTitleDecodeNeverArrives) {
    const uint32_t f = Make<0>("f");
    FrameSetTitle(f, Coded(STR_ABSENT));
    FrameDestroy(f);
    m_pumpLimit = 50;
    EXPECT_FALSE(Deliver(1));
    // Made only after the late file has been served, so a title record left by the destroyed frame
    // would have had its chance to fill.
    const uint32_t g = Make<0>("g");
    EXPECT_EQ(std::u16string(FrameGetTitle(g)), u"") << "no record is left to a later frame";
    EXPECT_ASSERT_DEATH(FrameSetTitle(g, nullptr), "encodedTitle");
}

} // namespace

} // namespace FrTextDecodeTestLocal
