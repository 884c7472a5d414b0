// tonal_output_dsound_eax: EAX reverb on DirectSound's hardware 3-D voices
// (see tonal_output_dsound.h).
//
// Everything goes through property sets of 3-D buffers: the probe sample's
// for the device's reverb (room) settings, each voice's own for its sends.
// The records keep their exact bytes: every one is a run of 32-bit fields.
// Probes leave the device's room silent (-10000) and so do the releases, so
// a probe never makes the device reverberate on its own.
#include "External/Src/Tonal/posix/src/tonal_output_dsound.h"

#include "External/Src/Tonal/posix/src/tonal_openal.h"

#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Platform/DSound/PlatDSound.h"

#include <atomic>
#include <string.h>

namespace Tonal {

namespace {

const PlatGuid kEax2Listener = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
const PlatGuid kEax2Buffer = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
const PlatGuid kEax3Listener = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
const PlatGuid kEax3Buffer = {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
const PlatGuid kEax4Context = {0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}};
const PlatGuid kEax4Slot[4] = {
    {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}},
    {0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}},
    {0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}},
    {0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}},
};
const PlatGuid kEax4Source = {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}};
const PlatGuid kEaxReverbEffect = {0x0CF95C8F, 0xA3CC, 0x4849, {0xB0, 0xB6, 0x83, 0x2E, 0xCC, 0x18, 0x22, 0xDF}};
const PlatGuid kNullGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The numbers are what `eaxLevel` holds. Zero makes outputDSoundSetReverb return at once, and
// openProbe passes it to releaseLevel to drop a probe without touching the room.
enum : int32_t { kLevelNone = 0, kLevelEax4 = 2, kLevelEax3 = 3, kLevelEax2 = 4 };
// A property counts as supported only if both bits are there; one that can be read but not written
// does not.
constexpr uint32_t kGetAndSet = PLAT_KSPROPERTY_SUPPORT_GET | PLAT_KSPROPERTY_SUPPORT_SET;
constexpr uint32_t kSlotEffect = 0x10001;
constexpr uint32_t kSlotEffectRead = 0x10002;
constexpr uint32_t kSourceSlots = 27;
// Together 0x38. The bits choose which FX slots a voice feeds (0, 2 and 3) and are taken out of
// the flags before the EAX 4 source record is sent.
constexpr uint32_t kInstanceBits = 0x8 | 0x10 | 0x20;

// The reverb effect was loaded into FX slot 2 and slot 3: once per process.
std::atomic<bool> s_slotLoaded[2];

// The EAX 3 listener and EAX 4 reverb record: environment, words 2 to 27 of
// the system's record, flags.
struct Eax3Listener {
    // 28 words of 4 bytes make the 112 bytes checked below.
    uint32_t words[28];
};
static_assert(sizeof(Eax3Listener) == 112, "the EAX 3 listener record is 112 bytes");

struct Eax4SlotEffect {
    PlatGuid effect;
    int32_t volume;
    int32_t lock;
    uint32_t flags;
};
static_assert(sizeof(Eax4SlotEffect) == 28, "the effect load record is 28 bytes");

// Two entries, so a voice can feed at most two slots at a time; an unused entry holds the null
// GUID.
struct Eax4ActiveSlots {
    PlatGuid slots[2];
};
static_assert(sizeof(Eax4ActiveSlots) == 32, "the active-slot pair is 32 bytes");

static_assert(sizeof(ChannelReverbProperties) == 72, "the EAX 3 buffer and EAX 4 source record is 72 bytes");

// A failed query leaves `support` at zero and counts as unsupported, the same as a missing get or
// set bit.
bool supports(PlatKsPropertySet* set, const PlatGuid& guid, uint32_t id) {
    uint32_t support = 0;
    return set->QuerySupport(guid, id, &support) >= 0 && (support & kGetAndSet) == kGetAndSet;
}

PlatHResult setInt(PlatKsPropertySet* set, const PlatGuid& guid, uint32_t id, int32_t value) {
    return set->Set(guid, id, nullptr, 0, &value, sizeof(value));
}

