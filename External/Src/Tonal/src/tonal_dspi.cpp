// tonal_dspi: the DSP unit base and the edits of the network (see tonal_dspi.h).
//
// Every edit taking `lock` takes the DSP lock, applies the pending requests
// and takes the DSP request lock, in that order, and does the whole edit under
// them, so the mixer never sees half of it. Without `lock` the caller already
// holds both (the flush, or an edit made under them).
#include "External/Src/Tonal/src/tonal_dspi.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <stdint.h>
#include <string.h>

namespace Tonal {

namespace {

// Rounds the address up to a multiple of 16: 0x1008 becomes 0x1010, and 0x1010 stays. At most 15
// bytes are skipped, so a block needs that much spare room, and the result may not be the start of
// the block, so the raw pointer has to be kept for freeing.
float* align16(void* memory) {
    return (float*)(((uintptr_t)memory + 15) & ~(uintptr_t)15);
}

// Holds the network for one edit: the DSP lock, the flush of pending
// requests, then the request lock.
class NetworkLock {
public:
    // With `lock` false, or for a unit without a system, the stored pointer is null and both
    // constructor and destructor do nothing. This is how an edit calls another edit: the outer one
    // holds the locks and passes false inward.
    NetworkLock(SystemI* system, bool lock) : m_system(lock ? system : nullptr) {
        if (!m_system)
            return;
        m_system->m_dspLock.enter();
        m_system->flushDSPRequests(false);
        m_system->m_dspRequestLock.enter();
    }
    ~NetworkLock() {
        if (!m_system)
            return;
        m_system->m_dspRequestLock.leave();
        m_system->m_dspLock.leave();
    }

private:
    SystemI* m_system;
};

// Valid for nodes of an input list only, whose data `connect` sets to the connection. The list
// head is no connection, so callers test the count or compare with the head first.
DSPConnectionI* inputConnection(LinkedListNode* node) {
    return (DSPConnectionI*)node->data;
}

} // namespace

// `count` is the size of the destination including the terminator, so 16 copies at most 15
// characters. A null source gives an empty string, and bytes after the terminator are left as they
// were.
void dspCopyText(char* dest, const char* src, int count) {
    if (!dest || count <= 0)
        return;
    int i = 0;
    if (src)
        for (; i < count - 1 && src[i]; ++i)
            dest[i] = src[i];
    dest[i] = 0;
}

// A tree level of -1 means the unit has not been placed below a root yet; `connect` hands levels
// down only from a reader at 0 or deeper. The finish flag is reached through a pointer, which
// starts out at the unit's own pending flag.
DSPI::DSPI()
    : m_system(nullptr), m_globals(gGlobal), m_numInputs(0), m_numOutputs(0), m_ownBufferMemory(nullptr),
      m_userValue(nullptr), m_treeLevel(-1), m_lastOutChannels(0), m_defaultVolume(1.0f), m_defaultFrequency(44100.0f),
      m_defaultPan(0.0f), m_defaultPriority(128), m_mixBuffer(nullptr), m_flags(0), m_finishFlag(&m_pendingFinish),
      m_pendingFinish(0), m_vstInfo(nullptr), m_winampInfo(nullptr), m_periodicNode(nullptr) {
    m_node.initNode();
    m_node.data = this;
    m_state.instance = this;
    m_state.pluginData = nullptr;
    m_state.speakerMask = 0xFFFF;
    m_inputHead.initNode();
    m_outputHead.initNode();
    memset(&m_description, 0, sizeof(m_description));
    // Has to follow the memset, which would otherwise leave the link's pointers zeroed rather than
    // initialised.
    m_description.link.initNode();
}

DSPI::~DSPI() {}

// The destructor is run by hand and the memory goes back to the Tonal allocator, so the unit must
// have come from there. Nothing may touch the unit after this call.
void DSPI::destroy() {
    this->~DSPI();
    TONAL_Memory_Free(this);
}

// The base makes no sound of its own. A unit that does overrides this, as the wavetable does, and
// `execute` reaches the override through the virtual call.
int DSPI::read(float*, float**, unsigned int*, int, int*, int) {
    return TONAL_ERR_INTERNAL;
}

int DSPI::execute(float* in, float** out, unsigned int* length, int channels, int* outChannels, int speakerMode) {
    return read(in, out, length, channels, outChannels, speakerMode);
}

// Checks the whole description before changing anything, so a refused one leaves the unit as it
// was. Channel rules depend on the category: with 6 output channels a filter may ask for 0 to 6, a
// resampler must ask for 0, and a codec must ask for at least 1. The copy is shallow, so what the
// description points to, such as the parameter table, must outlive the unit's use of it.
int DSPI::allocate(const DSPDescription* description) {
    if (!description || description->channels < 0)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    const int outputChannels = m_system->m_outputChannels;
    switch (description->category) {
        case TONAL_DSP_CATEGORY_FILTER:
            if (description->channels > outputChannels)
                return TONAL_ERR_TOO_MANY_CHANNELS;
            break;
        case 1:
        case 2:
        case 3:
        case TONAL_DSP_CATEGORY_CODEC:
            if (!description->channels)
                return TONAL_ERR_INVALID_PARAM;
            break;
        case TONAL_DSP_CATEGORY_SOUNDCARD:
        case TONAL_DSP_CATEGORY_WAVETABLE:
            break;
        case TONAL_DSP_CATEGORY_RESAMPLER:
            if (description->channels)
                return TONAL_ERR_INVALID_PARAM;
            break;
        default:
            return TONAL_ERR_INVALID_PARAM;
    }
    m_description = *description;
    // The copy above also took over the caller's list links. They are reset so this description
    // does not appear to sit in a list it was never added to.
    m_description.link.initNode();
    clearFlag(TONAL_DSP_FLAG_ACTIVE | TONAL_DSP_FLAG_INSERTED);
    m_state.speakerMask = 0xFFFF;
    return TONAL_OK;
}

// With `recurse`, the inputs are moved before the unit itself and the first error stops the walk,
// leaving inputs already visited at the new position. An input read by two units of the tree is
// visited once for each path.
int DSPI::setPosition(unsigned int position, bool recurse) {
    if (recurse) {
        int count = 0;
        int result = getInputCount(&count, true);
        if (result != TONAL_OK)
            return result;
        for (int i = 0; i < count; ++i) {
            DSPI* input = nullptr;
            if ((result = getInputConnection(i, &input, nullptr, true)) != TONAL_OK)
                return result;
            if ((result = input->setPosition(position, true)) != TONAL_OK)
                return result;
        }
    }
    if (m_description.setPosition) {
        // The callbacks get only the state record, so the instance pointer is set again before
        // each one to lead them back to this unit.
        m_state.instance = this;
        return m_description.setPosition(&m_state, position);
    }
    return TONAL_OK;
}

int DSPI::release(bool freeMemory) {
    return releaseCommon(freeMemory);
}

int DSPI::releaseCommon(bool freeMemory) {
    // Channels playing this unit stop first, so no voice reads it again; then
    // the pending requests, which may still name the unit, are applied.
    if (m_system) {
        m_system->stopChannelsUsing(this);
        m_system->flushDSPRequests(true);
    }
    // If the direct removal fails, the cut is queued instead, and the flush that follows serves
    // it.
    if (remove(true) != TONAL_OK)
        disconnectQueued(nullptr);
    if (m_system) {
        // The unit's memory may go below, so nothing queued may still name it:
        // serve what is pending now, take away any link the requests left,
        // and drop what a flush already running on this thread cannot reach.
        m_system->flushDSPRequests(true);
        if (m_numInputs || m_numOutputs)
            disconnect(nullptr, nullptr, true);
        m_system->dropDSPRequests(this);
    }
    // Freed only after the links are gone, when no reader can still be pointed at this memory. The
    // mix buffer pointed into it, so it is cleared too.
    if (m_ownBufferMemory) {
        TONAL_Memory_Free(m_ownBufferMemory);
        m_ownBufferMemory = nullptr;
        m_mixBuffer = nullptr;
    }
    m_node.removeNode();
    // The callback runs once the unit is out of the network but while its memory is still valid,
    // so it can use the state record to free what the plug-in holds.
    if (m_description.release) {
        m_state.instance = this;
        m_description.release(&m_state);
    }
    if (m_periodicNode) {
        m_periodicNode->removeNode();
        TONAL_Memory_Free(m_periodicNode);
        m_periodicNode = nullptr;
    }
    // Comes last because the unit does not exist afterwards. With `freeMemory` false the caller
    // keeps the storage.
    if (freeMemory)
        destroy();
    return TONAL_OK;
}

int DSPI::getSystem(SystemI** system) {
    if (!system)
        return TONAL_ERR_INVALID_PARAM;
    *system = m_system;
    return TONAL_OK;
}

int DSPI::connectInput(DSPI* input, DSPConnectionI** connection) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    // Only queued here: the connection handed back is not linked until the request is applied, and
    // the cycle check happens then as well. Success therefore does not yet mean that the two units
    // are joined.
    return connectQueued(input, true, nullptr, connection);
}

