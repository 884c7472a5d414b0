// Tests of tags and tag lists, the codec base, the tag reader codec over ID3
// fixtures, and the raw and user reader codecs over headerless PCM.
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_codec_raw.h"
#include "External/Src/Tonal/src/tonal_codec_tag.h"
#include "External/Src/Tonal/src/tonal_codec_user.h"
#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/Fixtures/Id3Writer.h"
#include "Tests/Fixtures/PcmWriter.h"

#include <deque>
#include <new>
#include <string.h>
#include <string>
#include <vector>

namespace TonalCodecTestLocal {

using namespace Tonal;
using Id3Writer::Bytes;

namespace {

// Fixture that gives each test a factory and tracks the codecs it makes. A codec made through
// codec() takes over its file, so releasing the codecs and then the factory must bring the pool's
// byte count back to its starting value; TearDown fails the test otherwise.
class TonalCodec : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        // Taken before the factory exists, so that memory the factory keeps past its release
        // counts as left behind too.
        m_startBytes = g_memPool.m_currentBytes;
        ASSERT_EQ(TONAL_OK, PluginFactory::create(&m_factory));
    }
    void TearDown() override {
        // The order matters: codecs go before the factory that made them, and both go before the
        // byte count is compared.
        for (Codec* c : m_codecs)
            c->release();
        m_factory->release();
        EXPECT_EQ(m_startBytes, g_memPool.m_currentBytes) << "memory left behind";
        TonalTest::TearDown();
    }

    // A memory file over a copy of `bytes` that lives as long as the test.
    File* memoryFile(const Bytes& bytes) {
        // The file is opened over this copy, not over the caller's bytes, which may be a
        // temporary. A deque does not relocate its elements on push_back, so pointers handed to
        // earlier files stay good.
        m_store.push_back(bytes);
        // Built in memory from the library's own allocator, because the codec that receives the
        // file disposes of it, not the test.
        MemoryFile* f = new (TONAL_Memory_Calloc(sizeof(MemoryFile))) MemoryFile;
        EXPECT_EQ(TONAL_OK, f->open(m_store.back().data(), false, (unsigned int)bytes.size(), nullptr));
        return f;
    }
    // A codec of `description` that owns `file` (may be null); released by the fixture.
    Codec* codec(const CodecDescription* description, File* file) {
        Codec* c = nullptr;
        EXPECT_EQ(TONAL_OK, m_factory->createCodec(description, &c));
        c->setFile(file);
        m_codecs.push_back(c);
        return c;
    }
    // Hands the file from one codec to the next, as sound creation does
    // between the codecs it tries.
    static File* takeFile(Codec* c) {
        // The old codec stays in m_codecs and is released in TearDown. Both of its pointers to the
        // file are cleared, so that release cannot touch a file the next codec now owns. The file
        // carries its m_startOffset along, which is how the next codec learns where the audio
        // begins.
        File* f = c->m_file;
        c->m_file = nullptr;
        c->m_state.file = nullptr;
        return f;
    }
    // Runs the tag reader over `bytes`; the file stays with the returned codec.
    Codec* readTags(const Bytes& bytes, unsigned int mode = 0) {
        // The reader answers with a format error even when it found tags: it collects them, may
        // move the file's start offset, and then declines so that another codec can take the file.
        // Tests therefore look at m_tags and m_startOffset, not at the result.
        Codec* tags = codec(codecTagReaderDescription(), memoryFile(bytes));
        EXPECT_EQ(TONAL_ERR_FORMAT, tags->m_description.open(&tags->m_state, mode, nullptr));
        // Starts at 1 so that the check for 0 proves tell wrote a value. 0 is expected even where
        // a leading tag has moved m_startOffset, for example to 4106.
        unsigned int at = 1;
        tags->m_file->tell(&at);
        EXPECT_EQ(0u, at) << "the reader leaves the file at its start";
        return tags;
    }
    static std::string tagText(Codec* c, const char* name, int* dataType = nullptr) {
        TagRecord t;
        if (!c->m_tags || c->m_tags->get(name, 0, &t) != TONAL_OK)
            return "<none>";
        if (dataType)
            *dataType = t.dataType;
        // Built from pointer and length because UTF-16 data holds zero bytes that would end a
        // plain C string early.
        return std::string((const char*)t.data, t.dataLength);
    }
    // Ignores the read result and trims to what arrived, so asking for more than the file holds is
    // a way to read to its end: 2000 requested from 1000 bytes gives 1000.
    static Bytes readAll(Codec* c, unsigned int bytes) {
        Bytes out(bytes);
        unsigned int got = 0;
        c->read(out.data(), bytes, &got);
        out.resize(got);
        return out;
    }

    PluginFactory* m_factory = nullptr;
    std::vector<Codec*> m_codecs;
    // Backs the memory files. As a member it is destroyed after TearDown has run, so the bytes
    // outlive the codecs that read them.
    std::deque<Bytes> m_store;
    size_t m_startBytes = 0;
};

// ---- tag lists ----

