// AgentTrace: the text form of the server's movement messages and its player.
#include "Tests/Fixtures/AgentTrace.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

// How a value is written in the text and how many 32-bit slots it takes: U is an unsigned number
// and F a float, one slot each; XY is two floats with a comma between them, in two slots.
enum Kind { U, F, XY };

// kind drives the parsing and the slot layout, while word is only passed on by
// AgentTraceFieldWords. One can't be derived from the other: boundingRadius is written as a float
// but has the word W_U32.
struct Field {
    const char* name;
    Kind kind;
    uint32_t word; // the protocol's field word
};

constexpr uint32_t W_U32 = 0x404, W_U16 = 0x204, W_U8 = 0x104, W_PAIR = 0x002, W_XY = 0x012, W_F32 = 0x021,
                   W_REAL = 0x001;

// Rows are indexed by message id minus 30, and the order of the fields in a row is the order of
// the slots in a record, so the parser and AgentTracePeerMsg both depend on it. No row is empty,
// so an empty result means an unknown id. The tables are static and the references stay valid.
const std::vector<Field>& Fields(uint32_t id) {
    static const std::vector<Field> none;
    static const std::vector<Field> table[18] = {
        {{"time", U, W_U32}},
        {{"time", U, W_U32}},
        {{"agent", U, W_U32},          {"creationValue", U, W_U32}, {"def", U, W_U8},
         {"flags", U, W_U8},           {"position", XY, W_XY},      {"plane", U, W_U16},
         {"facing", XY, W_PAIR},       {"facingMode", U, W_U8},     {"maxSpeed", F, W_F32},
         {"moveSpeed", F, W_REAL},     {"boundingRadius", F, W_U32}, {"teamToken", U, W_U32},
         {"teamRadius", F, W_U32},     {"stopTime", U, W_U32},      {"rotationStopTime", U, W_U32},
         {"pointTime", U, W_U32},      {"detourCount", U, W_U32},   {"velocity", XY, W_PAIR},
         {"targetPoint", XY, W_XY},    {"targetPlane", U, W_U16},   {"targetAgent", U, W_U32},
         {"segmentPoint", XY, W_XY},   {"segmentPlane", U, W_U16}},
        {{"agent", U, W_U32}},
        {{"agent", U, W_U32}, {"value", U, W_U32}},
        {{"agent", U, W_U32}, {"checksum", U, W_U32}},
        {{"agent", U, W_U32}, {"creationValue", U, W_U32}},
        {{"agent", U, W_U32}, {"direction", XY, W_PAIR}, {"facingMode", U, W_U8}},
        {{"agent", U, W_U32}, {"flags", U, W_U8}},
        {{"agent", U, W_U32}, {"maxSpeed", F, W_F32}},
        {{"agent", U, W_U32}},
        {{"agent", U, W_U32}, {"point", XY, W_XY}, {"plane", U, W_U16}, {"currentPlane", U, W_U16}},
        {{"agent", U, W_U32},
         {"point", XY, W_XY},
         {"plane", U, W_U16},
         {"currentPlane", U, W_U16},
         {"targetAgent", U, W_U32}},
        {{"agent", U, W_U32}, {"moveSpeed", F, W_REAL}, {"facingMode", U, W_U8}},
        {{"agent", U, W_U32}, {"point", XY, W_XY}, {"plane", U, W_U16}},
        {{"agent", U, W_U32}},
        {{"agent", U, W_U32}, {"targetAngle", F, W_U32}, {"rate", F, W_U32}},
        {{"agent", U, W_U32}, {"teamToken", U, W_U32}},
    };
    return id >= 30 && id <= 47 ? table[id - 30] : none;
}

bool ParseFloat(const std::string& text, uint32_t* bits) {
    float v;
    // The special values have exact spellings of their own; the rest must be consumed by strtof to
    // the last character. Empty text needs its own test, since there *end is already the
    // terminator.
    if (text == "inf") {
        v = std::numeric_limits<float>::infinity();
    } else if (text == "-inf") {
        v = -std::numeric_limits<float>::infinity();
    } else if (text == "nan") {
        v = std::numeric_limits<float>::quiet_NaN();
    } else {
        char* end = nullptr;
        v = strtof(text.c_str(), &end);
        if (text.empty() || *end)
            return false;
    }
    // Stores the bit pattern, not a converted number, so infinities and NaN fit in the same slots
    // as integers.
    memcpy(bits, &v, 4);
    return true;
}

bool ParseUnsigned(const std::string& text, uint32_t* value) {
    char* end = nullptr;
    // Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal, so 010 is 8. A minus
    // sign is refused because strtoull accepts it and wraps the value, which could land back in
    // range.
    unsigned long long v = strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end || v > 0xFFFFFFFFull || text[0] == '-')
        return false;
    *value = (uint32_t)v;
    return true;
}

} // namespace

