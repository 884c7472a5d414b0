// AvCharData: the character data the game server sends for every character agent
// (professions, level, guild, team colour, health, energy, status), kept by agent id
// whether or not the agent's view exists yet, the rules by which the bars change, the
// agent-view API's rows that set and read these values, and the health bar's geometry.
//
// Values and ids come from server messages: an id no agent can have is logged and
// answered with the defaults (the table never grows for it), a stat index other than
// energy and health is logged and ignored. A view changes its record at once and shows
// the change when the queued effect is performed; a record without a view changes
// alone. Records live until the module ends. Game thread only.
#include "Game/AgentView/AvCharLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Pool.h"
#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"

#include <cstring>
#include <new>

using IAgentView::CCharData;
using IAgentView::CCharView;

namespace {

// Records are placed here by CharDataGet and given back only in CharDataShutdown, so a record
// keeps its address even when the table below grows.
TPool s_charDataPool;
// Indexed directly by agent id; a null slot means nothing has yet asked CharDataGet for that
// agent.
TArray<CCharData*> s_charDataTable;

constexpr float kBarLength = 27.0f;
constexpr float kBarHalfLength = 13.5f;
constexpr float kBarHalfHeight = 1.5f;
// As a fraction of the bar: 252 texels / 63 gives an end piece 4 texels wide.
constexpr float kBarEndWidth = 1.0f / 63.0f;
constexpr float kBarTexels = 252.0f;
constexpr float kAtlasWidth = 256.0f;
constexpr float kAtlasHeight = 128.0f;
constexpr unsigned kRowFull = 2;
constexpr unsigned kRowEmpty = 3;

// Effect arguments are 32-bit words, so a float travels as its bit pattern; a plain cast would
// turn 0.5 into 0.
uint32_t CharDataBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

float CharDataShown(const AvStatBar& bar) {
    return bar.cap < bar.value ? bar.cap : bar.value;
}

// Must pass before stat is used to index bar[], since the callers index without any further test.
bool CharDataStatValid(uint32_t stat, const char* row, AgentId agent) {
    if (stat < AV_CHAR_STATS)
        return true;
    LogMsgAnsi(LOG_ERROR, "AgentView: %s refused (stat %u), agent %u", row, stat, agent);
    return false;
}

// Rejects only id 0; the upper limit is checked in CharDataGet, which is reached when the agent
// has no view.
bool CharDataCheckAgent(AgentId agent, const char* row) {
    if (!agent)
        AvRefuse(row, "agent", agent);
    return agent != 0;
}

CCharView* CharDataView(AgentId agent) {
    return AvCharFind(agent);
}

// The cast only satisfies the parameter type. Callers pass const arrays on their own stack, so a
// receiver may neither write to the words nor keep the pointer after the call.
void CharDataBroadcast(uint32_t msgId, const uint32_t* words) {
    FrameBroadcastMessage(msgId, const_cast<uint32_t*>(words), nullptr);
}

void CharDataBroadcastLevel(AgentId agent, uint8_t level) {
    const uint32_t words[2] = {agent, level};
    CharDataBroadcast(AV_MSG_CHAR_LEVEL, words);
}

// Applies a delta to a bar's shown value; the delta actually applied.
float CharDataChangeBar(AvStatBar* bar, float delta) {
    float applied = 0.0f;
    // Starting from the shown value drops whatever was hidden above the cap: value 0.9, cap 0.8,
    // delta -0.1 gives 0.7, not 0.8. The result is not capped again, so a gain may be stored above
    // the cap and stays hidden until the cap rises.
    bar->value = CharClampAdd(CharDataShown(*bar), delta, &applied);
    return applied;
}

// One quad of the bar over [a, a + w] of the strip, from texture column b of the row.
void CharDataBarQuad(float (*v)[AV_BAR_FLOATS], float a, float w, float b, unsigned row, uint32_t large) {
    // Maps strip position 0..1 to -13.5..13.5, so the bar is centred on its origin.
    const float y0 = kBarLength * a - kBarHalfLength;
    const float y1 = kBarLength * (a + w) - kBarHalfLength;
    // The first texture set starts at column b, which can differ from the position a; that lets
    // the right end piece take its texels from the end of the row. The 2 skipped texels leave a
    // margin on each side of the 252 used out of 256.
    const float u0 = (kBarTexels * b + 2.0f) / kAtlasWidth;
    const float u1 = u0 + kBarTexels * w / kAtlasWidth;
    // Rows are 32 texels high with a 2 texel margin above and below: row 2 covers texels 66 to 94
    // of 128.
    const float v0 = (32.0f * (float)row + 2.0f) / kAtlasHeight;
    const float v1 = v0 + 28.0f / kAtlasHeight;
    // The second texture set follows the position a, so it runs unbroken across all the quads
    // whatever the fill; its row is 0 or 1, chosen by large.
    const float s0 = (kBarTexels * a + 2.0f) / kAtlasWidth;
    const float s1 = s0 + kBarTexels * w / kAtlasWidth;
    const float t0 = (32.0f * (float)(large ? 1 : 0) + 2.0f) / kAtlasHeight;
    const float t1 = t0 + 28.0f / kAtlasHeight;
    // Each corner is x, y, z and two texture pairs. The order, both upper corners and then both
    // lower ones, is what kQuad in CharBarBuildGeometry relies on.
    const float corners[4][7] = {
        {0.0f, y0, kBarHalfHeight, u0, v0, s0, t0},
        {0.0f, y1, kBarHalfHeight, u1, v0, s1, t0},
        {0.0f, y0, -kBarHalfHeight, u0, v1, s0, t1},
        {0.0f, y1, -kBarHalfHeight, u1, v1, s1, t1},
    };
    // Copies one flat block of 4 x 7 floats, so it fills four vertices correctly only while
    // AV_BAR_FLOATS is 7.
    memcpy(v, corners, sizeof corners);
}

} // namespace

