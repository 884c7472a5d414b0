// The image and image-list controls: where a picture is drawn for each fit style (the
// quad and texture window of the layer-5 model, the drawn rectangle through the point
// mappings), size requests, texture transforms, the image list's references, and the
// notifications that only mouse flags from the creator let through.
#include "Tests/Engine/Controls/CtlTestFixture.h"

#include "Tests/Engine/Controls/CtlQuad.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/Img.h"

#include <cmath>
#include <string>
#include <vector>

namespace CtlImgTestLocal {

namespace {

// Places image and image-list controls in one window and checks what they draw, how they answer
// size and point queries, and which notifications reach that window. A test makes a control, runs
// Pass() so that it paints, and then reads the quad from its content layer or maps points through
// messages. Painting has to come first, since the layer and the drawn rectangle are empty before
// it. Notifications collect in a shared vector that is emptied for each test. The image-list tests
// build on the same fixture and add a list whose reference count they watch.
struct Note {
    uint32_t child;
    uint32_t id;
    uintptr_t data;
    bool operator==(const Note&) const = default;
};
std::vector<Note> s_notes;

class CtlImgTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        m_context->property->flags = 0; // graphics objects are made in the game's own context
        s_notes.clear();
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            // Notifications below FRAME_NOTIFY_EX are left out, and msg is read as a notification
            // only once the message id has confirmed it.
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)msg)->notifyId >= FRAME_NOTIFY_EX) {
                const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
                s_notes.push_back({n->childId, n->notifyId, (uintptr_t)n->notifyData});
            }
            return FrameDefProc(hdr, msg, result);
        };
        m_window = Place<2>("window", 0, 0, 100, 100, 600, 600);
        m_material = GrBuildSolidMaterial(0xFF808080, 0x3E0, 0);
    }
    void TearDown() override {
        // The base is torn down first and the material's handle closed after it, the reverse of
        // the order in SetUp.
        CtlTest::TearDown();
        HandleCloseSafe(m_material);
    }
    // The image may be null, which makes a control without a picture. The offset of 10 does not
    // appear in the expected rectangles, because those are in the control's own coordinates.
    uint32_t Image(uint32_t styles, const CtlImgImage* image, float w = 100, float h = 100) {
        const uint32_t id = FrameCreate(m_window, styles, 0, CtlImgProc, (void*)image, nullptr);
        FrameMove(id, FrameVec2{10, 10}, FrameVec2{w, h});
        return id;
    }
    // Gives a copy, empty when the layer has no models, so callers need no null check. The copy
    // does not follow later paints and has to be fetched again after another Pass().
    static std::vector<HGrModel> Layer(uint32_t frameId, unsigned layer = 5) {
        const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(frameId), layer);
        return models ? *models : std::vector<HGrModel>{};
    }
    // A picture point (0..1 from the left and upper edges) in frame coordinates, and back.
    static FrameVec2 ToFrame(uint32_t frameId, float x, float y) {
        // Starts at -1 so that a message left unanswered cannot pass for the point (0, 0).
        FrameVec2 point = {-1, -1};
        CtlImgMapPoint map = {x, y, &point};
        FrameSendMessage(frameId, 70, &map, nullptr);
        return point;
    }
    static FrameVec2 ToPicture(uint32_t frameId, float x, float y) {
        FrameVec2 point = {-1, -1};
        CtlImgMapPoint map = {x, y, &point};
        FrameSendMessage(frameId, 71, &map, nullptr);
        return point;
    }
    // Picture points run downwards and frame points upwards, so the picture's lower right corner
    // supplies the rectangle's bottom. For a letterboxed 200 by 100 picture, (0, 0) maps to (0,
    // 75) and (1, 1) to (100, 25), which gives {0, 25, 100, 75}.
    static FrameRect Drawn(uint32_t frameId) {
        const FrameVec2 upperLeft = ToFrame(frameId, 0, 0), lowerRight = ToFrame(frameId, 1, 1);
        return FrameRect{upperLeft.x, lowerRight.y, lowerRight.x, upperLeft.y};
    }

    uint32_t m_window = 0;
    HGrMaterial m_material = nullptr;
};

