// BenchAgentWorld: what the agent benchmarks share: a fixed dice, random points on a
// square map, a notification that starts a new walk whenever one ends, and a fresh
// agent state populated with standing agents in both worlds, current for its scope
// (or put into a context the caller made), and an agent view without a model.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgLocal.h"
#include "Game/AgentView/AvLocal.h"

namespace benchagents {

inline uint32_t s_dice = 12345;
inline float s_mapSize = 10000;

inline float Dice(float low, float high) {
    s_dice = s_dice * 1103515245u + 12345u;
    return low + (high - low) * (float)((s_dice >> 8) % 10001) / 10000.0f;
}

inline MapPoint RandomPoint() {
    return MapPoint{Dice(0, s_mapSize), Dice(0, s_mapSize), 0, 0};
}

// A finished move starts the next, so the moving share stays as it began.
inline void Notify(const AgentNotifyRecord* note) {
    if (note->type == AGENT_NOTIFY_MOVE_FINISHED)
        AgentMoveTo(note->agent, RandomPoint(), Dice(0.3f, 1.0f), 1, 0);
}

inline void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* notify, void** user, float*, uint32_t*) {
    *notify = Notify;
    *user = nullptr;
}

// A fresh agent state with agents 1..count standing at random points of a map of
// mapSize x mapSize; the dice starts again.
// With a context given, the agents go into it and it outlives them.
class Population {
public:
    Population(AgentId count, float mapSize, uint32_t flags, PropContext* context = nullptr)
        : m_context(context ? context : PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE)),
          m_own(!context) {
        PropContextSet(m_context);
        PropContextSetSlot(PROP_SLOT_AGENT, new AgentContext());
        s_dice = 12345;
        s_mapSize = mapSize;
        AgentRegisterDef(QV_AGENTDEF_CHAR, Factory);
        const float rect[4] = {0, 0, mapSize, mapSize};
        AgentSetWorldDims(rect);
        for (AgentId id = 1; id <= count; ++id) {
            AgentCreateInfo info;
            info.agent = id;
            info.def = QV_AGENTDEF_CHAR;
            info.position = RandomPoint();
            info.maxSpeed = 300;
            info.facingMode = 1;
            info.flags = flags;
            info.boundingRadius = 20;
            info.teamRadius = 10;
            for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
                info.movement.pointTime = AgGetContext()->world[world].timerQueue.GetTime();
                AgAgentCreate(world, info);
            }
        }
        AgentUpdate(0);
    }
    ~Population() {
        AgentRemoveAll(true);
        if (m_own)
            PropContextDestroy(m_context);
    }
    Population(const Population&) = delete;
    Population& operator=(const Population&) = delete;

private:
    PropContext* m_context;
    bool m_own;
};

// A character's view without a model: what a collection costs it is the eye test and
// the fade alone.
class CModellessView : public IAgentView::CAgentView {
public:
    explicit CModellessView(AgentId agent) : CAgentView(agent, AV_TYPE_CHAR) {
        m_size[1][0] = 20;
        m_size[1][1] = 100;
    }
    bool CollectModels(bool culled, float, TArray<HGrModel>*) override {
        if (culled)
            return false;
        UpdateFade();
        s_drawn += m_alpha != 0;
        return false;
    }
    static inline uint64_t s_drawn;
};

} // namespace benchagents
