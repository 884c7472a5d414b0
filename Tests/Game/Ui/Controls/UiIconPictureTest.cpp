// A window of skill slots, item icons and a guild-tag entry drawn on the Direct3D 9
// stand-in. Top two rows: twelve skill slots drawn by UiIconDrawSkill over the overlay
// sheet's art: a grey frame (overlay 0), a red frame on dark grey for "no skill" (1), a
// gold corner for elite skills (2), a green corner mark (flag 8, overlay 3) and a blue one
// (flag 0x10, overlay 4), the empty-slot art (slate with a light cross), and the dimmed
// look (saturation a quarter). The row of six squares: item icons from the item cache,
// each item its own colour. Below: the guild-tag entry after "AB1" was typed: the refused
// "1" marked in the edit box, the digits rule line failing, the others passing. After
// one item's icon is released, the window fetches it again and shows its new picture.
// A second window shows the middles of item icons made by the start-up item cache from
// the items' models: a tan picture whose masked left half takes the item's dye (dye 0,
// then dye 0x0123, each its own shade), and the default icon (a purple checkerboard) for
// a model that has no picture.
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Controls/UiNameCreator.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiIconLocal.h"
#include "Tests/Fixtures/CompositeDataWriter.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Fixtures/StringFileWriter.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"

#include <map>
#include <string>
#include <vector>

namespace UiIconPictureTestLocal {

constexpr uint32_t SCAN_A = 0x1E;
constexpr uint32_t kItemArtBase = 600000; // item picture files: base + key x 4 + generation
constexpr uint32_t kItemFirst = 11;
constexpr unsigned kItems = 6;
constexpr unsigned kSlots = 12;
constexpr float kSlotUnits = 112; // a skill slot frame, UI units
constexpr float kItemUnits = 80;  // an item icon frame
constexpr unsigned kLanguage = 17;

uint32_t ItemColor(uint32_t key, uint32_t generation) {
    static const uint32_t colors[] = {0xFFC03030, 0xFF30A040, 0xFF3050C0, 0xFFC0A030, 0xFF9040B0, 0xFF30A0A0};
    const uint32_t c = colors[(key - kItemFirst) % 6];
    return generation ? (c ^ 0x00FFFFFF) | 0xFF000000 : c; // the new picture: the complement
}

// The item cache's slot reads a picture file per item and per time it was made, so a
// picture fetched again after a release is a new one.
class CItemPictureCache : public UiIconCache {
public:
    CItemPictureCache() : UiIconCache(UI_ICON_ITEM_MAX) {}
    HGrTexture CreateTexture(uint32_t key) override {
        const uint32_t generation = m_made[key]++;
        char16_t path[8];
        FileIdToPath(path, kItemArtBase + key * 4 + generation);
        return GrTextureCreateFromFile(path, 0x50);
    }
    std::map<uint32_t, uint32_t> m_made;
};

// The item row: one image-list slot per item, fetched again when its icon changes.
struct ItemRow {
    static inline HFrameImageList list = nullptr;
    static inline std::vector<uint32_t> refetched;
    static void Show(uint32_t item) {
        HGrTexture icon = UiIconGetItem(item);
        const GrImageRect all = {0, 0, 40, 40};
        FrameImageListSetImage(list, item - kItemFirst, ImgDims{0, 0}, icon, all, 0, 0);
        HandleCloseSafe(icon);
    }
    static int32_t Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE)
            FrameSubscribe(hdr->frameId, UI_MSG_ITEM_ICON_CHANGED);
        if (hdr->frameId && hdr->msgId == UI_MSG_ITEM_ICON_CHANGED) {
            const uint32_t item = (uint32_t)(uintptr_t)msg;
            refetched.push_back(item);
            if (item >= kItemFirst && item < kItemFirst + kItems)
                Show(item);
            return 0;
        }
        return FrameDefProc(hdr, msg, result);
    }
};

class UiIconPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        // Every frame starts from black: nothing an earlier frame drew shows where the
        // controls leave the back buffer uncovered.
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        if (HasFatalFailure())
            return;
        GcAccountResetForTests();
        GcAccountLoginForTests(0);
        FrameTextStyleRegister(8, 0, 0, 0xFFFFFFFF, nullptr);
        UiTestWriteButtonArt(m_archive.get());
        WriteArt();
        WriteStrings();
        m_startup = UiIconSwapCacheForTests(UI_ICON_CACHE_ITEMS, &m_items);
        ItemRow::refetched.clear();
    }
    void TearDown() override {
        UiIconReleaseAll();
        UiIconSwapCacheForTests(UI_ICON_CACHE_ITEMS, m_startup);
        HandleCloseSafe(ItemRow::list);
        ItemRow::list = nullptr;
        HandleCloseSafe(m_skills);
        GcAccountResetForTests();
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    void Art(uint32_t id, const std::string& bytes) {
        m_archive->Write(id, bytes);
        m_art.push_back(id);
    }
    void WriteArt() {
        // The overlay sheet: five 56 x 56 images, four a row, on 256 x 128.
        Art(UI_ICON_OVERLAY_ART, UiTestArtDds(256, 128, [](uint32_t x, uint32_t y) -> uint32_t {
                const uint32_t image = (y / 56) * 4 + x / 56, u = x % 56, v = y % 56;
                if (x >= 224 || y >= 112 || image >= UI_ICON_OVERLAYS)
                    return 0;
                const bool rim = u < 4 || v < 4 || u >= 52 || v >= 52;
                switch (image) {
                    case 0:
                        return rim ? 0xFFB0B0B0 : 0;
                    case 1:
                        return rim ? 0xFFC02020 : 0xFF303030;
                    case 2:
                        return (u >= 38 && v < 18 && u - 38 >= v) ? 0xFFFFD040 : 0; // top right
                    case 3:
                        return (u < 14 && v >= 42) ? 0xFF30D030 : 0; // bottom left
                    default:
                        return (u >= 42 && v >= 42) ? 0xFF3070FF : 0; // bottom right
                }
            }));
        Art(UI_ICON_EMPTY_SKILL_ART, UiTestArtDds(64, 64, [](uint32_t x, uint32_t y) -> uint32_t {
                return (x == 28 || y == 28) ? 0xFF8080A0 : 0xFF404058;
            }));
        // Two plain skills and an elite one, each with an icon of its own.
        for (uint32_t skill = 1; skill < 3433 && (m_plain.size() < 2 || !m_elite); ++skill) {
            const ConstSkillData* row = ConstSkillGet(skill);
            const uint32_t icon = UiSkillGetIconFile(skill);
            if (!row || !icon || std::find(m_icons.begin(), m_icons.end(), icon) != m_icons.end())
                continue;
            const bool elite = (row->flags & SKILL_FLAG_ONE_PER_BAR) != 0;
            if (elite ? m_elite != 0 : m_plain.size() >= 2)
                continue;
            (elite ? m_elite : m_plain.emplace_back()) = skill;
            m_icons.push_back(icon);
        }
        ASSERT_EQ(2u, m_plain.size());
        ASSERT_TRUE(m_elite);
        const uint32_t tints[3] = {0xFFD06020, 0xFF2090D0, 0xFFA030C0};
        for (unsigned i = 0; i < 3; ++i)
            Art(m_icons[i], UiTestArtDds(64, 64, [&](uint32_t x, uint32_t y) -> uint32_t {
                    const uint32_t t = tints[i];
                    return ((x / 8 + y / 8) % 2) ? t : ((t & 0xFEFEFE) >> 1) | 0xFF000000; // a checker
                }));
        // The rule lines' icons: image 1 (pass) green, image 3 (fail) red.
        Art(UI_NAME_RULE_ART, UiTestArtDds(64, 64, [](uint32_t x, uint32_t y) -> uint32_t {
                const uint32_t u = x % 32, v = y % 32;
                if (u < 6 || v < 6 || u >= 26 || v >= 26)
                    return 0;
                return x < 32 ? 0xFFFF00FF : y < 32 ? 0xFF30C040 : 0xFFD03030;
            }));
        for (uint32_t key = kItemFirst; key < kItemFirst + kItems; ++key)
            for (uint32_t generation = 0; generation < 2; ++generation)
                Art(kItemArtBase + key * 4 + generation, UiTestArtDds(64, 64, [&](uint32_t x, uint32_t y) -> uint32_t {
                        return (x < 2 || y < 2 || x >= 38 || y >= 38) ? 0xFFF0F0F0 : ItemColor(key, generation);
                    }));
    }
    // The entry's texts in a language of their own (numbers are not shown).
    void WriteStrings() {
        StringFileSet set;
        set.stringsPerFile = STRING_TEST_PER_FILE;
        const std::pair<uint32_t, const char16_t*> texts[] = {
            {3, u"-"},
            {1165, u"Mode"},
            {1171, u"Characters left"},
            {1172, u"Done"},
            {1173, u"Too long"},
            {1179, u"Too long"},
            {1180, u"Not too long"},
            {1181, u"Too short"},
            {1182, u"Long enough"},
            {1203, u"Refused characters"},
            {1204, u"Letters only"},
            {1205, u"Spaces"},
            {1206, u"No spaces"},
        };
        for (const auto& text : texts)
            set.records[text.first] = StringRecordPlain(text.second);
        for (uint32_t k = 0; k <= 1206 / set.stringsPerFile; ++k)
            set.fileIds.push_back(0x7800 + k);
        for (unsigned k = 0; k < set.fileIds.size(); ++k) {
            const StringBytes bytes = set.File(k);
            m_archive->Write(set.fileIds[k], std::string(bytes.begin(), bytes.end()));
        }
        const std::vector<std::u16string> paths = set.Paths();
        std::vector<const char16_t*> pointers;
        for (const std::u16string& path : paths)
            pointers.push_back(path.c_str());
        TextSetLanguageFiles(kLanguage, (unsigned)pointers.size(), pointers.data());
        TextSetLanguage(kLanguage);
    }
    void TypeChars(const std::u16string& text) {
        for (char16_t c : text) {
            Press(SCAN_A, true);
            PlatWindowInjectChar(m_window, c, false);
            Press(SCAN_A, false);
            Step();
        }
    }
    // Every picture read and every blit into the image lists done before a capture.
    void FinishArt() {
        for (int round = 0; round < 2; ++round) {
            CtlPicture::SettleArt(m_art);
            Step();
        }
    }
    std::vector<uint8_t> Capture(uint32_t frameId) {
        CtlPicture::CropTo(frameId);
        std::vector<uint8_t> picture = CtlPicture::Next([&] { Step(); });
        return picture;
    }

    // The captured colour (0xRRGGBB) of texel (u, v) from the top left of a slot frame.
    static uint32_t TexelOf(const std::vector<uint8_t>& picture, uint32_t frameId, uint32_t u, uint32_t v) {
        const FrameRect r = FrameGetFrameRect(frameId);
        const FrameVec2 screen = FrameGetScreenDims();
        const float scale = (r.right - r.left) / screen.x * kCanvas / UI_ICON_SKILL_SIZE; // pixels a texel
        const uint32_t x = (uint32_t)(r.left / screen.x * kCanvas + ((float)u + 0.5f) * scale) - CtlPicture::left;
        const uint32_t y =
            kCanvas - (uint32_t)(r.top / screen.y * kCanvas - ((float)v + 0.5f) * scale) - CtlPicture::top;
        if (x >= CtlPicture::width || y >= CtlPicture::height)
            return 0xDEAD;
        const uint8_t* p = &picture[((size_t)y * CtlPicture::width + x) * 3];
        return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
    static bool Near(uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
            if (d > 8 || d < -8)
                return false;
        }
        return true;
    }
    static int Spread(uint32_t c) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        return std::max({r, g, b}) - std::min({r, g, b});
    }

    CItemPictureCache m_items;
    UiIconCache* m_startup = nullptr;
    HFrameImageList m_skills = nullptr;
    std::vector<uint32_t> m_art, m_plain, m_icons;
    uint32_t m_elite = 0;
};

