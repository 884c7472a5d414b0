// CharCliServer: what the character client does with the game server's messages 48 to
// 252 beyond the players and agents: the account name, coded lines arriving in pieces,
// equipment with bundles and costume auras, hints, reward lists, the lists a server
// accumulates over several messages, the dialogue, sounds at points, requested files,
// stats with their deferred report, titles and tiers, and the plain words and broadcasts.
//
// Server data never ends the process: a message that breaks a rule is logged
// ("CharCli: <operation> (<arguments>): <reason>") and leaves the replica as it was.
// Accumulators a server feeds without a bound stop at CHAR_CLI_ACCUM_CAP: the append that
// would pass it empties the accumulator and marks it spoiled, and the message that closes
// it drops it with a log line instead of handing it on.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FileIdGate.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/ConstEffect.h"
#include "Game/Const/Programmer/ConstCostume.h"
#include "Game/Download/Download.h"
#include "Game/Friend/Friend.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Pref/Pref.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr float kSrvInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kItemTypeBundle = 6;
constexpr uint32_t kStatChatString = 84410;

// The payload goes to the frame layer as a pointer. Callers here mostly build it on their own
// stack, so it is valid only until the calling function returns.
void SrvBroadcast(uint32_t id, const void* payload) {
    FrameBroadcastMessage(id, payload, nullptr);
}
// Puts the number itself in the pointer argument, not the address of a number. A receiver of such
// a message must cast the pointer back to an integer and must not read through it.
void SrvBroadcastValue(uint32_t id, uint32_t value) {
    FrameBroadcastMessage(id, (const void*)(uintptr_t)value, nullptr);
}

// Null and zero-length text count as the same thing, so callers need no separate null test.
bool SrvEmpty(const char16_t* text) {
    return !text || !*text;
}

// Empty text becomes null instead of an allocated empty string, so a null slot is the one form of
// "no text" in the title records. CharCliTitleSetValue relies on this when it skips titles without
// a name.
char16_t* SrvDupText(const char16_t* text) {
    return SrvEmpty(text) ? nullptr : StrDup(text);
}

// Replaces a heap string that the slot owns. The old string is freed before the new one is copied,
// so text must not point into the slot's present string, and the slot must hold null or an owned
// string on entry.
void SrvSetText(char16_t** slot, const char16_t* text) {
    if (*slot)
        MemFree(*slot);
    *slot = SrvDupText(text);
}

// Appends units to an accumulator unless that would pass the cap; false (accumulator
// emptied, spoiled) when it would.
template <class T>
bool CappedAppend(CharCliContext* c, TArray<T>* list, uint32_t bit, const T* items, uint32_t count,
                  const char16_t* operation) {
    if (c->spoiled & bit)
        return false; // already dropped; the closing message reports it
    // The sum is widened to 64 bits so that a large count cannot wrap round and slip under the
    // cap. Reaching the cap exactly is allowed; one unit more drops everything collected so far,
    // not just the new items.
    if ((uint64_t)list->Count() + count > CHAR_CLI_ACCUM_CAP) {
        // Logged before the list is cleared, because the message reads the old count.
        LogMsg(2, u"CharCli: %s (count %u): accumulator full", operation, list->Count() + count);
        ArrayClear(list);
        c->spoiled |= bit;
        return false;
    }
    // An empty append succeeds without touching the list, so items is not read when count is 0.
    if (count)
        ArrayAppend(list, items, count);
    return true;
}

// True when the accumulator may be handed on; a spoiled one is reported, emptied and
// made usable again.
bool TakeUnspoiled(CharCliContext* c, uint32_t bits, const char16_t* operation) {
    if (!(c->spoiled & bits))
        return true;
    // The list itself is not touched here: CappedAppend emptied it when it set the mark, and the
    // callers clear it again afterwards. What this step restores is the right to append.
    LogMsg(2, u"CharCli: %s: accumulated data dropped (it passed its limit)", operation);
    // Clears every bit asked about, even if just one of them was set, so a message that closes two
    // lists makes both usable again.
    c->spoiled &= ~bits;
    return false;
}

// Appends a coded piece (the terminator of what is there is overwritten).
void AppendPiece(CharCliContext* c, TArray<char16_t>* text, uint32_t bit, const char16_t* piece,
                 const char16_t* operation) {
    // Dropping the old terminator keeps the text one string across pieces. With "ab" stored as 3
    // units, the count falls to 2, and adding "cd" with its own terminator gives "abcd" in 5
    // units. Without this step readers would stop after the first piece.
    if (text->Count() && text->Data()[text->Count() - 1] == 0)
        ArraySetCount(text, text->Count() - 1);
    const uint32_t units = StrLen(piece);
    // The piece and its terminator go in as one append, so the cap either admits both or refuses
    // both, and stored text is always terminated. The terminator counts towards the cap.
    std::vector<char16_t> units0(piece, piece + units);
    units0.push_back(0);
    CappedAppend(c, text, bit, units0.data(), (uint32_t)units0.size(), operation);
}

// The pending text as a valid coded string, or null after logging and emptying it.
// An empty text is "" (a line without words).
const char16_t* TakeCoded(CharCliContext* c, TArray<char16_t>* text, uint32_t bit, const char16_t* operation) {
    // On success the result points into the accumulator (or at a literal for empty text), so the
    // caller must finish with it before clearing the accumulator, and must do that clearing
    // itself. On failure the accumulator is already empty.
    if (!TakeUnspoiled(c, bit, operation)) {
        ArrayClear(text);
        return nullptr;
    }
    // The count is tested first because an empty accumulator has no unit to read. Empty text skips
    // the validator.
    if (!text->Count() || !text->Data()[0])
        return u"";
    // The count passed includes the terminator, matching the StrLen + 1 that
    // CharCliCodedFromServer passes.
    if (!TextValidateCoded(text->Data(), text->Count())) {
        LogMsg(2, u"CharCli: %s: Invalid coded string received from server", operation);
        ArrayClear(text);
        return nullptr;
    }
    return text->Data();
}

// Returns null for a number past the array and also for a slot that holds no player, so callers
// test the result once for both cases.
const CharCliPlayer* PlayerRecord(const CharCliContext* c, uint32_t player) {
    return player < c->playerArray.Count() ? c->playerArray.Data()[player] : nullptr;
}

// A player without a record or a name cannot be matched against the ignore list and counts as not
// ignored.
bool PlayerIgnored(const CharCliContext* c, uint32_t player) {
    const CharCliPlayer* record = PlayerRecord(c, player);
    return record && record->name && FriendIsIgnored(record->name);
}

} // namespace

