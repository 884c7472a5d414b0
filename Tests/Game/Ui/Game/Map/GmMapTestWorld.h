// GmMapTestWorld: synthetic mission rows, chapter ports and character state that the
// map queries read instead of the constant tables and the client modules, for the
// scope of one object.
#pragma once

#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Ui/Game/Map/GmMap.h"

#include <cstring>
#include <vector>

struct GmMapTestWorld {
    ConstMissionClientData rows[MISSIONS];
    ConstMissionChapterData chapters[CHAPTERS];
    std::vector<uint32_t> worldLists[WORLD_KINDS];
    std::vector<uint32_t> travel; // bit n: mission n
    bool observer = false;
    uint32_t flag11 = 0;
    uint32_t access = 0;
    uint32_t quest = MISSIONS;
    uint32_t territory = 0;
    uint32_t mapKind = 1;
    uint32_t world = 0;

    GmMapTestWorld() {
        memset(rows, 0, sizeof(rows));
        for (ConstMissionClientData& row : rows) {
            row.successor = MISSIONS;
            row.bitNumber = 1440;
            row.figure11 = GM_MAP_FACTION_NONE;
            row.type = 1;
        }
        for (ConstMissionChapterData& chapter : chapters)
            chapter = ConstMissionChapterData{{MISSIONS, MISSIONS, MISSIONS}, 0, nullptr};
        s_current = this;
        static const GmMapSources kSources = {
            [](unsigned index) -> const ConstMissionClientData* { return &s_current->rows[index]; },
            [](unsigned index) -> const ConstMissionChapterData* { return &s_current->chapters[index]; },
            [](unsigned index, unsigned* count) -> const uint32_t* {
                *count = (unsigned)s_current->worldLists[index].size();
                return s_current->worldLists[index].data();
            },
            [](uint32_t* count) -> const uint32_t* {
                *count = (uint32_t)s_current->travel.size();
                return s_current->travel.data();
            },
            [] { return s_current->observer; },
            [] { return s_current->flag11; },
            [] { return s_current->access; },
            [] { return s_current->quest; },
            [] { return s_current->territory; },
            [] { return s_current->mapKind; },
            [] { return s_current->world; },
        };
        GmMapSetSources(&kSources);
    }
    ~GmMapTestWorld() {
        GmMapSetSources(nullptr);
        s_current = nullptr;
    }
    GmMapTestWorld(const GmMapTestWorld&) = delete;
    GmMapTestWorld& operator=(const GmMapTestWorld&) = delete;

    void SetTravel(uint32_t mission) {
        if (travel.size() <= mission / 32)
            travel.resize(mission / 32 + 1);
        travel[mission / 32] |= 1u << (mission % 32);
    }
    void SetPort(unsigned chapter, uint32_t mission) { chapters[chapter].map[0] = mission; }
    void SetRect(uint32_t mission, bool second, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        int32_t* r = second ? rows[mission].rect2 : rows[mission].rect;
        r[0] = x0, r[1] = y0, r[2] = x1, r[3] = y1;
    }

    // The frontier's table of world 2: eight locations, the west held by faction 0, the
    // east by faction 1, and 42 and 45 by the territory value on either side of their
    // holder words (9 and 3: a value of 5 gives 42 to faction 1 and 45 to faction 0).
    void AddFrontierTable() {
        struct Location {
            uint32_t mission;
            int32_t x, y;
            uint32_t fixed, holder;
        };
        const Location locations[] = {
            {40, 110, 130, 0, 0}, {41, 170, 330, 0, 0}, {42, 90, 260, GM_MAP_FACTION_NONE, 9},
            {43, 400, 110, 1, 0}, {44, 470, 300, 1, 0}, {45, 380, 370, GM_MAP_FACTION_NONE, 3},
            {46, 300, 40, 1, 0},  {47, 250, 210, 0, 0},
        };
        for (const Location& l : locations) {
            worldLists[2].push_back(l.mission);
            ConstMissionClientData& row = rows[l.mission];
            row.mapType = 2;
            row.x = l.x;
            row.y = l.y;
            row.figure11 = l.fixed;
            row.figure10 = l.holder;
        }
    }

    static inline GmMapTestWorld* s_current = nullptr;
};
