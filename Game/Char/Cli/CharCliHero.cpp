// CharCliHero: the hero and pet stores. The hero pool holds every hero of the account
// (level, enabled state, look and name) for the session; the activated heroes are the
// pool's heroes that are agents of this map, with their inventory, AI mode and ordered
// point; the pets are the agents of this map that follow an owner.
//
// The pool record's agent word links a hero to its activated record: activation sets
// it and deactivation (message 116, or the forgotten agent of 247) clears it, so the two
// never disagree. The server's messages are data: one that names a record the store
// does not have (or one it has already) is logged and changes nothing else.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Game/Const/ConstHero.h"
#include "Game/Const/Programmer/ConstCostume.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Mission/Cli/MissionCli.h"

#include <cstring>
#include <limits>

namespace {

// Stands in both coordinates of a command point that has not been set. HeroActivate writes it, and
// CommandMoveToPoint replaces it with real coordinates.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Binary search over records sorted by one unsigned key word: the record or null, and
// in *index the record's place or where one would go.
template <class T, class K>
T* FindSorted(const TArray<T>& array, uint32_t key, K keyOf, unsigned* index) {
    // The half-open range [low, high) narrows to the first record whose key is not below the
    // wanted one. With keys 3, 7, 9, a search for 7 ends at index 1 and returns that record; a
    // search for 8 ends at index 2 and returns null, and 2 is where 8 would be inserted. An empty
    // array gives index 0 and null.
    unsigned low = 0, high = array.Count();
    while (low < high) {
        const unsigned mid = low + (high - low) / 2;
        if (keyOf(array.Data()[mid]) < key)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    // The bound is tested first, because low equals Count() when every key is smaller and there is
    // no record there to read.
    return low < array.Count() && keyOf(array.Data()[low]) == key ? array.Data() + low : nullptr;
}

// Opens a gap at index and returns the record's place inside the array. The index should come from
// a failed FindSorted on the same unchanged array, or the sort order that the binary search relies
// on is lost. The returned pointer refers to the array's own storage, so it should not be kept
// across a later insertion or erase.
template <class T>
T* InsertAt(TArray<T>* array, unsigned index, const T& record) {
    const unsigned count = array->Count();
    ArraySetCount(array, count + 1);
    // Data() is read after the count has grown, since growing may move the storage. memmove is
    // needed because the ranges overlap: with 3 records and index 1, records 1 and 2 move to 2 and
    // 3. Records are moved as raw bytes, so T must be a plain type.
    std::memmove(array->Data() + index + 1, array->Data() + index, (count - index) * sizeof(T));
    array->Data()[index] = record;
    return array->Data() + index;
}

// Closes the gap by moving the later records down one place, which keeps the order. The index must
// be below Count(), or the unsigned length would wrap. With 5 records and index 1, three records
// move. Nothing a record owns is released here, so the caller frees it first.
template <class T>
void EraseAt(TArray<T>* array, unsigned index) {
    const unsigned count = array->Count();
    std::memmove(array->Data() + index, array->Data() + index + 1, (count - index - 1) * sizeof(T));
    ArraySetCount(array, count - 1);
}

// Without a context this returns null and leaves *index unwritten, so a caller may use the index
// for an insertion only after checking the context itself, as HeroActivate does.
CharCliHero* ActiveFind(CharCliContext* c, uint32_t agent, unsigned* index) {
    return c ? FindSorted(c->heroStore.active, agent, [](const CharCliHero& r) { return r.agent; }, index)
             : nullptr;
}

CharCliHeroData* PoolFind(CharCliContext* c, uint32_t hero, unsigned* index) {
    return c ? FindSorted(c->heroStore.pool, hero, [](const CharCliHeroData& r) { return r.hero; }, index)
             : nullptr;
}

CharCliPet* PetFind(CharCliContext* c, uint32_t agent, unsigned* index) {
    return c ? FindSorted(c->petStore.pets, agent, [](const CharCliPet& r) { return r.agent; }, index) : nullptr;
}

void Broadcast(uint32_t id, const void* payload) {
    FrameBroadcastMessage(id, payload, nullptr);
}

// The value travels in the payload pointer itself, so a receiver of such a message must convert
// the pointer back to a number and not dereference it.
void BroadcastValue(uint32_t id, uint32_t value) {
    FrameBroadcastMessage(id, (const void*)(uintptr_t)value, nullptr);
}

// Removes the agent's activated hero; its pool record forgets the agent. With quiet, a
// missing record is not worth a line (the forgotten agent of 247 may be anything).
void Deactivate(uint32_t agent, bool quiet) {
    CharCliContext* c = CharCliGetContext();
    unsigned index;
    CharCliHero* active = ActiveFind(c, agent, &index);
    if (!active) {
        if (!quiet)
            LogMsg(LOG_ERROR, u"CharCli: HeroDeactivate (agent %d): Hero not activated", (int32_t)agent);
        return;
    }
    // A second index is used because index still has to name the activated record for EraseAt
    // below.
    unsigned poolIndex;
    if (CharCliHeroData* data = PoolFind(c, active->hero, &poolIndex))
        data->agent = 0;
    else
        LogMsg(LOG_ERROR, u"CharCli: HeroDeactivate (agent %d, hero %d): charHeroData: Hero not in hero pool",
               (int32_t)agent, (int32_t)active->hero);
    // The window still reads the hero after its record is gone, so it gets a copy.
    const CharCliHero copy = *active;
    // The erase shifts later records into this place, so active must not be used after it.
    EraseAt(&c->heroStore.active, index);
    // Sent last, when the pool link is cleared and the record is gone, so a receiver that queries
    // the store already sees the hero as inactive.
    Broadcast(UI_MSG_HERO_DEACTIVATED, &copy);
}

void RemovePet(uint32_t agent, bool quiet) {
    CharCliContext* c = CharCliGetContext();
    unsigned index;
    CharCliPet* pet = PetFind(c, agent, &index);
    if (!pet) {
        if (!quiet)
            LogMsg(LOG_ERROR, u"CharCli: PetRemove (agent %d): Pet not added", (int32_t)agent);
        return;
    }
    // The store owns the name, and EraseAt would overwrite the last pointer to it, so it is freed
    // first.
    MemFree((void*)pet->name);
    EraseAt(&c->petStore.pets, index);
    BroadcastValue(UI_MSG_PET_REMOVED, agent);
}

CharCliHeroData* PoolOrLog(uint32_t hero, const char16_t* operation) {
    unsigned index;
    CharCliHeroData* data = PoolFind(CharCliGetContext(), hero, &index);
    if (!data)
        LogMsg(LOG_ERROR, u"CharCli: %s (hero %d): Hero not in hero pool", operation, (int32_t)hero);
    return data;
}

// The look word of an item: its material above its model file.
uint32_t LookWord(const ItemData* data) {
    // The material takes the upper 16 bits and the file id is expected to fit the lower 16:
    // material 3 with file 0x1234 gives 0x31234.
    return (uint32_t)data->material << 16 | data->fileId;
}

// Copies the controlled player's equipment, costumes and name into the pool record.
void CopyPlayerLook(CharCliContext* c, CharCliHeroData* data) {
    if (!ItemCliGetPlayerInventoryId())
        return;
    // Look slots 0 to 4 take equipment slots 2 to 6.
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t item = ItemCliGetEquipped(2 + k);
        const ItemData* itemData = ItemCliGetData(item);
        data->items[k] = item ? LookWord(itemData) : 0;
        data->dyes[k] = item ? itemData->dye : 0;
    }
    // The costume tables have columns for professions 1 to 10 only; a character without
    // a profession (or an unknown one) keeps its own equipment's look.
    const uint32_t profession = CharCliProfessionGetPrimary(CharCliAgentGetControlled());
    const bool hasProfession = profession >= 1 && profession <= COSTUME_PROFESSIONS;
    const uint32_t flags = c->playerFlags;
    // Flag 0x10 lets the body costume in equipment slot 7 show, and 0x40 below does the same for
    // the hat in slot 8. With a flag clear, the equipment's look stays.
    if (hasProfession && (flags & 0x10)) {
        const uint32_t costume = ItemCliGetEquipped(7);
        const ItemData* costumeData = ItemCliGetData(costume);
        // The sets are keyed by the first profession's column.
        if (const unsigned set = costume ? ConstCostumeFindBodySet(costumeData->fileId, 1) : 0) {
            static const uint32_t kLookSlot[4] = {0, 1, 3, 4};
            static const uint32_t kSetPart[4] = {3, 1, 0, 2};
            for (unsigned i = 0; i < 4; ++i) {
                // The two tables pair up by i: look slot 0 takes set part 3, slot 1 part 1, slot 3
                // part 0 and slot 4 part 2. The costume's single material and dye apply to all
                // four pieces, in the same layout as LookWord.
                data->items[kLookSlot[i]] = ConstCostumeGetBodyItem(set, kSetPart[i], profession) |
                                            (uint32_t)costumeData->material << 16;
                data->dyes[kLookSlot[i]] = costumeData->dye;
            }
        }
    }
    if (hasProfession && (flags & 0x40)) {
        const uint32_t hat = ItemCliGetEquipped(8);
        const ItemData* hatData = ItemCliGetData(hat);
        if (const unsigned set = hat ? ConstCostumeFindHatSet(hatData->fileId, 1) : 0) {
            data->items[2] = ConstCostumeGetHatItem(set, profession) | (uint32_t)hatData->material << 16;
            data->dyes[2] = hatData->dye;
        }
    }
    const uint32_t player = MissionCliGetPlayerId();
    const char16_t* name = player ? CharCliPlayerGetName(player) : nullptr;
    StrCopy(data->name, name ? name : u"", CHAR_HERO_NAME_CHARS);
}

} // namespace

