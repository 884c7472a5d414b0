// CpsMonsterWorld: what a monster composite reads about its agent: a character client
// of its own (in a fresh agent state's property context) with the NPC classes the test
// sets and a character object per monster, whose appearance word the client holds.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Mission/Mission.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"

#include <memory>
#include <vector>

namespace {

class CpsMonsterWorld {
public:
    CpsMonsterWorld() : m_agents(std::make_unique<AgentTestScope>()) {
        PropContextSetSlot(PROP_SLOT_CHARACTER, CharCliContextCreate());
        MissionStandInReset();
    }
    ~CpsMonsterWorld() {
        for (void* object : m_objects)
            delete (CCharCliChar*)object;
        CharCliContextDestroy(PropContextGetSlot(PROP_SLOT_CHARACTER));
        PropContextSetSlot(PROP_SLOT_CHARACTER, nullptr);
        MissionStandInReset();
        m_agents.reset();
    }
    CpsMonsterWorld(const CpsMonsterWorld&) = delete;
    CpsMonsterWorld& operator=(const CpsMonsterWorld&) = delete;

    // NPC class index: its model file, skin file, class flags and composite ids.
    static void Class(uint32_t index, uint32_t modelFile, uint32_t skinFile, uint32_t flags,
                      const std::vector<uint32_t>& composites = {}) {
        const uint32_t words[5] = {modelFile, skinFile, 0, 0, flags};
        CharCliNpcClassSet(index, words, 1, 10, nullptr);
        if (!composites.empty())
            CharCliNpcClassSetComposites(index, (uint32_t)composites.size(), composites.data());
    }
    // The character object of a monster of the class with the appearance word.
    CCharCliChar* Monster(uint32_t agent, uint32_t classIndex, uint32_t appearance) {
        AgentNotifyFunc notify = nullptr;
        void* object = nullptr;
        CharCliCreateCharObject(agent, CHAR_CLASS_MONSTER_BASE + classIndex, 0, &notify, &object, nullptr, nullptr);
        m_objects.push_back(object);
        CharCliAgentSetAppearance(agent, appearance);
        return (CCharCliChar*)object;
    }
    static uint32_t ClassId(uint32_t index) { return CHAR_CLASS_MONSTER_BASE + index; }

private:
    std::unique_ptr<AgentTestScope> m_agents;
    std::vector<void*> m_objects;
};

} // namespace
