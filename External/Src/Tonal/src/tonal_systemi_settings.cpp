// tonal_systemi_settings: the system object's settings and queries: the
// output and its drivers, buffers, speakers, 3-D settings and listeners,
// groups, DSP units, reverbs and channel handles.
//
// Settings that shape the mixer (output, buffers, speakers, software channels)
// are refused with 32 once the system is initialised. Selecting an output type
// that no registered output has fails with 66 and keeps the current output, so
// a failed switch never leaves the system without one.
#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "External/Src/Tonal/src/tonal_geometry.h"

#include <math.h>
#include <string.h>

namespace Tonal {

// ---- output and drivers ----------------------------------------------------------------

int SystemI::setOutput(int type) {
    if (m_initialised)
        return TONAL_ERR_INITIALIZED;
    // getNumDrivers and getHardwareChannels call this with m_outputType before initialisation, so
    // an output that already fits is kept here without a search.
    if (m_output && m_output->m_description.outputType == type)
        return TONAL_OK;
    int result;
    // The search below sees only outputs known to the factory, so the built-in plug-ins have to be
    // registered before it runs.
    if (!m_pluginsRegistered && (result = registerBuiltInPlugins()) != TONAL_OK)
        return result;
    // From here on type is a concrete type. It may turn out to be the current output's own, which
    // the first comparison could not see, so the comparison is repeated.
    if (type == TONAL_OUTPUTTYPE_AUTODETECT)
        getDefaultOutputType(&type);
    if (m_output && m_output->m_description.outputType == type)
        return TONAL_OK;

    int count = 0;
    m_pluginFactory->getOutputCount(&count);
    for (int i = 0; i < count; ++i) {
        OutputDescription* description = nullptr;
        if (m_pluginFactory->getOutput(i, &description) != TONAL_OK || !description || description->outputType != type)
            continue;
        Output* output = nullptr;
        if ((result = m_pluginFactory->createOutput(description, &output)) != TONAL_OK)
            return result;
        // The old output is released only after its replacement exists. A failed createOutput has
        // already returned above with m_output untouched.
        if (m_output)
            m_output->release();
        output->m_system = this;
        m_output = output;
        // The resolved type is stored, not the autodetect value, so a later
        // setOutput(m_outputType) matches at the top and returns at once.
        m_outputIndex = i;
        m_outputType = type;
        return TONAL_OK;
    }
    return TONAL_ERR_PLUGIN_MISSING;
}

int SystemI::getNumDrivers(int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = 0;
    int result;
    // Before initialisation the chosen output may not exist yet, and its callbacks are needed to
    // list drivers. Once initialised, the current output is asked as it is.
    if (!m_initialised && (result = setOutput(m_outputType)) != TONAL_OK)
        return result;
    // A changed device list only matters to outputs that cache it; theirs
    // re-read it on the next query.
    bool changed = false;
    audioDevicesChanged(&changed);
    if (changed && m_output)
        m_output->markDriversStale();
    // An output without a getDriverCount callback reports zero drivers with TONAL_OK, since the
    // count was cleared first.
    if (m_output && m_output->m_description.getDriverCount)
        return m_output->m_description.getDriverCount(&m_output->m_state, count);
    return TONAL_OK;
}

int SystemI::getDriverInfo(int index, char* name, int nameLength, void* id) {
    int count = 0;
    // This call also creates the output when needed. The count rises above zero only through an
    // output's callback, so once an index passes the range check m_output cannot be null. With no
    // drivers even index 0 is refused.
    int result = getNumDrivers(&count);
    if (result != TONAL_OK)
        return result;
    if (index < 0 || index >= count)
        return TONAL_ERR_INVALID_PARAM;
    if (m_output->m_description.getDriverInfo)
        return m_output->m_description.getDriverInfo(&m_output->m_state, index, name, nameLength, id);
    // The name-only callback is the fallback and leaves id unwritten. With neither callback the
    // result is TONAL_OK and both name and id stay as the caller had them.
    if (m_output->m_description.getDriverName)
        return m_output->m_description.getDriverName(&m_output->m_state, index, name, nameLength);
    return TONAL_OK;
}

int SystemI::getDriverCaps(int index, unsigned int* caps, int* minRate, int* maxRate, int* speakerMode) {
    if (m_initialised)
        return TONAL_ERR_INITIALIZED;
    int count = 0;
    int result = getNumDrivers(&count);
    if (result != TONAL_OK)
        return result;
    if (index < 0 || index >= count)
        return TONAL_ERR_INVALID_PARAM;
    unsigned int c = 0;
    // These values stand when no callback fills them: rates of 0 and speaker mode 2, which
    // setSpeakerModeInternal maps to two channels.
    int lo = 0, hi = 0, mode = 2;
    const OutputDescription& d = m_output->m_description;
    if (d.getDriverCapsFull) {
        int hw2D = 0, hw3D = 0, total = 0;
        result = d.getDriverCapsFull(&m_output->m_state, index, &c, &lo, &hi, &mode, &hw2D, &hw3D, &total);
        // The voice counts are kept on the output because getHardwareChannels reads them from
        // there before initialisation. They describe the driver queried last through this
        // callback.
        m_output->m_hardware2D = hw2D;
        m_output->m_hardware3D = hw3D;
        m_output->m_hardwareTotal = total;
    }
    // Without the full callback, result is still TONAL_OK from the driver count, so this step runs
    // too. The Ex form is preferred over the plain one. Both write into the same locals, so their
    // values replace those of the full callback; the plain form can change the caps only.
    if (result == TONAL_OK) {
        if (d.getDriverCapsEx)
            result = d.getDriverCapsEx(&m_output->m_state, index, &c, &lo, &hi, &mode);
        else if (d.getDriverCaps)
            result = d.getDriverCaps(&m_output->m_state, index, &c);
    }
    // The figures are handed out even when a callback failed, so the caller has to check the
    // result before using them.
    if (caps)
        *caps = c;
    if (minRate)
        *minRate = lo;
    if (maxRate)
        *maxRate = hi;
    if (speakerMode)
        *speakerMode = mode;
    return result;
}

int SystemI::getDriver(int* index) {
    if (!index)
        return TONAL_ERR_INVALID_PARAM;
    *index = m_selectedDriver;
    return TONAL_OK;
}

int SystemI::getHardwareChannels(int* hw2D, int* hw3D, int* total) {
    int a = 0, b = 0;
    bool shared = false;
    if (m_initialised) {
        // When the software output itself is playing, both counts stay 0. Otherwise they come from
        // the sizes of the output's voice pools.
        if (m_output && m_output != (Output*)m_softwareOutput) {
            if (m_output->m_channelPool)
                m_output->m_channelPool->getCount(&a);
            // One pool for both kinds (OpenAL's voices): its voices count
            // as 2-D and as 3-D, and once in the total.
            shared = m_output->m_channelPool3D && m_output->m_channelPool3D == m_output->m_channelPool;
            if (shared)
                b = a;
            else if (m_output->m_channelPool3D)
                m_output->m_channelPool3D->getCount(&b);
        }
    } else {
        // Before initialisation this makes sure an output exists, then reports the counts
        // getDriverCaps stored on it rather than counting pools.
        int result = setOutput(m_outputType);
        if (result != TONAL_OK)
            return result;
        a = m_output->m_hardware2D;
        b = m_output->m_hardware3D;
    }
    if (hw2D)
        *hw2D = a;
    if (hw3D)
        *hw3D = b;
    // A shared pool of 32 voices reports 32, 32 and a total of 32. Separate pools of 16 and 8
    // report a total of 24.
    if (total)
        *total = shared ? a : a + b;
    return TONAL_OK;
}

int SystemI::setSoftwareChannels(int count) {
    // Zero is a valid count: systemMakeBaseVoices answers it with TONAL_OK and no pool.
    if (count < 0)
        return TONAL_ERR_INVALID_PARAM;
    if (m_initialised)
        return TONAL_ERR_INITIALIZED;
    m_softwareChannels = count;
    return TONAL_OK;
}

int SystemI::setDSPBufferSize(unsigned int length, int count) {
    if (m_initialised)
        return TONAL_ERR_INITIALIZED;
    // At least two buffers are required, and a block length of zero is refused. Nothing is stored
    // unless both values pass.
    if (!length || count < 2)
        return TONAL_ERR_INVALID_PARAM;
    m_dspBlockLength = length;
    m_dspBufferCount = count;
    return TONAL_OK;
}

// ---- speakers ------------------------------------------------------------------------------

int SystemI::speakerAngle(float x, float z) {
    // Works in integers with 1/256 steps, so a component smaller than that counts as zero, and a
    // speaker at the centre gets angle 0. The result runs from 0 to 359 degrees, with 0 along
    // positive z and 90 along positive x.
    const int64_t X = (int64_t)(x * 256.0f);
    const int64_t Z = (int64_t)(z * 256.0f);
    if (!X && !Z)
        return 0;
    const int64_t x1 = X * 1024, z1 = Z * 1024;
    // As X and Z are not both zero, c plus the size of z1 is at least 1025, so the divisors below
    // are at least 1 after the shift.
    const int64_t c = (x1 < 0 ? -x1 : x1) + 1;
    int64_t a;
    // r runs from about 1024 down to -1024 across each half and stands in for an arctangent. In
    // these units 3216 is 180 degrees, so 804 is 45 and 2412 is 135. For (1, 1) r is 0, a is 804
    // and the angle 45; for (1, -1) r is 0 again, a is 2412 and the angle 135.
    if (z1 >= 0) {
        const int64_t r = (z1 - c) / ((c + z1) >> 10);
        a = 804 - ((r * 804) >> 10);
    } else {
        const int64_t r = (c + z1) / ((c - z1) >> 10);
        a = 2412 - ((r * 804) >> 10);
    }
    // Negative x mirrors the angle. (-1, 1) gives -804, then -45 degrees, and the wrap below turns
    // that into 315.
    if (x1 < 0)
        a = -a;
    int64_t degrees = a * 180 / 3216;
    if (degrees < 0)
        degrees += 360;
    else if (degrees >= 360)
        degrees -= 360;
    return (int)degrees;
}

void SystemI::rebuildSpeakerList() {
    // Modes 3 and 7 place speakers 4 and 5 although their channel counts are 4 and 2, so six slots
    // are scanned for them. Otherwise the channel count sets the limit, capped at the eight
    // entries of the arrays.
    const int places = (m_speakerMode == 3 || m_speakerMode == 7) ? 6 : (m_outputChannels > 8 ? 8 : m_outputChannels);
    bool taken[8] = {};
    for (int p = 0; p < 8; ++p)
        m_speakerList[p] = nullptr;
    for (int p = 0; p < places; ++p) {
        // Each pass picks the active speaker with the smallest angle not yet taken. 361 is above
        // the largest possible angle, so the first candidate is accepted, and on equal angles the
        // lower index comes first. Mode 6 gives the order 2, 1, 7, 5, 4, 6, 0.
        int best = -1, bestAngle = 361;
        for (int s = 0; s < places; ++s) {
            const Speaker& sp = m_speakers[s];
            // Speaker 3 has no place in this list whatever its position. Speaker 2 is skipped in
            // mode 3 because an earlier mode may have left it active: changing mode does not clear
            // the active flags.
            if (!sp.active || s == 3 || (m_speakerMode == 3 && s == 2) || taken[s] || sp.angle >= bestAngle)
                continue;
            best = s;
            bestAngle = sp.angle;
        }
        // No candidates are left, so the remaining entries stay null. Readers of the list must
        // expect fewer speakers than channels.
        if (best < 0)
            break;
        taken[best] = true;
        m_speakerList[p] = &m_speakers[best];
    }
}

int SystemI::setSpeakerMode(int mode) {
    if (m_initialised)
        return TONAL_ERR_INITIALIZED;
    return setSpeakerModeInternal(mode);
}

int SystemI::setSpeakerModeInternal(int mode) {
    struct Place {
        int speaker;
        float x, z;
    };
    // Through speakerAngle these positions become 315, 45, 0, 225 and 135 degrees for speakers 0,
    // 1, 2, 4 and 5. Index 3 is missing because rebuildSpeakerList never lists it.
    static const Place s_front[5] = {{0, -1, 1}, {1, 1, 1}, {2, 0, 1}, {4, -1, -1}, {5, 1, -1}};
    static const int s_channels[8] = {-1, 1, 2, 4, 5, 6, 8, 2};
    // The mode and channel count must be set before any speaker is placed, since
    // setSpeakerPosition rebuilds the list from both.
    m_speakerMode = mode;
    // Mode 0 keeps the current channel count, positions and list, so the -1 in the first entry of
    // s_channels is never read.
    if (mode == 0)
        return TONAL_OK;
    // s_channels has entries for 0 to 7 only. A mode outside that range is stored and accepted,
    // with the channel count and positions left as they were.
    if (mode < 0 || mode > 7) {
        rebuildSpeakerList();
        return TONAL_OK;
    }
    m_outputChannels = s_channels[mode];
    switch (mode) {
        case 2:
            // The pair sits straight out to the sides, at 270 and 90 degrees, not at the 315 and
            // 45 the larger layouts use.
            setSpeakerPosition(0, -1, 0, true);
            setSpeakerPosition(1, 1, 0, true);
            break;
        case 3:
            for (const Place& p : s_front)
                if (p.speaker != 2)
                    setSpeakerPosition(p.speaker, p.x, p.z, true);
            break;
        case 4:
        case 5:
        case 7:
            for (const Place& p : s_front)
                setSpeakerPosition(p.speaker, p.x, p.z, true);
            break;
        case 6:
            for (const Place& p : s_front)
                setSpeakerPosition(p.speaker, p.x, p.z, true);
            setSpeakerPosition(6, -1, 0, true);
            setSpeakerPosition(7, 1, 0, true);
            break;
        default:
            break;
    }
    // Needed for mode 1, which places no speaker and so has not triggered a rebuild. In the other
    // modes it repeats the last one.
    rebuildSpeakerList();
    return TONAL_OK;
}

int SystemI::setSpeakerPosition(int speaker, float x, float z, bool active) {
    if (speaker < 0 || speaker > 7)
        return TONAL_ERR_INVALID_PARAM;
    Speaker& sp = m_speakers[speaker];
    sp.speaker = speaker;
    sp.x = x;
    sp.y = 0.0f;
    sp.z = z;
    sp.active = active;
    // The angle is stored before the rebuild because the list is sorted by it. The list holds
    // pointers into m_speakers, so position changes show through it directly.
    sp.angle = speakerAngle(x, z);
    rebuildSpeakerList();
    return TONAL_OK;
}

// ---- 3-D ------------------------------------------------------------------------------------

int SystemI::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) {
    // The tests are written as negated comparisons so that NaN, which fails every comparison, is
    // refused as well. Doppler and rolloff scales may be 0, but the distance factor must be above
    // it.
    if (!(dopplerScale >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloffScale >= 0.0f))
        return TONAL_ERR_INVALID_PARAM;
    m_dopplerScale = dopplerScale;
    m_distanceFactor = distanceFactor;
    m_rolloffScale = rolloffScale;
    return TONAL_OK;
}

