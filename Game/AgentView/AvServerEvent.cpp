// AvServerEvent: the rows of the agent-view API for the character client's agent events,
// value changes and agent-view messages that the views have no operation of their own
// for, and the server-event entry they all reach.
//
// A row looks its view up at the call, as every row of the API does, and does nothing
// (one log line) without one. The entry runs the reaction registered for the row's name;
// the table starts empty, so these events show nothing until a view part gives them a
// reaction. Tests turn recording on and read every call as one line.
#include "Game/AgentView/AvLocal.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using IAgentView::CAgentView;

namespace {

// State shared by the functions of this file: the registered reactions, the recorded lines and the
// recording switch.
struct EntryState {
    std::map<std::string, AvServerEventReaction> reactions;
    std::vector<std::string> calls;
    bool recording = false;
};
// Null until something first needs the state. The count, get and clear functions test it
// themselves, so reading an unused record creates nothing.
EntryState* s_entry;

// Makes the state on first use. Nothing here deletes it, so the returned reference stays good
// across later calls.
EntryState& Entry() {
    if (!s_entry)
        s_entry = new EntryState();
    return *s_entry;
}

// Writes a call as it would look in source: row "AvCharAnimA" for agent 7 with values 3 and 1
// gives "AvCharAnimA(7, 3, 1)". Rows without an agent start with their first argument, so a lone 5
// gives "AvOnMessage135(5)".
std::string Format(const char* row, bool withAgent, AgentId agent, unsigned count, const AvServerEventArg* args) {
    std::string line = row;
    line += "(";
    // Holds one number at a time: at most ten digits for %u and a short form for %g. Text
    // arguments go straight to the line, so their length doesn't matter here.
    char text[64];
    bool first = true;
    if (withAgent) {
        snprintf(text, sizeof(text), "%u", agent);
        line += text;
        first = false;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (!first)
            line += ", ";
        first = false;
        switch (args[i].kind) {
            case AvServerEventArg::UINT:
                snprintf(text, sizeof(text), "%u", args[i].u);
                line += text;
                break;
            case AvServerEventArg::REAL:
                // %g keeps six significant digits, so floats that differ only beyond that read the
                // same in the record.
                snprintf(text, sizeof(text), "%g", (double)args[i].f);
                line += text;
                break;
            case AvServerEventArg::TEXT:
                line += "\"";
                // A null text prints as an empty pair of quotes. Each UTF-16 unit from 128 up
                // becomes one question mark, so a surrogate pair gives two.
                for (const char16_t* c = args[i].text; c && *c; ++c)
                    line += *c < 128 ? (char)*c : '?';
                line += "\"";
                break;
        }
    }
    return line + ")";
}

// Records first and reacts second, so a call is recorded even when its row has no reaction, and it
// stands before any calls the reaction itself makes. The argument array lives only until the
// caller's statement ends; a reaction that needs the values later must copy them.
void Hand(const char* row, bool withAgent, AgentId agent, std::initializer_list<AvServerEventArg> args) {
    EntryState& entry = Entry();
    if (entry.recording)
        entry.calls.push_back(Format(row, withAgent, agent, (unsigned)args.size(), args.begin()));
    // find compares the name's text, not its pointer, and unlike operator[] adds no empty entry
    // for a row without a reaction.
    const auto found = entry.reactions.find(row);
    if (found != entry.reactions.end() && found->second)
        found->second(agent, (unsigned)args.size(), args.begin());
}

// The braces of these three makers fill kind, integer, float and text in that order; the fields
// the kind doesn't use are zeroed.
AvServerEventArg U(uint32_t value) {
    return {AvServerEventArg::UINT, value, 0.0f, nullptr};
}
AvServerEventArg R(float value) {
    return {AvServerEventArg::REAL, 0, value, nullptr};
}
// Keeps the pointer only, so the text must live until the row returns.
AvServerEventArg T(const char16_t* text) {
    return {AvServerEventArg::TEXT, 0, 0.0f, text};
}

// A character row: the agent's character view, looked up now.
void CharRow(const char* row, AgentId agent, std::initializer_list<AvServerEventArg> args) {
    // Without a view the call is neither recorded nor handed to a reaction. The view is only
    // checked for; the reaction receives the agent's id.
    if (AvRequireView(ManagerFindCharView(agent), row, agent))
        Hand(row, true, agent, args);
}

// The same gate as CharRow, but on the gadget view, so an agent that has only a character view
// doesn't pass.
void GadgetRow(const char* row, AgentId agent, std::initializer_list<AvServerEventArg> args) {
    if (AvRequireView(ManagerFindGadgetView(agent), row, agent))
        Hand(row, true, agent, args);
}

} // namespace

