// The error texts as coded strings (string ids and argument slots): the code table, the
// store's sub-code ranges at both ends, ban durations (a count of minutes near 2^32 among
// them), the login reply's detail suffix, server addresses beside the reconnect record's,
// territories; and the host frames: which host and styles each creator makes, the link
// numbers' URLs and the close notification.
#include "Tests/Game/Mission/MissionCliTestSupport.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiDlgMsg.h"
#include "Game/Ui/UiError.h"

#include <string>
#include <vector>

namespace UiErrorTestLocal {

using namespace MissionCliTestSupportLocal;

// Checks the error module in two ways: the coded strings it returns are compared with ones built
// here from the same text functions, and its host frames are driven by notifications sent from
// their child dialogs. The fixture lays out reply records byte by byte and owns a parent frame
// whose procedure logs opened URLs and notifications in two file-level lists. SetUp empties those
// lists, so a test sees just what its own frames sent.
std::u16string Coded(uint32_t id) {
    return TextMakeCoded(id);
}
// Wraps raw characters in string 8, which makes them a coded text that can itself be nested
// through TextParamCoded, as the address arguments below need.
std::u16string Literal(const char16_t* text) {
    return TextMakeCodedParams(8, {TextParamText(7, text)});
}
// Puts raw characters straight into slot 7 of the given string, without the extra nesting that
// Literal adds.
std::u16string WithText(uint32_t id, const char16_t* text) {
    return TextMakeCodedParams(id, {TextParamText(7, text)});
}

// These live outside the fixture because ListenProc is a plain function with no fixture pointer.
// Both keep arrival order, which the comparisons rely on.
std::vector<std::string> s_urls;
std::vector<uint32_t> s_heard;

// Procedure of the fixture's parent frame. What it logs it answers with 1 and does not pass on to
// FrameDefProc.
int32_t ListenProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    // The message is the URL's characters; the string made here is a copy, so it stays valid after
    // the message is done.
    if (hdr->msgId == UI_MSG_OPEN_URL && msg) {
        s_urls.push_back((const char*)msg);
        return 1;
    }
    // Ids below FRAME_NOTIFY_EX go on to the default procedure unrecorded. The answers 6 and 7
    // expected by the tests have to lie at or above it.
    if (hdr->msgId == FRAME_MSG_NOTIFY && msg && ((const FrameMsgNotify*)msg)->notifyId >= FRAME_NOTIFY_EX) {
        s_heard.push_back(((const FrameMsgNotify*)msg)->notifyId);
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

class UiErrorTest : public MissionCliTest {
protected:
    void SetUp() override {
        MissionCliTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the frame calls below would run on a failed setup.
        if (HasFatalFailure())
            return;
        s_urls.clear();
        s_heard.clear();
        m_parent = FrameCreate(0, 0, 0, ListenProc, nullptr, nullptr);
        // The link test depends on this subscription for UI_MSG_OPEN_URL to reach ListenProc.
        FrameSubscribe(m_parent, UI_MSG_OPEN_URL);
        UrlSetLanguage(0);
    }
    // Builds a 304-byte login reply with the code at 0 and four 16-bit details at 200, 202, 204
    // and 206. Tests add the address at 172, the territory at 196, the ban minutes at 280 and the
    // reason at 284. The detail vector must hold at least four values, since the loop reads that
    // many.
    static std::vector<uint8_t> Login(uint32_t error, const std::vector<uint16_t>& detail = {0, 0, 0, 0}) {
        std::vector<uint8_t> r(304, 0);
        StoreLe32(r.data(), error);
        for (unsigned i = 0; i < 4; ++i)
            StoreLe16(r.data() + 200 + 2 * i, detail[i]);
        return r;
    }
    // Builds a 32-byte map reply: code at 0, address in bytes 4 to 27, flag at 28. An empty vector
    // leaves the address zero, which stands for no address; any other must hold at least 24 bytes.
    static std::vector<uint8_t> MapResult(uint32_t error, const std::vector<uint8_t>& address, uint32_t flag = 0) {
        std::vector<uint8_t> r(32, 0);
        StoreLe32(r.data(), error);
        if (!address.empty())
            memcpy(r.data() + 4, address.data(), 24);
        StoreLe32(r.data() + 28, flag);
        return r;
    }
    // Stores a 73-byte reconnect record under archive id 11, carrying the current build id, a
    // mission and the current minute around the 24 address bytes at 17. A second call replaces the
    // address for the rest of the test.
    void WriteReconnectRecord(const std::vector<uint8_t>& address) {
        std::vector<uint8_t> image(73, 0);
        image[0] = 1;
        StoreLe32(image.data() + 1, RtlGetBuildId());
        StoreLe32(image.data() + 9, MissionOfMapType(2));
        memcpy(image.data() + 17, address.data(), 24);
        StoreLe32(image.data() + 65, TimeGetMinutes());
        // The checksum covers bytes 0 to 68, so it has to be computed after every other field is
        // in place.
        StoreLe32(image.data() + 69, CrcCompute(0, image.data(), 69));
        ArchivePut(11, image);
    }
    uint32_t m_parent = 0;
};

// Codes that share a text are grouped in one row. In the last row 0, 1 and 0xFFFFFFFF land on
// string 1272, the general text, and so does 1272 itself.
TEST_F(UiErrorTest, TheCodeTable) {
    const std::vector<std::pair<std::vector<uint32_t>, uint32_t>> rows = {
        {{3, 4, 10, 13, 15, 16, 19, 20, 24, 40, 42, 46, 48, 50, 56, 57, 72, 109, 127, 241}, 1262},
        {{5}, 1258},
        {{6}, 1255},
        {{7}, 1257},
        {{9}, 1283},
        {{11}, 1265},
        {{12}, 1256},
        {{17}, 1279},
        {{26}, 1264},
        {{34}, 1302},
        {{35}, 1282},
        {{41}, 1266},
        {{43}, 1267},
        {{44}, 1268},
        {{45}, 1271},
        {{47}, 1281},
        {{49}, 1263},
        {{58}, 1253},
        {{93}, 1284},
        {{94}, 1299},
        {{95}, 1300},
        {{102}, 1244},
        {{103}, 1243},
        {{104}, 1246},
        {{105}, 1247},
        {{107}, 1254},
        {{116}, 1288},
        {{119}, 1250},
        {{120}, 1248},
        {{121}, 1249},
        {{122}, 1251},
        {{125}, 1297},
        {{126}, 1298},
        {{133}, 1245},
        {{140}, 1306},
        {{141}, 1305},
        {{164}, 1259},
        {{165}, 1260},
        {{180}, 61773},
        {{181}, 41983},
        {{186}, 47358},
        {{207}, 59815},
        {{223}, 81475},
        {{247}, 99707},
        {{0, 1, 1272, 0xFFFFFFFF}, 1272},
    };
    for (const auto& row : rows)
        for (uint32_t code : row.first)
            EXPECT_EQ(Coded(row.second), UiErrorGetCodeText(code)) << code;
    // Codes 128 and 167 nest a second coded text in slot 10, so they cannot be rows of the table,
    // which compares bare string ids.
    EXPECT_EQ(std::u16string(TextMakeCodedParams(81872, {TextParamCoded(10, TextMakeCoded(81862))})),
              UiErrorGetCodeText(128));
    EXPECT_EQ(std::u16string(TextMakeCodedParams(31413, {TextParamCoded(10, TextMakeCoded(31412))})),
              UiErrorGetCodeText(167));
}

// Within a range the string id rises by one with the sub-code, so checking both ends catches a
// wrong start or a wrong length. For example, 1001 gives 39379 and 1008 gives 39386.
TEST_F(UiErrorTest, StoreSubCodesAtBothEndsOfEachRange) {
    const struct {
        uint32_t first, last, id;
    } ranges[] = {
        {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1023, 1032, 39401}, {1036, 1049, 39411},
        {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446}, {1079, 1080, 38534}, {1081, 1082, 39452},
        {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378},
        {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833}, {1129, 1129, 78168},
        {1131, 1131, 38529}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887}, {1187, 1187, 68153},
        {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340},
        {1239, 1240, 81089}, {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
        {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
        {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
    };
    for (const auto& r : ranges) {
        EXPECT_EQ(r.id, UiErrorStoreSubCodeString(r.first)) << r.first;
        EXPECT_EQ(r.id + (r.last - r.first), UiErrorStoreSubCodeString(r.last)) << r.last;
    }
    // These lie just below the first range, just above the last one or in the gaps between; 0
    // means there is no string.
    for (uint32_t none : {1000u, 1033u, 1035u, 1050u, 1127u, 1130u, 1134u, 1347u})
        EXPECT_EQ(0u, UiErrorStoreSubCodeString(none)) << none;

    // The three kinds read the same two words, a code and then a store sub-code.
    for (uint32_t kind : {55u, 59u, 60u}) {
        const uint32_t entry[2] = {175, 1001};
        uint32_t shown = 0;
        EXPECT_EQ(Coded(39379), UiErrorGetText(kind, entry, &shown));
        // A sub-code with a text of its own is folded into the number shown: 175 and 1001 become
        // 1751001.
        EXPECT_EQ(175u * 10000 + 1001, shown);
        // Sub-code 1050 falls in a gap, so both the text and the number shown fall back to code
        // 175 alone.
        const uint32_t none[2] = {175, 1050};
        EXPECT_EQ(std::u16string(UiErrorGetCodeText(175)), UiErrorGetText(kind, none, &shown));
        EXPECT_EQ(175u, shown);
        // Code 179 takes sub-codes too: 1346 is six past 1340, so the string is 81466 + 6 = 81472.
        const uint32_t other[2] = {179, 1346};
        EXPECT_EQ(Coded(81472), UiErrorGetText(kind, other, &shown));
        EXPECT_EQ(179u * 10000 + 1346, shown);
        // Code 173 ignores the sub-code, although 1001 has a string, and keeps its own text and
        // number.
        const uint32_t plain[2] = {173, 1001};
        EXPECT_EQ(Coded(40825), UiErrorGetText(kind, plain, &shown));
        EXPECT_EQ(173u, shown);
    }
}

TEST_F(UiErrorTest, BanDurations) {
    // Minutes round up to whole hours and the reason picks the string. 525540 minutes are exactly
    // 8759 hours and still fill the hour slot; one minute more reaches 8760 and switches to a text
    // without a number. Zero minutes give the plain 1271.
    const struct {
        uint32_t minutes, reason, id;
        bool hours;
        uint32_t h;
    } cases[] = {
        {0, 5, 1271, false, 0},
        {61, 5, 1318, true, 2},
        {1, 1, 1319, true, 1},
        {525540, 2, 1321, true, 8759}, // the last short duration
        {525541, 2, 1310, false, 0},   // 8,760 hours: long, and reason 2 has no long text
        {525600, 5, 1309, false, 0},
        {0xFFFFFFF0, 5, 1309, false, 0}, // would wrap to a few hours in 32 bits
        {0xFFFFFFFF, 29, 88053, false, 0},
        {60, 99, 1323, true, 1},
    };
    for (const auto& c : cases) {
        const std::u16string want =
            c.hours ? std::u16string(TextMakeCodedParams(c.id, {TextParamNumber(1, c.h)})) : Coded(c.id);
        EXPECT_EQ(want, UiErrorGetDurationText(c.minutes, c.reason)) << c.minutes << " " << c.reason;
    }
    // Reason 25 also nests string 81877 in slot 10, so it does not fit the table; 150 minutes
    // round up to 3 hours.
    EXPECT_EQ(
        std::u16string(TextMakeCodedParams(79423, {TextParamCoded(10, TextMakeCoded(81877)), TextParamNumber(1, 3)})),
        UiErrorGetDurationText(150, 25));
    // Through the login reply: code 45 with its duration and reason fields.
    std::vector<uint8_t> login = Login(45);
    StoreLe32(login.data() + 280, 61);
    StoreLe32(login.data() + 284, 5);
    uint32_t shown = 0;
    EXPECT_EQ(std::u16string(TextMakeCodedParams(1318, {TextParamNumber(1, 2)})),
              UiErrorGetText(14, login.data(), &shown));
    // The number shown stays the plain reply code; neither duration nor reason is mixed into it.
    EXPECT_EQ(45u, shown);
}

TEST_F(UiErrorTest, TheLoginDetailSuffix) {
    uint32_t shown = 0;
    // The first detail decides: when it is zero no suffix is added, even though the other three
    // are set.
    EXPECT_EQ(Coded(1280), UiErrorGetText(14, Login(18, {0, 5, 6, 7}).data(), &shown));
    // The temporary reply lives until the end of this statement, and the text is copied into the
    // string before then.
    const std::u16string suffixed = UiErrorGetText(14, Login(18, {0xFFFF, 5, 6, 7}).data(), &shown);
    EXPECT_EQ(std::u16string(TextAppendCodedParams(TextMakeCoded(1280), 8, {TextParamText(7, u"\n\n[-1:5:6:7]")})),
              suffixed);
    // The first and last details print as signed 16-bit values and the second as unsigned, so
    // 0x8000 shows as -32768 but 0xFFFF in second place as 65535.
    const std::u16string high = UiErrorGetText(14, Login(18, {0x8000, 0xFFFF, 0, 0x8000}).data(), &shown);
    EXPECT_EQ(std::u16string(
                  TextAppendCodedParams(TextMakeCoded(1280), 8, {TextParamText(7, u"\n\n[-32768:65535:0:-32768]")})),
              high);
}

// The order of steps matters: the cases without a reconnect record come first, because once
// written it affects the later lookups of code 7.
TEST_F(UiErrorTest, ServerAddressesBesideTheReconnectRecord) {
    const std::vector<uint8_t> reply = Address(5, 9120), other = Address(6, 9121);
    uint32_t shown = 0;
    // Neither address.
    EXPECT_EQ(Coded(1257), UiErrorGetText(29, MapResult(7, {}).data(), &shown));
    // The reply's address alone.
    const std::u16string x = TextMakeCodedParams(
        1241, {TextParamCoded(10, TextMakeCoded(1257)), TextParamCoded(11, Literal(u"127.0.0.5:9120").c_str())});
    EXPECT_EQ(x, UiErrorGetText(29, MapResult(7, reply).data(), &shown));

    WriteReconnectRecord(other);
    // With two different servers, string 38864 takes the reply's address in slot 11 and the
    // record's in slot 12.
    const std::u16string both = TextMakeCodedParams(38864, {TextParamCoded(10, TextMakeCoded(1257)),
                                                            TextParamCoded(11, Literal(u"127.0.0.5:9120").c_str()),
                                                            TextParamCoded(12, Literal(u"127.0.0.6:9121").c_str())});
    EXPECT_EQ(both, UiErrorGetText(29, MapResult(7, reply).data(), &shown));
    // When the reply has no address, the record's moves into slot 11 of the single-address string
    // 1241.
    const std::u16string recordOnly = TextMakeCodedParams(
        1241, {TextParamCoded(10, TextMakeCoded(1257)), TextParamCoded(11, Literal(u"127.0.0.6:9121").c_str())});
    EXPECT_EQ(recordOnly, UiErrorGetText(29, MapResult(7, {}).data(), &shown));
    // Another code never looks at the record.
    EXPECT_EQ(Coded(1258), UiErrorGetText(29, MapResult(5, {}).data(), &shown));

    // Now the record names the same server as the reply, so the result must fall back to the
    // single-address text x.
    WriteReconnectRecord(reply);
    EXPECT_EQ(x, UiErrorGetText(29, MapResult(7, reply).data(), &shown)) << "the same server once";
}

// The flag passed by pointer reports whether the address went into the text, which tells a caller
// whether it still has to add the address itself.
TEST_F(UiErrorTest, TerritoryTexts) {
    const std::vector<uint8_t> address = Address(5, 9120);
    bool used = false;
    EXPECT_EQ(std::u16string(TextMakeCodedParams(
                  1295, {TextParamCoded(10, TextMakeCoded(2580)), TextParamCoded(11, TextMakeCoded(17))})),
              UiErrorGetTerritoryText(1, nullptr, &used));
    EXPECT_FALSE(used);
    // With an address the string changes from 1295 to 1296, and the nested string 17 moves from
    // slot 11 to slot 12 to make room for it.
    const std::u16string withAddress = TextMakeCodedParams(
        1296, {TextParamCoded(10, TextMakeCoded(2580)), TextParamCoded(11, Literal(u"127.0.0.5:9120").c_str()),
               TextParamCoded(12, TextMakeCoded(17))});
    EXPECT_EQ(withAddress, UiErrorGetTerritoryText(1, address.data(), &used));
    EXPECT_TRUE(used);
    // The login reply's code 8: the territory text holds the address, so it is not added twice.
    std::vector<uint8_t> login = Login(8);
    // Territory 1 at offset 196 and the address at 172 feed the same text as the direct call
    // above.
    StoreLe32(login.data() + 196, 1);
    memcpy(login.data() + 172, address.data(), 24);
    uint32_t shown = 0;
    EXPECT_EQ(withAddress, UiErrorGetText(14, login.data(), &shown));
}

TEST_F(UiErrorTest, ServerTextsWithControlCharactersStillMakeValidCodedStrings) {
    std::vector<uint8_t> rename(84, 0);
    StoreLe32(rename.data(), 25);
    const char16_t name[] = u"Ab\x01\x09z";
    // Leaving out the two terminator bytes copies five characters; the record's own zeros end the
    // name.
    memcpy(rename.data() + 44, name, sizeof(name) - 2);
    uint32_t shown = 0;
    const std::u16string text = UiErrorGetText(37, rename.data(), &shown);
    // Each control character is replaced by one question mark, so the name keeps its length of
    // five.
    EXPECT_EQ(WithText(1273, u"Ab??z"), text);
    EXPECT_TRUE(TextValidateCoded(text.c_str(), (unsigned)text.size() + 1));
}

// The error code alone decides the host procedure and styles. The mask 0x20A0 limits the check to
// bits 0x2000, 0x80 and 0x20: code 227 sets all three, 42 lacks 0x2000, and 14 and 104 have just
// 0x80.
TEST_F(UiErrorTest, CreatorsMakeTheirHostsAndStyles) {
    struct Case {
        uint32_t code;
        FrameProc host;
        uint32_t styles;
    } cases[] = {
        {14, UiErrorAccountDialogProc, 0x80},
        {104, UiErrorQuestionDialogProc, 0x80},
        {227, UiErrorDialogProc, 0x20A0},
        {42, UiErrorDialogProc, 0xA0},
    };
    for (const Case& c : cases) {
        const uint32_t host = UiErrorFrameCreate(m_parent, 4, UiErrorGetCodeText(c.code), c.code);
        EXPECT_TRUE(FrameHasClass(host, c.host)) << c.code;
        EXPECT_EQ(c.styles, FrameTestStyles(host, 0x20A0)) << c.code;
        EXPECT_TRUE(FrameGetChild(host, 0)) << c.code;
        // Destroying the host frees child code 4 under the shared parent for the next case.
        FrameDestroy(host);
    }
    // From here to the end of the test this local type hides the Literal function above.
    struct Literal {
        uint32_t code;
        FrameProc host;
    } literals[] = {
        {25, UiErrorDialogProc}, {29, UiErrorDialogProc}, {31, UiErrorDialogProc}, {104, UiErrorQuestionDialogProc}};
    for (const Literal& c : literals) {
        const uint32_t host = UiErrorLiteralFrameCreate(m_parent, 5, c.code, u"Name");
        EXPECT_TRUE(FrameHasClass(host, c.host)) << c.code;
        EXPECT_TRUE(FrameHasClass(FrameGetChild(host, 0), UiDlgMsgProc)) << c.code;
        FrameDestroy(host);
    }
}

// Notification 6 from the inner dialog carries a link number as its parameter; the host turns it
// into a URL message that ListenProc logs.
TEST_F(UiErrorTest, LinksOpenTheirUrlsAndOkClosesTheHost) {
    const uint32_t host = UiErrorFrameCreate(m_parent, 3, UiErrorGetCodeText(42), 42);
    const uint32_t dialog = FrameGetChild(host, 0);
    ASSERT_TRUE(dialog);
    // URL ids by link number, which starts at 1: link 1 opens URL 17 and link 3 opens URL 37.
    const uint32_t urls[9] = {17, 8, 37, 13, 14, 16, 18, 11, 12};
    std::vector<std::string> want;
    for (uintptr_t link = 1; link <= 9; ++link) {
        FrameNotifyParent(dialog, 6, (void*)link, nullptr);
        char url[URL_OPEN_CHARS];
        UrlFormat(urls[link - 1], sizeof(url), url);
        want.push_back(url);
    }
    FrameNotifyParent(dialog, 6, (void*)(uintptr_t)10, nullptr); // no such link
    EXPECT_EQ(want, s_urls);
    // Link clicks must not reach the parent as notifications, which would look like an answer to
    // the dialog.
    EXPECT_TRUE(s_heard.empty());
    // The dialog's 10 reaches the parent as 6, and the host then destroys itself, so the test does
    // not destroy it.
    FrameNotifyParent(dialog, 10, nullptr, nullptr);
    EXPECT_EQ((std::vector<uint32_t>{6}), s_heard);
    EXPECT_FALSE(FrameIsValid(host));
}

// The same button means different things by host: a plain host reports 10 as 6, but a question
// host reports it as 7 and turns 7 into 6. The account host exchanges 6 and 7.
TEST_F(UiErrorTest, QuestionAndAccountHostsSwapTheirAnswers) {
    const struct {
        FrameProc proc;
        uint32_t from, to;
    } cases[] = {{UiErrorQuestionDialogProc, 10, 7},
                 {UiErrorQuestionDialogProc, 7, 6},
                 {UiErrorAccountDialogProc, 6, 7},
                 {UiErrorAccountDialogProc, 7, 6}};
    for (const auto& c : cases) {
        s_heard.clear();
        // Naming the procedure directly skips the choice by error code; the coded text goes in as
        // the creation parameter.
        const uint32_t host = FrameCreate(m_parent, 0x80, 2, c.proc, (void*)TextMakeCoded(1246), nullptr);
        FrameNotifyParent(FrameGetChild(host, 0), c.from, nullptr, nullptr);
        EXPECT_EQ((std::vector<uint32_t>{c.to}), s_heard) << c.from;
        // The host is gone after one answer, so the next case can reuse child code 2.
        EXPECT_FALSE(FrameIsValid(host));
    }
}

} // namespace UiErrorTestLocal