// The silent room again, for the level, then the property set and the probe go.
void releaseLevel(OutputDSound* ds, int32_t level) {
    PlatKsPropertySet* set = ds->eaxProperties;
    if (set) {
        // The room is property 2 at EAX 2 and property 5 at EAX 3. It is written only if the probe
        // recorded that property's bit in `eaxSupport`, so the bits must still be there when this
        // runs.
        if (level == kLevelEax2 && (ds->eaxSupport & (1u << 2)))
            setInt(set, kEax2Listener, 2, -10000);
        else if (level == kLevelEax3 && (ds->eaxSupport & (1u << 5)))
            setInt(set, kEax3Listener, 5, -10000);
        else if (level == kLevelEax4)
            for (int slot = 2; slot <= 3; ++slot)
                setInt(set, kEax4Slot[slot], 1, 0);
        set->Release();
        ds->eaxProperties = nullptr;
    }
    // The property set came from this sample's 3-D buffer, so its reference is given back first
    // and the sample freed after it.
    if (ds->eaxProbeSample) {
        outputDSoundFreeSample(ds->eaxProbeSample);
        ds->eaxProbeSample = nullptr;
    }
}

// A fresh one-voice 3-D probe sample and its property set.
bool openProbe(OutputDSound* ds) {
    // A probe still open from an earlier call is dropped here, or its sample and property set
    // would be lost when the fields are overwritten.
    releaseLevel(ds, kLevelNone);
    WaveFormat wf;
    memset(&wf, 0, sizeof(wf));
    wf.format = TONAL_SOUND_FORMAT_PCM16;
    wf.channels = 1;
    wf.frequency = 44100;
    wf.lengthPcm = 1024;
    void* made = nullptr;
    if (outputDSoundCreateSample(&ds->output->m_state, 0x20010, &wf, &made) != TONAL_OK || !made)
        return false;
    ds->eaxProbeSample = (SampleDSound*)made;
    ds->eaxProbeSample->m_system = ds->output->m_system;
    void* set = nullptr;
    // On failure `eaxProperties` is still null, so releaseLevel skips the room and frees just the
    // sample.
    if (!ds->eaxProbeSample->m_buffer3D ||
        ds->eaxProbeSample->m_buffer3D->QueryInterface(PLAT_IID_IKsPropertySet, &set) < 0 || !set) {
        releaseLevel(ds, kLevelNone);
        return false;
    }
    // QueryInterface hands over a reference that now belongs to `ds`; releaseLevel gives it back.
    ds->eaxProperties = (PlatKsPropertySet*)set;
    return true;
}

// EAX 2 and EAX 3: the listener ids in order, up to the first that cannot be
// both got and set; then the room silenced.
bool probeListener(OutputDSound* ds, const PlatGuid& guid, const uint32_t* ids, int count, uint32_t roomId) {
    // One bit per property id. If ids 0, 1 and 11 pass and 12 fails, the mask is 0x1 + 0x2 + 0x800
    // = 0x803, and the ids after 12 are not asked about even if the device has them.
    ds->eaxSupport = 0;
    for (int i = 0; i < count; ++i) {
        if (!supports(ds->eaxProperties, guid, ids[i]))
            break;
        ds->eaxSupport |= 1u << ids[i];
    }
    // A single supported id is enough for the level to count as found, which is why
    // outputDSoundSetReverb tests the bit of the whole-record property again.
    if (!ds->eaxSupport)
        return false;
    if (ds->eaxSupport & (1u << roomId))
        setInt(ds->eaxProperties, guid, roomId, -10000);
    return true;
}