TEST_F(TonalCodec, TagListAddGetMergeRules) {
    TagList list;
    const char* a = "alpha";
    TagRecord t;

    // A unique tag added again with the same data stays one tag, updated again
    // even after it was read in between.
    ASSERT_EQ(TONAL_OK, list.add(4, "TITLE", a, 5, TONAL_TAGDATATYPE_STRING, true));
    // A null name with a negative index asks for the first updated tag of any name. The record
    // still shows the flag as set, while the flag in the list is cleared by this same call.
    ASSERT_EQ(TONAL_OK, list.get(nullptr, -1, &t));
    EXPECT_TRUE(t.updated);
    EXPECT_EQ(TONAL_ERR_TAG_NOT_FOUND, list.get(nullptr, -1, &t)) << "reading cleared the flag";
    ASSERT_EQ(TONAL_OK, list.add(4, "TITLE", a, 5, TONAL_TAGDATATYPE_STRING, true));
    int total = 0, updated = 0;
    list.count(&total, &updated);
    EXPECT_EQ(1, total);
    EXPECT_EQ(1, updated);
    // Another tag type under the same name is another tag.
    ASSERT_EQ(TONAL_OK, list.add(2, "TITLE", "beta", 4, TONAL_TAGDATATYPE_STRING, true));
    ASSERT_EQ(TONAL_OK, list.add(2, "OTHER", "x", 1, TONAL_TAGDATATYPE_BINARY, false));
    // Not unique, so it is appended although type and name match "beta". The list is now alpha,
    // beta, x, gamma. An index counts only the tags that match the name: "TITLE" 2 is gamma, and
    // with a null name it takes index 3 to reach the same tag.
    ASSERT_EQ(TONAL_OK, list.add(2, "TITLE", "gamma", 5, TONAL_TAGDATATYPE_STRING, false));

    struct Case {
        const char* name;
        int index;
        int result;
        const char* data;
    } cases[] = {
        {"TITLE", 0, TONAL_OK, "alpha"},
        {"TITLE", 1, TONAL_OK, "beta"},
        {"TITLE", 2, TONAL_OK, "gamma"},
        {"TITLE", 3, TONAL_ERR_TAG_NOT_FOUND, nullptr},
        {nullptr, 3, TONAL_OK, "gamma"},
        {"NONE", 0, TONAL_ERR_TAG_NOT_FOUND, nullptr},
        {"NONE", -1, TONAL_ERR_TAG_NOT_FOUND, nullptr},
    };
    // These lookups also clear the updated flag of each tag they find. alpha, beta and gamma are
    // all read here and "OTHER" is not, which the check after the loop depends on.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(any)") + " " + std::to_string(c.index));
        EXPECT_EQ(c.result, list.get(c.name, c.index, &t));
        if (c.data) {
            EXPECT_EQ(std::string(c.data), std::string((const char*)t.data, t.dataLength));
        }
    }
    // Only the tag never read above is still updated.
    ASSERT_EQ(TONAL_OK, list.get(nullptr, -1, &t));
    EXPECT_STREQ("OTHER", t.name);
    EXPECT_EQ(TONAL_ERR_TAG_NOT_FOUND, list.get(nullptr, -1, &t));
    // With index < 0 the first updated one of the name, and its flag clears.
    list.add(2, "OTHER", "y", 1, TONAL_TAGDATATYPE_BINARY, true);
    // The unique add replaced "x" with "y" and raised the flag again. The second call finds
    // nothing, although the tag is still in the list, because the flag is down.
    EXPECT_EQ(TONAL_OK, list.get("OTHER", -1, &t));
    EXPECT_EQ('y', *(const char*)t.data);
    EXPECT_EQ(TONAL_ERR_TAG_NOT_FOUND, list.get("OTHER", -1, &t));

    // Merge: unique tags replace the data of a tag of the same name, others append.
    TagList other;
    // Tag type 4 matches that of "alpha", so this one replaces it and leaves the type 2 titles
    // alone. "ARTIST" has no counterpart and is appended.
    other.add(4, "TITLE", "delta", 5, TONAL_TAGDATATYPE_STRING, true);
    other.add(4, "ARTIST", "eps", 3, TONAL_TAGDATATYPE_STRING, false);
    // Four tags, none of them updated, since each has been read by now. After the merge there are
    // five, and the two updated ones are the replaced title and the new artist.
    list.count(&total, nullptr);
    ASSERT_EQ(TONAL_OK, list.merge(&other));
    int after = 0;
    list.count(&after, &updated);
    EXPECT_EQ(total + 1, after);
    EXPECT_EQ(2, updated);
    // Merging empties the source, so a tag never belongs to two lists and releasing both below is
    // sound.
    other.count(&total, nullptr);
    EXPECT_EQ(0, total);
    ASSERT_EQ(TONAL_OK, list.get("TITLE", 0, &t));
    EXPECT_EQ("delta", std::string((const char*)t.data, t.dataLength));
    ASSERT_EQ(TONAL_OK, list.get("ARTIST", 0, &t));
    // Released by hand, ahead of the fixture's memory check.
    list.release();
    other.release();
}

TEST_F(TonalCodec, TextTagsCarryTheirTerminators) {
    struct Case {
        int dataType;
        unsigned int zeros;
    } cases[] = {
        {TONAL_TAGDATATYPE_STRING, 1}, {TONAL_TAGDATATYPE_STRING_UTF16, 2}, {TONAL_TAGDATATYPE_STRING_UTF16BE, 2}};
    for (const Case& c : cases) {
        TagList list;
        // The array has no terminator of its own, so zeros found behind the stored data must have
        // been added by the list. dataLength stays 4 and does not count them.
        const char data[4] = {'a', 'b', 'c', 'd'};
        ASSERT_EQ(TONAL_OK, list.add(2, "T", data, 4, c.dataType, false));
        TagRecord t;
        ASSERT_EQ(TONAL_OK, list.get("T", 0, &t));
        EXPECT_EQ(4u, t.dataLength);
        // The bytes behind the data are allocated (ASan watches) and zero.
        for (unsigned int i = 0; i < c.zeros; ++i)
            EXPECT_EQ(0, ((const char*)t.data)[4 + i]) << c.dataType;
        list.release();
    }
}