int SystemI::get3DSettings(float* dopplerScale, float* distanceFactor, float* rolloffScale) {
    if (dopplerScale)
        *dopplerScale = m_dopplerScale;
    if (distanceFactor)
        *distanceFactor = m_distanceFactor;
    if (rolloffScale)
        *rolloffScale = m_rolloffScale;
    return TONAL_OK;
}

int SystemI::getNumListeners(int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = m_numListeners;
    return TONAL_OK;
}

namespace {

// Compares with the last value, then shifts current into last and the new
// value into current. True when any component differed.
bool takeVector(float* current, float* last, const float* value) {
    // last trails current by one call. From a steady A, setting B reports a change on that call
    // and on the next one that repeats B, and the third B reports none.
    const bool changed = last[0] != value[0] || last[1] != value[1] || last[2] != value[2];
    // current has to be saved into last before value overwrites it.
    memcpy(last, current, 3 * sizeof(float));
    memcpy(current, value, 3 * sizeof(float));
    return changed;
}

} // namespace

int SystemI::set3DListenerAttributes(int listener, const float* position, const float* velocity, const float* forward,
                                     const float* up) {
    // All four listener slots can be set here whatever m_numListeners is, whereas getListener
    // hands out only those below that count.
    if (listener < 0 || listener > 3)
        return TONAL_ERR_INVALID_PARAM;
    Listener& l = m_listener[listener];
    // A null vector keeps its stored value. Orientation changes raise turned, while velocity and
    // position changes raise moved; this method only sets the flags and never clears them.
    if (forward && takeVector(l.forward, l.lastForward, forward))
        l.turned = true;
    if (up && takeVector(l.up, l.lastUp, up))
        l.turned = true;
    if (velocity && takeVector(l.velocity, l.lastVelocity, velocity))
        l.moved = true;
    // Position stores the new value as the last one straight away, so repeating the same position
    // does not raise moved again.
    if (position) {
        if (l.lastPosition[0] != position[0] || l.lastPosition[1] != position[1] || l.lastPosition[2] != position[2])
            l.moved = true;
        memcpy(l.position, position, sizeof(l.position));
        memcpy(l.lastPosition, position, sizeof(l.lastPosition));
    }
    // The right vector is recomputed on every call from the stored vectors, so passing only
    // forward or only up still gives a matching result. Copies are used because the flip below
    // must not change what get3DListenerAttributes returns.
    float f[3] = {l.forward[0], l.forward[1], l.forward[2]};
    float u[3] = {l.up[0], l.up[1], l.up[2]};
    if (m_initFlags & TONAL_INIT_3D_RIGHTHANDED) {
        f[2] = -f[2];
        u[2] = -u[2];
    }
    // This is up cross forward, without normalising. Forward (0, 0, 1) and up (0, 1, 0) give (1,
    // 0, 0); with the right-handed flag, forward (0, 0, -1) gives the same.
    l.right[0] = f[2] * u[1] - u[2] * f[1];
    l.right[1] = u[2] * f[0] - f[2] * u[0];
    l.right[2] = f[1] * u[0] - u[1] * f[0];
    return TONAL_OK;
}

