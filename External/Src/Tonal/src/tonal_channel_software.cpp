// tonal_channel_software: the software voice (see tonal_channel_software.h).
//
// Every edit of the network here goes through the units' own locked edits, so
// the mixer sees a chain either before or after a change, never half made.
#include "External/Src/Tonal/src/tonal_channel_software.h"
#include "External/Src/Tonal/src/tonal_spectrum.h"

#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_dsp_resampler.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_speakermatrix.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <math.h>
#include <string.h>

namespace Tonal {

namespace {

// Initialisation flags the voices look at.
constexpr unsigned int kInitLowpass = 0x8;        // every voice gets a low-pass unit
constexpr unsigned int kInitLowpassAngle = 0x10;  // ... whose cut-off follows the angle to the listener
constexpr unsigned int kInitSendFromHead = 0x40;  // reverbs are fed after the voice's own effects
constexpr uint32_t kSpeakerMapMono = 0x10000000;  // every input channel is a mono source
constexpr uint32_t kSpeakerMapPairs = 0x20000000; // inputs come in stereo pairs

int speakerMapKind(const SoundI* sound) {
    if (!sound)
        return TONAL_MATRIX_KIND_TABLE;
    // The speaker map is read from the parent sound when there is one, and the mono flag wins if
    // both flags are set.
    const SoundI* s = sound->m_parent ? sound->m_parent : sound;
    if (s->m_channelMask & kSpeakerMapMono)
        return TONAL_MATRIX_KIND_MONO;
    if (s->m_channelMask & kSpeakerMapPairs)
        return TONAL_MATRIX_KIND_PAIRS;
    return TONAL_MATRIX_KIND_TABLE;
}

float soundGroupVolume(const SoundI* sound) {
    if (!sound)
        return 1.0f;
    // A sub-sound follows its parent's sound group; no sound or no group gives the neutral 1.0.
    const SoundI* s = sound->m_parent ? sound->m_parent : sound;
    return s->m_soundGroup ? s->m_soundGroup->m_volume : 1.0f;
}

// The PCM data a voice plays: the sample itself, or its sub-sample for this
// voice's input channel.
SampleSoftware* sampleOf(SoundI* sound, int subIndex) {
    if (!sound)
        return nullptr;
    // A sound without sub-samples is returned whole for any sub-index. One that has them needs a
    // sub-index in range, and null otherwise makes prepareSound refuse the voice.
    if (sound->m_subSampleCount > 0) {
        if (subIndex < 0 || subIndex >= sound->m_subSampleCount)
            return nullptr;
        return (SampleSoftware*)((Sample*)sound)->m_subSamples[subIndex];
    }
    return (SampleSoftware*)sound;
}

bool hasSentence(const SoundI* sound) {
    // A play list alone is not enough: its entries are indices into the sub-sounds, so both tables
    // must be present.
    return sound && sound->m_sentence && sound->m_sentenceCount > 0 && sound->m_subSounds && sound->m_subSoundCount > 0;
}

void resetUnit(DSPI* unit) {
    if (!unit)
        return;
    // The unit ends up inactive, so after a prepare it waits for start() to switch it on. Both end
    // marks are cleared because isPlaying would otherwise take a new play for a finished one.
    unit->reset();
    unit->setActive(false);
    unit->clearFlag(TONAL_DSP_FLAG_FINISHED);
    unit->m_pendingFinish.store(0, std::memory_order_relaxed);
}

} // namespace

// Remembers the system only if the lock was really taken, so the destructor never gives back a
// lock it does not hold. A null system makes the object do nothing.
ChannelLock::ChannelLock(SystemI* system) : m_system(system && system->lockDSP() == TONAL_OK ? system : nullptr) {}

ChannelLock::~ChannelLock() {
    if (m_system)
        m_system->unlockDSP();
}

ChannelSoftware::ChannelSoftware()
    : m_lastVolume(1.0f), m_lowpassCutoff(0.0f), m_head(nullptr), m_waveTable(nullptr), m_resampler(nullptr),
      m_lowpass(nullptr), m_sendSource(nullptr), m_codecUnit(nullptr), m_groupUnit(nullptr),
      m_groupConnection(nullptr), m_waveVoice{}, m_waveSound{}, m_sentenceTables(nullptr), m_sentenceTablesBytes(0) {}

ChannelSoftware::~ChannelSoftware() {
    // Calls made from a destructor reach this class's own overrides, so close() runs this class's
    // stop path and not one of a further derived class.
    if (m_head || m_waveTable || m_sentenceTables)
        close();
}

int ChannelSoftware::init(int index, SystemI* system, Output* output, DSPI* groupUnit) {
    // A second init first releases the live units, because the new ones are built in the same
    // member storage.
    if (m_head || m_waveTable)
        close();
    int result = RealChannel::init(index, system, output, groupUnit);
    if (result != TONAL_OK)
        return result;
    if (!system || !system->m_pluginFactory)
        return TONAL_ERR_UNINITIALIZED;
    m_groupUnit = groupUnit;

    DSPDescription d;
    memset(&d, 0, sizeof(d));
    dspCopyText(d.name, "TONAL Channel DSPHead Unit", (int)sizeof(d.name));
    d.version = 0x10100;
    d.category = TONAL_DSP_CATEGORY_FILTER;
    d.format = TONAL_SOUND_FORMAT_PCMFLOAT;
    // The pointer goes in aimed at the voice's own storage. m_head is set only after success, so a
    // failure here leaves close() no head to release.
    DSPI* unit = &m_headUnit;
    if ((result = system->m_pluginFactory->createDSP(&d, &unit)) != TONAL_OK)
        return result;
    m_head = unit;
    m_head->setActive(true);

    // The low-pass unit comes from the effects; a system without one plays
    // the direct path as a plain volume.
    if (system->m_initFlags & (kInitLowpass | kInitLowpassAngle)) {
        DSPI* lowpass = nullptr;
        if (system->createDSPByType(TONAL_DSP_TYPE_LOWPASS, &lowpass) == TONAL_OK)
            m_lowpass = lowpass;
    }

    memset(&d, 0, sizeof(d));
    dspCopyText(d.name, "TONAL WaveTable Unit", (int)sizeof(d.name));
    d.version = 0x10100;
    d.category = TONAL_DSP_CATEGORY_WAVETABLE;
    d.channels = groupUnit ? groupUnit->m_description.channels : 0;
    d.format = groupUnit ? groupUnit->m_description.format : TONAL_SOUND_FORMAT_PCMFLOAT;
    d.setPosition = DSPWaveTable::descriptionSetPosition;
    d.setParameter = DSPWaveTable::descriptionSetParameter;
    d.getParameter = DSPWaveTable::descriptionGetParameter;
    unit = &m_waveTableUnit;
    // The head exists by now, so a failure has to undo it and any low-pass unit through close().
    if ((result = system->m_pluginFactory->createDSP(&d, &unit)) != TONAL_OK) {
        close();
        return result;
    }
    m_waveTable = (DSPWaveTable*)unit;
    m_waveTable->setActive(true);
    // The unit's user value holds its output rate; it finds this voice
    // through the voice record it reads.
    m_waveTable->m_voice = &m_waveVoice;
    m_waveTable->m_defaultFrequency = groupUnit ? groupUnit->m_defaultFrequency : (float)system->m_outputRate;
    // A negative lower limit lets setFrequency pass negative rates, where the base limit of 100
    // would turn them into slow forward play.
    m_minFrequency = -m_maxFrequency;
    return TONAL_OK;
}

int ChannelSoftware::moveToGroup(ChannelGroupI* from, ChannelGroupI* to) {
    if (from == to)
        return TONAL_OK;
    // No group, or a group without a unit, falls back to the unit given at init or by an earlier
    // move.
    DSPI* target = to && to->m_unit ? to->m_unit : m_groupUnit;
    // An unconnected voice only notes its target; the next prepare makes the connection.
    if (!m_groupConnection || !m_head) {
        m_groupUnit = target;
        return TONAL_OK;
    }
    DSPI* old = m_groupConnection->m_outputUnit;
    // Keep the levels the voice had: the new connection starts from them.
    float levels[TONAL_DSP_MAX_LEVELS * TONAL_DSP_MAX_LEVELS];
    // Levels and volume are read before the disconnect, since the connection must not be used
    // after it.
    m_groupConnection->getLevelMatrix(levels, TONAL_DSP_MAX_LEVELS);
    const float volume = m_groupConnection->m_volume;
    if (old) {
        int result = old->disconnect(m_head, m_groupConnection, true);
        if (result != TONAL_OK)
            return result;
    }
    // Cleared before the new connect, so a failure there leaves no pointer to the old connection
    // for later setters to use.
    m_groupConnection = nullptr;
    m_groupUnit = target;
    if (!target)
        return TONAL_OK;
    int result = target->connect(m_head, false, nullptr, &m_groupConnection, true);
    if (result != TONAL_OK)
        return result;
    m_groupConnection->setMixVolume(volume);
    return m_groupConnection->setLevelMatrix(levels, TONAL_DSP_MAX_LEVELS);
}

int ChannelSoftware::close() {
    // Stopping comes first, while the unit pointers are still valid, because it takes the chain
    // and the reverb sends apart.
    stopVoice(true, true);
    // The wave table and head live inside the voice and are released with false; the units the
    // system created, the resampler and low-pass, are released with true.
    if (m_waveTable)
        m_waveTable->release(false);
    if (m_head)
        m_head->release(false);
    m_waveTable = nullptr;
    m_head = nullptr;
    if (m_resampler)
        m_resampler->release(true);
    m_resampler = nullptr;
    if (m_lowpass)
        m_lowpass->release(true);
    m_lowpass = nullptr;
    m_codecUnit = nullptr;
    if (m_sentenceTables)
        TONAL_Memory_Free(m_sentenceTables);
    m_sentenceTables = nullptr;
    m_sentenceTablesBytes = 0;
    // The wave-table record points into the block just freed, so its pointers are cleared along
    // with it.
    m_waveSound.sentenceCount = 0;
    m_waveSound.sentence = nullptr;
    m_waveSound.subsounds = nullptr;
    return TONAL_OK;
}

void ChannelSoftware::syncWaveVoice() {
    // The wave-table unit reads this record instead of the voice, so each change to the loop
    // members or the mode has to be followed by this call. Only the two loop bits are passed on.
    m_waveVoice.mode = m_mode & (TONAL_LOOP_NORMAL | TONAL_LOOP_BIDI);
    m_waveVoice.loopCount = m_loopCount;
    m_waveVoice.loopStart = m_loopStart;
    m_waveVoice.loopLength = m_loopLength;
}

// Describes the bound sentence to the wave-table unit: its play list, and one
// record per sub-sound with the PCM data this voice plays of it (a missing
// sub-sound, or an entry naming none, plays as the sentence's end).
int ChannelSoftware::handSentence() {
    const SoundI* s = m_sound;
    const int entries = s->m_sentenceCount, subs = s->m_subSoundCount;
    // One block holds three tables: records, then pointers, then the play order. The first two are
    // rounded up to 16 bytes so that the next starts aligned: five 8-byte pointers take 48 bytes,
    // not 40.
    const size_t recordBytes = ((sizeof(WaveTableSound) * (size_t)subs + 15) & ~(size_t)15);
    const size_t pointerBytes = ((sizeof(WaveTableSound*) * (size_t)subs + 15) & ~(size_t)15);
    const size_t bytes = recordBytes + pointerBytes + sizeof(int) * (size_t)entries;
    // The allocator takes a 32-bit size, so a larger total is refused instead of being cut short.
    if (bytes > 0xFFFFFFFFu)
        return TONAL_ERR_MEMORY;
    // The block only grows and is reused for smaller sentences. The new one is allocated before
    // the old one is freed, so running out of memory leaves the old tables valid.
    if (bytes > m_sentenceTablesBytes) {
        void* tables = TONAL_Memory_Calloc((unsigned int)bytes);
        if (!tables)
            return TONAL_ERR_MEMORY;
        if (m_sentenceTables)
            TONAL_Memory_Free(m_sentenceTables);
        m_sentenceTables = tables;
        m_sentenceTablesBytes = bytes;
    }
    unsigned char* base = (unsigned char*)m_sentenceTables;
    WaveTableSound* records = (WaveTableSound*)base;
    WaveTableSound** pointers = (WaveTableSound**)(base + recordBytes);
    int* order = (int*)(base + recordBytes + pointerBytes);
    // The first entry with data sets the sentence's shape; a sub-sound of
    // another shape would be read past its frames, so it plays as an end.
    const SampleSoftware* first = nullptr;
    for (int e = 0; e < entries && !first; ++e) {
        const int index = s->m_sentence[e].index;
        if (index >= 0 && index < subs)
            first = sampleOf(s->m_subSounds[index], m_subIndex);
    }
    for (int i = 0; i < subs; ++i) {
        SampleSoftware* sub = sampleOf(s->m_subSounds[i], m_subIndex);
        memset(&records[i], 0, sizeof(records[i]));
        pointers[i] = nullptr;
        // A null pointer marks a sub-sound that cannot be played here; the play order may still
        // name it, and it then adds no length.
        if (!sub || !first || sub->m_channels != first->m_channels || sub->m_format != first->m_format)
            continue;
        records[i].length = sub->m_length;
        records[i].channels = sub->m_channels;
        records[i].format = sub->m_format;
        records[i].data = sub->m_data;
        pointers[i] = &records[i];
    }
    unsigned int total = 0;
    for (int e = 0; e < entries; ++e) {
        const int index = s->m_sentence[e].index;
        // Out-of-range indices become -1, so sentenceEntryAt has to test only for negative ones. A
        // sub-sound named twice counts twice: the order 0, 1, 0 with lengths 100 and 50 totals
        // 250.
        order[e] = index >= 0 && index < subs ? index : -1;
        if (order[e] >= 0 && pointers[order[e]])
            total += records[order[e]].length;
    }
    m_waveSound.length = total;
    // If no entry has data, the sentence's own channel count and format are used.
    m_waveSound.channels = first ? first->m_channels : s->m_channels;
    m_waveSound.format = first ? first->m_format : s->m_format;
    m_waveSound.data = nullptr;
    m_waveSound.sentenceCount = entries;
    m_waveSound.sentence = order;
    m_waveSound.subsounds = pointers;
    return TONAL_OK;
}

int ChannelSoftware::sentenceEntryAt(unsigned int samples) const {
    // Without a sentence there is only one entry, number 0.
    if (!m_waveSound.sentenceCount || !m_waveSound.sentence || !m_waveSound.subsounds)
        return 0;
    int entry = 0;
    uint64_t start = 0;
    // Adds up entry lengths until the sample falls before an end: with 100, 50 and 200 samples,
    // 120 is past the first end and before 150, so the answer is 1. Entries without data have
    // length 0 and are stepped over; a position past the end gives the last entry.
    while (entry + 1 < m_waveSound.sentenceCount) {
        const int which = m_waveSound.sentence[entry];
        const WaveTableSound* sub = which >= 0 ? m_waveSound.subsounds[which] : nullptr;
        const uint64_t end = start + (sub ? sub->length : 0);
        if (samples < end)
            break;
        start = end;
        ++entry;
    }
    return entry;
}

// ---- reverb sends ------------------------------------------------------------------------------

bool ChannelSoftware::reverbAt(int i, ReverbI** reverb, int* instance, int* kind) {
    *reverb = nullptr;
    if (!m_system)
        return false;
    // Numbers the reverbs for the loops below: first the instances of the global reverb, then the
    // system's 3-D reverb, then the listed ones. The result is true even where the pointer is
    // null, so a loop skips that number and goes on; false ends the loop.
    if (i < TONAL_REVERB_INSTANCES) {
        *reverb = m_system->m_reverbGlobal;
        *instance = i;
        *kind = 0;
        return true;
    }
    if (i == TONAL_REVERB_INSTANCES) {
        *reverb = m_system->m_reverb3D;
        *instance = 0;
        *kind = 1;
        return true;
    }
    // Each call walks the list from its head and counts only reverbs of kind 1, so the numbers
    // hold only while the list does not change during a loop.
    int at = TONAL_REVERB_INSTANCES + 1;
    for (LinkedListNode* n = m_system->m_reverb3DHead.next; n && n != &m_system->m_reverb3DHead; n = n->next) {
        ReverbI* user = (ReverbI*)n->data;
        if (!user || user->m_kind != 1)
            continue;
        if (at++ == i) {
            *reverb = user;
            *instance = 0;
            *kind = 2;
            return true;
        }
    }
    return false;
}

int ChannelSoftware::connectSends() {
    // A detached voice has no send source, so it feeds no reverb.
    if (!m_sendSource || !m_owner)
        return TONAL_OK;
    ReverbI* reverb = nullptr;
    int instance = 0, kind = 0;
    for (int i = 0; reverbAt(i, &reverb, &instance, &kind); ++i) {
        if (!reverb)
            continue;
        DSPI* unit = reverb->m_instance[instance].unit;
        DSPConnectionI* connection = nullptr;
        if (!unit || reverb->getChannelProperties(instance, m_owner->m_index, nullptr, &connection) != TONAL_OK)
            continue;
        // A send that already runs from the same source to the same unit is kept. This lets
        // setReverbProperties call the method again and again without feeding the reverb twice.
        if (connection && connection->m_inputUnit == m_sendSource && connection->m_outputUnit == unit)
            continue;
        connection = nullptr;
        int result = unit->connect(m_sendSource, false, nullptr, &connection, true);
        if (result != TONAL_OK)
            return result;
        // The reverb keeps the connection under the owner's channel index, where applySends and
        // disconnectSends find it again.
        reverb->setChannelProperties(instance, m_owner->m_index, nullptr, connection);
        unit->setActive(true);
    }
    return TONAL_OK;
}

void ChannelSoftware::disconnectSends() {
    if (!m_owner)
        return;
    ReverbI* reverb = nullptr;
    int instance = 0, kind = 0;
    for (int i = 0; reverbAt(i, &reverb, &instance, &kind); ++i) {
        if (!reverb)
            continue;
        ReverbInstance& inst = reverb->m_instance[instance];
        // The record table is indexed by channel, so the index is checked against its size before
        // use.
        if (!inst.channels || m_owner->m_index < 0 || m_owner->m_index >= inst.channelCount)
            continue;
        // A reference into the reverb's own table, so clearing it below also makes the reverb
        // forget the connection.
        DSPConnectionI*& connection = inst.channels[m_owner->m_index].connection;
        if (!connection)
            continue;
        // Disconnected only if it still ends at this unit. The record is cleared either way, or
        // connectSends could later take a dead connection for a live one.
        if (inst.unit && connection->m_outputUnit == inst.unit && connection->m_inputUnit)
            inst.unit->disconnect(connection->m_inputUnit, connection, true);
        connection = nullptr;
    }
}

int ChannelSoftware::applySends() {
    if (!m_owner || !m_system)
        return TONAL_OK;
    const ChannelI* o = m_owner;
    const ChannelGroupI* g = o->m_group;
    const float groupVolume = g ? g->m_effectiveVolume : 1.0f;
    const float reverbLevel = g ? g->m_reverbLevel : 1.0f;
    const float sgVolume = soundGroupVolume(m_sound);
    // The volume comes from the last setVolume, which therefore has to store it before it calls
    // this method.
    const float v = m_lastVolume;
    const bool is3D = (m_mode & TONAL_MODE_3D) != 0;
    ReverbI* reverb = nullptr;
    int instance = 0, kind = 0;
    for (int i = 0; reverbAt(i, &reverb, &instance, &kind); ++i) {
        if (!reverb)
            continue;
        ChannelReverbProperties p;
        DSPConnectionI* connection = nullptr;
        if (reverb->getChannelProperties(instance, o->m_index, &p, &connection) != TONAL_OK || !connection)
            continue;
        // Hundredths of a decibel to a factor: 0 gives 1, -2000 gives 10 to the power -1, which is
        // 0.1.
        const float room = powf(10.0f, (float)p.Room * 0.0005f);
        // The direct-path gains and the cone gain are left out, so a voice occluded only on its
        // direct path still sounds in the reverb.
        const float gain3D = room * (1.0f - o->m_reverbOcclusion) * reverbLevel * o->m_fadeLevel * o->m_distanceGain *
                             groupVolume * sgVolume * v;
        float send = 0.0f;
        // A 2-D voice goes to the global reverb without distance, occlusion or fade. A 3-D voice
        // is silent there while 3-D reverbs are active, since it reaches those through its other
        // sends.
        if (kind == 0) {
            if (!is3D)
                send = room * groupVolume * v;
            else
                send = m_system->m_reverb3DActive ? 0.0f : gain3D;
        } else if (kind == 1) {
            send = is3D ? gain3D : 0.0f;
        } else if (is3D) {
            float curve = 1.0f, linear = 1.0f, stored = 0.0f;
            // A listed reverb scales the send by its gain at the voice's position or by the gain
            // stored for the channel, whichever is larger.
            reverb->getGainAt(o->m_position3D, &curve, &linear);
            reverb->getChannelGain(instance, o->m_index, &stored);
            send = gain3D * (curve > stored ? curve : stored);
        }
        connection->setMixVolume(send);
    }
    return TONAL_OK;
}

// ---- playback ------------------------------------------------------------------------------

int ChannelSoftware::prepareSound() {
    // The base has counted the voice as in use by now; if a later step fails, stopVoice is what
    // gives that count back.
    int result = RealChannel::prepareSound();
    if (result != TONAL_OK)
        return result;
    // The wave table is handed PCM data, so a voice or sound in compressed form is refused before
    // any unit is touched.
    if ((m_mode & TONAL_MODE_CREATECOMPRESSEDSAMPLE) ||
        (m_sound && (m_sound->m_mode & TONAL_MODE_CREATECOMPRESSEDSAMPLE)))
        return TONAL_ERR_FORMAT;
    if (!m_waveTable || !m_head)
        return TONAL_ERR_INTERNAL;
    const bool sentence = hasSentence(m_sound);
    SampleSoftware* sample = sentence ? nullptr : sampleOf(m_sound, m_subIndex);
    if (!sentence && !sample)
        return TONAL_ERR_INVALID_PARAM;
    // Held until the method returns, so unlinking, linking and the new sound record appear to the
    // mixer as one change.
    ChannelLock channelLock(m_system);

    // The old links go first; if they stayed, a replay would feed the chain from them as well as
    // from the new ones.
    m_head->disconnectAll(true, false, true);
    if (m_lowpass)
        m_lowpass->disconnectAll(true, false, true);
    m_waveTable->disconnectAll(true, false, true);

    // The owner's group wins over the unit remembered from init or moveToGroup. A detached voice
    // gets no target, so its chain is built but not joined to any group.
    DSPI* target = m_detached                                                ? nullptr
                   : m_owner && m_owner->m_group && m_owner->m_group->m_unit ? m_owner->m_group->m_unit
                                                                             : m_groupUnit;
    if (m_groupConnection && m_groupConnection->m_outputUnit)
        m_groupConnection->m_outputUnit->disconnect(m_head, m_groupConnection, true);
    m_groupConnection = nullptr;
    if (target && (result = target->connect(m_head, false, nullptr, &m_groupConnection, true)) != TONAL_OK)
        return result;
    // The sound runs from wave table through the low-pass, if there is one, to the head and then
    // the group.
    if (m_lowpass) {
        if ((result = m_head->connect(m_lowpass, false, nullptr, nullptr, true)) != TONAL_OK ||
            (result = m_lowpass->connect(m_waveTable, false, nullptr, nullptr, true)) != TONAL_OK)
            return result;
    } else if ((result = m_head->connect(m_waveTable, false, nullptr, nullptr, true)) != TONAL_OK) {
        return result;
    }
    // Sends tap the head when reverbs are to hear the voice's effects, otherwise the wave table
    // ahead of them.
    m_sendSource = m_detached                                                  ? nullptr
                   : (m_system && (m_system->m_initFlags & kInitSendFromHead)) ? (DSPI*)m_head
                                                                               : (DSPI*)m_waveTable;
    if ((result = connectSends()) != TONAL_OK)
        return result;

    m_length = m_sound->m_length;
    // Loop points that do not fit the sound are replaced by a loop over all of it. The base
    // version is called by name because syncWaveVoice below copies the result once everything is
    // set.
    if (RealChannel::setLoopPoints(m_sound->m_loopStart, m_sound->m_loopLength) != TONAL_OK) {
        m_loopStart = 0;
        m_loopLength = m_sound->m_length;
    }
    m_minFrequency = -m_maxFrequency;

    if (sentence) {
        if ((result = handSentence()) != TONAL_OK)
            return result;
    } else {
        m_waveSound.length = sample->m_length;
        m_waveSound.channels = sample->m_channels;
        m_waveSound.format = sample->m_format;
        m_waveSound.data = sample->m_data;
        m_waveSound.sentenceCount = 0;
        m_waveSound.sentence = nullptr;
        m_waveSound.subsounds = nullptr;
    }
    // Has to come after the loop points are final, since the wave table sees only this copy.
    syncWaveVoice();
    // Playing starts at frame 0, in the sentence's first entry.
    m_waveVoice.sentenceIndex = 0;
    m_sentenceEntry = 0;
    m_waveTable->m_position = 0;
    m_waveTable->m_direction = 0;
    m_waveTable->m_startTime = 0;
    m_waveTable->m_endTime = 0;
    m_waveTable->m_voice = &m_waveVoice;
    m_waveTable->m_sound = &m_waveSound;

    // Resetting last leaves the units inactive and free of end marks until start().
    resetUnit(m_head);
    resetUnit(m_lowpass);
    resetUnit(m_waveTable);
    return TONAL_OK;
}

int ChannelSoftware::prepareDSP(DSPI* unit) {
    // Counts the voice in the pool and zeroes the position, the same as the base prepareDSP does.
    int result = RealChannel::prepareSound();
    if (result != TONAL_OK)
        return result;
    if (!unit || !m_head || !m_system || !m_system->m_pluginFactory)
        return TONAL_ERR_INVALID_PARAM;
    ChannelLock channelLock(m_system);
    m_dsp = unit;
    // stop() releases the resampler, so it is made afresh for the first unit played after a stop.
    if (!m_resampler) {
        DSPDescription d;
        memset(&d, 0, sizeof(d));
        dspCopyText(d.name, "TONAL Resampler Unit", (int)sizeof(d.name));
        d.version = 0x10100;
        d.category = TONAL_DSP_CATEGORY_RESAMPLER;
        DSPI* made = nullptr;
        if ((result = m_system->createDSPInternal(&d, &made, true)) != TONAL_OK)
            return result;
        m_resampler = (DSPResampler*)made;
    }
    m_resampler->m_defaultFrequency = m_groupUnit ? m_groupUnit->m_defaultFrequency : (float)m_system->m_outputRate;

    // The wave table is unlinked too, so a sound the voice played earlier cannot be heard beside
    // the unit.
    m_head->disconnectAll(true, false, true);
    if (m_lowpass)
        m_lowpass->disconnectAll(true, false, true);
    if (m_waveTable)
        m_waveTable->disconnectAll(true, false, true);

    DSPI* target = m_detached                                                ? nullptr
                   : m_owner && m_owner->m_group && m_owner->m_group->m_unit ? m_owner->m_group->m_unit
                                                                             : m_groupUnit;
    if (m_groupConnection && m_groupConnection->m_outputUnit)
        m_groupConnection->m_outputUnit->disconnect(m_head, m_groupConnection, true);
    m_groupConnection = nullptr;
    // The chain here is unit, resampler, head, group; the low-pass is not part of it.
    if ((result = m_head->connect(m_resampler, false, nullptr, nullptr, true)) != TONAL_OK ||
        (result = m_resampler->connectInputAndRestart(unit)) != TONAL_OK)
        return result;
    if (target && (result = target->connect(m_head, false, nullptr, &m_groupConnection, true)) != TONAL_OK)
        return result;
    m_sendSource = m_detached                                    ? nullptr
                   : (m_system->m_initFlags & kInitSendFromHead) ? (DSPI*)m_head
                                                                 : (DSPI*)m_resampler;
    if ((result = connectSends()) != TONAL_OK)
        return result;

    // The length, loop points, loop count and mode are passed on as they stand; nothing in this
    // method sets them.
    m_resampler->m_sourceLength = m_length;
    m_resampler->m_loopStart = m_loopStart;
    m_resampler->m_loopLength = m_loopLength;
    m_resampler->m_loopCount = m_loopCount;
    m_resampler->m_mode = m_mode;
    m_resampler->m_startTime = 0;
    m_resampler->m_endTime = 0;
    // With no sound on the wave table, setPosition and getPosition do not take their position from
    // it.
    if (m_waveTable)
        m_waveTable->m_sound = nullptr;

    resetUnit(m_head);
    resetUnit(m_resampler);
    resetUnit(unit);
    return TONAL_OK;
}

int ChannelSoftware::start() {
    if (m_sound && m_waveTable)
        m_waveTable->setActive(true);
    if (m_resampler)
        m_resampler->setActive(true);
    if (m_lowpass)
        m_lowpass->setActive(true);
    if (m_dsp)
        m_dsp->setActive(true);
    // The prepare left the head inactive, so a paused voice needs only its send source switched
    // off again, as that may be the wave table or resampler activated above. setPaused(false)
    // later switches both on.
    if (m_flags & TONAL_REALCHANNEL_PAUSED) {
        if (m_sendSource)
            m_sendSource->setActive(false);
    } else if (m_head) {
        m_head->setActive(true);
    }
    return TONAL_OK;
}

int ChannelSoftware::stop(bool allVoices, bool stopVoices, bool) {
    ChannelLock channelLock(m_system);
    if (m_head) {
        // The head is reset first, so the voice falls silent before its links are taken away.
        resetUnit(m_head);
        m_head->disconnectAll(true, false, true);
        // The next start connects the head to its group afresh: a connection
        // left here would feed the group twice.
        if (m_groupConnection && m_groupConnection->m_outputUnit)
            m_groupConnection->m_outputUnit->disconnect(m_head, m_groupConnection, true);
    }
    m_groupConnection = nullptr;
    // The sends start at the head, wave table or resampler, so they are cut before the resampler
    // is released.
    disconnectSends();
    if (m_resampler) {
        resetUnit(m_resampler);
        m_resampler->release(true);
        m_resampler = nullptr;
    }
    // The wave table and low-pass are only unlinked and stay for the next play, unlike the
    // resampler.
    if (m_waveTable) {
        resetUnit(m_waveTable);
        m_waveTable->disconnectAll(true, false, true);
    }
    if (m_lowpass) {
        resetUnit(m_lowpass);
        m_lowpass->disconnectAll(true, false, true);
    }
    // The played unit belongs to the caller, who may release it once the voice
    // stopped: a later stop (the pool closing the voice) must not touch it.
    if (m_dsp)
        m_dsp->disconnectAll(false, true, true);
    m_dsp = nullptr;
    m_sendSource = nullptr;
    // Called by class name on purpose: this class's stopVoice calls stop, so a virtual call would
    // never end.
    return RealChannel::stopVoice(allVoices, stopVoices);
}

int ChannelSoftware::stopVoice(bool allVoices, bool markStopped) {
    // Sends the base close() and any stopVoice caller through the full teardown of the network.
    return stop(allVoices, markStopped, false);
}

int ChannelSoftware::setPaused(bool paused) {
    if (m_head)
        m_head->setActive(!paused);
    // A send tapped ahead of the head does not pass through it, so pausing the head alone would
    // leave the reverb fed.
    if (m_sendSource)
        m_sendSource->setActive(!paused);
    return RealChannel::setPaused(paused);
}

// ---- gain, pitch and pan -------------------------------------------------------------------

int ChannelSoftware::setVolume(float volume) {
    // Only the first sub-voice carries the level; the others accept the call and do nothing.
    if (m_subIndex > 0)
        return TONAL_OK;
    // Kept without the gains below, so that applySends and setReverbProperties can apply the same
    // volume again later.
    m_lastVolume = volume;
    float gain = volume, direct = 1.0f, a = 0.0f;
    if (m_owner) {
        const ChannelI* o = m_owner;
        const ChannelGroupI* g = o->m_group;
        a = o->m_level3D;
        // The 3-D level blends each positional gain towards 1: a level of 0.5 with a distance gain
        // of 0.2 gives 0.6, and a level of 0 ignores distance altogether.
        gain = volume * o->m_fadeLevel * o->m_reverbDirectLevel * (1.0f - a + a * o->m_distanceGain) *
               (g ? g->m_effectiveVolume : 1.0f) * (1.0f - a + a * o->m_coneGain) * soundGroupVolume(m_sound);
        // Kept apart from the gain because it acts on the direct path only: as a cut-off when
        // there is a low-pass unit, as plain volume when there is none.
        direct = (g ? g->m_directLevel : 1.0f) * o->m_directOcclusionGain;
    }
    if (!m_lowpass) {
        if (m_groupConnection)
            m_groupConnection->setMixVolume(gain * direct);
        return applySends();
    }
    if (m_groupConnection)
        m_groupConnection->setMixVolume(gain);
    float cutoff = TONAL_LOWPASS_OPEN;
    if (m_system && (m_system->m_initFlags & kInitLowpassAngle)) {
        // Brings the angle into 0 to 180, since left and right count the same: 270 becomes 90.
        float angle = fmodf(fabsf(m_last3DAngle), 360.0f);
        if (angle > 180.0f)
            angle = 360.0f - angle;
        // The system's angles are full cone widths, while the voice's angle is measured from the
        // middle, hence the halves.
        const float inner = m_system->m_lowpassAngles[0] * 0.5f;
        const float outer = m_system->m_lowpassAngles[1] * 0.5f;
        const float minimum = m_system->m_lowpassCutoff;
        if (angle > inner) {
            // Testing outer against inner also keeps the division below from dividing by zero.
            // With cones of 90 and 270, the halves are 45 and 135, and a voice at 90 degrees lands
            // halfway between the minimum and the open cut-off.
            if (angle > outer || outer <= inner)
                cutoff = minimum;
            else
                cutoff = minimum + (1.0f - (angle - inner) / (outer - inner)) * (TONAL_LOWPASS_OPEN - minimum);
        }
    }
    // At 3-D level 0 the angle has no effect and the filter stays open.
    cutoff = a * cutoff + (1.0f - a) * TONAL_LOWPASS_OPEN;
    // With nothing to filter the unit is bypassed, and a stored cut-off of 0 records that.
    if (direct >= 1.0f && cutoff >= TONAL_LOWPASS_OPEN) {
        m_lowpass->setBypass(true);
        m_lowpassCutoff = 0.0f;
    } else {
        // Squaring makes the cut-off fall faster than the gain: direct 0.5 leaves a quarter of the
        // open cut-off. The lower of the two limits applies.
        const float directCutoff = direct * direct * TONAL_LOWPASS_OPEN;
        m_lowpassCutoff = cutoff < directCutoff ? cutoff : directCutoff;
        m_lowpass->setBypass(false);
        m_lowpass->setParameter(0, m_lowpassCutoff);
    }
    return applySends();
}

int ChannelSoftware::setFrequency(float frequency) {
    float rate = frequency;
    if (m_owner) {
        const float a = m_owner->m_level3D;
        const ChannelGroupI* g = m_owner->m_group;
        // Doppler is blended by the 3-D level: factor 1.2 at level 0.5 raises the rate by 1.1. The
        // group's pitch applies in full.
        rate = frequency * (m_owner->m_dopplerFactor * a + (1.0f - a)) * (g ? g->m_effectivePitch : 1.0f);
    }
    // The limits apply after Doppler and group pitch, so they hold for the rate actually played; a
    // negative rate passes because the lower limit is negative.
    if (rate > m_maxFrequency)
        rate = m_maxFrequency;
    if (rate < m_minFrequency)
        rate = m_minFrequency;
    // The rate goes to whichever unit sets the pace: the resampler for a played unit, otherwise
    // the wave table.
    if (m_dsp && m_resampler)
        m_resampler->setFrequency(rate);
    else if (m_waveTable)
        m_waveTable->setFrequency(rate);
    return TONAL_OK;
}

int ChannelSoftware::setPan(float pan, float) {
    // Maps -1 to 1 onto 0 to 1. A pan outside that range would put a negative number under a root
    // below. The balance argument is ignored.
    const float p = (pan + 1.0f) * 0.5f;
    const int n = sourceChannels();
    float mix[8] = {};
    // Mono keeps constant power, 0.707 on each side at the centre.
    if (n < 2) {
        mix[0] = sqrtf(1.0f - p);
        mix[1] = sqrtf(p);
    } else {
        // Several channels keep full level at the centre and only lower the far side: pan -0.5
        // gives p = 0.25, left 1 and right 0.5.
        const float left = p > 0.5f ? 2.0f * (1.0f - p) : 1.0f;
        const float right = p > 0.5f ? 1.0f : 2.0f * p;
        if (n == 2 && speakerMapKind(m_sound) != TONAL_MATRIX_KIND_MONO) {
            mix[0] = left;
            mix[1] = right;
        } else {
            // The other speakers follow their side, while C and LFE stay at 1. realChannelPan3D
            // uses the same weights, so a 2-D pan and a 3-D voice blended to 2-D agree.
            const float all[8] = {left, right, 1.0f, 1.0f, left, right, left, right};
            memcpy(mix, all, sizeof(mix));
        }
    }
    return setSpeakerMix(mix);
}

int ChannelSoftware::applyDelay() {
    if (!m_owner)
        return TONAL_OK;
    // Both prepare calls set these times back to 0, so this has to run after them.
    if (m_waveTable) {
        m_waveTable->m_startTime = m_owner->m_startClock;
        m_waveTable->m_endTime = m_owner->m_endClock;
    }
    if (m_resampler) {
        m_resampler->m_startTime = m_owner->m_startClock;
        m_resampler->m_endTime = m_owner->m_endClock;
    }
    return TONAL_OK;
}

int ChannelSoftware::setSpeakerMix(const float levels[8]) {
    if (m_subIndex > 0)
        return TONAL_OK;
    if (!levels)
        return TONAL_ERR_INVALID_PARAM;
    // Without a connection there is nowhere to put levels; the call succeeds and the mix is not
    // kept.
    if (!m_groupConnection || !m_system)
        return TONAL_OK;
    int n = sourceChannels();
    if (n < 1)
        n = 1;
    float matrix[TONAL_SPEAKERS * TONAL_MATRIX_MAX_COLUMNS];
    int count = 0;
    speakerLevelMatrix(levels, m_system->m_speakerMode, n, speakerMapKind(m_sound), matrix, &count);
    // A count of 0 means there is no matrix for this combination, and the present levels stay.
    if (!count)
        return TONAL_OK;
    // The routine's rows are n wide; the connection takes rows `count` wide.
    float values[TONAL_DSP_MAX_LEVELS * TONAL_MATRIX_MAX_COLUMNS] = {};
    const int rows = speakerModeRows(m_system->m_speakerMode, nullptr);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < count; ++c)
            values[r * count + c] = matrix[r * n + c];
    return m_groupConnection->setLevelMatrix(values, count);
}