TEST_F(CtlImgTest, EachFitStylePlacesTheQuadTheWindowAndTheDrawnRectangle) {
    // quad is the rectangle painted, u0 and u1 the horizontal part of the picture on it. drawn is
    // where the whole picture would lie, so for a crop it reaches beyond the frame.
    struct Case {
        const char* name;
        uint32_t styles;
        FrameVec2 natural;
        FrameRect quad;
        float u0, u1;
        FrameRect drawn;
    };
    const FrameRect whole = {0, 0, 100, 100};
    // In a 100 by 100 frame, fit scales 200 by 100 by the smaller ratio, 0.5, to 100 by 50 and
    // leaves bars of 25. A crop uses the larger ratio, 1, and shows 100 of the 200 units: the
    // middle runs from 50 to 150, so u is 0.25 to 0.75 and the whole picture spans -50 to 150.
    // From the origin u is 0 to 0.5.
    const Case cases[] = {
        {"no style squashes the picture", 0, {200, 100}, whole, 0, 1, whole},
        {"fit letterboxes it", CTL_IMG_STYLE_FIT, {200, 100}, {0, 25, 100, 75}, 0, 1, {0, 25, 100, 75}},
        {"crop at the centre keeps its middle",
         CTL_IMG_STYLE_CROP_CENTER,
         {200, 100},
         whole,
         0.25f,
         0.75f,
         {-50, 0, 150, 100}},
        {"crop at the origin keeps its start", CTL_IMG_STYLE_CROP_ORIGIN, {200, 100}, whole, 0, 0.5f, {0, 0, 200, 100}},
        {"a crop style wins over fit",
         CTL_IMG_STYLE_CROP_CENTER | CTL_IMG_STYLE_FIT,
         {200, 100},
         whole,
         0.25f,
         0.75f,
         {-50, 0, 150, 100}},
        {"a tall picture fits between bars at the sides",
         CTL_IMG_STYLE_FIT,
         {50, 100},
         {25, 0, 75, 100},
         0,
         1,
         {25, 0, 75, 100}},
        {"no natural width: stretched", CTL_IMG_STYLE_FIT, {0, 100}, whole, 0, 1, whole},
        {"no natural size: stretched", CTL_IMG_STYLE_CROP_CENTER, {0, 0}, whole, 0, 1, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CtlImgImage image = {m_material, {1, 1}, {0, 0}, c.natural};
        const uint32_t f = Image(c.styles, &image);
        Pass();
        const std::vector<HGrModel> models = Layer(f);
        ASSERT_EQ(1u, models.size());
        const CtlQuad q = CtlQuadOf(models[0]);
        EXPECT_EQ(FrameRectText(c.quad), FrameRectText(q.rect));
        EXPECT_FLOAT_EQ(c.u0, q.u0);
        EXPECT_FLOAT_EQ(c.u1, q.u1);
        EXPECT_FLOAT_EQ(0, q.v0);
        EXPECT_FLOAT_EQ(1, q.v1);
        EXPECT_EQ(FrameRectText(c.drawn), FrameRectText(Drawn(f)));
        Pass(); // a second paint crops alike
        // Cropping has to start from the full picture again. Applied to the window already
        // cropped, it would move u0 from 0.25 to 0.375.
        EXPECT_FLOAT_EQ(c.u0, CtlQuadOf(Layer(f)[0]).u0);
        FrameDestroy(f);
    }
}

TEST_F(CtlImgTest, ANullPictureAnswersNoSizeAndDrawsNothingUntilOneIsSet) {
    const uint32_t f = Image(CTL_IMG_STYLE_FIT, nullptr);
    Pass();
    EXPECT_TRUE(Layer(f).empty());
    const FrameVec2 none = FrameCalcFitDims(f, FrameVec2{1000, 1000});
    EXPECT_EQ(0, none.x);
    EXPECT_EQ(0, none.y);
    // The mapping still answers before the first picture: it writes 0 over the -1 that ToPicture
    // starts with.
    EXPECT_EQ(0, ToPicture(f, 5, 5).x) << "no drawn rectangle yet";
    CtlImgSetImage(f, m_material, FrameVec2{100, 40}, FrameVec2{1, 1}, FrameVec2{0, 0});
    Pass();
    EXPECT_EQ(1u, Layer(f).size());
}

TEST_F(CtlImgTest, ASizeRequestFitsTheNaturalSizeKeepingItsShape) {
    const CtlImgImage image = {m_material, {1, 1}, {0, 0}, {100, 40}};
    const uint32_t f = Image(0, &image);
    // Both limits lead to a scale of 0.5, one through the width (50 / 100) and one through the
    // height (20 / 40), so the answer is 50 by 20 each time.
    for (FrameVec2 maximum : {FrameVec2{50, 1000}, FrameVec2{1000, 20}}) {
        const FrameVec2 size = FrameCalcFitDims(f, maximum);
        EXPECT_FLOAT_EQ(50, size.x);
        EXPECT_FLOAT_EQ(20, size.y);
    }
    // With room to spare the picture is not enlarged.
    const FrameVec2 natural = FrameCalcFitDims(f, FrameVec2{1000, 1000});
    EXPECT_FLOAT_EQ(100, natural.x);
    EXPECT_FLOAT_EQ(40, natural.y);
}

TEST_F(CtlImgTest, PointsMapBetweenTheFrameAndThePicture) {
    const CtlImgImage image = {m_material, {1, 1}, {0, 0}, {200, 100}};
    const uint32_t f = Image(CTL_IMG_STYLE_FIT, &image);
    Pass();
    const FrameVec2 centre = ToPicture(f, 50, 50);
    EXPECT_FLOAT_EQ(0.5f, centre.x);
    EXPECT_FLOAT_EQ(0.5f, centre.y);
    const FrameVec2 upperLeft = ToFrame(f, 0, 0);
    EXPECT_FLOAT_EQ(0, upperLeft.x);
    // The picture is 50 high in a 100 high frame, so its upper edge lies at 75 and not at 100.
    EXPECT_FLOAT_EQ(75, upperLeft.y);
    const FrameVec2 back = ToPicture(f, upperLeft.x, upperLeft.y);
    EXPECT_FLOAT_EQ(0, back.x);
    EXPECT_FLOAT_EQ(0, back.y);
}

TEST_F(CtlImgTest, TextureTransformsArriveInTheModelsTextureSlots) {
    const CtlImgImage image = {m_material, {1, 1}, {0, 0}, {100, 100}};
    const uint32_t f = Image(0, &image);
    // Slot 0 gets a plain shift and slot 2 a quarter turn with a shift. Slot 1 is left out, so the
    // slot number in the entry has to decide the place and not the entry's position in the array.
    const CtlImgTexTransform transforms[] = {
        {0, {{1, 0, 0, 0.25f}, {0, 1, 0, 0.5f}, {0, 0, 1, 0}}},
        {2, {{0, 1, 0, 0}, {-1, 0, 0, 1}, {0, 0, 1, 0}}},
    };
    CtlImgTexTransforms list = {2, transforms};
    FrameSendMessage(f, 73, &list, nullptr);
    Pass();
    ASSERT_EQ(1u, Layer(f).size());
    const CIGrModel* model = IGrModelDeref(Layer(f)[0]);
    for (const CtlImgTexTransform& t : transforms) {
        // A fatal check, because the comparison below would otherwise read past the end of the
        // model's texture array.
        ASSERT_GT(model->m_texture.Count(), t.slot);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_FLOAT_EQ(t.axes[r][c], model->m_texture[t.slot].m[r][c]) << t.slot << " " << r << c;
    }
}

TEST_F(CtlImgTest, NotificationsArriveOnlyAfterTheCreatorGaveMouseFlags) {
    const CtlImgImage image = {m_material, {1, 1}, {0, 0}, {100, 100}};
    const uint32_t img = Image(0, &image);
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, ImgDims{16, 16});
    const CtlImageListImage entry = {list, FrameImageListAllocIndex(list)};
    const uint32_t icon = FrameCreate(m_window, 0, 0, CtlImageListProc, (void*)&entry, nullptr);
    // Placed clear of the image, which covers 10 to 110, so that a click reaches one of the two
    // and not both.
    FrameMove(icon, FrameVec2{200, 10}, FrameVec2{50, 50});
    FrameLayoutPass();
    for (uint32_t f : {img, icon}) {
        SCOPED_TRACE(f == img ? "image" : "image list");
        // The window hears both controls, so the notes are narrowed to those sent by the one being
        // tested.
        auto mine = [f] {
            std::vector<Note> out;
            for (const Note& n : s_notes)
                if (n.child == f)
                    out.push_back(n);
            return out;
        };
        s_notes.clear();
        Click(f);
        EXPECT_TRUE(mine().empty());
        // The same click is silent before these flags are given and heard after them, so the flags
        // alone make the difference.
        FrameSetMouseFlags(f, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
        Click(f);
        const std::vector<Note> notes = mine();
        // Entering comes before the press. The size check is fatal because both notes are indexed
        // below.
        ASSERT_EQ(2u, notes.size());
        EXPECT_EQ(6u, notes[0].id) << "the pointer entered";
        EXPECT_EQ(1u, notes[0].data);
        EXPECT_EQ(7u, notes[1].id) << "the press";
        EXPECT_NE(0u, notes[1].data);
    }
    HandleClose(list);
}

// ---- the image-list control --------------------------------------------------------------------

class CtlImageListTest : public CtlImgTest {
protected:
    void SetUp() override {
        CtlImgTest::SetUp();
        m_list = FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, ImgDims{16, 12});
        m_index = FrameImageListAllocIndex(m_list);
    }
    void TearDown() override {
        CtlImgTest::TearDown();
        HandleClose(m_list);
    }
    uint32_t Icon(const CtlImageListImage* image) {
        const uint32_t id = FrameCreate(m_window, 0, 0, CtlImageListProc, (void*)image, nullptr);
        FrameMove(id, FrameVec2{10, 10}, FrameVec2{32, 32});
        return id;
    }
    // Reads the count straight from the object. Tests compare it with a count taken at their
    // start, so they do not depend on how many references the list begins with.
    int32_t Refs() const { return HandleGetObject(m_list, 0)->m_refCount; }

    HFrameImageList m_list = nullptr;
    uint32_t m_index = 0;
};