int DSPI::removeFromChain() {
    return remove(true);
}

int DSPI::reset() {
    if (!m_description.reset)
        return TONAL_ERR_UNSUPPORTED;
    m_state.instance = this;
    return m_description.reset(&m_state);
}

int DSPI::setParameter(int index, float value) {
    if (!m_description.setParameter)
        return TONAL_ERR_UNSUPPORTED;
    if (index < 0 || index >= m_description.numParameters || !m_description.paramDesc)
        return TONAL_ERR_INVALID_PARAM;
    // Values outside the range are clamped rather than refused: with a range of 0 to 1, 1.5
    // reaches the callback as 1. A bad index is an error.
    const DSPParameterDesc& p = m_description.paramDesc[index];
    if (value < p.min)
        value = p.min;
    if (value > p.max)
        value = p.max;
    m_state.instance = this;
    return m_description.setParameter(&m_state, index, value);
}

int DSPI::getParameter(int index, float* value, char* text, int textLength) {
    if (!m_description.getParameter)
        return TONAL_ERR_UNSUPPORTED;
    if (index < 0 || index >= m_description.numParameters)
        return TONAL_ERR_INVALID_PARAM;
    // Starts zeroed so a callback that writes no text yields an empty string, and the last byte is
    // forced to zero afterwards so the copy ends inside the array.
    char local[32] = {};
    float v = 0.0f;
    m_state.instance = this;
    int result = m_description.getParameter(&m_state, index, &v, local);
    local[31] = 0;
    if (value)
        *value = v;
    // With a text length of 8 the count is min(7, 16) + 1 = 8, which gives 7 characters and the
    // terminator. With 64 it is 17, which gives 16 characters.
    if (text && textLength > 0) {
        // At most 16 characters, and never more than the buffer holds with its terminator.
        dspCopyText(text, local, (textLength - 1 < 16 ? textLength - 1 : 16) + 1);
    }
    return result;
}