// ---- server side ------------------------------------------------------------------------------

void HeroActivate(uint32_t hero, uint32_t agent, uint32_t inventory, uint32_t mode) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    unsigned index;
    if (ActiveFind(c, agent, &index)) {
        LogMsg(LOG_ERROR, u"CharCli: HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated",
               (int32_t)hero, (int32_t)agent, (int32_t)inventory, (int32_t)mode);
        return;
    }
    // Kept apart from index, which holds the insertion place in the active array and is needed
    // below.
    unsigned poolIndex;
    if (CharCliHeroData* data = PoolFind(c, hero, &poolIndex))
        data->agent = agent;
    else
        LogMsg(LOG_ERROR, u"CharCli: HeroActivate (hero %d, agent %d): charHeroData: Hero not in hero pool",
               (int32_t)hero, (int32_t)agent);
    // A new hero starts with an infinite command point, meaning none was ordered, and with a value
    // word of 0.
    const CharCliHero record = {hero, agent, inventory, mode, {kInf, kInf, 0, 0}, 0};
    Broadcast(UI_MSG_HERO_ACTIVATED, InsertAt(&c->heroStore.active, index, record));
}

void HeroDeactivate(uint32_t agent) {
    Deactivate(agent, false);
}

// Splits the seven incoming words: values[0] is the level, the words from values[1] fill the
// record's own array, and a nonzero values[6] marks the hero disabled. The name is copied only
// when nameFlag is set; otherwise it stays empty. The agent word starts at 0, meaning not
// activated.
void HeroDataAdd(uint32_t hero, const uint32_t values[7], uint32_t nameFlag, const uint32_t items[5],
                 const uint32_t dyes[5], const char16_t* name) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    unsigned index;
    if (PoolFind(c, hero, &index)) {
        LogMsg(LOG_ERROR, u"CharCli: HeroDataAdd (hero %d, level %d): Hero already added", (int32_t)hero,
               (int32_t)values[0]);
        return;
    }
    CharCliHeroData record = {};
    record.hero = hero;
    record.level = values[0];
    std::memcpy(record.values, values + 1, sizeof(record.values));
    record.flags = values[6] ? CHAR_HERO_FLAG_DISABLED : 0;
    record.nameFlag = nameFlag;
    if (nameFlag && name)
        StrCopy(record.name, name, CHAR_HERO_NAME_CHARS);
    std::memcpy(record.items, items, sizeof(record.items));
    std::memcpy(record.dyes, dyes, sizeof(record.dyes));
    Broadcast(UI_MSG_HERO_ADDED, InsertAt(&c->heroStore.pool, index, record));
}

