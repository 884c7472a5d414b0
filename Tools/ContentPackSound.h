// ContentPackSound: the sounds of the sample content set (see ContentPack.h): the login
// screen's music and ambience and the interface's clicks, synthesised here sample by
// sample and encoded to MP3 by Debian's lame; the sound category file and the reverb
// environments as profile text.
//
// Guarantees: every signal is a function of its code alone (a fixed-seed generator for
// the noise), and lame encodes the same samples to the same bytes, so the set stays
// deterministic; without lame the set is not made and the reason says so.
#pragma once

#include "Tools/ContentPack.h"

#include <cstdint>
#include <string>
#include <vector>

// The files the set plays by archive base id.
constexpr uint32_t CONTENT_PACK_MUSIC = 134812;    // the login screen's music
constexpr uint32_t CONTENT_PACK_AMBIENCE = 96693;  // the login screen's ambience
constexpr uint32_t CONTENT_PACK_CLICK = 175328;    // a button's click
constexpr uint32_t CONTENT_PACK_SELECT = 175330;   // a cell or colour chosen
constexpr uint32_t CONTENT_PACK_HIGHLIGHT = 175324;
constexpr uint32_t CONTENT_PACK_APPEAR = 175326;
constexpr uint32_t CONTENT_PACK_CATEGORIES = 175192; // the sound category file
constexpr uint32_t CONTENT_PACK_REVERB = 175191;     // the reverb environments

// A synthesised signal before its encoding: 16-bit interleaved samples.
struct ContentPackPcm {
    unsigned rate = 0;
    unsigned channels = 0;
    std::vector<int16_t> samples;
};

// The music's chords, one a bar, by the frequency of each root (Hz), and a bar's length.
constexpr double CONTENT_PACK_MUSIC_BAR_SECONDS = 2.0;
extern const double g_contentPackMusicRoots[8];

// The signal a sound file of the set was encoded from; empty for an id that is no sound.
ContentPackPcm ContentPackSoundPcm(uint32_t fileId);
// Adds the sounds, the category file and the reverb environments; false and why when
// lame cannot encode.
bool ContentPackSounds(ContentPackFiles* files, std::string* why);
