// tonal_systemi_init: the system object's life: the process-wide list of
// systems, init, update, close and release.
//
// Guarantees: a failed init leaves the system closed with the process-wide
// count of initialised systems as it was; close releases every group, unit,
// reverb, voice and lock that init made, child groups before their parents and
// the master group last, so no group outlives the one it points to; the file
// layer and the process-wide sound-list lock go with the last initialised
// system. Callers serialise the calls (the engine device holds its own lock).
#include "External/Src/Tonal/src/tonal_async.h"
#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_dsp_soundcard.h"
#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_output_emulated.h"
#include "External/Src/Tonal/src/tonal_output_software.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_stream.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "External/Src/Tonal/src/tonal_geometry.h"

#include <new>
#include <string.h>

namespace Tonal {

namespace {

// Zero-initialised; linked to itself on first use, so no global constructor runs.
LinkedListNode s_systemHead;
// Shared by all systems in the process: the first init that finds a lock null creates it, later
// ones reuse it.
CriticalSection* s_soundListLock = nullptr;
CriticalSection* s_fileLock = nullptr;

// Takes the address of the pointer so that it can clear it; a second call on the same section then
// does nothing, which lets closeInternal run after an init that failed halfway.
void freeSection(CriticalSection** section) {
    if (*section)
        criticalSectionFree(*section);
    *section = nullptr;
}

// The polled output object runs the engine's mixer thread; others have their own feed.
bool outputIsPolled(const Output* output) {
    // This test guards each cast to OutputPolled in init, update and closeInternal. An OpenAL
    // output is left out even if its description says polled.
    return output && output->m_description.polled && output->m_description.outputType != TONAL_OUTPUTTYPE_OPENAL;
}

} // namespace

// The self-link must come before any walk: the loops below end on meeting the head again, and a
// head still zeroed would hand them a null next node.
LinkedListNode* systemList() {
    if (!s_systemHead.next)
        s_systemHead.initNode();
    gGlobal->systems = &s_systemHead;
    return &s_systemHead;
}

// Compares addresses only and never reads through the argument, so a pointer to a system that has
// already been released can be tested too.
bool systemIsValid(const SystemI* system) {
    if (!system)
        return false;
    LinkedListNode* head = systemList();
    for (LinkedListNode* n = head->next; n != head; n = n->next)
        if (n->data == system)
            return true;
    return false;
}

// The output is cleared before the search, so an unknown index leaves null there along with the
// error.
int systemFromIndex(int index, SystemI** system) {
    if (!system)
        return TONAL_ERR_INVALID_PARAM;
    *system = nullptr;
    LinkedListNode* head = systemList();
    for (LinkedListNode* n = head->next; n != head; n = n->next)
        if (((SystemI*)n->data)->m_index == index) {
            *system = (SystemI*)n->data;
            return TONAL_OK;
        }
    return TONAL_ERR_INVALID_PARAM;
}

// Null until the first init creates the lock and again after the last close frees it, hence the
// null tests before each enter and leave in these methods.
CriticalSection* systemSoundListLock() {
    return s_soundListLock;
}

CriticalSection* systemFileLock() {
    return s_fileLock;
}

// ---- init ----------------------------------------------------------------------------------

int SystemI::init(int maxChannels, unsigned int initFlags, void* driverData) {
    // Accepts 0 to 4095. Zero is valid: init then makes neither the emulated output nor the
    // channel array, and update skips the virtual voice pass.
    if (maxChannels < 0 || maxChannels >= 4096)
        return TONAL_ERR_INVALID_PARAM;
    // Undoes an earlier init, so init may be called twice. The partial close keeps the output
    // object and the stream thread, but clears m_initialised and takes the system off the global
    // count, which keeps both right if a step below fails.
    int result = closeInternal(false);
    if (result != TONAL_OK)
        return result;
    m_initFlags = initFlags;
    currentThreadId(&m_threadId);

    if ((result = setOutput(m_outputType)) != TONAL_OK)
        return result;

    // The output's own initialisation.
    Output* output = m_output;
    // The driver gets pointers to local copies and may change them. They reach the members only
    // after it has succeeded, so a failed driver leaves the stored rate and format as they were.
    const int blockCount = m_dspBufferCount;
    int rate = m_outputRate;
    int format = m_outputFormat;
    if (output->m_description.initEx) {
        int speakerMode = m_speakerMode;
        result = output->m_description.initEx(&output->m_state, m_selectedDriver, initFlags, &rate, m_outputChannels,
                                              &format, &speakerMode, (int)m_dspBlockLength, blockCount, nullptr,
                                              nullptr, driverData);
        if (result == TONAL_OK && speakerMode != m_speakerMode)
            setSpeakerModeInternal(speakerMode);
    } else if (output->m_description.init) {
        result = output->m_description.init(&output->m_state, m_selectedDriver, initFlags, &rate, m_outputChannels,
                                            &format, (int)m_dspBlockLength, blockCount, driverData);
    }
    if (result != TONAL_OK)
        return result;
    // Stored before the units are made, because the sound card unit takes this format and the
    // group target unit this rate as its default frequency.
    m_outputRate = rate;
    m_outputFormat = format;

    // From here on a failure closes the system again; `m_initialised` stays
    // clear, so that close leaves the count of initialised systems alone.
    const bool software = !(initFlags & TONAL_INIT_NO_SOFTWARE);
    if (software) {
        // The block comes zeroed from the engine's allocator and the object is then built in
        // place.
        void* memory = TONAL_Memory_Calloc(sizeof(OutputSoftware));
        if (!memory) {
            closeInternal(true);
            return TONAL_ERR_MEMORY;
        }
        m_softwareOutput = new (memory) OutputSoftware;
        m_softwareOutput->m_system = this;
        if ((result = initDSPNetwork(m_softwareChannels * 2 + 1)) != TONAL_OK) {
            closeInternal(true);
            return result;
        }

        DSPDescription d;
        memset(&d, 0, sizeof(d));
        dspCopyText(d.name, "TONAL SoundCard Unit", (int)sizeof(d.name));
        d.category = TONAL_DSP_CATEGORY_SOUNDCARD;
        d.unitType = TONAL_DSP_CATEGORY_SOUNDCARD;
        d.channels = m_outputChannels;
        d.format = m_outputFormat;
        DSPI* unit = nullptr;
        if ((result = m_pluginFactory->createDSP(&d, &unit)) != TONAL_OK) {
            closeInternal(true);
            return result;
        }
        // Kept in the member before anything else can fail, since closeInternal releases just what
        // the members point to. The group target unit below is stored before its connect for the
        // same reason.
        m_soundCardUnit = unit;
        unit->setActive(true);

        // The description is cleared for its second use so that nothing of the sound card unit
        // carries over; the channel count stays 0 here, as only the format is set.
        memset(&d, 0, sizeof(d));
        dspCopyText(d.name, "TONAL ChannelGroup Target Unit", (int)sizeof(d.name));
        d.category = TONAL_DSP_CATEGORY_FILTER;
        d.format = TONAL_SOUND_FORMAT_PCMFLOAT;
        unit = nullptr;
        if ((result = m_pluginFactory->createDSP(&d, &unit)) != TONAL_OK) {
            closeInternal(true);
            return result;
        }
        m_groupTargetUnit = unit;
        unit->m_defaultFrequency = (float)m_outputRate;
        unit->setActive(true);
        if ((result = m_soundCardUnit->connect(unit, false, nullptr, nullptr, true)) != TONAL_OK) {
            closeInternal(true);
            return result;
        }
    }

    // Both master groups come before the channels, because each channel is put into the master
    // channel group as soon as it is built.
    ChannelGroupI* master = nullptr;
    if ((result = createChannelGroupInternal("TONAL master group", &master)) != TONAL_OK) {
        closeInternal(true);
        return result;
    }
    m_masterChannelGroup = master;
    if ((result = SoundGroupI::create(this, "TONAL master group", &m_masterSoundGroup)) != TONAL_OK) {
        closeInternal(true);
        return result;
    }
    // The master sound group starts on the idle list; soundGroupPass walks the active list and
    // sends groups back here.
    m_masterSoundGroup->m_node.addAfter(&m_soundGroupIdleHead);

    if (software) {
        if ((result = m_softwareOutput->initChannels(m_softwareChannels)) != TONAL_OK) {
            closeInternal(true);
            return result;
        }
        // Started only once the network, its two units and the software voices exist, because a
        // polled output sets the mixer thread going here. An output with neither a start call nor
        // polling keeps the TONAL_OK of initChannels.
        if (output->m_description.start)
            result = output->m_description.start(&output->m_state);
        else if (outputIsPolled(output))
            result = ((OutputPolled*)output)->start();
        if (result != TONAL_OK) {
            closeInternal(true);
            return result;
        }
    }

    if (maxChannels >= 1) {
        void* memory = TONAL_Memory_Calloc(sizeof(OutputEmulated));
        if (!memory) {
            closeInternal(true);
            return TONAL_ERR_MEMORY;
        }
        m_emulatedOutput = new (memory) OutputEmulated;
        m_emulatedOutput->m_system = this;
        if ((result = m_emulatedOutput->init(maxChannels)) != TONAL_OK) {
            closeInternal(true);
            return result;
        }

        // One zeroed block holds all channels and each is constructed in place, so closeInternal
        // has to run the destructors by hand before it frees the block. The limit of 4095 channels
        // keeps the size product small.
        void* array = TONAL_Memory_Calloc((unsigned int)maxChannels * (unsigned int)sizeof(ChannelI));
        if (!array) {
            closeInternal(true);
            return TONAL_ERR_MEMORY;
        }
        m_channels = (ChannelI*)array;
        m_maxChannels = maxChannels;
        for (int i = 0; i < maxChannels; ++i) {
            ChannelI* channel = new (&m_channels[i]) ChannelI;
            channel->init(this, i);
            // Adding before the head of a circular list means adding at its tail, so the free list
            // starts in index order 0, 1, 2 and so on.
            channel->m_listNode.addBefore(&m_channelFreeHead);
            channel->setChannelGroup(m_masterChannelGroup, false);
        }
    }

    // The chain stops at the first failure with its code in `result`. The sound-list lock is made
    // only if no other system has made it; the other two belong to this system, and the partial
    // close above has freed any earlier pair.
    if ((!s_soundListLock && (result = criticalSectionCreate(&s_soundListLock, false)) != TONAL_OK) ||
        (result = criticalSectionCreate(&m_systemLock, false)) != TONAL_OK ||
        (result = criticalSectionCreate(&m_soundLock, false)) != TONAL_OK) {
        closeInternal(true);
        return result;
    }

    // A partial close leaves the stream thread and its three locks in place, so a second init must
    // not create them again. With the stream-from-update flag no thread is needed, since update
    // runs the stream pass itself.
    if (!(initFlags & TONAL_INIT_STREAM_FROM_UPDATE) && !m_streamThreadStarted) {
        if ((result = criticalSectionCreate(&m_streamListLock, false)) != TONAL_OK ||
            (result = criticalSectionCreate(&m_streamUpdateLock, false)) != TONAL_OK ||
            (result = criticalSectionCreate(&m_streamSoundLock, false)) != TONAL_OK ||
            (result = m_streamThread.create("TONAL stream thread", nullptr, nullptr, 2, 0, false, 10)) != TONAL_OK) {
            closeInternal(true);
            return result;
        }
        // Set only when the thread runs. If a lock or the thread failed, closeInternal skips
        // closing the thread but still frees the locks already made.
        m_streamThreadStarted = true;
    }

    if (!s_fileLock && (result = criticalSectionCreate(&s_fileLock, false)) != TONAL_OK) {
        closeInternal(true);
        return result;
    }

    if ((result = createReverbObjects()) != TONAL_OK) {
        closeInternal(true);
        return result;
    }

    if (initFlags & TONAL_INIT_ENABLE_PROFILE) {
        // The port is cut to its low 16 bits, so 65537 would become 1.
        if ((result = profileStart((unsigned short)(m_profilePort & 0xFFFF))) != TONAL_OK) {
            closeInternal(true);
            return result;
        }
        m_profileStarted = true;
    }

    // Flag and count change together, after the last step that can fail; closeInternal lowers the
    // count only when it finds the flag set.
    m_initialised = true;
    ++gGlobal->initialisedCount;
    // Makes the first update count 0 ms as elapsed, whatever the tick then reads.
    m_updatedOnce = false;
    m_updateAccumulator = 0;
    return TONAL_OK;
}

// Each object goes into its member before its own init runs, so that the closeInternal which init
// calls on an error also releases a reverb that was only half set up.
int SystemI::createReverbObjects() {
    for (ReverbI** slot : {&m_reverbGlobal, &m_reverb3D}) {
        void* memory = TONAL_Memory_Calloc(sizeof(ReverbI));
        if (!memory)
            return TONAL_ERR_MEMORY;
        *slot = new (memory) ReverbI;
        int result = (*slot)->init(this, false, true);
        if (result != TONAL_OK)
            return result;
        // Works on a copy, so the stored ambient reverb keeps its own instance and environment.
        ReverbProperties off = m_ambientReverb;
        off.Instance = 0;
        off.Environment = -1;
        (*slot)->setProperties(&off);
    }
    return TONAL_OK;
}

// ---- update --------------------------------------------------------------------------------

int SystemI::update() {
    // The order of the passes matters. Channels that have ended are stopped first, then voices are
    // shared out again, then sound groups set their fades over the channels that remain.
    if (!m_initialised)
        return TONAL_ERR_UNINITIALIZED;

    m_cpuUpdate.start();
    uint32_t now = 0;
    timeMilliseconds(&now);
    uint32_t elapsed = 0;
    // When the 32-bit tick has wrapped and reads less than last time, the new tick itself is taken
    // as elapsed: last 4294967290 and now 30 give 30, where a negative difference would have been
    // a huge step.
    if (m_updatedOnce)
        elapsed = now >= m_lastUpdateTick ? now - m_lastUpdateTick : now;
    m_updatedOnce = true;
    m_lastUpdateTick = now;

    update3DReverbs();

    // Channel pass: every channel that plays moves on by the elapsed time; one
    // that no longer plays (or whose end delay ran out) stops and goes back
    // to the free list.
    for (LinkedListNode* n = m_channelUsedHead.next; n != &m_channelUsedHead;) {
        ChannelI* channel = (ChannelI*)n->data;
        // The next node is read before the channel is touched, since the steps below can take this
        // node off the used list.
        n = n->next;
        // A channel on the used list without a voice has nothing to stop, so it leaves the sorted
        // list and goes straight to the free one.
        if (!channel->m_realChannels[0]) {
            channel->m_sortedNode.removeNode();
            channel->m_listNode.removeNode();
            channel->m_listNode.addBefore(&m_channelFreeHead);
            continue;
        }
        bool playing = false;
        channel->isPlaying(&playing);
        if (playing)
            channel->update((int)elapsed);
        // Asked a second time because the update just made may have ended the playback; the
        // channel is then stopped in this pass, not in the next one.
        playing = false;
        channel->isPlaying(&playing);
        const bool delayOver = (channel->m_flags & TONAL_CHANNEL_STOP_PENDING) && channel->m_endDelayMs == 0;
        if (!playing || delayOver) {
            const ChannelI::StopOptions all = {true, true, true, true, true, true, false, true};
            channel->stop(all);
        }
    }

    // Runs after the channel pass so that voices of channels stopped above can count as free. A
    // system set up with 0 channels has no emulated output and skips it.
    if (m_emulatedOutput && m_emulatedOutput->m_channelPool && m_emulatedOutput->m_channelPool->m_count > 0)
        virtualChannelPass();

    soundGroupPass(elapsed);

    // Without a software output there is no mixing here to move the clocks, so update does it from
    // the elapsed time: 20 ms at 48000 Hz adds 960 samples. The product is 64 bits wide and the
    // division drops a part sample.
    if (!m_softwareOutput) {
        gGlobal->noMixClock += (int32_t)elapsed;
        gGlobal->lastTick = now;
        m_sampleClock += (uint64_t)m_outputRate * elapsed / 1000;
    }

    if (m_output && m_output->m_description.update) {
        m_cpuUpdate.pause(true); // the output's own update is not the system's
        m_output->m_description.update(&m_output->m_state);
        m_cpuUpdate.pause(false);
    }

    if (gGlobal->callback) {
        // The sum is tested before this update's time is added, so the check comes in the update
        // after a full second has gathered. With 20 ms steps, 50 of them reach 1000 and the next
        // one asks. Nothing is counted or checked without a callback.
        if (m_updateAccumulator > 999) {
            m_updateAccumulator = 0;
            bool changed = false;
            audioDevicesChanged(&changed);
            // Marked stale before the callback runs, so the output already knows of the change if
            // the callback asks it for drivers.
            if (changed && m_output)
                m_output->markDriversStale();
            if (changed)
                gGlobal->callback(this, TONAL_DIAG_DEVICE_LIST_CHANGED, nullptr, nullptr);
        }
        m_updateAccumulator += elapsed;
    }

    // Cleared only after the passes above, so a listener change stays flagged until one update has
    // gone by with it.
    for (Listener& l : m_listener)
        l.moved = l.turned = false;
    if (m_geometry)
        m_geometry->update();

    // The loader threads that are done go.
    AsyncThread::updateAll();
    // The measurement ends here, so the stream pass and the wake-up below are not counted as
    // update time.
    m_cpuUpdate.stop(TONAL_CPU_SMOOTHING);

    if (m_initFlags & TONAL_INIT_STREAM_FROM_UPDATE)
        streamPass();
    if ((m_initFlags & TONAL_INIT_MIX_FROM_UPDATE) && outputIsPolled(m_output))
        ((OutputPolled*)m_output)->m_thread.wake();
    // Only an allocation failure of the profiler fails the update; its
    // viewers' failures never do.
    if (m_profileStarted && (m_initFlags & TONAL_INIT_ENABLE_PROFILE))
        return profileUpdate(this, elapsed);
    return TONAL_OK;
}

// ---- virtual voices ----------------------------------------------------------------------------

namespace {

// Voices of a pool that are free now, without taking any.
int freeVoices(ChannelPool* pool) {
    int n = 0;
    // A null pool ends the loop at once and gives 0 free voices.
    for (int i = 0; pool && i < pool->m_count; ++i) {
        RealChannel* voice = pool->m_voices[i];
        if (!voice ||
            (voice->m_flags & (TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_ALLOCATED | TONAL_REALCHANNEL_MARKED)))
            continue;
        // Starts as true so that a voice whose query fails counts as busy.
        bool playing = true;
        if (voice->isPlaying(&playing) == TONAL_OK && !playing)
            ++n;
    }
    return n;
}

// A failed query counts as not emulated.
bool onEmulatedVoice(ChannelI* channel) {
    bool emulated = false;
    return channel->isVirtual(&emulated) == TONAL_OK && emulated;
}

} // namespace

// The pool a channel's voices would come from: hardware voices from the
// output's pools, software voices from the software output; none for a
// compressed sample, which only an emulated voice plays here.
ChannelPool* SystemI::poolForChannel(ChannelI* channel, int* kind) {
    *kind = -1;
    // The kind was set to -1 above and stays so on the early returns, which tells the caller that
    // no cursor fits this channel.
    RealChannel* first = channel->m_realChannels[0];
    if (!first)
        return nullptr;
    // A channel without a sound plays a unit and is treated as software 2D, which leads to the
    // software pool.
    const SoundI* sound = channel->callerSound();
    const uint32_t mode = sound ? sound->m_mode : (uint32_t)(TONAL_MODE_SOFTWARE | TONAL_MODE_2D);
    if (mode & TONAL_MODE_HARDWARE) {
        if (!m_output)
            return nullptr;
        // Kind 0 is the output's 3D pool, 1 its 2D pool and 2 the software pool. If one object
        // serves as both hardware pools, 2D and 3D channels share kind 0, because two cursors over
        // one pool would each look for voices in the same place.
        const bool shared = m_output->m_channelPool == m_output->m_channelPool3D;
        *kind = shared ? 0 : ((mode & TONAL_MODE_3D) ? 0 : 1);
        return (mode & TONAL_MODE_3D) || shared ? m_output->m_channelPool3D : m_output->m_channelPool;
    }
    // Tested after the hardware branch, so a compressed sample in hardware mode still gets the
    // output's pool.
    if (mode & TONAL_MODE_CREATECOMPRESSEDSAMPLE)
        return nullptr;
    *kind = 2;
    return m_softwareOutput ? m_softwareOutput->m_channelPool : nullptr;
}

// Two walks run towards each other over the sorted list. The outer one goes from the head and
// looks for channels on emulated voices that could have a real one; when too few are free, a
// cursor coming from the tail collects channels of the same pool to give theirs up. Cursors only
// move backwards and the outer walk ends where it meets one, so a pass costs at most a few walks
// of the list.
int SystemI::virtualChannelPass() {
    LinkedListNode* head = &m_channelSortedHead;
    // One taking cursor per kind of voice, moving from the tail towards the
    // head (the next node to look at), and the last node each one looked at.
    LinkedListNode* cursor[3] = {nullptr, nullptr, nullptr};
    LinkedListNode* reached[3] = {nullptr, nullptr, nullptr};
    for (LinkedListNode* n = head->next; n != head;) {
        ChannelI* candidate = (ChannelI*)n->data;
        LinkedListNode* next = n->next;
        // From here on a cursor has been: a channel taken from must not take
        // its voices straight back.
        if (n == reached[0] || n == reached[1] || n == reached[2])
            break;
        bool emulated = false;
        if (candidate->isVirtual(&emulated) != TONAL_OK)
            break;
        // Channels that already have a real voice need nothing, and those flagged as made virtual
        // are left on their emulated voice.
        if (!emulated || (candidate->m_flags & TONAL_CHANNEL_MADE_VIRTUAL)) {
            n = next;
            continue;
        }
        RealChannel* first = candidate->m_realChannels[0];
        const SoundI* sound = candidate->callerSound();
        // A channel that plays a unit needs one voice; a sound may need several, as
        // streamVoicesNeeded says.
        int need = 1;
        if (sound)
            need = streamVoicesNeeded(sound);
        else if (!first->m_dsp) {
            n = next;
            continue; // plays neither a sound nor a unit
        }
        int kind = -1;
        ChannelPool* pool = poolForChannel(candidate, &kind);
        int available = pool ? freeVoices(pool) : 0;
        if (pool && available >= need) {
            RealChannel* voices[TONAL_CHANNEL_MAX_REAL] = {};
            int found = 0;
            // The array holds TONAL_CHANNEL_MAX_REAL voices, so a larger need must not reach
            // allocate. In that case, or if allocate fails, the channel stays emulated and the
            // walk goes on.
            if (need <= TONAL_CHANNEL_MAX_REAL && pool->allocate(voices, -1, need, &found, false) == TONAL_OK) {
                // Voices are numbered in the order they were handed out, before any of them is
                // bound to a stream or channel.
                for (int i = 0; i < need; ++i)
                    voices[i]->m_subIndex = i;
                // A stream's channel takes the voices as its sub-channels.
                SoundI* played = candidate->callerSound();
                RealChannel* streamVoice =
                    played && played->isStream() ? streamBindVoices(played, voices, need) : nullptr;
                // A bound stream hands the channel one voice that stands for the whole set;
                // otherwise the channel takes all of them directly.
                if (streamVoice)
                    candidate->moveToVoices(&streamVoice, 1);
                else
                    candidate->moveToVoices(voices, need);
                candidate->m_flags &= ~TONAL_CHANNEL_EMULATED_START;
            }
            n = next;
            continue;
        }
        // Too few: less important channels of the same kind give theirs.
        ChannelI* taken[64];
        int takenCount = 0;
        if (pool && kind >= 0) {
            // A reference, so each step moves the stored cursor and a later candidate of this kind
            // carries on where this one stopped. Null means not started yet, the head means used
            // up.
            LinkedListNode*& c = cursor[kind];
            if (!c)
                c = head->prev;
            while (c != head && available < need && takenCount < 64) {
                // Noted before the cursor steps on, so the outer walk stops at the last channel
                // looked at and never treats a channel robbed in this pass as a candidate.
                reached[kind] = c;
                if (c == n) {
                    // The candidate itself: everything less important was
                    // looked at, for this candidate and every later one.
                    c = head;
                    break;
                }
                ChannelI* other = (ChannelI*)c->data;
                c = c->prev;
                // Has no real voice to give, so it is passed over.
                if (onEmulatedVoice(other)) {
                    other->m_flags &= ~TONAL_CHANNEL_EMULATED_START;
                    continue;
                }
                // Kinds alone are not compared: the channel must draw on the very same pool, or
                // its voices would be of no use to the candidate.
                int otherKind = -1;
                if (poolForChannel(other, &otherKind) != pool)
                    continue;
                RealChannel** voices = nullptr;
                int count = 0;
                other->getRealChannels(&voices, &count);
                taken[takenCount++] = other;
                // Counts what would become free, without moving anything yet: with 0 free and a
                // need of 2, two channels of one voice each must be collected.
                available += count;
            }
        }
        // Nothing has been moved so far, so the channels collected in vain simply keep their
        // voices and the candidate stays emulated.
        if (available < need) {
            candidate->m_flags &= ~TONAL_CHANNEL_EMULATED_START;
            n = next;
            continue;
        }
        // The channels taken from go on, silent, on emulated voices; the
        // candidate takes the freed voices when the pass meets it again.
        for (int i = 0; i < takenCount; ++i) {
            RealChannel* voice = nullptr;
            int found = 0;
            // If no emulated voice is free, the channel is not moved and plays on where it is.
            if (m_emulatedOutput->m_channelPool->allocate(&voice, -1, 1, &found, false) == TONAL_OK)
                taken[i]->moveToVoices(&voice, 1);
        }
        // The candidate is not tried again in this walk. With A emulated at the head and C holding
        // the only voice at the tail, this update moves C off; the walk then meets C and ends, and
        // the next update's pass can give A the voice.
        n = next;
    }
    return TONAL_OK;
}

// ---- sound groups ------------------------------------------------------------------------------

void SystemI::soundGroupPass(uint32_t elapsed) {
    // Works in two steps: the first sorts out which groups still need fading and resets their
    // counts, the second walks the channels only if at least one group does.
    bool fade = false;
    if (s_soundListLock)
        criticalSectionEnter(s_soundListLock);
    for (LinkedListNode* n = m_soundGroupActiveHead.next; n != &m_soundGroupActiveHead;) {
        SoundGroupI* group = (SoundGroupI*)n->data;
        n = n->next;
        int playing = 0;
        // Playing channels are counted for groups with the mute behaviour alone, so a group of any
        // other behaviour keeps 0 and goes idle at once.
        if (group->m_behaviour == TONAL_SOUNDGROUP_BEHAVIOR_MUTE)
            group->getNumPlaying(&playing);
        if (!playing) {
            group->m_node.removeNode();
            group->m_node.addBefore(&m_soundGroupIdleHead);
        } else {
            fade = true;
        }
        // The count serves as a rank in the channel loop below and must start from 0 in each pass.
        group->m_runningCount = 0;
    }
    if (fade) {
        for (LinkedListNode* n = m_channelSortedHead.next; n != &m_channelSortedHead;) {
            ChannelI* channel = (ChannelI*)n->data;
            n = n->next;
            SoundI* sound = channel->callerSound();
            SoundGroupI* group = sound ? sound->m_soundGroup : nullptr;
            // A negative limit means that no channel of the group is faded.
            if (!group || group->m_behaviour != TONAL_SOUNDGROUP_BEHAVIOR_MUTE || group->m_maxAudible < 0)
                continue;
            // The list is walked from its head, so the first m_maxAudible channels of a group aim
            // at full level and later ones at silence: with a limit of 2 and three channels the
            // targets are 1, 1 and 0.
            channel->m_fadeTarget = group->m_runningCount < group->m_maxAudible ? 1.0f : 0.0f;
            ++group->m_runningCount;
            // A fade below one millisecond jumps to the target, which also keeps a zero fade time
            // out of the division below.
            if (group->m_fadeSeconds < 0.001f) {
                channel->m_fadeLevel = channel->m_fadeTarget;
            } else {
                // The share of the fade that has gone by: 20 ms of a 0.5 s fade is 20 / 500 =
                // 0.04, so a full fade takes 25 such updates. Both branches stop at the target and
                // cannot overshoot.
                const float step = (float)elapsed / (group->m_fadeSeconds * 1000.0f);
                if (channel->m_fadeLevel < channel->m_fadeTarget)
                    channel->m_fadeLevel = channel->m_fadeLevel + step > channel->m_fadeTarget
                                               ? channel->m_fadeTarget
                                               : channel->m_fadeLevel + step;
                else
                    channel->m_fadeLevel = channel->m_fadeLevel - step < channel->m_fadeTarget
                                               ? channel->m_fadeTarget
                                               : channel->m_fadeLevel - step;
            }
            // Passes the channel its own volume again, so the volume the caller set is kept while
            // the new fade level is applied.
            channel->setVolume(channel->m_volume, true);
        }
    }
    if (s_soundListLock)
        criticalSectionLeave(s_soundListLock);
}

// ---- close and release ------------------------------------------------------------------

// Each group's children go before the group, so no release re-attaches a
// child under a group that is about to go; the master goes last, after its
// channels have left it.
void SystemI::releaseChannelGroups() {
    // A local struct because a function cannot be defined inside another one, and this one has to
    // call itself.
    struct Local {
        static void releaseTree(ChannelGroupI* group) {
            // Takes the first child again and again instead of stepping through the list, as each
            // release changes it. The loop ends only because releaseInternal takes the group off
            // its parent's list.
            while (group->m_children && !group->m_children->isEmpty())
                releaseTree((ChannelGroupI*)group->m_children->next->data);
            group->releaseInternal();
        }
    };
    ChannelGroupI* master = m_masterChannelGroup;
    if (master) {
        // Taken off the system's list first, or the loop over that list below would release the
        // master before its channels have left it.
        master->m_node.removeNode();
        while (master->m_children && !master->m_children->isEmpty())
            Local::releaseTree((ChannelGroupI*)master->m_children->next->data);
    }
    while (!m_channelGroupHead.isEmpty())
        Local::releaseTree((ChannelGroupI*)m_channelGroupHead.next->data);
    if (master) {
        // The channels outlive the master group in closeInternal, so their links to it are cut
        // here before it goes.
        while (!master->m_channelHead.isEmpty()) {
            ChannelI* channel = (ChannelI*)master->m_channelHead.next->data;
            channel->m_groupNode.removeNode();
            channel->m_group = nullptr;
            --master->m_channelCount;
        }
        master->releaseInternal();
    }
    m_masterChannelGroup = nullptr;
}

// With `full` unset this is the reset inside init: the output object, the stream thread and the
// process-wide parts stay. With it set, everything goes. Each step tests its pointer or flag
// first, because init also calls this after failing at any point.
int SystemI::closeInternal(bool full) {
    recordStop();

    if (full) {
        for (LinkedListNode* n = m_channelUsedHead.next; n != &m_channelUsedHead;) {
            ChannelI* channel = (ChannelI*)n->data;
            n = n->next;
            channel->stop();
        }
        // One last update deals with the channels just stopped while the outputs and lists still
        // exist. After a failed init the flag is clear and update would refuse anyway.
        if (m_initialised)
            update();
        // The thread is closed before its locks are freed, since it may still be using them.
        if (m_streamThreadStarted) {
            m_streamThread.close();
            m_streamThreadStarted = false;
        }
        freeSection(&m_streamListLock);
        freeSection(&m_streamUpdateLock);
        freeSection(&m_streamSoundLock);
        // A count of 1 means this is the last initialised system; the count itself drops only at
        // the end. The flag matters as well: a failed init of a second system would also see 1 and
        // must not free what the first one still uses.
        if (m_initialised && gGlobal->initialisedCount == 1) {
            AsyncThread::releaseAll();
            freeSection(&s_soundListLock);
            fileShutdown();
        }
    }

    releaseChannelGroups();
    if (m_masterSoundGroup) {
        // The lock may have been freed a few lines above, in the close of the last system, so it
        // is entered only if it is still there.
        if (s_soundListLock)
            criticalSectionEnter(s_soundListLock);
        m_masterSoundGroup->release();
        m_masterSoundGroup = nullptr;
        if (s_soundListLock)
            criticalSectionLeave(s_soundListLock);
    }

    // What the output was started with ends here; the reset inside init keeps
    // the object but stops and closes it, so that init can open it again.
    if (m_output) {
        // The output must stop before the units and reverbs below are released, because a running
        // mixer could still be reading them.
        if (m_output->m_description.stop)
            m_output->m_description.stop(&m_output->m_state);
        else if (outputIsPolled(m_output))
            ((OutputPolled*)m_output)->stop();
    }
    if (m_groupTargetUnit)
        m_groupTargetUnit->release(true);
    m_groupTargetUnit = nullptr;
    if (m_soundCardUnit)
        m_soundCardUnit->release(true);
    m_soundCardUnit = nullptr;
    m_reverb3DActive = false;
    // Relies on each release unlinking its reverb from the list; the loop always takes the first.
    while (!m_reverb3DHead.isEmpty())
        ((ReverbI*)m_reverb3DHead.next->data)->release(true);
    for (ReverbI** slot : {&m_reverb3D, &m_reverbGlobal}) {
        if (*slot)
            (*slot)->release(true);
        *slot = nullptr;
    }
    if (m_output) {
        if (m_output->m_description.close)
            m_output->m_description.close(&m_output->m_state);
        // A reset closes the output's driver but keeps the object, which init then opens again.
        if (full) {
            m_output->release();
            m_output = nullptr;
        }
    }

    if (m_softwareOutput)
        m_softwareOutput->release();
    m_softwareOutput = nullptr;
    if (m_emulatedOutput)
        m_emulatedOutput->release();
    m_emulatedOutput = nullptr;
    if (m_channels) {
        // The channels were built in place inside one block, so each destructor is called here
        // before the block is freed.
        for (int i = 0; i < m_maxChannels; ++i)
            m_channels[i].~ChannelI();
        TONAL_Memory_Free(m_channels);
    }
    m_channels = nullptr;
    m_maxChannels = 0;
    // The list nodes lived inside the freed channels, so the heads are made empty again before
    // anything can follow an old link.
    m_channelFreeHead.initNode();
    m_channelUsedHead.initNode();
    m_channelSortedHead.initNode();
    closeDSPNetwork();

    if (m_profileStarted) {
        m_profileStarted = false;
        profileStop();
    }

    freeSection(&m_systemLock);
    freeSection(&m_soundLock);
    m_speakerLevelsPool.release();

    // Every close of an initialised system undoes init's count, the reset
    // inside init too (init counts the system again).
    if (m_initialised)
        --gGlobal->initialisedCount;
    m_initialised = false;
    return TONAL_OK;
}

// Frees the object itself, so the caller must not use the pointer after TONAL_OK. If the close
// fails, the error is returned before that point and the system stays allocated and listed.
int SystemI::release() {
    // Sounds the caller never released go first, while their channels exist.
    while (!m_soundHead.isEmpty()) {
        SoundI* sound = (SoundI*)m_soundHead.next->data;
        // The loop always takes the first sound, so one that refuses must be unlinked by hand or
        // the loop would never end.
        if (sound->release(true) != TONAL_OK)
            sound->m_node.removeNode(); // a release already running elsewhere finishes it
    }
    if (m_initialised) {
        int result = closeInternal(true);
        if (result != TONAL_OK)
            return result;
    } else if (m_output) {
        // An output can exist without init having succeeded, and closeInternal is not run in that
        // case.
        m_output->release();
        m_output = nullptr;
    }
    // Groups the caller made and never released go with the system.
    releaseChannelGroups();
    // Like the loop over the active list below, this ends only because a released group leaves its
    // list.
    while (!m_soundGroupIdleHead.isEmpty())
        ((SoundGroupI*)m_soundGroupIdleHead.next->data)->release();
    while (!m_soundGroupActiveHead.isEmpty())
        ((SoundGroupI*)m_soundGroupActiveHead.next->data)->release();
    if (m_pluginFactory)
        m_pluginFactory->release();
    m_pluginFactory = nullptr;
    // Unlinked before the destructor runs, so systemIsValid and systemFromIndex no longer find the
    // system once its memory goes.
    m_node.removeNode();
    // The destructor is called by hand because the memory goes back to the engine's allocator and
    // not through delete.
    this->~SystemI();
    TONAL_Memory_Free(this);
    return TONAL_OK;
}

} // namespace Tonal