TEST_F(TonalCodec, TagListAllocationFailureKeepsTheList) {
    TagList list;
    ASSERT_EQ(TONAL_OK, list.add(2, "A", "x", 1, TONAL_TAGDATATYPE_STRING, true));
    // Each round moves the failure one allocation further, over a replacing add followed by an
    // appending one. The test does not fix which of the two is hit; it compares the list with
    // whatever result each add returned.
    for (int failAt = 1; failAt <= 3; ++failAt) {
        MemorySeam::install();
        MemorySeam::failAt = failAt;
        const int unique = list.add(2, "A", "longer", 6, TONAL_TAGDATATYPE_STRING, true);
        const int fresh = list.add(2, "B", "y", 1, TONAL_TAGDATATYPE_STRING, false);
        // The seam comes out before the checks, so that the lookups and the rebuilding of the list
        // run with normal allocation.
        MemorySeam::uninstall();
        TagRecord t;
        ASSERT_EQ(TONAL_OK, list.get("A", 0, &t));
        // The replacement either happened whole or not at all.
        const std::string a((const char*)t.data, t.dataLength);
        EXPECT_TRUE(unique == TONAL_OK ? a == "longer" : a == "x") << a;
        int total = 0;
        list.count(&total, nullptr);
        // "A" is there in either case; "B" counts only if its add reported success, so a failed
        // add must leave no half-made tag behind.
        EXPECT_EQ(fresh == TONAL_OK ? 2 : 1, total);
        // Puts the list back to the single tag "A" with "x", so that each round starts from the
        // same state.
        list.release();
        list.add(2, "A", "x", 1, TONAL_TAGDATATYPE_STRING, true);
    }
    list.release();
}

// ---- the tag reader ----

TEST_F(TonalCodec, ALeadingTagMovesTheFileStartForTheNextCodec) {
    Id3Writer::V2 tag;
    tag.major = 3;
    tag.frames.push_back(Id3Writer::textFrame("TIT2", 0, Id3Writer::text("Song")));
    const Bytes frames = Id3Writer::v2Frames(tag);
    // Fills the tag body up to exactly 4096 bytes whatever the frames take. With the 10-byte
    // header the tag is 4106 bytes long, and the file 5106 with its audio.
    tag.padding = 4096 - (uint32_t)frames.size();
    const Bytes audio = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM8, 1, 1000);
    const Bytes file = Id3Writer::join({Id3Writer::v2(tag), audio});
    ASSERT_EQ(4106u + 1000u, file.size());

    Codec* tags = readTags(file);
    EXPECT_EQ("Song", tagText(tags, "TIT2"));
    EXPECT_EQ(4106u, tags->m_file->m_startOffset);

    CodecExInfo info = {0, 1, 44100, TONAL_SOUND_FORMAT_PCM8};
    // The raw codec gets the same file object, not a new one. Its length of 1000 and the bytes
    // read show that it works from the moved start and sees nothing of the tag.
    Codec* raw = codec(codecRawDescription(), takeFile(tags));
    ASSERT_EQ(TONAL_OK, raw->m_description.open(&raw->m_state, TONAL_OPEN_RAW, &info));
    EXPECT_EQ(1000u, raw->m_state.waveFormat->lengthBytes);
    EXPECT_EQ(audio, readAll(raw, 2000));
}

TEST_F(TonalCodec, Id3v1FieldsTrackAndGenre) {
    Id3Writer::V1 v1;
    v1.title = "Title";
    v1.artist = "An Artist";
    v1.year = "1999";
    v1.comment = "Nice";
    v1.track = 7;
    v1.genre = 17;
    const Bytes audio = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 2, 300);
    // The ID3v1 tag sits behind the audio, so the start offset stays 0. Track and genre are stored
    // as single bytes but come out as decimal text, 7 as "7" and 17 as "17".
    Codec* tags = readTags(Id3Writer::join({audio, Id3Writer::v1(v1)}));
    int type = -1;
    EXPECT_EQ("Title", tagText(tags, "TITLE", &type));
    EXPECT_EQ(TONAL_TAGDATATYPE_STRING, type);
    EXPECT_EQ("An Artist", tagText(tags, "ARTIST"));
    EXPECT_EQ("<none>", tagText(tags, "ALBUM")) << "empty fields give no tag";
    EXPECT_EQ("1999", tagText(tags, "YEAR"));
    EXPECT_EQ("Nice", tagText(tags, "COMMENT"));
    EXPECT_EQ("7", tagText(tags, "TRACK"));
    EXPECT_EQ("17", tagText(tags, "GENRE"));
    EXPECT_EQ(0u, tags->m_file->m_startOffset);

    // A full 30-byte comment (byte 28 not 0) has no track.
    v1.track = -1;
    // A track number needs a zero in byte 28 of the comment field and its value in byte 29. Thirty
    // letters fill both, so the last one must be read as text and not as a track.
    v1.comment = std::string(30, 'c');
    Codec* plain = readTags(Id3Writer::join({audio, Id3Writer::v1(v1)}));
    EXPECT_EQ(std::string(30, 'c'), tagText(plain, "COMMENT"));
    EXPECT_EQ("<none>", tagText(plain, "TRACK"));
}

TEST_F(TonalCodec, TrailingV1AfterAFooteredV2Tag) {
    Id3Writer::V2 v2;
    v2.major = 4;
    v2.footer = true;
    v2.frames.push_back(Id3Writer::textFrame("TALB", 3, Id3Writer::text("Album")));
    Id3Writer::V1 v1;
    v1.title = "One";
    const Bytes audio = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM8, 1, 500);
    // The footer ends right before the 128-byte ID3v1 tag, not at the end of the file, so the
    // reader has to look past one tag to find the other. The two do not collide: ID3v1 fields get
    // names such as "TITLE", ID3v2 frames keep their identifiers.
    Codec* tags = readTags(Id3Writer::join({audio, Id3Writer::v2(v2), Id3Writer::v1(v1)}));
    EXPECT_EQ("One", tagText(tags, "TITLE"));
    EXPECT_EQ("Album", tagText(tags, "TALB"));
    EXPECT_EQ(0u, tags->m_file->m_startOffset);
}