// ---- records ----------------------------------------------------------------------------------------
CCharData* CharDataFind(AgentId agent) {
    // Never creates a record: an id past the end of the table and an empty slot both give null.
    return agent < s_charDataTable.Count() ? s_charDataTable[agent] : nullptr;
}

// Returns the agent's record, creating it on first use. Null comes back only for a refused id, so
// callers must still test the result.
CCharData* CharDataGet(AgentId agent) {
    // This test comes before the table is resized, because the table grows to agent + 1 slots and
    // one huge id would otherwise allocate a huge table.
    if (!agent || agent >= AGENT_ID_LIMIT) {
        AvRefuse("CharDataGet", "agent", agent);
        return nullptr;
    }
    if (s_charDataTable.Count() <= agent) {
        const unsigned old = s_charDataTable.Count();
        ArraySetCount(&s_charDataTable, agent + 1);
        // New slots must be null, since the lookup, the regeneration walk and the shutdown all
        // take a non-null slot for a live record.
        for (unsigned i = old; i <= agent; ++i)
            s_charDataTable.Data()[i] = nullptr;
    }
    // Taken after the resize, because growing may move the array and leave an earlier reference
    // dangling.
    CCharData*& slot = s_charDataTable.Data()[agent];
    if (!slot)
        slot = new (PoolAlloc(&s_charDataPool, sizeof(CCharData), "IAgentView::CCharData")) CCharData();
    return slot;
}

// Records were built in place in pool memory, so each destructor is called by hand before its
// block is freed, and the pool goes last. Every pointer obtained from CharDataGet is invalid
// afterwards.
void CharDataShutdown() {
    for (CCharData* data : s_charDataTable) {
        if (!data)
            continue;
        data->~CCharData();
        PoolFree(&s_charDataPool, data);
    }
    ArrayClear(&s_charDataTable);
    PoolDestroy(&s_charDataPool);
}

// ---- the rules of the bars ----------------------------------------------------------------------------
float CharClampAdd(float start, float delta, float* applied) {
    // A bar already below zero may not sink further but can climb: start -0.2 with delta -0.1
    // stays at -0.2 and applies 0, while 0.3 with delta -0.5 stops at 0 and applies -0.3.
    const float floor = start > 0.0f ? 0.0f : start;
    float sum = start + delta;
    if (sum > 1.0f)
        sum = 1.0f;
    if (sum < floor)
        sum = floor;
    if (applied)
        *applied = sum - start;
    return sum;
}