int DSPI::getParameterCount(int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = m_description.numParameters;
    return TONAL_OK;
}

int DSPI::describeParameter(int index, char* name, char* label, char* description, int descriptionLength, float* min,
                            float* max) {
    if (index < 0 || index >= m_description.numParameters || !m_description.paramDesc)
        return TONAL_ERR_INVALID_PARAM;
    const DSPParameterDesc& p = m_description.paramDesc[index];
    // Name and label have no length argument, so the caller's buffers for them must hold 16 bytes
    // each. The description is bounded by the length passed in.
    if (name)
        dspCopyText(name, p.name, 16);
    if (label)
        dspCopyText(label, p.label, 16);
    if (description && descriptionLength > 0)
        dspCopyText(description, p.description ? p.description : "", descriptionLength);
    if (min)
        *min = p.min;
    if (max)
        *max = p.max;
    return TONAL_OK;
}

int DSPI::showConfigWindow(void* window, int show) {
    if (!m_description.config)
        return TONAL_ERR_UNSUPPORTED;
    m_state.instance = this;
    return m_description.config(&m_state, window, show);
}

int DSPI::getDescriptionInfo(char* name, uint32_t* version, int* channels, int* configWidth, int* configHeight) {
    // The name buffer must hold 32 bytes. Each output is optional, and a null pointer skips it.
    if (name)
        dspCopyText(name, m_description.name, 32);
    if (version)
        *version = m_description.version;
    if (channels)
        *channels = m_description.channels;
    if (configWidth)
        *configWidth = m_description.configWidth;
    if (configHeight)
        *configHeight = m_description.configHeight;
    return TONAL_OK;
}

