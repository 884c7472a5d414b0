// GmWalkPeerText: the movement requests a game peer read, as the lines the walking end
// to ends compare with their golden texts: 60 (a direction: where from, on which plane,
// the offset walked along and its kind) and 61 and 71 (a point and its plane), in the
// order they arrived, and 70 (where the walk stopped); every other message is left out.
#pragma once

#include "Tests/Peers/PeerMsgCodec.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace GmWalkPeerText {

inline float F(const PeerField& field, unsigned i) {
    float v;
    memcpy(&v, &field.w[i], 4);
    return v;
}

// Coordinates with the given decimals.
inline std::string Lines(const std::vector<PeerMsg>& received, int decimals = 2) {
    std::string text;
    char line[160];
    for (const PeerMsg& m : received) {
        if (m.id == 60 && m.fields.size() >= 4)
            snprintf(line, sizeof line, "60 from (%.*f, %.*f) plane %u along (%.*f, %.*f) kind %u\n", decimals,
                     F(m.fields[0], 0), decimals, F(m.fields[0], 1), m.fields[1].w[0], decimals, F(m.fields[2], 0),
                     decimals, F(m.fields[2], 1), m.fields[3].w[0]);
        else if ((m.id == 61 || m.id == 71) && m.fields.size() >= 2)
            snprintf(line, sizeof line, "%u to (%.*f, %.*f) plane %u\n", m.id, decimals, F(m.fields[0], 0), decimals,
                     F(m.fields[0], 1), m.fields[1].w[0]);
        else if (m.id == 70 && m.fields.size() >= 2)
            snprintf(line, sizeof line, "70 stopped at (%.*f, %.*f) plane %u\n", decimals, F(m.fields[0], 0), decimals,
                     F(m.fields[0], 1), m.fields[1].w[0]);
        else
            continue;
        text += line;
    }
    return text;
}

} // namespace GmWalkPeerText
