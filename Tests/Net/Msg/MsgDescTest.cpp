// Message descriptors: record sizes of good field lists, and every coding rule a
// bad list breaks, reported with its expression.
#include "Net/Msg/Msg.h"
#include "Tests/Support/TestSupport.h"

#include <vector>

namespace MsgDescTestLocal {

namespace {

// Field lists go through MsgDescValidate and its compile-time twin MsgDescConstSize, and the two
// have to agree. A good list returns the largest record it can describe in bytes; a bad one
// reports the text of the rule it breaks and gives 0 in the constant form. Two tables drive this:
// sizes worked out by hand, and BadCases(), which is walked once expecting the process to die and
// once with AssertCapture taking the reports. A list starts with its message id, which counts as
// one entry and four bytes.
constexpr uint32_t kSend = MSG_SEND_MAX_FIELD_BYTES;
constexpr uint32_t kRecv = MSG_RECV_MAX_FIELD_BYTES;

// Field lists the way modules write them: constexpr data from field kinds.
constexpr MsgField kAgentId = MsgFieldInt(4);
constexpr MsgField s_moveCmds[] = {11, kAgentId, MSG_VEC2, MSG_FLOAT};
constexpr MsgDesc s_moveRow = MsgDescMake(s_moveCmds);
// The count takes in the id, so three fields give 4.
static_assert(s_moveRow.count == 4 && s_moveRow.cmds[0] == 11 && !s_moveRow.dispatch);
// Evaluated inside static_assert, which also proves the size function usable in constant
// expressions: id 4, integer 4, two floats 8, one float 4.
static_assert(MsgDescConstSize(s_moveCmds, MSG_SEND_MAX_FIELD_BYTES) == 4 + 4 + 8 + 4);
static_assert(MSG_FIELD_TYPE_GET(MsgFieldString(138)) == MSG_FIELD_STRING);
// In a size field the index is the power of two of the element size: 48 elements with index 2 are
// 48 << 2 = 192 bytes.
static_assert(MSG_FIELD_INDEX_GET(MsgFieldArraySize(48, 2)) == 2);
static_assert(MSG_FIELD_COUNT_GET(MsgFieldArraySize(48, 2)) == 48);

struct SizeCase {
    const char* name;
    std::vector<MsgField> cmds; // id first
    // Limits a single field, not the record: the 8,192-byte case passes with the send limit
    // because none of its blobs exceeds 512 bytes.
    uint32_t maxFieldBytes;
    uint32_t bytes;
};

// Shared by the wrap test and the bad-list table; it has to match the text of the assertion
// itself, so a reworded assertion needs the same edit here.
const char* const kStructRule = "structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)";

// Builds combinations the named helpers do not offer, such as a string with index 0 or a field of
// type 13.
MsgField Raw(uint32_t type, uint32_t index, uint32_t count) {
    return MsgFieldMake(type, index, count);
}

} // namespace

TEST(MsgDescValidate, GoodDescriptorsGiveTheirMaximumRecordSize) {
    // The id takes 4 bytes, so fifteen full blobs leave 8192 - 4 - 7680 = 508 for the last one.
    std::vector<MsgField> blobs8192 = {1};
    for (int i = 0; i < 15; ++i)
        blobs8192.push_back(MsgFieldBlob(512));
    blobs8192.push_back(MsgFieldBlob(508));

    // A struct costs a 4-byte count and room for one item more than its declared count: ten
    // integers give 4 + 4 + 11 * 4 = 52. Strings take two bytes a unit, and a size field adds its
    // own 4 bytes in front of the array's full room.
    const SizeCase cases[] = {
        {"no fields", {7}, kSend, 4},
        {"fixed slots", {7, MSG_DWORD, MSG_FLOAT, MSG_VEC2, MSG_VEC3}, kSend, 4 + 4 + 4 + 8 + 12},
        // The index of the fixed kinds is not interpreted; tables carry 1, 2 and 5.
        {"fixed kinds ignore index", {7, Raw(0, 5, 0), Raw(1, 2, 0), Raw(2, 1, 0)}, kSend, 4 + 4 + 4 + 8},
        {"integers keep a 32-bit slot", {7, MsgFieldInt(1), MsgFieldInt(2), MsgFieldIntB(4)}, kSend, 4 + 12},
        {"odd blob", {7, MsgFieldBlob(3), MsgFieldBlobB(20)}, kSend, 4 + 3 + 20},
        {"string of 138 units", {7, MsgFieldString(138)}, kRecv, 4 + 276},
        {"array of 512 bytes", {7, MsgFieldArraySize(512, 0), MSG_ARRAY}, kSend, 4 + 4 + 512},
        {"array of 48 words", {7, MsgFieldArraySize(48, 2), MSG_ARRAY_B}, kSend, 4 + 4 + 192},
        {"struct of ten integers", {7, MsgFieldStruct(10), MsgFieldInt(4)}, kRecv, 52},
        {"struct item with an array and a string",
         {7, MSG_DWORD, MsgFieldStruct(2), MsgFieldArraySize(4, 1), MSG_ARRAY, MsgFieldString(2)},
         kRecv,
         // fixed 4 + 4, count 4, then three items of 4 + 8 + 4
         4 + 4 + 4 + 3 * 16},
        {"largest fields", {7, MsgFieldBlob(4096), MsgFieldString(2048)}, kRecv, 4 + 4096 + 4096},
        {"exactly the buffer", blobs8192, kSend, 8192},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bytes, MsgDescValidate(c.cmds.data(), (uint32_t)c.cmds.size(), c.maxFieldBytes));
        // The compile-time form agrees.
        EXPECT_EQ(c.bytes, MsgDescConstSize(c.cmds.data(), (uint32_t)c.cmds.size(), c.maxFieldBytes));
    }
    // The row from the static_assert again, now through the pointer and count that MsgDesc
    // carries.
    EXPECT_EQ(4 + 4 + 8 + 4u, MsgDescValidate(s_moveRow.cmds, s_moveRow.count, kSend));
}