TEST_F(TonalCodec, Id3v2FramesOfEveryVersion) {
    // 200 bytes is more than one syncsafe digit can hold: it is stored as 01 48, that is 1 * 128 +
    // 72. Read as a plain number this would be 328, and the frame that follows would be missed.
    const Bytes big(200, 0x5A);
    struct Case {
        const char* what;
        int major;
        std::vector<Id3Writer::Frame> frames;
        std::vector<std::pair<std::string, int>> expect; // name, data type
        // Runs parallel to expect: data[i] is the content of the tag named in expect[i].
        std::vector<std::string> data;
    };
    // Encoding bytes 0 to 3 become data types 3 to 6, and other frames are binary, type 0. The
    // encoding byte is not part of the data, but a UTF-16 byte order mark is: "wide" gives 2 + 8 =
    // 10 bytes, while the big-endian "big" has no mark and gives 6.
    const std::vector<Case> cases = {
        {"2.3 encodings",
         3,
         {Id3Writer::textFrame("TIT2", 0, Id3Writer::text("latin")),
          Id3Writer::textFrame("TPE1", 1, Id3Writer::utf16("wide", false)),
          Id3Writer::textFrame("TALB", 2, Id3Writer::utf16("big", true)),
          Id3Writer::textFrame("TCON", 3, Id3Writer::text("utf8")), Id3Writer::binaryFrame("APIC", {1, 2, 3})},
         {{"TIT2", 3}, {"TPE1", 4}, {"TALB", 5}, {"TCON", 6}, {"APIC", 0}},
         {"latin", std::string("\xFF\xFEw\0i\0d\0e\0", 10), std::string("\0b\0i\0g", 6), "utf8",
          std::string("\x01\x02\x03", 3)}},
        {"2.4 syncsafe frame sizes",
         4,
         {Id3Writer::binaryFrame("PRIV", big), Id3Writer::textFrame("TIT2", 0, Id3Writer::text("after"))},
         {{"PRIV", 0}, {"TIT2", 3}},
         {std::string(200, 'Z'), "after"}},
        {"2.2 six-byte frame headers",
         2,
         {Id3Writer::textFrame("TT2", 0, Id3Writer::text("two")),
          Id3Writer::textFrame("TP1", 0, Id3Writer::text("frames"))},
         {{"TT2", 3}, {"TP1", 3}},
         {"two", "frames"}},
    };
    const Bytes audio = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 1, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Id3Writer::V2 tag;
        tag.major = c.major;
        tag.frames = c.frames;
        // Zero padding after the last frame must not turn into tags, which the exact count below
        // checks, yet it belongs to the tag, so the start offset has to skip it as well.
        tag.padding = 16;
        const Bytes header = Id3Writer::v2(tag);
        Codec* tags = readTags(Id3Writer::join({header, audio}));
        int total = 0;
        // Stops the test here if no list was made, since the next line uses it.
        ASSERT_NE(nullptr, tags->m_tags);
        tags->m_tags->count(&total, nullptr);
        EXPECT_EQ((int)c.expect.size(), total);
        for (size_t i = 0; i < c.expect.size(); ++i) {
            int type = -1;
            EXPECT_EQ(c.data[i], tagText(tags, c.expect[i].first.c_str(), &type)) << c.expect[i].first;
            EXPECT_EQ(c.expect[i].second, type) << c.expect[i].first;
        }
        EXPECT_EQ(header.size(), tags->m_file->m_startOffset);
    }
}

TEST_F(TonalCodec, DamagedTagsEndQuietlyAndLeaveTheAudioReadable) {
    const Bytes audio = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM8, 1, 256);
    Id3Writer::V2 zero;
    // A frame without content gives the reader nothing to store, but it must still step on to the
    // frame after it.
    zero.frames = {Id3Writer::binaryFrame("ZERO", {}), Id3Writer::textFrame("TIT2", 0, Id3Writer::text("kept"))};
    Id3Writer::V2 unprintable;
    // The identifier is not text, yet its size is sound, so the reader can pass over its three
    // bytes and reach "TIT2".
    unprintable.frames = {Id3Writer::binaryFrame(std::string("\x01\x02\x03\x04", 4), {9, 9, 9}),
                          Id3Writer::textFrame("TIT2", 0, Id3Writer::text("kept"))};
    Id3Writer::V2 oversized;
    oversized.frames = {Id3Writer::textFrame("TIT2", 0, Id3Writer::text("kept"))};
    // Comes after the readable frame on purpose: its declared size runs far beyond the tag, so no
    // frame behind it could be located. What was read before it is kept, and the tag is still
    // skipped by the size in its own header.
    oversized.frames.push_back(Id3Writer::binaryFrame("HUGE", {1}));
    oversized.frames.back().declaredSize = 0x7FFFFFF;
    Id3Writer::V2 pastTheFile;
    pastTheFile.frames = {Id3Writer::textFrame("TIT2", 0, Id3Writer::text("x"))};
    // The largest size that four syncsafe bytes can express. The tag would end beyond the file, so
    // it is expected to be ignored as a whole: no tags, and the start stays at 0.
    pastTheFile.declaredSize = 0x0FFFFFFF;

    // In the first row the version bytes are FF and the size bytes have their top bit set, neither
    // of which an ID3v2 header may contain, so the letters "ID3" alone do not make a tag.
    struct Case {
        const char* what;
        Bytes tag;
        bool skipped;     // the audio starts after the tag
        const char* kept; // TIT2 read, or null
    } cases[] = {
        {"garbage after ID3", Id3Writer::join({Id3Writer::text("ID3"), Bytes{0xFF, 0xFF, 0xFF, 0x80, 0x81}}), false,
         nullptr},
        {"a frame of size 0", Id3Writer::v2(zero), true, "kept"},
        {"an unprintable identifier", Id3Writer::v2(unprintable), true, "kept"},
        {"a frame larger than its tag", Id3Writer::v2(oversized), true, "kept"},
        {"a tag larger than the file", Id3Writer::v2(pastTheFile), false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = Id3Writer::join({c.tag, audio});
        Codec* tags = readTags(file);
        EXPECT_EQ(c.kept ? std::string(c.kept) : "<none>", tagText(tags, "TIT2"));
        EXPECT_EQ(c.skipped ? c.tag.size() : 0u, tags->m_file->m_startOffset);
        CodecExInfo info = {0, 1, 8000, TONAL_SOUND_FORMAT_PCM8};
        Codec* raw = codec(codecRawDescription(), takeFile(tags));
        ASSERT_EQ(TONAL_OK, raw->m_description.open(&raw->m_state, TONAL_OPEN_RAW, &info));
        const Bytes got = readAll(raw, (unsigned int)file.size());
        // A skipped tag leaves just the audio. One that was not recognised is played as data, so
        // the raw codec returns the whole file from its first byte.
        EXPECT_EQ(c.skipped ? audio : file, got);
    }
}

