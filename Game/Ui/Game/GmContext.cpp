// GmContext: the game-view context, the one record of in-game interface state that
// outlives the game view and its floating windows (deck builder values, hero commander
// slots, world-map zoom, party battle choices, party search tab).
//
// Guarantees: one record from UI start-up to UI shutdown; a new identity clears it in
// place (storage kept) after the other in-game contexts were reset; the other contexts
// are created, reset and destroyed in one fixed order with it; both name storages
// always hold a terminated string.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Game/Ui/Game/GmOwnerSeams.h"

#include <new>

namespace {

constexpr unsigned GM_HERO_COMMANDER_CHUNK = 21;
constexpr unsigned GM_NAME_STORAGE_CHUNK = 128;

GmContext* s_context;

} // namespace

void GmContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    if (s_context)
        return;
    GmContext* context = new (MEM_ALLOC(sizeof(GmContext), 0)) GmContext;
    context->heroCommanders.m_chunkSize = GM_HERO_COMMANDER_CHUNK;
    for (TArray<char16_t>& name : context->nameStorage)
        name.m_chunkSize = GM_NAME_STORAGE_CHUNK;
    ArrayResize(&context->heroCommanders, GM_HERO_COMMANDER_SLOTS, 0);
    GmContextClear(context);
    s_context = context;
    AtnContextCreate();
    GuildContextCreate();
    HelpGuideContextCreate();
    ObContextCreate();
    PersonCreate();
}

void GmContextDestroy() {
    AtnContextDestroy();
    GuildContextDestroy();
    HelpGuideContextDestroy();
    ObContextDestroy();
    PersonDestroy();
    if (!s_context)
        return;
    ArrayClear(&s_context->nameStorage[1]);
    ArrayClear(&s_context->nameStorage[0]);
    ArrayClear(&s_context->heroCommanders);
    s_context->~GmContext();
    MemFree(s_context);
    s_context = nullptr;
}

void GmContextReset() {
    AtnContextReset();
    GuildContextReset();
    HelpGuideContextReset();
    ObContextReset();
    PersonClear();
    SkillIconReset();
    ASSERTMSG(s_context, "s_context");
    if (s_context)
        GmContextClear(s_context);
}

void GmContextClear(GmContext* context) {
    ASSERTMSG(context, "context");
    if (!context)
        return;
    for (uint32_t& value : context->deckBuilderListValue)
        value = 0;
    ArraySetCount(&context->heroCommanders, 0);
    for (uint32_t& agent : context->heroCommanderSlot)
        agent = 0;
    context->mapZoom = GM_MAP_ZOOM_MIN;
    context->partyBattleType = GM_PARTY_BATTLE_TYPE_DEFAULT;
    for (TArray<char16_t>& name : context->nameStorage) {
        ArraySetCount(&name, 0);
        ArrayAdd(&name, u'\0');
    }
    context->partySearchTab = 0;
}

GmContext* GmContextGet() {
    ASSERTMSG(s_context, "s_context");
    return s_context;
}