void HeroDisable(uint32_t hero) {
    if (CharCliHeroData* data = PoolOrLog(hero, u"HeroDisable")) {
        data->flags |= CHAR_HERO_FLAG_DISABLED;
        Broadcast(UI_MSG_HERO_DISABLED, data);
    }
}

void HeroEnable(uint32_t hero) {
    if (CharCliHeroData* data = PoolOrLog(hero, u"HeroEnable")) {
        data->flags &= ~CHAR_HERO_FLAG_DISABLED;
        Broadcast(UI_MSG_HERO_ENABLED, data);
    }
}

void HeroSetPoolValue(uint32_t hero, uint32_t value) {
    if (CharCliHeroData* data = PoolOrLog(hero, u"HeroSetPoolValue")) {
        // This is the word that HeroDataAdd took from its values[4], because the record's array
        // starts one word later than the message's.
        data->values[3] = value;
        Broadcast(UI_MSG_HERO_POOL_VALUE, data);
    }
}

void HeroSetLevel(uint32_t agent, uint32_t level) {
    CharCliContext* c = CharCliGetContext();
    unsigned index;
    const CharCliHero* active = ActiveFind(c, agent, &index);
    if (!active)
        return; // any character's level changes; only a hero's is the pool's
    // The pool record is updated silently, without a broadcast. Reusing index is fine here, as the
    // active array is not changed.
    if (CharCliHeroData* data = PoolFind(c, active->hero, &index))
        data->level = level;
}

