// Fuzz target: the agent worlds' cell grid, sized from a map rectangle of the input and
// filled by the game server's movement messages with any ids, radii and positions.
//
// Input: four f32 (the map rectangle x0, y0, x1, y1, any bit patterns), then up to 96
// steps. A step's first byte below 234 picks message 30 + byte % 18, whose fields
// follow as the message layer hands them over (4 bytes a slot, little-endian, cut to
// the field's width on the wire); 234 and above is a local frame of (byte - 233) x 64
// ms. Bytes past the end read as zeros. Every input runs in a fresh agent state.
// Checked, beside the sanitizers and the assertion hook: a rectangle the map loader
// takes is one the agent worlds take; every agent's stored cell rectangles are ordered,
// inside its grid and at most 66 cells a side; a cell holds each id once, ascending,
// in storage that follows the agents added (a first room of four ids, then at most
// twice their number), never their ids; and every agent object goes with the context.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Agent/AgLocal.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Startup/WorldStartup.h"
#include "Net/Msg/Msg.h"

#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kMaxSteps = 96;
constexpr uint32_t kFrameSelector = 234;

void Notify(const AgentNotifyRecord*) {}

void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* notify, void** user, float*, uint32_t*) {
    *notify = Notify;
    *user = nullptr;
}

// Whether the map loader takes the rectangle as a parameters record.
bool LoaderTakes(const float rect[4]) {
    uint8_t body[41] = {};
    const uint32_t signature = MAP_PARAMS_SIGNATURE;
    memcpy(body, &signature, 4);
    body[4] = MAP_PARAMS_VERSION;
    memcpy(body + 5, rect, 16);
    const uint32_t flags = 0x03000000;
    memcpy(body + 21, &flags, 4);
    MapParams params;
    return MapParamsLoad(&params, u"\u0101\u0100", sizeof(body), body) != 0;
}

// One message's record from the input: the id, then the fields' slots.
std::vector<uint32_t> ReadRecord(FuzzReader* in, const MsgDesc& row) {
    std::vector<uint32_t> record{row.cmds[0]};
    for (uint32_t i = 1; i < row.count; ++i) {
        const MsgField field = row.cmds[i];
        const uint32_t type = MSG_FIELD_TYPE_GET(field);
        if (type == MSG_FIELD_VEC2) {
            record.push_back(in->U32());
            record.push_back(in->U32());
        } else if (type == MSG_FIELD_INT) {
            const uint32_t bytes = MSG_FIELD_COUNT_GET(field);
            const uint32_t value = in->U32();
            record.push_back(bytes >= 4 ? value : value & ((1u << (8 * bytes)) - 1));
        } else {
            record.push_back(in->U32());
        }
    }
    return record;
}

void CheckGrid(uint32_t world, unsigned adds) {
    const AgentContext* context = AgGetContext();
    const AgCellGrid& grid = context->world[world].grid;
    const CellRectangle& d = grid.m_dims;
    FuzzCheck(d.x0 <= d.x1 && d.y0 <= d.y1);
    FuzzCheck(d.x1 - d.x0 <= AG_GRID_MAX_SIDE && d.y1 - d.y0 <= AG_GRID_MAX_SIDE);
    for (unsigned link = 0; link < AG_LINKS; ++link) {
        FuzzCheck(grid.cells[link].Count() == (unsigned)((d.x1 - d.x0) * (d.y1 - d.y0)));
        for (const TArray<AgentId>& cell : grid.cells[link]) {
            FuzzCheck(cell.Count() <= adds);
            FuzzCheck(cell.Alloc() <= (adds ? std::max(AG_CELL_FIRST_ROOM, 2 * adds) : 0));
            for (unsigned i = 1; i < cell.Count(); ++i)
                FuzzCheck(cell.Data()[i - 1] < cell.Data()[i]);
        }
    }
    const TArray<CAgent*>& agents = context->world[world].agentArray;
    for (CAgent* a : agents) {
        if (!a)
            continue;
        for (const CellRectangle& r : a->m_cellRect) {
            FuzzCheck(r.x0 <= r.x1 && r.y0 <= r.y1);
            FuzzCheck(r.x0 >= d.x0 && r.y0 >= d.y0 && r.x1 <= d.x1 && r.y1 <= d.y1);
            FuzzCheck(r.x1 - r.x0 <= AG_MAX_AGENT_CELLS_A_SIDE && r.y1 - r.y0 <= AG_MAX_AGENT_CELLS_A_SIDE);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupWorld, g_startupWorldCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
    FuzzReader in{data, size};
    float rect[4];
    for (float& f : rect)
        f = in.F32();
    const bool loaderTakes = LoaderTakes(rect);

    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    AgentRegisterDef(QV_AGENTDEF_CHAR, Factory);
    AgentRegisterDef(QV_AGENTDEF_GADGET, Factory);
    AgentSetWorldDims(rect);
    const AgCellGrid& grid = AgGetContext()->world[WORLD_SYNC].grid;
    if (loaderTakes)
        FuzzCheck(grid.m_dims.x1 > grid.m_dims.x0 && grid.m_dims.y1 > grid.m_dims.y0);

    const MsgDesc* sendRows;
    const MsgDesc* recvRows;
    uint32_t sendCount, recvCount;
    AgentMsgGetRows(&sendRows, &sendCount, &recvRows, &recvCount);
    unsigned adds = 0;
    for (unsigned step = 0; step < kMaxSteps && !in.AtEnd(); ++step) {
        const uint32_t selector = in.U8();
        if (selector >= kFrameSelector) {
            AgentUpdate((selector - kFrameSelector + 1) * 64);
            continue;
        }
        const MsgDesc& row = recvRows[selector % recvCount];
        adds += row.cmds[0] == 32;
        const std::vector<uint32_t> record = ReadRecord(&in, row);
        AgentMsgDispatch(record.data());
    }
    // Frames after the messages run what they scheduled.
    for (int frame = 0; frame < 8; ++frame)
        AgentUpdate(250);
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
        CheckGrid(world, adds);
    AgentRemoveAll(true);
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}