int DSPI::getUnitType(int* unitType) {
    if (!unitType)
        return TONAL_ERR_INVALID_PARAM;
    *unitType = m_description.unitType;
    return TONAL_OK;
}

int DSPI::setPlaybackDefaults(float frequency, float volume, float pan, int priority) {
    // The frequency is kept as given, while the other three are clamped: a volume of 1.5 becomes
    // 1, a pan of -2 becomes -1 and a priority of 300 becomes 256.
    m_defaultFrequency = frequency;
    m_defaultVolume = volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume;
    m_defaultPan = pan < -1.0f ? -1.0f : pan > 1.0f ? 1.0f : pan;
    m_defaultPriority = priority < 0 ? 0 : priority > 256 ? 256 : priority;
    return TONAL_OK;
}

int DSPI::getPlaybackDefaults(float* frequency, float* volume, float* pan, int* priority) {
    if (frequency)
        *frequency = m_defaultFrequency;
    if (volume)
        *volume = m_defaultVolume;
    if (pan)
        *pan = m_defaultPan;
    if (priority)
        *priority = m_defaultPriority;
    return TONAL_OK;
}

int DSPI::setUserValue(void* value) {
    m_userValue = value;
    return TONAL_OK;
}

int DSPI::getUserValue(void** value) {
    if (!value)
        return TONAL_ERR_INVALID_PARAM;
    *value = m_userValue;
    return TONAL_OK;
}

// ---- edits ---------------------------------------------------------------------------------

static bool refusedPair(const DSPI* reader, const DSPI* input) {
    // A resampler accepts only an input that nobody reads yet, and a sound card unit can never be
    // an input. Both the queued and the direct connect ask this, because the network may change
    // between queueing and applying.
    return (reader->m_description.category == TONAL_DSP_CATEGORY_RESAMPLER && input->m_numOutputs > 0) ||
           input->m_description.category == TONAL_DSP_CATEGORY_SOUNDCARD;
}

// The 16 extra bytes leave room for the alignment. The raw pointer is stored beside the aligned
// one because only the raw one can be freed.
int DSPI::allocOwnBuffer() {
    void* memory = TONAL_Memory_Calloc(m_system->dspBufferFloats() * sizeof(float) + 16);
    if (!memory)
        return TONAL_ERR_MEMORY;
    m_ownBufferMemory = memory;
    m_mixBuffer = align16(memory);
    return TONAL_OK;
}

// Does nothing while two or more readers remain. Going from 2 readers to 1, the unit gives up its
// own buffer and returns to the shared buffer of its tree level. The caller must have lowered the
// output count first.
void DSPI::dropOwnBufferIfSingle() {
    if (!m_ownBufferMemory || m_numOutputs > 1)
        return;
    TONAL_Memory_Free(m_ownBufferMemory);
    m_ownBufferMemory = nullptr;
    m_mixBuffer = nullptr;
    if (m_system)
        m_system->getLevelBuffer(m_treeLevel + 1, &m_mixBuffer, false);
}

