// MapSoundChannel: the per-update weighing of the sources around the listener and the two
// channels that turn the requests into playing sounds.
//
// A channel keeps its entries across updates: a request renews the entry of its source,
// so a sound plays on from one update to the next and only its volume changes. Each update
// stamps the channel once; entries not requested under the current stamp are stale and go.
#include "Engine/Map/Sound/MapSound.h"

#include <algorithm>

namespace {

void Request(MapSoundChannel* channel, int32_t sourceIndex, const char16_t* name, float weight) {
    if (!channel->enabled)
        return;
    for (MapSoundEntry& entry : channel->entries) {
        if (entry.sourceIndex != sourceIndex)
            continue;
        if (entry.stamp != channel->stamp) {
            entry.weight = weight;
            entry.stamp = channel->stamp;
        } else {
            entry.weight += weight;
        }
        return;
    }
    ArrayAdd(&channel->entries, MapSoundEntry{0, channel->stamp, sourceIndex, name, nullptr, weight});
}

void StopEntry(MapSoundEntry* entry, uint32_t fadeMs) {
    if (!entry->sound)
        return;
    SndStop(entry->sound, fadeMs);
    HandleClose(entry->sound);
    entry->sound = nullptr;
}

// Where the listener stands within a source: 0 inside the inner circle, 1 up to the
// middle one, 2 up to the outer one.
unsigned Zone(const MapSoundSource& source, float d2) {
    if (d2 <= source.inner2)
        return 0;
    return d2 <= source.middle2 ? 1 : 2;
}

} // namespace

void MapSoundChannelUpdate(MapSoundChannel* channel, uint32_t playFlags) {
    if (!channel->enabled || !channel->entries.Count())
        return;
    MapSoundEntry* first = channel->entries.Data();
    MapSoundEntry* last = first + channel->entries.Count();
    // Stale entries first, then the current ones heaviest first; equal weights keep the
    // order of their requests, so the same scene always keeps the same sounds.
    std::stable_sort(first, last, [](const MapSoundEntry& a, const MapSoundEntry& b) {
        if (a.stamp != b.stamp)
            return (int32_t)(a.stamp - b.stamp) < 0;
        return a.weight > b.weight;
    });

    unsigned kept = 0;
    float total = 0;
    for (unsigned i = 0; i < channel->entries.Count(); ++i) {
        MapSoundEntry& entry = channel->entries[i];
        if (entry.stamp == channel->stamp && kept < MAP_SOUND_CHANNEL_SOUNDS) {
            total += entry.weight;
            if (!entry.sound && !entry.failed) {
                entry.sound = SndPlay(entry.name, playFlags);
                if (!entry.sound)
                    entry.failed = 1;
            }
            channel->entries[kept++] = entry;
        } else {
            StopEntry(&entry, MAP_SOUND_DROP_FADE_MS);
        }
    }
    ArraySetCount(&channel->entries, kept);

    if (total < 1.0f)
        total = 1.0f;
    for (MapSoundEntry& entry : channel->entries)
        if (entry.sound)
            SndSetSoundVolume(entry.sound, entry.weight / total);
}

void MapSoundChannelEnable(MapSoundChannel* channel, unsigned enabled) {
    channel->enabled = enabled ? 1 : 0;
    if (enabled)
        return;
    for (MapSoundEntry& entry : channel->entries)
        StopEntry(&entry, MAP_SOUND_DISABLE_FADE_MS);
    ArraySetCount(&channel->entries, 0);
}

void MapSoundSetChannels(void* object, unsigned enableA, unsigned enableB) {
    MapSound* sound = (MapSound*)object;
    if (!sound)
        return;
    MapSoundChannelEnable(&sound->channelA, enableA);
    MapSoundChannelEnable(&sound->channelB, enableB);
}

void MapSoundUpdate(void* object, const float point[3]) {
    MapSound* sound = (MapSound*)object;
    if (!sound)
        return;
    ++sound->channelA.stamp;
    ++sound->channelB.stamp;

    float totalA = 0;
    int32_t best = -1;
    unsigned bestZone = 0;
    float bestD2 = 0;
    for (unsigned i = 0; i < sound->sources.Count(); ++i) {
        const MapSoundSource& source = sound->sources[i];
        const float dx = point[0] - source.x, dy = point[1] - source.y;
        const float d2 = dx * dx + dy * dy;
        if (!(d2 <= source.outer2))
            continue;
        // On or inside the inner circle the weight is whole; this also covers a source
        // whose inner and outer radii are equal, where the falloff would be 0 / 0.
        const float w = d2 <= source.inner2 ? 1.0f : (source.outer2 - d2) / (source.outer2 - source.inner2);
        if (source.nameA) {
            Request(&sound->channelA, (int32_t)i, source.nameA, w);
            totalA += w;
        }
        if (source.nameB) {
            const unsigned zone = Zone(source, d2);
            if (best < 0 || zone < bestZone || (zone == bestZone && !(d2 > bestD2))) {
                best = (int32_t)i;
                bestZone = zone;
                bestD2 = d2;
            }
        }
    }
    if (totalA < 1.0f && sound->defaults.nameA)
        Request(&sound->channelA, -1, sound->defaults.nameA, 1.0f - totalA);

    if (best >= 0 && bestZone < 2) {
        const MapSoundSource& source = sound->sources[(unsigned)best];
        const float w = bestZone == 0 ? 1.0f : (source.middle2 - bestD2) / (source.middle2 - source.inner2);
        Request(&sound->channelB, best, source.nameB, w);
    } else if (best >= 0) {
        const MapSoundSource& source = sound->sources[(unsigned)best];
        if (sound->defaults.nameB)
            Request(&sound->channelB, -1, sound->defaults.nameB,
                    (bestD2 - source.middle2) / (source.outer2 - source.middle2));
    } else if (sound->defaults.nameB) {
        Request(&sound->channelB, -1, sound->defaults.nameB, 1.0f);
    }

    MapSoundChannelUpdate(&sound->channelA, MAP_SOUND_PLAY_AMBIENT);
    MapSoundChannelUpdate(&sound->channelB, MAP_SOUND_PLAY_EXCLUSIVE);
}