int SystemI::get3DListenerAttributes(int listener, float* position, float* velocity, float* forward, float* up) {
    if (listener < 0 || listener > 3)
        return TONAL_ERR_INVALID_PARAM;
    const Listener& l = m_listener[listener];
    if (position)
        memcpy(position, l.position, sizeof(l.position));
    if (velocity)
        memcpy(velocity, l.velocity, sizeof(l.velocity));
    if (forward)
        memcpy(forward, l.forward, sizeof(l.forward));
    if (up)
        memcpy(up, l.up, sizeof(l.up));
    return TONAL_OK;
}

int SystemI::getListener(int index, Listener** listener) {
    if (!listener)
        return TONAL_ERR_INVALID_PARAM;
    *listener = nullptr;
    if (index < 0 || index >= m_numListeners)
        return TONAL_ERR_INVALID_PARAM;
    *listener = &m_listener[index];
    return TONAL_OK;
}

int SystemI::getGeometryOcclusion(const float* listener, const float* source, float* direct, float* reverb) {
    // Both results are cleared first, so without geometry or with a null point the caller reads 0,
    // which update3DReverbs treats as nothing in the way.
    if (direct)
        *direct = 0.0f;
    if (reverb)
        *reverb = 0.0f;
    if (!m_geometry || !listener || !source)
        return TONAL_OK;
    return m_geometry->occlusion(listener, source, direct, reverb);
}