// Makes this unit a reader of `input`. A connection passed in was prepared by a queued call and
// keeps its levels; without one, a fresh connection with reset levels comes from the pool.
int DSPI::connect(DSPI* input, bool checkCycle, DSPConnectionI* connection, DSPConnectionI** out, bool lock) {
    if (!input)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    NetworkLock held(m_system, lock);
    if (refusedPair(this, input))
        return TONAL_ERR_DSP_CONNECTION;
    if (checkCycle) {
        bool reaches = false;
        // Asks whether `input` already reads this unit, directly or through others. If A reads B,
        // then B connecting A as its input is refused; so is a unit connecting itself, since a
        // unit counts as reaching itself. Without this the recursive walks over the inputs would
        // never end.
        int result = input->reachesInput(this, &reaches, false);
        if (result != TONAL_OK)
            return result;
        if (reaches) {
            if (m_globals->callback)
                m_globals->callback(m_system, TONAL_DIAG_DSP_CYCLE, this, input);
            return TONAL_ERR_DSP_CONNECTION;
        }
    }
    if (!connection) {
        int result = m_system->m_connectionPool.alloc(&connection, false);
        if (result != TONAL_OK)
            return result;
        connection->resetLevels();
    }
    connection->m_inputNode.data = connection;
    // Adding before the head puts the connection at the end of the ring, so input indexes follow
    // the order of connecting.
    connection->m_inputNode.addBefore(&m_inputHead);
    ++m_numInputs;
    connection->m_outputNode.data = connection;
    connection->m_outputNode.addBefore(&input->m_outputHead);
    ++input->m_numOutputs;
    connection->m_inputUnit = input;
    connection->m_outputUnit = this;

    int result = TONAL_OK;
    // An input sits one level below its reader. A reader that has no level yet passes nothing
    // down; the input gets its level when the reader is placed.
    if (m_treeLevel >= 0)
        result = input->setTreeLevel(m_treeLevel + 1);
    if (!m_ownBufferMemory)
        m_system->getLevelBuffer(m_treeLevel + 1, &m_mixBuffer, false);
    // From the second reader on, the input needs memory of its own, because the buffer of a tree
    // level is shared with other units and could not keep the result for a later reader.
    if (result == TONAL_OK && input->m_numOutputs > 1 && !input->m_ownBufferMemory)
        result = input->allocOwnBuffer();
    if (result != TONAL_OK) {
        // Undo the link, so a failed connect leaves the network as it was.
        disconnect(input, connection, false);
        // The undo has also returned the connection to the pool, even one the caller supplied, so
        // it must not be used or freed again. The refusals further up return before a supplied
        // connection is touched.
        return result;
    }
    if (out)
        *out = connection;
    return TONAL_OK;
}

int DSPI::connectQueued(DSPI* input, bool checkCycle, const DSPConnectionI* templ, DSPConnectionI** out) {
    if (!input)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    if (refusedPair(this, input))
        return TONAL_ERR_DSP_CONNECTION;
    DSPConnectionI* connection = nullptr;
    int result = m_system->m_connectionPool.alloc(&connection, true);
    if (result != TONAL_OK)
        return result;
    if (templ)
        connection->copyLevels(templ);
    else
        connection->resetLevels();
    result = m_system->queueDSPRequest(checkCycle ? TONAL_DSP_REQUEST_CONNECT_CHECKED : TONAL_DSP_REQUEST_CONNECT, this,
                                       input, connection, 0);
    // Until the request is queued this function owns the connection, so a failed queue has to give
    // it back to the pool.
    if (result != TONAL_OK) {
        m_system->m_connectionPool.free(connection, true);
        return result;
    }
    if (out)
        *out = connection;
    return TONAL_OK;
}

// A null `input` cuts every link on both sides. Otherwise one connection is cut; `hint` picks
// which one when the same pair is joined more than once, and without it the first match goes.
int DSPI::disconnect(DSPI* input, DSPConnectionI* hint, bool lock) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    NetworkLock held(m_system, lock);
    if (!input) {
        // Takes the first entry each time instead of walking on, because each disconnect unlinks
        // that node and frees its connection.
        while (m_numInputs > 0) {
            DSPConnectionI* c = inputConnection(m_inputHead.next);
            int result = disconnect(c->m_inputUnit, c, false);
            if (result != TONAL_OK)
                return result;
        }
        while (m_numOutputs > 0) {
            DSPConnectionI* c = (DSPConnectionI*)m_outputHead.next->data;
            // Links are cut from the reader's side, since the search and the input count belong to
            // the reader. For an output that means calling the other unit with this one as its
            // input.
            int result = c->m_outputUnit->disconnect(this, c, false);
            if (result != TONAL_OK)
                return result;
        }
        return TONAL_OK;
    }
    DSPConnectionI* connection = hint;
    // The hint is used only if it really joins these two units. A stale or foreign one falls back
    // to the search.
    if (connection && (connection->m_outputUnit != this || connection->m_inputUnit != input))
        connection = nullptr;
    if (!connection) {
        for (LinkedListNode* n = m_inputHead.next; n != &m_inputHead; n = n->next)
            if (inputConnection(n)->m_inputUnit == input) {
                connection = inputConnection(n);
                break;
            }
    }
    if (!connection)
        return TONAL_ERR_DSP_NOT_FOUND;
    // The nodes and counts change before the buffer calls below, which decide by the number of
    // outputs that remain.
    connection->m_inputNode.removeNode();
    --m_numInputs;
    connection->m_outputNode.removeNode();
    --input->m_numOutputs;
    // The own buffer serves several readers; with one left it goes.
    dropOwnBufferIfSingle();
    input->dropOwnBufferIfSingle();
    // Both units are cleared separately: the link is gone, so the walk from this unit no longer
    // reaches `input` and what lies below it.
    clearProcessed();
    input->clearProcessed();
    return m_system->m_connectionPool.free(connection, false);
}

