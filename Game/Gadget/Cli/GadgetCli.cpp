// GadgetCli: the gadget client (see GadgetCli.h): the type table, the gadget objects
// the agent layer makes, the server's messages 262 to 276 and the team colours of props.
#include "Game/Gadget/Cli/GadgetCli.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/Programmer/ConstColor.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRecord.h"

#include <cstring>
#include <vector>

namespace {

// One per gadget agent. GadgetFactory allocates it and hands it over as the agent's user pointer;
// GadgetNotify frees it when the agent is removed.
struct GadgetObject {
    uint32_t agent;
    // A copy of the type's flags taken at creation. Later 262 or 263 messages do not reach it, so
    // a gadget that got a view at ADDED also has it destroyed at REMOVED.
    uint32_t viewFlags;
    uint32_t type;
    // The last word of message 276: bit 0 is open, bit 5 the switch passed to AvGadgetSetFlag.
    // Message 268 clears bit 0.
    uint32_t state;
    char16_t* ownName;
};

struct GadgetCliContext {
    // Indexed by type id. Growing the vector can move the entries, so a pointer to one must not be
    // kept across a call that may add a type.
    std::vector<GadgetCliType> types;
    std::vector<char16_t> pendingText; // message 266's pieces, without a terminator
};

// The props' animations by the index message 269 carries.
constexpr uint32_t kSequences[GADGET_SEQUENCES] = {
    0x00000000, 0x35E6AE29, 0x3D1F8A72, 0x31D3EDC8, 0x30502BC2, 0x30B261B9, 0x311497B0,
    0x3176CDA7, 0x31D9039E, 0x36F05E31, 0xF76334BD, 0xCC893A74, 0x30141DF7, 0x6EBF21C4,
    0x3036B0EC, 0x3036B0EC, 0x303419C9, 0x4AB1F342, 0xB303D4B2, 0x8B83B5DE, 0x33DCAD77,
    0x3CAF86A8, 0x45825FD9, 0x316D40A5, 0x3A4019D6, 0x4312F307,
};

const GadgetCliType kNoType = {};

GadgetCliContext* Ctx() {
    return (GadgetCliContext*)PropContextGetSlot(PROP_SLOT_GADGET);
}

bool HasView(const GadgetObject* g) {
    return !(g->viewFlags & GADGET_TYPE_FLAG_NO_VIEW);
}

// The object of a gadget agent; null (nothing to do) for any other agent.
GadgetObject* FindGadget(uint32_t agent) {
    uint32_t def = 0;
    void* user = nullptr;
    // The kind must be checked before the cast, because the user pointer of another kind of agent
    // is not a GadgetObject.
    if (!agent || !AgentGetInfo(agent, &def, &user) || def != QV_AGENTDEF_GADGET)
        return nullptr;
    return (GadgetObject*)user;
}

// Grows the table to hold the type; false (logged) for an id at or above the limit.
GadgetCliType* TypeSlot(GadgetCliContext* c, uint32_t type, const char* operation) {
    if (type >= GADGET_TYPE_LIMIT) {
        LogMsgAnsi(LOG_ERROR, "GadgetCli: %s (type %u): type id passes the limit of %u", operation, type,
                   GADGET_TYPE_LIMIT);
        return nullptr;
    }
    // Ids may arrive in any order, and gaps are filled with zeroed types. With 4 entries, type 9
    // grows the table to 10; ids 4 to 8 then pass the index checks as zeroed records.
    if (type >= c->types.size())
        c->types.resize(type + 1, GadgetCliType{});
    return &c->types[type];
}

// A coded text from the server: empty is no text, an invalid one is logged and dropped.
bool ValidText(const char16_t* text) {
    if (!text || !text[0])
        return false;
    // The length handed over includes the terminator.
    if (!TextValidateCoded(text, StrLen(text) + 1)) {
        LogMsgAnsi(LOG_ERROR, "Invalid coded string received from server");
        return false;
    }
    return true;
}

// Replaces an owned string, while an empty name leaves the old one. The old string is freed before
// the copy is made, so name must not point into *to.
void CopyName(char16_t** to, const char16_t* name) {
    if (!name[0])
        return;
    MemFree(*to);
    *to = StrDup(name);
}

// ---- agents ------------------------------------------------------------------------------------
void GadgetNotify(const AgentNotifyRecord* record) {
    GadgetObject* g = (GadgetObject*)record->user;
    if (!g)
        return;
    switch (record->type) {
    case AGENT_NOTIFY_ADDED:
        // The view is made on this notification and not in the factory, which has by then filled
        // in viewFlags and type.
        if (HasView(g))
            AvGadgetCreate(g->agent, g->type);
        break;
    case AGENT_NOTIFY_REMOVED:
        // The view goes first, since the call still reads the agent id from the object deleted
        // below.
        if (HasView(g))
            AvGadgetDestroy(g->agent);
        MemFree(g->ownName);
        delete g;
        break;
    default: break;
    }
}

void GadgetFactory(AgentId agent, uint32_t type, uint32_t, AgentNotifyFunc* notify, void** user, float*, uint32_t*) {
    GadgetCliContext* c = Ctx();
    // The flags start at 0, which HasView reads as having a view; an undefined type keeps that
    // value.
    GadgetObject* g = new GadgetObject{agent, 0, type, 0, nullptr};
    if (c && type < c->types.size())
        g->viewFlags = c->types[type].typeFlags;
    else
        LogMsgAnsi(LOG_ERROR, "GadgetCli: agent %u: type %u is not defined (index < m_count); made with a view",
                   agent, type);
    *notify = GadgetNotify;
    *user = g;
}

void NoObjectNotify(const AgentNotifyRecord*) {}

void NoObjectFactory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* notify, void** user, float*, uint32_t*) {
    *notify = NoObjectNotify;
    *user = nullptr;
}

