// PlatArtistry: the stand-in interactive-music library's steering record, shared by the
// library and the tests that reach it through ArtistryTestControl.
#pragma once

#include <cstdint>

// The wave-format record the library fills (18 bytes are written).
struct ArtistryWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

// What a test steers; the counts are the library's answers to read back.
struct ArtistryTestState {
    ArtistryWaveFormat format;
    uint32_t capPerCall; // 0: no cap
    uint32_t emptyFrom;  // GetData calls numbered from 1 in [emptyFrom, emptyTo) answer 0
    uint32_t emptyTo;
    uint32_t answerOver; // added to each GetData answer (a faulty library)
    int failInitialize;
    int failStart;
    int32_t volume;
    uint32_t initializes, destroys, starts, stops, formats, dataCalls, volumes;
    uint32_t lastState; // the music state of the start record at the last GetData
};
