// Fuzz target: the game server's messages as the client's channel parses them, with
// the character module's rows registered beside the game connection's own, so that
// every record that decodes reaches the character client's handlers (every receive row
// 48 to 252: floats, positions, counted lists and the repeated items of 119 included).
//
// Input, first mode (bit 7 of byte 0 clear): byte 0 holds the number of split
// positions (bits 0-3), then each position as 16 bits little-endian, then the stream
// of server messages, handed over in the blocks the positions cut. Second mode (bit 7
// set): records built from the module's field lists, the way the decoder leaves them
// (integers cut to their width, strings terminated within their room, counts within
// their maximum), handed straight to the handlers: a byte picks the row, the
// following bytes fill its fields. Third mode (bits 7 clear and 6 set): the values the
// agent events, value changes and status messages hand the health and energy pools,
// with the server clock moving between them. Fourth mode (bits 7 and 6 clear, bit 5
// set): a prelude gives up to three agents professions, attribute states, attributes
// and the player's raises and lowers (pending changes), then records of the attribute
// rows (54 to 59, 182 and 247) are built as in the second mode; every state stays
// sorted, its list ascending without repeats and its free points at least 0. Checked by the sanitizers, by the report
// hook (an assertion fails the run) and here: no id-indexed array of the character context grows past its id bound, and
// every per-agent name is terminated within its message's 32 units, and every pool stays finite with a maximum above 0.
// The skill bars and the buffs stay sorted by agent, their pending uses and buff records sorted without repeats, hot
// keys hold skills below SKILLS with switch bits of keys 0 to 7 only, and every deferred adrenaline display has run (no
// views queue anything here). Every input runs in a property context of its own, ended as the game ends its context
// (the agents first, then the modules' states), so what one input leaves alive is freed before the next.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/AgLocal.h"
#include "Engine/Startup/EngineStartup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Download/Download.h"
#include "Game/Startup/GameStartup.h"

#include "Tests/Peers/PeerCrypt.h"

#include "Fuzz/FuzzSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount); // the text context the player names are coded in
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupWorld, g_startupWorldCount); // the agent worlds some rows look agents up in
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzSession::RequirePeerCrypt();
    GcGameCmdRegister();
    // Message 105's requests go to a file client that only counts them.
    static DownloadFileCliProcs files = {};
    files.requestFiles = [](const uint32_t*, uint32_t, uint32_t) -> uint32_t { return 1; };
    DownloadSetFileCliProcs(&files);
    return 0;
}