// Null or empty text is accepted, since there is nothing in it to validate. This function only
// judges and logs; the caller decides what to drop when it returns false.
bool CharCliCodedFromServer(const char16_t* operation, const char16_t* text) {
    if (SrvEmpty(text) || TextValidateCoded(text, StrLen(text) + 1))
        return true;
    LogMsg(2, u"CharCli: %s: Invalid coded string received from server", operation);
    return false;
}

// ---- account name (48 to 50) ---------------------------------------------------------------

void CharCliAcctNameCreate(const char16_t* name, const uint32_t values[6]) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // The record is created once per context. A second create is refused rather than overwriting,
    // which would lose the pointer to the first allocation.
    if (c->acctNameData) {
        LogMsg(2, u"CharCli: AcctNameCreate: !context->acctNameData");
        return;
    }
    CharCliAcctName* record = (CharCliAcctName*)MemAlloc(sizeof(CharCliAcctName), 0, __FILE__, __LINE__);
    MemZero(record, sizeof(*record));
    StrCopy(record->buffer, name, 32);
    // name points at the record's own buffer, so the record must not be copied or moved byte by
    // byte. In return CharCliAcctNameSetName can rewrite the buffer and leave the pointer as it
    // is.
    record->name = record->buffer;
    memcpy(record->values, values, sizeof(record->values));
    record->zero = 0;
    // Stored in the context before the broadcast, so a listener that looks at the context during
    // message 0x1000002A finds the record there.
    c->acctNameData = record;
    SrvBroadcast(0x1000002A, record);
}

void CharCliAcctNameSetName(const char16_t* name) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (!c->acctNameData) {
        LogMsg(2, u"CharCli: AcctNameSetName: context->acctNameData");
        return;
    }
    // Rewrites the buffer in place. Anyone holding the record's name pointer sees the new name
    // without being given a new pointer.
    StrCopy(c->acctNameData->buffer, name, 32);
    SrvBroadcast(0x1000002B, c->acctNameData);
}

void CharCliAcctNameSetValues(const uint32_t values[6]) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (!c->acctNameData) {
        LogMsg(2, u"CharCli: AcctNameSetValues: context->acctNameData");
        return;
    }
    memcpy(c->acctNameData->values, values, sizeof(c->acctNameData->values));
    SrvBroadcast(0x1000002C, c->acctNameData);
}

// ---- coded lines (92 to 96, 127, 128) ----------------------------------------------------

void CharCliCodedPiece(uint32_t which, const char16_t* piece) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // There are two independent texts, each with its own spoiled mark: the first feeds the lines
    // closed by messages 93 to 96, the second the one closed by CharCliCodedLineFacing. Filling or
    // spoiling one leaves the other alone.
    if (which == 0)
        AppendPiece(c, &c->pendingCodedText, CHAR_SPOILED_CODED, piece, u"CodedPiece");
    else
        AppendPiece(c, &c->pendingCodedText2, CHAR_SPOILED_CODED2, piece, u"CodedPiece2");
}

namespace {

// Steps 2 to 4 of a coded line: the pending text validated, the ignore test, the names
// made current. Null when the line is dropped (the pending text is then empty).
const char16_t* CodedLineText(CharCliContext* c, bool ignored, const char16_t* operation) {
    // The pending text is taken before the ignore test, so an ignored speaker's line still clears
    // a spoiled mark. If the test came first, the mark would stay and cost the next speaker a
    // line.
    const char16_t* text = TakeCoded(c, &c->pendingCodedText, CHAR_SPOILED_CODED, operation);
    if (!text)
        return nullptr;
    // The ignored line is thrown away here; otherwise its words would become the start of the next
    // line's text.
    if (ignored) {
        ArrayClear(&c->pendingCodedText);
        return nullptr;
    }
    // Empty text bypasses the transformation and is returned as it is, so the caller can still
    // announce a line without words.
    return *text ? TextTransformCoded(text, 13, 15, CharCliPlayerGetCodedName) : text;
}

} // namespace

void CharCliCodedLineFromPlayer(uint32_t msg, uint32_t player, uint32_t channel) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    const char16_t* text = CodedLineText(c, PlayerIgnored(c, player), msg == 93 ? u"CodedLine93" : u"CodedLine96");
    if (!text)
        return;
    if (msg == 93) {
        // In message 93 player 0 stands for the controlled player. The ignore test above used the
        // number as sent, before this replacement.
        const uint32_t speaker = player ? player : c->controlledPlayerId;
        // The appended value is 11 when the decoded appearance field is 0 and 10 otherwise. A
        // speaker without a record gets no suffix, but the line is still sent.
        if (const CharCliPlayer* record = PlayerRecord(c, speaker))
            text = TextAppendCoded(text, 10 + (CharCliAppearanceDecode(6, record->data.appearance) == 0 ? 1 : 0));
        const CharCliCodedLine line = {channel, text, nullptr, 0, nullptr};
        SrvBroadcast(0x1000007E, &line);
    } else {
        // Message 96 carries the player number in the pointer field, so a receiver of 0x10000081
        // must read it as a number. In the other lines the same field is null or points to text.
        const CharCliCodedLine line = {channel, text, (const void*)(uintptr_t)player, 0, nullptr};
        SrvBroadcast(0x10000081, &line);
    }
    // Cleared after the broadcast because the line's text may still depend on the pending buffer.
    // Every way out of this function past the context test leaves the pending text empty.
    ArrayClear(&c->pendingCodedText);
}

void CharCliCodedLineFromAgent(uint32_t agent, uint32_t channel, const char16_t* data) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // The extra data is checked before the pending text is taken. On failure TakeCoded is not
    // reached, so its cleanup is done by hand here: both the text and its spoiled mark must go, or
    // this line would leak into the next one.
    if (!CharCliCodedFromServer(u"CodedLine94", data)) {
        ArrayClear(&c->pendingCodedText);
        c->spoiled &= ~CHAR_SPOILED_CODED;
        return;
    }
    // Lines from agents pass false because there is no player name to hold against the ignore
    // list.
    const char16_t* text = CodedLineText(c, false, u"CodedLine94");
    if (!text)
        return;
    const CharCliCodedLine line = {channel, text, data, agent, nullptr};
    SrvBroadcast(0x1000007F, &line);
    ArrayClear(&c->pendingCodedText);
}