void SystemI::resetGeometryHits() {
    if (m_geometry)
        m_geometry->resetHits();
}

int SystemI::createGeometry(int maxPolygons, int maxVertices, GeometryI** geometry) {
    return geometryCreate(this, maxPolygons, maxVertices, geometry);
}

// ---- groups and units --------------------------------------------------------------------

int SystemI::createChannelGroup(const char* name, ChannelGroupI** out) {
    return createChannelGroupInternal(name, out);
}

int SystemI::createChannelGroupInternal(const char* name, ChannelGroupI** out) {
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    *out = nullptr;
    ChannelGroupI* group = nullptr;
    int result = ChannelGroupI::create(this, name, &group);
    if (result != TONAL_OK)
        return result;
    // The group is linked in first, so both later failure paths must go through releaseInternal
    // and not just drop the pointer.
    group->m_node.addAfter(&m_channelGroupHead);
    // A group gets a unit of its own only when there is a software output and a unit to connect it
    // to. Otherwise it is returned without one.
    if (m_softwareOutput && m_groupTargetUnit) {
        DSPDescription d;
        memset(&d, 0, sizeof(d));
        // The prefix and colon take 13 characters and up to 18 of the name follow, so the text
        // needs up to 32 bytes with its terminator. Lengthening either part means checking the
        // size of the name field.
        char unitName[sizeof(d.name)] = "ChannelGroup";
        if (name) {
            strcat(unitName, ":");
            strncat(unitName, name, 18);
        }
        dspCopyText(d.name, unitName, (int)sizeof(d.name));
        d.category = TONAL_DSP_CATEGORY_FILTER;
        d.format = TONAL_SOUND_FORMAT_PCMFLOAT;
        DSPI* unit = nullptr;
        if ((result = m_pluginFactory->createDSP(&d, &unit)) != TONAL_OK) {
            group->releaseInternal();
            return result == TONAL_ERR_MEMORY ? result : TONAL_ERR_MEMORY;
        }
        unit->m_defaultFrequency = (float)m_outputRate;
        unit->setActive(true);
        // The group takes the unit before the connection is tried, so releaseInternal already sees
        // it if connect fails.
        group->m_unit = unit;
        group->m_inputUnit = unit;
        if ((result = m_groupTargetUnit->connect(unit, false, nullptr, nullptr, true)) != TONAL_OK) {
            group->releaseInternal();
            return result;
        }
    }
    // The match is exact and case-sensitive. A later group called "music" replaces the earlier one
    // on the output.
    if (name && !strcmp(name, "music") && m_output)
        m_output->m_musicChannelGroup = group;
    *out = group;
    return TONAL_OK;
}