// ---- rows --------------------------------------------------------------------------------------
constexpr MsgField U8 = MsgFieldInt(1);
constexpr MsgField U16 = MsgFieldInt(2);
constexpr MsgField U32 = MsgFieldInt(4);
// A row lists the message id and then its fields in wire order. The matching record struct must
// keep the same order, because the handlers read the fields by position.
constexpr MsgField kRecv262[] = {262, MSG_DWORD, U32, U32, U8, MsgFieldString(32)};
constexpr MsgField kRecv263[] = {263, MSG_DWORD};
constexpr MsgField kRecv264[] = {264, U32, MsgFieldString(122)};
constexpr MsgField kRecv265[] = {265, U8, MsgFieldString(122), U32, U16};
constexpr MsgField kRecv266[] = {266, MsgFieldString(122)};
constexpr MsgField kRecv267[] = {267, U32};
constexpr MsgField kRecv268[] = {268, U32};
constexpr MsgField kRecv269[] = {269, U16, U8, U32};
constexpr MsgField kRecv270[] = {270, U16, U8};
constexpr MsgField kRecv271[] = {271, U16, U32};
constexpr MsgField kRecv272[] = {272, U16, U32, U32};
constexpr MsgField kRecv273[] = {273, U32, U8};
constexpr MsgField kRecv274[] = {274, U32, MsgFieldString(32)};
constexpr MsgField kRecv275[] = {275, U32, U32};
constexpr MsgField kRecv276[] = {276, U32, U32};

// In the records each integer fills a whole uint32_t, however narrow its row field: value2 is one
// byte in the row, and Rec265's fourth is two.
struct Rec262 {
    uint32_t id, type, value, typeFlags, value2;
    char16_t name[32];
};
struct RecText {
    uint32_t id, value;
    char16_t text[122];
};
struct Rec265 {
    uint32_t id, first;
    char16_t text[122];
    uint32_t third, fourth;
};
struct Rec266 {
    uint32_t id;
    char16_t text[122];
};
struct Rec1 {
    uint32_t id, a;
};
struct Rec2 {
    uint32_t id, a, b;
};
struct Rec3 {
    uint32_t id, a, b, c;
};
struct Rec274 {
    uint32_t id, agent;
    char16_t name[32];
};
// These compare total sizes only. Swapping two integers in a struct would still compile, so check
// the order against the row by hand.
static_assert(sizeof(Rec262) == MsgDescConstSize(kRecv262, MSG_RECV_MAX_FIELD_BYTES));
static_assert(sizeof(RecText) == MsgDescConstSize(kRecv264, MSG_RECV_MAX_FIELD_BYTES));
static_assert(sizeof(Rec265) == MsgDescConstSize(kRecv265, MSG_RECV_MAX_FIELD_BYTES));
static_assert(sizeof(Rec266) == MsgDescConstSize(kRecv266, MSG_RECV_MAX_FIELD_BYTES));
static_assert(sizeof(Rec274) == MsgDescConstSize(kRecv274, MSG_RECV_MAX_FIELD_BYTES));
static_assert(sizeof(Rec3) == MsgDescConstSize(kRecv269, MSG_RECV_MAX_FIELD_BYTES));