// Changes the maximum while keeping points rather than fractions: points gained or lost with the
// maximum are added to or taken from the current points.
void CharBarSetMax(AvStatBar* bar, uint32_t points) {
    const uint32_t old = bar->max;
    // A zero maximum resets the whole bar and also keeps the divisions by n below from dividing by
    // zero.
    if (!points) {
        *bar = AvStatBar();
        return;
    }
    // With no earlier maximum there are no points to convert, so the fractions and rates stay as
    // they are.
    if (!old) {
        bar->max = points;
        return;
    }
    const float n = (float)points;
    const float o = (float)old;
    // From 100 to 120 at 0.5, 50 points become 70, giving 0.583. From 100 to 80 at 0.1, 10 points
    // become -10, giving -0.125; the negative is kept on purpose of the arithmetic, so going back
    // to 100 restores 0.1.
    auto rescale = [&](float fraction) {
        const float p = o * fraction;
        // The limit on the gain matters only for a fraction above 1, which then ends exactly at 1.
        float g = n - o;
        if (g > 0.0f && g > n - p)
            g = n - p;
        return (p + g) / n;
    };
    bar->value = rescale(bar->value);
    bar->cap = rescale(bar->cap);
    // Rates are fractions per second, so they are scaled to keep the same points per second: 0.03
    // of 100 becomes 0.025 of 120, 3 points either way.
    bar->rate = bar->rate * o / n;
    bar->capRate = bar->capRate * o / n;
    bar->max = points;
}

// Value and cap advance separately, and the value may pass the cap because the limit is applied on
// reading. A zero rate leaves its number untouched, even one outside 0..1.
void CharBarRegenerate(AvStatBar* bar, float seconds) {
    if (bar->rate != 0.0f)
        bar->value = CharClampAdd(bar->value, bar->rate * seconds, nullptr);
    if (bar->capRate != 0.0f)
        bar->cap = CharClampAdd(bar->cap, bar->capRate * seconds, nullptr);
}

void CharDataRegenerate(CCharData* data, float seconds) {
    CharBarRegenerate(&data->bar[AV_CHAR_STAT_ENERGY], seconds);
    CharBarRegenerate(&data->bar[AV_CHAR_STAT_HEALTH], seconds);
}

// Advances only the records in the table; the m_dataVisible copies held by views are not reached
// from here.
void CharDataAdvanceRegeneration(float seconds) {
    for (CCharData* data : s_charDataTable)
        if (data)
            CharDataRegenerate(data, seconds);
}

// Must run before the new status is stored, since it compares against the old one. A record that
// is already dead is left alone; cap and maximum are kept in either case.
void CharDataZeroIfNewlyDead(CCharData* data, uint32_t status) {
    if (!(status & CHAR_STATUS_DEAD) || data->TestStatus(CHAR_STATUS_DEAD))
        return;
    for (AvStatBar& bar : data->bar) {
        bar.value = 0.0f;
        bar.rate = 0.0f;
    }
}

void CharDataGetStats(const CCharData* data, uint32_t stat, AvCharStats* out) {
    // An agent without a record reads as a full bar with a maximum of 0, so callers can draw it
    // without a special case.
    if (!data || stat >= AV_CHAR_STATS) {
        *out = AvCharStats{1.0f, 0, 0.0f, 0.0f, 0};
        return;
    }
    const AvStatBar& bar = data->bar[stat];
    float fraction = CharDataShown(bar);
    // The stored value can be negative after CharBarSetMax lowers a maximum, so it is brought into
    // 0..1 for the reader only.
    fraction = fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction;
    float rate = bar.rate;
    // Death overrides the bar in the answer without changing the record, whatever value or rate
    // was set afterwards.
    if (data->TestStatus(CHAR_STATUS_DEAD)) {
        fraction = 0.0f;
        rate = 0.0f;
    }
    *out = AvCharStats{fraction, bar.max, rate, bar.cap > 0.0f ? bar.cap : 0.0f, data->status};
}