// Gives one word per field, not per slot: an XY field adds a single word. An unknown id gives an
// empty list.
std::vector<uint32_t> AgentTraceFieldWords(uint32_t id) {
    std::vector<uint32_t> words;
    for (const Field& f : Fields(id))
        words.push_back(f.word);
    return words;
}

// Turns each line into a record of the id followed by the slots. For example "100 41 agent=7
// point=1,2 plane=3" gives 41, 7, the bits of 1.0 and 2.0, 3, and 0 for the omitted currentPlane.
// Steps are appended, and those before a bad line stay in the list when it returns false.
bool AgentTraceParse(const std::string& text, std::vector<AgentTraceStep>* steps, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    unsigned number = 0;
    uint32_t last = 0;
    auto fail = [&](const std::string& what) {
        *error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(lines, line)) {
        // Counts blank and comment lines too, so the numbers in errors and steps match the text.
        ++number;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string atText, idText;
        if (!(words >> atText))
            continue;
        AgentTraceStep step;
        step.line = number;
        uint32_t id;
        if (!(words >> idText) || !ParseUnsigned(atText, &step.atMs) || !ParseUnsigned(idText, &id))
            return fail("expected a time and a message id");
        // Equal times are allowed and keep their order in the text; AgentTracePlay relies on times
        // never falling.
        if (step.atMs < last)
            return fail("time goes back");
        last = step.atMs;
        const std::vector<Field>& fields = Fields(id);
        if (fields.empty())
            return fail("no movement message " + idText);
        std::vector<uint32_t> slots;
        // For message 41 the offsets are agent 0, point 1, plane 3 and currentPlane 4. Fields may
        // then come in any order, and one left out stays 0.
        std::vector<unsigned> at; // first slot of each field
        for (const Field& f : fields) {
            at.push_back((unsigned)slots.size());
            slots.push_back(0);
            if (f.kind == XY)
                slots.push_back(0);
        }
        std::vector<bool> seen(fields.size());
        std::string item;
        while (words >> item) {
            size_t eq = item.find('=');
            if (eq == std::string::npos)
                return fail("expected name=value, got " + item);
            std::string name = item.substr(0, eq), value = item.substr(eq + 1);
            size_t k = 0;
            while (k < fields.size() && name != fields[k].name)
                ++k;
            if (k == fields.size())
                return fail("message " + idText + " has no field " + name);
            if (seen[k])
                return fail("field " + name + " given twice");
            seen[k] = true;
            // The pointer stays good because slots has its final size before the items are read.
            uint32_t* slot = &slots[at[k]];
            bool ok;
            if (fields[k].kind == U) {
                ok = ParseUnsigned(value, slot);
            } else if (fields[k].kind == F) {
                ok = ParseFloat(value, slot);
            } else {
                // Splits at the first comma, so a third number ends up in the second part, where
                // ParseFloat rejects it.
                size_t comma = value.find(',');
                ok = comma != std::string::npos && ParseFloat(value.substr(0, comma), slot) &&
                     ParseFloat(value.substr(comma + 1), slot + 1);
            }
            if (!ok)
                return fail("bad value for " + name + ": " + value);
        }
        step.record.push_back(id);
        step.record.insert(step.record.end(), slots.begin(), slots.end());
        steps->push_back(step);
    }
    return true;
}

// Walks the same field table as the parser, so the slots line up with the fields again. A record
// shorter than its message needs makes at() throw.
PeerMsg AgentTracePeerMsg(const AgentTraceStep& step) {
    PeerMsg msg;
    msg.id = step.record.at(0);
    size_t slot = 1;
    for (const Field& f : Fields(msg.id)) {
        PeerField field;
        field.w[0] = step.record.at(slot++);
        if (f.kind == XY)
            field.w[1] = step.record.at(slot++);
        msg.fields.push_back(field);
    }
    return msg;
}

// Alternates frames and deliveries on one clock that starts at 0. Needs steps in time order and
// frameMs above 0, since a frame of 0 ms would never reach the target.
void AgentTracePlay(const std::vector<AgentTraceStep>& steps, uint32_t frameMs, uint32_t endMs,
                    const std::function<void(uint32_t)>& frame,
                    const std::function<void(const AgentTraceStep&)>& deliver) {
    uint32_t now = 0;
    auto runTo = [&](uint32_t until) {
        while (now < until) {
            // The last frame is cut short to land exactly on the target: with frameMs 16 and a
            // step at 40 the frames are 16, 16 and 8. Subtracting first also avoids overflow near
            // the top of the range.
            uint32_t step = until - now < frameMs ? until - now : frameMs;
            frame(step);
            now += step;
        }
    };
    for (const AgentTraceStep& step : steps) {
        runTo(step.atMs);
        deliver(step);
    }
    // Runs the time after the last step. An endMs that has already passed adds no frames, and
    // every step has still been delivered.
    runTo(endMs);
}
