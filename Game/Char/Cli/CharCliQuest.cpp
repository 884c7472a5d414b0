// CharCliQuest: the player's quest log, the map markers the server places, the
// completion state of every mission in both mission modes and the designated point,
// with the getters the quest log, map, compass and location windows read them through.
//
// Server data never ends the process: a quest message for a quest the log does not hold
// is logged ("ptr") and changes nothing; a marker message for a free slot changes
// nothing; ids past their bounds are logged and refused. Quests and markers live until
// the character reset; finished-quest bits and completion sets outlast it.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Game/Party/Cli/PartyCli.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Infinity marks a missing position, since 0 is an ordinary map coordinate. QuestHasMarker tests
// against it.
constexpr float kQuestInf = std::numeric_limits<float>::infinity();
const CharCliMapPoint kNoMarker = {kQuestInf, kQuestInf, 0, 0};

void QuestBroadcast(uint32_t id, const void* payload) {
    FrameBroadcastMessage(id, payload, nullptr);
}

// Texts of at most one unit's room (empty ones) are kept as null.
char16_t* QuestDup(const char16_t* text) {
    return text && *text ? StrDup(text) : nullptr;
}

// The old text is freed before the new one is copied, so text must not point into the string the
// slot already holds. Each slot owns its copy.
void QuestSetText(char16_t** slot, const char16_t* text) {
    if (*slot)
        MemFree(*slot);
    *slot = QuestDup(text);
}

// Each slot is left null as well as freed, so a second call on the same record does nothing.
void QuestFreeTexts(CharCliQuest* quest) {
    for (char16_t** text : {&quest->name, &quest->text2, &quest->text3, &quest->desc1, &quest->desc2})
        QuestSetText(text, nullptr);
}

// Lets the getters hand out a text that is never null. A kept text still belongs to its record and
// dies when that text is replaced or the record is removed.
const char16_t* QuestShown(const char16_t* text) {
    return text ? text : u"";
}

// The flags count only for a new record; a quest already held comes back untouched. The returned
// pointer leads into the sorted array, so use it before quests are added or removed.
CharCliQuest* QuestFindOrInsert(CharCliContext* c, uint32_t id, uint32_t flags) {
    unsigned index;
    if (CharCliQuest* quest = ArrayFindSorted(&c->challengeSortArray, id, &index))
        return quest;
    CharCliQuest* quest = ArrayInsertAt(&c->challengeSortArray, id, index);
    *quest = CharCliQuest{};
    // The blank record has just overwritten everything, so the id the array is sorted by has to be
    // written back before any other search.
    quest->id = id;
    quest->flags = flags;
    quest->marker = kNoMarker;
    quest->mission = CHAR_QUEST_NO_MISSION;
    return quest;
}

// The payload is a copy of the fields as they stand now, so callers finish changing the quest
// before they tell the windows.
void QuestTell(uint32_t uiMsg, const CharCliQuest* quest) {
    const CharCliQuestMsg payload = {quest->id,           quest->marker.x,     quest->marker.y, quest->marker.plane,
                                     quest->marker.pathHint, quest->mission, quest->flags};
    QuestBroadcast(uiMsg, &payload);
}

// Null means stop. Only a missing quest is logged; without a context the call is silent, because
// there is no log to be out of step with.
CharCliQuest* QuestOrLog(CharCliContext* c, const char16_t* operation, uint32_t id) {
    CharCliQuest* quest = c ? CharCliQuestFind(c, id) : nullptr;
    if (!quest && c)
        LogMsg(2, u"CharCli: %s (quest %u): ptr", operation, id);
    return quest;
}

// One finite coordinate is enough to count as a marker; only a pair of infinities, as in
// kNoMarker, means there is none.
bool QuestHasMarker(const CharCliQuest* quest) {
    return quest->marker.x != kQuestInf || quest->marker.y != kQuestInf;
}

// A marker's id is also its index. Ids past the end and free slots, whose id is 0, both give null,
// so callers need one test only.
CharCliMarker* MarkerSlot(CharCliContext* c, uint32_t marker) {
    if (!c || marker >= c->markerArray.Count())
        return nullptr;
    CharCliMarker* slot = &c->markerArray.Data()[marker];
    return slot->id ? slot : nullptr;
}

// The slot is blanked but stays in the array, because removing it would shift the later markers
// away from their own indices.
void MarkerFree(CharCliMarker* slot) {
    if (slot->name)
        MemFree((void*)slot->name);
    *slot = CharCliMarker{};
}