int SystemI::getMasterChannelGroup(ChannelGroupI** out) {
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    *out = m_masterChannelGroup;
    return m_masterChannelGroup ? TONAL_OK : TONAL_ERR_UNINITIALIZED;
}

int SystemI::createSoundGroup(const char* name, SoundGroupI** out) {
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    int result = SoundGroupI::create(this, name, out);
    if (result != TONAL_OK)
        return result;
    // The lock may be null, in which case the group is linked without it. Only the list change is
    // done under the lock, not the creation.
    CriticalSection* lock = systemSoundListLock();
    if (lock)
        criticalSectionEnter(lock);
    (*out)->m_node.addAfter(&m_soundGroupIdleHead);
    if (lock)
        criticalSectionLeave(lock);
    return TONAL_OK;
}

int SystemI::createDSP(const DSPDescription* description, DSPI** out) {
    if (!description || !out)
        return TONAL_ERR_INVALID_PARAM;
    if (m_initFlags & TONAL_INIT_NO_SOFTWARE)
        return TONAL_ERR_NEEDS_SOFTWARE;
    // Fields are copied one by one into a cleared description, so only those listed reach the
    // factory. The format is set to float and the unit type to 0 whatever the caller supplied.
    DSPDescription d;
    memset(&d, 0, sizeof(d));
    memcpy(d.name, description->name, sizeof(d.name));
    d.version = description->version;
    d.channels = description->channels;
    d.create = description->create;
    d.release = description->release;
    d.reset = description->reset;
    d.read = description->read;
    d.setPosition = description->setPosition;
    d.numParameters = description->numParameters;
    d.paramDesc = description->paramDesc;
    d.setParameter = description->setParameter;
    d.getParameter = description->getParameter;
    d.config = description->config;
    d.configWidth = description->configWidth;
    d.configHeight = description->configHeight;
    // The caller's own data travels with its callbacks.
    d.userData = description->userData;
    d.format = TONAL_SOUND_FORMAT_PCMFLOAT;
    d.unitType = 0;
    return createDSPInternal(&d, out, true);
}