void CharCliCodedLineFromName(uint32_t channel, const char16_t* name, const char16_t* data) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // The name test comes first so that the ignore list is not asked about a null or empty name. A
    // nameless line is shown.
    const char16_t* text = CodedLineText(c, !SrvEmpty(name) && FriendIsIgnored(name), u"CodedLine95");
    if (!text)
        return;
    const CharCliCodedLine line = {channel, text, name, 0, data};
    SrvBroadcast(0x10000080, &line);
    ArrayClear(&c->pendingCodedText);
}

void CharCliCodedLineFacing(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    const char16_t* text = TakeCoded(c, &c->pendingCodedText2, CHAR_SPOILED_CODED2, u"CodedLine128");
    if (!text)
        return;
    // Turning to the agent depends on the text having been accepted, not on it having words: an
    // empty text still turns the character, while a spoiled or invalid one returned above.
    if (c->playerControlledChar)
        CharCliFaceAgent(c->playerControlledChar, agent);
    // Empty text is sent as null. Otherwise the pointer refers straight to the second pending
    // text, so the clearing below has to come after the broadcast.
    const CharCliTextA4 payload = {1, agent, *text ? text : nullptr};
    SrvBroadcast(0x100000A4, &payload);
    ArrayClear(&c->pendingCodedText2);
}

// ---- equipment (108 to 110) ----------------------------------------------------------------

namespace {

// The costume aura of an item in view slot 7 (body) or 8 (hat); CHAR_CLI_AURA_NONE when
// it has none. The const tables number professions from 1: the first profession's
// column is the one that carries the costume keys.
CharCliCostumeAuraProc s_costumeAura; // null: the costume tables

uint32_t CostumeAura(uint32_t viewSlot, uint32_t item) {
    // Costumes are looked up by the item's file id, not by the item number, so two items with the
    // same file give the same aura.
    const uint32_t fileId = ItemCliGetData(item)->fileId;
    // A test procedure replaces both table lookups, for body and hat alike, and its answer is used
    // unchanged.
    if (s_costumeAura)
        return s_costumeAura(viewSlot, fileId);
    // Any slot other than 7 is treated as the hat, so callers must pass 7 or 8; EquipSlot checks
    // this before calling.
    if (viewSlot == 7) {
        const unsigned set = ConstCostumeFindBodySet(fileId, 1);
        return set ? ConstCostumeGetBodyKind(set) : CHAR_CLI_AURA_NONE;
    }
    const unsigned set = ConstCostumeFindHatSet(fileId, 1);
    return set ? ConstCostumeGetHat(set) : CHAR_CLI_AURA_NONE;
}

void EquipSlot(uint32_t msg, uint32_t agent, uint32_t slot, uint32_t item) {
    // Translates an equipment slot of the message into the slot of the agent's view. For example
    // slot 3 becomes view slot 5 and slot 5 becomes 6, while 0, 1, 2, 7 and 8 keep their number.
    // The table has nine entries, so slot must be below 9, which CharCliEquipmentSet guarantees.
    static const uint8_t kViewSlot[9] = {0, 1, 2, 5, 3, 6, 4, 7, 8};
    CCharCliChar* object = CharCliCharGet(agent);
    // Read before SetEquipment overwrites it, because the bundle and aura steps below compare
    // against what was worn. For an agent without a character object old is 0: no bundle is
    // reported as put down and no aura removed, but the view is still updated.
    const uint32_t old = object ? object->m_equipment[slot] : 0;
    if (object)
        object->SetEquipment(slot, item);
    const uint32_t view = kViewSlot[slot];
    // Bundles are announced for slot 0 alone and just on a change, so resending the same item is
    // silent. Replacing one bundle by another sends 0x10000031 without a 0x10000032 before it.
    if (slot == 0 && item != old) {
        if (ItemCliGetData(item)->type == kItemTypeBundle) {
            const uint32_t payload[2] = {agent, item};
            SrvBroadcast(0x10000031, payload);
        } else if (old && ItemCliGetData(old)->type == kItemTypeBundle) {
            const uint32_t payload[1] = {agent};
            SrvBroadcast(0x10000032, payload);
        }
    }
    // Message 108 leaves auras alone. For the others the old aura is switched off before the new
    // one is switched on; if both items share an aura, the reverse order would end with it off.
    if (msg != 108 && (view == 7 || view == 8)) {
        if (old) {
            const uint32_t aura = CostumeAura(view, old);
            // CHAR_CLI_AURA_NONE is an upper bound as well as a marker: that value and anything
            // above it means no aura, which also keeps such values out of ConstAuraGet below.
            if (aura < CHAR_CLI_AURA_NONE) {
                CharCliSeamRecord("AvCharEffAura(%u, %u, 0)", agent, aura);
                AvCharEffAura(agent, aura, false);
            }
        }
        if (item) {
            const uint32_t aura = CostumeAura(view, item);
            if (aura < CHAR_CLI_AURA_NONE) {
                char16_t path[16];
                FileIdToPath(path, ConstAuraGet(aura)->fileId);
                ModelPreload(path);
                CharCliSeamRecord("ModelPreload(%u)", ConstAuraGet(aura)->fileId);
                CharCliSeamRecord("AvCharEffAura(%u, %u, 1)", agent, aura);
                AvCharEffAura(agent, aura, true);
            }
        }
    }
    if (item) {
        CharCliSeamRecord("AvEquip(%u, %u, %u)", agent, view, item);
        AvCharEquip(agent, view, item);
    } else {
        CharCliSeamRecord("AvUnequip(%u, %u)", agent, view);
        AvCharUnequip(agent, view);
    }
}

} // namespace

void CharCliSetCostumeAuraForTests(CharCliCostumeAuraProc proc) {
    s_costumeAura = proc;
}

