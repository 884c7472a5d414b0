// GmViewClients: the game view's tests over the real view run on fresh mission, character,
// item and party client contexts and a fresh game-view context, with the preferences
// reset; Begin swaps them in and End puts back what was there.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/GmApi.h"

#include <cstdint>
#include <utility>
#include <vector>

class GmViewClients {
public:
    void Begin() {
        PrefResetForTests();
        PrefInitialize();
        for (const Slot& slot : kSlots) {
            m_saved.push_back({slot.slot, PropContextGetSlot(slot.slot)});
            PropContextSetSlot(slot.slot, slot.create());
        }
        GmContextCreate();
    }
    void End() {
        GmContextDestroy();
        for (size_t i = 0; i < m_saved.size(); ++i) {
            kSlots[i].destroy(PropContextGetSlot(m_saved[i].first));
            PropContextSetSlot(m_saved[i].first, m_saved[i].second);
        }
        m_saved.clear();
        PrefResetForTests();
    }

private:
    struct Slot {
        uint32_t slot;
        void* (*create)();
        void (*destroy)(void*);
    };
    static inline const Slot kSlots[] = {
        {PROP_SLOT_MISSION, MissionCliContextCreate, MissionCliContextDestroy},
        {PROP_SLOT_CHARACTER, CharCliContextCreate, CharCliContextDestroy},
        {PROP_SLOT_ITEM, ItemCliContextCreate, ItemCliContextDestroy},
        {PROP_SLOT_PARTY, PartyCliContextCreate, PartyCliContextDestroy},
    };
    std::vector<std::pair<uint32_t, void*>> m_saved;
};