int SystemI::createDSPInternal(const DSPDescription* description, DSPI** out, bool clearOut) {
    if (!description || !out)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_pluginFactory)
        return TONAL_ERR_UNINITIALIZED;
    // With clearOut false, the caller's pointer keeps its value until the factory writes to it.
    if (clearOut)
        *out = nullptr;
    int result = m_pluginFactory->createDSP(description, out);
    // The factory is not given the system, so the link is made here once the unit exists.
    if (result == TONAL_OK)
        (*out)->m_system = this;
    return result;
}

int SystemI::createDSPByType(int type, DSPI** out) {
    if (!m_pluginFactory)
        return TONAL_ERR_UNINITIALIZED;
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    *out = nullptr;
    // The mixer unit is described here and not looked up among the registered units, so type 1
    // does not depend on any plug-in being registered.
    if (type == 1) {
        DSPDescription d;
        memset(&d, 0, sizeof(d));
        dspCopyText(d.name, "TONAL Mixer unit", (int)sizeof(d.name));
        d.category = TONAL_DSP_CATEGORY_FILTER;
        d.format = TONAL_SOUND_FORMAT_PCMFLOAT;
        d.unitType = 1;
        return createDSPInternal(&d, out, true);
    }
    int count = 0;
    m_pluginFactory->getDSPCount(&count);
    // The first registered description of the wanted type is used. An entry that cannot be read is
    // passed over and does not end the search.
    for (int i = 0; i < count; ++i) {
        DSPDescription* d = nullptr;
        if (m_pluginFactory->getDSP(i, &d) == TONAL_OK && d && d->unitType == type)
            return createDSPInternal(d, out, true);
    }
    return TONAL_ERR_PLUGIN_MISSING;
}

int SystemI::getSoundCardUnit(DSPI** out) {
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    *out = m_soundCardUnit;
    return m_soundCardUnit ? TONAL_OK : TONAL_ERR_INTERNAL;
}

// ---- reverbs -------------------------------------------------------------------------------