int DSPI::disconnectQueued(DSPI* other) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    // The pending flag goes on the unit being detached: `other` when one is named, else this unit.
    // It is set before queueing, so it is there when the request is applied, and taken back if
    // queueing fails.
    DSPI* marked = other ? other : this;
    marked->setFlag(TONAL_DSP_FLAG_DISCONNECTPENDING);
    int result = m_system->queueDSPRequest(TONAL_DSP_REQUEST_DISCONNECT, this, other, nullptr, 0);
    if (result != TONAL_OK)
        marked->clearFlag(TONAL_DSP_FLAG_DISCONNECTPENDING);
    return result;
}

int DSPI::disconnectAll(bool inputs, bool outputs, bool lock) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    NetworkLock held(m_system, lock);
    if (inputs) {
        // Bounded by the count at the start as well as by the current one, so the loop ends even
        // if a disconnect did not lower the count.
        for (int n = m_numInputs; n > 0 && m_numInputs > 0; --n) {
            DSPConnectionI* c = inputConnection(m_inputHead.next);
            int result = disconnect(c->m_inputUnit, c, false);
            if (result != TONAL_OK)
                return result;
        }
    }
    if (outputs) {
        for (int n = m_numOutputs; n > 0 && m_numOutputs > 0; --n) {
            DSPConnectionI* c = (DSPConnectionI*)m_outputHead.next->data;
            int result = c->m_outputUnit->disconnect(this, c, false);
            if (result != TONAL_OK)
                return result;
        }
    }
    return TONAL_OK;
}

int DSPI::disconnectAllQueued(bool inputs, bool outputs) {
    if (!inputs && !outputs)
        return TONAL_OK;
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    const int kind = !outputs  ? TONAL_DSP_REQUEST_DISCONNECTALL_INPUTS
                     : !inputs ? TONAL_DSP_REQUEST_DISCONNECTALL_OUTPUTS
                               : TONAL_DSP_REQUEST_DISCONNECTALL;
    // Only losing outputs marks the unit as about to be detached; a request for the inputs alone
    // leaves the flag untouched.
    if (outputs)
        setFlag(TONAL_DSP_FLAG_DISCONNECTPENDING);
    int result = m_system->queueDSPRequest(kind, this, nullptr, nullptr, 0);
    if (result != TONAL_OK && outputs)
        clearFlag(TONAL_DSP_FLAG_DISCONNECTPENDING);
    return result;
}

// Puts `unit` between this unit and its input at `index`. With inputs A and B and index 0, A is
// cut, `unit` joins at the end, giving B and `unit`, and `unit` then reads A. An index outside the
// inputs just adds `unit` with nothing below it.
int DSPI::insertInput(DSPI* unit, int index, DSPConnectionI* connection, bool lock) {
    if (!unit || unit == this)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    NetworkLock held(m_system, lock);
    // An inserted unit is taken out so that its old neighbours are joined again where possible;
    // any other unit simply loses all its links. `index` is applied after this, to the inputs as
    // they then stand.
    int result =
        unit->hasFlag(TONAL_DSP_FLAG_INSERTED) ? unit->remove(false) : unit->disconnect(nullptr, nullptr, false);
    if (result != TONAL_OK)
        return result;
    DSPI* old = nullptr;
    if (index >= 0 && index < m_numInputs) {
        LinkedListNode* n = m_inputHead.next;
        for (int i = 0; i < index; ++i)
            n = n->next;
        old = inputConnection(n)->m_inputUnit;
        if ((result = disconnect(old, inputConnection(n), false)) != TONAL_OK)
            return result;
    }
    // No cycle check is needed here: `unit` has just lost all its links, so it cannot reach this
    // unit.
    if ((result = connect(unit, false, connection, nullptr, false)) != TONAL_OK)
        return result;
    if (old)
        result = unit->connect(old, false, nullptr, nullptr, false);
    return result;
}