// Builds left end, middle, right end and empty remainder. All four quads are written even when
// some have no width, so the vertex and index counts never depend on the fill.
void CharBarBuildGeometry(float fill, uint32_t large, float vertices[AV_BAR_VERTICES][AV_BAR_FLOATS],
                          uint16_t indices[AV_BAR_INDICES]) {
    const float f = fill < 0.0f ? 0.0f : fill > 1.0f ? 1.0f : fill;
    // Below a fill of 2/63 the two ends no longer fit and share it equally: fill 0.02 gives two
    // ends of 0.01 and a middle of zero width.
    const float e = f >= 2.0f * kBarEndWidth ? kBarEndWidth : f * 0.5f;
    CharDataBarQuad(vertices + 0, 0.0f, e, 0.0f, kRowFull, large);
    CharDataBarQuad(vertices + 4, e, f - 2.0f * e, e, kRowFull, large);
    CharDataBarQuad(vertices + 8, f - e, e, 1.0f - e, kRowFull, large);
    // The empty part samples from column f, so its texture lines up with its place on the bar; at
    // a full bar its width is 0.
    CharDataBarQuad(vertices + 12, f, 1.0f - f, f, kRowEmpty, large);
    // The two triangles share the diagonal 1-2; for the third quad the indices are 8, 9, 10, 10,
    // 9, 11.
    static const uint16_t kQuad[6] = {0, 1, 2, 2, 1, 3};
    for (unsigned q = 0; q < AV_BAR_QUADS; ++q)
        for (unsigned i = 0; i < 6; ++i)
            indices[q * 6 + i] = (uint16_t)(q * 4 + kQuad[i]);
}

// ---- 4. the API's rows about character data -------------------------------------------------------
bool AvCharExists(AgentId agent) {
    if (ManagerFindCharView(agent))
        return true;
    const CCharData* data = CharDataFind(agent);
    // Many setters create a record, so its presence alone is not enough; the level must have been
    // set too.
    return data && data->level != AV_CHAR_LEVEL_UNSET;
}

// While a view exists the answer comes from its visible copy, which can lag behind m_data until
// the queued effect is performed.
uint8_t AvCharGetLevel(AgentId agent) {
    if (const CCharView* view = CharDataView(agent))
        return view->m_dataVisible.level;
    const CCharData* data = CharDataFind(agent);
    return data ? data->level : AV_CHAR_LEVEL_UNSET;
}

void AvCharGetProfessions(AgentId agent, uint8_t* primary, uint8_t* secondary) {
    uint8_t p[2] = {0, 0};
    if (const CCharView* view = CharDataView(agent)) {
        p[0] = view->m_dataVisible.profession[0];
        p[1] = view->m_dataVisible.profession[1];
        // Only the primary profession falls back to the class data, and only for a view whose
        // class flags allow it; the secondary stays 0.
        if (!p[0] && (view->ClassFlags() & AV_CLASS_PROFESSION_FROM_CLASS)) {
            if (const CharClassData* record = CharCliGetClassData(view->m_classId))
                p[0] = (uint8_t)record->primary;
        }
    } else if (const CCharData* data = CharDataFind(agent)) {
        p[0] = data->profession[0];
        p[1] = data->profession[1];
    }
    if (primary)
        *primary = p[0];
    if (secondary)
        *secondary = p[1];
}

static void GetStats(AgentId agent, uint32_t stat, AvCharStats* stats, const char* row) {
    if (!stats) {
        AvRefuse(row, "stat", agent);
        return;
    }
    const CCharView* view = CharDataView(agent);
    // A null record is passed on deliberately: CharDataGetStats answers it with the defaults.
    CharDataGetStats(view ? &view->m_dataVisible : CharDataFind(agent), stat, stats);
}

void AvCharGetStats(AgentId agent, AvCharStats* stats) {
    GetStats(agent, AV_CHAR_STAT_HEALTH, stats, "AvCharGetStats");
}

void AvCharGetEnergy(AgentId agent, AvCharStats* stats) {
    GetStats(agent, AV_CHAR_STAT_ENERGY, stats, "AvCharGetEnergy");
}

uint32_t AvCharGetFlags(AgentId agent) {
    if (const CCharView* view = CharDataView(agent))
        return view->m_dataVisible.status;
    const CCharData* data = CharDataFind(agent);
    return data ? data->status : 0;
}