TEST(MsgDescValidate, SizesNeverWrapForAbsurdCounts) {
    {
        // While a capture lives, validation goes on after a broken rule, which is why two reports
        // can be seen from one call. The block ends it, so the next list starts with no reports.
        AssertCapture capture;
        // 2^24 - 1 items of two 2^24 - 1 byte blobs: reported, and the size
        // saturates instead of wrapping to something that would fit a buffer.
        const MsgField cmds[] = {1, MsgFieldStruct(0xFFFFFF), MsgFieldBlob(0xFFFFFF), MsgFieldBlob(0xFFFFFF)};
        // One item is 2 * (2^24 - 1) bytes, and 2^24 - 1 of them come to about 5.6 * 10^14, far
        // beyond 32 bits.
        EXPECT_EQ(0xFFFFFFFFu, MsgDescValidate(cmds, 4, kRecv));
        EXPECT_TRUE(capture.Saw(kStructRule));
        EXPECT_TRUE(capture.Saw("cmdBytes && (cmdBytes <= maxFieldBytes)"));
    }
    {
        AssertCapture capture;
        // Count times element size beyond 32 bits is too big, not small.
        const MsgField wide[] = {1, MsgFieldArraySize(0x100000, 15), MSG_ARRAY};
        // 2^20 elements of 2^15 bytes are 2^35 bytes, whose low 32 bits are all zero.
        MsgDescValidate(wide, 3, kRecv);
        EXPECT_TRUE(capture.Saw("currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)"));
    }
}