int DSPI::insertInputQueued(DSPI* unit, int index, const DSPConnectionI* templ, DSPConnectionI** out) {
    if (!unit || unit == this)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    DSPConnectionI* connection = nullptr;
    int result = m_system->m_connectionPool.alloc(&connection, true);
    if (result != TONAL_OK)
        return result;
    if (templ)
        connection->copyLevels(templ);
    else
        connection->resetLevels();
    // The index travels with the request and is resolved against the inputs present when the
    // request is applied, not those present now.
    result = m_system->queueDSPRequest(TONAL_DSP_REQUEST_INSERT, this, unit, connection, index);
    if (result != TONAL_OK) {
        m_system->m_connectionPool.free(connection, true);
        return result;
    }
    if (out)
        *out = connection;
    return TONAL_OK;
}

int DSPI::remove(bool lock) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    NetworkLock held(m_system, lock);
    // A unit with exactly one input and one reader is bypassed, so in a chain A, this, B the
    // reader B ends up reading A. Both neighbours are fetched before the disconnect, which empties
    // the lists. The joining connection is new and has reset levels.
    if (m_numInputs == 1 && m_numOutputs == 1) {
        clearFlag(TONAL_DSP_FLAG_ACTIVE);
        DSPI* input = inputConnection(m_inputHead.next)->m_inputUnit;
        DSPI* output = ((DSPConnectionI*)m_outputHead.next->data)->m_outputUnit;
        int result = disconnect(nullptr, nullptr, false);
        if (result != TONAL_OK)
            return result;
        result = output->connect(input, false, nullptr, nullptr, false);
        clearFlag(TONAL_DSP_FLAG_INSERTED);
        return result;
    }
    if (!m_numInputs && !m_numOutputs)
        return TONAL_OK;
    // With any other number of links there is no single pair to join, so the neighbours are left
    // unconnected.
    clearFlag(TONAL_DSP_FLAG_INSERTED);
    return disconnect(nullptr, nullptr, false);
}

// ---- queries -------------------------------------------------------------------------------

int DSPI::getInputCount(int* count, bool lock) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    NetworkLock held(m_system, lock);
    *count = m_numInputs;
    return TONAL_OK;
}

int DSPI::getOutputCount(int* count, bool lock) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    NetworkLock held(m_system, lock);
    *count = m_numOutputs;
    return TONAL_OK;
}

static int connectionAt(LinkedListNode* head, int count, int index, bool inputs, DSPI** unit,
                        DSPConnectionI** connection) {
    if (index >= count)
        return TONAL_ERR_INVALID_PARAM;
    if (head->isEmpty())
        return TONAL_ERR_INTERNAL;
    if (index < 0)
        return TONAL_ERR_INVALID_PARAM;
    LinkedListNode* n = head->next;
    // Stopping at the head keeps the walk from going round the ring if the count and the list
    // disagree; that case is reported as an internal error.
    for (int i = 0; i < index && n != head; ++i)
        n = n->next;
    if (n == head)
        return TONAL_ERR_INTERNAL;
    DSPConnectionI* c = (DSPConnectionI*)n->data;
    if (unit)
        *unit = inputs ? c->m_inputUnit : c->m_outputUnit;
    if (connection)
        *connection = c;
    return TONAL_OK;
}

int DSPI::getInputConnection(int index, DSPI** unit, DSPConnectionI** connection, bool lock) {
    NetworkLock held(m_system, lock);
    return connectionAt(&m_inputHead, m_numInputs, index, true, unit, connection);
}

