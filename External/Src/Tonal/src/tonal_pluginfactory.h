// tonal_pluginfactory: the registry of output, codec and DSP plug-ins.
//
// One factory per system object keeps three circular lists whose heads are
// sentinel description records, so every node has the shape of its
// description. Registering copies the caller's record into a node of the
// factory's own (the caller's record is not referenced afterwards) and appends
// it; a registration is named by (kind, index), the index counting from 0 at
// the head. Objects created from an entry hold their own copy of the
// description and never refer to the node. Allocation failures give 42 and
// leave the lists as they were.
#pragma once

#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_output.h"

namespace Tonal {

enum PluginType : int {
    TONAL_PLUGINTYPE_OUTPUT = 0,
    TONAL_PLUGINTYPE_CODEC = 1,
    TONAL_PLUGINTYPE_DSP = 2,
};

constexpr int TONAL_PLUGIN_PATH = 256; // 255 characters and the terminator

class PluginFactory {
public:
    // Allocates and sets up an empty factory (the system object's first output
    // selection makes it).
    static int create(PluginFactory** factory);

    int setSystem(SystemI* system);
    int setPluginPath(const char* path);

    int registerOutput(const OutputDescription* description, int* kind, int* index);
    int registerCodec(const CodecDescription* description, int* kind, int* index);
    int registerDSP(const DSPDescription* description, int* kind, int* index);

    int getOutputCount(int* count);
    int getCodecCount(int* count);
    int getDSPCount(int* count);

    int getOutput(int index, OutputDescription** description);
    int getCodec(int index, CodecDescription** description);
    int getDSP(int index, DSPDescription** description);

    int unregister(int kind, int index);
    int release();

    int createOutput(const OutputDescription* description, Output** output);
    int createCodec(const CodecDescription* description, Codec** codec);
    // *unit may hold a unit the caller allocated already; otherwise one of the
    // description's category is made.
    int createDSP(const DSPDescription* description, DSPI** unit);

    char m_pluginPath[TONAL_PLUGIN_PATH];
    CodecDescription m_codecHead;
    DSPDescription m_dspHead;
    OutputDescription m_outputHead;
    SystemI* m_system;
};

// The output type 0 stands for: 6 (DirectSound) before Windows 6, else 9
// (WASAPI). 37 for a null argument.
int getDefaultOutputType(int* type);

} // namespace Tonal
