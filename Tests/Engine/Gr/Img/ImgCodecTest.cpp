// The codec table: writers by extension, and each readable format identified by its
// own codec and by none before it in the order.
#include "Tests/Engine/Gr/Img/ImgFileTestUtil.h"
#include "Tests/Fixtures/KtexWriter.h"
#include "Tests/Support/TestSupport.h"

namespace ImgCodecTestLocal {

TEST(ImgCodec, ExtensionsSelectTheirWriters) {
    struct Case {
        // A bare extension or a whole path, in any case. The text after the last dot decides:
        // "shot.v2.TGA" is a TGA, "pic.tga.gz" is nothing known, and the dot in the folder "a.b"
        // does not count.
        const char16_t* name;
        // Null stands for a name that must find no saver.
        ImgSaveProc save;
    } cases[] = {
        {u"BMP", ImgBmpSave},
        {u"rle", ImgBmpSaveRle},
        {u"Tga", ImgTgaSave},
        {u"dds", ImgDdsSave},
        {u"shot.v2.TGA", ImgTgaSave},
        {u"C:\\a.b\\pic.bmp", ImgBmpSave},
        {u"png", nullptr},
        {u"pic.png", nullptr},
        {u"pic.", nullptr},
        {u"pic.tga.gz", nullptr},
        {u"", nullptr},
        {u"a.KTEX", ImgKtexSave},
        {u"kttx", ImgKtexSaveTerrain},
    };
    for (const Case& c : cases) {
        const ImgSaver* saver = ImgCodecFindSaver(c.name);
        EXPECT_EQ(c.save, saver ? saver->save : nullptr) << (int)(c.name - cases[0].name);
    }
    // A null name is a permitted question and finds nothing, like the empty one.
    EXPECT_EQ(nullptr, ImgCodecFindSaver(nullptr));
}

TEST(ImgCodec, EachFormatIsIdentifiedByItsOwnCodecFirst) {
    // Pairs of the codec name that must win and the bytes of one fixture file. The order of the
    // pairs has no effect, since each file is tried against the table from its start.
    std::vector<std::pair<const char*, ImgFileBytes>> files;
    for (const auto& seed : KtexSeedFiles())
        files.emplace_back("KTEX", seed.second);
    for (const auto& seed : DdsSeedFiles())
        files.emplace_back("DDS", seed.second);
    for (const auto& seed : BmpSeedFiles())
        files.emplace_back("BMP", seed.second);
    for (const auto& seed : DcxSeedFiles())
        files.emplace_back("DCX", seed.second);
    for (const auto& seed : PcxSeedFiles())
        files.emplace_back("PCX", seed.second);
    for (const auto& seed : PsdSeedFiles())
        files.emplace_back("PSD", seed.second);
    for (const auto& seed : TgaSeedFiles())
        files.emplace_back("TGA", seed.second);
    for (const auto& file : files) {
        SCOPED_TRACE(file.first);
        const char* first = nullptr;
        // Stops at the first codec that accepts the file. A codec placed too early, or one too
        // lenient, therefore puts its own name in first and fails the comparison below.
        for (unsigned i = 0; i < g_imgCodecCount && !first; ++i) {
            unsigned format, levels;
            ImgDims dims;
            if (g_imgCodecs[i].identify(file.second.data(), file.second.size(), &format, &dims, &levels))
                first = g_imgCodecs[i].name;
        }
        ASSERT_NE(nullptr, first);
        EXPECT_STREQ(file.first, first);
    }
}

} // namespace ImgCodecTestLocal