int DSPI::getOutputConnection(int index, DSPI** unit, DSPConnectionI** connection, bool lock) {
    NetworkLock held(m_system, lock);
    return connectionAt(&m_outputHead, m_numOutputs, index, false, unit, connection);
}

// Places the unit and everything it reads, each input one level deeper. A unit with several
// readers keeps its deepest level: at level 3, a second reader at level 1 asks for 2 and nothing
// changes.
int DSPI::setTreeLevel(int level) {
    if (m_numOutputs > 1 && level < m_treeLevel)
        return TONAL_OK;
    if (level >= TONAL_DSP_LEVEL_BUFFERS - 1)
        return TONAL_ERR_INTERNAL; // deeper than the table of level buffers
    m_treeLevel = level;
    if (!m_ownBufferMemory && level > 0 && m_system) {
        float* buffer = nullptr;
        int result = m_system->getLevelBuffer(level, &buffer, true);
        if (result != TONAL_OK)
            return result;
    }
    for (LinkedListNode* n = m_inputHead.next; n != &m_inputHead; n = n->next) {
        int result = inputConnection(n)->m_inputUnit->setTreeLevel(level + 1);
        if (result != TONAL_OK)
            return result;
    }
    // Done after the inputs were placed, because their calls are the ones that request the buffer
    // of level + 1, which this unit then looks up as its mix buffer.
    if (!m_ownBufferMemory && m_system)
        m_system->getLevelBuffer(level + 1, &m_mixBuffer, false);
    return TONAL_OK;
}

// Clears the whole subtree, inputs first, so those units can be run again. It is also where a
// deferred finish becomes the finished flag; the exchange reads and resets it in one atomic step,
// so a request arriving meanwhile is not lost.
int DSPI::clearProcessed() {
    for (LinkedListNode* n = m_inputHead.next; n != &m_inputHead; n = n->next) {
        DSPConnectionI* c = inputConnection(n);
        if (!c || !c->m_inputUnit)
            break;
        c->m_inputUnit->clearProcessed();
    }
    clearFlag(TONAL_DSP_FLAG_PROCESSED);
    if (m_finishFlag->exchange(0, std::memory_order_relaxed))
        setFlag(TONAL_DSP_FLAG_FINISHED);
    return TONAL_OK;
}

// A depth-first search down the inputs that stops at the first hit. Only the outermost call takes
// the locks, and the search relies on the network having no cycle already.
int DSPI::reachesInput(DSPI* target, bool* reaches, bool lock) {
    if (!reaches)
        return TONAL_ERR_INVALID_PARAM;
    NetworkLock held(m_system, lock);
    *reaches = false;
    if (this == target) {
        *reaches = true;
        return TONAL_OK;
    }
    for (LinkedListNode* n = m_inputHead.next; n != &m_inputHead; n = n->next) {
        int result = inputConnection(n)->m_inputUnit->reachesInput(target, reaches, false);
        if (result != TONAL_OK)
            return result;
        if (*reaches)
            return TONAL_OK;
    }
    return TONAL_OK;
}

int DSPI::setFinished(bool finished, bool lock) {
    if (!finished) {
        // Going back to unfinished drops a deferred finish too, which would otherwise mark the
        // unit finished again at the next clearProcessed.
        m_finishFlag->store(0, std::memory_order_relaxed);
        clearFlag(TONAL_DSP_FLAG_FINISHED);
        return TONAL_OK;
    }
    if (lock && m_system) {
        m_system->m_dspLock.enter();
        // The flag is set directly under the DSP lock, so the deferred request is dropped and
        // cannot set it a second time after someone has cleared it.
        m_finishFlag->store(0, std::memory_order_relaxed);
        setFlag(TONAL_DSP_FLAG_FINISHED);
        m_system->m_dspLock.leave();
        return TONAL_OK;
    }
    // Takes effect at the next clearProcessed.
    m_finishFlag->store(1, std::memory_order_relaxed);
    return TONAL_OK;
}

int DSPI::setDescriptionUserData(void* data) {
    m_description.userData = data;
    return TONAL_OK;
}

} // namespace Tonal