TEST_F(UiIconPictureTest, SkillSlotsItemIconsAndAGuildTagEntry) {
    const uint32_t backdrop = Place<0>("backdrop", 0, 0, 10, 20, 800, 760);
    UiIconLoadOverlays();
    m_skills = UiIconCreateSkillList(kSlots, 1);
    ASSERT_TRUE(m_skills);
    const uint32_t a = m_plain[0], b = m_plain[1], e = m_elite;
    const struct {
        uint32_t skill, flags;
    } slots[kSlots] = {
        {a, 0},
        {b, 0},
        {e, 0},
        {0, UI_ICON_SKILL_EMPTY_SLOT},
        {0, 0},
        {a, UI_ICON_SKILL_MARK_8},
        {b, UI_ICON_SKILL_MARK_16},
        {a, UI_ICON_SKILL_DIMMED},
        {e, UI_ICON_SKILL_DIMMED},
        {0, UI_ICON_SKILL_EMPTY_SLOT | UI_ICON_SKILL_DIMMED},
        {b, UI_ICON_SKILL_MARK_8 | UI_ICON_SKILL_MARK_16},
        {0, UI_ICON_SKILL_DIMMED},
    };
    for (uint32_t i = 0; i < kSlots; ++i) {
        UiIconDrawSkill(m_skills, i, slots[i].skill, slots[i].flags);
        CtlImageListImage image = {m_skills, i};
        const uint32_t f = FrameCreate(backdrop, 0, 10 + (int32_t)i, CtlImageListProc, &image, nullptr);
        FrameMove(f, FrameVec2{20 + (float)(i % 6) * (kSlotUnits + 16), 630 - (float)(i / 6) * (kSlotUnits + 16)},
                  FrameVec2{kSlotUnits, kSlotUnits});
    }
    EXPECT_EQ(3u, UiIconGetCache(UI_ICON_CACHE_SKILLS)->Count()) << "each skill's icon made once";

    ItemRow::list = FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, ImgDims{40, 40});
    const uint32_t row = FrameCreate(backdrop, 0, 30, ItemRow::Proc, nullptr, nullptr);
    FrameMove(row, FrameVec2{20, 390}, FrameVec2{600, kItemUnits});
    for (uint32_t i = 0; i < kItems; ++i) {
        FrameImageListAllocIndex(ItemRow::list);
        ItemRow::Show(kItemFirst + i);
        CtlImageListImage image = {ItemRow::list, i};
        const uint32_t f = FrameCreate(row, 0, (int32_t)i, CtlImageListProc, &image, nullptr);
        FrameMove(f, FrameVec2{(float)i * (kItemUnits + 20), 0}, FrameVec2{kItemUnits, kItemUnits});
    }

    const uint32_t entry =
        FrameCreate(backdrop, 0x300, 40, UiNameCreatorProc, (void*)(uintptr_t)UI_NAME_CREATOR_TAG, nullptr);
    FrameMove(entry, FrameVec2{20, 10}, FrameVec2{600, 370});
    ASSERT_TRUE(PumpIdle());
    Step();
    FrameSetFocus(entry);
    TypeChars(u"AB1");
    uint32_t valid = 7;
    FrameSendMessage(entry, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
    EXPECT_EQ(0u, valid);
    char16_t typed[8] = {};
    UiNameCreatorGet get = {8, typed};
    FrameSendMessage(entry, UI_NAME_CREATOR_MSG_GET, &get, nullptr);
    EXPECT_EQ(std::u16string(u"AB1"), std::u16string(typed)) << "typed through the edit box's filter";
    uint32_t image = 0;
    CtlImageListGetImage(FrameGetChild(FrameGetChild(entry, UI_NAME_CREATOR_CHILD_RULE_FIRST + 2), 0), nullptr, &image);
    EXPECT_EQ(UI_NAME_RULE_IMAGE_FAIL, image) << "the characters rule line fails";
    ASSERT_TRUE(PumpIdle());
    FinishArt();
    for (int i = 0; i < 3; ++i)
        Step();

    const std::vector<uint8_t> first = Capture(backdrop);
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, first.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Controls/Golden/IconsAndTagEntry.png", first, CtlPicture::width,
                                   CtlPicture::height, false));
    // What each slot shows, beside the golden: the overlays by skill and flags.
    auto slot = [&](uint32_t i) { return FrameGetChild(backdrop, 10 + (int32_t)i); };
    const uint32_t gold = 0xFFD040, green = 0x30D030, blue = 0x3070FF, rim = 0xB0B0B0;
    EXPECT_TRUE(Near(gold, TexelOf(first, slot(2), 50, 6))) << "an elite skill gets overlay 2";
    EXPECT_FALSE(Near(gold, TexelOf(first, slot(0), 50, 6))) << "a plain skill does not";
    EXPECT_TRUE(Near(rim, TexelOf(first, slot(0), 1, 28))) << "the normal frame";
    EXPECT_TRUE(Near(0x303030, TexelOf(first, slot(4), 28, 28))) << "skill 0: overlay 1";
    EXPECT_TRUE(Near(0xC02020, TexelOf(first, slot(4), 1, 28))) << "skill 0: overlay 1's frame, not overlay 0's";
    EXPECT_TRUE(Near(0x8080A0, TexelOf(first, slot(3), 28, 10))) << "the empty slot's art";
    EXPECT_TRUE(Near(rim, TexelOf(first, slot(3), 1, 28))) << "under overlay 0";
    EXPECT_TRUE(Near(green, TexelOf(first, slot(5), 6, 50))) << "flag 8: overlay 3";
    EXPECT_TRUE(Near(blue, TexelOf(first, slot(6), 50, 50))) << "flag 0x10: overlay 4";
    EXPECT_TRUE(Near(green, TexelOf(first, slot(10), 6, 50)) && Near(blue, TexelOf(first, slot(10), 50, 50)));
    EXPECT_FALSE(Near(green, TexelOf(first, slot(0), 6, 50)) || Near(blue, TexelOf(first, slot(0), 50, 50)));
    for (const auto& dim : {std::pair<uint32_t, uint32_t>{0, 7}, {2, 8}})
        EXPECT_LT(Spread(TexelOf(first, slot(dim.second), 20, 20)) * 2, Spread(TexelOf(first, slot(dim.first), 20, 20)))
            << "slot " << dim.second << " is the dimmed look of slot " << dim.first;

    // A seventh item below the maximum evicts nothing; a released item is fetched again.
    m_items.Get(kItemFirst + kItems);
    EXPECT_EQ(kItems + 1, m_items.Count());
    for (uint32_t key = kItemFirst; key < kItemFirst + kItems; ++key)
        EXPECT_TRUE(m_items.Contains(key)) << key;
    UiIconReleaseItem(kItemFirst + 2);
    EXPECT_EQ(std::vector<uint32_t>{kItemFirst + 2}, ItemRow::refetched);
    EXPECT_EQ(2u, m_items.m_made[kItemFirst + 2]) << "made again";
    FinishArt();
    for (int i = 0; i < 3; ++i)
        Step();
    const std::vector<uint8_t> second = Capture(backdrop);
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, second.size());
    EXPECT_NE(first, second);
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Controls/Golden/IconsItemFetchedAgain.png", second, CtlPicture::width,
                                   CtlPicture::height, false));
}

