// Recording rows for the map's kind table: while a MapRecordingRows lives, every kind
// but the Header answers through handlers that record each call ("create Props",
// "load Water 2 14 a,b", ...) and can be told to fail. A row gets exactly the handlers
// the kind's own row has, so these tests stay valid as the real kinds replace the
// placeholders.
#pragma once

#include "Engine/Map/MapLocal.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

struct MapRecorder {
    std::vector<std::string> calls;
    std::set<unsigned> failLoad;  // kinds whose load answers 0
    std::set<unsigned> failBloat; // kinds whose bloat answers 0
    // A kind whose load makes its object and then fails, breaking the handler contract.
    unsigned leakyLoad = MAP_CHUNK_KINDS;
    // Kinds whose bloat appends this instead of keeping the source body.
    std::set<unsigned> rewriteBloat;
    std::string rewritten = "converted";
    int liveObjects = 0;
};

inline MapRecorder g_mapRecorder;

// "-" for no block, "(none)" for a block with only its empty name, else "a,b".
inline std::string MapRecorderNames(const char16_t* names) {
    if (!names)
        return "-";
    std::string out;
    for (const char16_t* p = names; *p; ++p) {
        if (!out.empty())
            out.push_back(',');
        for (; *p; ++p)
            out.push_back((char)*p);
    }
    return out.empty() ? "(none)" : out;
}

inline std::string MapRecorderKind(unsigned kind) {
    std::string name;
    for (const char16_t* c = MapDataGetChunkInfo(kind)->name; *c; ++c)
        name.push_back((char)*c);
    return name;
}

// The member a kind keeps its object in, for the kinds the tests make objects for.
inline void** MapRecorderMember(MapContext* map, unsigned kind) {
    switch (kind) {
    case MAP_KIND_LIGHT:
        return &map->light;
    case MAP_KIND_WATER:
        return &map->water;
    case MAP_KIND_TERRAIN:
        return &map->terrain;
    default:
        return nullptr;
    }
}

template <unsigned K>
struct MapRecordingKind {
    static void Create(const MapDims&, unsigned, unsigned, MsProgress*, MapContext*) {
        g_mapRecorder.calls.push_back("create " + MapRecorderKind(K));
    }
    static void Destroy(unsigned stage, MapContext* map) {
        g_mapRecorder.calls.push_back("destroy " + MapRecorderKind(K));
        if (void** member = MapRecorderMember(map, K); member && *member) {
            delete (int*)*member;
            *member = nullptr;
            --g_mapRecorder.liveObjects;
        }
    }
    static int Load(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void*, const char16_t* names,
                    MsProgress*, MapContext* map) {
        g_mapRecorder.calls.push_back("load " + MapRecorderKind(K) + " " + std::to_string(stage) + " " +
                                      std::to_string(bytes) + " " + MapRecorderNames(names));
        if (g_mapRecorder.leakyLoad == K) {
            if (void** member = MapRecorderMember(map, K)) {
                *member = new int(1);
                ++g_mapRecorder.liveObjects;
            }
            return 0;
        }
        return g_mapRecorder.failLoad.count(K) ? 0 : 1;
    }
    static int Bloat(unsigned stage, unsigned, uint32_t bytes, const void*, const char16_t* names, MapBloatState*,
                     MsProgress*, TArray<uint8_t>* buffer) {
        g_mapRecorder.calls.push_back("bloat " + MapRecorderKind(K) + " " + std::to_string(stage) + " " +
                                      std::to_string(bytes) + " " + MapRecorderNames(names));
        if (g_mapRecorder.rewriteBloat.count(K))
            ArrayAppend(buffer, (const uint8_t*)g_mapRecorder.rewritten.data(), (unsigned)g_mapRecorder.rewritten.size());
        return g_mapRecorder.failBloat.count(K) ? 0 : 1;
    }
    static MapChunkInfo Row(const MapChunkInfo& own) {
        return {own.create ? Create : nullptr, own.destroy ? Destroy : nullptr, own.load ? Load : nullptr, own.save,
                own.bloat ? Bloat : nullptr, own.name};
    }
};

class MapRecordingRows {
public:
    MapRecordingRows() {
        g_mapRecorder = MapRecorder();
        Install(std::make_index_sequence<MAP_CHUNK_KINDS>());
    }
    ~MapRecordingRows() {
        for (unsigned kind = 0; kind < MAP_CHUNK_KINDS; ++kind)
            MapDataSwapChunkInfo(kind, m_saved[kind]);
    }
    MapRecordingRows(const MapRecordingRows&) = delete;
    MapRecordingRows& operator=(const MapRecordingRows&) = delete;

private:
    template <size_t... K>
    void Install(std::index_sequence<K...>) {
        ((m_saved[K] = *MapDataGetChunkInfo(K)), ...);
        ((K != MAP_KIND_HEADER ? (void)MapDataSwapChunkInfo(K, MapRecordingKind<K>::Row(m_saved[K])) : (void)0), ...);
    }
    MapChunkInfo m_saved[MAP_CHUNK_KINDS];
};