uint8_t AvCharGetTeamColour(AgentId agent) {
    const CCharView* view = (CCharView*)AvRequireView(CharDataView(agent), "AvCharGetTeamColour", agent);
    // Read from m_data because AvCharSetTeamColour stores the colour there and leaves
    // m_dataVisible alone.
    return view && view->m_data ? view->m_data->teamColour : 0;
}

void AvCharSetProfessions(AgentId agent, uint8_t primary, uint8_t secondary) {
    if (CCharView* view = CharDataView(agent)) {
        if (view->m_data) {
            view->m_data->profession[0] = primary;
            view->m_data->profession[1] = secondary;
        }
        // Both copies change together and no effect is queued, so readers see the new professions
        // as soon as the broadcast goes out.
        view->m_dataVisible.profession[0] = primary;
        view->m_dataVisible.profession[1] = secondary;
    } else if (CCharData* data = CharDataGet(agent)) {
        data->profession[0] = primary;
        data->profession[1] = secondary;
    } else {
        return;
    }
    const uint32_t words[3] = {agent, primary, secondary};
    CharDataBroadcast(AV_MSG_CHAR_PROFESSIONS, words);
}

static void SetGuild(AgentId agent, uint16_t guild, bool compare) {
    if (CCharView* view = CharDataView(agent)) {
        // An unchanged guild skips the recolouring; AvCharSetGuildAlways passes compare as false
        // to force it.
        if (!view->m_data || (compare && view->m_data->guild == guild))
            return;
        view->m_data->guild = guild;
        view->ApplyTeamColour();
    } else if (CCharData* data = CharDataGet(agent)) {
        data->guild = guild;
    }
}

void AvCharSetGuild(AgentId agent, uint16_t guild) {
    SetGuild(agent, guild, true);
}

void AvCharSetGuildAlways(AgentId agent, uint16_t guild) {
    SetGuild(agent, guild, false);
}

void AvCharSetLevel(AgentId agent, uint8_t level) {
    if (CCharView* view = CharDataView(agent)) {
        if (view->m_data)
            view->m_data->level = level;
        // With a view, this function sends no level broadcast itself; it only queues the effect.
        // The direct broadcast below is for a record alone.
        const uint32_t args[1] = {level};
        view->QueueEffect(6, args, 1);
    } else if (CCharData* data = CharDataGet(agent)) {
        data->level = level;
        CharDataBroadcastLevel(agent, level);
    }
}

// Skips the effect by writing both copies and broadcasting at once. Without a view there is no
// effect to skip, so the ordinary setter does the same job.
void AvCharSetLevelSilent(AgentId agent, uint8_t level) {
    if (CCharView* view = CharDataView(agent)) {
        if (view->m_data)
            view->m_data->level = level;
        view->m_dataVisible.level = level;
        CharDataBroadcastLevel(agent, level);
    } else {
        AvCharSetLevel(agent, level);
    }
}

void AvCharSetTeamColour(AgentId agent, uint8_t colour) {
    if (!CharDataCheckAgent(agent, "AvCharSetTeamColour"))
        return;
    if (CCharView* view = CharDataView(agent)) {
        if (!view->m_data || view->m_data->teamColour == colour)
            return;
        view->m_data->teamColour = colour;
        view->ApplyTeamColour();
        view->ApplyMarkerColour();
    } else if (CCharData* data = CharDataGet(agent)) {
        data->teamColour = colour;
        AvSelectRefreshAgent(agent);
    }
}

void AvCharSetPosture(AgentId agent, uint8_t posture) {
    if (!CharDataCheckAgent(agent, "AvCharSetPosture"))
        return;
    if (CCharView* view = CharDataView(agent)) {
        if (view->m_data)
            view->m_data->posture = posture;
        // Posture has no queued effect here, so the visible copy is written directly.
        view->m_dataVisible.posture = posture;
    } else if (CCharData* data = CharDataGet(agent)) {
        data->posture = posture;
    }
}

