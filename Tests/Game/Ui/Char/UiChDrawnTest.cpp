// A dressed character drawn: a summary from the codec names the appearance and two
// armour parts (a dyed chest and overlay leggings); the character model is built from
// it, dressed, given a sword at its weapon point, placed facing the camera and drawn
// through the Direct3D 9 stand-in on its reference rasteriser in a plain scene of its
// own (Golden/DressedCharacter.png). QV_UPDATE_GOLDEN=1 writes the picture anew (look
// at it before committing).
#include "Tests/Game/Ui/Char/UiChFixture.h"

#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Model/MdlTexLocal.h"

namespace UiChDrawnTestLocal {

namespace {

constexpr uint32_t kUdBackground = 0xFF304050;

class UiChDrawnTest : public UiChModelTest {
protected:
    using Dx9 = MdlDx9Frames;
    void SetUp() override {
        UiChModelTest::SetUp();
        m_device = nullptr;
        m_dx.StartInPlaceOf(&m_devices);
    }
    void TearDown() override {
        for (UiChModel* m : m_chModels)
            HandleObjectRelease(m);
        m_chModels.clear();
        CpsCacheClear();
        m_dx.Stop();
        UiChModelTest::TearDown();
    }
    static bool Ready(HModel model) {
        const CModel* rec = Rec(model);
        const ModelMtlList* list = rec ? rec->m_mtls : nullptr;
        for (unsigned i = 0; list && i < list->count; ++i) {
            const CIGrMaterial* m = (const CIGrMaterial*)HandleGetObject(list->mtls[i], GR_KEY_MATERIAL);
            if (!m || !m->m_resolved)
                return false;
        }
        return list != nullptr;
    }
    // Frames until the model's materials are resolved and the queued paints have run.
    void Prepare(HModel model) {
        for (unsigned i = 0; i < 2000 && !(CompositePollPending(), Ready(model)); ++i) {
            m_dx.DrawFrame({}, kUdBackground);
            ExeSleep(1);
        }
        EXPECT_TRUE(Ready(model));
        Settle();
    }
    Dx9 m_dx;
};

TEST_F(UiChDrawnTest, ACharacterDressedFromItsSummaryIsDrawn) {
    ASSERT_TRUE(m_dx.m_device);
    Load();
    UiChModel* m = Dressed();
    Prepare(m->m_model);

    View();
    TArray<HGrModel> list;
    UiChModelUpdate(m, 0, &list);
    ASSERT_TRUE(list.Count());
    const std::vector<HGrModel> models(list.begin(), list.end());
    GrModelsSetView((unsigned)models.size(), models.data());
    Dx9::ExpectPicture(m_dx.DrawFrame(models, kUdBackground), "Tests/Game/Ui/Char/Golden/DressedCharacter.png",
                       "dressed character");
}

} // namespace

} // namespace UiChDrawnTestLocal