// Server strings arrive terminated within their field; terminated again in a copy so no
// reader passes it.
template <size_t N>
void Terminated(char16_t (&text)[N]) {
    // Overwrites the last unit, so a 32-unit name keeps at most 31 characters.
    text[N - 1] = 0;
}

// Map props need a map; a message that arrives without one changes nothing.
bool NeedMap(uint32_t message, uint32_t prop) {
    if (MapIsCreated())
        return true;
    LogMsgAnsi(LOG_ERROR, "GadgetCli: message %u (prop %u): no map", message, prop);
    return false;
}

// Like the other handlers here, it answers 1 even when the content is refused; TypeSlot has
// already logged an id that is too high.
uint32_t On262(const void* r, void*) {
    Rec262 m = MsgRecordAs<Rec262>(r);
    Terminated(m.name);
    GadgetCliSetType(m.type, m.value, m.typeFlags, m.value2, m.name);
    return 1;
}

uint32_t On263(const void* r, void*) {
    const Rec1 m = MsgRecordAs<Rec1>(r);
    // Overwrites the whole flag word instead of adding a bit, so a type with flags 6 ends with 1.
    // An undefined type is created by this. Gadgets already made keep their own copy of the flags.
    if (GadgetCliContext* c = Ctx())
        if (GadgetCliType* t = TypeSlot(c, m.a, "GadgetCliSetNoView"))
            t->typeFlags = GADGET_TYPE_FLAG_NO_VIEW;
    return 1;
}

uint32_t On264(const void* r, void*) {
    RecText m = MsgRecordAs<RecText>(r);
    Terminated(m.text);
    if (!ValidText(m.text))
        return 1;
    // The payload and the text it points to are locals of this handler, so a receiver that needs
    // the text later must copy it.
    struct {
        uint32_t value;
        const char16_t* text;
    } payload = {m.value, m.text};
    FrameBroadcastMessage(UI_MSG_GADGET_TEXT, &payload, nullptr);
    return 1;
}

uint32_t On265(const void* r, void*) {
    Rec265 m = MsgRecordAs<Rec265>(r);
    Terminated(m.text);
    if (!ValidText(m.text))
        return 1;
    struct {
        uint32_t first;
        const char16_t* text;
        uint32_t third, fourth;
    } payload = {m.first, m.text, m.third, m.fourth};
    FrameBroadcastMessage(UI_MSG_GADGET_INTERACTION, &payload, nullptr);
    return 1;
}

uint32_t On266(const void* r, void*) {
    Rec266 m = MsgRecordAs<Rec266>(r);
    Terminated(m.text);
    GadgetCliContext* c = Ctx();
    if (!c)
        return 1;
    const size_t length = StrLen(m.text);
    // The limit itself is allowed. With 65500 units pending, a piece of 36 fits exactly and one of
    // 37 is dropped whole, while the units already collected stay.
    if (c->pendingText.size() + length > GADGET_TEXT_LIMIT) {
        LogMsgAnsi(LOG_ERROR, "GadgetCli: message 266: the pending text passes %u units; the piece is dropped",
                   GADGET_TEXT_LIMIT);
        return 1;
    }
    // Pieces are joined without terminators and are not validated one by one; On267 checks the
    // complete text.
    c->pendingText.insert(c->pendingText.end(), m.text, m.text + length);
    return 1;
}

