// MapSound: the map's placed sound sources. A source is a circle with up to two looping
// sounds: sound A is mixed in by distance on the ambient channel, sound B competes on the
// exclusive channel, where only the best-placed source's B plays. The map's default A
// fills the ambient channel up to a total weight of 1, its default B stands in where no
// source's B plays.
//
// Guarantees: a channel plays at most four sounds; a sound that fails to start is never
// asked again while its request lives (it still counts in the channel's total, so the
// others keep their volumes); every volume handed to the sound system is in [0, 1]; a
// chunk that fails to import leaves nothing behind (every interned name is released).
// Game thread only; the name table's counts change atomically.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Sound/Sound.h"

#include <cstdint>

constexpr uint32_t MAP_SOUND_SIGNATURE = 0x6D736E64;
constexpr uint32_t MAP_SOUND_VERSION = 2;
constexpr uint16_t MAP_SOUND_NO_NAME = 0xFFFF;
constexpr unsigned MAP_SOUND_RECORD_BYTES = 24;
constexpr unsigned MAP_SOUND_CHANNEL_SOUNDS = 4; // sounds a channel keeps playing
constexpr uint32_t MAP_SOUND_DROP_FADE_MS = 1000;    // a request that lost its place
constexpr uint32_t MAP_SOUND_DISABLE_FADE_MS = 500;  // a channel switched off
constexpr uint32_t MAP_SOUND_PLAY_AMBIENT = 0;
constexpr uint32_t MAP_SOUND_PLAY_EXCLUSIVE = 3;

// Names are interned: squared radii, distances compared squared, z ignored.
struct MapSoundSource {
    const char16_t* nameA;
    const char16_t* nameB;
    float x, y;
    float inner2, middle2, outer2;
};

struct MapSoundEntry {
    uint32_t failed;      // 1 after a play that answered null
    uint32_t stamp;       // the update that last requested it
    int32_t sourceIndex;  // -1: the default sound
    const char16_t* name; // the source's interned name (borrowed)
    HSound sound;         // null until played
    float weight;
};

struct MapSoundChannel {
    uint32_t enabled = 1;
    uint32_t stamp = 0;
    TArray<MapSoundEntry> entries{10};
};

struct MapSound {
    MapSoundSource defaults = {};
    TArray<MapSoundSource> sources{9};
    MapSoundChannel channelA; // ambient
    MapSoundChannel channelB; // exclusive
};

// An empty object: no defaults, no sources, both channels on.
MapSound* MapSoundCreate();
// The chunk body with its dependency names (a block of NUL-terminated names ending with
// an empty one, or null): the object, or null (logged) when the body is malformed.
MapSound* MapSoundCreateFromData(uint32_t bytes, const void* data, const char16_t* names);
// Releases the names, closes every channel's sounds without fading; null is ignored.
void MapSoundDestroy(MapSound* sound);
// The map's member (null: no map sound). Pause passes (0, 1), resume (1, 1).
void MapSoundSetChannels(void* sound, unsigned enableA, unsigned enableB);
// Once per map update, with the listener point.
void MapSoundUpdate(void* sound, const float point[3]);

// A channel's per-update work: keeps the four heaviest current requests, starts the new
// ones with the play flags, fades out the rest and sets the volumes.
void MapSoundChannelUpdate(MapSoundChannel* channel, uint32_t playFlags);
// Switching off fades every sound out and forgets the requests.
void MapSoundChannelEnable(MapSoundChannel* channel, unsigned enabled);

// The interned copy of a name (null for null), one more reference to it.
const char16_t* MapSoundNameAddRef(const char16_t* name);
// Drops one reference; null is skipped.
void MapSoundNameRelease(const char16_t* name);
// Tests: the names interned now, and one name's count (0 when absent).
unsigned MapSoundNameTableCount();
unsigned MapSoundNameRefCount(const char16_t* name);