void CharCliEquipmentSet(uint32_t msg, uint32_t agent, uint32_t first, uint32_t count, const uint32_t* items) {
    // first is tested before the subtraction, so 9 - first cannot wrap round. With first 7, a
    // count of 2 fills slots 7 and 8 and a count of 3 is refused. The whole message is rejected
    // before any slot changes.
    if (first >= 9 || count > 9 - first) {
        LogMsg(2, u"CharCli: EquipmentSet (agent %u, slot %u): No valid case for switch variable 'prop'", agent, first);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        EquipSlot(msg, agent, first + i, items[i]);
}

// ---- hints, rewards, records ----------------------------------------------------------------

void CharCliHintShow(uint32_t hint, const char16_t* data, uint32_t seconds, uint32_t a, uint32_t b) {
    // The bit is kept for hints the client raises itself, so an id from the server that carries it
    // is refused before the text is looked at.
    if (hint & CHAR_CLI_HINT_ID_BIT_CLIENT) {
        LogMsg(2, u"CharCli: HintShow (hint 0x%08X): HINT_ID_BIT_CLIENT from the server", hint);
        return;
    }
    if (!CharCliCodedFromServer(u"HintShow", data))
        return;
    // The duration is turned into milliseconds with half a second added: 3 seconds become 3500. It
    // sits between a and b in the payload, so the field order differs from the parameter order.
    const CharCliHint payload = {hint, data, a, seconds * 1000 + 500, b};
    SrvBroadcast(0x100000DF, &payload);
}

void CharCliRewardBroadcast(uint32_t uiMsg, uint32_t a, uint32_t b, uint32_t c) {
    CharCliReward items[2] = {};
    // The last two values change places: c goes before b in the reward item.
    items[0] = {4, a, c, b};
    // Three zeros mean no reward, sent as count 0 with a null list instead of one entry full of
    // zeros. Receivers must go by the count.
    const bool none = !a && !b && !c;
    const CharCliRewardList payload = {0, none ? 0u : 1u, none ? nullptr : items, 0, 0};
    SrvBroadcast(uiMsg, &payload);
}

void CharCliMissionNonMedal(uint32_t gained, uint32_t held, uint32_t a, uint32_t b, uint32_t c) {
    CharCliReward items[2] = {};
    items[0] = {4, a, c, b};
    // Unlike CharCliRewardBroadcast, b alone does not make a reward: with a and c zero the list is
    // empty whatever b holds.
    const bool none = !a && !c;
    // Only the two low bits of held and gained are passed on, held first. A gained value of 5
    // arrives as 1.
    const CharCliRewardList payload = {0, none ? 0u : 1u, none ? nullptr : items, held & 3, gained & 3};
    SrvBroadcast(0x10000153, &payload);
}

void CharCliRecords119(uint32_t a, uint32_t count, const uint32_t (*items)[5]) {
    // Each item of 5 words is spread over a record of 30. The vector starts zeroed, so the words
    // not written below are 0. It must outlive the broadcast, as the payload points into it.
    std::vector<uint32_t> records((size_t)count * 30);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t* r = &records[(size_t)i * 30];
        r[0] = items[i][0];
        r[1] = 0;
        r[2] = 20;
        r[3] = items[i][1];
        r[4] = 0;
        r[5] = items[i][2];
        r[6] = items[i][3];
        // The fifth word serves as a yes or no: any nonzero value becomes 2. An item {7, 1, 2, 3,
        // 1} gives word 0 = 7, word 2 = 20, word 3 = 1, word 5 = 2, word 6 = 3 and word 8 = 2.
        r[8] = items[i][4] ? 2 : 0;
    }
    const CharCliRecordsMsg payload = {a, count, count ? records.data() : nullptr};
    SrvBroadcast(0x100000B5, &payload);
}

// ---- accumulated lists (131 to 133, 211, 214, 215, 223, 224, 248) --------------------------

void CharCliAccumAppend(uint32_t which, uint32_t count, const uint32_t* values) {
    CharCliContext* c = CharCliGetContext();
    // There are two lists, so which must be 0 or 1; anything else is ignored without a log line.
    // Each list has its own mark, so overfilling one keeps the contents of the other.
    if (!c || which > 1)
        return;
    CappedAppend(c, &c->accumIntList[which], which ? CHAR_SPOILED_ACCUM1 : CHAR_SPOILED_ACCUM0, values, count,
                 which ? u"AccumAppend1" : u"AccumAppend0");
}

void CharCliAccumHand(uint32_t msg, uint32_t a) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    TArray<uint32_t>& l0 = c->accumIntList[0];
    TArray<uint32_t>& l1 = c->accumIntList[1];
    // Message 132 closes list 0 alone and leaves list 1 and its mark for a later message. The
    // others close both, and one spoiled list is enough to drop the pair.
    const uint32_t bits = msg == 132 ? CHAR_SPOILED_ACCUM0 : CHAR_SPOILED_ACCUM0 | CHAR_SPOILED_ACCUM1;
    if (TakeUnspoiled(c, bits, u"AccumHand")) {
        if (msg == 132) {
            const CharCliList1 payload = {a, l0.Count(), l0.Data()};
            SrvBroadcast(0x100000B6, &payload);
        } else if (msg == 133) {
            // The payload carries one count for both lists, so a receiver reads them in step.
            // Unequal lengths would send it past the end of the shorter one.
            if (l0.Count() != l1.Count()) {
                LogMsg(2, u"CharCli: AccumHand (msg 133, counts %u and %u): lists of unequal length", l0.Count(),
                       l1.Count());
            } else {
                const CharCliList2 payload = {a, l0.Count(), l0.Data(), l1.Data()};
                SrvBroadcast(0x100000B7, &payload);
            }
        } else if (msg == 211) {
            // List 1 comes first in this payload, the reverse of the other messages, and the word
            // a is not passed on.
            const CharCliListSwap payload = {l1.Count(), l1.Data(), l0.Count(), l0.Data()};
            SrvBroadcast(0x10000052, &payload);
        } else {
            const CharCliListPayload payload = {a, l0.Count(), l0.Data(), l1.Count(), l1.Data()};
            SrvBroadcast(0x100000B8, &payload);
        }
    }
    // Emptied whether or not anything was sent, so a refused message cannot mix its values into
    // the next one. It comes after the broadcast because the payloads point into the lists.
    ArrayClear(&l0);
    if (msg != 132)
        ArrayClear(&l1);
}

// ---- dialogue (194 to 204) ----------------------------------------------------------------

void CharCliDialogAgent(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (c->playerControlledChar)
        CharCliFaceAgent(c->playerControlledChar, agent);
    // Remembers the partner for the dialogue messages that follow. The fresh mark tells the first
    // one sent that the partner was just set; CharCliDialog takes it back after that.
    c->dialogAgent = agent;
    c->dialogAgentFresh = 1;
}