// A row has one reaction: a second registration replaces the first, and an empty one removes the
// row.
void AvServerEventSetReaction(const char* row, AvServerEventReaction reaction) {
    if (reaction)
        Entry().reactions[row] = reaction;
    else
        Entry().reactions.erase(row);
}

// Switching off keeps the lines recorded so far; AvServerEventClear drops them.
void AvServerEventSetRecording(bool on) {
    Entry().recording = on;
}

unsigned AvServerEventCount() {
    return s_entry ? (unsigned)s_entry->calls.size() : 0;
}

// The pointer is good only until the next recorded call or clear, since either may move or free
// the string. An index past the end gives null.
const char* AvServerEventGet(unsigned index) {
    return s_entry && index < s_entry->calls.size() ? s_entry->calls[index].c_str() : nullptr;
}

void AvServerEventClear() {
    if (s_entry)
        s_entry->calls.clear();
}

// The number is pasted into the function's name and also turned into text, so AV_EVENT_A(9)
// defines AvCharOnEvent9 and looks up the row "AvCharOnEvent9". The two can't drift apart.
#define AV_EVENT_A(n)                                                                                                  \
    void AvCharOnEvent##n(AgentId agent) {                                                                             \
        CharRow("AvCharOnEvent" #n, agent, {});                                                                       \
    }
#define AV_EVENT_AV(n)                                                                                                 \
    void AvCharOnEvent##n(AgentId agent, uint32_t value) {                                                             \
        CharRow("AvCharOnEvent" #n, agent, {U(value)});                                                               \
    }
// The source agent travels as a plain integer argument ahead of the value; only the first agent
// needs a view.
#define AV_EVENT_ASV(n)                                                                                                \
    void AvCharOnEvent##n(AgentId agent, AgentId source, uint32_t value) {                                             \
        CharRow("AvCharOnEvent" #n, agent, {U(source), U(value)});                                                    \
    }
// The macro picks each event's signature. A number absent from this list gets no function from it.
AV_EVENT_A(1)
AV_EVENT_A(2)
AV_EVENT_A(3)
AV_EVENT_ASV(4)
AV_EVENT_A(9)
AV_EVENT_AV(11)
AV_EVENT_A(12)
AV_EVENT_A(13)
AV_EVENT_A(19)
AV_EVENT_ASV(20)
AV_EVENT_AV(29)
AV_EVENT_AV(30)
AV_EVENT_AV(31)
AV_EVENT_ASV(38)
AV_EVENT_AV(39)
AV_EVENT_A(45)
AV_EVENT_A(46)
AV_EVENT_A(47)
AV_EVENT_A(49)
AV_EVENT_ASV(50)
AV_EVENT_ASV(54)
AV_EVENT_A(58)
AV_EVENT_A(59)
AV_EVENT_ASV(60)
AV_EVENT_AV(65)
AV_EVENT_AV(66)

void AvCharOnChange61(AgentId agent, float x) {
    CharRow("AvCharOnChange61", agent, {R(x)});
}

void AvCharOnChange62(AgentId agent, uint32_t a, float x) {
    CharRow("AvCharOnChange62", agent, {U(a), R(x)});
}

void AvCharOnChange63(AgentId agent, float x) {
    CharRow("AvCharOnChange63", agent, {R(x)});
}

// Reactions read arguments by position, and pending24 comes before pending23.
void AvCharAnim(AgentId agent, uint32_t value, uint32_t pending24, uint32_t pending23) {
    CharRow("AvCharAnim", agent, {U(value), U(pending24), U(pending23)});
}

void AvCharAnimA(AgentId agent, uint32_t value, uint32_t pending) {
    CharRow("AvCharAnimA", agent, {U(value), U(pending)});
}

void AvCharAnimB(AgentId agent, uint32_t value, uint32_t pending) {
    CharRow("AvCharAnimB", agent, {U(value), U(pending)});
}