TEST_F(TonalCodec, ATagCutAtEveryByteEndsQuietly) {
    Id3Writer::V2 v2;
    v2.major = 4;
    v2.footer = true;
    v2.frames = {Id3Writer::textFrame("TIT2", 1, Id3Writer::utf16("cut", false)),
                 Id3Writer::binaryFrame("PRIV", Bytes(150, 7))};
    Id3Writer::V1 v1;
    v1.title = "t";
    v1.track = 3;
    const Bytes whole = Id3Writer::join({Id3Writer::v2(v2), Id3Writer::v1(v1)});
    // Runs from the empty file to the uncut one, both included. readTags checks at each length
    // that the reader declines and returns to position 0; which tags survive a cut is left open.
    for (size_t n = 0; n <= whole.size(); ++n) {
        SCOPED_TRACE(n);
        const Bytes file = Id3Writer::cut(whole, n);
        Codec* tags = readTags(file);
        // May equal the size, since a cut right behind the leading tag leaves no audio, but may
        // not lie beyond the end of the file.
        EXPECT_LE(tags->m_file->m_startOffset, file.size());
        // Released at once, so that hundreds of codecs do not pile up, and taken off the fixture's
        // list so that TearDown does not release it a second time.
        tags->release();
        m_codecs.pop_back();
    }
}

TEST_F(TonalCodec, IgnoringTagsDeclinesAtOnce) {
    Id3Writer::V2 v2;
    v2.frames = {Id3Writer::textFrame("TIT2", 0, Id3Writer::text("x"))};
    // The file has a good leading tag, so a null list and an unmoved start show that the mode
    // keeps the reader from parsing at all. The next codec would then see the tag's bytes as part
    // of the file.
    Codec* tags = readTags(Id3Writer::join({Id3Writer::v2(v2), Bytes(64, 1)}), TONAL_OPEN_IGNORETAGS);
    EXPECT_EQ(nullptr, tags->m_tags);
    EXPECT_EQ(0u, tags->m_file->m_startOffset);
}

// ---- the codec base ----

struct Recorded {
    unsigned int position = 0, unit = 0;
    int calls = 0;
    // What the callback will return, so that a test can play a codec that fails or reaches the end
    // of the file.
    int answer = TONAL_OK;
};
// Global because the callback is a plain function pointer that cannot capture anything. Tests
// reset it before they count calls.
Recorded g_recorded;

int recordSetPosition(CodecState*, int, unsigned int position, unsigned int unit) {
    g_recorded.position = position;
    g_recorded.unit = unit;
    ++g_recorded.calls;
    return g_recorded.answer;
}

TEST_F(TonalCodec, PositionsAreConvertedToTheUnitTheCodecAccepts) {
    // 44,100 Hz stereo 16-bit: 1 s = 44,100 samples = 176,400 bytes.
    WaveFormat format;
    memset(&format, 0, sizeof(format));
    format.format = TONAL_SOUND_FORMAT_PCM16;
    format.channels = 2;
    format.frequency = 44100;
    // 4410 samples, 100 in unit 1 and 17,640 in unit 4 are the same place: 44,100 * 100 / 1000 =
    // 4410, and 4410 * 4 = 17,640. A position already in the accepted unit passes unchanged, such
    // as 8 or 7. Units 8 and 16 have no conversion and are refused.
    struct Case {
        unsigned int accepts, unit, position;
        int result;
        unsigned int gotUnit, gotPosition;
    } cases[] = {
        {2, 2, 4410, TONAL_OK, 2, 4410},    {2, 4, 17640, TONAL_OK, 2, 4410},   {2, 1, 100, TONAL_OK, 2, 4410},
        {4, 2, 4410, TONAL_OK, 4, 17640},   {4, 1, 100, TONAL_OK, 4, 17640},    {4, 4, 8, TONAL_OK, 4, 8},
        {1, 2, 4410, TONAL_OK, 1, 100},     {1, 4, 17640, TONAL_OK, 1, 100},    {1, 1, 7, TONAL_OK, 1, 7},
        {2, 8, 10, TONAL_ERR_FORMAT, 0, 0}, {8, 2, 10, TONAL_ERR_FORMAT, 0, 0}, {2, 16, 1, TONAL_ERR_FORMAT, 0, 0},
    };
    CodecDescription d;
    // Callbacks that are not set must be null, because the codec base takes a null one to mean
    // that the operation is unsupported.
    memset(&d, 0, sizeof(d));
    d.setPosition = recordSetPosition;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.accepts) + " from " + std::to_string(c.unit));
        d.timeUnits = c.accepts;
        Codec* k = codec(&d, nullptr);
        k->m_state.waveFormat = &format;
        g_recorded = Recorded();
        EXPECT_EQ(c.result, k->setPosition(0, c.position, c.unit));
        // A position that cannot be converted must be refused before the callback sees it.
        EXPECT_EQ(c.result == TONAL_OK ? 1 : 0, g_recorded.calls);
        if (c.result == TONAL_OK) {
            EXPECT_EQ(c.gotUnit, g_recorded.unit);
            EXPECT_EQ(c.gotPosition, g_recorded.position);
        }
    }
}