// On success the probe sample and its property set stay open, because outputDSoundSetReverb later
// writes the room through them. On failure both are released and the support mask is cleared.
bool probe(OutputDSound* ds, int32_t level) {
    if (!openProbe(ds))
        return false;
    bool found = false;
    if (level == kLevelEax2) {
        // The order matters, since the probe stops at the first refusal: the room, id 2, comes
        // after 11, 12 and 13, so a device that refuses 11 ends with the room bit clear and the
        // room is not written.
        static const uint32_t kIds[] = {0, 1, 11, 12, 13, 2, 3, 5, 6, 7, 8, 9, 10, 14, 4, 15};
        found = probeListener(ds, kEax2Listener, kIds, (int)(sizeof(kIds) / sizeof(kIds[0])), 2);
    } else if (level == kLevelEax3) {
        // Ids 0 to 25 in order, which fit the 32-bit support mask.
        uint32_t ids[26];
        for (uint32_t i = 0; i < 26; ++i)
            ids[i] = i;
        found = probeListener(ds, kEax3Listener, ids, 26, 5);
    } else {
        PlatKsPropertySet* set = ds->eaxProperties;
        // EAX 4 is all or nothing: the context, the source and all four slots must answer. No
        // support mask is built here, and the EAX 4 paths do not read one.
        found = supports(set, kEax4Context, 1) && supports(set, kEax4Source, 1);
        for (int slot = 0; slot < 4 && found; ++slot)
            found = supports(set, kEax4Slot[slot], kSlotEffect);
        // The silencing write is part of the test; a device that refuses it is not taken as EAX 4.
        found = found && setInt(set, kEax4Slot[0], 5, -10000) >= 0;
    }
    if (!found) {
        releaseLevel(ds, level);
        ds->eaxSupport = 0;
    }
    return found;
}

int setEax4Reverb(OutputDSound* ds, const ReverbProperties* p, const Eax3Listener& record) {
    const int instance = p->Instance;
    // Instance 1 goes to slot 2, instance 2 to slot 3, and any other value to slot 0. Slot 1 is
    // not used for reverb settings.
    const int slot = instance == 1 ? 2 : instance == 2 ? 3 : 0;
    PlatKsPropertySet* set = ds->eaxProperties;
    // Slots 2 and 3 need the reverb effect loaded before they take a reverb record; slot 0 is
    // written without a load. The index is the slot less 2, so slot 3 uses flag 1.
    if (slot >= 2 && !s_slotLoaded[slot - 2].load()) {
        Eax4SlotEffect load = {kEaxReverbEffect, 0, 1, 1};
        // A refused load is not final: the slot is asked what it holds, and if that is the reverb
        // effect already, the slot is used as it is.
        if (set->Set(kEax4Slot[slot], kSlotEffect, nullptr, 0, &load, sizeof(load)) < 0) {
            PlatGuid loaded = kNullGuid;
            uint32_t got = 0;
            if (set->Get(kEax4Slot[slot], kSlotEffectRead, nullptr, 0, &loaded, sizeof(loaded), &got) < 0 ||
                !PlatGuidEqual(loaded, kEaxReverbEffect))
                return TONAL_ERR_REVERB_INSTANCE;
        }
        // Set only after the load or the read-back succeeded, so a failed attempt is tried again
        // on the next call.
        s_slotLoaded[slot - 2].store(true);
    }
    // The record arrives as a const reference, so the property call is given a local copy.
    Eax3Listener copy = record;
    return set->Set(kEax4Slot[slot], 1, nullptr, 0, &copy, sizeof(copy)) < 0 ? TONAL_ERR_INVALID_PARAM : TONAL_OK;
}

} // namespace

unsigned int outputDSoundEaxProbe(OutputDSound* ds) {
    // Highest level first, and the first that answers wins. A device that fails EAX 4 but passes
    // EAX 3 gets level 3 and returns 0x200; EAX 2 is not tried.
    static const struct {
        int32_t level;
        unsigned int caps;
    } kOrder[] = {{kLevelEax4, 0x400}, {kLevelEax3, 0x200}, {kLevelEax2, 0x100}};
    ds->eaxLevel = kLevelNone;
    for (const auto& k : kOrder)
        if (probe(ds, k.level)) {
            ds->eaxLevel = k.level;
            return k.caps;
        }
    return 0;
}

void outputDSoundEaxRelease(OutputDSound* ds) {
    // Must run before the two fields are cleared: releaseLevel picks the room property by the
    // level and checks its support bit.
    releaseLevel(ds, ds->eaxLevel);
    ds->eaxLevel = kLevelNone;
    ds->eaxSupport = 0;
}

