// AccountCliTemplateCode: the template code, the text form of a skill or equipment
// template: characters of a 64-letter alphabet over a bit stream written least
// significant bit first, with a 4-bit kind (14 skill, 15 equipment) and a 4-bit version
// (0), or the older headerless form whose first 4 bits alone tell the kind.
//
// Decoding is total: any text gives either a valid template or "invalid" with zeroed
// data. Every decoded field is range-checked before it selects a row of the attribute
// or skill table, whose accessors treat an id out of range as a programming error.
// The first unit outside the alphabet ends the code (trailing spaces, "=", a line
// break and anything after them are ignored); reading past the last character makes
// the template invalid.
#include "Game/Account/Cli/AccountCliLocal.h"

#include "Base/Services/BitIo.h"
#include "Game/Const/ConstItem.h"
#include "Game/Const/ConstSkill.h"

namespace {

// A letter's position in this string is its 6-bit value, so the order is part of the format.
// AcctCodeLetter computes the same mapping from character ranges; a change to one without the
// other breaks the round trip.
const char s_acctCodeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Kinds 14 and 15 announce a version field after them. A code starting with "O" (value 14, bits
// 001110) gives kind 14 from its low four bits, and its two high bits begin the version.
constexpr uint32_t kAcctCodeKindSkill = 14;
constexpr uint32_t kAcctCodeKindEquip = 15;
constexpr uint32_t kAcctCodeKindOldEquip = 1;
// These widths are themselves written into 4-bit fields of the code, so neither may exceed 15. 9
// bits hold ids up to 511.
constexpr uint32_t kAcctEquipWidthItem = 9;   // bit length of 341
constexpr uint32_t kAcctEquipWidthUnlock = 9; // bit length of 391
constexpr uint32_t kAcctAttribValueMax = 12;

// The inverse of s_acctCodeAlphabet: "A" gives 0, "a" 26, "0" 52. The result -1 is what ends a
// code in AcctCodeToBytes, the terminating zero aside.
int AcctCodeLetter(char16_t unit) {
    if (unit >= 'A' && unit <= 'Z')
        return unit - 'A';
    if (unit >= 'a' && unit <= 'z')
        return unit - 'a' + 26;
    if (unit >= '0' && unit <= '9')
        return unit - '0' + 52;
    if (unit == '+')
        return 62;
    if (unit == '/')
        return 63;
    return -1;
}

// The code's bits packed into bytes (the last one zero-padded).
void AcctCodeToBytes(const char16_t* code, TArray<uint8_t>* bytes) {
    CBitWriter writer;
    BitWriterInitTarget(&writer, bytes);
    for (; *code; ++code) {
        const int letter = AcctCodeLetter(*code);
        // Stopping here is not an error. The letters so far are kept, and a body cut short shows
        // up later as an overflow of the reader.
        if (letter < 0)
            break;
        BitWriterWrite(&writer, 6, (uint32_t)letter);
    }
    BitWriterFlush(&writer);
}

// The number of bits up to the highest set one: 0 gives 0, 1 gives 1, 44 gives 6. The skill
// encoder derives its field widths from it.
unsigned AcctBitLength(uint32_t value) {
    unsigned n = 0;
    for (; value; value >>= 1)
        ++n;
    return n;
}

void AcctWrite(CBitWriter* writer, unsigned bits, uint32_t value) {
    // The test for 32 bits comes first in both expressions because shifting a 32-bit value by 32
    // is undefined. A value too wide for its field is cut to its low bits.
    ASSERTMSG(bits >= 32 || value < (1u << bits), "value fits its width");
    BitWriterWrite(writer, bits, bits >= 32 ? value : value & ((1u << bits) - 1));
}

// The stream as characters: every byte consumed, the last character's unused bits 0.
void AcctBytesToCode(const TArray<uint8_t>& bytes, char16_t* code) {
    // Rounded up so that no bit is lost: 7 bytes are 56 bits, and (56 + 5) / 6 gives 10 letters,
    // which carry 60 bits. The decoders do not look at what follows the body, so the 4 extra bits
    // do no harm.
    const unsigned chars = (bytes.Count() * 8 + 5) / 6;
    ASSERT(chars < ACCOUNT_TEMPLATE_CODE_CHARS);
    CBitReader reader;
    BitReaderInitArray(&reader, &bytes);
    unsigned i = 0;
    // The second condition keeps one element free for the terminator, whatever the length of the
    // stream.
    for (; i < chars && i + 1 < ACCOUNT_TEMPLATE_CODE_CHARS; ++i)
        code[i] = (char16_t)s_acctCodeAlphabet[BitReaderRead(&reader, 6)];
    code[i] = 0;
}

// ACCT_HEADER_BAD has two roles: as a result it means an unusable header, as the expected kind it
// means that the caller has no expectation.
enum AcctHeader { ACCT_HEADER_BAD, ACCT_HEADER_SKILL, ACCT_HEADER_EQUIP };

// Reads the header: the kind the body is read as, given what the caller expects
// (ACCT_HEADER_BAD: classification, where the older form's value 1 means equipment).
AcctHeader AcctReadHeader(CBitReader* reader, AcctHeader expected) {
    const uint32_t kind = BitReaderRead(reader, 4);
    if (kind == kAcctCodeKindSkill || kind == kAcctCodeKindEquip) {
        // The version follows only kinds 14 and 15. For the older form these bits already belong
        // to the body, so they must not be read before the kind is known.
        if (BitReaderRead(reader, 4) != 0)
            return ACCT_HEADER_BAD;
        const AcctHeader found = kind == kAcctCodeKindSkill ? ACCT_HEADER_SKILL : ACCT_HEADER_EQUIP;
        return expected == ACCT_HEADER_BAD || expected == found ? found : ACCT_HEADER_BAD;
    }
    // For the older form the caller's expectation wins and the value just read is not compared
    // with it; the checks on the body then decide whether the code is valid.
    if (expected != ACCT_HEADER_BAD)
        return expected;
    return kind == kAcctCodeKindOldEquip ? ACCT_HEADER_EQUIP : ACCT_HEADER_SKILL;
}

// Expects a fully read template. The primary profession must be at least 1, while a secondary of 0
// is accepted and means none.
bool AcctSkillValid(const AccountTemplateDataSkill& d) {
    if (d.profPrimary < 1 || d.profPrimary >= CHAR_PROFESSIONS || d.profSecondary >= CHAR_PROFESSIONS)
        return false;
    // A count equal to ACCOUNT_TEMPLATE_ATTRIBS is already refused; the encoder keeps the same
    // limit. It must be tested before the loop below uses the count as its bound.
    if (d.attribCount >= ACCOUNT_TEMPLATE_ATTRIBS)
        return false;
    for (unsigned i = 0; i < d.attribCount; ++i) {
        if (d.attrib[i] >= ATTRIBUTES || d.attribValue[i] > kAcctAttribValueMax)
            return false;
        const uint32_t profession = ConstAttribGetProfession(d.attrib[i]);
        if (profession == CHAR_PROFESSIONS || (profession != d.profPrimary && profession != d.profSecondary))
            return false;
        // A primary attribute is open only to the primary profession, so one that belongs to the
        // secondary profession makes the template invalid.
        if (ConstAttribIsPrimary(d.attrib[i]) == 1 && profession != d.profPrimary)
            return false;
    }
    for (uint32_t skill : d.skill) {
        // Id 0 is an empty slot and is valid in any position.
        if (!skill)
            continue;
        if (skill >= SKILLS)
            return false;
        const ConstSkillData* row = ConstSkillGet(skill);
        if (!row || row->playerSkill != 1)
            return false;
        // A row with profession 0 passes for every pair of professions; any other must match one
        // of the two.
        if (row->profession && row->profession != d.profPrimary && row->profession != d.profSecondary)
            return false;
    }
    return true;
}

bool AcctReadSkillBody(CBitReader* reader, AccountTemplateDataSkill* d) {
    // The 2-bit field selects a width of 4, 6, 8 or 10 bits, shared by both professions.
    const unsigned profBits = 4 + 2 * BitReaderRead(reader, 2);
    d->profPrimary = BitReaderRead(reader, profBits);
    d->profSecondary = BitReaderRead(reader, profBits);
    d->attribCount = BitReaderRead(reader, 4);
    const unsigned attribBits = BitReaderRead(reader, 4) + 4;
    // The count comes from the code and can be as high as 15, so the writes are clamped to the
    // arrays. Surplus entries are not skipped, which leaves the later fields misread, but
    // AcctSkillValid rejects such a count anyway.
    const unsigned entries = d->attribCount < ACCOUNT_TEMPLATE_ATTRIBS ? d->attribCount : ACCOUNT_TEMPLATE_ATTRIBS;
    for (unsigned i = 0; i < entries; ++i) {
        d->attrib[i] = BitReaderRead(reader, attribBits);
        d->attribValue[i] = BitReaderRead(reader, 4);
    }
    // The stored number is the width above 8: 3 means 11 bits for each skill id.
    const unsigned skillBits = BitReaderRead(reader, 4) + 8;
    for (uint32_t& skill : d->skill)
        skill = BitReaderRead(reader, skillBits);
    // Overflow is checked once, after all the reads, and a truncated code never reaches the table
    // lookups of AcctSkillValid.
    return !reader->m_overflow && AcctSkillValid(*d);
}

bool AcctReadEquipBody(CBitReader* reader, AccountTemplateDataEquip* d) {
    const unsigned itemBits = BitReaderRead(reader, 4);
    const unsigned unlockBits = BitReaderRead(reader, 4);
    d->itemCount = BitReaderRead(reader, 3);
    // A bad field only clears this flag and reading goes on; the result is judged once at the end,
    // together with the overflow.
    bool valid = true;
    for (unsigned i = 0; i < d->itemCount; ++i) {
        AccountTemplateEquipItem& item = d->item[i];
        item.slot = BitReaderRead(reader, 3);
        item.pvpItemIndex = BitReaderRead(reader, itemBits);
        item.unlockCount = BitReaderRead(reader, 2);
        item.color = BitReaderRead(reader, 4);
        for (unsigned k = 0; k < item.unlockCount; ++k) {
            item.unlockId[k] = BitReaderRead(reader, unlockBits);
            valid = valid && item.unlockId[k] < ITEM_PVP_UNLOCK_COUNT;
        }
        // Colors 0 and 2 to 13 are accepted; 1, 14 and 15 fit the 4-bit field but are refused.
        valid = valid && item.pvpItemIndex < ITEM_PVP_ITEM_COUNT && item.slot <= 8 &&
                item.unlockCount <= ACCOUNT_TEMPLATE_ITEM_UNLOCKS && item.color < 14 && item.color != 1;
    }
    return valid && !reader->m_overflow;
}

template <class T>
void AcctZero(T* data) {
    *data = T{};
}

// Either decoder: the data cleared and error CODE unless the code is a valid template
// of the kind.
template <class T>
bool AcctDecode(const char16_t* code, T* data, uint32_t* error, AcctHeader kind, bool (*readBody)(CBitReader*, T*)) {
    // The outputs are set before the null check, so whichever of them the caller did pass holds
    // the failure result even when another argument is null.
    if (data)
        AcctZero(data);
    if (error)
        *error = ACCOUNT_TEMPLATE_ERROR_CODE;
    if (!code || !data || !error)
        return false;
    TArray<uint8_t> bytes;
    AcctCodeToBytes(code, &bytes);
    CBitReader reader;
    BitReaderInitArray(&reader, &bytes);
    // The order matters: the header read leaves the reader at the first bit of the body, and the
    // body is not read at all if the kind does not match.
    if (AcctReadHeader(&reader, kind) == kind && readBody(&reader, data)) {
        *error = ACCOUNT_TEMPLATE_ERROR_NONE;
        return true;
    }
    // A body reader that fails has already stored some fields, so the data is cleared a second
    // time.
    AcctZero(data);
    return false;
}

} // namespace

// ---- encoders ------------------------------------------------------------------------------
void AccountCliTemplateEncodeSkill(const AccountTemplateDataSkill* data, char16_t* code) {
    ASSERT(code);
    ASSERT(data);
    if (!code || !data)
        return;
    // Leaves an empty string for the early return below.
    code[0] = 0;
    const AccountTemplateDataSkill& d = *data;
    ASSERT(d.profPrimary < CHAR_PROFESSIONS);
    ASSERT(d.profSecondary < CHAR_PROFESSIONS);
    ASSERT(d.attribCount < ACCOUNT_TEMPLATE_ATTRIBS);
    ASSERT(d.attribCount < 16);
    if (d.attribCount >= ACCOUNT_TEMPLATE_ATTRIBS)
        return;
    TArray<uint8_t> bytes;
    CBitWriter writer;
    BitWriterInitTarget(&writer, &bytes);
    AcctWrite(&writer, 4, kAcctCodeKindSkill);
    AcctWrite(&writer, 4, 0);
    // Both professions share one width, so the larger decides it. A maximum of 10 gives encoding 0
    // and 4 bits; 16 gives encoding 1 and 6 bits.
    const uint32_t profMax = d.profPrimary > d.profSecondary ? d.profPrimary : d.profSecondary;
    unsigned bitCountEncoding = 0;
    while (bitCountEncoding < 4 && profMax >= (1u << (4 + 2 * bitCountEncoding)))
        ++bitCountEncoding;
    ASSERT(bitCountEncoding < 4);
    AcctWrite(&writer, 2, bitCountEncoding & 3);
    AcctWrite(&writer, 4 + 2 * (bitCountEncoding & 3), d.profPrimary);
    AcctWrite(&writer, 4 + 2 * (bitCountEncoding & 3), d.profSecondary);
    AcctWrite(&writer, 4, d.attribCount);
    // Starting at 1 gives a defined width even for an empty list. With 44 as the largest id the
    // length is 6, the stored field 2, and each id takes 2 + 4 bits, as AcctReadSkillBody computes
    // it.
    uint32_t attribMax = 1;
    for (unsigned i = 0; i < d.attribCount; ++i) {
        ASSERT(d.attrib[i] < ATTRIBUTES);
        ASSERT(d.attribValue[i] <= kAcctAttribValueMax);
        if (d.attrib[i] > attribMax)
            attribMax = d.attrib[i];
    }
    const unsigned attribLength = AcctBitLength(attribMax);
    bitCountEncoding = attribLength > 4 ? attribLength - 4 : 0;
    ASSERT(bitCountEncoding < 16);
    AcctWrite(&writer, 4, bitCountEncoding);
    for (unsigned i = 0; i < d.attribCount; ++i) {
        AcctWrite(&writer, bitCountEncoding + 4, d.attrib[i]);
        AcctWrite(&writer, 4, d.attribValue[i]);
    }
    // The same scheme with a base of 8: a largest id of 2000 has 11 bits, so 3 is stored. Every
    // slot is written, empty ones as 0, because the code holds no skill count.
    uint32_t skillMax = 1;
    for (uint32_t skill : d.skill) {
        ASSERT(skill < SKILLS);
        if (skill > skillMax)
            skillMax = skill;
    }
    const unsigned skillLength = AcctBitLength(skillMax);
    bitCountEncoding = skillLength > 8 ? skillLength - 8 : 0;
    ASSERT(bitCountEncoding < 16);
    AcctWrite(&writer, 4, bitCountEncoding);
    for (uint32_t skill : d.skill)
        AcctWrite(&writer, bitCountEncoding + 8, skill);
    // The last, partly filled byte must be in the array before it is turned into letters.
    BitWriterFlush(&writer);
    AcctBytesToCode(bytes, code);
}

// Writes the fields in the order AcctReadEquipBody reads them. Unlike the skill form, the id
// widths are fixed and not fitted to the values. One item with two unlocks takes 19 + 18 + 2 * 9 =
// 55 bits, hence 7 bytes and 10 letters.
void AccountCliTemplateEncodeEquip(const AccountTemplateDataEquip* data, char16_t* code) {
    ASSERT(code);
    ASSERT(data);
    if (!code || !data)
        return;
    code[0] = 0;
    const AccountTemplateDataEquip& d = *data;
    ASSERT(d.itemCount <= ACCOUNT_TEMPLATE_ITEMS);
    if (d.itemCount > ACCOUNT_TEMPLATE_ITEMS)
        return;
    const unsigned bitCountPvpItemIndex = kAcctEquipWidthItem, bitCountUnlockId = kAcctEquipWidthUnlock;
    ASSERT(bitCountPvpItemIndex < 16);
    ASSERT(bitCountUnlockId < 16);
    TArray<uint8_t> bytes;
    CBitWriter writer;
    BitWriterInitTarget(&writer, &bytes);
    AcctWrite(&writer, 4, kAcctCodeKindEquip);
    AcctWrite(&writer, 4, 0);
    AcctWrite(&writer, 4, bitCountPvpItemIndex);
    AcctWrite(&writer, 4, bitCountUnlockId);
    AcctWrite(&writer, 3, d.itemCount);
    for (unsigned i = 0; i < d.itemCount; ++i) {
        const AccountTemplateEquipItem& item = d.item[i];
        ASSERT(item.unlockCount <= ACCOUNT_TEMPLATE_ITEM_UNLOCKS);
        AcctWrite(&writer, 3, item.slot);
        AcctWrite(&writer, bitCountPvpItemIndex, item.pvpItemIndex);
        AcctWrite(&writer, 2, item.unlockCount & 3);
        AcctWrite(&writer, 4, item.color);
        for (unsigned k = 0; k < item.unlockCount && k < ACCOUNT_TEMPLATE_ITEM_UNLOCKS; ++k)
            AcctWrite(&writer, bitCountUnlockId, item.unlockId[k]);
    }
    BitWriterFlush(&writer);
    AcctBytesToCode(bytes, code);
}

// ---- decoders ------------------------------------------------------------------------------
bool AccountCliTemplateDecodeSkill(const char16_t* code, AccountTemplateDataSkill* skillData, uint32_t* error) {
    ASSERT(code);
    ASSERT(skillData);
    ASSERT(error);
    return AcctDecode(code, skillData, error, ACCT_HEADER_SKILL, AcctReadSkillBody);
}

bool AccountCliTemplateDecodeEquip(const char16_t* code, AccountTemplateDataEquip* equipData, uint32_t* error) {
    ASSERT(code);
    ASSERT(equipData);
    ASSERT(error);
    return AcctDecode(code, equipData, error, ACCT_HEADER_EQUIP, AcctReadEquipBody);
}

// Classifies by decoding the whole body into a local that is thrown away, so a skill or equipment
// answer means that the matching decoder accepts the same text.
uint32_t AccountCliTemplateCodeGetType(const char16_t* templateCode) {
    ASSERT(templateCode);
    if (!templateCode)
        return ACCOUNT_TEMPLATE_CODE_INVALID;
    TArray<uint8_t> bytes;
    AcctCodeToBytes(templateCode, &bytes);
    CBitReader reader;
    BitReaderInitArray(&reader, &bytes);
    switch (AcctReadHeader(&reader, ACCT_HEADER_BAD)) {
        case ACCT_HEADER_SKILL: {
            AccountTemplateDataSkill skill = {};
            return AcctReadSkillBody(&reader, &skill) ? ACCOUNT_TEMPLATE_CODE_SKILL : ACCOUNT_TEMPLATE_CODE_INVALID;
        }
        case ACCT_HEADER_EQUIP: {
            AccountTemplateDataEquip equip = {};
            return AcctReadEquipBody(&reader, &equip) ? ACCOUNT_TEMPLATE_CODE_EQUIP : ACCOUNT_TEMPLATE_CODE_INVALID;
        }
        default:
            return ACCOUNT_TEMPLATE_CODE_INVALID;
    }
}

// ---- the secondary profession ---------------------------------------------------------------
bool AccountCliTemplateSkillUsesSecondary(const AccountTemplateDataSkill* data) {
    ASSERT(data);
    if (!data || !data->profSecondary)
        return false;
    // Clamped here because the data may come from a caller and not from a decoder; for the same
    // reason the ids are range-checked again before each table lookup.
    const unsigned entries =
        data->attribCount < ACCOUNT_TEMPLATE_ATTRIBS ? data->attribCount : ACCOUNT_TEMPLATE_ATTRIBS;
    // Counts down from the last entry to 0; testing before the decrement keeps the unsigned index
    // from wrapping, also when there are no entries.
    for (unsigned i = entries; i-- > 0;)
        if (data->attrib[i] < ATTRIBUTES && ConstAttribGetProfession(data->attrib[i]) == data->profSecondary)
            return true;
    for (unsigned i = ACCOUNT_TEMPLATE_SKILLS; i-- > 0;) {
        const uint32_t skill = data->skill[i];
        if (skill && skill < SKILLS && ConstSkillGet(skill)->profession == data->profSecondary)
            return true;
    }
    return false;
}

// Changes only profSecondary. Attributes and skills stay as they are, since none of them was found
// to belong to that profession.
void AccountCliTemplateSkillDropUnusedSecondary(AccountTemplateDataSkill* data) {
    ASSERT(data);
    if (data && !AccountCliTemplateSkillUsesSecondary(data))
        data->profSecondary = 0;
}