// Looks in both stores independently, since the agent may be a hero, a pet or neither. An agent in
// neither store is ignored without a log line. The hero message carries the whole activated
// record, the pet message just the agent and mode.
void HeroPetSetAiMode(uint32_t agent, uint32_t mode) {
    CharCliContext* c = CharCliGetContext();
    unsigned index;
    if (CharCliHero* active = ActiveFind(c, agent, &index)) {
        active->aiMode = mode;
        Broadcast(UI_MSG_HERO_AI_MODE, active);
    }
    if (CharCliPet* pet = PetFind(c, agent, &index)) {
        pet->aiMode = mode;
        const uint32_t payload[2] = {agent, mode};
        Broadcast(UI_MSG_PET_AI_MODE, payload);
    }
}

void HeroPetSetValue(uint32_t agent, uint32_t value) {
    CharCliContext* c = CharCliGetContext();
    unsigned index;
    if (CharCliHero* active = ActiveFind(c, agent, &index)) {
        active->value = value;
        Broadcast(UI_MSG_HERO_VALUE, active);
    }
    if (CharCliPet* pet = PetFind(c, agent, &index)) {
        pet->value = value;
        const uint32_t payload[2] = {agent, value};
        Broadcast(UI_MSG_PET_VALUE, payload);
    }
}

void CommandMoveToPoint(uint32_t agent, const CharCliPoint& point) {
    unsigned index;
    CharCliHero* active = ActiveFind(CharCliGetContext(), agent, &index);
    if (!active) {
        LogMsg(LOG_ERROR, u"CharCli: CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", (int32_t)agent,
               (double)point.x, (double)point.y);
        return;
    }
    active->commandPoint = {point.x, point.y, point.plane, point.pathHint};
    // The payload is a local copy, so it is valid only while the broadcast runs.
    const CharCliHeroPoint payload = {agent, active->commandPoint};
    Broadcast(UI_MSG_HERO_COMMAND_POINT, &payload);
}

void HeroForget(uint32_t agent) {
    Deactivate(agent, true);
}

void PetAdd(uint32_t agent, uint32_t owner, const char16_t* name, uint32_t value1, uint32_t value2, uint32_t mode) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    unsigned index;
    if (PetFind(c, agent, &index)) {
        LogMsg(LOG_ERROR, u"CharCli: PetAdd (agent %d, aiMode %d): Pet already added", (int32_t)agent, (int32_t)mode);
        return;
    }
    // The name is duplicated because the record must own its text; a null name becomes an owned
    // empty string. The duplicate is made after the check for an existing pet, so a refused
    // message allocates nothing. The array takes over the pointer with the copied record.
    const CharCliPet record = {agent, owner, StrDup(name ? name : u""), {value1, value2}, mode, 0};
    InsertAt(&c->petStore.pets, index, record);
    const uint32_t payload[2] = {agent, mode};
    Broadcast(UI_MSG_PET_ADDED, payload);
}

void PetRemove(uint32_t agent) {
    RemovePet(agent, false);
}

void PetRename(uint32_t agent, const char16_t* name) {
    unsigned index;
    CharCliPet* pet = PetFind(CharCliGetContext(), agent, &index);
    if (!pet) {
        LogMsg(LOG_ERROR, u"CharCli: PetRename (agent %d): Pet data not reported", (int32_t)agent);
        return;
    }
    // The old text is freed before the new one is duplicated, so name must not point at the pet's
    // own stored name.
    MemFree((void*)pet->name);
    pet->name = StrDup(name ? name : u"");
    BroadcastValue(UI_MSG_PET_RENAMED, agent);
}