namespace {

// Builds the row's record from the input; false when the input ran out.
bool BuildRecord(const MsgDesc& row, const uint8_t*& p, const uint8_t* end, uint8_t* record) {
    auto take = [&](void* out, size_t n) {
        const size_t have = std::min(n, (size_t)(end - p));
        memset(out, 0, n);
        memcpy(out, p, have);
        p += have;
        return have == n;
    };
    memset(record, 0, MSG_MAX_BUFFER_SIZE);
    memcpy(record, row.cmds, 4);
    size_t at = 4;
    // One field at i into the record; i moves past a count's data field.
    auto field = [&](uint32_t& i) {
        const uint32_t type = MSG_FIELD_TYPE_GET(row.cmds[i]), n = MSG_FIELD_COUNT_GET(row.cmds[i]);
        if (type == MSG_FIELD_DWORD || type == MSG_FIELD_INT) {
            uint32_t v = 0;
            if (!take(&v, 4))
                return false;
            if (type == MSG_FIELD_INT && n < 4)
                v &= (1u << (8 * n)) - 1;
            memcpy(record + at, &v, 4);
            at += 4;
        } else if (type == MSG_FIELD_FLOAT || type == MSG_FIELD_VEC2 || type == MSG_FIELD_VEC3) {
            const size_t bytes = 4 * (type == MSG_FIELD_FLOAT ? 1 : type);
            if (!take(record + at, bytes))
                return false;
            at += bytes;
        } else if (type == MSG_FIELD_STRING) {
            uint8_t length = 0;
            if (!take(&length, 1))
                return false;
            const uint32_t units = length % n; // below the room: the decoder refuses n
            char16_t* text = (char16_t*)(record + at);
            memset(text, 0, 2 * n);
            if (!take(text, 2 * units))
                return false;
            text[units] = 0; // a unit 0 inside ends the string where the decoder would not
            at += 2 * n;
        } else if (type == MSG_FIELD_ARRAY_SIZE) {
            uint8_t count = 0;
            if (!take(&count, 1))
                return false;
            const uint32_t elements = count % (n + 1);
            memcpy(record + at, &elements, 4);
            at += 4;
            const uint32_t bytes = elements << MSG_FIELD_INDEX_GET(row.cmds[i]);
            const uint32_t room = n << MSG_FIELD_INDEX_GET(row.cmds[i]);
            ++i; // the data field follows directly
            memset(record + at, 0, room);
            if (!take(record + at, bytes))
                return false;
            at += room;
        } else {
            return false; // shapes the character rows do not use
        }
        return true;
    };
    for (uint32_t i = 1; i < row.count; ++i) {
        if (MSG_FIELD_TYPE_GET(row.cmds[i]) != MSG_FIELD_STRUCT) {
            if (!field(i))
                return false;
            continue;
        }
        // A repeat count, then the item (every later field) that many times.
        uint8_t count = 0;
        if (!take(&count, 1))
            return false;
        const uint32_t items = count % (MSG_FIELD_COUNT_GET(row.cmds[i]) + 1);
        memcpy(record + at, &items, 4);
        at += 4;
        for (uint32_t item = 0; item < items; ++item)
            for (uint32_t k = i + 1; k < row.count; ++k)
                if (!field(k))
                    return false;
        break;
    }
    return true;
}

void FeedRecords(const uint8_t* data, size_t size) {
    const GcGameModuleRows* rows = CharCliGetRows();
    alignas(8) static uint8_t record[MSG_MAX_BUFFER_SIZE];
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    while (p < end) {
        const MsgDesc& row = rows->recvRows[*p++ % rows->recvCount];
        if (!BuildRecord(row, p, end, record))
            return;
        FuzzSession::Check(row.dispatch(record, nullptr) != 0);
    }
}

constexpr uint32_t kAttribRowIds[] = {54, 55, 56, 57, 58, 59, 182, 247};

const MsgDesc* FindRow(uint32_t id) {
    const GcGameModuleRows* rows = CharCliGetRows();
    for (uint32_t i = 0; i < rows->recvCount; ++i)
        if (rows->recvRows[i].cmds[0] == id)
            return &rows->recvRows[i];
    return nullptr;
}

// Attribute states with pending changes, then the server's attribute messages.
void FeedAttribs(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    auto byte = [&]() -> uint32_t { return p < end ? *p++ : 0; };
    const uint32_t agents = 1 + byte() % 3;
    for (uint32_t agent = 1; agent <= agents; ++agent) {
        const uint32_t primary = byte() % 11, secondary = byte() % 11;
        CharCliProfessionSet(agent, primary, secondary, byte() & 1);
        const uint32_t free = byte();
        AttribStateCreate(agent, free, byte());
    }
    for (uint32_t ops = byte() % 16; ops--;) {
        const uint32_t op = byte();
        const uint32_t agent = 1 + (op >> 4) % agents;
        const uint32_t attribute = byte() % CHAR_ATTRIBS;
        if (op % 3 == 0) {
            const uint32_t base = byte() % (CHAR_ATTRIB_RANK_MAX + 1);
            AttribSet(agent, attribute, base, base + byte() % 4);
        } else if (op % 3 == 1) {
            AttribRaise(agent, attribute);
        } else {
            AttribLower(agent, attribute);
        }
    }
    alignas(8) static uint8_t record[MSG_MAX_BUFFER_SIZE];
    while (p < end) {
        const MsgDesc* row = FindRow(kAttribRowIds[*p++ % (sizeof(kAttribRowIds) / sizeof(kAttribRowIds[0]))]);
        if (!row || !BuildRecord(*row, p, end, record))
            return;
        FuzzSession::Check(row->dispatch(record, nullptr) != 0);
    }
}

// Pool operations: a byte picks one, the following bytes are its arguments.
void FeedPools(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    auto word = [&]() {
        uint32_t v = 0;
        const size_t have = std::min((size_t)4, (size_t)(end - p));
        memcpy(&v, p, have);
        p += have;
        return v;
    };
    auto real = [&]() {
        const uint32_t bits = word();
        float f;
        memcpy(&f, &bits, 4);
        return f;
    };
    while (p < end) {
        const uint8_t op = *p++;
        // Mostly small agents, sometimes any id.
        const uint32_t agent = (op & 0x80) ? word() : (p < end ? *p++ : 0);
        switch (op % 5) {
            case 0: {
                const uint32_t event = p < end ? *p++ : 0;
                CharCliPoolEvent(agent, event, word());
                break;
            }
            case 1: {
                const uint32_t channel = p < end ? *p++ : 0;
                CharCliPoolChange(agent, channel, real());
                break;
            }
            case 2: {
                const float a = real();
                CharCliPoolSetSecond(agent, a, real());
                break;
            }
            case 3:
                CharCliPoolSetStatus(agent, word());
                break;
            default:
                AgTimerAdvance(&AgGetContext()->world[WORLD_SYNC].timerQueue, word() & 0xFFFF);
                break;
        }
    }
}

} // namespace

