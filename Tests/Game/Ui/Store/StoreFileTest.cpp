// The store kit's product ids and price texts, the texts decoded through the text engine
// from the store's labelled string files.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Base/Os/Posix/OsPath.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/StoreContentWriter.h"

#include <string>
#include <vector>

namespace StoreFileTestLocal {

TEST(StoreProductIdTest, EveryItemAndValuesOutsideTheTable) {
    // The table written out item by item, shared products repeated.
    const uint32_t expected[100] = {
        1,  1,  1,  1,  1,  1,  15, 2,  2,  2,  2,  2,  2,  16, 13, 17, 23, 21, 32, 3,  4,  5,  6,  7,  8,
        9,  10, 11, 12, 14, 22, 18, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19, 20, 20, 20, 20, 20, 20, 24,
        25, 26, 27, 28, 29, 30, 33, 35, 38, 39, 36, 37, 41, 40, 42, 43, 44, 45, 46, 47, 48, 50, 49, 51, 52,
        53, 54, 55, 56, 57, 59, 61, 62, 64, 58, 60, 63, 65, 66, 67, 68, 69, 70, 71, 72, 73, 75, 74, 76, 77,
    };
    for (uint32_t item = 0; item < 100; ++item)
        EXPECT_EQ(expected[item], StoreProductId(item)) << "item " << item;
    for (uint32_t outside : {100u, 255u, 0xFFFFFFFFu})
        EXPECT_EQ(31u, StoreProductId(outside)) << outside;
}

class StorePriceTest : public FrameTest {
protected:
    void SetUp() override {
        ExeIoInitialize();
        CArchiveBuilder builder;
        StoreContentAddTo(&builder);
        const ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        m_archivePath = wide;
        uint32_t error = 0;
        m_archive = ArchiveOpen(wide, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(nullptr, m_archive) << error;
        ArchiveSetDefault(m_archive);
        FrameTest::SetUp();
        TextSetDownloadProc([](uint32_t) {}, STORE_CONTENT_STRINGS_PER_FILE);
        const std::vector<std::u16string> paths = StoreContentStrings().Paths();
        std::vector<const char16_t*> pointers;
        for (const std::u16string& path : paths)
            pointers.push_back(path.c_str());
        TextSetLanguageFiles(0, (unsigned)pointers.size(), pointers.data());
    }
    void TearDown() override {
        FrameTest::TearDown();
        if (m_archive)
            HandleClose(m_archive);
        while (ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
    }
    static std::u16string Decode(const char16_t* coded) {
        static std::u16string s_text;
        static bool s_done;
        s_done = false;
        TextDecodeAsync(
            coded,
            [](uintptr_t, const char16_t* text) {
                s_text = text;
                s_done = true;
            },
            0);
        for (unsigned i = 0; i < 10000 && !s_done; ++i) {
            TextUpdate(16);
            ExeSleep(1);
        }
        return s_done ? s_text : u"(not decoded)";
    }

    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

TEST_F(StorePriceTest, PricesDecodeByCurrency) {
    const std::u16string comma = StoreContentDecoded(34889, {u"12,50"});
    const std::u16string third = StoreContentDecoded(34891, {u"7.25"});
    const struct {
        StorePriceRecord record;
        std::u16string shown;
    } cases[] = {
        {{{0, 9.99f, 0, 0}, 1, 0}, StoreContentDecoded(33142, {u"9.99"})},
        {{{0, 0, 12.5f, 0}, 2, 0}, comma},
        {{{0, 0, 0, 7.25f}, 3, 0}, third},
        // Currency 0 shows the second and third currencies' prices, joined by string 2.
        {{{99, 98, 12.5f, 7.25f}, 0, 0}, comma + StoreContentDecoded(2) + third},
        // A reduced price shows the old price first; oldPrice 0 means none.
        {{{0, 9.99f, 0, 0}, 1, 19.99f},
         StoreContentDecoded(78936, {StoreContentDecoded(33142, {u"19.99"}), StoreContentDecoded(33142, {u"9.99"})})},
        {{{0, 0, 12.5f, 0}, 2, 15}, StoreContentDecoded(78936, {StoreContentDecoded(34889, {u"15,00"}), comma})},
        {{{0, 0, 0, 7.25f}, 3, -1}, third},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, Decode(StoreFormatPriceRecord(&c.record)))
            << "currency " << c.record.currency << " old " << c.record.oldPrice;
}

TEST_F(StorePriceTest, APriceIsPrintedWithTwoDecimalsWhateverItsValue) {
    const struct {
        uint32_t currency;
        float value;
        std::u16string shown;
    } cases[] = {
        {1, 0, StoreContentDecoded(33142, {u"0.00"})},
        {2, 1234.567f, StoreContentDecoded(34889, {u"1234,57"})},
        {3, -2.5f, StoreContentDecoded(34891, {u"-2.50"})},
        {7, 1, StoreContentDecoded(33142, {u"1.00"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, Decode(StoreFormatPrice(c.currency, c.value))) << c.currency << " " << c.value;
}

} // namespace StoreFileTestLocal