// The real item slot: the item client's model file, dye and flags through the composite
// layer's icon loader, each picture read from the model's picture streams.
TEST_F(UiIconPictureTest, ItemIconsOfTheStartUpCacheAreTheirModelsPictures) {
    UiIconSwapCacheForTests(UI_ICON_CACHE_ITEMS, m_startup);
    constexpr uint32_t kPainted = 0x9600, kMasked = 0x9601, kBare = 0x9602;
    constexpr uint32_t kDefaultIcon = 54560, kDefaultMask = 54561;
    auto stream = [&](uint32_t fileId, uint8_t index, const std::string& bytes) {
        char16_t path[8];
        FileIdToPathStream(path, fileId, index);
        uint32_t error = 0;
        HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    };
    auto chunk = [](const ImgFileBytes& dds) { return MdlWritePictureChunk(std::string(dds.begin(), dds.end())); };
    // A tan square with a white rim, and a mask over its left half.
    const auto tan = CpsWriterTexture(64, 64, [](unsigned x, unsigned y) {
        return x < 3 || y < 3 || x >= 61 || y >= 61 ? 0xFFF0F0F0u : 0xFFB08050u;
    });
    const auto leftHalf = CpsWriterTexture(64, 64, [](unsigned x, unsigned) { return x < 32 ? 0xFFFFFFFFu : 0u; });
    for (uint32_t model : {kPainted, kMasked}) {
        stream(model, MDL_STREAM_PICTURE, chunk(tan));
        stream(model, MDL_STREAM_PICTURE2, chunk(leftHalf));
    }
    // A model without a picture: its packed file holds none either.
    MdlDesc bare;
    bare.skeleton.header.scale = 1;
    m_archive->Write(kBare, MdlWritePackedFile(bare));
    // The default icon: a purple checkerboard, and its mask.
    Art(kDefaultIcon, UiTestArtDds(64, 64, [](uint32_t x, uint32_t y) -> uint32_t {
            return ((x / 16 + y / 16) & 1) ? 0xFF8040C0 : 0xFF301850;
        }));
    Art(kDefaultMask, UiTestArtDds(64, 64, [](uint32_t, uint32_t) -> uint32_t { return 0; }));

    constexpr uint32_t kDyeZero = 21, kDyed = 22, kNoPicture = 23;
    const struct {
        uint32_t item, model, dye;
    } items[] = {{kDyeZero, kPainted, 0}, {kDyed, kMasked, 0x0123}, {kNoPicture, kBare, 0}};
    for (const auto& i : items) {
        bool existed = false;
        ASSERT_TRUE(ItemCliItemSetGeneral(ItemCliGetContext(), i.item, i.model, 0, 0, i.dye, 0, 0, 0, 0, &existed));
    }

    const uint32_t backdrop = Place<0>("backdrop", 0, 0, 10, 20, 380, 140);
    // An opaque ground: nothing else clears the window between frames.
    HGrMaterial ground = GrBuildSolidMaterial(0xFF101018, 0x3E0, 0);
    CtlImgImage groundImage = {ground, FrameVec2{1, 1}, FrameVec2{0, 0}, FrameVec2{380, 140}};
    FrameMove(FrameCreate(backdrop, 0, 49, CtlImgProc, &groundImage, nullptr), FrameVec2{0, 0}, FrameVec2{380, 140});
    HandleClose(ground);
    // The middle 40 x 40 of each 64 x 64 icon, as the item slots show them.
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, 3, 0, ImgDims{40, 40});
    ASSERT_TRUE(list);
    HGrTexture icons[3] = {};
    for (uint32_t k = 0; k < 3; ++k) {
        icons[k] = UiIconGetItem(items[k].item);
        ASSERT_TRUE(icons[k]) << items[k].item;
    }
    // The icons are composed by blits of their own; those land before the list copies them.
    FinishArt();
    for (uint32_t k = 0; k < 3; ++k) {
        HGrTexture icon = icons[k];
        FrameImageListAllocIndex(list);
        FrameImageListSetImage(list, k, ImgDims{0, 0}, icon, GrImageRect{12, 12, 52, 52}, 0, 0);
        HandleCloseSafe(icon);
        CtlImageListImage image = {list, k};
        const uint32_t f = FrameCreate(backdrop, 0, 50 + (int32_t)k, CtlImageListProc, &image, nullptr);
        FrameMove(f, FrameVec2{20 + (float)k * 120, 20}, FrameVec2{100, 100});
    }
    EXPECT_EQ(3u, m_startup->Count()) << "each item's icon made once by the start-up cache";
    ASSERT_TRUE(PumpIdle());
    FinishArt();
    for (int i = 0; i < 3; ++i)
        Step();
    const std::vector<uint8_t> picture = Capture(backdrop);
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Controls/Golden/IconsFromItemModels.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
    HandleClose(list);
}

} // namespace UiIconPictureTestLocal