uint32_t On267(const void* r, void*) {
    const Rec1 m = MsgRecordAs<Rec1>(r);
    GadgetCliContext* c = Ctx();
    if (!c)
        return 1;
    std::vector<char16_t> text;
    // The swap empties the pending text whatever the validation says, so the next series of 266
    // messages starts from nothing.
    text.swap(c->pendingText);
    // Closes the joined pieces into one string. If none had arrived, the text is just this
    // terminator, and the message is still broadcast with a null text.
    text.push_back(0);
    struct {
        uint32_t value;
        const char16_t* text;
    } payload = {m.a, ValidText(text.data()) ? text.data() : nullptr};
    FrameBroadcastMessage(UI_MSG_GADGET_LONG_TEXT, &payload, nullptr);
    return 1;
}

uint32_t On268(const void* r, void*) {
    const Rec1 m = MsgRecordAs<Rec1>(r);
    if (GadgetObject* g = FindGadget(m.a))
        if (HasView(g)) {
            AvGadgetReset(g->agent);
            // Clears only the open bit, so 0x21 becomes 0x20 and On276 still compares bit 5 with
            // the right earlier value.
            g->state &= ~1u;
        }
    return 1;
}

uint32_t On269(const void* r, void*) {
    const Rec3 m = MsgRecordAs<Rec3>(r);
    // The index comes from the server and must be checked before it reads kSequences.
    if (m.b >= GADGET_SEQUENCES) {
        LogMsgAnsi(LOG_ERROR, "GadgetCli: message 269 (prop %u): sequence index %u passes the table", m.a, m.b);
        return 1;
    }
    if (!NeedMap(269, m.a))
        return 1;
    // Bit 0 of the word turns into 3 and bit 1 into 4, so the words 0, 1, 2 and 3 give the flags
    // 0, 3, 4 and 7.
    const uint32_t flags = ((m.c & 1) ? 3u : 0u) | ((m.c & 2) ? 4u : 0u);
    MapPlayPropAnimation(m.a, kSequences[m.b], flags);
    return 1;
}

uint32_t On270(const void* r, void*) {
    const Rec2 m = MsgRecordAs<Rec2>(r);
    // Colour id 0 names no colour, so it sets variations 1 and 2 and returns before the colour
    // table is asked.
    if (!m.b) {
        MapPropSetVariation(m.a, 1);
        MapPropSetVariation(m.a, 2);
        return 1;
    }
    if (!NeedMap(270, m.a))
        return 1;
    const ConstColorShift* record = ConstColorGetRecord(m.b);
    // The five values go in the same order as in the GrTextureAdjustColor call of
    // GadgetCliTeamColour.
    const float color[5] = {record->shift0, record->shift1, record->angle, record->shift3, record->shift4};
    MapSetPropColor(m.a, color);
    return 1;
}

uint32_t On271(const void* r, void*) {
    const Rec2 m = MsgRecordAs<Rec2>(r);
    // The word is the team token: the props hand the key back to the procedure as its
    // team, and key 0 selects no procedure, which is what clears it.
    if (NeedMap(271, m.a))
        MapSetPropTextureFunction(m.a, m.b, m.b ? GadgetCliTeamColour : nullptr);
    return 1;
}

uint32_t On272(const void* r, void*) {
    const Rec3 m = MsgRecordAs<Rec3>(r);
    if (!NeedMap(272, m.a))
        return 1;
    // The third word selects which planes change and the second says which of them open. With c =
    // 5 and b = 1, plane 0 opens (enabled 0), plane 2 closes (enabled 1) and the other planes are
    // left alone.
    for (uint32_t bit = 0; bit < 32; ++bit) {
        const uint32_t mask = 1u << bit;
        if (!(m.c & mask))
            continue;
        const bool open = (m.b & mask) != 0;
        MapSetPropPlaneEnabled(m.a, bit, open ? 0 : 1);
        MapSetSightSolid(m.a, open ? 2 : 1);
    }
    return 1;
}

uint32_t On273(const void* r, void*) {
    const Rec2 m = MsgRecordAs<Rec2>(r);
    // The value goes straight to the view and is not kept in the object, so a gadget without a
    // view ignores it.
    if (GadgetObject* g = FindGadget(m.a))
        if (HasView(g))
            AvGadgetSetValue(g->agent, m.b);
    return 1;
}