void CharCliDialog(uint32_t msg, uint32_t kind, uint32_t b, uint32_t cWord, uint32_t d, const uint32_t* values,
                   uint32_t count, const char16_t* text) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    TArray<uint32_t>& list = c->accumIntList[0];
    // All the payloads share this head and go out under one message id, so a receiver has to tell
    // their shape from the kind in the head. The third word starts at 0 and is filled by messages
    // 194 and 198 alone.
    const CharCliDialogHead head = {kind, c->dialogAgent, 0, c->dialogAgentFresh};
    bool sent = true;
    switch (msg) {
        case 194: {
            CharCliDialogWords payload = {head, 0, 0, 0};
            payload.head.w2 = b;
            SrvBroadcast(UI_MSG_CHAR_DIALOG, &payload);
            break;
        }
        case 196:
            if (!TakeUnspoiled(c, CHAR_SPOILED_ACCUM0, u"Dialog196")) {
                sent = false;
            } else if (!list.Count()) {
                LogMsg(2, u"CharCli: Dialog (msg 196, kind %u): context->accumIntList[0].Count() >= 1", kind);
                sent = false;
            } else {
                // The first collected value is split off into the last field and the rest form the
                // list. With {9, 4, 5} collected, 9 goes alone and the list is {4, 5} with count
                // 2. This is why an empty list is refused above.
                const CharCliDialogText payload = {head, 1.0f, list.Count() - 1, list.Data() + 1, text, list.Data()[0]};
                SrvBroadcast(UI_MSG_CHAR_DIALOG, &payload);
            }
            ArrayClear(&list);
            break;
        case 198: {
            // This list comes with the message itself, so the accumulator is neither used nor
            // cleared.
            CharCliDialogList payload = {head, count, values};
            payload.head.w2 = b;
            SrvBroadcast(UI_MSG_CHAR_DIALOG, &payload);
            break;
        }
        case 199:
        case 200: {
            // Message 200 has no second word, so cWord is replaced by 0 instead of being passed
            // on.
            const CharCliDialogWords payload = {head, b, msg == 199 ? cWord : 0, 0};
            SrvBroadcast(UI_MSG_CHAR_DIALOG, &payload);
            break;
        }
        case 201:
            if (TakeUnspoiled(c, CHAR_SPOILED_ACCUM0, u"Dialog201")) {
                float real;
                // Copies the bits of b rather than converting its value: 0x3F800000 becomes 1.0,
                // where a cast would give about a thousand million.
                memcpy(&real, &b, 4);
                const CharCliDialogReal payload = {head, real, list.Count(), list.Data()};
                SrvBroadcast(UI_MSG_CHAR_DIALOG, &payload);
            } else {
                sent = false;
            }
            ArrayClear(&list);
            break;
        case 202:
            // Kind is tested first, so for kinds other than 10 TakeUnspoiled does not run. The
            // else branch therefore clears the mark itself, to leave the accumulator usable either
            // way.
            if (kind == 10 && TakeUnspoiled(c, CHAR_SPOILED_ACCUM0, u"Dialog202")) {
                std::vector<uint32_t> pairs(2 * (size_t)list.Count());
                for (uint32_t i = 0; i < list.Count(); ++i) {
                    // Splits a value into its low 31 bits and its top bit: 0x80000005 becomes the
                    // pair 5, 1. The count sent is the number of pairs, half the number of words.
                    pairs[2 * i] = list.Data()[i] & 0x7FFFFFFF;
                    pairs[2 * i + 1] = list.Data()[i] >> 31;
                }
                const CharCliDialogList payload = {head, list.Count(), pairs.empty() ? nullptr : pairs.data()};
                SrvBroadcast(UI_MSG_CHAR_DIALOG, &payload);
            } else {
                c->spoiled &= ~CHAR_SPOILED_ACCUM0;
                sent = false;
            }
            ArrayClear(&list);
            break;
        case 204:
            // Two kinds are accepted, and d has a meaning for kind 12 only; for 13 it is sent as
            // 0.
            if (kind == 12 || kind == 13) {
                const CharCliDialogWords payload = {head, b, cWord, kind == 12 ? d : 0};
                SrvBroadcast(UI_MSG_CHAR_DIALOG, &payload);
            } else {
                sent = false;
            }
            break;
        default:
            sent = false;
            break;
    }
    // The fresh mark is used up only by a dialogue that went out. After a dropped message it stays
    // set, so the next one still reports the new partner.
    if (sent)
        c->dialogAgentFresh = 0;
}

// ---- sounds and files (105, 167) ------------------------------------------------------------

void CharCliSoundAt(const CharCliPoint& point, uint32_t file) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    static FileIdGate s_gate{"CharCli: SoundAt"};
    if (!FileIdAccept(&s_gate, file))
        return;
    const MapPoint at = {point.x, point.y, point.plane, 0};
    // The message has no height, so it is taken from the map at that point and plane.
    const float position[3] = {point.x, point.y, MapGetAltitude(at, 1.0f)};
    char16_t path[16];
    FileIdToPath(path, file);
    HSound sound = SndPlay3d(path, 1, position, 0.0f);
    // Nothing was started, so there is no handle to keep, and the list is left unpruned until the
    // next sound that starts.
    if (!sound)
        return;
    // Sounds that ended are let go here, so a long stay on one server keeps only the
    // ones still playing for the reset to stop.
    unsigned kept = 0;
    // Compacts the list in place: kept is never ahead of the read position, so no unread handle is
    // overwritten. With three handles and the second one ended, the first and third move to places
    // 0 and 1, the second is closed and kept ends at 2.
    for (HSound held : c->soundHandles) {
        if (SndIsActive(held))
            c->soundHandles.Data()[kept++] = held;
        else
            HandleClose(held);
    }
    // Cuts off the stale tail before the new sound is added. Those places repeat handles already
    // moved or closed, and a later pass would handle them twice.
    ArraySetCount(&c->soundHandles, kept);
    ArrayAdd(&c->soundHandles, sound);
}

void CharCliRequestFile(uint32_t file) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    static FileIdGate s_gate{"CharCli: RequestFile"};
    if (!FileIdAccept(&s_gate, file))
        return;
    unsigned index;
    // A file is requested at most once while its id stays in the list; repeats end here. When the
    // id is absent the search leaves the insertion place in index, which keeps the list sorted for
    // the next search.
    if (ArrayFindSorted(&c->requestedFileIds, file, &index))
        return;
    ArrayInsertAt(&c->requestedFileIds, file, index);
    DownloadRequestFiles(1, &file, 20);
}

// ---- stats (232, 237) ------------------------------------------------------------------------

