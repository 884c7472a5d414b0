// CharCliPool: the health and energy pools of every agent and its status flags.
//
// A pool is stored as a value at a time with a regeneration rate, so nothing runs per
// frame: its value at any agent time is a closed formula. The records are changed only
// by agent events, value changes and the second-pool and status messages; values from
// the server that would break a pool (not finite, a fraction above 1, a range of 0) are
// logged and refused, and the pool keeps what it had.
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <cmath>

namespace {

// Lowest value a pool may fall to from base. A pool above zero stops at 0; one already negative
// stops where it is, so it neither sinks further nor jumps up to 0.
float PoolFloor(float base) {
    return base > 0.0f ? 0.0f : base;
}

// What a value change does to a pool; the amounts are fractions of the pool's maximum.
enum class PoolOp { AddToValue, AddToEnergy, SetFraction, SetRegen };
struct PoolChannel {
    uint32_t channel;
    uint32_t pool;
    PoolOp op;
};
// Channels without a row here are ignored by CharCliPoolChange without a log entry. Each channel
// appears once; with duplicates the search would take the last row.
constexpr PoolChannel kPoolChannels[] = {
    {16, CHAR_POOL_HEALTH, PoolOp::AddToValue},  {55, CHAR_POOL_HEALTH, PoolOp::AddToValue},
    {33, CHAR_POOL_ENERGY, PoolOp::SetFraction}, {34, CHAR_POOL_HEALTH, PoolOp::SetFraction},
    {43, CHAR_POOL_ENERGY, PoolOp::SetRegen},    {44, CHAR_POOL_HEALTH, PoolOp::SetRegen},
    {52, CHAR_POOL_ENERGY, PoolOp::AddToEnergy}, {62, CHAR_POOL_ENERGY, PoolOp::AddToEnergy},
};

// Fetches the record for a change, creating it if the agent has none yet. Null means the change
// must be dropped: silently without a context, with a log entry for a bad id. The value argument
// serves only that log entry.
CharPoolRecord* PoolRecordFor(const char16_t* operation, uint32_t agent, uint32_t value) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return nullptr;
    CharPoolRecord* record = CharCliPoolRecord(c, agent);
    if (!record)
        LogMsg(LOG_ERROR, u"CharCli: %s (agent %u, %u): agent id out of range", operation, agent, value);
    return record;
}

} // namespace

// ---- one pool --------------------------------------------------------------------------------

void CharPoolInit(CharPool* pool) {
    *pool = CharPool{1.0f, 1.0f, 0.0f, 0};
}

// Reads the pool at t without changing it. Regen is in units per second and time in milliseconds:
// current 50 and regen 2 give 51 after 500 ms.
float CharPoolGet(const CharPool* pool, uint32_t t) {
    // The unsigned difference read as signed survives the clock wrapping (time 0xFFFFFF00, t 0x100
    // gives 512 ms) and turns negative for a t before the stored time.
    const float elapsed = (float)(int32_t)(t - pool->time);
    float value = pool->current + pool->regen * elapsed * 0.001f;
    if (value > pool->max)
        value = pool->max;
    const float floor = PoolFloor(pool->current);
    return value < floor ? floor : value;
}

void CharPoolUpdate(CharPool* pool, uint32_t t) {
    pool->current = CharPoolGet(pool, t);
    pool->time = t;
}

// The caller passes base, the value at t, because it need not be this pool's own value. With
// clampAtFloor, base 30 and delta -50 end at 0, while base -5 and delta -10 stay at -5.
void CharPoolAdd(CharPool* pool, uint32_t t, float base, float delta, bool clampAtFloor) {
    pool->time = t;
    float value = base + delta;
    if (value > pool->max)
        value = pool->max;
    if (clampAtFloor && value < PoolFloor(base))
        value = PoolFloor(base);
    pool->current = value;
}

void CharPoolSetFraction(CharPool* pool, uint32_t t, float fraction) {
    ASSERTMSG(fraction <= 1.0f, "fraction <= 1.0f");
    pool->current = fraction * pool->max;
    pool->time = t;
}

// Caps at the maximum but applies no lower bound, so a negative value is stored as given.
void CharPoolSet(CharPool* pool, uint32_t t, float value) {
    pool->current = value < pool->max ? value : pool->max;
    pool->time = t;
}