TEST_F(TonalCodec, SetAndGetPositionRefusals) {
    WaveFormat formats[3];
    memset(formats, 0, sizeof(formats));
    CodecDescription d;
    memset(&d, 0, sizeof(d));
    d.timeUnits = TONAL_CODEC_TIMEUNIT_PCM;

    Codec* none = codec(&d, memoryFile(Bytes(100, 0)));
    none->m_state.waveFormat = formats;
    EXPECT_EQ(TONAL_ERR_UNSUPPORTED, none->setPosition(0, 10, TONAL_CODEC_TIMEUNIT_PCM));
    // A raw-byte position without getPosition: written, and 78.
    none->m_file->seek(30, 0);
    // The file stands at 30 and the data starts at 10, so the raw position is 30 - 10 = 20. It is
    // filled in although the result is an error.
    none->m_dataStart = 10;
    unsigned int at = 0;
    EXPECT_EQ(TONAL_ERR_UNSUPPORTED, none->getPosition(&at, TONAL_CODEC_TIMEUNIT_RAWBYTES));
    EXPECT_EQ(20u, at);

    d.setPosition = recordSetPosition;
    Codec* three = codec(&d, nullptr);
    three->m_state.waveFormat = formats;
    three->m_state.numSubsounds = 3;
    g_recorded = Recorded();
    // Three sub-sounds have the indexes 0 to 2, so 3 is refused before the callback runs.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, three->setPosition(3, 0, TONAL_CODEC_TIMEUNIT_PCM));
    EXPECT_EQ(0, g_recorded.calls);
    // End of file from the callback is a position reached; the sub-sound becomes current.
    g_recorded.answer = TONAL_ERR_FILE_EOF;
    EXPECT_EQ(TONAL_OK, three->setPosition(2, 5, TONAL_CODEC_TIMEUNIT_PCM));
    EXPECT_EQ(2, three->m_currentSubsound);
    g_recorded.answer = TONAL_ERR_FILE_BAD;
    // An error other than end of file leaves the current sub-sound as it was: still 2, not the 1
    // asked for.
    EXPECT_EQ(TONAL_ERR_FILE_BAD, three->setPosition(1, 5, TONAL_CODEC_TIMEUNIT_PCM));
    EXPECT_EQ(2, three->m_currentSubsound);
    // A negative sub-sound means the current one.
    g_recorded.answer = TONAL_OK;
    EXPECT_EQ(TONAL_OK, three->setPosition(-1, 5, TONAL_CODEC_TIMEUNIT_PCM));
    EXPECT_EQ(2, three->m_currentSubsound);

    // Preset to 1 to show that the refused call still writes 0.
    unsigned int length = 1;
    EXPECT_EQ(TONAL_ERR_UNSUPPORTED, three->getLength(&length, TONAL_CODEC_TIMEUNIT_PCM));
    EXPECT_EQ(0u, length);
    // The lengths come from the format entry of the current sub-sound, which is 2 after the seeks
    // above. Setting formats[0] instead would not be seen.
    formats[2].lengthBytes = 1234;
    EXPECT_EQ(TONAL_OK, three->getLength(&length, TONAL_CODEC_TIMEUNIT_RAWBYTES));
    EXPECT_EQ(1234u, length);
}

// A codec that decodes whole blocks of 7 bytes from a counter.
int blockRead(CodecState* state, void* buffer, unsigned int bytes, unsigned int* read) {
    // pluginData points at the test's counter, so decoding resumes where the last call stopped.
    // The output is 0 to 39, each byte equal to its own position in the stream.
    unsigned int* next = (unsigned int*)state->pluginData;
    unsigned int n = 0;
    for (; n < bytes && *next < 40; ++n)
        ((unsigned char*)buffer)[n] = (unsigned char)(*next)++;
    *read = n;
    // A short block still counts as success; end of file is reported only when nothing was
    // produced. As 40 = 5 * 7 + 5, the last block holds five bytes.
    return n ? TONAL_OK : TONAL_ERR_FILE_EOF;
}

TEST_F(TonalCodec, ReadsThroughTheDecodeBlockBufferInAnySizes) {
    CodecDescription d;
    memset(&d, 0, sizeof(d));
    d.read = blockRead;
    Codec* k = codec(&d, nullptr);
    unsigned int counter = 0;
    k->m_state.pluginData = &counter;
    ASSERT_EQ(TONAL_OK, k->setBlockBuffer(7));
    Bytes all;
    // The sizes do not line up with the blocks of 7: the first read leaves 4 bytes over, the
    // second crosses into the next block, and 14 spans more than one. The first five add up to 32,
    // so the request for 20 meets the end of the data and can give just 8.
    for (unsigned int want : {3u, 5u, 1u, 9u, 14u, 20u}) {
        Bytes part(want);
        unsigned int got = 0;
        const int result = k->read(part.data(), want, &got);
        part.resize(got);
        // Appended before the result is looked at, since a read that ends with an error may still
        // have delivered bytes.
        all.insert(all.end(), part.begin(), part.end());
        if (result != TONAL_OK) {
            EXPECT_EQ(TONAL_ERR_FILE_EOF, result);
            break;
        }
    }
    ASSERT_EQ(40u, all.size());
    for (unsigned int i = 0; i < all.size(); ++i)
        EXPECT_EQ(i, all[i]);
}

// A file that has gathered tags of its own (as network streams do).
class TaggedFile : public MemoryFile {
public:
    // Hands out a pointer to the file's own list, which stays a member of the file. The reader
    // empties it by taking the tags over.
    int getTags(void** tags) override {
        *tags = &m_list;
        return TONAL_OK;
    }
    ~TaggedFile() override { m_list.release(); }
    TagList m_list;
};