namespace {

CharCliDeferProc s_defer; // null: the agent views' deferred-call queue

// Each stat is a pair: [0] takes deltas at once, [1] is the value last reported. This carries the
// first over to the second. A gain and an equal loss before the flush cancel out and nothing is
// broadcast.
void StatFlush(void*) {
    CharCliContext* c = CharCliGetContext();
    // A reset between the delta and this call took the pending flush with it.
    if (!c || !c->pendingStat)
        return;
    // Cleared before any broadcast, so a delta caused by a listener queues a new flush instead of
    // being left without one.
    c->pendingStat = 0;
    bool noted[CHAR_STATS] = {};
    // All values are made current before the first broadcast. A listener that reads another stat
    // through CharCliStatGet during the second loop therefore gets the new value, not a mix of old
    // and new.
    for (uint32_t i = 0; i < CHAR_STATS; ++i)
        if (c->stat[i][0] != c->stat[i][1]) {
            c->stat[i][1] = c->stat[i][0];
            noted[i] = true;
        }
    for (uint32_t i = 0; i < CHAR_STATS; ++i) {
        if (!noted[i])
            continue;
        SrvBroadcastValue(UI_MSG_CHAR_STAT_CHANGED, i);
        if (i == 9) {
            const uint32_t v = c->stat[i][1];
            // The second number depends on the new value of stat 9: up to 10 gives 5, 11 to 15
            // gives 10, and 16 or more gives 15.
            const uint32_t tier = v < 11 ? 5 : v < 16 ? 10 : 15;
            CommCliPostChat(10,
                            TextMakeCodedParams(kStatChatString, {TextParamNumber(1, v), TextParamNumber(2, tier)}));
        }
    }
}

} // namespace

void CharCliStatsSet(const uint32_t values[CHAR_STATS]) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    for (uint32_t i = 0; i < CHAR_STATS; ++i) {
        const uint32_t old = c->stat[i][1];
        // Both halves of the pair are set, so a flush still waiting from an earlier delta finds no
        // difference and does not report these values again.
        c->stat[i][0] = c->stat[i][1] = values[i];
        // A stat that was 0 is filled without a broadcast, so the first full set is silent. Later
        // sets report just the stats that differ.
        if (old && old != values[i])
            SrvBroadcastValue(UI_MSG_CHAR_STAT_CHANGED, i);
    }
}

void CharCliStatDelta(uint32_t stat, uint32_t delta) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (stat >= CHAR_STATS) {
        LogMsg(2, u"CharCli: StatDelta (stat %u, delta %d): stat < CHAR_STATS", stat, (int32_t)delta);
        return;
    }
    // The delta is signed but carried unsigned; the addition wraps, so 0xFFFFFFFF lowers the value
    // by 1. The reported half stays as it is until StatFlush.
    c->stat[stat][0] += delta;
    // The gain is passed to the agent's view at once, without waiting for the flush. Losses are
    // not passed on, and neither is anything while there is no controlled character.
    if (c->playerControlledChar && (int32_t)delta >= 0) {
        const uint32_t agent = c->playerControlledChar->m_agent;
        if (stat == 0) {
            CharCliSeamRecord("AvGain(%u, %u)", agent, delta);
            AvCharStatGain(agent, delta);
        } else if (stat == 1 || stat == 3 || stat == 5 || stat == 11) {
            // Four stats map to the view's kinds: 1 to 0, 3 to 1, 5 to 3 and 11 to 2. The order is
            // not ascending, so keep the pairs together when changing it.
            const uint32_t kind = stat == 1 ? 0u : stat == 3 ? 1u : stat == 5 ? 3u : 2u;
            CharCliSeamRecord("AvGainKind(%u, %u, %u)", agent, kind, delta);
            AvCharStatGainK(agent, kind, delta);
        }
    }
    // One flush serves any number of deltas. The mark is set before the call is queued because
    // StatFlush does nothing without it, which matters if the queue runs the call immediately.
    if (!c->pendingStat) {
        c->pendingStat = 1;
        if (s_defer)
            s_defer(StatFlush, nullptr);
        else
            AvCharDeferUntilIdle(StatFlush, nullptr);
    }
}

void CharCliSetDeferForTests(CharCliDeferProc defer) {
    s_defer = defer;
}

// Uses the same queue as the stat flush, so a test that replaces it controls both kinds of
// deferred call.
void CharCliDeferCall(void (*proc)(void*), void* value) {
    if (s_defer)
        s_defer(proc, value);
    else
        AvCharDeferUntilIdle(proc, value);
}

uint32_t CharCliStatGet(uint32_t stat) {
    const CharCliContext* c = CharCliGetContext();
    ASSERTMSG(stat < CHAR_STATS, "stat < arrsize(context->stat)");
    // Gives the reported half of the pair, so a delta shows up here only once the flush has run.
    // Without a context the answer is 0.
    return c && stat < CHAR_STATS ? c->stat[stat][1] : 0;
}

void CharCliPlayerFlagsMerge(uint32_t flags, uint32_t mask) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // Clears the bits of mask and then sets those of flags. With old flags 0110, mask 0011 and
    // flags 0001, 0100 is kept and the result is 0101. Bits of flags outside the mask are set too.
    c->playerFlags = flags | (c->playerFlags & ~mask);
    const uint32_t payload[2] = {mask, c->playerFlags};
    SrvBroadcast(0x1000006B, payload);
}

// ---- titles (242, 244, 245, 249, 250) -----------------------------------------------------

void CharCliTitleTierSet(uint32_t index, uint32_t a, uint32_t b, const char16_t* name) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // Checked before the array grows to fit, since the index decides how much is allocated.
    if (index >= CHAR_TITLE_TIER_LIMIT) {
        LogMsg(2, u"CharCli: TitleTierSet (index %u): index out of range", index);
        return;
    }
    if (!CharCliCodedFromServer(u"TitleTierSet", name))
        return;
    if (c->titleTierArray.Count() <= index) {
        const unsigned old = c->titleTierArray.Count();
        ArraySetCount(&c->titleTierArray, index + 1);
        // Entries added by the growth are zeroed so that their name pointers are null. SrvSetText
        // would otherwise free garbage. Going from 2 entries to index 5 clears 5 + 1 - 2 = 4
        // entries.
        memset(c->titleTierArray.Data() + old, 0, (index + 1 - old) * sizeof(CharCliTitleTier));
    }
    // The reference is taken after the resize, because growing may move the entries.
    CharCliTitleTier& tier = c->titleTierArray.Data()[index];
    tier.flags = a;
    tier.value = b;
    SrvSetText(&tier.name, name);
}