namespace {

struct BadCase {
    const char* name;
    std::vector<MsgField> cmds;
    uint32_t maxFieldBytes;
    // The first rule reported for the list; later reports caused by the same list are not
    // compared.
    const char* expression;
};

// The validator carries the room announced by a size field to the field after it. Zero here means
// no size came before, which is how a bare array is caught; the negated form in the table catches
// a size that no array follows.
const char* const kVar = "lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)";
// Covers both ends: a field of no bytes and one above the limit.
const char* const kBytes = "cmdBytes && (cmdBytes <= maxFieldBytes)";
// Text from the default branch of a switch, reached by the field types 13 to 15.
const char* const kSwitch = "No valid case for switch variable 'cmds[i]'";

// Several values sit just past an edge. With 512 bytes allowed, 129 elements of 4 bytes are 516,
// and 258 string units are also 516. A count of 137 units is refused for being odd, since strings
// must fill whole 4-byte slots.
std::vector<BadCase> BadCases() {
    return {
        {"trailing size field", {1, MSG_DWORD, MsgFieldArraySize(4, 0)}, kSend, "!lastFieldMaxVarBytes"},
        {"two size fields in a row",
         {1, MsgFieldArraySize(4, 0), MsgFieldArraySize(4, 0), MSG_ARRAY},
         kSend,
         "!lastFieldMaxVarBytes"},
        {"size field before a plain field", {1, MsgFieldArraySize(4, 0), MSG_DWORD}, kSend, "!lastFieldMaxVarBytes"},
        {"array without size field", {1, MSG_DWORD, MSG_ARRAY}, kSend, kVar},
        {"array_b without size field", {1, MSG_ARRAY_B}, kSend, kVar},
        {"size field of zero room",
         {1, MsgFieldArraySize(0, 2), MSG_ARRAY},
         kSend,
         "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)"},
        {"size field above the field limit",
         {1, MsgFieldArraySize(129, 2), MSG_ARRAY},
         kSend,
         "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)"},
        {"integer of width 0", {1, MsgFieldInt(0)}, kSend, kBytes},
        {"integer of width 5", {1, MsgFieldIntB(5)}, kSend, "cmdBytes <= sizeof(dword)"},
        {"blob of 0 bytes", {1, MsgFieldBlob(0)}, kSend, kBytes},
        {"513-byte blob in a send row", {1, MsgFieldBlob(513)}, kSend, kBytes},
        {"4097-byte blob in a receive row", {1, MsgFieldBlobB(4097)}, kRecv, kBytes},
        {"odd string count", {1, MsgFieldString(137)}, kRecv, "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))"},
        {"string above the field limit",
         {1, MsgFieldString(258)},
         kSend,
         "strChars && (strChars <= maxFieldBytes / sizeof(wchar))"},
        {"string of no units",
         {1, MsgFieldString(0)},
         kSend,
         "strChars && (strChars <= maxFieldBytes / sizeof(wchar))"},
        {"string with index 0",
         {1, Raw(MSG_FIELD_STRING, 0, 8)},
         kSend,
         "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)"},
        {"string with index 2",
         {1, Raw(MSG_FIELD_STRING, 2, 8)},
         kSend,
         "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)"},
        {"two structs", {1, MsgFieldStruct(2), MSG_DWORD, MsgFieldStruct(2), MSG_DWORD}, kRecv, "!structCmdStartBytes"},
        {"struct of 0 items", {1, MsgFieldStruct(0), MSG_DWORD}, kRecv, kStructRule},
        {"struct of 129 items", {1, MsgFieldStruct(129), MSG_DWORD}, kRecv, kStructRule},
        {"struct without item fields", {1, MSG_DWORD, MsgFieldStruct(4)}, kRecv, "structItemBytes"},
        {"type 13", {1, Raw(13, 0, 4)}, kRecv, kSwitch},
        {"type 14", {1, MSG_DWORD, Raw(14, 0, 0)}, kRecv, kSwitch},
        {"type 15", {1, Raw(15, 15, 0xFFFFFF)}, kRecv, kSwitch},
    };
}

} // namespace

// No AssertCapture may be alive here: it would take the report and the process would not end.
TEST(MsgDescValidateDeathTest, EveryBrokenRuleNamesItsExpression) {
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_ASSERT_DEATH(MsgDescValidate(c.cmds.data(), (uint32_t)c.cmds.size(), c.maxFieldBytes), c.expression);
    }
    const MsgField id[] = {1};
    // A valid pointer with count 0, then a null pointer with count 1, so that each precondition
    // fails by itself.
    EXPECT_ASSERT_DEATH(MsgDescValidate(id, 0, kSend), "count");
    EXPECT_ASSERT_DEATH(MsgDescValidate(nullptr, 1, kSend), "cmds");
}

// With the report taken over, each bad list reports its own rule first: no earlier
// rule fires by accident on a list that breaks only one.
TEST(MsgDescValidate, EachBadListBreaksExactlyItsRuleFirst) {
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.name);
        // Made anew for each list, so the first report belongs to this list and not to the one
        // before.
        AssertCapture capture;
        MsgDescValidate(c.cmds.data(), (uint32_t)c.cmds.size(), c.maxFieldBytes);
        // Must be the ASSERT form: it leaves the test at once, where the next line would index an
        // empty list.
        ASSERT_FALSE(capture.Reports().empty());
        EXPECT_EQ(c.expression, capture.Reports()[0].expression);
        // The compile-time form refuses the same lists.
        EXPECT_EQ(0u, MsgDescConstSize(c.cmds.data(), (uint32_t)c.cmds.size(), c.maxFieldBytes));
    }
}

} // namespace MsgDescTestLocal