TEST_F(TonalCodec, ReadsTakeOverTheFilesTags) {
    const Bytes data(32, 3);
    // Built here because memoryFile() makes plain memory files; it uses the same allocator, as the
    // codec takes ownership in the same way.
    TaggedFile* file = new (TONAL_Memory_Calloc(sizeof(TaggedFile))) TaggedFile;
    ASSERT_EQ(TONAL_OK, file->open(data.data(), false, (unsigned int)data.size(), nullptr));
    CodecExInfo info = {0, 1, 8000, TONAL_SOUND_FORMAT_PCM8};
    Codec* raw = codec(codecRawDescription(), file);
    ASSERT_EQ(TONAL_OK, raw->m_description.open(&raw->m_state, TONAL_OPEN_RAW, &info));
    // Added after the open, so the tag can reach the codec only through a read.
    file->m_list.add(TONAL_TAGTYPE_SHOUTCAST, "StreamTitle", "now", 3, TONAL_TAGDATATYPE_STRING, true);
    readAll(raw, 8);
    EXPECT_EQ("now", tagText(raw, "StreamTitle"));
    // The file's list received a new tag, but it is unique, so on its way into the codec's list it
    // must replace "now" and not be added beside it.
    file->m_list.add(TONAL_TAGTYPE_SHOUTCAST, "StreamTitle", "next", 4, TONAL_TAGDATATYPE_STRING, true);
    readAll(raw, 8);
    int total = 0;
    raw->m_tags->count(&total, nullptr);
    EXPECT_EQ(1, total);
    EXPECT_EQ("next", tagText(raw, "StreamTitle"));
}

// ---- raw and user reader codecs ----

TEST_F(TonalCodec, RawCodecLengthsAndSampleSeeks) {
    // Offsets are the sample times the bytes per frame: 7 * 4 = 28 for 16-bit stereo and 33 * 6 =
    // 198 for 24-bit stereo. 8-bit mono is rounded down to an even byte, 501 to 500, while 24-bit
    // mono may land on an odd one, 5 * 3 = 15, or it would start inside a sample.
    struct Case {
        int format, channels;
        unsigned int frames;
        unsigned int seekTo, expectByte; // sample position and the byte it lands on
    } cases[] = {
        {TONAL_SOUND_FORMAT_PCM8, 1, 1000, 501, 500}, {TONAL_SOUND_FORMAT_PCM16, 2, 100, 7, 28},
        {TONAL_SOUND_FORMAT_PCM24, 2, 100, 1, 6},     {TONAL_SOUND_FORMAT_PCM24, 2, 100, 33, 198},
        {TONAL_SOUND_FORMAT_PCM24, 1, 100, 5, 15},    {TONAL_SOUND_FORMAT_PCMFLOAT, 1, 100, 9, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.channels) + " @" + std::to_string(c.seekTo));
        const Bytes data = PcmWriter::pcm(c.format, c.channels, c.frames);
        CodecExInfo info = {0, c.channels, 22050, c.format};
        Codec* raw = codec(codecRawDescription(), memoryFile(data));
        ASSERT_EQ(TONAL_OK, raw->m_description.open(&raw->m_state, TONAL_OPEN_RAW, &info));
        const WaveFormat* f = raw->m_state.waveFormat;
        // A plain sound reports 0 sub-sounds, yet the seeks below to sub-sound 0 are accepted.
        EXPECT_EQ(0, raw->m_state.numSubsounds);
        EXPECT_EQ(c.frames, f->lengthPcm);
        EXPECT_EQ(data.size(), f->lengthBytes);
        EXPECT_EQ(c.channels * 2, f->blockAlign);
        ASSERT_EQ(TONAL_OK, raw->setPosition(0, c.seekTo, TONAL_CODEC_TIMEUNIT_PCM));
        unsigned int at = 0;
        raw->m_file->tell(&at);
        EXPECT_EQ(c.expectByte, at);
        if (c.format == TONAL_SOUND_FORMAT_PCM24) {
            // What is read after the seek is whole frames from the frame sought.
            const Bytes frame = readAll(raw, 3 * c.channels);
            EXPECT_EQ(PcmWriter::frameBytes(c.format, c.channels, c.seekTo), frame);
        }
        // A raw-byte position is taken as it is: 3 stays 3, even inside a sample.
        ASSERT_EQ(TONAL_OK, raw->setPosition(0, 3, TONAL_CODEC_TIMEUNIT_RAWBYTES));
        raw->m_file->tell(&at);
        EXPECT_EQ(3u, at);
    }
}

TEST_F(TonalCodec, RawCodecSwaps16BitDataOnRequest) {
    const Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    for (bool swap : {false, true}) {
        CodecExInfo info = {0, 1, 8000, TONAL_SOUND_FORMAT_PCM16};
        // The flag belongs to the file and is set before the codec opens it. The swap exchanges
        // the two bytes of each sample and leaves the order of the samples alone.
        File* file = memoryFile(data);
        if (swap)
            file->setFlag(TONAL_FILE_SWAPENDIAN);
        Codec* raw = codec(codecRawDescription(), file);
        ASSERT_EQ(TONAL_OK, raw->m_description.open(&raw->m_state, TONAL_OPEN_RAW, &info));
        const Bytes got = readAll(raw, 6);
        EXPECT_EQ(swap ? Bytes({0x02, 0x01, 0x04, 0x03, 0x06, 0x05}) : data, got);
    }
}

