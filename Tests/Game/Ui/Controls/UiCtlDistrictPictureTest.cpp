// The district selector in travel mode drawn on the Direct3D 9 stand-in with its list
// open: the counts report three English and two German instances of the player's English
// district 1, so the list shows the English "any" entry, instances 1 to 3, the shared
// region's entry and the advanced entry. The popup (dark panel) hangs below the field
// (blue open art), lined up with the art 4 units in from either side, and lists the rows
// in the box font, each on one line. The picture equals the golden.
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Base/Rtl/Endian.h"
#include "Engine/Controls/Ctl.h"
#include "Game/Const/ConstMission.h"
#include "Game/Lang/LangApi.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Controls/UiCtlDistrict.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiDistrict.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/UiArt.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/StringFileWriter.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"

#include <string>
#include <vector>

namespace UiCtlDistrictPictureTestLocal {

bool HasSession() {
    return true;
}
void Login() {}
void Request(uint32_t, uint32_t, int32_t) {}
uint32_t GameTypeOf(uint32_t) {
    return 1;
}

constexpr uint32_t kStringsPerFile = 1024, kStringFileBase = 7000;

// A flat art with a light one-texel rim, so its slices show where they end.
std::string Flat(uint32_t w, uint32_t h, uint32_t color) {
    return UiTestArtDds(w, h, [=](uint32_t x, uint32_t y) -> uint32_t {
        return (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? 0xFFE0E0E0 : color;
    });
}

uint32_t MissionOfMapType(uint32_t type) {
    for (uint32_t m = 0; m < MISSIONS; ++m)
        if (ConstMissionGetClientData(m)->type == type)
            return m;
    return MISSIONS;
}

class UiCtlDistrictPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        // Every frame starts from black: nothing an earlier frame drew shows where the
        // controls leave the back buffer uncovered.
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        if (HasFatalFailure())
            return;
        m_context->property->flags = 0; // the lists' fonts are made in the game's own context
        const UiDistrictCountsNetProcs procs = {HasSession, Login, Request, GameTypeOf};
        UiDistrictCountsSetNetProcs(&procs);
        UiDistrictCountsCreate();
        UiLanguageResetForTests(0, 0);
        GcAccountLoginForTests(0);
        m_mission = MissionOfMapType(1);
        ASSERT_NE(MISSIONS, m_mission);
        FrTestArchive* a = m_archive.get();
        a->Write(UI_DROPLIST_ART_OPEN, Flat(128, 32, 0xFF2060A0));
        a->Write(UI_DROPLIST_ART, Flat(128, 32, 0xFF208040));
        a->Write(UI_DROPLIST_ART_DISABLED, Flat(128, 32, 0xFF505050));
        a->Write(UI_DROPLIST_ART_POPUP, Flat(32, 32, 0xFF202830));
        for (uint32_t i = 0; i < 3; ++i)
            a->Write(UI_ART_SELECTION_FILES[i], Flat(16, 16, 0xFF806020));
        UseDistrictTexts();
    }
    // Short texts for the entries, so each row reads as its length in the box font:
    // "A/en:*" (region, language, any), "A/en:2", "ALL:*" and "Advanced...".
    void UseDistrictTexts() {
        StringFileSet set;
        set.stringsPerFile = kStringsPerFile;
        for (uint32_t k = 0; k <= 68165 / kStringsPerFile; ++k)
            set.fileIds.push_back(kStringFileBase + k);
        for (uint32_t r = 0; r < UI_DISTRICT_REGIONS; ++r)
            set.records[UiDistrictRegionName(r)] = StringRecordPlain(r == 0   ? u"A"
                                                                     : r <= 3 ? u"E"
                                                                     : r == 4 ? u"S"
                                                                              : u"ALL");
        const char16_t* languages[] = {u"en", u"ko", u"fr", u"de", u"it", u"es", u"zt", u"zs", u"ja", u"pl", u"ru"};
        for (int l = 0; l < 11; ++l)
            if (const uint32_t id = LangGetNameTextId(l); id && id < 68166)
                set.records[id] = StringRecordPlain(languages[l]);
        set.records[68155] = StringRecordPlain(u"*");
        set.records[68157] = StringRecordPlain(u"%num1%");
        set.records[68159] = StringRecordPlain(u"%str1%:%str2%");
        set.records[68160] = StringRecordPlain(u"%str1%/%str2%");
        set.records[68165] = StringRecordPlain(u"Advanced...");
        for (unsigned k = 0; k < set.fileIds.size(); ++k) {
            const StringBytes bytes = set.File(k);
            m_archive->Write(set.fileIds[k], std::string(bytes.begin(), bytes.end()));
        }
        TextSetDownloadProc([](uint32_t) {}, kStringsPerFile);
        m_paths = set.Paths();
        std::vector<const char16_t*> pointers;
        for (const std::u16string& path : m_paths)
            pointers.push_back(path.c_str());
        // The fixture's own texts hold language 0; the picture reads its texts as language 1.
        TextSetLanguageFiles(1, (unsigned)pointers.size(), pointers.data());
        TextSetLanguage(1);
    }
    std::vector<std::u16string> m_paths;
    void TearDown() override {
        TextSetLanguage(0);
        UiDistrictCountsDestroy();
        UiDistrictCountsSetNetProcs(nullptr);
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    // The authentication server's answer for (mission, territory) with counts per language.
    void Counts(int32_t territory, const std::vector<uint32_t>& counts) {
        UiDistrictCountsRequest(m_mission, territory);
        std::vector<uint8_t> r(UI_DISTRICT_COUNTS_RESULT_BYTES, 0);
        StoreLe32(r.data() + 4, 1);
        StoreLe32(r.data() + 8, m_mission);
        StoreLe32(r.data() + 12, (uint32_t)territory);
        for (size_t i = 0; i < counts.size(); ++i)
            StoreLe32(r.data() + 20 + 4 * i, counts[i]);
        UiDistrictCountsOnPosted(UI_DISTRICT_COUNTS_RESULT, r.data(), (uint32_t)r.size());
    }
    uint32_t m_mission = 0;
};

TEST_F(UiCtlDistrictPictureTest, TheOpenListOfATravellingPlayer) {
    const uint32_t backdrop = Place<0>("backdrop", 0, 0, 100, 200, 400, 360);
    Counts(2, {3, 0, 0, 2});
    const uint32_t selector = FrameCreate(backdrop, UI_DISTRICT_STYLE_TRAVEL, 1, UiCtlDistrictProc, nullptr, nullptr);
    FrameMove(selector, FrameVec2{20, 300}, FrameVec2{240, 24});
    UiDistrict current = {m_mission, 2, 0, 1};
    FrameSendMessage(selector, 70, &current, nullptr);
    ASSERT_TRUE(PumpIdle());
    Step();
    const uint32_t list = FrameGetChild(selector, UI_DISTRICT_CHILD_LIST);
    FrameSendMessage(list, 79, nullptr, nullptr);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    ASSERT_TRUE(CtlDropListIsOpen(list)) << "fresh counts open the list at once";
    ASSERT_TRUE(PumpIdle());
    std::vector<std::u16string> rows(CtlDropListGetCount(list));
    for (uint32_t i = 0; i < rows.size(); ++i) {
        char16_t text[256] = {};
        CtlDropListGetItemText(list, i, text, 256);
        rows[i] = text;
    }
    EXPECT_EQ((std::vector<std::u16string>{u"S/en:*", u"S/en:1", u"S/en:2", u"S/en:3", u"ALL:*", u"Advanced..."}),
              rows);
    // The popup's rows decode their texts as they are laid out: step until none waits.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(PumpIdle());
        Step();
    }

    CtlPicture::CropTo(backdrop);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    for (int i = 0; i < 3 && picture.empty(); ++i)
        Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Controls/Golden/DistrictListOpen.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace UiCtlDistrictPictureTestLocal