int ChannelSoftware::setSpeakerLevels(int speaker, const float* levels, int count) {
    if (m_subIndex > 0)
        return TONAL_OK;
    if (!levels || count < 0)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_groupConnection || !m_system)
        return TONAL_OK;
    int speakers[TONAL_SPEAKERS];
    const int rows = speakerModeRows(m_system->m_speakerMode, speakers);
    int row = -1;
    for (int r = 0; r < rows; ++r)
        if (speakers[r] == speaker)
            row = r;
    // In a mode without named rows the speaker number is the row itself, as long as the connection
    // has that many outputs.
    if (!rows && speaker >= 0 && speaker < m_groupConnection->m_maxOutputLevels)
        row = speaker;
    if (row < 0)
        return TONAL_OK; // the mode has no such speaker
    float values[TONAL_DSP_MAX_LEVELS * TONAL_DSP_MAX_LEVELS];
    // The whole matrix is read, one row is changed and all of it is written back, so the other
    // speakers keep their levels. Columns from `count` on keep their old values too.
    m_groupConnection->getLevelMatrix(values, TONAL_DSP_MAX_LEVELS);
    for (int c = 0; c < count && c < TONAL_DSP_MAX_LEVELS; ++c)
        values[row * TONAL_DSP_MAX_LEVELS + c] = levels[c];
    return m_groupConnection->setLevelMatrix(values, TONAL_DSP_MAX_LEVELS);
}

