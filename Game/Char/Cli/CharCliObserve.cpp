// CharCliObserve: the morale of each agent (message 155) and the observer that follows
// an observed agent or map marker while the player watches a match (171, 172).
//
// The observer is an agent timer on the agent world's clock: observing something ranks
// the teams at once and again every CHAR_OBSERVE_PERIOD_MS of agent time while
// something is observed; with neither an existing agent nor a marker it stops. Ranking
// reads the player records for the teams present and the character objects for their
// members, and tells the interface the team tokens best first.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Game/AgentView/AgentView.h"

#include <algorithm>
#include <vector>

namespace {

constexpr float kNearSq = 1250.0f * 1250.0f;
constexpr float kMidSq = 2000.0f * 2000.0f;
constexpr uint32_t kCountedFlags = CCharCliChar::FLAG_NPC_10 | CCharCliChar::FLAG_NPC_20 | CCharCliChar::FLAG_DISPLAYED;

CCharCliObserver::Team* TeamFind(TArray<CCharCliObserver::Team>* teams, uint32_t token, unsigned* index) {
    CCharCliObserver::Team* data = teams->Data();
    unsigned lo = 0, hi = teams->Count();
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (data[mid].token < token)
            lo = mid + 1;
        else
            hi = mid;
    }
    *index = lo;
    return lo < teams->Count() && data[lo].token == token ? &data[lo] : nullptr;
}

} // namespace

// ---- morale --------------------------------------------------------------------------------------
namespace {
void MoraleClear(CharCliMoraleStore* store) {
    while (CharCliMorale* record = store->table.Head()) {
        store->table.Remove(record);
        delete record;
    }
}
} // namespace

CharCliMoraleStore::~CharCliMoraleStore() {
    MoraleClear(this);
}

void MoraleSet(uint32_t agent, uint32_t morale) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    CharCliMorale* record = HashFindDword(&c->moraleStore.table, agent);
    if (!record) {
        record = new CharCliMorale{agent, {}, 0};
        HashLinkInit(&record->link);
        c->moraleStore.table.Add(record, HashKeyDword(agent));
    }
    record->morale = morale;
    const uint32_t payload[2] = {agent, morale};
    FrameBroadcastMessage(UI_MSG_CHAR_MORALE, payload, nullptr);
}

uint32_t MoraleGet(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    const CharCliMorale* record = c ? HashFindDword(&c->moraleStore.table, agent) : nullptr;
    return record ? record->morale : 0;
}

// ---- the observer --------------------------------------------------------------------------------
void CCharCliObserver::Reset() {
    AgTimerRemove(this);
    ArraySetCount(&m_teams, 0);
    m_timerBits = 0;
    m_due = 0;
    m_agent = 0;
    m_marker = 0;
}

void CCharCliObserver::OnTimer() {
    const uint32_t now = AgentGetTimeMs();
    if ((m_timerBits & TIMER_RANK) && (int32_t)(m_due - now) <= 0) {
        m_timerBits &= ~TIMER_RANK;
        Rank();
    }
    if (!m_timerBits) {
        AgTimerRemove(this);
        return;
    }
    AgTimerSet(this, (int32_t)(m_due - now) < 0 ? now : m_due);
}

void CCharCliObserver::Rank() {
    CharCliContext* c = CharCliGetContext();
    // A context without agents (a tool's) has nothing to rank and no clock to wait on.
    if (!c || !PropContextGetSlot(PROP_SLOT_AGENT))
        return;
    // The teams present: those of the players whose agents exist.
    ArraySetCount(&m_teams, 0);
    for (const CharCliPlayer* player : c->playerArray) {
        if (!player || !player->agent || !AgentExists(player->agent))
            continue;
        const uint32_t token = AgentGetTeamToken(player->agent);
        unsigned index;
        if (token && !TeamFind(&m_teams, token, &index)) {
            ArrayInsertAt(&m_teams, 0, index);
            m_teams.Data()[index] = Team{0, token};
        }
    }
    float point[2];
    if (m_agent && AgentExists(m_agent)) {
        AgentGetPositionXY(point, m_agent);
    } else {
        CharCliMarker marker;
        if (!m_marker || !CharCliMarkerGet(m_marker, &marker))
            return; // nothing observed: no ranking, no next one
        point[0] = marker.x;
        point[1] = marker.y;
    }
    const uint32_t manual = AvSelectGetManualTarget();
    for (CCharCliChar* object = c->charObjectList; object; object = object->m_next) {
        if (!object->IsPlayer() && !(object->m_flags & kCountedFlags))
            continue;
        if (!AgentExists(object->m_agent))
            continue;
        unsigned index;
        Team* team = TeamFind(&m_teams, AgentGetTeamToken(object->m_agent), &index);
        if (!team)
            continue;
        if (object->m_agent == m_agent || (manual && object->m_agent == manual)) {
            team->score += 100;
            continue;
        }
        float xy[2];
        AgentGetPositionXY(xy, object->m_agent);
        const float dx = xy[0] - point[0], dy = xy[1] - point[1];
        const float d2 = dx * dx + dy * dy;
        team->score += d2 <= kNearSq ? 1.0f : d2 <= kMidSq ? 0.5f : 0.25f;
    }
    // Best first; equal scores keep the token order, so the same state gives the same list.
    std::vector<Team> order(m_teams.begin(), m_teams.end());
    std::stable_sort(order.begin(), order.end(), [](const Team& a, const Team& b) { return a.score > b.score; });
    std::vector<uint32_t> tokens;
    for (const Team& team : order)
        tokens.push_back(team.token);
    const CharCliTeamRanking payload = {(uint32_t)tokens.size(), tokens.empty() ? nullptr : tokens.data()};
    FrameBroadcastMessage(UI_MSG_CHAR_TEAM_RANKING, &payload, nullptr);
    m_timerBits |= TIMER_RANK;
    m_due = AgentGetTimeMs() + CHAR_OBSERVE_PERIOD_MS;
    AgTimerSet(this, m_due);
}

void CharCliObserveReset(CharCliContext* c) {
    c->observer.Reset();
    MoraleClear(&c->moraleStore);
}

void ObserveAgent(uint32_t agent) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    c->observer.m_agent = agent;
    c->observer.m_marker = 0;
    // The agent views follow the agent and tell the interface (0x10000022).
    AvSetControlledAgent(agent);
    c->observer.Rank();
}

void ObserveMarker(uint32_t marker) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return;
    c->observer.m_agent = 0;
    c->observer.m_marker = marker;
    AvObserveMarker(marker);
    c->observer.Rank();
}

uint32_t ObserverGetAgent() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->observer.m_agent : 0;
}

uint32_t ObserverGetMarker() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->observer.m_marker : 0;
}
