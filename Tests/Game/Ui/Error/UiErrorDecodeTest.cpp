// Error texts decoded through the text engine from string files of a test archive: the
// code shown, the nested texts and the server address arrive in their slots.
#include "Tests/Engine/Frame/FrTextArchiveFixture.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Endian.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/UiError.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/StringFileWriter.h"

#include <string>
#include <vector>

namespace UiErrorDecodeTestLocal {

// Runs raw server replies through UiErrorGetText and the text decoder, so the result is checked as
// the finished English line rather than as a coded string. SetUp packs a handful of string records
// into a test archive and opens it. Each test then fills a reply by byte offset, takes the coded
// text and its code, wraps both through Shown and decodes the whole.
constexpr uint32_t kStringsPerFile = 1024;

class UiErrorDecodeTest : public FrTextArchiveTest {
protected:
    void SetUp() override {
        m_set.stringsPerFile = kStringsPerFile;
        // At 1024 strings a file, id 8 belongs to the first file and ids 1240 to 1318 to the
        // second.
        m_set.fileIds = {6100, 6101};
        m_set.records[8] = StringRecordPlain(u"%str1%");
        m_set.records[1240] = StringRecordPlain(u"%str1% (Error %str2%)");
        m_set.records[1241] = StringRecordPlain(u"%str1% [%str2%]");
        m_set.records[1258] = StringRecordPlain(u"The district is full.");
        m_set.records[1318] = StringRecordPlain(u"Suspended for %num1% hours.");
        CArchiveBuilder builder;
        m_set.AddTo(&builder);
        OpenTextArchive(builder, kStringsPerFile, m_set.Paths());
    }
    // What the host of a text shows: the text with its code.
    static const char16_t* Shown(const char16_t* text, uint32_t code) {
        // Padding to three digits turns 5 into "005"; longer codes keep all their digits.
        char16_t digits[16];
        StrPrintf(digits, 16, u"%03d", (int)code);
        // Argument 10 nests a coded text as %str1%, while 8 puts literal characters into %str2%.
        return TextMakeCodedParams(1240, {TextParamCoded(10, text), TextParamText(8, digits)});
    }

    StringFileSet m_set;
};

TEST_F(UiErrorDecodeTest, AMapRequestErrorWithItsServer) {
    // The code sits at offset 0 and the address at 4; code 5 selects string 1258.
    uint8_t record[32] = {};
    StoreLe32(record, 5);
    ExeAddr a = {};
    ExeAddrFromString(&a, u"127.0.0.5", 9120);
    GcAddrStore(record + 4, &a);
    uint32_t shown = 0;
    const char16_t* text = UiErrorGetText(29, record, &shown);
    EXPECT_EQ(u"The district is full. [127.0.0.5:9120] (Error 005)", Decode(Shown(text, shown)));
}

TEST_F(UiErrorDecodeTest, ABanOfSixtyOneMinutes) {
    std::vector<uint8_t> login(304, 0);
    StoreLe32(login.data(), 45);
    // 61 minutes at offset 280 round up to 2 hours; reason 5 at 284 selects string 1318.
    StoreLe32(login.data() + 280, 61);
    StoreLe32(login.data() + 284, 5);
    uint32_t shown = 0;
    const char16_t* text = UiErrorGetText(14, login.data(), &shown);
    EXPECT_EQ(u"Suspended for 2 hours. (Error 045)", Decode(Shown(text, shown)));
}

} // namespace UiErrorDecodeTestLocal