// ---- positions and loops -------------------------------------------------------------------

int ChannelSoftware::setPosition(unsigned int position, unsigned int unit) {
    if (m_subIndex > 0)
        return TONAL_OK;
    if (unit != TONAL_UNIT_MS && unit != TONAL_UNIT_PCM && unit != TONAL_UNIT_PCMBYTES)
        return TONAL_ERR_FORMAT;
    unsigned int samples = position;
    // A played unit has no sound to convert with, so the resampler's rate and channel count are
    // used: 500 ms at 48000 Hz is 24000 samples, and bytes are counted as float samples.
    if (m_dsp && m_resampler) {
        if (unit == TONAL_UNIT_MS)
            samples = (unsigned int)((double)position * m_resampler->m_frequency * 0.001);
        else if (unit == TONAL_UNIT_PCMBYTES)
            SystemI::bytesToSamples(position, m_resampler->m_channels > 0 ? m_resampler->m_channels : 1,
                                    TONAL_SOUND_FORMAT_PCMFLOAT, &samples);
        m_position = samples;
        ChannelLock channelLock(m_system);
        return m_resampler->setPosition(samples, true);
    }
    if (m_sound) {
        int result = m_sound->toSamples(position, unit, &samples);
        if (result != TONAL_OK)
            return result;
        // A looping voice may be placed anywhere before the end of its loop, others before the end
        // of the sound.
        const bool loops = (m_mode & (TONAL_MODE_LOOP_NORMAL | TONAL_MODE_LOOP_BIDI)) != 0;
        const uint64_t last = loops ? (uint64_t)m_loopStart + m_loopLength : (uint64_t)m_sound->m_length;
        // Positions past the last frame are refused here, where the base would hold them at the
        // length. Testing for 0 first matters, because 0 - 1 in unsigned arithmetic would let
        // every position through.
        if (!last || samples > last - 1)
            return TONAL_ERR_INVALID_PARAM;
    }
    m_position = samples;
    if (m_waveTable && m_waveTable->m_sound) {
        // Position and sentence entry change together for the mixer.
        ChannelLock channelLock(m_system);
        // The wave table's position has the whole frame in its upper 32 bits and the fraction in
        // the lower ones, so a seek starts exactly on a frame.
        m_waveTable->m_position = (uint64_t)samples << 32;
        m_waveVoice.sentenceIndex = sentenceEntryAt(samples);
        m_sentenceEntry = m_waveVoice.sentenceIndex;
        // Lets a voice that had run to its end count as playing again after the seek.
        m_waveTable->clearFlag(TONAL_DSP_FLAG_FINISHED);
        return TONAL_OK;
    }
    return m_head ? m_head->setPosition(samples, false) : TONAL_OK;
}