int SystemI::setReverbInstance(ReverbI* reverb, const ReverbProperties* properties, bool force, bool) {
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    // The instance number indexes m_instance below, so it is checked before anything else is
    // touched.
    const int instance = properties->Instance;
    if (instance < 0 || instance >= TONAL_REVERB_INSTANCES)
        return TONAL_ERR_REVERB_INSTANCE;
    if (!reverb)
        return TONAL_ERR_UNINITIALIZED;
    ReverbInstance& inst = reverb->m_instance[instance];
    // The unit is made on first need. Properties with Environment -1 do not create one unless
    // forced, though they are still passed to setProperties.
    if (!inst.unit && (force || properties->Environment != -1)) {
        if (!m_groupTargetUnit)
            return TONAL_ERR_UNINITIALIZED;
        int result = reverb->createInstanceUnit(instance);
        if (result != TONAL_OK)
            return result;
        if ((result = m_groupTargetUnit->connect(inst.unit, false, nullptr, nullptr, true)) != TONAL_OK) {
            // A unit left in place after a failed connection would make the test above skip the
            // connecting step on every later call, so it is released again.
            reverb->releaseInstanceUnit(instance);
            return result;
        }
        inst.unit->m_defaultVolume = 1.0f;
        // Channels in use re-apply their sends with the instance bit once
        // channels carry reverb sends; a channel without a voice has none.
        inst.unit->setActive(true);
    }
    return reverb->setProperties(properties);
}

int SystemI::setReverbProperties(const ReverbProperties* properties, bool force) {
    return setReverbInstance(m_reverbGlobal, properties, force, true);
}

int SystemI::getReverbProperties(ReverbProperties* properties) {
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    // Instance is an input here: the caller fills it in to choose which reverb instance is read.
    if (properties->Instance < 0 || properties->Instance >= TONAL_REVERB_INSTANCES)
        return TONAL_ERR_REVERB_INSTANCE;
    if (!m_reverbGlobal)
        return TONAL_ERR_UNINITIALIZED;
    return m_reverbGlobal->getProperties(properties);
}

int SystemI::setReverb3DProperties(const ReverbProperties* properties, bool force) {
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    // The 3-D reverb uses instance 0 only. The number is forced on a copy, so the caller's struct
    // is not changed.
    ReverbProperties p = *properties;
    p.Instance = 0;
    return setReverbInstance(m_reverb3D, &p, force, false);
}

int SystemI::setReverbAmbientProperties(const ReverbProperties* properties) {
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    m_ambientReverb = *properties;
    // Setting a real environment switches the 3-D reverb on, but setting -1 does not switch it
    // off; set3DReverbActive does that. The new values are heard only after update3DReverbs blends
    // them.
    if (properties->Environment != -1)
        m_reverb3DActive = true;
    return TONAL_OK;
}

int SystemI::getReverbAmbientProperties(ReverbProperties* properties) {
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    *properties = m_ambientReverb;
    return TONAL_OK;
}

int SystemI::set3DReverbActive(bool active) {
    m_reverb3DActive = active;
    return TONAL_OK;
}

int SystemI::get3DReverbActive(bool* active) {
    if (!active)
        return TONAL_ERR_INVALID_PARAM;
    *active = m_reverb3DActive;
    return TONAL_OK;
}

int SystemI::getNum3DReverbs(int* kind1, int* kind2) {
    int a = 0, b = 0;
    // Kind 1 goes to the first count and every other kind to the second. Inactive reverbs are
    // counted too.
    for (LinkedListNode* n = m_reverb3DHead.next; n != &m_reverb3DHead; n = n->next)
        (((ReverbI*)n->data)->m_kind == 1 ? a : b)++;
    if (kind1)
        *kind1 = a;
    if (kind2)
        *kind2 = b;
    return TONAL_OK;
}

int SystemI::update3DReverbs() {
    ReverbBlend blend;
    reverbBlendClear(&blend);
    float sum = 0.0f;
    // Gains are measured from listener 0 alone, even when there are more listeners.
    const float* listener = m_listener[0].position;
    for (LinkedListNode* n = m_reverb3DHead.next; n != &m_reverb3DHead; n = n->next) {
        ReverbI* reverb = (ReverbI*)n->data;
        if (!reverb->m_active)
            continue;
        float curve = 0.0f, linear = 0.0f;
        reverb->getGainAt(listener, &curve, &linear);
        // Geometry is queried only for a reverb that can be heard. An occlusion of 0.25 lowers a
        // linear gain of 0.8 to 0.6; the direct figure is not used.
        if (curve > 0.0f) {
            float direct = 0.0f, occlusion = 0.0f;
            getGeometryOcclusion(listener, reverb->m_position, &direct, &occlusion);
            curve *= 1.0f - occlusion;
            linear *= 1.0f - occlusion;
        }
        // Kind 1 reverbs keep their own gain and stay out of the blend. The others are mixed into
        // one set of properties by linear gain, and sum collects their weights.
        if (reverb->m_kind == 1) {
            reverb->m_presence = curve;
        } else if (linear >= 0.001f) {
            reverbBlendAdd(&blend, &reverb->m_instance[0].properties, linear);
            sum += linear;
        }
    }
    // Tested after the loop so that the presence of kind 1 reverbs is refreshed even while the
    // blended reverb is off.
    if (!m_reverb3DActive)
        return TONAL_OK;
    // The ambient settings fill whatever weight is missing: gains of 0.25 and 0.5 leave 0.25 for
    // them. At a sum of 1 or more they drop out, and reverbBlendResult receives the larger sum.
    if (sum < 1.0f) {
        ReverbProperties ambient = m_ambientReverb;
        if (ambient.Environment == -1)
            ambient.RoomEffect = -10000;
        reverbBlendAdd(&blend, &ambient, 1.0f - sum);
        sum = 1.0f;
    }
    ReverbProperties result;
    reverbBlendResult(&blend, sum, &result);
    // Without force, the reverb's unit is not created until a blend yields an Environment other
    // than -1.
    return setReverb3DProperties(&result, false);
}

