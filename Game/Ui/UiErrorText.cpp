// UiErrorText: the coded texts of error replies (see UiError.h): the generic code table,
// the store's sub-code ranges, ban durations, territories and server addresses.
//
// A reply record comes from a server: the texts read only the fields its kind's layout
// names, a wide text at most to its field's end, and a character that a literal run
// cannot carry (below 10) is shown as '?', so every text built here is a valid coded
// string whatever the record holds.
#include "Game/Ui/UiError.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Ui.h"

#include <cstring>

namespace {

// The fallback for codes that have no row in s_codeTable.
constexpr uint32_t UI_ERROR_STR_GENERIC = 1272;
// Wraps a plain literal as a coded string, so that it can fill a segment of another coded text.
constexpr uint32_t UI_ERROR_STR_LITERAL = 8;
constexpr uint32_t UI_ERROR_STR_ADDRESS = 1241;
constexpr uint32_t UI_ERROR_STR_TWO_ADDRESSES = 38864;
constexpr uint32_t UI_ERROR_STR_TERRITORY = 1295;
constexpr uint32_t UI_ERROR_STR_TERRITORY_ADDRESS = 1296;
constexpr uint32_t UI_ERROR_STR_TERRITORY_SUFFIX = 17;
// The last hour count that still uses the short reasons. 8760 hours are 365 days, so 525540
// minutes (8759 hours) are short and 525541 minutes, rounded up to 8760 hours, are long.
constexpr uint32_t UI_ERROR_HOURS_LONG = 8759;
// Includes the terminator, so Literal yields at most 255 characters; the longest text field in
// s_layouts has 64.
constexpr unsigned UI_ERROR_TEXT_CHARS = 256;
constexpr unsigned UI_ERROR_ADDRESS_CHARS = 64;
constexpr unsigned UI_ERROR_DETAIL_CHARS = 64;

// Also used for the ban reasons, where code holds the reason. Find scans from the start, so rows
// need no order, but the first of two equal codes would win.
struct CodeRow {
    uint32_t code;
    uint32_t stringId;
};
// Codes 128 and 167 are not listed because UiErrorGetCodeText answers them before the lookup:
// their strings need a segment.
const CodeRow s_codeTable[] = {
    {3, 1262},    {4, 1262},    {5, 1258},    {6, 1255},    {7, 1257},    {9, 1283},   {10, 1262},   {11, 1265},
    {12, 1256},   {13, 1262},   {15, 1262},   {16, 1262},   {17, 1279},   {19, 1262},  {20, 1262},   {24, 1262},
    {26, 1264},   {34, 1302},   {35, 1282},   {40, 1262},   {41, 1266},   {42, 1262},  {43, 1267},   {44, 1268},
    {45, 1271},   {46, 1262},   {47, 1281},   {48, 1262},   {49, 1263},   {50, 1262},  {56, 1262},   {57, 1262},
    {58, 1253},   {72, 1262},   {93, 1284},   {94, 1299},   {95, 1300},   {102, 1244}, {103, 1243},  {104, 1246},
    {105, 1247},  {107, 1254},  {109, 1262},  {116, 1288},  {119, 1250},  {120, 1248}, {121, 1249},  {122, 1251},
    {125, 1297},  {126, 1298},  {127, 1262},  {133, 1245},  {140, 1306},  {141, 1305}, {164, 1259},  {165, 1260},
    {180, 61773}, {181, 41983}, {186, 47358}, {207, 59815}, {223, 81475}, {241, 1262}, {247, 99707},
};

// Sub-codes first..last of codes 175 and 179 -> consecutive strings from stringId.
struct SubCodeRange {
    // Both ends are inclusive, and stringId belongs to first. Sub-code 1010 in {1009, 1021, 39388}
    // gives 39388 + 1 = 39389.
    uint32_t first, last, stringId;
};
// The ranges must not overlap, since the first match wins. Sub-codes in the gaps, such as 1050 or
// 1127, have no string.
const SubCodeRange s_storeRanges[] = {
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

// Ban reasons of durations over a year, and of shorter ones (the hours as number 1).
const CodeRow s_longReasons[] = {{4, 1315},  {5, 1309},   {6, 1308},   {7, 1307},   {16, 1311},  {17, 1312}, {18, 1313},
                                 {19, 1314}, {20, 81870}, {26, 81875}, {27, 81874}, {29, 88053}, {30, 88053}};
// Reason 25 is not listed because UiErrorGetDurationText handles it before this lookup.
const CodeRow s_shortReasons[] = {{1, 1319},  {2, 1321},  {4, 1322},  {5, 1318},   {6, 1317},   {7, 1316},  {10, 1320},
                                  {12, 1324}, {13, 1325}, {14, 1326}, {15, 1327},  {16, 1328},  {17, 1329}, {18, 1330},
                                  {19, 1331}, {21, 1333}, {22, 1334}, {28, 85985}, {29, 88053}, {30, 88053}};

uint32_t Find(const CodeRow* rows, unsigned count, uint32_t code, uint32_t fallback) {
    for (unsigned i = 0; i < count; ++i)
        if (rows[i].code == code)
            return rows[i].stringId;
    return fallback;
}

// Offsets are in bytes from the record's start and -1 marks a field the kind lacks; chars counts
// 16-bit units. For kind 13 the text starts at 28 and its 20 characters take 40 bytes, ending at
// 68, the record's size. A wrong row would make the readers below go past the record.
const UiErrorReplyLayout s_layouts[] = {
    // kind, bytes, text, chars, address, territory, duration, reason, sub-code, detail, flag
    {13, 68, 28, 20, 4, -1, -1, -1, -1, -1, -1},    {14, 304, 4, 64, 172, 196, 280, 284, -1, 200, -1},
    {16, 260, 132, 64, -1, -1, -1, -1, -1, -1, -1}, {18, 132, 4, 64, -1, -1, -1, -1, -1, -1, -1},
    {22, 28, -1, 0, 4, -1, -1, -1, -1, -1, -1},     {29, 32, -1, 0, 4, -1, -1, -1, -1, -1, 28},
    {30, 48, -1, 0, 12, -1, -1, -1, -1, -1, -1},    {35, 88, 4, 20, 60, -1, -1, -1, -1, -1, -1},
    {37, 84, 44, 20, -1, -1, -1, -1, -1, -1, -1},   {55, 8, -1, 0, -1, -1, -1, -1, 4, -1, -1},
    {59, 8, -1, 0, -1, -1, -1, -1, 4, -1, -1},      {60, 8, -1, 0, -1, -1, -1, -1, 4, -1, -1},
    {203, 84, 44, 20, -1, -1, -1, -1, -1, -1, -1},
};
// Used for kinds without a row: only the four-byte code at offset 0 is read.
const UiErrorReplyLayout s_plain = {0, 4, -1, 0, -1, -1, -1, -1, -1, -1, -1};

// A field the layout lacks (negative offset) reads as 0, so callers need not test for it first.
uint32_t Word(const void* record, int32_t offset) {
    return offset < 0 ? 0 : LoadLe32((const uint8_t*)record + offset);
}

// A literal the text engine can carry: at most the field's characters, controls shown
// as '?'.
const char16_t* Literal(const void* record, const UiErrorReplyLayout& l, char16_t out[UI_ERROR_TEXT_CHARS]) {
    out[0] = 0;
    if (l.text < 0)
        return out;
    const uint8_t* p = (const uint8_t*)record + l.text;
    unsigned n = 0;
    // Two limits apply: the field's length, as a full field may have no terminator, and the
    // buffer's, which keeps one place for the final zero. A full 20-character field gives 20
    // characters and a zero in out[20].
    for (; n < l.textChars && n + 1 < UI_ERROR_TEXT_CHARS; ++n) {
        const char16_t c = (char16_t)LoadLe16(p + 2 * n);
        if (!c)
            break;
        // Replacing the character instead of dropping it keeps the length and the position of the
        // rest.
        out[n] = c < STRING_CHAR_FIRST ? u'?' : c;
    }
    out[n] = 0;
    return out;
}

// An absent address and one of 24 zero bytes count as the same, so callers may pass a null
// pointer.
bool AddressEmpty(const uint8_t* address) {
    static const uint8_t s_zero[24] = {};
    return !address || !memcmp(address, s_zero, 24);
}

void FormatAddress(const uint8_t* address, char16_t out[UI_ERROR_ADDRESS_CHARS]) {
    ExeAddr a;
    GcAddrLoad(address, &a);
    ExeAddrToString(&a, out, UI_ERROR_ADDRESS_CHARS, 1);
}

// For strings with one literal slot; the literal must already have gone through Literal to be free
// of control characters.
const char16_t* WithText(uint32_t stringId, const char16_t* literal) {
    return TextMakeCodedParams(stringId, {TextParamText(PARAM_STR1, literal)});
}

const char16_t* WithSegment(uint32_t stringId, uint32_t segmentId) {
    return TextMakeCodedParams(stringId, {TextParamCoded(PARAM_SEG1, TextMakeCoded(segmentId))});
}

} // namespace

// The result is never null, which is why UiErrorGetText dereferences it unchecked. An unknown kind
// gets s_plain, whose kind field is 0 and not the one asked for.
const UiErrorReplyLayout* UiErrorGetReplyLayout(uint32_t kind) {
    for (const UiErrorReplyLayout& l : s_layouts)
        if (l.kind == kind)
            return &l;
    return &s_plain;
}

// Gives the text of a code on its own, without reply fields. UiErrorGetText and
// UiErrorGetStoreText fall back to it when a kind has no special wording.
const char16_t* UiErrorGetCodeText(uint32_t code) {
    if (code == 128)
        return WithSegment(81872, 81862);
    if (code == 167)
        return WithSegment(31413, 31412);
    return TextMakeCoded(Find(s_codeTable, sizeof(s_codeTable) / sizeof(s_codeTable[0]), code, UI_ERROR_STR_GENERIC));
}

const char16_t* UiErrorGetDurationText(uint32_t minutes, uint32_t reason) {
    // Zero minutes is a case of its own and ignores the reason; the string is the one s_codeTable
    // gives for code 45.
    if (!minutes)
        return TextMakeCoded(1271);
    // 64 bits: a count of minutes near 2^32 must not wrap to a few hours.
    const uint64_t hours = ((uint64_t)minutes + 59) / 60;
    // Long durations show only a reason, without the hour count; an unlisted reason gives string
    // 1310.
    if (hours > UI_ERROR_HOURS_LONG)
        return TextMakeCoded(Find(s_longReasons, sizeof(s_longReasons) / sizeof(s_longReasons[0]), reason, 1310));
    // The narrowing loses nothing, since hours is at most 8759 here.
    const uint32_t h = (uint32_t)hours;
    // This reason needs a segment besides the hours, which a table row cannot express.
    if (reason == 25)
        return TextMakeCodedParams(79423,
                                   {TextParamCoded(PARAM_SEG1, TextMakeCoded(81877)), TextParamNumber(PARAM_NUM1, h)});
    // Hours were rounded up, so 1 minute shows as 1 hour and 61 minutes as 2. An unlisted reason
    // gives string 1323.
    const uint32_t id = Find(s_shortReasons, sizeof(s_shortReasons) / sizeof(s_shortReasons[0]), reason, 1323);
    return TextMakeCodedParams(id, {TextParamNumber(PARAM_NUM1, h)});
}

// Builds the territory's name, the address if there is one, and a suffix. addressUsed is only ever
// set to true, so the caller must start it at false; it then knows the address is in the text
// already and must not be appended again.
const char16_t* UiErrorGetTerritoryText(int32_t territory, const uint8_t* address, bool* addressUsed) {
    const char16_t* name = TextMakeCoded(UiTerritoryGetLabelId(territory));
    const char16_t* suffix = TextMakeCoded(UI_ERROR_STR_TERRITORY_SUFFIX);
    if (!AddressEmpty(address)) {
        if (addressUsed)
            *addressUsed = true;
        char16_t text[UI_ERROR_ADDRESS_CHARS];
        FormatAddress(address, text);
        // The address is a plain literal, so it is first wrapped in string 8 to serve as the
        // second segment. The suffix moves to the third.
        return TextMakeCodedParams(
            UI_ERROR_STR_TERRITORY_ADDRESS,
            {TextParamCoded(PARAM_SEG1, name),
             TextParamCoded(PARAM_SEG2, TextMakeCodedParams(UI_ERROR_STR_LITERAL, {TextParamText(PARAM_STR1, text)})),
             TextParamCoded(PARAM_SEG3, suffix)});
    }
    return TextMakeCodedParams(UI_ERROR_STR_TERRITORY,
                               {TextParamCoded(PARAM_SEG1, name), TextParamCoded(PARAM_SEG2, suffix)});
}

// Returns 0 for a sub-code outside the ranges; UiErrorGetStoreText takes that as a sign to use the
// text of the main code.
uint32_t UiErrorStoreSubCodeString(uint32_t subCode) {
    for (const SubCodeRange& r : s_storeRanges)
        if (subCode >= r.first && subCode <= r.last)
            return r.stringId + (subCode - r.first);
    return 0;
}

// Reads the sub-code at offset 4 only for codes 175 and 179; for other codes the first word is
// enough.
const char16_t* UiErrorGetStoreText(const void* record, uint32_t* codeShown) {
    ASSERTMSG(codeShown, "errorCode");
    const uint32_t code = Word(record, 0);
    uint32_t shown = code;
    const char16_t* text;
    if (code == 173) {
        text = TextMakeCoded(40825);
    } else if (code == 174) {
        text = TextMakeCoded(41252);
    } else if (code == 175 || code == 179) {
        const uint32_t subCode = Word(record, 4);
        const uint32_t id = UiErrorStoreSubCodeString(subCode);
        if (id) {
            // Code and sub-code are joined into one number for display: 175 with 1010 shows as
            // 1751010. The sub-codes in the table have four digits, so they fit below the factor
            // of 10000. With an unknown sub-code the bare code is shown.
            shown = code * 10000 + subCode;
            text = TextMakeCoded(id);
        } else {
            text = UiErrorGetCodeText(code);
        }
    } else {
        text = UiErrorGetCodeText(code);
    }
    if (codeShown)
        *codeShown = shown;
    return text;
}

// Wraps the finished text with up to two addresses. x is filled before y, so a lone address always
// uses the one-address string; with none, the text comes back as it is.
const char16_t* UiErrorAppendAddress(uint32_t code, const uint8_t* address, const char16_t* text) {
    char16_t x[UI_ERROR_ADDRESS_CHARS] = {}, y[UI_ERROR_ADDRESS_CHARS] = {};
    bool hasX = false, hasY = false;
    if (!AddressEmpty(address)) {
        FormatAddress(address, x);
        hasX = true;
    }
    // Only code 7 also looks at the reconnect address from MissionCliGetReconnectAddress.
    if (code == 7) {
        uint8_t reconnect[24];
        MissionCliGetReconnectAddress(reconnect);
        // An address equal to the reply's own is not shown twice. The null test must come before
        // memcmp, because address may be null here.
        if (!AddressEmpty(reconnect) && (!address || memcmp(reconnect, address, 24))) {
            if (hasX) {
                FormatAddress(reconnect, y);
                hasY = true;
            } else {
                // Without an address in the reply, the reconnect address takes the first place.
                FormatAddress(reconnect, x);
                hasX = true;
            }
        }
    }
    auto literal = [](const char16_t* s) {
        return TextMakeCodedParams(UI_ERROR_STR_LITERAL, {TextParamText(PARAM_STR1, s)});
    };
    if (hasX && hasY)
        return TextMakeCodedParams(UI_ERROR_STR_TWO_ADDRESSES,
                                   {TextParamCoded(PARAM_SEG1, text), TextParamCoded(PARAM_SEG2, literal(x)),
                                    TextParamCoded(PARAM_SEG3, literal(y))});
    if (hasX)
        return TextMakeCodedParams(UI_ERROR_STR_ADDRESS,
                                   {TextParamCoded(PARAM_SEG1, text), TextParamCoded(PARAM_SEG2, literal(x))});
    return text;
}

// Picks the text by kind and then by code, and hands it to UiErrorAppendAddress. Branches whose
// text already holds the address, or is shown without one, set address to null first. A new branch
// must decide this too, or the address is added at the end.
const char16_t* UiErrorGetText(uint32_t kind, const void* record, uint32_t* codeShown) {
    ASSERTMSG(codeShown, "errorCode");
    const UiErrorReplyLayout& l = *UiErrorGetReplyLayout(kind);
    const uint32_t c = record ? Word(record, 0) : 0;
    uint32_t shown = c;
    char16_t literal[UI_ERROR_TEXT_CHARS];
    // Stays null when the layout has no address field; UiErrorAppendAddress treats that as empty.
    const uint8_t* address = record && l.address >= 0 ? (const uint8_t*)record + l.address : nullptr;
    const char16_t* text = nullptr;
    // Without a record the code counts as 0, and no field may be read.
    if (!record) {
        text = UiErrorGetCodeText(0);
        address = nullptr;
    } else {
        switch (kind) {
            case 13:
                // Code 22 shows the server's own text from the record; the others use the code
                // table.
                text = c == 22 ? WithText(1270, Literal(record, l, literal)) : UiErrorGetCodeText(c);
                break;
            case 14: {
                switch (c) {
                    case 8: {
                        bool used = false;
                        text = UiErrorGetTerritoryText((int32_t)Word(record, l.territory), address, &used);
                        // If no address was used, it was empty, so leaving the pointer set adds
                        // nothing later.
                        if (used)
                            address = nullptr;
                        break;
                    }
                    case 18:
                        text = TextMakeCoded(1280);
                        address = nullptr;
                        break;
                    case 21:
                        text = WithText(1277, Literal(record, l, literal));
                        address = nullptr;
                        break;
                    case 32:
                        text = TextMakeCoded(1261);
                        address = nullptr;
                        break;
                    case 45:
                        text = UiErrorGetDurationText(Word(record, l.duration), Word(record, l.reason));
                        address = nullptr;
                        break;
                    // The same text as UiErrorGetCodeText gives for 128; the case exists here so
                    // that the address is left off.
                    case 128:
                        text = WithSegment(81872, 81862);
                        address = nullptr;
                        break;
                    case 224:
                        text = TextMakeCoded(81871);
                        address = nullptr;
                        break;
                    case 225:
                        text = WithSegment(81873, 81864);
                        address = nullptr;
                        break;
                    case 226:
                        text = TextMakeCoded(82873);
                        address = nullptr;
                        break;
                    case 227:
                        text = TextMakeCoded(89055);
                        address = nullptr;
                        break;
                    case 244:
                        text = WithText(99708, Literal(record, l, literal));
                        address = nullptr;
                        break;
                    // Code 249 has no row in s_codeTable, so the default branch would give the
                    // same string, but would keep the address.
                    case 249:
                        text = TextMakeCoded(1272);
                        address = nullptr;
                        break;
                    default:
                        text = UiErrorGetCodeText(c);
                        break;
                }
                // The detail is four 16-bit words, and a first word of 0 means there is none. It
                // is added after whichever text the code chose. Only kind 14 has a detail offset,
                // so this must stay inside its case.
                const uint8_t* d = (const uint8_t*)record + l.detail;
                const int16_t d0 = (int16_t)LoadLe16(d);
                if (d0) {
                    char16_t detail[UI_ERROR_DETAIL_CHARS];
                    // The first and last words are signed, the middle two unsigned: FFFF, 1, 2,
                    // FFFE prints as [-1:1:2:-2]. The longest result has 29 characters with the
                    // two line breaks, well within the 64 of the buffer.
                    StrPrintf(detail, UI_ERROR_DETAIL_CHARS, u"\n\n[%d:%u:%u:%d]", (int)d0, (unsigned)LoadLe16(d + 2),
                              (unsigned)LoadLe16(d + 4), (int)(int16_t)LoadLe16(d + 6));
                    text = TextAppendCodedParams(text, UI_ERROR_STR_LITERAL, {TextParamText(PARAM_STR1, detail)});
                }
                break;
            }
            case 16:
                text = c == 22   ? WithText(1270, Literal(record, l, literal))
                       : c == 70 ? TextMakeCoded(1252)
                                 : UiErrorGetCodeText(c);
                break;
            case 18:
                text = c == 21   ? WithText(1277, Literal(record, l, literal))
                       : c == 67 ? WithText(1278, Literal(record, l, literal))
                       : c == 68 ? TextMakeCoded(1269)
                                 : UiErrorGetCodeText(c);
                break;
            // These kinds differ only in where the address lies, 4 or 12, and the layout has
            // settled that already.
            case 22:
            case 30:
                text = UiErrorGetCodeText(c);
                break;
            case 29:
                // For code 19 the word at offset 28 picks the string: nonzero gives 1290, zero
                // 1289.
                text = c == 19   ? TextMakeCoded(Word(record, l.flag) ? 1290 : 1289)
                       : c == 33 ? TextMakeCoded(1291)
                                 : UiErrorGetCodeText(c);
                if (c == 19 || c == 33)
                    address = nullptr;
                break;
            case 35:
                if (c == 8) {
                    bool used = false;
                    // This kind's record has no territory field, so the account's own territory is
                    // used.
                    text = UiErrorGetTerritoryText(GcGetAccountTerritory(), address, &used);
                    if (used)
                        address = nullptr;
                } else {
                    text = UiErrorGetCodeText(c);
                }
                break;
            case 37:
            case 203: {
                // An id of 0 means no special string. Codes 232 and 235 get one for kind 203 only;
                // for kind 37 they go to the code table like any other code.
                uint32_t id = 0;
                switch (c) {
                    case 25:
                        id = 1273;
                        break;
                    case 29:
                        id = 1274;
                        break;
                    case 31:
                        id = 1275;
                        break;
                    case 232:
                        id = kind == 203 ? 88054 : 0;
                        break;
                    case 235:
                        id = kind == 203 ? 87738 : 0;
                        break;
                    default:
                        break;
                }
                text = id ? WithText(id, Literal(record, l, literal)) : UiErrorGetCodeText(c);
                break;
            }
            case 55:
            case 59:
            case 60:
                // May replace shown with the joined number, while c keeps the bare code.
                text = UiErrorGetStoreText(record, &shown);
                address = nullptr;
                break;
            default:
                text = UiErrorGetCodeText(c);
                break;
        }
    }
    if (codeShown)
        *codeShown = shown;
    // Passes c and not shown, because the test for code 7 is about the reply's code.
    return UiErrorAppendAddress(c, address, text);
}