// Returns 1 if the maximum changed, 0 if it was already range, in which case the pool keeps its
// old time stamp too.
uint32_t CharPoolSetMax(CharPool* pool, uint32_t t, uint32_t range, bool adjust) {
    ASSERTMSG(range > 0, "range > 0");
    const float newMax = (float)range;
    if (pool->max == newMax)
        return 0;
    // Time up to t must be settled under the old maximum; afterwards the same stretch would be
    // capped by the new one.
    CharPoolUpdate(pool, t);
    const float oldMax = pool->max;
    pool->max = newMax;
    // Adjusting keeps the missing amount constant: 90 of 100 becomes 70 of 80, and a fresh pool at
    // 1 of 1 becomes 480 of 480. Shrinking can go below zero, 10 of 100 becoming -10 of 80.
    // Without adjust the stored value stays, and CharPoolGet caps it when read.
    if (adjust) {
        float value = pool->current + (newMax - oldMax);
        if (newMax > oldMax && value > newMax)
            value = newMax;
        pool->current = value;
    }
    return 1;
}

uint32_t CharPoolSetRegen(CharPool* pool, uint32_t t, float rate) {
    if (pool->regen == rate)
        return 0;
    // Bank what the old rate earned until t, or the new rate would apply back to the last time
    // stamp.
    CharPoolUpdate(pool, t);
    pool->regen = rate;
    return 1;
}

// ---- the records ------------------------------------------------------------------------------

CharPoolRecord* CharCliPoolRecord(CharCliContext* c, uint32_t agent) {
    if (agent >= AGENT_ID_LIMIT)
        return nullptr;
    const unsigned old = c->charPoolArray.Count();
    // Grows the array to reach the agent and initialises each record added on the way: with 3
    // records, agent 5 sets up 3, 4 and 5.
    if (agent >= old) {
        ArraySetCount(&c->charPoolArray, agent + 1);
        for (unsigned i = old; i <= agent; ++i) {
            CharPoolRecord& record = c->charPoolArray.Data()[i];
            for (CharPool& pool : record.pool)
                CharPoolInit(&pool);
            record.status = 0;
        }
    }
    return &c->charPoolArray.Data()[agent];
}

void CharCliPoolEvent(uint32_t agent, uint32_t event, uint32_t range) {
    // Leave before the lookup, so that unrelated events do not create records.
    if (event != 32 && event != 41 && event != 42)
        return;
    CharPoolRecord* record = PoolRecordFor(u"CharCliPoolEvent", agent, event);
    if (!record)
        return;
    const uint32_t t = AgentGetTimeMs();
    if (event == 32) {
        CharPoolSetFraction(&record->pool[CHAR_POOL_HEALTH], t, 1.0f);
        // Uses the same t as the refill, so the update inside advances by 0 ms and the pool stays
        // full.
        CharPoolSetRegen(&record->pool[CHAR_POOL_HEALTH], t, 0.0f);
        return;
    }
    if (!range) {
        LogMsg(LOG_ERROR, u"CharCli: CharCliPoolEvent (agent %u, event %u, range %u): range > 0", agent, event, range);
        return;
    }
    // For a dead agent a new maximum must not add to the emptied pools.
    const bool adjust = !(record->status & CHAR_STATUS_DEAD);
    if (event == 41) {
        CharPoolSetMax(&record->pool[CHAR_POOL_ENERGY], t, range, adjust);
        CharPoolSetMax(&record->pool[CHAR_POOL_SECOND], t, range, adjust);
    } else {
        CharPoolSetMax(&record->pool[CHAR_POOL_HEALTH], t, range, adjust);
    }
}