void AvCharAnimC(AgentId agent, uint32_t value, uint32_t pending) {
    CharRow("AvCharAnimC", agent, {U(value), U(pending)});
}

void AvCharShowChange(AgentId agent, uint32_t a, float x, uint32_t sourceValue, uint32_t kind) {
    CharRow("AvCharShowChange", agent, {U(a), R(x), U(sourceValue), U(kind)});
}

void AvCharStatGain(AgentId agent, uint32_t delta) {
    CharRow("AvCharStatGain", agent, {U(delta)});
}

void AvCharStatGainK(AgentId agent, uint32_t kind, uint32_t delta) {
    CharRow("AvCharStatGainK", agent, {U(kind), U(delta)});
}

void AvCharEquip(AgentId agent, uint32_t viewSlot, uint32_t item) {
    CharRow("AvCharEquip", agent, {U(viewSlot), U(item)});
}

void AvCharUnequip(AgentId agent, uint32_t viewSlot) {
    CharRow("AvCharUnequip", agent, {U(viewSlot)});
}

void AvCharPlayFile(AgentId agent, const char16_t* path, uint32_t flags) {
    CharRow("AvCharPlayFile", agent, {T(path), U(flags)});
}

void AvCharSetHeroLevel(AgentId agent, uint32_t level) {
    CharRow("AvCharSetHeroLevel", agent, {U(level)});
}

void AvCharOnMessage53(AgentId agent, float a, float b) {
    CharRow("AvCharOnMessage53", agent, {R(a), R(b)});
}

void AvCharOnMessage71(AgentId agent, uint32_t a) {
    CharRow("AvCharOnMessage71", agent, {U(a)});
}

void AvCharOnMessage91(AgentId agent, uint32_t a, uint32_t b) {
    CharRow("AvCharOnMessage91", agent, {U(a), U(b)});
}

// No agent is named, so no view is looked up and the reaction gets agent 0. The point is spread
// over the first three arguments: x, y and plane.
void AvCharOnMessage160(const MapPoint& point, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Hand("AvCharOnMessage160", false, 0, {R(point.x), R(point.y), U(point.plane), U(a), U(b), U(c), U(d)});
}

void AvCharOnMessage163(AgentId agent, const MapPoint& point, float x, uint32_t a, uint32_t b) {
    CharRow("AvCharOnMessage163", agent, {R(point.x), R(point.y), U(point.plane), R(x), U(a), U(b)});
}

void AvCharOnMessage166(AgentId agent, uint32_t a, uint32_t b) {
    CharRow("AvCharOnMessage166", agent, {U(a), U(b)});
}

// Same argument layout as AvCharOnMessage163: the point takes positions 0 to 2, then x, a and b.
void AvGadgetOnMessage163(AgentId agent, const MapPoint& point, float x, uint32_t a, uint32_t b) {
    GadgetRow("AvGadgetOnMessage163", agent, {R(point.x), R(point.y), U(point.plane), R(x), U(a), U(b)});
}

void AvGadgetOnMessage166(AgentId agent, uint32_t a, uint32_t b) {
    GadgetRow("AvGadgetOnMessage166", agent, {U(a), U(b)});
}

// Flattened into 18 arguments: a, w0 and w1 at 0 to 2, words at 3 to 7, shorts at 8 to 12 and
// bytes at 13 to 17. The array sizes in the signature aren't enforced by the language, so the
// caller must supply five elements of each.
void AvOnMessage134(uint32_t a, uint32_t w0, uint32_t w1, const uint32_t words[5], const uint16_t shorts[5],
                    const uint8_t bytes[5]) {
    Hand("AvOnMessage134", false, 0,
         {U(a), U(w0), U(w1), U(words[0]), U(words[1]), U(words[2]), U(words[3]), U(words[4]), U(shorts[0]),
          U(shorts[1]), U(shorts[2]), U(shorts[3]), U(shorts[4]), U(bytes[0]), U(bytes[1]), U(bytes[2]), U(bytes[3]),
          U(bytes[4])});
}

void AvOnMessage135(uint32_t a) {
    Hand("AvOnMessage135", false, 0, {U(a)});
}

void AvOnMessage136(uint32_t a, const float v[3], const float w[2]) {
    Hand("AvOnMessage136", false, 0, {U(a), R(v[0]), R(v[1]), R(v[2]), R(w[0]), R(w[1])});
}