int ChannelSoftware::getPosition(unsigned int* position, unsigned int unit) {
    if (!position)
        return TONAL_ERR_INVALID_PARAM;
    unit &= ~TONAL_UNIT_BUFFERED;
    // The base refuses a voice without a sound, so a played unit is answered here, in the
    // resampler's rate and channels and with float samples. A rate of 0 gives 0 ms.
    if (m_dsp && !m_sound) {
        const float rate = m_resampler ? m_resampler->m_frequency : 0.0f;
        switch (unit) {
            case TONAL_UNIT_MS:
                *position = rate > 0.0f ? (unsigned int)((double)m_position * 1000.0 / rate) : 0;
                return TONAL_OK;
            case TONAL_UNIT_PCM:
                *position = m_position;
                return TONAL_OK;
            case TONAL_UNIT_PCMBYTES:
                return SystemI::samplesToBytes(m_position, m_resampler ? m_resampler->m_channels : 1,
                                               TONAL_SOUND_FORMAT_PCMFLOAT, position);
            default:
                return TONAL_ERR_FORMAT;
        }
    }
    if (m_waveTable && m_waveTable->m_sound) {
        // Takes the whole frame the mixer has reached and drops the fraction; the base then
        // converts m_position to the unit asked for.
        m_position = (uint32_t)(m_waveTable->m_position >> 32);
        m_sentenceEntry = m_waveVoice.sentenceIndex;
    }
    int result = RealChannel::getPosition(position, unit);
    // The sub-sound unit names the sub-sound the current entry plays, which
    // differs from the entry number whenever the play list reorders them.
    if (result == TONAL_OK && unit == TONAL_UNIT_SENTENCE_SUBSOUND && m_sound && m_sound->m_sentence &&
        (int)*position < m_sound->m_sentenceCount)
        *position = (unsigned int)m_sound->m_sentence[*position].index;
    return result;
}

