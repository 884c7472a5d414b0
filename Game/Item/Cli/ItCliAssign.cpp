// ItCliAssign: the item timers and the assignments they hold. An assigned item keeps
// its assigned flag until its timer's entry falls due on the agent world's clock, the
// server ends the assignment, a new assignment replaces it, or the item goes.
//
// Guarantees: the timer table holds at most one timer per item; a timer leaves the agent
// timer queue before it is freed, so the queue never holds a freed timer; an assignment
// of 0 ms expires inside the call and leaves no timer.
#include "Game/Item/Cli/ItemCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Game/AgentView/AgentView.h"

using ItemClient::CItemAssignTimer;
using ItemClient::CItemTimer;
using ItemClient::ItemTimerEntry;

namespace {

// Takes the first entry out of the list and re-sets the timer for the next one (or takes
// it out of the queue).
ItemTimerEntry* TakeFirst(CItemTimer* timer) {
    ItemTimerEntry* entry = timer->m_list;
    timer->m_list = entry->next;
    if (timer->m_list)
        AgTimerSet(timer, timer->m_list->due);
    else
        AgTimerRemove(timer);
    return entry;
}

} // namespace

namespace ItemClient {

CItemTimer::~CItemTimer() {
    // ItemTimerDestroy empties the list first; only our own code gets here.
    ASSERTMSG(!m_list, "!m_list.Head()");
    while (ItemTimerEntry* entry = m_list) {
        m_list = entry->next;
        delete entry;
    }
    if (m_table)
        for (uint32_t i = 0; i < m_table->Count(); ++i)
            if (m_table->Data()[i] == this) {
                m_table->Data()[i] = m_table->Data()[m_table->Count() - 1];
                ArraySetCount(m_table, m_table->Count() - 1);
                break;
            }
    AgTimerRemove(this);
}

void CItemTimer::Tick() {
    ItemTimerTick(this);
}

void CItemTimer::Discarded(void*, uint32_t) {}

void CItemAssignTimer::Expire(void* first, uint32_t) {
    ItemCliContext* c = ItemCliGetContext();
    CItem* item = ItemCliFindItem(c, itemId);
    if (!item) {
        ItemCliRefuse("CItemAssignTimer::Expire (item %u): item", itemId);
    } else if (!item->IsAssigned()) {
        ItemCliRefuse("CItemAssignTimer::Expire (item %u): item->IsAssigned()", itemId);
    } else {
        if (item->agentId)
            AvItemSetState(item->agentId, 0);
        item->data.internalFlags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
    }
    ItemTimerRemove(this, first);
    ItemTimerDestroy(this);
}

} // namespace ItemClient

void ItemTimerAdd(CItemTimer* timer, void* first, uint32_t delayMs, uint32_t second) {
    if (!delayMs) {
        timer->Expire(first, second);
        return;
    }
    ItemTimerEntry* entry = new ItemTimerEntry{AgentGetTimeMs() + delayMs, first, second, nullptr};
    // Before the first entry that is not earlier: among equal due times the newest fires first.
    ItemTimerEntry** at = &timer->m_list;
    while (*at && (int32_t)((*at)->due - entry->due) < 0)
        at = &(*at)->next;
    entry->next = *at;
    *at = entry;
    if (timer->m_list == entry)
        AgTimerSet(timer, entry->due);
}

void ItemTimerTick(CItemTimer* timer) {
    if (!timer->m_list) {
        LogMsgAnsi(LOG_ERROR, "ItemCli: ItemTimerTick (item %u): node", timer->itemId);
        return;
    }
    ItemTimerEntry* entry = TakeFirst(timer);
    void* first = entry->first;
    const uint32_t second = entry->second;
    delete entry;
    // Expiry may destroy the timer: nothing of it is touched afterwards.
    timer->Expire(first, second);
}

void ItemTimerRemove(CItemTimer* timer, void* first) {
    ItemTimerEntry** at = &timer->m_list;
    while (*at && (*at)->first != first)
        at = &(*at)->next;
    ItemTimerEntry* entry = *at;
    if (!entry)
        return;
    if (entry == timer->m_list) {
        TakeFirst(timer);
    } else {
        *at = entry->next;
    }
    timer->Discarded(entry->first, entry->second);
    delete entry;
}

void ItemTimerDestroy(CItemTimer* timer) {
    while (ItemTimerEntry* entry = timer->m_list) {
        timer->m_list = entry->next;
        timer->Discarded(entry->first, entry->second);
        delete entry;
    }
    delete timer;
}

CItemTimer* ItemCliTimerFind(ItemCliContext* c, uint32_t itemId) {
    for (CItemTimer* t : c->timerTable)
        if (t->itemId == itemId)
            return t;
    return nullptr;
}

void ItemCliAssignStart(ItemCliContext* c, uint32_t ms, uint32_t value, uint32_t itemId) {
    CItemAssignTimer* timer = static_cast<CItemAssignTimer*>(ItemCliTimerFind(c, itemId));
    if (!timer) {
        timer = new CItemAssignTimer(itemId);
        ArrayAdd(&c->timerTable, (CItemTimer*)timer);
        timer->m_table = &c->timerTable;
    }
    timer->value = value;
    ItemTimerAdd(timer, nullptr, ms, 0);
}

void ItemCliAssignCancel(ItemCliContext* c, uint32_t itemId) {
    CItem* item = ItemCliFindItem(c, itemId);
    if (!item) {
        ItemCliRefuse("ItemCliAssignCancel (item %u): item", itemId);
        return;
    }
    if (!item->IsAssigned())
        return;
    if (CItemTimer* timer = ItemCliTimerFind(c, itemId))
        ItemTimerDestroy(timer);
    if (item->agentId)
        AvItemSetState(item->agentId, 0);
    item->data.internalFlags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
}

uint32_t ItemCliTimerGetValue(ItemCliContext* c, uint32_t itemId, bool* found) {
    CItemTimer* timer = ItemCliTimerFind(c, itemId);
    *found = timer != nullptr;
    return timer ? static_cast<CItemAssignTimer*>(timer)->value : 0;
}

void ItemCliTimersDestroyAll(ItemCliContext* c) {
    while (c->timerTable.Count())
        ItemTimerDestroy(c->timerTable.Data()[c->timerTable.Count() - 1]);
}