// ---- utilities -----------------------------------------------------------------------------

int SystemI::getChannel(int index, uint32_t* handle) {
    if (!handle)
        return TONAL_ERR_INVALID_PARAM;
    *handle = 0;
    // The handle below holds the system index in its top 4 bits, the channel index in the next 12
    // and zeros in the low 16. System 1 with channel 5 gives 0x10050000. The 12 bits have room for
    // indexes up to 4095.
    if (index < 0 || index >= m_maxChannels)
        return TONAL_ERR_INVALID_PARAM;
    *handle = ((uint32_t)m_index << 12 | ((uint32_t)index & 0xFFF)) << 16;
    return TONAL_OK;
}

int SystemI::getCPUUsage(float* dsp, float* stream, float* update, float* total) {
    float figures[3] = {0.0f, 0.0f, 0.0f};
    m_cpuMix.getUsage(&figures[0]);
    m_cpuStream.getUsage(&figures[1]);
    m_cpuUpdate.getUsage(&figures[2]);
    if (dsp)
        *dsp = figures[0];
    if (stream)
        *stream = figures[1];
    if (update)
        *update = figures[2];
    if (total)
        *total = figures[0] + figures[1] + figures[2];
    return TONAL_OK;
}

int SystemI::stopSound(SoundI* sound) {
    if (!sound)
        return TONAL_ERR_INVALID_PARAM;
    // The walk goes ahead even if the lock could not be entered; the result is remembered so that
    // leave is called only after a successful enter.
    const bool locked = m_dspChannelLock.enter() == TONAL_OK;
    for (LinkedListNode* n = m_channelUsedHead.next; n != &m_channelUsedHead;) {
        ChannelI* channel = (ChannelI*)n->data;
        // The next node is read before stop, which may take the channel off the list being walked.
        n = n->next;
        if (channel->callerSound() == sound)
            channel->stop();
    }
    if (locked)
        m_dspChannelLock.leave();
    return TONAL_OK;
}

int SystemI::stopDSP(DSPI* unit) {
    if (!unit)
        return TONAL_ERR_INVALID_PARAM;
    for (LinkedListNode* n = m_channelUsedHead.next; n != &m_channelUsedHead;) {
        ChannelI* channel = (ChannelI*)n->data;
        n = n->next;
        DSPI* head = nullptr;
        // Matches only the head of the channel's DSP chain, whereas stopChannelsUsing also matches
        // the unit the channel is playing.
        if (channel->getDSPHead(&head) == TONAL_OK && head == unit)
            channel->stop();
    }
    return TONAL_OK;
}

void SystemI::stopChannelsUsing(DSPI* unit) {
    if (!unit)
        return;
    const bool locked = m_dspChannelLock.enter() == TONAL_OK;
    for (LinkedListNode* n = m_channelUsedHead.next; n != &m_channelUsedHead;) {
        ChannelI* channel = (ChannelI*)n->data;
        n = n->next;
        // Both start as null so that a getter that fails leaves no match, as unit is known not to
        // be null here.
        DSPI* head = nullptr;
        DSPI* played = nullptr;
        channel->getDSPHead(&head);
        channel->getCurrentDSP(&played);
        if (head == unit || played == unit)
            channel->stop();
    }
    if (locked)
        m_dspChannelLock.leave();
}

int SystemI::recordStop() {
    if (!m_initialised)
        return TONAL_ERR_UNINITIALIZED;
    // The output's own stop also clears its recording state and frees the
    // capture buffer, which the description's callback alone would leave behind.
    return m_output ? m_output->recordStop() : TONAL_OK;
}

} // namespace Tonal