// The count is in words of 32 bits, so the word has to exist before the bit is tested: bit 70 lies
// in word 2 and needs at least 3 words. A bit past the end reads as 0.
uint32_t BitOf(const TBitArray* bits, uint32_t bit) {
    return bit / 32 < bits->Count() && BitArrayTestBit(bits, bit) ? 1 : 0;
}

void SetOrClear(TBitArray* bits, uint32_t bit, bool set) {
    if (set)
        BitArraySetBit(bits, bit);
    else
        BitArrayClearBit(bits, bit);
}

// The words are not copied: the pointer shows the live set and should be read before that set
// changes. wordCount may be null.
const uint32_t* Words(const TBitArray* bits, uint32_t* wordCount) {
    if (wordCount)
        *wordCount = bits->Count();
    return bits->Data();
}

// An empty set for BitsOf to point at while there is no context, so that the word getters need no
// case of their own.
TBitArray s_noBits;

const TBitArray* BitsOf(TBitArray CharCliContext::*member) {
    const CharCliContext* c = CharCliGetContext();
    return c ? &(c->*member) : &s_noBits;
}

} // namespace

// The context must not be null here; callers test it first. A quest that is not in the log gives
// null.
CharCliQuest* CharCliQuestFind(CharCliContext* c, uint32_t quest) {
    unsigned index;
    return ArrayFindSorted(&c->challengeSortArray, quest, &index);
}

// The texts and names go before the arrays are cleared, since the records hold the only pointers
// to them.
void CharCliQuestReset(CharCliContext* c) {
    for (CharCliQuest& quest : c->challengeSortArray)
        QuestFreeTexts(&quest);
    ArrayClear(&c->challengeSortArray);
    for (CharCliMarker& marker : c->markerArray)
        MarkerFree(&marker);
    ArrayClear(&c->markerArray);
}

// ---- quest messages ----------------------------------------------------------------------------
void CharCliQuestAdd(uint32_t id, const CharCliPoint& point, uint32_t mission, uint32_t flags, const char16_t* name,
                     const char16_t* text2, const char16_t* text3, uint32_t value) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // A quest the log already holds keeps its own flags (its description may have arrived).
    CharCliQuest* quest = QuestFindOrInsert(c, id, flags);
    QuestSetText(&quest->name, name);
    QuestSetText(&quest->text2, text2);
    QuestSetText(&quest->text3, text3);
    quest->marker = CharCliMapPoint{point.x, point.y, point.plane, point.pathHint};
    quest->mission = mission;
    quest->value = value;
    // Each quest added with a marker becomes the active one, even when the log already held it.
    // CharCliQuestAddNoMarker leaves the active quest alone.
    c->activeQuest = id;
    QuestTell(UI_MSG_CHAR_QUEST_ADDED, quest);
}

void CharCliQuestAddNoMarker(uint32_t id, uint32_t flags, const char16_t* name, const char16_t* text2,
                             const char16_t* text3, uint32_t value) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // Only the description message may say that the description arrived.
    if (flags & CHAR_QUEST_FLAG_DESC_FILLED) {
        LogMsg(2, u"CharCli: QuestAddNoMarker (quest %u, flags 0x%x): description flag dropped", id, flags);
        // If the flag got through, CharCliQuestGetDesc would return true for a new quest and show
        // empty texts as its description.
        flags &= ~CHAR_QUEST_FLAG_DESC_FILLED;
    }
    CharCliQuest* quest = QuestFindOrInsert(c, id, flags);
    // A quest already held takes the new flags too, unlike in CharCliQuestAdd. Its description
    // flag is thereby cleared, and CharCliQuestGetDesc answers false until CharCliQuestSetDesc
    // runs again.
    quest->flags = flags;
    QuestSetText(&quest->name, name);
    QuestSetText(&quest->text2, text2);
    QuestSetText(&quest->text3, text3);
    quest->marker = kNoMarker;
    quest->mission = CHAR_QUEST_NO_MISSION;
    quest->value = value;
    QuestTell(UI_MSG_CHAR_QUEST_ADDED, quest);
}

void CharCliQuestSetDesc(uint32_t id, const char16_t* text1, const char16_t* text2) {
    CharCliQuest* quest = QuestOrLog(CharCliGetContext(), u"QuestSetDesc", id);
    if (!quest)
        return;
    // This flag opens the description to CharCliQuestGetDesc and CharCliQuestAppendDesc. It is
    // set, and both texts replaced, before the broadcast, so a window reading back at once finds
    // them.
    quest->flags |= CHAR_QUEST_FLAG_DESC_FILLED;
    QuestSetText(&quest->desc1, text1);
    QuestSetText(&quest->desc2, text2);
    QuestTell(UI_MSG_CHAR_QUEST_DESC, quest);
}