void PetForget(uint32_t agent) {
    RemovePet(agent, true);
}

// Empties the stores without any broadcast. The pets' names are freed while their records still
// exist, because clearing the array does not free them. The context must not be null.
void CharCliHeroReset(CharCliContext* c) {
    ArrayClear(&c->heroStore.active);
    ArrayClear(&c->heroStore.pool);
    for (CharCliPet& pet : c->petStore.pets)
        MemFree((void*)pet.name);
    ArrayClear(&c->petStore.pets);
}

// ---- client side ------------------------------------------------------------------------------

void HeroSetAppearanceFromPlayer(uint32_t hero, uint32_t source) {
    CharCliContext* c = CharCliGetContext();
    CharCliHeroData* data = c ? PoolOrLog(hero, u"HeroSetAppearanceFromPlayer") : nullptr;
    if (!data)
        return;
    data->nameFlag = source;
    if (!source) {
        std::memset(data->items, 0, sizeof(data->items));
        std::memset(data->dyes, 0, sizeof(data->dyes));
        return;
    }
    CopyPlayerLook(c, data);
}

// ---- getters -----------------------------------------------------------------------------------

const CharCliHero* CharCliHeroEnum(uint32_t* iterator) {
    const CharCliContext* c = CharCliGetContext();
    if (!c || *iterator >= c->heroStore.active.Count())
        return nullptr;
    return c->heroStore.active.Data() + (*iterator)++;
}

uint32_t CharCliHeroGetCount() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->heroStore.active.Count() : 0;
}

const CharCliHero* CharCliHeroGet(uint32_t agent) {
    unsigned index;
    return ActiveFind(CharCliGetContext(), agent, &index);
}

const CharCliHeroData* CharCliHeroDataEnum(uint32_t* iterator) {
    const CharCliContext* c = CharCliGetContext();
    if (!c || *iterator >= c->heroStore.pool.Count())
        return nullptr;
    return c->heroStore.pool.Data() + (*iterator)++;
}

uint32_t CharCliHeroDataGetCount() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->heroStore.pool.Count() : 0;
}

const CharCliHeroData* CharCliHeroDataGet(uint32_t hero) {
    unsigned index;
    return PoolFind(CharCliGetContext(), hero, &index);
}

// A hero that is not in the pool counts as not disabled, so a false result does not show that the
// account has the hero.
bool CharCliHeroIsDisabled(uint32_t hero) {
    const CharCliHeroData* data = CharCliHeroDataGet(hero);
    return data && (data->flags & CHAR_HERO_FLAG_DISABLED);
}

uint32_t CharCliHeroGetNameId(uint32_t agent) {
    const CharCliHero* active = agent ? CharCliHeroGet(agent) : nullptr;
    // The server's hero id may lie past the hero table; such a hero has no name of its own.
    if (!active || active->hero >= HEROES)
        return 0;
    // The check above keeps the id inside the hero table before it is used to look up the row.
    return ConstHeroGetClientData(active->hero)->text[0];
}

const CharCliPet* CharCliPetEnum(uint32_t* iterator) {
    const CharCliContext* c = CharCliGetContext();
    if (!c || *iterator >= c->petStore.pets.Count())
        return nullptr;
    return c->petStore.pets.Data() + (*iterator)++;
}

// Fills *out in both cases, with a zeroed record when the agent has no pet entry. The copy is
// shallow: its name still belongs to the store, so it must not be freed and is valid only until
// the pet is renamed, removed or reset.
bool CharCliPetGet(uint32_t agent, CharCliPet* out) {
    unsigned index;
    const CharCliPet* pet = PetFind(CharCliGetContext(), agent, &index);
    *out = pet ? *pet : CharCliPet{};
    return pet != nullptr;
}

// Returns 0 for an unknown pet, which cannot be told apart from a record whose owner is 0.
uint32_t CharCliPetGetOwner(uint32_t agent) {
    unsigned index;
    const CharCliPet* pet = PetFind(CharCliGetContext(), agent, &index);
    return pet ? pet->owner : 0;
}

bool CharCliPetIsOf(uint32_t pet, uint32_t owner) {
    unsigned index;
    const CharCliPet* record = PetFind(CharCliGetContext(), pet, &index);
    // An unknown pet gives false even for owner 0, unlike comparing the result of
    // CharCliPetGetOwner.
    return record && record->owner == owner;
}