TEST_F(TonalCodec, RawAndUserOpenRefusals) {
    const Bytes data(64, 0);
    // Mode and format decide together. For the raw codec TONAL_OPEN_CREATECOMPRESSED alone accepts
    // format 7, but combined with TONAL_OPEN_SOFTWARE it refuses even 16-bit PCM.
    struct Case {
        const CodecDescription* codec;
        unsigned int mode;
        int format;
        int result;
    } cases[] = {
        {codecRawDescription(), TONAL_OPEN_SOFTWARE | TONAL_OPEN_CREATECOMPRESSED, TONAL_SOUND_FORMAT_PCM16,
         TONAL_ERR_FORMAT},
        {codecRawDescription(), TONAL_OPEN_SOFTWARE, 6, TONAL_ERR_FORMAT},
        {codecRawDescription(), TONAL_OPEN_SOFTWARE, 0, TONAL_ERR_FORMAT},
        {codecRawDescription(), TONAL_OPEN_SOFTWARE, TONAL_SOUND_FORMAT_PCMFLOAT, TONAL_OK},
        {codecRawDescription(), TONAL_OPEN_CREATECOMPRESSED, 7, TONAL_OK},
        {codecUserDescription(), 0, 6, TONAL_ERR_FORMAT},
        {codecUserDescription(), 0, 0, TONAL_ERR_FORMAT},
        {codecUserDescription(), 0, TONAL_SOUND_FORMAT_PCM24, TONAL_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec->name) + " " + std::to_string(c.mode) + " " + std::to_string(c.format));
        // 48 bytes make whole stereo frames in each PCM format of the table: 12 of 16-bit, 8 of
        // 24-bit and 6 of float.
        CodecExInfo info = {48, 2, 8000, c.format};
        Codec* k = codec(c.codec, memoryFile(data));
        EXPECT_EQ(c.result, k->m_description.open(&k->m_state, c.mode, &info));
    }
}

TEST_F(TonalCodec, UserReaderDescribesAndLeavesTheBufferAlone) {
    // Far smaller than the 4000 bytes the info declares. The length must come from the info, 4000
    // / 4 = 1000 samples, and the seek to sample 500 must work although the file ends long before
    // it.
    const Bytes data(10, 0);
    CodecExInfo info = {4000, 2, 32000, TONAL_SOUND_FORMAT_PCM16};
    Codec* user = codec(codecUserDescription(), memoryFile(data));
    ASSERT_EQ(TONAL_OK, user->m_description.open(&user->m_state, TONAL_OPEN_USER, &info));
    const WaveFormat* f = user->m_state.waveFormat;
    EXPECT_EQ(1000u, f->lengthPcm);
    EXPECT_EQ(4, f->blockAlign);
    EXPECT_EQ(32000, f->frequency);
    // The fill pattern would reveal any write. The codec reports all 300 bytes as read but puts
    // nothing in the buffer.
    Bytes buffer(300, 0xAB);
    unsigned int got = 0;
    EXPECT_EQ(TONAL_OK, user->read(buffer.data(), 300, &got));
    EXPECT_EQ(300u, got);
    EXPECT_EQ(Bytes(300, 0xAB), buffer);
    EXPECT_EQ(TONAL_OK, user->setPosition(0, 500, TONAL_CODEC_TIMEUNIT_PCM));
}

} // namespace

// ---- fuzz seeds ----

namespace {

// Writes the tag reader's fuzz seeds from the fixture writer; run it by hand
// (--gtest_also_run_disabled_tests --gtest_filter=*WriteTagReaderSeeds) after
// changing the writer.
TEST(TonalCodecSeeds, DISABLED_WriteTagReaderSeeds) {
    const char* source = getenv("QV_SOURCE_DIR");
    // Must stop here when the variable is not set, because building a string from a null pointer
    // is undefined.
    ASSERT_NE(nullptr, source);
    const std::string dir = std::string(source) + "/Fuzz/corpus/TonalTagReader/";
    const Bytes audio = PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, 2, 32);
    Id3Writer::V1 v1;
    v1.title = "Seed";
    v1.artist = "Writer";
    v1.comment = "c";
    v1.track = 7;
    v1.genre = 12;
    // Builds one tag with all four text encodings and a binary frame. Version 2.2 has three-letter
    // identifiers, so each name is chosen by version. The 200-byte frame again needs a second
    // syncsafe digit in version 2.4.
    auto v2 = [](int major, bool footer) {
        Id3Writer::V2 t;
        t.major = major;
        t.footer = footer;
        const std::string text = major == 2 ? "TT2" : "TIT2";
        t.frames = {Id3Writer::textFrame(text, 0, Id3Writer::text("latin")),
                    Id3Writer::textFrame(major == 2 ? "TP1" : "TPE1", 1, Id3Writer::utf16("wide", false)),
                    Id3Writer::textFrame(major == 2 ? "TAL" : "TALB", 2, Id3Writer::utf16("big", true)),
                    Id3Writer::textFrame(major == 2 ? "TCO" : "TCON", 3, Id3Writer::text("utf8")),
                    Id3Writer::binaryFrame(major == 2 ? "PIC" : "PRIV", Bytes(200, 0x42))};
        t.padding = 20;
        return Id3Writer::v2(t);
    };
    // Mixes good layouts with broken ones. The last seed is a complete 10-byte header that
    // declares the largest syncsafe size with nothing behind it, unlike the cut tag, which ends
    // after 40 bytes.
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"v1-track", Id3Writer::join({audio, Id3Writer::v1(v1)})},
        {"v22-leading", Id3Writer::join({v2(2, false), audio})},
        {"v23-leading", Id3Writer::join({v2(3, false), audio})},
        {"v24-leading", Id3Writer::join({v2(4, false), audio})},
        {"v24-footer-and-v1", Id3Writer::join({audio, v2(4, true), Id3Writer::v1(v1)})},
        {"two-leading", Id3Writer::join({v2(3, false), v2(4, false), audio})},
        {"v23-cut", Id3Writer::cut(v2(3, false), 40)},
        {"garbage-after-id3", Id3Writer::join({Id3Writer::text("ID3"), Bytes{4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}})},
    };
    for (const auto& s : seeds) {
        // Replaces an existing seed of the same name. Binary mode keeps the bytes as they are on
        // systems that translate line ends. fopen does not create directories, so the corpus
        // folder must already be there.
        FILE* f = fopen((dir + s.name).c_str(), "wb");
        ASSERT_NE(nullptr, f) << dir;
        fwrite(s.bytes.data(), 1, s.bytes.size(), f);
        fclose(f);
    }
}

} // namespace

} // namespace TonalCodecTestLocal