void CharCliQuestAppendDesc(uint32_t id, const char16_t* text) {
    CharCliQuest* quest = QuestOrLog(CharCliGetContext(), u"QuestAppendDesc", id);
    // A piece can only follow a first description. An unknown quest has been logged by QuestOrLog;
    // a quest still waiting for CharCliQuestSetDesc drops the piece silently.
    if (!quest || !(quest->flags & CHAR_QUEST_FLAG_DESC_FILLED))
        return;
    const uint32_t have = quest->desc2 ? StrLen(quest->desc2) : 0, add = text ? StrLen(text) : 0;
    // An empty piece changes no text, but the windows are still told.
    if (!add) {
        QuestTell(UI_MSG_CHAR_QUEST_DESC, quest);
        return;
    }
    // The sum is taken in 64 bits so that two large lengths cannot wrap round and pass the test.
    // The 1 is the terminator. A piece that does not fit is dropped whole and the old text stays.
    if ((uint64_t)have + add + 1 > CHAR_CLI_ACCUM_CAP) {
        LogMsg(2, u"CharCli: QuestAppendDesc (quest %u, units %u): text full", id, have + add);
        return;
    }
    char16_t* joined = (char16_t*)MemAlloc(((size_t)have + add + 1) * sizeof(char16_t), 0, __FILE__, __LINE__);
    if (have)
        memcpy(joined, quest->desc2, have * sizeof(char16_t));
    // Copying one unit more than add brings the terminator along. With 10 units held and 5 added,
    // the buffer has 16: 10 from the old text, then 6 from offset 10.
    memcpy(joined + have, text, ((size_t)add + 1) * sizeof(char16_t));
    if (quest->desc2)
        MemFree(quest->desc2);
    // The old text could be freed only after it had been copied into the joined one; from here the
    // quest owns the new buffer.
    quest->desc2 = joined;
    QuestTell(UI_MSG_CHAR_QUEST_DESC, quest);
}

void CharCliQuestMarker(uint32_t msg, uint32_t id, const CharCliPoint& point, uint32_t mission) {
    CharCliContext* c = CharCliGetContext();
    CharCliQuest* quest = QuestOrLog(c, msg == 76 ? u"QuestSetMarker" : msg == 80 ? u"QuestMoveMarker"
                                                                                 : u"QuestMakeActive",
                                     id);
    if (!quest)
        return;
    // The marker and mission are stored for every message; msg only decides what else changes and
    // which broadcast goes out. Anything other than 76 and 80 is treated as making the quest
    // active.
    quest->marker = CharCliMapPoint{point.x, point.y, point.plane, point.pathHint};
    quest->mission = mission;
    if (msg == 76) {
        quest->flags |= CHAR_QUEST_FLAG_MARKER_SET;
        QuestTell(UI_MSG_CHAR_QUEST_MARKER_SET, quest);
    } else if (msg == 80) {
        // A moved marker is announced only for the active quest. For another quest it is stored
        // silently and shows up once that quest is made active.
        if (c->activeQuest == id)
            QuestTell(UI_MSG_CHAR_QUEST_ACTIVE_MARKER, quest);
    } else {
        c->activeQuest = id;
        QuestTell(UI_MSG_CHAR_QUEST_MADE_ACTIVE, quest);
    }
}

void CharCliQuestRemove(uint32_t id) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    unsigned index;
    if (CharCliQuest* quest = ArrayFindSorted(&c->challengeSortArray, id, &index)) {
        // The texts must be freed before the move below overwrites the record, which holds the
        // only pointers to them.
        QuestFreeTexts(quest);
        CharCliQuest* data = c->challengeSortArray.Data();
        // Moves the records behind the gap down by one: with 5 quests and index 2, the last 2
        // move. The order by id is kept.
        memmove(data + index, data + index + 1, (c->challengeSortArray.Count() - index - 1) * sizeof(CharCliQuest));
        ArraySetCount(&c->challengeSortArray, c->challengeSortArray.Count() - 1);
        // An active id must not outlive its quest. 0 is one of the values CharCliQuestGetActive
        // reads as no active quest.
        if (c->activeQuest == id)
            c->activeQuest = 0;
    }
    // The windows forget the quest whether or not the log held it.
    const uint32_t payload[1] = {id};
    QuestBroadcast(UI_MSG_CHAR_QUEST_REMOVED, payload);
}

