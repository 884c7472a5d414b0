// The core action menu on a hostile target drawn on the Direct3D 9 stand-in, its list
// open: the menu's button in the top left corner of a backdrop (its face: the grey part
// under the translucent green of the target part), and below it the list on the tip
// panel (dark blue with a light rim) with the attack, the walk and the call, labelled
// "#38887", "#38890" and "#38888" (light bars in the test's box font). The picture equals
// the golden.
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlDropMenu.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/UiArt.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"
#include "Tests/Game/Ui/Game/GmSelectRecorder.h"

#include <string>
#include <vector>

namespace GmActionMenuPictureTestLocal {

using namespace GmSelectRecorder;

constexpr uint32_t kTipPanelArt = 143005;
constexpr uint32_t kStringFileBase = 20000, kLanguage = 1;
const uint32_t kLabels[] = {38887, 38888, 38889, 38890, 38891, 38892, 38893, 38894, 38895};

class GmActionMenuPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        if (HasFatalFailure())
            return;
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        m_world = World();
        w = &m_world;
        m_world.agents[SELF] = {CHAR, 1, false, 1};
        m_world.agents[TARGET] = {CHAR, 3, false, 0};
        InstallRecorders();
        // The tip panel and the selection art in colours of their own.
        m_archive->Write(kTipPanelArt, UiTestFlatFace(0xFF182848));
        for (uint32_t file : UI_ART_SELECTION_FILES)
            m_archive->Write(file, UiTestArtDds(16, 16, [](uint32_t, uint32_t) { return 0xFFC09030u; }));
        // The labels, each its own id, in a language of their own (the fixture's language 0
        // ends long before them): only the files that hold them are in the archive.
        StringFileSet strings;
        strings.stringsPerFile = STRING_TEST_PER_FILE;
        for (uint32_t id : kLabels) {
            std::u16string text = u"#";
            for (char c : std::to_string(id))
                text += (char16_t)c;
            strings.records[id] = StringRecordPlain(text);
        }
        for (uint32_t k = 0; k <= kLabels[8] / STRING_TEST_PER_FILE; ++k)
            strings.fileIds.push_back(kStringFileBase + k);
        for (uint32_t k = kLabels[0] / STRING_TEST_PER_FILE; k < strings.fileIds.size(); ++k) {
            const StringBytes bytes = strings.File(k);
            m_archive->Write(strings.fileIds[k], std::string(bytes.begin(), bytes.end()));
        }
        const std::vector<std::u16string> paths = strings.Paths();
        std::vector<const char16_t*> pointers;
        for (const std::u16string& path : paths)
            pointers.push_back(path.c_str());
        TextSetLanguageFiles(kLanguage, (unsigned)pointers.size(), pointers.data());
        TextSetLanguage(kLanguage);
    }
    void TearDown() override {
        GmSelectProcsReset();
        TextSetLanguage(0);
        w = nullptr;
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    // The art files read in full and their textures filled, before the picture.
    static void FinishArt() { CtlPicture::SettleArt({kTipPanelArt, UI_ART_SELECTION_FILES[0]}); }
    World m_world;
};

TEST_F(GmActionMenuPictureTest, TheOpenMenuOnAHostileListsAttackWalkAndCall) {
    const uint32_t backdrop = Place<0>("backdrop", 0, 0, 100, 350, 360, 300);
    const uint32_t core = FrameCreate(backdrop, 0, 1, GmCoreActionProc, nullptr, nullptr);
    FrameMove(core, FrameVec2{20, 250}, FrameVec2{24, 24});
    FrameSendMessage(core, GM_CORE_ACTION_MSG_AGENT, (void*)(uintptr_t)TARGET, nullptr);
    Step();
    // Opened as a click on its button opens it (the suite of the menus clicks it).
    uint32_t button = 0;
    FrameSendMessage(FrameGetChild(core, GM_CORE_ACTION_CHILD_MENU), 73, nullptr, &button);
    FrameSendMessage(button, 72, (void*)(uintptr_t)1, nullptr);
    FrameNotifyParent(button, 7, nullptr, nullptr);
    const uint32_t list = FrameGetChild(FrameGetChild(core, GM_CORE_ACTION_CHILD_MENU), UI_DROPMENU_CHILD_LIST);
    ASSERT_TRUE(list) << "the list opened";
    ASSERT_TRUE(PumpIdle());
    Step();
    ASSERT_TRUE(CtlFrameListGetItemFrameId(list, 2)) << "three entries";
    for (int i = 0; i < 3; ++i)
        Step();
    ASSERT_TRUE(PumpIdle());
    FinishArt();
    for (int i = 0; i < 3; ++i)
        Step();

    CtlPicture::CropTo(backdrop);
    const std::vector<uint8_t> picture = CtlPicture::Next([&] { Step(); });
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Game/Golden/GmCoreActionMenu.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace GmActionMenuPictureTestLocal