int outputDSoundSetReverb(OutputDSound* ds, const void* properties) {
    // Without EAX there is nothing to set and the call succeeds, even with null properties.
    if (!ds || ds->eaxLevel == kLevelNone || !ds->eaxProperties)
        return TONAL_OK;
    const ReverbProperties* p = (const ReverbProperties*)properties;
    if (!p)
        return TONAL_ERR_INVALID_PARAM;
    if (ds->eaxLevel == kLevelEax2) {
        // Bit 1 stands for property 1, the whole listener record. The probe may have succeeded on
        // property 0 alone, so it is checked before the record is built.
        if (!(ds->eaxSupport & 0x2))
            return TONAL_ERR_UNSUPPORTED;
        uint32_t r[14];
        eax2ReverbRecord(p, r);
        return ds->eaxProperties->Set(kEax2Listener, 1, nullptr, 0, r, sizeof(r)) < 0 ? TONAL_ERR_INVALID_PARAM
                                                                                      : TONAL_OK;
    }
    // EAX 3 and EAX 4 take the same 112-byte record, so it is built once for both.
    Eax3Listener r;
    eaxReverbRecord(p, r.words);
    if (ds->eaxLevel == kLevelEax3) {
        if (!(ds->eaxSupport & 0x2))
            return TONAL_ERR_UNSUPPORTED;
        return ds->eaxProperties->Set(kEax3Listener, 1, nullptr, 0, &r, sizeof(r)) < 0 ? TONAL_ERR_INVALID_PARAM
                                                                                       : TONAL_OK;
    }
    return setEax4Reverb(ds, p, r);
}

// Only the process-wide flags are cleared, not the device's slots. The next reverb for instance 1
// or 2 tries the load again, and falls back on the read-back if that is refused.
void outputDSoundResetEaxSlots() {
    s_slotLoaded[0].store(false);
    s_slotLoaded[1].store(false);
}

// ---- the voices' sends ------------------------------------------------------------------------

int ChannelDSoundEAX::propertySet() {
    if (!m_dsOutput)
        return TONAL_ERR_UNINITIALIZED;
    if (!m_buffer3D)
        return TONAL_ERR_UNSUPPORTED;
    // The set is fetched on first use and kept, so later calls skip the query.
    if (m_eaxBuffer)
        return TONAL_OK;
    // A paused voice is asked to take its hardware voice now, since the property sets are those of
    // hardware buffers. AcquireResources belongs to the version 8 buffer interface, hence the
    // version test. Its result is ignored; the query below decides.
    if ((m_flags & TONAL_REALCHANNEL_PAUSED) && m_dsOutput->version > 7 && m_buffer)
        m_buffer->AcquireResources(PLAT_DSBPLAY_LOCHARDWARE, 0, nullptr);
    void* set = nullptr;
    if (m_buffer3D->QueryInterface(PLAT_IID_IKsPropertySet, &set) < 0 || !set)
        return TONAL_ERR_UNSUPPORTED;
    m_eaxBuffer = (PlatKsPropertySet*)set;
    return TONAL_OK;
}