void CharCliTitleSet(uint32_t title, const uint32_t words[8], const char16_t* name, const char16_t* text) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (title >= CHAR_TITLE_ID_LIMIT) {
        LogMsg(2, u"CharCli: TitleSet (title %u): title id out of range", title);
        return;
    }
    // Both texts are checked before the array grows or a field changes, so a title is replaced as
    // a whole or not at all.
    if (!CharCliCodedFromServer(u"TitleSet", name) || !CharCliCodedFromServer(u"TitleSet", text))
        return;
    if (c->titleArray.Count() <= title) {
        const unsigned old = c->titleArray.Count();
        ArraySetCount(&c->titleArray, title + 1);
        // As with the tiers, new entries need null name and text pointers before SrvSetText sees
        // them. Titles skipped over stay nameless, which marks them as not yet set.
        memset(c->titleArray.Data() + old, 0, (title + 1 - old) * sizeof(CharCliTitle));
    }
    CharCliTitle& record = c->titleArray.Data()[title];
    memcpy(record.words, words, sizeof(record.words));
    SrvSetText(&record.name, name);
    SrvSetText(&record.text, text);
    SrvBroadcastValue(0x10000065, title);
}

void CharCliTitleSetValue(uint32_t title, uint32_t value) {
    CharCliContext* c = CharCliGetContext();
    // A title that was not set, or was set without a name, is ignored silently; this message does
    // not create one.
    if (!c || title >= c->titleArray.Count() || SrvEmpty(c->titleArray.Data()[title].name))
        return;
    // Word 1 of the title's eight is the one this message updates; the others keep what
    // CharCliTitleSet stored.
    c->titleArray.Data()[title].words[1] = value;
    SrvBroadcastValue(0x10000065, title);
}

void CharCliTitleBitSet(uint32_t bit, uint32_t a, uint32_t b) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    BitArraySetBit(&c->titleBits, bit);
    CharCliReward items[2] = {};
    // The third word is fixed at 0 here, and the reward is sent even when a and b are 0, unlike in
    // CharCliRewardBroadcast.
    items[0] = {4, a, 0, b};
    const CharCliRewardList payload = {0, 1, items, 0, 0};
    SrvBroadcast(0x10000154, &payload);
}

// ---- per-agent values (146, 247) ---------------------------------------------------------

void CharCliAgentValueSet(uint32_t agent, uint32_t value) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    bool found = false;
    // Updating in place keeps one entry per agent, which CharCliAgentForget depends on when it
    // stops at the first match.
    for (CharCliAgentValue& entry : c->agentValueList)
        if (entry.agent == agent) {
            entry.value = value;
            found = true;
            break;
        }
    if (!found) {
        // The limit applies to new agents only; an agent already listed can still be updated when
        // the list is full.
        if (c->agentValueList.Count() >= AGENT_ID_LIMIT) {
            LogMsg(2, u"CharCli: AgentValueSet (agent %u): list full", agent);
            return;
        }
        ArrayAdd(&c->agentValueList, CharCliAgentValue{agent, value});
    }
    const uint32_t payload[2] = {agent, value};
    SrvBroadcast(0x10000046, payload);
}

void CharCliAgentForget(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // Each store that keeps something per agent is told to drop it, so that an agent number used
    // again does not inherit old state. A new per-agent store needs its call here.
    AttribStateRemove(agent);
    BuffForget(agent);
    HeroForget(agent);
    PetForget(agent);
    CharCliProfessionForget(agent);
    SkillForget(agent);
    TArray<CharCliAgentValue>& list = c->agentValueList;
    for (unsigned i = 0; i < list.Count(); ++i)
        if (list.Data()[i].agent == agent) {
            // The last entry fills the gap, so the list has no lasting order: removing B from {A,
            // B, C, D} leaves {A, D, C}. For the last entry it is a harmless copy onto itself.
            list.Data()[i] = list.Data()[list.Count() - 1];
            ArraySetCount(&list, list.Count() - 1);
            break;
        }
}

// ---- quest-log text lists (170, 184 to 188) -----------------------------------------------

void CharCliTextValueAdd(const char16_t* text, uint32_t value) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (c->textValueList.Count() >= CHAR_CLI_ACCUM_CAP) {
        LogMsg(2, u"CharCli: TextValueAdd (value %u): list full", value);
        return;
    }
    // The list keeps its own copy of the text, freed by messages 170 and 185. Equal texts or
    // values are not merged.
    ArrayAdd(&c->textValueList, CharCliTextValue{value, StrDup(text)});
    const CharCliTextValueMsg payload = {text, value};
    SrvBroadcast(0x10000147, &payload);
}

void CharCliQuestLogAdd(uint32_t id, uint32_t flags, const char16_t* text) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    unsigned index;
    // The id is the sort key and stays unique. An id already present keeps its first text and
    // flags, and nothing is broadcast.
    if (ArrayFindSorted(&c->questLogSortArray, id, &index))
        return;
    CharCliQuestLogEntry* entry = ArrayInsertAt(&c->questLogSortArray, id, index);
    entry->text = StrDup(text);
    entry->flags = flags;
    const CharCliQuestLogMsg payload = {id, text, flags};
    SrvBroadcast(0x10000155, &payload);
}

void CharCliQuestLogDone(uint32_t id) {
    CharCliContext* c = CharCliGetContext();
    unsigned index;
    CharCliQuestLogEntry* entry = c ? ArrayFindSorted(&c->questLogSortArray, id, &index) : nullptr;
    if (!entry)
        return;
    // Sets bit 1 and keeps the other flags. Repeating the message changes nothing but broadcasts
    // again.
    entry->flags |= 2;
    const uint32_t payload[1] = {id};
    SrvBroadcast(0x10000156, payload);
}

void CharCliQuestLogAppend(uint32_t id, const char16_t* text) {
    CharCliContext* c = CharCliGetContext();
    unsigned index;
    CharCliQuestLogEntry* entry = c ? ArrayFindSorted(&c->questLogSortArray, id, &index) : nullptr;
    if (!entry)
        return;
    const uint32_t have = StrLen(entry->text), add = StrLen(text);
    // The limit counts the terminator too, and the 64-bit sum cannot wrap. A text that would pass
    // it is left whole at its old length; nothing is cut short.
    if ((uint64_t)have + add + 1 > CHAR_CLI_ACCUM_CAP) {
        LogMsg(2, u"CharCli: QuestLogAppend (id %u, units %u): text full", id, have + add);
        return;
    }
    char16_t* joined = (char16_t*)MemAlloc(((size_t)have + add + 1) * sizeof(char16_t), 0, __FILE__, __LINE__);
    memcpy(joined, entry->text, have * sizeof(char16_t));
    // Copies one unit more than add to bring the terminator along. With 5 units present and 3
    // added, 9 are allocated and this copies 4 of them.
    memcpy(joined + have, text, ((size_t)add + 1) * sizeof(char16_t));
    // Freed only after its units were copied into the new block, and before the entry's pointer is
    // replaced.
    MemFree(entry->text);
    entry->text = joined;
    const uint32_t payload[1] = {id};
    SrvBroadcast(0x10000157, payload);
}

