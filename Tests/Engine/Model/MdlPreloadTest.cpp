// The model preloader with files that arrive late: entries wait for their file,
// then hold a model made through the model-creation seam; at most 32 completed
// entries survive an update, the least recently asked for going first, and a
// pending entry is never evicted.
#include "Tests/Engine/Model/MdlLoadFixture.h"

namespace MdlPreloadTestLocal {

namespace {

// The object behind a preloaded model's handle.
class PreloadedModel : public CHandleObject {
public:
    PreloadedModel() { ++s_live; }
    ~PreloadedModel() override { --s_live; }
    static inline int s_live = 0;
};

std::u16string Pseudo(uint32_t fileId) {
    char16_t path[4];
    FileIdToPath(path, fileId);
    return path;
}

class MdlPreloadTest : public MdlLoadFixture {
protected:
    void SetUp() override {
        MdlLoadFixture::SetUp();
        s_created.clear();
        ModelCreateFromFileSetSeam([](const char16_t* name) {
            s_created.push_back(name);
            return (HModel)HandleCreate(new PreloadedModel, "HModel", HANDLE_KEY_ANY, nullptr, nullptr);
        });
    }
    void TearDown() override {
        MdlLoadFixture::TearDown();
        EXPECT_EQ(PreloadedModel::s_live, 0) << "every preloaded model was closed";
    }
    // An archive of model files 1..count with their expanded stream, and file 900 with
    // its delivered stream only.
    void Archive(uint32_t count) {
        const std::string expanded = MdlWriteExpandedFile(MdlDescSample());
        const std::string packed = MdlWritePackedFile(MdlDescSample());
        CArchiveBuilder builder;
        for (uint32_t id = 1; id <= count; ++id)
            builder.AddFile(id, MDL_STREAM_EXPANDED, ArchiveBytes(expanded.begin(), expanded.end()));
        builder.AddFile(900, MDL_STREAM_PACKED, ArchiveBytes(packed.begin(), packed.end()));
        UseArchive(builder);
    }
    // Asks again until the file has arrived and the model is made.
    static bool PreloadUntilMade(uint32_t id) {
        for (unsigned i = 0; i < 5000; ++i) {
            if (ModelPreload(Pseudo(id).c_str()))
                return true;
            ExeSleep(1);
        }
        return false;
    }
    static inline std::vector<std::u16string> s_created;
};

TEST_F(MdlPreloadTest, AnEntryWaitsForItsFileAndThenHoldsAModelOfIt) {
    Archive(1);
    HoldReads();
    EXPECT_EQ(ModelPreload(Pseudo(1).c_str()), 0);
    EXPECT_TRUE(ModelPreloadIsPending(1));
    ModelPreloadUpdate();
    EXPECT_TRUE(ModelPreloadIsPending(1)) << "the read is still held";
    EXPECT_TRUE(s_created.empty());
    LetReadsGo();
    for (unsigned i = 0; i < 5000 && ModelPreloadIsPending(1); ++i) {
        ModelPreloadUpdate();
        ExeSleep(1);
    }
    EXPECT_TRUE(ModelPreloadHasModel(1));
    ASSERT_EQ(s_created.size(), 1u);
    EXPECT_EQ(s_created[0], Pseudo(1)) << "made from the file's own name";
    EXPECT_EQ(ModelPreload(Pseudo(1).c_str()), 1);
    EXPECT_EQ(s_created.size(), 1u) << "made once";
}

TEST_F(MdlPreloadTest, NamesThatNeedNoPreloadAnswerOneWithoutAnEntry) {
    Archive(1);
    Load(Pseudo(1)); // its records are cached
    const struct {
        const char* what;
        std::u16string name;
    } cases[] = {
        {"a plain path", u"models\\tree.mdl"},
        {"a cached file", Pseudo(1)},
        {"no expanded stream", Pseudo(900)},
        {"not in the archive", Pseudo(901)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelPreload(c.name.c_str()), 1) << c.what;
        EXPECT_EQ(ModelPreloadCount(), 0u) << c.what;
    }
    EXPECT_TRUE(s_created.empty());
}

TEST_F(MdlPreloadTest, TheThirtyThirdCompletedEntryEvictsTheLeastRecentlyAskedFor) {
    Archive(34);
    for (uint32_t id = 1; id <= 32; ++id)
        ModelPreload(Pseudo(id).c_str());
    for (uint32_t id = 1; id <= 32; ++id)
        ASSERT_TRUE(PreloadUntilMade(id)) << id;
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadCount(), 32u) << "32 stay";
    // Asking for 1 again makes 2 the oldest.
    EXPECT_EQ(ModelPreload(Pseudo(1).c_str()), 1);
    ASSERT_TRUE(PreloadUntilMade(33));
    EXPECT_EQ(ModelPreloadCount(), 33u) << "evicted only by an update";
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadCount(), 32u);
    EXPECT_FALSE(ModelPreloadHasModel(2));
    EXPECT_TRUE(ModelPreloadHasModel(1));
    EXPECT_TRUE(ModelPreloadHasModel(33));
    EXPECT_EQ(PreloadedModel::s_live, 32) << "the evicted model was closed";
}

TEST_F(MdlPreloadTest, APendingEntryIsNeverEvictedEvenWhenItIsTheOldest) {
    Archive(34);
    for (uint32_t id = 1; id <= 32; ++id)
        ASSERT_TRUE(PreloadUntilMade(id)) << id;
    HoldReads();
    EXPECT_EQ(ModelPreload(Pseudo(33).c_str()), 0);
    EXPECT_EQ(ModelPreload(Pseudo(34).c_str()), 0);
    // Every completed entry is asked for again: the two pending ones are the oldest.
    for (uint32_t id = 1; id <= 32; ++id)
        ModelPreload(Pseudo(id).c_str());
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadCount(), 32u);
    EXPECT_TRUE(ModelPreloadIsPending(33));
    EXPECT_TRUE(ModelPreloadIsPending(34));
    EXPECT_FALSE(ModelPreloadHasModel(1));
    EXPECT_FALSE(ModelPreloadHasModel(2));
    EXPECT_TRUE(ModelPreloadHasModel(3));
    LetReadsGo();
    ModelPreloadShutdown();
    EXPECT_EQ(ModelPreloadCount(), 0u);
    EXPECT_EQ(PreloadedModel::s_live, 0);
}

} // namespace

} // namespace MdlPreloadTestLocal