TEST_F(CtlImageListTest, AnImageIsDrawnAndSizedOnlyWithAListAndAnIndex) {
    // 0xFFFFFFFF is the index that means no image. With a list but no index the control neither
    // draws nor asks for room.
    const CtlImageListImage none = {m_list, 0xFFFFFFFF};
    const uint32_t f = Icon(&none);
    Pass();
    EXPECT_TRUE(Layer(f).empty());
    const FrameVec2 empty = FrameCalcSize(f);
    EXPECT_EQ(0, empty.x);
    EXPECT_EQ(0, empty.y);
    // Sets the index alone; the list given at creation stays in use.
    CtlSendMsg72Value(f, m_index);
    EXPECT_EQ(m_index, CtlQueryMsg71(f));
    Pass();
    EXPECT_EQ(1u, Layer(f).size());
    const FrameVec2 size = FrameCalcSize(f);
    // The size is that of one image in the list, 16 by 12, and not the 32 by 32 the control was
    // moved to.
    EXPECT_EQ(16, size.x);
    EXPECT_EQ(12, size.y);
}

TEST_F(CtlImageListTest, SettingAnIndexBeforeAnyListIsReported) {
    const uint32_t f = Icon(nullptr);
    AssertCapture reports;
    CtlSendMsg72Value(f, 3);
    EXPECT_TRUE(reports.Saw("m_imageList"));
    // The rejected index is not kept, so the control still says that it has no image.
    EXPECT_EQ(0xFFFFFFFFu, CtlQueryMsg71(f));
    Pass();
    EXPECT_TRUE(Layer(f).empty());
}

TEST_F(CtlImageListTest, TheControlHoldsOneReferenceAndHandsOutNewOnes) {
    const int32_t before = Refs();
    const uint32_t f = Icon(nullptr);
    CtlImageListSetImage(f, m_list, m_index);
    EXPECT_EQ(before + 1, Refs());
    HFrameImageList out = nullptr;
    uint32_t index = 0;
    CtlImageListGetImage(f, &out, &index);
    // Reading the image gives the caller a reference of its own, which the caller has to close.
    // The control keeps the one it took when the image was set, so the count stands at two above
    // the start.
    EXPECT_EQ(before + 2, Refs()) << "the caller's own";
    EXPECT_EQ(m_index, index);
    HandleClose(out);
    CtlImageListGetImage(f, nullptr, &index); // an output not wanted takes no reference
    EXPECT_EQ(before + 1, Refs());
    HFrameImageList other = FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, ImgDims{8, 8});
    CtlImageListSetImage(f, other, FrameImageListAllocIndex(other));
    EXPECT_EQ(before, Refs()) << "the old list is released";
    // The control goes before the test closes its handle to the second list.
    FrameDestroy(f);
    HandleClose(other);
}

} // namespace

} // namespace CtlImgTestLocal