uint32_t On274(const void* r, void*) {
    Rec274 m = MsgRecordAs<Rec274>(r);
    Terminated(m.name);
    // Stored for gadgets without a view too, since GadgetCliGetName prefers this name to the
    // type's. An empty name keeps the earlier one.
    if (GadgetObject* g = FindGadget(m.agent))
        CopyName(&g->ownName, m.name);
    return 1;
}

uint32_t On275(const void* r, void*) {
    const Rec2 m = MsgRecordAs<Rec2>(r);
    GadgetObject* g = FindGadget(m.a);
    if (!g)
        return 1;
    // An unknown team is only logged; the view still receives the token.
    if (!MissionCliValidateTeam(m.b))
        LogMsgAnsi(LOG_ERROR, "GadgetCli: message 275 (agent %u): MissionCliValidateTeam(teamToken) (%u)", m.a, m.b);
    if (HasView(g))
        AvGadgetSetTeam(g->agent, m.b);
    return 1;
}

uint32_t On276(const void* r, void*) {
    const Rec2 m = MsgRecordAs<Rec2>(r);
    GadgetObject* g = FindGadget(m.a);
    if (!g)
        return 1;
    // The old state is saved before it is overwritten, because the bit 5 test below needs both.
    // The new state is stored even without a view.
    const uint32_t before = g->state;
    g->state = m.b;
    if (!HasView(g))
        return 1;
    // Sent for each message, even when bit 0 has not changed, with the full state word as
    // argument.
    if (m.b & 1)
        AvGadgetOpen(g->agent, m.b);
    else
        AvGadgetClose(g->agent, m.b);
    // The XOR leaves bit 5 set only when it changed. Going from 0x01 to 0x21 sends 1, and a
    // repeated 0x21 sends nothing. A new gadget starts at 0, so a first state without the bit
    // sends nothing either.
    if ((before ^ m.b) & 0x20)
        AvGadgetSetFlag(g->agent, (m.b >> 5) & 1);
    return 1;
}

const MsgDesc kRecvRows[] = {
    MsgDescMake(kRecv262, On262), MsgDescMake(kRecv263, On263), MsgDescMake(kRecv264, On264),
    MsgDescMake(kRecv265, On265), MsgDescMake(kRecv266, On266), MsgDescMake(kRecv267, On267),
    MsgDescMake(kRecv268, On268), MsgDescMake(kRecv269, On269), MsgDescMake(kRecv270, On270),
    MsgDescMake(kRecv271, On271), MsgDescMake(kRecv272, On272), MsgDescMake(kRecv273, On273),
    MsgDescMake(kRecv274, On274), MsgDescMake(kRecv275, On275), MsgDescMake(kRecv276, On276),
};
// The count is written by hand and must follow kRecvRows: messages 262 to 276 make 15 rows.
const GcGameModuleRows kGadgetRows = {nullptr, 0, kRecvRows, 15};

} // namespace

// ---- the module ---------------------------------------------------------------------------------
void* GadgetCliContextCreate() {
    // A context without agents (a tool's) has no gadgets to make objects for.
    if (PropContextGetSlot(PROP_SLOT_AGENT)) {
        // The agent slot has to be filled before this one is created, or neither kind is
        // registered and gadget agents get no object from here.
        AgentRegisterDef(QV_AGENTDEF_GADGET, GadgetFactory);
        AgentRegisterDef(QV_AGENTDEF_GADGET_NO_OBJECT, NoObjectFactory);
    }
    return new GadgetCliContext();
}

void GadgetCliContextDestroy(void* context) {
    GadgetCliContext* c = (GadgetCliContext*)context;
    if (!c)
        return;
    // The type names are owned strings that the vector's destructor would not free. Gadget objects
    // are not touched here; each goes with its agent's REMOVED notification.
    for (GadgetCliType& t : c->types)
        MemFree(t.name);
    delete c;
}

void GadgetCliRegister() {
    PropSetCreateProc(PROP_SLOT_GADGET, GadgetCliContextCreate);
    PropSetDestroyProc(PROP_SLOT_GADGET, GadgetCliContextDestroy);
}