// ---- mission rewards and scores (150, 151, 190, 192, 193) --------------------------------

void CharCliMissionRewardAdd(uint32_t kind, uint32_t a, uint32_t b, uint32_t cWord) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    const CharCliRewardItem item = {kind, a, b, cWord};
    CappedAppend(c, &c->missionRewardList, CHAR_SPOILED_REWARD, &item, 1, u"MissionRewardAdd");
}

void CharCliMissionMedal(uint32_t medal, const char16_t* text) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (TakeUnspoiled(c, CHAR_SPOILED_REWARD, u"MissionMedal")) {
        static_assert(sizeof(CharCliRewardItem) == sizeof(CharCliReward), "reward items keep four words");
        const uint32_t count = c->missionRewardList.Count();
        // The list is passed without conversion under another type, which is why the sizes are
        // compared above. The order of the words in the two types must match as well.
        const CharCliMedal payload = {text, count, count ? (const CharCliReward*)c->missionRewardList.Data() : nullptr,
                                      medal};
        SrvBroadcast(0x10000152, &payload);
    }
    // Emptied even if the list was dropped, so the rewards of one mission do not show up in the
    // next.
    ArrayClear(&c->missionRewardList);
}

void CharCliScoreAppend(uint32_t count, const uint32_t* values) {
    CharCliContext* c = CharCliGetContext();
    if (c)
        CappedAppend(c, &c->pendingScoreList, CHAR_SPOILED_SCORE, values, count, u"ScoreAppend");
}

// The word slices means different things: for message 192 it is how many slices the values cover,
// for 193 the index of the one being added.
void CharCliScoreClose(uint32_t msg, uint32_t slices, uint32_t mask) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (TakeUnspoiled(c, CHAR_SPOILED_SCORE, msg == 192 ? u"ScoreSetAll" : u"ScoreAddSlice")) {
        if (msg == 192) {
            // Listeners are told only when the store took the values; after a refusal the old
            // series stays and no window redraws.
            if (ScoreSetAll(slices, mask, c->pendingScoreList.Count(), c->pendingScoreList.Data()))
                FrameBroadcastMessage(0x10000159, nullptr, nullptr);
        } else if (ScoreAddSlice(slices, mask, c->pendingScoreList.Count(), c->pendingScoreList.Data())) {
            // Sends the count after the addition: adding slice 4 reports 5.
            const uint32_t payload[1] = {ScoreGetSliceCount()};
            SrvBroadcast(0x1000015A, payload);
        }
    }
    ArrayClear(&c->pendingScoreList);
}

// ---- plain words and broadcasts -------------------------------------------------------------

void CharCliPrefsLoad(uint32_t bytes, const void* data) {
    // Without preferences the block is dropped silently; it is not kept for later.
    if (PrefIsInitialized())
        PrefLoadCharacter(bytes, data);
}

void CharCliServerFlags(uint32_t msg, uint32_t a, uint32_t b) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    switch (msg) {
        case 90:
            c->clientFlags = a;
            break;
        case 111: {
            c->formationMode = a;
            const uint32_t payload[1] = {a};
            SrvBroadcast(0x10000035, payload);
            break;
        }
        case 112: {
            unsigned index;
            // A number at or past the limit, or an agent already in the roster, is ignored with no
            // broadcast, so listeners hear of each addition once.
            if (a >= AGENT_ID_LIMIT || ArrayFindSorted(&c->agentRosterSet, a, &index))
                break;
            CharCliRosterAdd(a);
            const uint32_t payload[1] = {a};
            SrvBroadcast(0x10000036, payload);
            break;
        }
        case 123:
            c->serverUiValue = a;
            break;
        case 124:
            c->serverValue124 = a;
            break;
        case 170:
            // The entries own their texts, so these are freed before ArrayClear forgets the
            // pointers.
            for (CharCliTextValue& entry : c->textValueList)
                if (entry.text)
                    MemFree(entry.text);
            ArrayClear(&c->textValueList);
            for (CharCliQuestLogEntry& entry : c->questLogSortArray)
                if (entry.text)
                    MemFree(entry.text);
            ArrayClear(&c->questLogSortArray);
            // Infinity equals no real coordinate, so after this reset the stored position cannot
            // be mistaken for where the character stands.
            c->lastSentPos = CharCliMapPoint{kSrvInf, kSrvInf, 0, 0};
            FrameBroadcastMessage(0x10000013, nullptr, nullptr);
            break;
        case 185:
            // Clears the text values alone; the quest log survives, unlike in message 170.
            for (CharCliTextValue& entry : c->textValueList)
                if (entry.text)
                    MemFree(entry.text);
            ArrayClear(&c->textValueList);
            FrameBroadcastMessage(0x10000148, nullptr, nullptr);
            break;
        case 189:
            if (a)
                CharCliSeamRecord("AvCharRebuildModel(%u)", a);
            // Listeners hear of this only when the agent is the controlled one; 0 means no agent.
            if (a && a == CharCliAgentGetControlled())
                SrvBroadcastValue(0x10000007, a);
            break;
        case 222:
            // A program without preferences (a tool's, a fuzz target's) has none to set.
            if (PrefIsInitialized()) {
                PrefSetValue(34, b);
                PrefSetValue(35, 20);
                for (unsigned flag = 73; flag <= 77; ++flag)
                    PrefSetFlag(flag, 1);
            }
            // Both broadcasts go out whether or not preferences exist: b travels as the bare
            // value, a inside a payload.
            SrvBroadcastValue(0x10000061, b);
            {
                const uint32_t payload[1] = {a};
                SrvBroadcast(0x1000005E, payload);
            }
            break;
        case 233:
        case 234:
        case 235:
        case 236:
            // The four messages map to places 0 to 3 and to consecutive broadcast ids: 235 fills
            // place 2 and sends 0x10000069. The broadcast carries no value, so it must follow the
            // store for a listener to read the new one.
            c->faction[msg - 233] = a;
            FrameBroadcastMessage(0x10000067 + (msg - 233), nullptr, nullptr);
            break;
        case 251: {
            c->effectsBarValue[0] = a;
            c->effectsBarValue[1] = b;
            const uint32_t payload[2] = {a, b};
            SrvBroadcast(0x1000006C, payload);
            break;
        }
        default:
            break;
    }
}