int ChannelDSoundEAX::setReverbProperties(const ChannelReverbProperties* properties) {
    if (!m_dsOutput)
        return TONAL_ERR_UNINITIALIZED;
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    int result = propertySet();
    if (result != TONAL_OK)
        return result;
    // A copy, so that the instance bits can be removed without changing the caller's record.
    ChannelReverbProperties r = *properties;
    switch (m_dsOutput->eaxLevel) {
        case kLevelEax4: {
            const uint32_t bits = r.Flags & kInstanceBits;
            // Three slots do not fit the pair, so the request is refused before anything is sent.
            if (bits == kInstanceBits)
                return TONAL_ERR_UNSUPPORTED;
            Eax4ActiveSlots pair = {{kNullGuid, kNullGuid}};
            int n = 0;
            static const struct {
                uint32_t bit;
                int slot;
            } kSends[] = {{0x8, 0}, {0x10, 2}, {0x20, 3}};
            // Flags with 0x8 and 0x20 give the pair slot 0, slot 3; 0x10 alone gives slot 2 and
            // the null GUID.
            for (const auto& k : kSends)
                if ((bits & k.bit) && n < 2)
                    pair.slots[n++] = kEax4Slot[k.slot];
            // No instance bit means slot 0, the same default getReverbProperties reports.
            if (!n)
                pair.slots[0] = kEax4Slot[0];
            if (m_eaxBuffer->Set(kEax4Source, kSourceSlots, nullptr, 0, &pair, sizeof(pair)) < 0)
                return TONAL_ERR_REVERB_INSTANCE;
            // The bits have done their work in the slot pair and are not part of what the device
            // gets; getReverbProperties rebuilds them from the active slots.
            r.Flags &= ~kInstanceBits;
            return m_eaxBuffer->Set(kEax4Source, 1, nullptr, 0, &r, sizeof(r)) < 0 ? TONAL_ERR_INVALID_PARAM : TONAL_OK;
        }
        case kLevelEax3:
            return m_eaxBuffer->Set(kEax3Buffer, 1, nullptr, 0, &r, sizeof(r)) < 0 ? TONAL_ERR_INVALID_PARAM : TONAL_OK;
        case kLevelEax2: {
            // EAX 2 has its own shorter record, 13 words or 52 bytes, converted from the common
            // one.
            uint32_t b[13];
            eax2BufferRecord(&r, b);
            return m_eaxBuffer->Set(kEax2Buffer, 1, nullptr, 0, b, sizeof(b)) < 0 ? TONAL_ERR_INVALID_PARAM : TONAL_OK;
        }
        default:
            return RealChannel::setReverbProperties(properties);
    }
}

int ChannelDSoundEAX::getReverbProperties(ChannelReverbProperties* properties) {
    if (!m_dsOutput)
        return TONAL_ERR_UNINITIALIZED;
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    int result = propertySet();
    if (result != TONAL_OK)
        return result;
    uint32_t got = 0;
    switch (m_dsOutput->eaxLevel) {
        case kLevelEax4: {
            // This writes straight into the caller's record, so if the slot query below fails, the
            // record has already been overwritten.
            if (m_eaxBuffer->Get(kEax4Source, 1, nullptr, 0, properties, sizeof(*properties), &got) < 0)
                return TONAL_ERR_UNSUPPORTED;
            Eax4ActiveSlots pair;
            if (m_eaxBuffer->Get(kEax4Source, kSourceSlots, nullptr, 0, &pair, sizeof(pair), &got) < 0)
                return TONAL_ERR_UNSUPPORTED;
            uint32_t bits = 0;
            // The reverse of the table in setReverbProperties: slot 2 with a null GUID gives 0x10.
            // A null GUID or slot 1 adds no bit.
            for (const PlatGuid& g : pair.slots) {
                if (PlatGuidEqual(g, kEax4Slot[0]))
                    bits |= 0x8;
                else if (PlatGuidEqual(g, kEax4Slot[2]))
                    bits |= 0x10;
                else if (PlatGuidEqual(g, kEax4Slot[3]))
                    bits |= 0x20;
            }
            properties->Flags |= bits ? bits : 0x8;
            return TONAL_OK;
        }
        case kLevelEax3:
            return m_eaxBuffer->Get(kEax3Buffer, 1, nullptr, 0, properties, sizeof(*properties), &got) < 0
                       ? TONAL_ERR_UNSUPPORTED
                       : TONAL_OK;
        case kLevelEax2: {
            uint32_t b[13];
            if (m_eaxBuffer->Get(kEax2Buffer, 1, nullptr, 0, b, sizeof(b), &got) < 0)
                return TONAL_ERR_UNSUPPORTED;
            // The 13 words go through a local buffer, so the caller's record is untouched when the
            // read fails.
            eax2BufferProperties(b, properties);
            return TONAL_OK;
        }
        default:
            return RealChannel::getReverbProperties(properties);
    }
}

// The EAX class may override methods but must not add fields, or an array of it could not be
// walked with the base class's stride.
static_assert(sizeof(ChannelDSoundEAX) == sizeof(ChannelDSound), "the voice classes share one array layout");

} // namespace Tonal