namespace {

// What the game does when its context ends: the agents go first, while the modules that
// made their objects are there to free them, then every module's state.
void EndContext(PropContext* previous, PropContext* context) {
    AgentRemoveAll(true);
    PropContextSet(previous);
    PropContextDestroy(context);
}

void CheckState();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 65536)
        return 0;
    // A property context of the input's own with the modules' states (the character
    // client's among them), ended as the game ends it: nothing one input leaves alive
    // reaches the next or outlives the process.
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    FuzzSession::Check(CharCliGetContext() != nullptr);
    if (data[0] & 0x80) {
        FeedRecords(data + 1, size - 1);
    } else if (data[0] & 0x40) {
        FeedPools(data + 1, size - 1);
    } else if (data[0] & 0x20) {
        FeedAttribs(data + 1, size - 1);
    } else {
        FuzzChunks chunks = FuzzSplitInput(data, size, data[0] & 15);
        GcGameResetForTests(true);
        uint8_t context[8] = {};
        MsgConn* mc = FuzzSession::Open(GC_KIND_GAME, context, &chunks.payload);
        FuzzSession::Feed(mc, chunks, context);
        MsgConnDestroy(mc, false, 0);
    }
    CheckState();
    EndContext(previous, context);
    return 0;
}

namespace {

void CheckState() {
    const CharCliContext* c = CharCliGetContext();
    FuzzSession::Check(c->playerArray.Count() <= CHAR_PLAYER_ID_LIMIT);
    FuzzSession::Check(c->npcClassArray.Count() <= CHAR_NPC_CLASS_LIMIT);
    FuzzSession::Check(c->agentCharArray.Count() <= AGENT_ID_LIMIT);
    for (const CharCliAgentChar& record : c->agentCharArray)
        FuzzSession::Check(!record.name || StrLen(record.name) < 32);
    FuzzSession::Check(c->charPoolArray.Count() <= AGENT_ID_LIMIT);
    // What the server accumulates stays within its cap; titles and tiers within their bounds.
    for (const TArray<uint32_t>* list : {&c->accumIntList[0], &c->accumIntList[1], &c->pendingScoreList})
        FuzzSession::Check(list->Count() <= CHAR_CLI_ACCUM_CAP);
    FuzzSession::Check(c->pendingCodedText.Count() <= CHAR_CLI_ACCUM_CAP);
    FuzzSession::Check(c->pendingCodedText2.Count() <= CHAR_CLI_ACCUM_CAP);
    FuzzSession::Check(c->missionRewardList.Count() <= CHAR_CLI_ACCUM_CAP);
    FuzzSession::Check(c->titleArray.Count() <= CHAR_TITLE_ID_LIMIT);
    FuzzSession::Check(c->titleTierArray.Count() <= CHAR_TITLE_TIER_LIMIT);
    for (uint32_t i = 0; i < c->attribArray.Count(); ++i) {
        const CharCliAttribState* state = c->attribArray.Data()[i];
        FuzzSession::Check(!i || c->attribArray.Data()[i - 1]->agent < state->agent);
        FuzzSession::Check(state->attribPointsAvail >= 0);
        for (uint32_t k = 0; k < state->list.Count(); ++k) {
            FuzzSession::Check(state->list.Data()[k] < CHAR_ATTRIBS);
            FuzzSession::Check(!k || state->list.Data()[k - 1] < state->list.Data()[k]);
        }
        for (const CharCliAttribMod& m : state->mods)
            FuzzSession::Check(m.attribute < CHAR_ATTRIBS);
    }
    for (uint32_t i = 0; i < c->skillStore.bars.Count(); ++i) {
        const CharCliSkillBar* bar = c->skillStore.bars.Data()[i];
        FuzzSession::Check(!i || c->skillStore.bars.Data()[i - 1]->agent < bar->agent);
        FuzzSession::Check(bar->switchBits <= 0xFF && bar->activeHotKey <= CHAR_SKILL_HOTKEY_NONE);
        for (const CharCliHotKey& key : bar->hotKey)
            FuzzSession::Check(key.skill < SKILLS);
        for (uint32_t k = 0; k < bar->pending.Count(); ++k) {
            FuzzSession::Check(bar->pending.Data()[k].count > 0);
            FuzzSession::Check(!k || bar->pending.Data()[k - 1].key < bar->pending.Data()[k].key);
        }
    }
    FuzzSession::Check(c->skillAdrenalineUpdateArray.Count() == 0);
    for (uint32_t i = 0; i < c->effectStore.states.Count(); ++i) {
        const CharCliBuffState* state = c->effectStore.states.Data()[i];
        FuzzSession::Check(!i || c->effectStore.states.Data()[i - 1]->agent < state->agent);
        for (uint32_t k = 1; k < state->sources.Count(); ++k)
            FuzzSession::Check(state->sources.Data()[k - 1].buff < state->sources.Data()[k].buff);
        for (uint32_t k = 0; k < state->targets.Count(); ++k) {
            FuzzSession::Check(!k || state->targets.Data()[k - 1].buff < state->targets.Data()[k].buff);
            FuzzSession::Check(std::isfinite(state->targets.Data()[k].duration));
        }
    }
    const uint32_t now = AgentGetTimeMs();
    for (const CharPoolRecord& record : c->charPoolArray)
        for (const CharPool& pool : record.pool) {
            FuzzSession::Check(std::isfinite(pool.current) && std::isfinite(pool.regen) && pool.max > 0);
            FuzzSession::Check(!std::isnan(CharPoolGet(&pool, now)));
        }
}

} // namespace