int ChannelSoftware::setLoopPoints(unsigned int start, unsigned int length) {
    int result = RealChannel::setLoopPoints(start, length);
    // Also called when the points were refused; the base then kept the old ones, so the copy does
    // not change.
    syncWaveVoice();
    return result;
}

int ChannelSoftware::setLoopCount(int count) {
    int result = RealChannel::setLoopCount(count);
    syncWaveVoice();
    return result;
}

int ChannelSoftware::setMode(uint32_t mode) {
    int result = RealChannel::setMode(mode);
    // The mode may have switched looping on, off or to back and forth, and the wave table learns
    // of it only through this copy.
    syncWaveVoice();
    return result;
}

// ---- 3-D and reverb ------------------------------------------------------------------------

int ChannelSoftware::set3DOcclusion(float direct, float reverb) {
    if (m_subIndex > 0)
        return TONAL_OK;
    if (!m_owner)
        return TONAL_OK;
    // Stored as a gain: an occlusion of 0.3 becomes 0.7. The reverb value is kept as given because
    // applySends subtracts it from 1 itself. One setVolume then renews both the direct path and
    // the sends.
    m_owner->m_directOcclusionGain = 1.0f - direct;
    m_owner->m_reverbOcclusion = reverb;
    return setVolume(m_owner->m_volume);
}

