// AgentTestSupport: what the agent suites (and the suites that run the agents inside
// another module's context) share.
//
// AgentTestScope makes a fresh interactive property context with only the agent state
// current for a scope. The test factory gives each WORLD_SYNC agent an
// AgentTestObject; the test notification function records every delivery in
// g_agentNotes and deletes the object when its removal is delivered. AgentTestAdd
// creates an agent in both worlds the way the server's add message does.
#pragma once

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Engine/Agent/AgLocal.h"
#include "Engine/Map/Map.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

struct AgentTestObject {
    AgentId agent;
    uint32_t creationValue;
};

inline std::vector<AgentNotifyRecord> g_agentNotes;
inline unsigned g_agentObjectsCreated;
inline unsigned g_agentObjectsDestroyed;
// Called for each delivery after it is recorded (null: nothing).
inline void (*g_agentNoteHook)(const AgentNotifyRecord* record);

inline void AgentTestNotify(const AgentNotifyRecord* record) {
    g_agentNotes.push_back(*record);
    if (g_agentNoteHook)
        g_agentNoteHook(record);
    if (record->type == AGENT_NOTIFY_REMOVED) {
        delete (AgentTestObject*)record->user;
        ++g_agentObjectsDestroyed;
    }
}

inline void AgentTestFactory(AgentId agent, uint32_t creationValue, uint32_t, AgentNotifyFunc* notify, void** user,
                             float*, uint32_t*) {
    *notify = AgentTestNotify;
    *user = new AgentTestObject{agent, creationValue};
    ++g_agentObjectsCreated;
}

inline void AgentTestResetNotes() {
    g_agentNotes.clear();
    g_agentObjectsCreated = 0;
    g_agentObjectsDestroyed = 0;
    g_agentNoteHook = nullptr;
}

// A fresh agent state, current for the scope.
class AgentTestScope {
public:
    AgentTestScope() : m_previous(PropContextGet()), m_context(PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE)) {
        PropContextSet(m_context);
        PropContextSetSlot(PROP_SLOT_AGENT, new AgentContext());
        // A generator of its own at the default seeds, as every game context has one (the
        // context's end frees it).
        void* generator = MEM_ALLOC(sizeof(RandomContext), 0);
        memset(generator, 0, sizeof(RandomContext));
        PropContextSetSlot(PROP_SLOT_RANDOM, generator);
        RandomSetSeeds(0, 0);
    }
    ~AgentTestScope() {
        PropContextSet(m_context);
        // The test objects go with their agents' removal.
        AgentRemoveAll(true);
        PropContextDestroy(m_context);
        PropContextSet(m_previous);
    }
    AgentTestScope(const AgentTestScope&) = delete;
    AgentTestScope& operator=(const AgentTestScope&) = delete;

private:
    PropContext* m_previous;
    PropContext* m_context;
};

// Frames of the predicted world as if the server's time messages kept arriving, at
// most a second apart (its clock then runs at the frame time while the two clocks
// agree).
inline int32_t AgentTestFrame(uint32_t elapsedMs) {
    for (;;) {
        uint32_t step = elapsedMs < 1000 ? elapsedMs : 1000;
        AgGetContext()->msSinceTimeMessage = 0;
        int32_t result = AgentUpdate(step);
        elapsedMs -= step;
        if (!elapsedMs)
            return result;
    }
}

inline MapPoint AgentTestPoint(float x, float y) {
    return MapPoint{x, y, 0, 0};
}

// Registers the test factory for kinds 1 and 2 and gives the worlds the map (0, 0) to
// (10000, 10000).
inline void AgentTestSetUpWorld() {
    AgentRegisterDef(QV_AGENTDEF_CHAR, AgentTestFactory);
    AgentRegisterDef(QV_AGENTDEF_GADGET, AgentTestFactory);
    const float rect[4] = {0, 0, 10000, 10000};
    AgentSetWorldDims(rect);
}

struct AgentTestSpec {
    AgentId agent;
    uint32_t def = QV_AGENTDEF_CHAR;
    float x = 1000, y = 1000;
    float maxSpeed = 500;
    float moveSpeed = 1;
    uint32_t flags = 0;
    uint32_t facingMode = 1;
    float facing[2] = {1, 0};
};

// Both copies of a standing agent, as the add message creates them.
inline void AgentTestAdd(const AgentTestSpec& spec) {
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
        AgentCreateInfo info;
        info.agent = spec.agent;
        info.creationValue = spec.agent * 10;
        info.def = spec.def;
        info.flags = spec.flags;
        info.position = AgentTestPoint(spec.x, spec.y);
        info.facing[0] = spec.facing[0];
        info.facing[1] = spec.facing[1];
        info.facingMode = spec.facingMode;
        info.maxSpeed = spec.maxSpeed;
        info.moveSpeed = spec.moveSpeed;
        info.boundingRadius = 20;
        info.teamRadius = 10;
        info.movement.pointTime = AgGetContext()->world[world].timerQueue.GetTime();
        AgAgentCreate(world, info);
    }
}

// Both copies leave their worlds, as the server's remove message does; the objects
// go when the removal is delivered.
inline void AgentTestRemove(AgentId agent) {
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
        if (CAgent* a = AgAgentFind(world, agent))
            a->RemoveFromWorld();
}

inline std::string AgentTestNoteText(const AgentNotifyRecord& note) {
    char line[96];
    snprintf(line, sizeof line, "notify %u agent %u other %u value %u", note.type, note.agent, note.other, note.value);
    return line;
}

// Compares a trace with the stored text Tests/Engine/Agent/Golden/<name>;
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes it anew, to be read before it is
// committed.
inline void AgentTestExpectGolden(const std::string& trace, const char* name) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root) << "QV_SOURCE_DIR names the source tree";
    std::string path = std::string(root) + "/Tests/Engine/Agent/Golden/" + name;
    const char* update = getenv("QV_UPDATE_GOLDEN");
    if (update && *update == '1') {
        ASSERT_TRUE(TestWriteFile(path, trace));
        GTEST_SKIP() << "wrote " << path;
    }
    std::string golden;
    ASSERT_TRUE(TestReadFile(path, &golden)) << path;
    EXPECT_EQ(trace, golden);
}
