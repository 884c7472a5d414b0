// The sample content set QvPeer serves: made twice it is the same bytes; every font
// file the client's table names holds exactly one readable glyph record per character
// of its range, with ink for the letters, and every text style's font has Latin
// letters; the login screen's texts and the refused login's error text are in the English
// string files where the client looks for them; every race, sex and profession has a
// look the composite module accepts, made of model files; the loading screen finds its
// pictures for the characters' maps; the world's map, as a file server sends it,
// expands as the client's download expands it (its path data built from the ground and
// the props) for every map the characters stand on; the chat window's forms fit its
// place in the game view; the group header and the friends window's status row have
// their forms and the quest log its texts; and the set rides on the first start-up file
// of the dependency list.
#include "Tools/ContentPack.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Map/Map.h"
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstColorHair.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/ConstText.h"
#include "Game/Ui/Char/UiChar.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Loading/LdFrame.h"
#include "Game/Ui/UiArt.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Peers/FilePeer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

namespace {

constexpr uint32_t kFormFile = 96337;
constexpr uint32_t kStringsPerFile = 1024;

const ContentPackFiles& Set() {
    static const ContentPackFiles s_files = [] {
        ContentPackFiles files;
        std::string why;
        EXPECT_TRUE(ContentPackBuild(&files, &why)) << why;
        return files;
    }();
    return s_files;
}

// The records of a range file: their count, false when one is unreadable or runs past
// the end.
bool CountRecords(const std::vector<uint8_t>& file, unsigned* count, std::vector<uint32_t>* widths) {
    const uint8_t* at = file.data();
    const uint8_t* term = file.data() + file.size();
    *count = 0;
    while (at < term) {
        uint32_t length = 0;
        if (FntRleMeasure(at, term, &length) != FNT_RECORD_OK || !length)
            return false;
        FntRle reader;
        reader.Open(at, term);
        widths->push_back(reader.m_width);
        at += length;
        ++*count;
    }
    return at == term;
}

// The string record at an index of a string file: its UTF-16 text (plain records only).
std::u16string PlainText(const std::vector<uint8_t>& file, uint32_t index) {
    size_t at = 0;
    for (uint32_t i = 0; at + 6 <= file.size(); ++i) {
        const uint32_t bytes = file[at] | file[at + 1] << 8;
        if (bytes < 6 || at + bytes > file.size())
            return u"<bad record>";
        if (i == index) {
            std::u16string text;
            for (size_t k = at + 6; k + 1 < at + bytes; k += 2)
                text += (char16_t)(file[k] | file[k + 1] << 8);
            return text;
        }
        at += bytes;
    }
    return u"<absent>";
}

} // namespace

TEST(ContentPack, MadeTwiceTheSetIsTheSameBytes) {
    ContentPackFiles again;
    std::string why;
    ASSERT_TRUE(ContentPackBuild(&again, &why)) << why;
    ASSERT_FALSE(Set().empty());
    EXPECT_TRUE(again == Set()) << "the set depends on something besides its sources";
}