int ChannelSoftware::setReverbProperties(const ChannelReverbProperties* properties) {
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_owner || !m_system)
        return TONAL_OK;
    // The same scale as the room level: -600 gives about 0.5.
    const float direct = powf(10.0f, (float)properties->Direct * 0.0005f);
    // The direct gain is part of the volume, so the volume is set again, but only when the gain
    // really changed.
    if (direct != m_owner->m_reverbDirectLevel) {
        m_owner->m_reverbDirectLevel = direct;
        setVolume(m_lastVolume);
    }
    const int chosen = reverbInstanceOf(properties);
    ReverbI* reverb = nullptr;
    int instance = 0, kind = 0;
    for (int i = 0; reverbAt(i, &reverb, &instance, &kind); ++i) {
        // Of the global reverb only the instance named by the flags takes the record, while every
        // 3-D reverb takes it.
        if (!reverb || (kind == 0 && instance != chosen))
            continue;
        reverb->setChannelProperties(instance, m_owner->m_index, properties, nullptr);
    }
    // The order matters: connections are made first, and applySends can then set the level on
    // those that are new.
    int result = connectSends();
    if (result != TONAL_OK)
        return result;
    return applySends();
}

int ChannelSoftware::getReverbProperties(ChannelReverbProperties* properties) {
    return RealChannel::getReverbProperties(properties);
}

