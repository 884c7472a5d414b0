// CrContext: the creation context, the model behind character creation (see
// CharCreate.h).
//
// What it guarantees: at most one request to the game server is in flight (a
// profession change, or one slot's colour); a profession is sent no sooner than 50 ms
// after the last profession request and a slot no sooner than 500 ms after the last
// slot change or send, later changes replacing what waits; once the character is
// created nothing leaves. Readiness (a valid name, nothing in flight, nothing waiting)
// is broadcast whenever it changes, so the Create button follows it. The random draws
// come from the current context's generator in a fixed order, so a seed gives the same
// words on every run.
#include "Game/Ui/Game/CharCreate/CharCreate.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Random.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/Char/CharData.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstColorHair.h"
#include "Game/Const/ConstItem.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/UiIcon.h"

namespace {

// Creation slot -> item equip slot (9: none).
const uint32_t s_slotEquip[EQUIPMENT_SLOTS] = {4, 2, 3, 6, 5, 0, 1, 9, 9};
// The music the sound scripts of our content play while a profession is chosen, by
// profession 1..10.
const int32_t s_professionMusic[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

constexpr uint32_t kCrMusicState = 4;
constexpr unsigned kCrPrefCreating = 13;
constexpr unsigned kCrPrefPvp = 14;
constexpr unsigned kCrPrefFlag15 = 15;
constexpr unsigned kCrPrefFlag16 = 16;
constexpr uint32_t kCrHeightValues = 16;
constexpr int32_t kCrHeightLowest = -8;

// The item client's answers for the player's equipment.
bool CrItemInventoryReady() {
    // An inventory id of 0 stands for no inventory yet; CrContextGetSlotItem asks this first and
    // reports no item until it is there.
    return ItemCliGetPlayerInventoryId() != 0;
}
uint32_t CrItemEquipped(uint32_t equipSlot) {
    return ItemCliGetEquipped(equipSlot);
}
// The equip slot of an equipped item, else 9.
uint32_t CrItemEquippedSlot(uint32_t itemId) {
    const uint32_t slot = ItemCliGetEquippedSlot(itemId);
    // Any answer at or above the none value is folded into that one value, so callers need a
    // single comparison.
    return slot < CR_EQUIP_SLOT_NONE ? slot : CR_EQUIP_SLOT_NONE;
}
const CrContextItemProcs s_crItemDefaults = {CrItemInventoryReady, CrItemEquipped, CrItemEquippedSlot};
// One table for all contexts, replaceable through CrContextSetItemProcs. Item lookups go through
// it and not straight to the item client.
CrContextItemProcs s_crItems = s_crItemDefaults;

uint32_t Now() {
    return ExeTimeGetMs();
}
// Whether less than wait milliseconds passed since then (ticks compared by difference).
bool Within(uint32_t then, uint32_t wait) {
    // Unsigned subtraction survives the wrap of the millisecond counter: with then at 0xFFFFFFF0
    // and now at 0x10 the difference is 32, so a wait of 50 is still running. The comparison is
    // strict, so at exactly 50 ms the wait is over.
    return (int32_t)(Now() - then) < (int32_t)wait;
}

void Broadcast(uint32_t msgId, uintptr_t value = 0) {
    FrameBroadcastMessage(msgId, (const void*)value, nullptr);
}

// Broadcasts UI_MSG_CR_READY when the readiness differs at the end of the outermost
// watched operation (one change, one broadcast, however the operations nest).
unsigned s_crWatchDepth;
class CrReadyWatch {
public:
    // Readiness is recorded on entry, but only the outermost watch's record counts. When a ready
    // context sends a slot colour, CrContextSetSlotColor opens the outer watch and
    // CrContextBeginRequest an inner one; the inner one closes silently at depth 1, and the outer
    // one sees ready turn to not ready and broadcasts once.
    explicit CrReadyWatch(const CrContext* context) : m_context(context), m_ready(CrContextIsReady(context)) {
        ++s_crWatchDepth;
    }
    // Runs on every way out of the scope, early returns included, so an operation needs only to
    // declare a watch before its first change. The context must still be alive at this point.
    ~CrReadyWatch() {
        if (--s_crWatchDepth == 0 && CrContextIsReady(m_context) != m_ready)
            Broadcast(UI_MSG_CR_READY);
    }
    CrReadyWatch(const CrReadyWatch&) = delete;
    CrReadyWatch& operator=(const CrReadyWatch&) = delete;

private:
    // Borrowed for the length of the scope.
    const CrContext* m_context;
    bool m_ready;
};

// Returns a reference into the table, so writing through it changes the stored word. Which word it
// is depends on chapter, sex and profession together; a reference taken before one of these
// changes still points at the old word.
uint32_t& CurrentWord(CrContext* c) {
    return c->appearance[c->chapterIndex][c->sex][c->profession];
}

void PlayProfessionMusic(const CrContext* c) {
    SndSetMusicState(kCrMusicState, CrContextGetProfessionMusic(c->profession));
}

// The indices below count whose flag word has bit 0 set: the colours that may be
// drawn at random.
template <class Flags>
unsigned RandomCandidates(unsigned count, Flags flags, uint32_t* out, unsigned max) {
    unsigned n = 0;
    // Stops at max as well as at count, so the caller's array cannot be overrun. With flag words
    // whose bit 0 reads 1, 0, 1 the output is 0 and 2, and the result is 2. An index without a
    // flag word is skipped.
    for (unsigned i = 0; i < count && n < max; ++i) {
        const uint32_t* f = flags(i);
        if (f && (*f & COLOR_FLAG_RANDOM))
            out[n++] = i;
    }
    return n;
}

// The caller must have checked that no request is pending, because CrContextBeginRequest asserts
// it. The colour is read from the slot at this moment, so a slot that waited through several
// changes sends only the last one.
void SendSlot(CrContext* c, uint32_t slot) {
    c->slotsInFlight |= 1u << slot;
    // One time serves all slots: sending or changing any slot restarts the wait for the others
    // too.
    c->slotTime = Now();
    CrContextBeginRequest(c);
    ItemCliStarterColorRequest(s_slotEquip[slot], c->slots[slot].color);
    c->slots[slot].flags = 0;
}

void QueueSlot(CrContext* c, uint32_t slot) {
    // Slots are tracked as one bit each in slotsDeferred, slotsInFlight and slotsSet; slot 3 is
    // the value 8.
    const uint32_t bit = 1u << slot;
    // A slot without an equip slot holds no item the server could colour.
    if (s_slotEquip[slot] == CR_EQUIP_SLOT_NONE) {
        c->slotsDeferred &= ~bit;
        return;
    }
    // A PvP character with nothing in the slot has no item to colour, so any waiting send is
    // dropped. The colour stays in the slot and goes out with the next CrContextSendProfession. A
    // PvM character's slot is sent or queued even while it is empty.
    if (c->slotItems[slot] || !CrContextIsPvp(c)) {
        if (c->created || c->m_netRequestPending || Within(c->slotTime, CR_SLOT_WAIT_MS)) {
            c->slotsDeferred |= bit;
            // Restarting the time at every deferred change means a player running through colours
            // sends nothing until the changes pause for the full wait; CrContextTick then sends
            // the slot.
            c->slotTime = Now();
        } else {
            SendSlot(c, slot);
        }
        c->slotsSet |= bit;
    } else {
        c->slotsDeferred &= ~bit;
    }
}

} // namespace

void CrContextSetItemProcs(const CrContextItemProcs* procs) {
    // The table is copied, so the caller's struct need not live on. Null puts the item client's
    // own answers back.
    s_crItems = procs ? *procs : s_crItemDefaults;
}

// ---- life ------------------------------------------------------------------------------------------
CrContext* CrContextCreate(uint32_t pregameFrame) {
    CrContext* c = new CrContext();
    c->pregameFrame = pregameFrame;
    c->state = CR_STATE_NONE;
    PrefSetFlag(kCrPrefCreating, 1);
    PrefSetFlag(kCrPrefFlag15, 0);
    PrefSetFlag(kCrPrefFlag16, 0);
    c->profession = 1;
    c->deferredProfession = CR_PROFESSION_NONE;
    // The first draw of the fixed order: the sex, then the words by race, sex and profession, then
    // one starter colour. Adding, removing or moving a draw changes everything drawn after it for
    // a given seed.
    c->sex = RandomGet() & 1;
    TextSetPlayerSex(c->sex == 1);
    for (uint32_t race = 0; race < CR_RACES; ++race)
        for (uint32_t sex = 0; sex < CR_SEXES; ++sex)
            for (uint32_t profession = 0; profession < CR_PROFESSIONS; ++profession)
                c->appearance[race][sex][profession] = CrContextRandomAppearance(race, profession, sex);
    // A single draw colours all the slots, so the equipment starts out in one matching colour.
    const uint32_t color = ConstItemGetStarterColor(RandomGet() % ITEM_STARTER_COLORS);
    for (CrSlot& slot : c->slots)
        slot.color = color;
    return c;
}

void CrContextDestroy(CrContext* context) {
    delete context;
}

uint32_t CrContextRandomAppearance(uint32_t race, uint32_t profession, uint32_t sex) {
    const uint32_t faces = CrAppearanceChoiceCount(race, sex, profession, CR_APPEARANCE_FACE);
    const uint32_t hairStyles = CrAppearanceChoiceCount(race, sex, profession, CR_APPEARANCE_HAIR_STYLE);
    // The arrays are sized by the full colour tables, and the same sizes go to RandomCandidates as
    // its limit.
    uint32_t hairCandidates[COLOR_HAIR_COLORS];
    uint32_t skinCandidates[COLOR_SKIN_COLORS];
    const unsigned hairs = RandomCandidates(CrAppearanceChoiceCount(race, sex, profession, CR_APPEARANCE_HAIR_COLOR),
                                            ConstColorHairGetFlags, hairCandidates, COLOR_HAIR_COLORS);
    const unsigned skins = RandomCandidates(CrAppearanceChoiceCount(race, sex, profession, CR_APPEARANCE_SKIN_COLOR),
                                            ConstColorSkinGetFlags, skinCandidates, COLOR_SKIN_COLORS);
    // A combination with nothing to choose from yields the word 0. This test stands before the
    // first draw, which also keeps the remainders below from dividing by zero, and such a
    // combination uses up no random numbers.
    if (!faces || !hairStyles || !hairs || !skins)
        return 0;
    // Each draw has its own statement because C++ leaves the order of operands in the combined
    // expression below open. Drawing inside it could give another word for the same seed.
    const uint32_t face = CrAppearanceIndexToValue(CR_APPEARANCE_FACE, RandomGet() % faces, race, sex, profession);
    const uint32_t hairStyle =
        CrAppearanceIndexToValue(CR_APPEARANCE_HAIR_STYLE, RandomGet() % hairStyles, race, sex, profession);
    const uint32_t hairColor =
        CrAppearanceIndexToValue(CR_APPEARANCE_HAIR_COLOR, hairCandidates[RandomGet() % hairs], race, sex, profession);
    const uint32_t skinColor =
        CrAppearanceIndexToValue(CR_APPEARANCE_SKIN_COLOR, skinCandidates[RandomGet() % skins], race, sex, profession);
    // The remainder 0 to 15 is shifted to -8 to 7: a draw of 19 leaves 3 and gives the height -5.
    // The sum is made signed so that the lower half can go below zero.
    const int32_t height = (int32_t)(RandomGet() % kCrHeightValues) + kCrHeightLowest;
    return CharCliAppearanceEncode(CR_APPEARANCE_HEIGHT, (uint32_t)height) |
           CharCliAppearanceEncode(CR_APPEARANCE_SKIN_COLOR, skinColor) |
           CharCliAppearanceEncode(CR_APPEARANCE_HAIR_COLOR, hairColor) |
           CharCliAppearanceEncode(CR_APPEARANCE_HAIR_STYLE, hairStyle) |
           CharCliAppearanceEncode(CR_APPEARANCE_FACE, face) | CharCliAppearanceEncode(CR_APPEARANCE_RACE, race) |
           CharCliAppearanceEncode(CR_APPEARANCE_PROFESSION, profession) |
           CharCliAppearanceEncode(CR_APPEARANCE_SEX, sex);
}

int32_t CrContextGetProfessionMusic(uint32_t profession) {
    // Professions count from 1, so the range check also keeps profession 0 from reading before the
    // table. It gets 0, as does anything above 10.
    return profession >= 1 && profession <= 10 ? s_professionMusic[profession - 1] : 0;
}

// ---- state, side and chapter -----------------------------------------------------------------------
uint32_t CrContextGetState(const CrContext* context) {
    return context->state;
}

void CrContextSetState(CrContext* context, uint32_t state) {
    ASSERTMSG(state < CREATE_STATES, "state < CREATE_STATES");
    // Asking for the current state does nothing, so listeners are not told twice and the music is
    // not set again.
    if (state >= CREATE_STATES || state == context->state)
        return;
    context->state = state;
    Broadcast(UI_MSG_CR_STATE);
    // Music is set here on entering the state; while the state lasts, CrContextOnProfession sets
    // it for each profession that arrives.
    if (state == CR_STATE_PROFESSION)
        PlayProfessionMusic(context);
}

namespace {
void CrSetSide(CrContext* c, bool pvp) {
    if (pvp)
        c->flags |= CR_FLAG_PVP;
    else
        c->flags &= ~CR_FLAG_PVP;
    // The side is stored and written to the preferences before the state broadcast, so listeners
    // that ask for it then get the new one.
    PrefSetFlag(kCrPrefPvp, pvp ? 1 : 0);
    // Choosing a side puts creation back at the chapter state. If it is already there, no state
    // broadcast goes out.
    if (c->state != CR_STATE_CHAPTER) {
        c->state = CR_STATE_CHAPTER;
        Broadcast(UI_MSG_CR_STATE);
    }
}
} // namespace

void CrContextSetPvp(CrContext* context) {
    CrSetSide(context, true);
}

void CrContextSetPvm(CrContext* context) {
    CrSetSide(context, false);
}

bool CrContextIsPvp(const CrContext* context) {
    return (context->flags & CR_FLAG_PVP) != 0;
}

uint32_t CrContextGetChapter(const CrContext* context) {
    return context->chapter;
}

uint32_t CrContextGetChapterIndex(const CrContext* context) {
    return context->chapterIndex;
}

void CrContextSetChapter(CrContext* context, uint32_t chapter) {
    // Only chapters 1 to 3 have appearance words; our pages pass no other.
    ASSERTMSG(chapter <= CR_CHAPTER_LAST, "chapter != CHAPTER_4");
    if (chapter > CR_CHAPTER_LAST)
        return;
    // Declared before the first change so that the request or the deferral below leads to at most
    // one readiness broadcast.
    CrReadyWatch watch(context);
    context->chapter = chapter;
    if (chapter) {
        const uint32_t race = chapter - 1;
        context->chapterIndex = race;
        // Encoding all ones gives the mask of the race field; clearing it and adding the new race
        // leaves the rest of the word alone. Chapter 2 writes race 1. A word that
        // CrContextRandomAppearance returned as 0 gets its race this way.
        uint32_t& word = context->appearance[race][context->sex][context->profession];
        word = (word & ~CharCliAppearanceEncode(CR_APPEARANCE_RACE, 0xFFFFFFFF)) |
               CharCliAppearanceEncode(CR_APPEARANCE_RACE, race);
        // The chapter is already stored by now, and has to be, since the check compares against
        // it. A profession that does not belong to the new chapter is replaced by 1 in the request
        // only; context->profession changes when the answer arrives in CrContextOnProfession.
        const uint32_t profession = CrContextProfessionAllowed(context, context->profession) ? context->profession : 1;
        // A chapter choice waits only for a pending request or a created character, not for the
        // time since the last profession request.
        if (context->created || context->m_netRequestPending) {
            context->deferredProfession = profession;
            context->professionTime = Now();
        } else {
            CrContextSendProfession(context, profession);
        }
    } else {
        // Chapter 0 drops a waiting profession but leaves chapterIndex alone, so the appearance
        // lookups still point into the table.
        context->deferredProfession = CR_PROFESSION_NONE;
    }
    Broadcast(UI_MSG_CR_CHAPTER, chapter);
}

bool CrContextProfessionAllowed(const CrContext* context, uint32_t profession) {
    if (profession >= CR_PROFESSIONS)
        return false;
    // Professions whose chapter is 0 belong to every chapter; the others are allowed only while
    // their own one is selected.
    const uint32_t chapter = ConstCharGetProfChapter(profession);
    return chapter == 0 || chapter == context->chapter;
}

// ---- professions ------------------------------------------------------------------------------------
uint32_t CrContextGetProfession(const CrContext* context) {
    return context->profession;
}

void CrContextRequestProfession(CrContext* context, uint32_t profession) {
    CrReadyWatch watch(context);
    // A deferral replaces the waiting profession and restarts the wait. With one sent at 0 ms, a
    // request at 30 ms waits, one at 60 ms takes its place, and CrContextTick can send that one
    // from 110 ms on, once nothing is pending.
    if (context->created || context->m_netRequestPending || Within(context->professionTime, CR_PROFESSION_WAIT_MS)) {
        context->deferredProfession = profession;
        context->professionTime = Now();
        return;
    }
    CrContextSendProfession(context, profession);
}

void CrContextSendProfession(CrContext* context, uint32_t profession) {
    // Clearing the deferral can make the context look ready for a moment before
    // CrContextBeginRequest makes it busy again. This watch spans both steps, so that moment is
    // never broadcast. The caller must have made sure that no request is pending.
    CrReadyWatch watch(context);
    context->deferredProfession = CR_PROFESSION_NONE;
    context->professionTime = Now();
    CrContextBeginRequest(context);
    // For PvP the chapter is sent as 0, whatever chapter the context holds.
    CharCliCreateRequest(CrContextIsPvp(context) ? 0 : context->chapter, profession);
    // The server gives the new profession new items: their colours go again.
    for (uint32_t slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
        if (s_slotEquip[slot] != CR_EQUIP_SLOT_NONE)
            ItemCliStarterColorRequest(s_slotEquip[slot], context->slots[slot].color);
}

void CrContextOnProfession(CrContext* context, uint32_t profession) {
    // An answer out of range keeps the current profession, since the value indexes the appearance
    // table. The broadcasts and the end of the request follow all the same, so creation does not
    // stay blocked.
    context->profession = profession < CR_PROFESSIONS ? profession : context->profession;
    Broadcast(UI_MSG_CR_PROFESSION);
    Broadcast(UI_MSG_CR_PROPERTY, CR_APPEARANCE_PROFESSION);
    // The request ends after the broadcasts: a listener that asks for another profession while
    // handling them is deferred to CrContextTick, not sent from inside this call.
    CrContextEndRequest(context);
    if (context->state == CR_STATE_PROFESSION)
        PlayProfessionMusic(context);
}

// ---- sex and appearance ------------------------------------------------------------------------------
uint32_t CrContextGetSex(const CrContext* context) {
    return context->sex;
}

void CrContextSetSex(CrContext* context, uint32_t sex) {
    if (sex >= CR_SEXES || sex == context->sex)
        return;
    // Each sex has its own appearance words, so this switches the whole look at once, and
    // switching back finds the earlier choices untouched. Nothing is sent to the server.
    context->sex = sex;
    // The text system learns the sex first, so listeners that rebuild their texts on the broadcast
    // get the right forms.
    TextSetPlayerSex(sex == 1);
    Broadcast(UI_MSG_CR_SEX);
}

uint32_t CrContextGetAppearance(const CrContext* context) {
    return context->appearance[context->chapterIndex][context->sex][context->profession];
}

uint32_t CrContextGetAppearanceFor(const CrContext* context, uint32_t sex) {
    // Lets a caller look at the word of the sex not chosen without changing the context; a sex out
    // of range means the current one.
    return context->appearance[context->chapterIndex][sex < CR_SEXES ? sex : context->sex][context->profession];
}

uint32_t CrContextGetProperty(const CrContext* context, uint32_t property) {
    return property < CR_APPEARANCE_PROPERTIES ? CharCliAppearanceDecode(property, CrContextGetAppearance(context)) : 0;
}

void CrContextSetProperty(CrContext* context, uint32_t property, uint32_t index) {
    ASSERTMSG(property < CR_APPEARANCE_PROPERTIES, "property < CHAR_APPEARANCES");
    ASSERTMSG(property != CR_APPEARANCE_PROFESSION, "property != CHAR_APPEARANCE_PROFESSION");
    ASSERTMSG(property != CR_APPEARANCE_SEX, "property != CHAR_APPEARANCE_SEX");
    ASSERTMSG(property != CR_APPEARANCE_RACE, "property != CHAR_APPEARANCE_RACE");
    // Race, sex and profession are also part of the word's position in the table, so they change
    // only through their own functions. Writing them here would leave the word at odds with its
    // place.
    if (property >= CR_APPEARANCE_PROPERTIES || property == CR_APPEARANCE_PROFESSION || property == CR_APPEARANCE_SEX ||
        property == CR_APPEARANCE_RACE)
        return;
    uint32_t& word = CurrentWord(context);
    const uint32_t race = CharCliAppearanceDecode(CR_APPEARANCE_RACE, word);
    // Callers pass a position in the list of choices, not the stored value, and the same position
    // can mean different values for another race, sex or profession.
    const uint32_t value = CrAppearanceIndexToValue(property, index, race, context->sex, context->profession);
    const uint32_t changed =
        (word & ~CharCliAppearanceEncode(property, 0xFFFFFFFF)) | CharCliAppearanceEncode(property, value);
    // Comparing whole words catches a choice that encodes to the same bits, so setting a property
    // to what it already is broadcasts nothing.
    if (changed == word)
        return;
    word = changed;
    Broadcast(UI_MSG_CR_PROPERTY, property);
}

// ---- readiness and requests ---------------------------------------------------------------------------
void CrContextSetNameValid(CrContext* context, uint32_t valid) {
    CrReadyWatch watch(context);
    context->nameValid = valid ? 1 : 0;
}

void CrContextSetCreated(CrContext* context) {
    // From here on changes are only deferred and CrContextTick returns at once. The flag plays no
    // part in CrContextIsReady, so no watch is needed.
    context->created = 1;
}

bool CrContextIsReady(const CrContext* context) {
    // A deferred slot or profession counts as not ready, so the character is not offered for
    // creation while the server still has older choices.
    return context->nameValid && !context->m_netRequestPending && !context->slotsDeferred &&
           context->deferredProfession == CR_PROFESSION_NONE;
}

void CrContextBeginRequest(CrContext* context) {
    // Two overlapping requests could not be told apart by this single flag, so callers test it
    // before they start one.
    ASSERTMSG(!context->m_netRequestPending, "!m_netRequestPending");
    CrReadyWatch watch(context);
    context->m_netRequestPending = 1;
}

void CrContextEndRequest(CrContext* context) {
    CrReadyWatch watch(context);
    // Calling this with nothing pending changes nothing, so the item and profession answers can
    // call it without asking first.
    context->m_netRequestPending = 0;
}

// ---- slots --------------------------------------------------------------------------------------------
uint32_t CrContextGetEquipSlot(uint32_t slot) {
    ASSERTMSG(slot < EQUIPMENT_SLOTS, "slot < EQUIPMENT_SLOTS");
    return slot < EQUIPMENT_SLOTS ? s_slotEquip[slot] : CR_EQUIP_SLOT_NONE;
}

uint32_t CrContextGetSlotItem(const CrContext*, uint32_t slot) {
    const uint32_t equip = CrContextGetEquipSlot(slot);
    if (equip == CR_EQUIP_SLOT_NONE || !s_crItems.inventoryReady())
        return 0;
    return s_crItems.equipped(equip);
}

uint32_t CrContextGetSlotColor(const CrContext* context, uint32_t slot) {
    ASSERTMSG(slot < EQUIPMENT_SLOTS, "slot < EQUIPMENT_SLOTS");
    return slot < EQUIPMENT_SLOTS ? context->slots[slot].color : 0;
}

void CrContextSetSlotColor(CrContext* context, uint32_t slot, uint32_t color) {
    ASSERTMSG(slot < EQUIPMENT_SLOTS, "slot < EQUIPMENT_SLOTS");
    // An unchanged colour leaves without touching the timer, so choosing the same colour again
    // does not prolong the wait.
    if (slot >= EQUIPMENT_SLOTS || context->slots[slot].color == color)
        return;
    CrReadyWatch watch(context);
    context->slots[slot].flags |= CR_SLOT_FLAG_CHANGED;
    context->slots[slot].color = color;
    QueueSlot(context, slot);
}

bool CrContextIsSlotBusy(const CrContext* context, uint32_t slot) {
    // The range check comes first because shifting by the width of the type or more is undefined.
    return slot < EQUIPMENT_SLOTS && ((context->slotsDeferred | context->slotsInFlight) & (1u << slot)) != 0;
}

void CrContextSetFlags(CrContext* context, uint32_t bits) {
    // Skips only when every requested bit is already set: flags 5 with bits 4 stay as they are,
    // while bits 2 give 7 and a broadcast.
    if ((context->flags | bits) == context->flags)
        return;
    context->flags |= bits;
    Broadcast(UI_MSG_CR_FLAGS);
}

void CrContextClearFlags(CrContext* context, uint32_t bits) {
    // One set bit among those given is enough to clear and broadcast.
    if (!(context->flags & bits))
        return;
    context->flags &= ~bits;
    Broadcast(UI_MSG_CR_FLAGS);
}

uint32_t CrContextTestFlags(const CrContext* context, uint32_t bits) {
    // Returns the matching bits themselves, so for several bits a nonzero answer means at least
    // one of them is set, not all.
    return context->flags & bits;
}

int32_t CrContextSendToScene(const CrContext* context, uint32_t msgId, void* msg, void* result) {
    const uint32_t scene = context ? context->pregameFrame : 0;
    // The scene is held by frame id and checked at each call, since the frame may be gone before
    // the context. Without it result is left untouched, so callers fill it beforehand, as
    // CrBodyScale does with a zero span.
    return scene && FrameIsValid(scene) ? FrameSendMessage(scene, msgId, msg, result) : 0;
}

void CrContextOnItemAdded(CrContext* context, uint32_t item) {
    UiIconForgetItem(item);
    const uint32_t equip = s_crItems.equippedSlot(item);
    // Translates the item's equip slot back to a creation slot: equip slot 6 is creation slot 3.
    // The test for none belongs to the loop condition because the table holds that value too, and
    // an unequipped item would otherwise match such a slot.
    for (uint32_t slot = 0; equip != CR_EQUIP_SLOT_NONE && slot < EQUIPMENT_SLOTS; ++slot) {
        if (s_slotEquip[slot] != equip)
            continue;
        context->slotItems[slot] = item;
        context->slotsInFlight &= ~(1u << slot);
        Broadcast(UI_MSG_CR_SLOT, slot);
        break;
    }
    // Reached even if no slot matched, so an item outside the creation slots cannot leave the
    // request pending and hold back later sends.
    CrContextEndRequest(context);
}

void CrContextOnItemRemoved(CrContext* context, uint32_t item) {
    UiIconForgetItem(item);
    // The slot is found by the stored item, without asking where the item is equipped. Item 0 is
    // refused because empty slots hold 0 and the first of them would match.
    for (uint32_t slot = 0; item && slot < EQUIPMENT_SLOTS; ++slot) {
        if (context->slotItems[slot] != item)
            continue;
        context->slotItems[slot] = 0;
        context->slotsInFlight &= ~(1u << slot);
        Broadcast(UI_MSG_CR_SLOT, slot);
        break;
    }
    CrContextEndRequest(context);
}

void CrContextTick(CrContext* context) {
    // Nothing may start while a request is pending, so at most one deferred change leaves per call
    // and the next one waits for its answer.
    if (context->created || context->m_netRequestPending)
        return;
    CrReadyWatch watch(context);
    if (context->deferredProfession != CR_PROFESSION_NONE && !Within(context->professionTime, CR_PROFESSION_WAIT_MS)) {
        CrContextSendProfession(context, context->deferredProfession);
        // A profession goes before any slot. Going on to the slots here would start a second
        // request over the one just begun. A profession still inside its own wait does not hold
        // the slots back.
        return;
    }
    if (context->slotsDeferred && !Within(context->slotTime, CR_SLOT_WAIT_MS)) {
        // Takes the lowest waiting slot: with slots 1 and 3 deferred the mask is 10, slot 1 goes
        // first and 8 remains. The count of trailing zeros is undefined for 0, which the condition
        // above rules out.
        const uint32_t slot = (uint32_t)__builtin_ctz(context->slotsDeferred);
        // The bit is cleared before sending, so the slot moves from deferred to in flight. The
        // watch above keeps the short gap between the two from being reported as ready.
        context->slotsDeferred &= ~(1u << slot);
        SendSlot(context, slot);
    }
}