// The folder the test build writes beside the peer program gives back the same set;
// a folder whose writing stopped or was changed since gives none, so the peer makes
// the set itself.
TEST(ContentPack, AFolderGivesBackTheSetOnlyWhole) {
    const std::string folder = TestTempDir() + "/set";
    std::string why;
    ASSERT_TRUE(ContentPackWriteFolder(Set(), folder, &why)) << why;
    ContentPackFiles read, packed;
    ASSERT_TRUE(ContentPackReadFolder(folder, &read, &packed));
    EXPECT_TRUE(read == Set());
    // The packed forms are what a file server would make of each file, so that a peer
    // sending them sends the same bytes.
    ASSERT_EQ(packed.size(), read.size());
    for (const auto& [id, bytes] : read) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(packed[id] == FilePeerEncode(id, bytes).data);
    }

    const ContentPackFiles small = {{0x22fd, {1, 2, 3}}, {0x10000, {4, 5}}};
    const struct {
        const char* name;
        void (*spoil)(const std::string& folder);
    } cases[] = {
        {"no index", [](const std::string& f) { remove((f + "/index").c_str()); }},
        {"a file shorter", [](const std::string& f) { TestWriteFile(f + "/00010000", "\x04"); }},
        {"a file longer", [](const std::string& f) { TestWriteFile(f + "/00010000", "\x04\x05\x06"); }},
        {"a file missing", [](const std::string& f) { remove((f + "/000022fd").c_str()); }},
        {"a packed form shorter", [](const std::string& f) { TestWriteFile(f + "/00010000.packed", "\x04"); }},
        {"a packed form missing", [](const std::string& f) { remove((f + "/000022fd.packed").c_str()); }},
        {"an index cut in a line", [](const std::string& f) { TestWriteFile(f + "/index", "000022fd 3 3\n0001"); }},
        {"an index of nothing", [](const std::string& f) { TestWriteFile(f + "/index", ""); }},
        {"an index with a stray word", [](const std::string& f) { TestWriteFile(f + "/index", "000022fd 3 3\nmore\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string spoilt = TestTempDir() + "/small";
        ASSERT_TRUE(ContentPackWriteFolder(small, spoilt, &why)) << why;
        ASSERT_TRUE(ContentPackReadFolder(spoilt, &read, &packed));
        EXPECT_TRUE(read == small);
        c.spoil(spoilt);
        EXPECT_FALSE(ContentPackReadFolder(spoilt, &read, &packed));
        EXPECT_TRUE(read.empty());
        EXPECT_TRUE(packed.empty());
    }
}

// A file server cannot send an empty file: the client drops the connection.
TEST(ContentPack, EveryFileHasBytes) {
    for (const auto& [id, bytes] : Set())
        EXPECT_FALSE(bytes.empty()) << id;
}

TEST(ContentPack, EveryFontFileHoldsOneRecordPerCharacterOfItsRange) {
    const ConstGlyphRange* ranges = ConstFontGetGlyphRanges();
    std::set<uint32_t> checked;
    for (unsigned row = 0; row < FONTS; ++row) {
        const ConstFontData* font = ConstFontGet(row);
        for (unsigned column = 0; column < FONT_FILES; ++column) {
            const uint32_t id = ContentPackPathFileId(font->file[column]);
            if (!id || !checked.insert(id).second)
                continue;
            const auto found = Set().find(id);
            ASSERT_NE(found, Set().end()) << "font file " << id << " of row " << row;
            unsigned count = 0;
            std::vector<uint32_t> widths;
            ASSERT_TRUE(CountRecords(found->second, &count, &widths)) << "font file " << id;
            // One record per character of the range the file is rendered for (a file that
            // several columns name is rendered for one of them).
            bool matches = false;
            for (unsigned r = 0; r < FONT_GLYPH_RANGES; ++r)
                matches = matches || count == (unsigned)(ranges[r].end - ranges[r].first);
            EXPECT_TRUE(matches) << "font file " << id << " has " << count << " records";
        }
    }
    EXPECT_FALSE(checked.empty());
    // The default set's Latin text: 'W' is wider than 'i' in a real font.
    for (unsigned row = 0; row < FONTS; ++row) {
        const ConstFontData* font = ConstFontGet(row);
        const uint32_t id = ContentPackPathFileId(font->file[0]);
        if (!id || font->figure0 != 0 || font->figure1 != 0)
            continue;
        unsigned count = 0;
        std::vector<uint32_t> widths;
        ASSERT_TRUE(CountRecords(Set().at(id), &count, &widths)) << "font file " << id;
        ASSERT_EQ(count, (unsigned)(ranges[0].end - ranges[0].first)) << "font file " << id;
        EXPECT_GT(widths['W' - ranges[0].first], widths['i' - ranges[0].first]) << "font file " << id;
    }
}

// Every text style draws in a font that has the Latin letters, in the default font set
// and scale step the screens start with: a label in any style shows its words.
TEST(ContentPack, EveryTextStylesFontHasLatinGlyphs) {
    const ConstGlyphRange* ranges = ConstFontGetGlyphRanges();
    for (unsigned s = 0; s < TEXT_STYLES; ++s) {
        const ConstTextStyle* style = ConstTxtStyleGet(s);
        const ConstFontData* found = nullptr;
        for (unsigned row = 0; row < FONTS && !found; ++row) {
            const ConstFontData* font = ConstFontGet(row);
            if (font->figure0 == 0 && font->figure1 == 0 && font->figure2 == style->font)
                found = font;
        }
        ASSERT_NE(found, nullptr) << "style " << s << " font " << style->font;
        const uint32_t id = ContentPackPathFileId(found->file[0]);
        ASSERT_NE(id, 0u) << "style " << s << ": font " << style->font << " names no Latin file";
        const auto file = Set().find(id);
        ASSERT_NE(file, Set().end()) << "style " << s << ": font file " << id;
        unsigned count = 0;
        std::vector<uint32_t> widths;
        ASSERT_TRUE(CountRecords(file->second, &count, &widths)) << "font file " << id;
        ASSERT_EQ(count, (unsigned)(ranges[0].end - ranges[0].first)) << "font file " << id;
        EXPECT_GT(widths['L' - ranges[0].first], 1u) << "style " << s << ": font file " << id;
    }
}

// The refusal of a wrong password reads as a sentence inside the error box's frame:
// the frame (the text, then the code) and the refusal's own text are in the set.
TEST(ContentPack, TheRefusedLoginsErrorTextIsInTheSet) {
    EXPECT_EQ(ContentPackString(1240).find(u"%str1%"), 0u) << "the error box's frame starts with its text";
    EXPECT_NE(ContentPackString(1240).find(u"%str2%"), std::u16string::npos) << "and shows the code";
    EXPECT_FALSE(ContentPackString(1261).empty()) << "the wrong credentials' text";
    EXPECT_FALSE(ContentPackString(1272).empty()) << "the text of a code without one of its own";
}

// The pre-game scene's nine models are in the set, each a model container the model
// module's reader takes whole (the pictures of the whole-process test show them drawn).
TEST(ContentPack, ThePregameScenesModelsAreModelFiles) {
    const uint32_t models[] = {301007, 301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026};
    FILE* sink = fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    for (uint32_t id : models) {
        const auto found = Set().find(id);
        ASSERT_NE(found, Set().end()) << "model " << id;
        EXPECT_TRUE(MdlDumpFile(found->second.data(), (uint32_t)found->second.size(), sink)) << "model " << id;
    }
    fclose(sink);
}

// The composite module, reading the set's data file from an archive of the set, finds
// every part of a look (skeleton, face, hair, the four body parts, the colours) for
// every race, sex and profession, for the pre-game model and for the creation's dolls;
// every file a part names is in the set, its models model files.
TEST(ContentPack, EveryRaceSexAndProfessionHasALookOfModelFiles) {
    CArchiveBuilder builder;
    for (const auto& [id, bytes] : Set())
        if (id == CPS_DATA_FILE_ID || (id >= 302000 && id < 303000)) // the looks' files
            builder.AddFile(id, 0, ArchiveBytes(bytes.begin(), bytes.end()));
    const ArchiveBytes image = builder.Build();
    const std::string posix = TestTempDir() + "/looks.dat";
    ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
    ExeIoInitialize();
    char16_t path[1024];
    ASSERT_TRUE(OsPathFromPosix(posix.c_str(), path, 1024));
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    ArchiveSetDefault(archive);
    CpsDataLoad(CPS_DATA_FILE_ID);
    unsigned looks = 0;
    for (unsigned race = 0; race < 3; ++race)
        for (unsigned sex = 0; sex < 2; ++sex)
            for (unsigned profession = 1; profession < 11; ++profession) {
                // The client's colour tables offer some professions in some races only.
                unsigned skins = 0, hairs = 0;
                if (!ConstColorSkinGetInfo(race, sex, profession, &skins) || !skins ||
                    !ConstColorHairGetInfo(race, sex, profession, &hairs) || !hairs)
                    continue;
                ++looks;
                for (uint32_t flags : {0u, 1u})
                    EXPECT_TRUE(CpsValidateAppearance(flags, race, sex, profession, true))
                        << "race " << race << ", sex " << sex << ", profession " << profession << ", flags " << flags;
            }
    EXPECT_GE(looks, 2u * 10u) << "every profession in one race at least, both sexes";
    unsigned count = 0;
    const CpsDataRecord* records = CpsDataGetRecords(&count);
    EXPECT_GT(count, 1u);
    FILE* sink = fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    for (unsigned id = 1; id < count; ++id)
        for (unsigned slot = 0; slot < CPS_FILE_SLOTS; ++slot) {
            const uint32_t file = records[id].file[slot];
            if (!file)
                continue;
            const auto found = Set().find(file);
            ASSERT_NE(found, Set().end()) << "record " << id << " slot " << slot;
            if (!CpsDataIsTextureSlot(slot))
                EXPECT_TRUE(MdlDumpFile(found->second.data(), (uint32_t)found->second.size(), sink)) << file;
            else
                EXPECT_NE(Set().find(file + 1), Set().end()) << "the half-size companion of " << file;
        }
    fclose(sink);
    CpsDataLoad(0xFFFFFF); // empties the tables
    HandleClose(archive);
    while (ExeFileIsPathOpen(path))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The world's map expands in the client's archive as a downloaded map does: every chunk
// converts (the terrain's heights decoded, the props placed, the path data built from
// them) and the expanded form is written beside the fetched one. Both characters' maps
// name a file of the set, the same map.
TEST(ContentPack, TheWorldsMapExpandsForEveryCharactersMap) {
    const std::vector<uint32_t> maps = ContentPackCharacterMaps();
    ASSERT_EQ(maps.size(), 2u);
    const uint32_t file = ContentPackMapFile(maps[0]);
    ASSERT_NE(file, 0u);
    ASSERT_NE(Set().find(file), Set().end());
    EXPECT_EQ(Set().at(ContentPackMapFile(maps[1])), Set().at(file));
    CArchiveBuilder builder;
    builder.AddFile(1, 0, ArchiveBytes(8, 0));
    const ArchiveBytes image = builder.Build();
    const std::string posix = TestTempDir() + "/world.dat";
    ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
    ExeIoInitialize();
    char16_t path[1024];
    ASSERT_TRUE(OsPathFromPosix(posix.c_str(), path, 1024));
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    ArchiveSetDefault(archive);
    const std::vector<uint8_t>& fetched = Set().at(file);
    TArray<uint8_t> expanded;
    EXPECT_EQ(MapBloatFile(file, (uint32_t)fetched.size(), fetched.data(), &expanded, nullptr, nullptr), 1);
    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, expanded.Count(), expanded.Data());
    ASSERT_TRUE(riff);
    // Terrain, props, water, mission, path, environment and sound at the expanded stage.
    for (uint32_t kind : {2u, 4u, 6u, 7u, 8u, 9u, 18u}) {
        uint32_t bytes = 0;
        const uint32_t id = kind | 2u << 28;
        EXPECT_TRUE(RiffChunkLock(riff, id, &bytes)) << "kind " << kind;
        if (bytes)
            RiffChunkUnlock(riff, id);
        EXPECT_GT(bytes, 0u) << "kind " << kind;
    }
    HandleClose(riff);
    HandleClose(archive);
    while (ExeFileIsPathOpen(path))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The loading screen's banner and band, and the picture of the region of each map the
// characters stand on (maps of chapter 1); the select screen's cards for those maps.
TEST(ContentPack, TheLoadingScreenAndTheCardsFindTheirPicturesForTheCharactersMaps) {
    for (uint32_t id : {LD_BANNER_FILE, UI_ART_LOADING_BAND_FILE, UI_CH_SELECTOR_BAND_FILE, UI_CH_SELECTOR_EMPTY_FILE})
        EXPECT_NE(Set().find(id), Set().end()) << id;
    const std::vector<uint32_t> maps = ContentPackCharacterMaps();
    ASSERT_EQ(maps.size(), 2u);
    for (uint32_t map : maps) {
        const ConstMissionClientData* row = ConstMissionGetClientData(map);
        ASSERT_TRUE(row) << "map " << map;
        EXPECT_EQ(row->chapter, 1u) << "map " << map;
        EXPECT_NE(Set().find(LdPictureFileOf(row->region)), Set().end()) << "map " << map;
        EXPECT_NE(Set().find(UiChSelectorRegionBackground(row->region)), Set().end()) << "map " << map;
    }
}

TEST(ContentPack, TheLoginScreensTextsAreInTheEnglishStringFiles) {
    const char16_t* const* english = ConstTextGetFileIds(0);
    const struct {
        uint32_t id;
        const char16_t* text;
    } shown[] = {{171, u"Email"}, {172, u"Password"}, {173, u"Log In"}, {174, u"Create Account"}, {451, u"Play"}};
    for (const auto& s : shown) {
        EXPECT_EQ(ContentPackString(s.id), s.text);
        const auto found = Set().find(ContentPackPathFileId(english[s.id / kStringsPerFile]));
        ASSERT_NE(found, Set().end()) << "string " << s.id;
        EXPECT_EQ(PlainText(found->second, s.id % kStringsPerFile), s.text) << "string " << s.id;
    }
    // Every other language the client registers reads the same words.
    const char16_t* const* french = ConstTextGetFileIds(2);
    EXPECT_EQ(Set().at(ContentPackPathFileId(french[0])), Set().at(ContentPackPathFileId(english[0])));
}

TEST(ContentPack, TheFormFileIsUtf16WithTheLoginForms) {
    const std::vector<uint8_t>& form = Set().at(kFormFile);
    ASSERT_GE(form.size(), 2u);
    EXPECT_EQ(form[0], 0xFF);
    EXPECT_EQ(form[1], 0xFE);
    std::string narrow;
    for (size_t k = 2; k + 1 < form.size(); k += 2)
        narrow += (char)form[k];
    for (const char* section : {"[ActFrLogin]", "[ActDlgLogin]", "[ActCtlLogin]", "[UiCharSelect]", "[SCREEN]"})
        EXPECT_NE(narrow.find(section), std::string::npos) << section;
}

// A section of the form file: each key's numbers (the letters after them left out).
std::map<std::string, std::vector<int>> FormSection(const std::string& narrow, const std::string& name) {
    std::map<std::string, std::vector<int>> keys;
    size_t at = narrow.find("[" + name + "]\r\n");
    if (at == std::string::npos)
        return keys;
    at = narrow.find('\n', at) + 1;
    while (at < narrow.size() && narrow[at] != '\r' && narrow[at] != '[') {
        const size_t end = narrow.find("\r\n", at), equals = narrow.find('=', at);
        if (end == std::string::npos || equals > end)
            break;
        std::vector<int>& numbers = keys[narrow.substr(at, equals - at)];
        for (const char* p = narrow.c_str() + equals + 1; *p >= '0' && *p <= '9';) {
            char* next = nullptr;
            numbers.push_back((int)strtol(p, &next, 10));
            p = *next == ',' ? next + 1 : next;
        }
        at = end + 2;
    }
    return keys;
}

// The chat window's three forms place its children inside the client area of its place
// in the game view's form (inside the window's border): without them the children have
// no size and the window shows nothing; its filter row is wide enough for the filters'
// labels. Its state button's faces and its checked tab have the sizes the window cuts
// them by.
TEST(ContentPack, TheChatWindowsFormsFitItsPlaceInTheGameView) {
    const std::vector<uint8_t>& form = Set().at(kFormFile);
    std::string narrow;
    for (size_t k = 2; k + 1 < form.size(); k += 2)
        narrow += (char)form[k];
    const std::vector<int> place = FormSection(narrow, "GmView")["Chat"];
    ASSERT_EQ(place.size(), 4u);
    FrameRect border = {};
    ASSERT_TRUE(UiCtlBorderBorder(4, &border)); // the chat window's border
    const int clientWidth = place[2] - (int)(border.left + border.right);
    const int clientHeight = place[3] - (int)(border.top + border.bottom);
    const struct {
        const char* form;
        std::vector<std::string> children;
    } forms[] = {{"GmChat", {"Filters", "Log", "Tabs", "BtnStateSwitch"}},
                 {"GmChat-MessageOnly", {"EditMessage"}},
                 {"GmChat-NameAndMessage", {"EditName", "EditMessage"}}};
    for (const auto& f : forms) {
        std::map<std::string, std::vector<int>> keys = FormSection(narrow, f.form);
        EXPECT_EQ(keys["DefSize"], (std::vector<int>{clientWidth, clientHeight})) << f.form;
        for (const std::string& child : f.children) {
            const std::vector<int>& r = keys[child];
            ASSERT_EQ(r.size(), 4u) << f.form << " " << child;
            EXPECT_TRUE(r[0] >= 0 && r[1] >= 0 && r[2] > 0 && r[3] > 0 && r[0] + r[2] <= clientWidth &&
                        r[1] + r[3] <= clientHeight)
                << f.form << " " << child;
        }
    }
    // The filter row gives each of its six check boxes a sixth of its width: beside the
    // box (18 units and a gap of 4) each label, drawn in the face and cell height of the
    // window's text style (0), fits whole.
    const std::vector<int> filters = FormSection(narrow, "GmChat")["Filters"];
    ASSERT_EQ(filters.size(), 4u);
    const ConstFontData* font = ConstFontGet(ConstTxtStyleGet(0)->font);
    ASSERT_TRUE(font);
    for (const char* label : {"All", "Guild", "Team", "Trade", "Alliance", "Emotes"}) {
        unsigned width = 0, height = 0;
        std::vector<uint8_t> coverage;
        ASSERT_TRUE(ContentPackTextCoverage(label, font->height[1], font->figure2 >= 3, &width, &height, &coverage));
        EXPECT_LE((int)width + 18 + 4, filters[2] / 6) << label << " " << width << " at " << font->height[1];
    }
    // TGA: width and height little-endian at bytes 12 and 14.
    const auto size = [](const std::vector<uint8_t>& tga) {
        return tga.size() < 18 ? std::vector<int>{} : std::vector<int>{tga[12] | tga[13] << 8, tga[14] | tga[15] << 8};
    };
    EXPECT_EQ(size(Set().at(143014)), (std::vector<int>{64, 64})) << "the state button's two faces of 40 x 32";
    EXPECT_EQ(size(Set().at(134756)), (std::vector<int>{64, 32})) << "the checked tab, cut in thirds";
}

// The group header (of the quest log's, the help guide's and the friends window's
// lists) and the friends window's status row find their forms: without them their
// children have no size and the rows show nothing. Each child the windows name sits
// inside its form's size; the header's open box has its pictures' size; the header's
// name and the status row's own name, both in the heading style (8), are a line of it
// high and wide enough for a group's name and a sample character's.
TEST(ContentPack, TheGroupHeaderAndTheFriendsStatusRowHaveTheirForms) {
    const std::vector<uint8_t>& form = Set().at(kFormFile);
    std::string narrow;
    for (size_t k = 2; k + 1 < form.size(); k += 2)
        narrow += (char)form[k];
    const struct {
        const char* form;
        std::vector<std::string> children;
    } forms[] = {{"UiCtlGroupHeader", {"CheckOpen", "TxtName"}},
                 {"FriendsListStatus", {"CharName", "StatusLabel", "StatusList"}}};
    for (const auto& f : forms) {
        std::map<std::string, std::vector<int>> keys = FormSection(narrow, f.form);
        const std::vector<int> size = keys["DefSize"];
        ASSERT_EQ(size.size(), 2u) << f.form;
        for (const std::string& child : f.children) {
            const std::vector<int>& r = keys[child];
            ASSERT_EQ(r.size(), 4u) << f.form << " " << child;
            EXPECT_TRUE(r[0] >= 0 && r[1] >= 0 && r[2] > 0 && r[3] > 0 && r[0] + r[2] <= size[0] &&
                        r[1] + r[3] <= size[1])
                << f.form << " " << child;
        }
    }
    // The heading style's font of the default font set and scale step.
    const ConstFontData* heading = nullptr;
    for (unsigned row = 0; row < FONTS && !heading; ++row) {
        const ConstFontData* font = ConstFontGet(row);
        if (font->figure0 == 0 && font->figure1 == 0 && font->figure2 == ConstTxtStyleGet(8)->font)
            heading = font;
    }
    ASSERT_TRUE(heading);
    const auto measure = [&](const char* text, unsigned* width, unsigned* height) {
        std::vector<uint8_t> coverage;
        return ContentPackTextCoverage(text, heading->height[1], heading->figure2 >= 3, width, height, &coverage);
    };
    std::map<std::string, std::vector<int>> header = FormSection(narrow, "UiCtlGroupHeader");
    EXPECT_EQ(header["CheckOpen"][2], 16);
    EXPECT_EQ(header["CheckOpen"][3], 16);
    EXPECT_LE(header["CheckOpen"][0] + header["CheckOpen"][2], header["TxtName"][0]) << "the name beside the box";
    unsigned width = 0, height = 0;
    ASSERT_TRUE(measure("Primary Quests", &width, &height));
    EXPECT_GE(header["TxtName"][2], (int)width);
    EXPECT_GE(header["TxtName"][3], (int)height) << "at " << heading->height[1];
    // The status row's own name in the heading style: the sample characters' longest.
    std::map<std::string, std::vector<int>> status = FormSection(narrow, "FriendsListStatus");
    ASSERT_TRUE(measure("Mira Tolhaven", &width, &height));
    EXPECT_GE(status["CharName"][2], (int)width);
    EXPECT_GE(status["CharName"][3], (int)height);
}

// The quest log's texts are in the English string files: its title, button, question,
// tooltips, headers, groups, entries and summary line; those that carry a name or a
// category print it.
TEST(ContentPack, TheQuestLogsTextsAreInTheEnglishStringFiles) {
    const char16_t* const* english = ConstTextGetFileIds(0);
    const struct {
        uint32_t id;
        std::vector<std::u16string> placeholders;
    } texts[] = {{1116, {}}, {1117, {}},           {1118, {}},          {1119, {}},
                 {1120, {}}, {1121, {u"%str1%"}},  {1122, {}},          {1123, {u"%str1%"}},
                 {1124, {}}, {1125, {u"%str1%"}},  {1126, {u"%str1%"}}, {1127, {u"%str1%", u"%str2%"}},
                 {1128, {}}, {71288, {u"%str1%"}}, {73947, {}}};
    for (const auto& t : texts) {
        const auto found = Set().find(ContentPackPathFileId(english[t.id / kStringsPerFile]));
        ASSERT_NE(found, Set().end()) << "string " << t.id;
        const std::u16string text = PlainText(found->second, t.id % kStringsPerFile);
        EXPECT_EQ(text, ContentPackString(t.id)) << "string " << t.id;
        EXPECT_FALSE(text.empty()) << "string " << t.id;
        for (const std::u16string& p : t.placeholders)
            EXPECT_NE(text.find(p), std::u16string::npos) << "string " << t.id;
    }
}

// The set is a dependency of the first start-up record, each file under its own
// version; a base the list already names is served the set's bytes under its version.
TEST(ContentPack, ThePublishedSetRidesOnTheFirstStartUpFile) {
    const ContentPackFiles files = {{100, {1, 2}}, {200, {3}}, {300, {4, 5, 6}}};
    std::vector<FileListRecord> records = {{0x1000 + 8292, 8292, {}}, {0x1000 + 300, 300, {}}};
    std::map<uint32_t, std::vector<uint8_t>> catalogue;
    ContentPackPublish(files, 0x1000, &records, &catalogue);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].deps, (std::vector<uint32_t>{100, 200}));
    EXPECT_EQ(records[2].fileId, 0x1000u + 100);
    EXPECT_EQ(records[2].baseId, 100u);
    EXPECT_EQ(records[3].baseId, 200u);
    EXPECT_EQ(catalogue.at(0x1000 + 100), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(catalogue.at(0x1000 + 200), (std::vector<uint8_t>{3}));
    EXPECT_EQ(catalogue.at(0x1000 + 300), (std::vector<uint8_t>{4, 5, 6}));
}