int ChannelSoftware::isPlaying(bool* playing) {
    if (!playing)
        return TONAL_ERR_INVALID_PARAM;
    // A reserved voice may not have active units yet, so the flag answers before they are asked.
    if (m_flags & TONAL_REALCHANNEL_RESERVED) {
        *playing = true;
        return TONAL_OK;
    }
    bool plays = false;
    // A voice no channel holds plays nothing, whatever its units say.
    if (m_flags & TONAL_REALCHANNEL_BOUND) {
        // A played unit counts as playing while at least one input of the resampler has not
        // finished.
        if (m_dsp && m_resampler) {
            int count = 0;
            m_resampler->getInputCount(&count, true);
            for (int i = 0; i < count && !plays; ++i) {
                DSPI* input = nullptr;
                if (m_resampler->getInputConnection(i, &input, nullptr, true) == TONAL_OK && input &&
                    !input->hasFlag(TONAL_DSP_FLAG_FINISHED))
                    plays = true;
            }
        } else {
            DSPI* last = m_sound && m_waveTable ? (DSPI*)m_waveTable : m_head;
            // An end that is still pending already counts as finished.
            plays = last && !last->hasFlag(TONAL_DSP_FLAG_FINISHED) &&
                    !last->m_pendingFinish.load(std::memory_order_relaxed);
        }
    }
    // Asking has a side effect: once nothing plays, the reserved and playing flags are cleared,
    // and a voice bound to no channel loses them as well.
    if (!plays)
        m_flags &= ~(TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_PLAYING);
    *playing = plays;
    return TONAL_OK;
}