void AvCharStatChange(AgentId agent, uint32_t stat, AgentId source, float delta, uint32_t skill, uint32_t flags) {
    if (!CharDataCheckAgent(agent, "AvCharStatChange") || !CharDataStatValid(stat, "AvCharStatChange", agent))
        return;
    if (CCharView* view = CharDataView(agent)) {
        // The effect carries both the requested and the applied change: health 0.3 with delta -0.5
        // queues -0.5 and -0.3. The applied part must be worked out now, against the bar as it
        // stands before later messages.
        const float applied = view->m_data ? CharDataChangeBar(&view->m_data->bar[stat], delta) : 0.0f;
        const uint32_t args[6] = {source, stat, CharDataBits(delta), CharDataBits(applied), skill, flags};
        view->QueueEffect(11, args, 6);
    } else if (!(flags & 1)) {
        if (CCharData* data = CharDataGet(agent))
            CharDataChangeBar(&data->bar[stat], delta);
    }
}

void AvCharDamage(AgentId agent, AgentId source, float delta, uint32_t skill, uint32_t kindBits) {
    if (!CharDataCheckAgent(agent, "AvCharDamage"))
        return;
    if (CCharView* view = CharDataView(agent)) {
        float applied = 0.0f;
        // Bit 1 of kindBits leaves the health bar alone, but the effect is still queued, with an
        // applied amount of 0.
        if (!(kindBits & 2) && view->m_data)
            applied = CharDataChangeBar(&view->m_data->bar[AV_CHAR_STAT_HEALTH], delta);
        const uint32_t args[5] = {source, CharDataBits(delta), CharDataBits(applied), skill, kindBits};
        view->QueueEffect(2, args, 5);
    } else if (!(kindBits & 2)) {
        if (CCharData* data = CharDataGet(agent))
            CharDataChangeBar(&data->bar[AV_CHAR_STAT_HEALTH], delta);
    }
}

void AvCharSetCap(AgentId agent, uint32_t stat, float cap, float capRate) {
    if (!CharDataCheckAgent(agent, "AvCharSetCap") || !CharDataStatValid(stat, "AvCharSetCap", agent))
        return;
    CCharView* view = CharDataView(agent);
    // When a view exists its m_data is used even if null, and no record is created; only an agent
    // without a view goes through CharDataGet.
    CCharData* data = view ? view->m_data : CharDataGet(agent);
    if (data) {
        // Lowering the cap hides part of the value without removing it: value 1.0 under cap 0.6
        // shows 0.6, and raising the cap to 1.0 before any other change shows 1.0 again.
        data->bar[stat].cap = cap;
        data->bar[stat].capRate = capRate;
    }
    if (view) {
        const uint32_t args[3] = {stat, CharDataBits(cap), CharDataBits(capRate)};
        view->QueueEffect(12, args, 3);
    }
}

void AvCharSetValue(AgentId agent, uint32_t stat, float fraction) {
    if (!CharDataCheckAgent(agent, "AvCharSetValue") || !CharDataStatValid(stat, "AvCharSetValue", agent))
        return;
    if (CCharView* view = CharDataView(agent)) {
        if (view->m_data)
            view->m_data->bar[stat].value = fraction;
        view->m_dataVisible.bar[stat].value = fraction;
    } else if (CCharData* data = CharDataGet(agent)) {
        data->bar[stat].value = fraction;
    }
}

void AvCharSetMax(AgentId agent, uint32_t stat, uint32_t points) {
    if (!CharDataCheckAgent(agent, "AvCharSetMax") || !CharDataStatValid(stat, "AvCharSetMax", agent))
        return;
    if (CCharView* view = CharDataView(agent)) {
        if (CCharData* data = view->m_data) {
            // A dead record takes only the new maximum, because rescaling would add points to an
            // empty bar: 0 of 100 raised to 120 would become 20 of 120.
            if (data->TestStatus(CHAR_STATUS_DEAD))
                data->bar[stat].max = points;
            else
                CharBarSetMax(&data->bar[stat], points);
            // Runs after the rescale and replaces its value, for a dead record as well; the
            // rescaled cap and rates remain.
            if (AvMapGetKind() != 1)
                data->bar[stat].value = 1.0f;
        }
        // A first maximum is shown at once, so readers do not get 0 while the effect waits; a
        // later one waits for the effect.
        if (!view->m_dataVisible.bar[stat].max)
            view->m_dataVisible.bar[stat].max = points;
        const uint32_t args[2] = {stat, points};
        view->QueueEffect(14, args, 2);
    } else if (CCharData* data = CharDataGet(agent)) {
        data->bar[stat].max = points;
    }
}