void CharCliPoolChange(uint32_t agent, uint32_t channel, float x) {
    const PoolChannel* row = nullptr;
    for (const PoolChannel& candidate : kPoolChannels)
        if (candidate.channel == channel)
            row = &candidate;
    if (!row)
        return;
    // The finite test is needed besides the limit, since NaN compares false with 1. Only
    // SetFraction is limited; additions and rates may exceed 1, and negative values pass.
    if (!std::isfinite(x) || (row->op == PoolOp::SetFraction && x > 1.0f)) {
        LogMsg(LOG_ERROR, u"CharCli: CharCliPoolChange (agent %u, channel %u, x %g): value out of range", agent,
               channel, (double)x);
        return;
    }
    CharPoolRecord* record = PoolRecordFor(u"CharCliPoolChange", agent, channel);
    if (!record)
        return;
    const uint32_t t = AgentGetTimeMs();
    CharPool* pool = &record->pool[row->pool];
    // A finite fraction of a large maximum can still leave the floats.
    if (!std::isfinite(x * pool->max)) {
        LogMsg(LOG_ERROR, u"CharCli: CharCliPoolChange (agent %u, channel %u, x %g): value out of range", agent,
               channel, (double)x);
        return;
    }
    switch (row->op) {
        case PoolOp::AddToValue:
            CharPoolAdd(pool, t, CharPoolGet(pool, t), x * pool->max, true);
            break;
        case PoolOp::AddToEnergy: {
            // Energy spent or gained starts from what both energy pools allow.
            const float energy = CharPoolGet(pool, t);
            const float second = CharPoolGet(&record->pool[CHAR_POOL_SECOND], t);
            // Only the energy pool is written. With a maximum of 40, energy 30, second pool 20 and
            // x -0.25, the result is 20 - 10 = 10.
            CharPoolAdd(pool, t, energy < second ? energy : second, x * pool->max, true);
            break;
        }
        case PoolOp::SetFraction:
            CharPoolSetFraction(pool, t, x);
            break;
        case PoolOp::SetRegen:
            // The rate is stored in units per second, so a later change of maximum does not
            // rescale it.
            CharPoolSetRegen(pool, t, x * pool->max);
            break;
    }
}

void CharCliPoolSetSecond(uint32_t agent, float fraction, float regenFraction) {
    if (!std::isfinite(fraction) || !std::isfinite(regenFraction)) {
        LogMsg(LOG_ERROR, u"CharCli: CharCliPoolSetSecond (agent %u, %g, %g): value out of range", agent,
               (double)fraction, (double)regenFraction);
        return;
    }
    CharPoolRecord* record = PoolRecordFor(u"CharCliPoolSetSecond", agent, 0);
    if (!record)
        return;
    const uint32_t t = AgentGetTimeMs();
    CharPool* pool = &record->pool[CHAR_POOL_SECOND];
    // Both products are tested before either is stored, so a refused message leaves the pool
    // wholly unchanged.
    if (!std::isfinite(fraction * pool->max) || !std::isfinite(regenFraction * pool->max)) {
        LogMsg(LOG_ERROR, u"CharCli: CharCliPoolSetSecond (agent %u, %g, %g): value out of range", agent,
               (double)fraction, (double)regenFraction);
        return;
    }
    CharPoolSet(pool, t, fraction * pool->max);
    CharPoolSetRegen(pool, t, regenFraction * pool->max);
}

void CharCliPoolSetStatus(uint32_t agent, uint32_t flags) {
    CharPoolRecord* record = PoolRecordFor(u"CharCliPoolSetStatus", agent, flags);
    if (!record)
        return;
    record->status = flags;
    // Death empties all pools and stops their regeneration, so they stay at 0. Clearing the flag
    // later changes only the status word and refills nothing.
    if (flags & CHAR_STATUS_DEAD) {
        const uint32_t t = AgentGetTimeMs();
        for (CharPool& pool : record->pool) {
            CharPoolSetFraction(&pool, t, 0.0f);
            CharPoolSetRegen(&pool, t, 0.0f);
        }
    }
    // The character object keeps its own copy of the status word.
    if (CCharCliChar* object = CharCliCharGet(agent))
        object->SetStatus(flags);
}

// Copies the pool as stored at its own time stamp; pass the copy to CharPoolGet for the value at a
// given moment. An unknown agent yields false and a zeroed pool, and no record is created.
bool CharCliPoolGet(uint32_t agent, uint32_t pool, CharPool* out) {
    *out = CharPool{};
    const CharCliContext* c = CharCliGetContext();
    ASSERTMSG(pool < CHAR_POOLS, "pool < CHAR_POOLS");
    if (!c || agent >= c->charPoolArray.Count() || pool >= CHAR_POOLS)
        return false;
    *out = c->charPoolArray.Data()[agent].pool[pool];
    return true;
}

// Returns 0 for an agent without a record, the same as for a new record.
uint32_t CharCliPoolGetStatus(uint32_t agent) {
    const CharCliContext* c = CharCliGetContext();
    return c && agent < c->charPoolArray.Count() ? c->charPoolArray.Data()[agent].status : 0;
}