void GadgetCliStartup() {
    GadgetCliRegister();
    GcGameModuleAdd(&kGadgetRows);
}

const GcGameModuleRows* GadgetCliGetRows() {
    return &kGadgetRows;
}

// Creates the type or updates it in place. A null or empty name keeps the old one, and without a
// context it answers false with no log entry.
bool GadgetCliSetType(uint32_t type, uint32_t value, uint32_t typeFlags, uint32_t value2, const char16_t* name) {
    GadgetCliContext* c = Ctx();
    GadgetCliType* t = c ? TypeSlot(c, type, "GadgetCliSetType") : nullptr;
    if (!t)
        return false;
    t->value = value;
    t->typeFlags = typeFlags;
    // Keeps the low byte only: 300 would be stored as 44. Message 262 carries a single byte here,
    // so the cut matters just for direct callers.
    t->value2 = (uint8_t)value2;
    if (name)
        CopyName(&t->name, name);
    return true;
}

// Never answers null. An id inside the table that was only filled as a gap gives a zeroed record
// without a log entry. The pointer lasts until the table grows.
const GadgetCliType* GadgetCliGetType(uint32_t type) {
    GadgetCliContext* c = Ctx();
    if (c && type < c->types.size())
        return &c->types[type];
    LogMsgAnsi(LOG_ERROR, "GadgetCli: GadgetCliGetType (type %u): index < m_count", type);
    return &kNoType;
}

const char16_t* GadgetCliGetName(uint32_t agent) {
    uint32_t def = 0;
    void* user = nullptr;
    // Does its own lookup instead of calling FindGadget, which is silent, so that an unknown agent
    // and an agent of another kind are logged separately.
    if (!AgentGetInfo(agent, &def, &user)) {
        LogMsgAnsi(LOG_ERROR, "GadgetCli: GadgetCliGetName (agent %u): result", agent);
        return nullptr;
    }
    if (def != QV_AGENTDEF_GADGET || !user) {
        LogMsgAnsi(LOG_ERROR, "GadgetCli: GadgetCliGetName (agent %u): agentDef == QV_AGENTDEF_GADGET", agent);
        return nullptr;
    }
    const GadgetObject* g = (const GadgetObject*)user;
    // The returned text still belongs to the object or the type table; a later name message or the
    // agent's removal frees it, so callers must not keep or free it.
    if (g->ownName)
        return g->ownName;
    GadgetCliContext* c = Ctx();
    return c && g->type < c->types.size() ? c->types[g->type].name : nullptr;
}

void GadgetCliTeamColour(HGrTexture texture, uint32_t teamToken, uint32_t useEmblem) {
    // A bad token is logged but does not stop the work; the lookups below still run with it.
    if (!MissionCliValidateTeam(teamToken))
        LogMsgAnsi(LOG_ERROR, "GadgetCli: GadgetCliTeamColour: MissionCliValidateTeam(teamToken) (%u)", teamToken);
    // The token leads to a party id, and the party gives both the colour and the emblem.
    const uint32_t party = MissionCliTeamGetPartyId(teamToken, 0);
    const uint32_t colour = MissionCliTeamGetColour(party);
    const uint32_t* emblem = MissionCliTeamGetEmblem(party);
    // Tried before the colour test, so a team with an emblem is painted even when its colour id is
    // 0. Without useEmblem or an emblem, the tint below is used.
    if (useEmblem && emblem) {
        CpsTabard tabard;
        // Copies the emblem words into the tabard byte for byte, so the emblem must supply at
        // least sizeof(CpsTabard) bytes.
        memcpy(&tabard, emblem, sizeof(tabard));
        CpsPaintEmblem(texture, 0, &tabard, colour);
        return;
    }
    // Colour id 0 names no colour.
    if (!colour) {
        LogMsgAnsi(LOG_ERROR, "GadgetCli: GadgetCliTeamColour (team %u): the team has no colour", teamToken);
        return;
    }
    const ConstColorShift* record = ConstColorGetRecord(colour);
    GrTextureAdjustColor(texture, record->shift0, record->shift1, record->angle, record->shift3, record->shift4);
}
