// AccountCliMsg: the account client's rows on the game protocol: the field lists of
// messages 15 to 29, the host record each decodes into, and one-line handlers that hand
// the fields to the module's operations. The module sends nothing.
//
// The records are host records (32-bit words, strings as terminated char16_t arrays,
// counted areas at their maximum), never casts of wire bytes; each record's size is
// checked against the size the message layer computes from its field list.
#include "Game/Account/Cli/AccountCliLocal.h"

#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRecord.h"

namespace {

// The argument is the field's width in bytes on the wire. Whatever the width, the value takes one
// 32-bit word in the host record, so narrow and wide fields look alike in the structs below.
constexpr MsgField kAcctU8 = MsgFieldInt(1);
constexpr MsgField kAcctU16 = MsgFieldInt(2);
constexpr MsgField kAcctU32 = MsgFieldInt(4);

// Compares total sizes only: a field missing on one side stops the build, but two members of equal
// size in the wrong order pass. Member order has to be kept in step with the list by hand.
#define ACCOUNT_RECORD(record, list)                                                                                   \
    static_assert(sizeof(record) == MsgDescConstSize(list, MSG_RECV_MAX_FIELD_BYTES), #record " matches its fields")

// The list opens with the message number and the record with the matching id word, so three fields
// make four words, 16 bytes.
constexpr MsgField kAcctRecv15[] = {15, kAcctU16, kAcctU16, kAcctU16};
struct AcctMsgFeature {
    uint32_t id, feature, total, used;
};
ACCOUNT_RECORD(AcctMsgFeature, kAcctRecv15);

// 16 hero, 17 unlock, 18 skill, 19 promotion: one value each.
constexpr MsgField kAcctRecv16[] = {16, kAcctU8};
constexpr MsgField kAcctRecv17[] = {17, kAcctU16};
constexpr MsgField kAcctRecv18[] = {18, kAcctU16};
constexpr MsgField kAcctRecv19[] = {19, kAcctU8};
// One record serves four messages because a one-byte and a two-byte value both fill a single word.
struct AcctMsgValue {
    uint32_t id, value;
};
ACCOUNT_RECORD(AcctMsgValue, kAcctRecv16);
ACCOUNT_RECORD(AcctMsgValue, kAcctRecv17);
ACCOUNT_RECORD(AcctMsgValue, kAcctRecv18);
ACCOUNT_RECORD(AcctMsgValue, kAcctRecv19);

constexpr MsgField kAcctRecv20[] = {20, kAcctU8, kAcctU32, kAcctU32};
struct AcctMsgPromotionAdd {
    uint32_t id, promotion, showSeconds, secondsLeft;
};
ACCOUNT_RECORD(AcctMsgPromotionAdd, kAcctRecv20);

constexpr MsgField kAcctRecv21[] = {21, kAcctU8, kAcctU32};
struct AcctMsgPromotionUpdate {
    uint32_t id, promotion, showSeconds;
};
ACCOUNT_RECORD(AcctMsgPromotionUpdate, kAcctRecv21);

constexpr MsgField kAcctRecv22[] = {22, MsgFieldString(122)};
// 122 units are 244 bytes, so with the id the record is 248 bytes and needs no padding. An odd
// text length would make the compiler add two bytes at the end.
struct AcctMsgText {
    uint32_t id;
    char16_t text[122];
};
ACCOUNT_RECORD(AcctMsgText, kAcctRecv22);

constexpr MsgField kAcctRecv23[] = {23, kAcctU8, kAcctU8, kAcctU32, kAcctU32, kAcctU8};
struct AcctMsgHeroUnlock {
    uint32_t id, hero, value, appearance1, appearance2, silent;
};
ACCOUNT_RECORD(AcctMsgHeroUnlock, kAcctRecv23);

constexpr MsgField kAcctRecv24[] = {24, MsgFieldArraySize(8, 2), MSG_ARRAY};
// The area has its full 8 words, room for 256 bits, whatever arrived; count goes to the operation
// with it to tell how many words are filled.
struct AcctMsgHeroBits {
    uint32_t id, count;
    uint32_t words[8];
};
ACCOUNT_RECORD(AcctMsgHeroBits, kAcctRecv24);

constexpr MsgField kAcctRecv25[] = {25, kAcctU16, kAcctU8, MsgFieldStruct(ACCOUNT_CLI_UNLOCK_MODIFIERS_MAX), kAcctU32};
// Four leading words and 65 modifier words make 276 bytes. The limit in the field list stays 64;
// the extra item is there for the size check.
struct AcctMsgPvpUnlockSet {
    uint32_t id, unlock, silent, count;
    uint32_t modifiers[ACCOUNT_CLI_UNLOCK_MODIFIERS_MAX + 1]; // the layer sizes item areas one item larger
};
ACCOUNT_RECORD(AcctMsgPvpUnlockSet, kAcctRecv25);

constexpr MsgField kAcctRecv26[] = {26, kAcctU16, MsgFieldStruct(ACCOUNT_CLI_UNLOCK_MODIFIERS_MAX), kAcctU32};
// One word shorter than the record of message 25, as a staged unlock has no silent field.
struct AcctMsgPvpUnlockStage {
    uint32_t id, unlock, count;
    uint32_t modifiers[ACCOUNT_CLI_UNLOCK_MODIFIERS_MAX + 1];
};
ACCOUNT_RECORD(AcctMsgPvpUnlockStage, kAcctRecv26);

constexpr MsgField kAcctRecv27[] = {27};
struct AcctMsgCommit {
    uint32_t id;
};
ACCOUNT_RECORD(AcctMsgCommit, kAcctRecv27);

constexpr MsgField kAcctRecv28[] = {28, kAcctU16, kAcctU8};
struct AcctMsgSkillUnlock {
    uint32_t id, skill, silent;
};
ACCOUNT_RECORD(AcctMsgSkillUnlock, kAcctRecv28);

constexpr MsgField kAcctRecv29[] = {29, MsgFieldArraySize(128, 2), MSG_ARRAY};
// 128 words hold 4,096 bits; with id and count the record is 520 bytes.
struct AcctMsgSkillBits {
    uint32_t id, count;
    uint32_t words[128];
};
ACCOUNT_RECORD(AcctMsgSkillBits, kAcctRecv29);

#undef ACCOUNT_RECORD

// The comma runs the operation first and then yields 1, so the handlers in this group answer 1
// whatever the operation did with the values. The record is copied into m, and the fields are read
// from that copy.
uint32_t AcctOn15(const void* r, void*) {
    const AcctMsgFeature m = MsgRecordAs<AcctMsgFeature>(r);
    return AccountCliFeatureUpdate(m.feature, m.total, m.used), 1;
}
uint32_t AcctOn16(const void* r, void*) {
    return AccountCliHeroLock(MsgRecordAs<AcctMsgValue>(r).value), 1;
}
uint32_t AcctOn17(const void* r, void*) {
    return AccountCliPvpUnlockRemove(MsgRecordAs<AcctMsgValue>(r).value), 1;
}
uint32_t AcctOn18(const void* r, void*) {
    return AccountCliSkillLock(MsgRecordAs<AcctMsgValue>(r).value), 1;
}
uint32_t AcctOn19(const void* r, void*) {
    return AccountCliPromotionRemove(MsgRecordAs<AcctMsgValue>(r).value), 1;
}
uint32_t AcctOn20(const void* r, void*) {
    const AcctMsgPromotionAdd m = MsgRecordAs<AcctMsgPromotionAdd>(r);
    return AccountCliPromotionAdd(m.promotion, m.showSeconds, m.secondsLeft), 1;
}
uint32_t AcctOn21(const void* r, void*) {
    const AcctMsgPromotionUpdate m = MsgRecordAs<AcctMsgPromotionUpdate>(r);
    return AccountCliPromotionUpdate(m.promotion, m.showSeconds), 1;
}
// The text lies in the local copy m, so the pointer passed on dies when this handler returns.
uint32_t AcctOn22(const void* r, void*) {
    const AcctMsgText m = MsgRecordAs<AcctMsgText>(r);
    return AccountCliText(m.text), 1;
}
uint32_t AcctOn23(const void* r, void*) {
    const AcctMsgHeroUnlock m = MsgRecordAs<AcctMsgHeroUnlock>(r);
    return AccountCliHeroUnlock(m.hero, m.value, m.appearance1, m.appearance2, m.silent), 1;
}
uint32_t AcctOn24(const void* r, void*) {
    const AcctMsgHeroBits m = MsgRecordAs<AcctMsgHeroBits>(r);
    return AccountCliHeroSetBits(m.count, m.words), 1;
}
// As with the text, the modifier pointer leads into m: the operation has to copy what it wants to
// keep.
uint32_t AcctOn25(const void* r, void*) {
    const AcctMsgPvpUnlockSet m = MsgRecordAs<AcctMsgPvpUnlockSet>(r);
    return AccountCliPvpUnlockSet(m.unlock, m.silent, m.count, m.modifiers), 1;
}
uint32_t AcctOn26(const void* r, void*) {
    const AcctMsgPvpUnlockStage m = MsgRecordAs<AcctMsgPvpUnlockStage>(r);
    return AccountCliPvpUnlockStage(m.unlock, m.count, m.modifiers), 1;
}
// The record is ignored because message 27 has no field beyond its number; the unlocks it commits
// came earlier, one by one, through message 26.
uint32_t AcctOn27(const void*, void*) {
    return AccountCliPvpUnlockCommit(), 1;
}
uint32_t AcctOn28(const void* r, void*) {
    const AcctMsgSkillUnlock m = MsgRecordAs<AcctMsgSkillUnlock>(r);
    return AccountCliSkillUnlock(m.skill, m.silent), 1;
}
// The words are likewise valid for this call only.
uint32_t AcctOn29(const void* r, void*) {
    const AcctMsgSkillBits m = MsgRecordAs<AcctMsgSkillBits>(r);
    return AccountCliSkillSetBits(m.count, m.words), 1;
}

// Nothing in the types ties a handler to its list: a handler takes an untyped pointer and reads it
// as its own record. A row that pairs a list with the wrong handler would compile and misread the
// fields.
const MsgDesc kAcctRecvRows[] = {
    MsgDescMake(kAcctRecv15, AcctOn15), MsgDescMake(kAcctRecv16, AcctOn16), MsgDescMake(kAcctRecv17, AcctOn17),
    MsgDescMake(kAcctRecv18, AcctOn18), MsgDescMake(kAcctRecv19, AcctOn19), MsgDescMake(kAcctRecv20, AcctOn20),
    MsgDescMake(kAcctRecv21, AcctOn21), MsgDescMake(kAcctRecv22, AcctOn22), MsgDescMake(kAcctRecv23, AcctOn23),
    MsgDescMake(kAcctRecv24, AcctOn24), MsgDescMake(kAcctRecv25, AcctOn25), MsgDescMake(kAcctRecv26, AcctOn26),
    MsgDescMake(kAcctRecv27, AcctOn27), MsgDescMake(kAcctRecv28, AcctOn28), MsgDescMake(kAcctRecv29, AcctOn29),
};

// The null table with count 0 stands for the rows to send, of which this module has none. The
// receive count is computed, so a row added above is included without a change here.
const GcGameModuleRows kAcctRows = {nullptr, 0, kAcctRecvRows, sizeof(kAcctRecvRows) / sizeof(kAcctRecvRows[0])};

} // namespace

// The rows have static storage, so the pointer stays valid for the whole run.
const GcGameModuleRows* AccountCliGetRows() {
    return &kAcctRows;
}