void CharCliQuestFinish(uint32_t id) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // Only an id below the limit gets a done bit, but the quest leaves the log in both cases.
    if (id < CHAR_QUEST_ID_LIMIT)
        BitArraySetBit(&c->questDoneBits, id);
    else
        LogMsg(2, u"CharCli: QuestFinish (quest %u): id past the done bits", id);
    CharCliQuestRemove(id);
}

// count is the number of 32-bit words in bits, not the number of quests.
void CharCliQuestSetDoneBits(uint32_t count, const uint32_t* bits) {
    CharCliContext* c = CharCliGetContext();
    if (c)
        ArrayAssign(&c->questDoneBits, bits, count);
}

// ---- the quest log's requests and getters ---------------------------------------------------------
uint32_t CharCliQuestSetActive(uint32_t id) {
    CharCliContext* c = CharCliGetContext();
    CharCliQuest* quest = c ? CharCliQuestFind(c, id) : nullptr;
    ASSERTMSG(quest, "ptr");
    if (!quest)
        return CHAR_REQUEST_ERR_COUNT;
    // The choice takes effect locally at once, without waiting for the server to confirm it.
    c->activeQuest = id;
    const bool marked = QuestHasMarker(quest);
    if (marked)
        QuestTell(UI_MSG_CHAR_QUEST_ACTIVE_MARKER, quest);
    // The request wants the opposite of marked: 1 tells the server that this quest has no marker
    // here, 0 that it has one. The result is that of the send.
    return CharCliQuestSetActiveRequest(id, marked ? 0 : 1);
}

// Start with the iterator at 0 and call until CHAR_QUEST_NONE. The iterator is a plain index, so
// removing quests on the way skips some: after index 2 is read and removed, the former index 3
// sits at 2 while the iterator is already 3.
uint32_t CharCliQuestEnum(uint32_t* iterator) {
    const CharCliContext* c = CharCliGetContext();
    if (!c || *iterator >= c->challengeSortArray.Count())
        return CHAR_QUEST_NONE;
    return c->challengeSortArray.Data()[(*iterator)++].id;
}

// The texts are borrowed from the quest, not copied. An unknown quest trips the assertion and,
// should that return, yields empty texts and no flags.
void CharCliQuestGetText(uint32_t id, CharCliQuestText* out) {
    CharCliContext* c = CharCliGetContext();
    const CharCliQuest* quest = c ? CharCliQuestFind(c, id) : nullptr;
    ASSERTMSG(quest, "ptr");
    if (!quest) {
        *out = CharCliQuestText{u"", u"", 0};
        return;
    }
    *out = CharCliQuestText{QuestShown(quest->name), QuestShown(quest->text2), quest->flags};
}

bool CharCliQuestGetDesc(uint32_t id, CharCliQuestDesc* out) {
    CharCliContext* c = CharCliGetContext();
    const CharCliQuest* quest = c ? CharCliQuestFind(c, id) : nullptr;
    // Not having the description yet is an ordinary state, so there is no assertion here, unlike
    // in CharCliQuestGetText. The output is filled in either case, with texts that are never null.
    if (!quest || !(quest->flags & CHAR_QUEST_FLAG_DESC_FILLED)) {
        *out = CharCliQuestDesc{u"", u"", u"", 0};
        return false;
    }
    *out = CharCliQuestDesc{QuestShown(quest->desc1), QuestShown(quest->desc2), QuestShown(quest->text3),
                            quest->value};
    return true;
}

bool CharCliQuestGetActive(uint32_t* outQuest, CharCliPoint* outPoint, uint32_t* outMission) {
    CharCliContext* c = CharCliGetContext();
    const CharCliQuest* quest = nullptr;
    // Both 0 and CHAR_QUEST_NONE mean that no quest is active. An active id the log does not hold
    // also ends up as none.
    if (c && c->activeQuest && c->activeQuest != CHAR_QUEST_NONE)
        quest = CharCliQuestFind(c, c->activeQuest);
    const CharCliMapPoint& point = quest ? quest->marker : kNoMarker;
    if (outQuest)
        *outQuest = quest ? quest->id : 0;
    if (outPoint)
        *outPoint = CharCliPoint{point.x, point.y, point.plane, point.pathHint};
    if (outMission)
        *outMission = quest ? quest->mission : CHAR_QUEST_NO_MISSION;
    // True says that a quest is active, not that it has a marker: a quest without one gives
    // infinite coordinates here. Each output pointer may be null.
    return quest != nullptr;
}

