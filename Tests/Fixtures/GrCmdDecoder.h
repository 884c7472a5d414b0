// GrCmdDecoder: a device command buffer as text, for tests and golden files.
//
// One record a line: the command's name and its named fields; the items of a draw
// batch follow it, indented by two blanks. Addresses print as "ptr" (or "null"), so
// the text does not depend on where the memory lies. A record of an unknown type
// prints as "unknown type=N size=S"; a record shorter than its layout, or longer
// than the bytes left, as "short type=N size=S" (and the walk ends there).
#pragma once

#include "Tests/Fixtures/GrRecordingEntry.h"

#include <cstddef>
#include <sstream>
#include <string>

std::string GrCmdDecode(const void* bytes, size_t count);

// The decoded text with the graphics core's resource numbers (models, geosets, views,
// light slots and their masks, shaders, sort keys and made textures) renumbered #0, #1, ... by first
// appearance, for runs whose resources are made in an order the test does not fix (agents
// arriving over the wire, earlier suites of the process holding ids, materials another
// module makes first, glyph textures a loaded machine makes in another order): only
// which command names which resource stays.
std::string GrCmdNumberByAppearance(const std::string& decoded);

// The decoded commands of every buffer the recording entry holds since its last clear,
// without the residency records: their words name the resource slots the process's
// earlier suites left taken.
inline std::string GrCmdDecodeRecorded() {
    std::string text;
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers()) {
        std::istringstream in(GrCmdDecode(buffer.bytes.data(), buffer.bytes.size()));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("residency ", 0) != 0)
                text += line + "\n";
    }
    return text;
}