// ---- analysis ------------------------------------------------------------------------------

int ChannelSoftware::getSpectrum(float* out, int count, int channel, int windowType) {
    if (!m_head)
        return TONAL_ERR_NO_HEAD_UNIT;
    // The window is twice the number of values and must be a power of two from 128 to 16384, so
    // count can be 64, 128 and so on up to 8192.
    const int window = count * 2;
    bool valid = false;
    for (int w = 128; w <= 16384; w *= 2)
        valid = valid || window == w;
    if (!valid || !out)
        return TONAL_ERR_INVALID_PARAM;
    const int channels = sourceChannels();
    if (!channels)
        return TONAL_ERR_INVALID_HANDLE;
    if (channel < 0 || channel >= channels)
        return TONAL_ERR_INVALID_PARAM;
    // The head begins to record its output only when an analysis call asks for it, so voices that
    // are not analysed do not pay for it.
    int result = m_headUnit.startHistory(TONAL_VOICE_HISTORY);
    if (result != TONAL_OK)
        return result;
    // The analyser writes one value fewer than it hands back: every value is
    // cleared first, so the last one is 0 and never old memory.
    memset(out, 0, (size_t)count * sizeof(float));
    // The history is interleaved by the head's last output width, which can differ from the
    // source's channels; the source's count stands in until the head has put something out.
    const int stride = m_head->m_lastOutChannels > 0 ? m_head->m_lastOutChannels : channels;
    if (channel >= stride)
        return TONAL_OK;
    // The mixer writes the history, so it is held off while the window is read. The lock is
    // released by hand, so no return may be added before the leave below.
    m_system->m_dspLock.enter();
    const unsigned int length = m_headUnit.m_historyLength;
    // If the history is shorter than the window, the cleared values are returned with success.
    if (length >= (unsigned int)window) {
        // The window ends where the next block will be written.
        const unsigned int start = (m_headUnit.m_historyPosition + length - (unsigned int)window) % length;
        result = spectrumAnalyze(m_headUnit.m_history, start, length, out, window, channel, stride, windowType);
    }
    m_system->m_dspLock.leave();
    return result;
}

int ChannelSoftware::getWaveData(float* out, int count, int channel) {
    if (!m_head)
        return TONAL_ERR_NO_HEAD_UNIT;
    const int channels = sourceChannels();
    // A negative count is ruled out before the cast, which would turn it into a huge one; the
    // upper limit is the size of the history requested below.
    if (channel < 0 || channel >= channels || !out || count < 0 || (unsigned int)count > TONAL_VOICE_HISTORY)
        return TONAL_ERR_INVALID_PARAM;
    int result = m_headUnit.startHistory(TONAL_VOICE_HISTORY);
    if (result != TONAL_OK)
        return result;
    const int stride = m_head->m_lastOutChannels > 0 ? m_head->m_lastOutChannels : channels;
    // A channel the head does not put out is silent, not an error.
    if (channel >= stride) {
        memset(out, 0, (size_t)count * sizeof(float));
        return TONAL_OK;
    }
    m_system->m_dspLock.enter();
    const unsigned int length = m_headUnit.m_historyLength;
    const unsigned int end = m_headUnit.m_historyPosition;
    // Goes back `count` frames from the write position around the ring: with a length of 4096 and
    // end 100, 1024 frames start at 3172, run to 4095 and go on from 0 to 99. Adding the length
    // first keeps the unsigned difference from wrapping.
    unsigned int at = (end + length - (unsigned int)count % length) % length;
    for (int i = 0; i < count; ++i) {
        // Frames are interleaved, so one channel is read by stepping a whole frame each time.
        out[i] = m_headUnit.m_history[(size_t)at * stride + channel];
        if (++at == length)
            at = 0;
    }
    m_system->m_dspLock.leave();
    return TONAL_OK;
}

int ChannelSoftware::getDSPHead(DSPI** head) {
    if (!head)
        return TONAL_ERR_INVALID_PARAM;
    *head = m_head;
    return TONAL_OK;
}

int ChannelSoftware::update3DPan() {
    // The panning calls back into setFrequency, setSpeakerMix or setSpeakerLevels, and setVolume
    // of this voice, so its result passes through the same sub-voice and connection checks as a
    // direct call.
    return realChannelPan3D(this);
}

} // namespace Tonal