void AvCharSetRate(AgentId agent, uint32_t stat, float rate) {
    if (!CharDataCheckAgent(agent, "AvCharSetRate") || !CharDataStatValid(stat, "AvCharSetRate", agent))
        return;
    CCharView* view = CharDataView(agent);
    CCharData* data = view ? view->m_data : CharDataGet(agent);
    // A fraction of the maximum per second, as CharBarRegenerate multiplies it by seconds.
    if (data)
        data->bar[stat].rate = rate;
    if (view) {
        const uint32_t args[2] = {stat, CharDataBits(rate)};
        view->QueueEffect(15, args, 2);
    }
}

void AvCharEnergyChange(AgentId agent, uint32_t stat, float delta) {
    if (stat != AV_CHAR_STAT_ENERGY) {
        LogMsgAnsi(LOG_ERROR, "AgentView: AvCharEnergyChange refused (stat %u), agent %u", stat, agent);
        return;
    }
    CCharView* view = CharDataView(agent);
    CCharData* data = view ? view->m_data : CharDataGet(agent);
    // The applied amount is not needed here: the effect carries only the requested delta.
    if (data)
        CharDataChangeBar(&data->bar[AV_CHAR_STAT_ENERGY], delta);
    if (view) {
        const uint32_t args[2] = {stat, CharDataBits(delta)};
        view->QueueEffect(16, args, 2);
    }
}

void AvCharSetStatus(AgentId agent, uint32_t status) {
    if (!CharDataCheckAgent(agent, "AvCharSetStatus"))
        return;
    CCharView* view = CharDataView(agent);
    CCharData* data = view ? view->m_data : CharDataGet(agent);
    if (data) {
        // Empties the bars each time the dead bit arrives, even if it was already set, unlike
        // AvCharUpdateStatus, which does so only on the change.
        if (status & CHAR_STATUS_DEAD) {
            for (AvStatBar& bar : data->bar) {
                bar.value = 0.0f;
                bar.rate = 0.0f;
            }
        }
        data->status = status;
    }
    if (view) {
        const uint32_t args[1] = {status};
        view->QueueEffect(17, args, 1);
        // Called straight away rather than waiting for the queued status effect.
        view->FollowDeadBit(status);
    } else if (data) {
        // The last word marks every notifiable bit as changed, so this is sent even when the
        // status is the same as before.
        const uint32_t words[3] = {agent, status & AV_CHAR_STATUS_NOTIFY_MASK, AV_CHAR_STATUS_NOTIFY_MASK};
        CharDataBroadcast(AV_MSG_CHAR_STATUS, words);
    }
}

void AvCharUpdateStatus(AgentId agent, uint32_t status) {
    if (!CharDataCheckAgent(agent, "AvCharUpdateStatus"))
        return;
    CCharView* view = CharDataView(agent);
    CCharData* data = view ? view->m_data : CharDataGet(agent);
    if (!data && !view)
        return;
    // Read before the record is overwritten, because the broadcast below needs the difference.
    const uint32_t old = data ? data->status : 0;
    if (data) {
        CharDataZeroIfNewlyDead(data, status);
        data->status = status;
    }
    if (view) {
        const uint32_t args[1] = {status};
        view->QueueEffect(18, args, 1);
        return;
    }
    // Old bits 01 and new bits 11, both within the mask, give changed 10; a change outside the
    // mask sends nothing.
    const uint32_t changed = (old ^ status) & AV_CHAR_STATUS_NOTIFY_MASK;
    if (changed) {
        const uint32_t words[3] = {agent, status & AV_CHAR_STATUS_NOTIFY_MASK, changed};
        CharDataBroadcast(AV_MSG_CHAR_STATUS, words);
    }
}

// Resets the record in place, so pointers to it stay valid, and creates none if it is absent. A
// view's visible copy is not touched.
void AvCharResetData(AgentId agent) {
    if (CCharData* data = CharDataFind(agent))
        data->Reset();
}