// Works like CharCliQuestEnum but walks the separate questLogSortArray, whose ids belong with
// CharCliQuestLogGet and not with CharCliQuestGetText.
uint32_t CharCliQuestLogEnum(uint32_t* iterator) {
    const CharCliContext* c = CharCliGetContext();
    if (!c || *iterator >= c->questLogSortArray.Count())
        return CHAR_QUEST_NONE;
    return c->questLogSortArray.Data()[(*iterator)++].id;
}

void CharCliQuestLogGet(uint32_t id, CharCliQuestLogText* out) {
    CharCliContext* c = CharCliGetContext();
    unsigned index;
    const CharCliQuestLogEntry* entry = c ? ArrayFindSorted(&c->questLogSortArray, id, &index) : nullptr;
    ASSERTMSG(entry, "ptr");
    *out = entry ? CharCliQuestLogText{QuestShown(entry->text), entry->flags} : CharCliQuestLogText{u"", 0};
}

const uint32_t* CharCliQuestDoneBits(uint32_t* wordCount) {
    return Words(BitsOf(&CharCliContext::questDoneBits), wordCount);
}

// ---- markers ---------------------------------------------------------------------------------------
bool CharCliMarkerSet(uint32_t marker, const CharCliPoint& point, uint32_t a, uint32_t b, uint32_t cWord,
                      const char16_t* name) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return false;
    // Id 0 marks a free slot; ids index the array, so they are bounded.
    if (!marker || marker >= CHAR_MARKER_ID_LIMIT) {
        LogMsg(2, u"CharCli: MarkerSet (marker %u): id out of range", marker);
        return false;
    }
    // Fills up with free slots until the id is a valid index: with 3 slots and marker 5, slots 3,
    // 4 and 5 are added.
    while (c->markerArray.Count() <= marker)
        ArrayAdd(&c->markerArray, CharCliMarker{});
    // The address is taken after the growth, because adding slots may move the array's storage.
    CharCliMarker* slot = &c->markerArray.Data()[marker];
    // A marker set twice is replaced, so the name it held has to be freed before the slot is
    // overwritten.
    MarkerFree(slot);
    *slot = CharCliMarker{marker, point.x, point.y, point.plane, 0, a, b, cWord, QuestDup(name)};
    return true;
}

bool CharCliMarkerRemove(uint32_t marker) {
    CharCliMarker* slot = MarkerSlot(CharCliGetContext(), marker);
    if (!slot || slot->id != marker)
        return false;
    MarkerFree(slot);
    return true;
}

// Changes this one word of a marker in use. For a free slot it returns false and creates nothing.
bool CharCliMarkerSetA(uint32_t marker, uint32_t a) {
    CharCliMarker* slot = MarkerSlot(CharCliGetContext(), marker);
    if (slot)
        slot->a = a;
    return slot != nullptr;
}

bool CharCliMarkerSetC(uint32_t marker, uint32_t cWord) {
    CharCliMarker* slot = MarkerSlot(CharCliGetContext(), marker);
    if (slot)
        slot->c = cWord;
    return slot != nullptr;
}

// The copy shares the name pointer with the slot, so the name is good only until that marker is
// set again, removed or reset.
bool CharCliMarkerGet(uint32_t marker, CharCliMarker* out) {
    const CharCliMarker* slot = MarkerSlot(CharCliGetContext(), marker);
    *out = slot ? *slot : CharCliMarker{};
    return slot != nullptr;
}

// The iterator is a slot index, not a count of markers found. With markers 2 and 5, a call
// starting from 0 gives marker 2 and leaves 3, the next gives 5 and leaves 6, and the third
// returns false with a blank marker.
bool CharCliMarkerEnum(uint32_t* iterator, CharCliMarker* out) {
    const CharCliContext* c = CharCliGetContext();
    for (; c && *iterator < c->markerArray.Count(); ++*iterator) {
        const CharCliMarker& slot = c->markerArray.Data()[*iterator];
        if (slot.id) {
            *out = slot;
            // The loop's own step is skipped by the return, so without this one the next call
            // would find the same marker again.
            ++*iterator;
            return true;
        }
    }
    *out = CharCliMarker{};
    return false;
}

// ---- mission completion --------------------------------------------------------------------------
void CharCliMissionSetCompletion(const uint32_t counts[5], const uint32_t* const lists[5]) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    // The position in the caller's lists decides the set: primary, secondary, the same two for the
    // alternate mode, then the flags. Changing this order would put the server's lists into the
    // wrong sets. The counts are in words.
    TBitArray* sets[5] = {&c->missionPrimaryBits, &c->missionSecondaryBits, &c->missionPrimaryAltBits,
                          &c->missionSecondaryAltBits, &c->missionFlagBits};
    for (unsigned i = 0; i < 5; ++i)
        ArrayAssign(sets[i], lists[i], counts[i]);
}

void CharCliMissionSetBits(uint32_t mission, uint32_t flags) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (mission >= 0x10000) {
        LogMsg(2, u"CharCli: MissionSetBits (mission %u): id out of range", mission);
        return;
    }
    // Bit 4 picks the mode, bit 1 is the primary state and bit 2 the secondary. Both states are
    // written each time, so a missing bit clears: flags 6 clears the primary and sets the
    // secondary of the alternate mode, and leaves the normal mode alone.
    const bool alt = (flags & 4) != 0;
    SetOrClear(alt ? &c->missionPrimaryAltBits : &c->missionPrimaryBits, mission, (flags & 1) != 0);
    SetOrClear(alt ? &c->missionSecondaryAltBits : &c->missionSecondaryBits, mission, (flags & 2) != 0);
}

void CharCliMissionSetFlag(uint32_t mission) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    if (mission >= 0x10000) {
        LogMsg(2, u"CharCli: MissionSetFlag (mission %u): id out of range", mission);
        return;
    }
    // This call can only set the bit; CharCliMissionSetCompletion is what replaces the whole set.
    BitArraySetBit(&c->missionFlagBits, mission);
}

uint32_t CharCliMissionGetCompletion(uint32_t mission) {
    const CharCliContext* c = CharCliGetContext();
    if (!c)
        return 0;
    // The primary state is worth 2 and the secondary 1, the reverse of the flags
    // CharCliMissionSetBits takes. Primary alone gives 2, both give 3, and a mission past the end
    // of the sets gives 0.
    return BitOf(&c->missionPrimaryBits, mission) << 1 | BitOf(&c->missionSecondaryBits, mission);
}

uint32_t CharCliMissionGetCompletionAltMode(uint32_t mission) {
    const CharCliContext* c = CharCliGetContext();
    if (!c)
        return 0;
    return BitOf(&c->missionPrimaryAltBits, mission) << 1 | BitOf(&c->missionSecondaryAltBits, mission);
}

// The mode is asked at each call, so the answer for the same mission can change when the party
// switches mode.
uint32_t CharCliMissionGetCompletionCurrent(uint32_t mission) {
    return PartyCliIsAltMode() ? CharCliMissionGetCompletionAltMode(mission) : CharCliMissionGetCompletion(mission);
}

// This getter and the four after it show the live words of one set each, or an empty set without a
// context. Mission m is bit m % 32 of word m / 32, so the caller compares against wordCount first.
const uint32_t* CharCliMissionPrimaryBits(uint32_t* wordCount) {
    return Words(BitsOf(&CharCliContext::missionPrimaryBits), wordCount);
}
const uint32_t* CharCliMissionSecondaryBits(uint32_t* wordCount) {
    return Words(BitsOf(&CharCliContext::missionSecondaryBits), wordCount);
}
const uint32_t* CharCliMissionPrimaryAltBits(uint32_t* wordCount) {
    return Words(BitsOf(&CharCliContext::missionPrimaryAltBits), wordCount);
}
const uint32_t* CharCliMissionSecondaryAltBits(uint32_t* wordCount) {
    return Words(BitsOf(&CharCliContext::missionSecondaryAltBits), wordCount);
}
const uint32_t* CharCliMissionFlagBits(uint32_t* wordCount) {
    return Words(BitsOf(&CharCliContext::missionFlagBits), wordCount);
}

// ---- the designated point ------------------------------------------------------------------------
void CharCliGetDesignatedPoint(CharCliPoint* out) {
    const CharCliContext* c = CharCliGetContext();
    // Without a context the point has infinite coordinates, the same sign of absence a quest
    // without a marker gives.
    const CharCliMapPoint& point = c ? c->designatedPoint : kNoMarker;
    *out = CharCliPoint{point.x, point.y, point.plane, point.pathHint};
}
