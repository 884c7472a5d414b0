// tonal_pluginfactory: the registry of output, codec and DSP plug-ins (see
// tonal_pluginfactory.h).
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/posix/src/tonal_output_openal.h"

#include "External/Src/Tonal/src/tonal_dsp_codec.h"
#include "External/Src/Tonal/src/tonal_dsp_soundcard.h"
#include "External/Src/Tonal/src/tonal_dsp_wavetable.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_string.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <new>
#include <string.h>

namespace Tonal {

namespace {

// Copies every field of a description but the factory's three link words,
// which keep whatever the destination holds.
template <typename D>
void copyDescription(D* dest, const D* src) {
    // The links belong to whichever list the destination is in. Copying the source's pointers over
    // them would tie the destination into the source's list, so they are saved first and put back
    // after the whole-record assignment.
    LinkedListNode link = dest->link;
    *dest = *src;
    dest->link = link;
}

// An empty list is a head whose link points at itself, which is the end test in countOf and
// getFrom. Nodes already linked would be lost, so this suits only a fresh head.
template <typename D>
void initHead(D* head) {
    memset(head, 0, sizeof(*head));
    head->link.initNode();
    head->link.data = head;
}

// Appends a private copy of the record at the tail and reports where it landed. Both failing
// returns come before the node is linked, so they leave the list unchanged. `kind` and `index` may
// be null.
template <typename D>
int registerInto(D* head, const D* description, int kindValue, int* kind, int* index) {
    if (!description)
        return TONAL_ERR_INVALID_PARAM;
    D* node = (D*)TONAL_Memory_Calloc(sizeof(D));
    if (!node)
        return TONAL_ERR_MEMORY;
    copyDescription(node, description);
    // copyDescription kept the zeros of the fresh allocation in the link, so the node must be
    // initialised before it can be linked; getFrom later reads the record back through `data`.
    node->link.initNode();
    node->link.data = node;
    node->link.addBefore(&head->link);
    if (kind)
        *kind = kindValue;
    if (index) {
        // The index is the number of nodes ahead of the new one: with two entries registered
        // before, the walk passes both and gives 2.
        int count = 0;
        for (LinkedListNode* n = head->link.next; n != &node->link; n = n->next)
            ++count;
        *index = count;
    }
    return TONAL_OK;
}

template <typename D>
int countOf(D* head, int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    int n = 0;
    for (LinkedListNode* node = head->link.next; node != &head->link; node = node->next)
        ++n;
    *count = n;
    return TONAL_OK;
}

// Hands out the registry's own record, not a copy, so the pointer is good only until that entry is
// unregistered. A negative index and one past the end both give TONAL_ERR_PLUGIN_MISSING with
// `*description` set to null.
template <typename D>
int getFrom(D* head, int index, D** description) {
    if (!description)
        return TONAL_ERR_INVALID_PARAM;
    *description = nullptr;
    if (index < 0)
        return TONAL_ERR_PLUGIN_MISSING;
    int i = 0;
    for (LinkedListNode* node = head->link.next; node != &head->link; node = node->next, ++i) {
        if (i == index) {
            *description = (D*)node->data;
            return TONAL_OK;
        }
    }
    return TONAL_ERR_PLUGIN_MISSING;
}

// The record must be one that registerInto allocated, not a head. It is unlinked before its memory
// goes, because its neighbours still point at it.
template <typename D>
void freeNode(D* node) {
    if (node->module)
        libraryFree(node->module);
    node->link.removeNode();
    TONAL_Memory_Free(node);
}

// The size is compared as signed, so a negative `objectSize` falls back to sizeof(T) instead of
// turning into a huge unsigned value. For a 200-byte T, 0 gives 200 and 320 gives 320.
template <typename T>
constexpr unsigned int maxSize(intptr_t objectSize) {
    return objectSize > (intptr_t)sizeof(T) ? (unsigned int)objectSize : (unsigned int)sizeof(T);
}

// Allocates a zero-filled unit of type T (or the description's larger size) and
// constructs it.
template <typename T>
DSPI* makeUnit(int objectSize) {
    void* memory = TONAL_Memory_Calloc(maxSize<T>(objectSize));
    return memory ? new (memory) T : nullptr;
}

// Undoes makeUnit and the periodic node createDSP may have added. That node is a separate
// allocation in the system's list with `data` pointing at the unit, so it must leave the list
// before the unit is freed.
void freeUnit(DSPI* unit) {
    if (unit->m_periodicNode) {
        unit->m_periodicNode->removeNode();
        TONAL_Memory_Free(unit->m_periodicNode);
        unit->m_periodicNode = nullptr;
    }
    unit->~DSPI();
    TONAL_Memory_Free(unit);
}

} // namespace

// No constructor runs on the factory: zeroed memory, the initHead calls and the assignments are
// its whole set-up. `*factory` is null after an allocation failure.
int PluginFactory::create(PluginFactory** factory) {
    if (!factory)
        return TONAL_ERR_INVALID_PARAM;
    PluginFactory* f = (PluginFactory*)TONAL_Memory_Calloc(sizeof(PluginFactory));
    *factory = f;
    if (!f)
        return TONAL_ERR_MEMORY;
    f->m_pluginPath[0] = 0;
    initHead(&f->m_codecHead);
    initHead(&f->m_dspHead);
    initHead(&f->m_outputHead);
    f->m_system = nullptr;
    return TONAL_OK;
}

int PluginFactory::setSystem(SystemI* system) {
    m_system = system;
    return TONAL_OK;
}

int PluginFactory::setPluginPath(const char* path) {
    if (!path || strLength(path) >= TONAL_PLUGIN_PATH)
        return TONAL_ERR_INVALID_PARAM;
    strCopy(m_pluginPath, path);
    return TONAL_OK;
}

int PluginFactory::registerOutput(const OutputDescription* description, int* kind, int* index) {
    return registerInto(&m_outputHead, description, TONAL_PLUGINTYPE_OUTPUT, kind, index);
}

int PluginFactory::registerCodec(const CodecDescription* description, int* kind, int* index) {
    return registerInto(&m_codecHead, description, TONAL_PLUGINTYPE_CODEC, kind, index);
}

int PluginFactory::registerDSP(const DSPDescription* description, int* kind, int* index) {
    return registerInto(&m_dspHead, description, TONAL_PLUGINTYPE_DSP, kind, index);
}

int PluginFactory::getOutputCount(int* count) {
    return countOf(&m_outputHead, count);
}
int PluginFactory::getCodecCount(int* count) {
    return countOf(&m_codecHead, count);
}
int PluginFactory::getDSPCount(int* count) {
    return countOf(&m_dspHead, count);
}

int PluginFactory::getOutput(int index, OutputDescription** description) {
    return getFrom(&m_outputHead, index, description);
}
int PluginFactory::getCodec(int index, CodecDescription** description) {
    return getFrom(&m_codecHead, index, description);
}
int PluginFactory::getDSP(int index, DSPDescription** description) {
    return getFrom(&m_dspHead, index, description);
}

// Removing an entry moves each later one of the same kind down by one, so indices held by a caller
// must be looked up again. An index with no entry returns the lookup's error and changes nothing.
int PluginFactory::unregister(int kind, int index) {
    int result;
    switch (kind) {
        case TONAL_PLUGINTYPE_OUTPUT: {
            OutputDescription* node;
            if ((result = getOutput(index, &node)) != TONAL_OK)
                return result;
            freeNode(node);
            return TONAL_OK;
        }
        case TONAL_PLUGINTYPE_CODEC: {
            CodecDescription* node;
            if ((result = getCodec(index, &node)) != TONAL_OK)
                return result;
            freeNode(node);
            return TONAL_OK;
        }
        case TONAL_PLUGINTYPE_DSP: {
            DSPDescription* node;
            if ((result = getDSP(index, &node)) != TONAL_OK)
                return result;
            // A library plug-in's parameter table came with its information record.
            if (node->pluginInfo && node->paramDesc)
                TONAL_Memory_Free(node->paramDesc);
            freeNode(node);
            return TONAL_OK;
        }
        default:
            return TONAL_ERR_INVALID_PARAM;
    }
}

int PluginFactory::release() {
    int count;
    // Entry 0 is removed until the count is zero, as the rest shift down after each removal. Going
    // through unregister also frees libraries and parameter tables.
    while (getCodecCount(&count) == TONAL_OK && count > 0)
        unregister(TONAL_PLUGINTYPE_CODEC, 0);
    while (getDSPCount(&count) == TONAL_OK && count > 0)
        unregister(TONAL_PLUGINTYPE_DSP, 0);
    while (getOutputCount(&count) == TONAL_OK && count > 0)
        unregister(TONAL_PLUGINTYPE_OUTPUT, 0);
    TONAL_Memory_Free(this);
    return TONAL_OK;
}

int PluginFactory::createOutput(const OutputDescription* description, Output** output) {
    if (!description || !output)
        return TONAL_ERR_INVALID_PARAM;
    void* memory;
    Output* object;
    if (description->outputType == TONAL_OUTPUTTYPE_OPENAL) {
        memory = TONAL_Memory_Calloc((unsigned int)sizeof(OutputOpenAL));
        object = memory ? new (memory) OutputOpenAL : nullptr;
    } else if (description->polled) {
        memory = TONAL_Memory_Calloc(maxSize<OutputPolled>(description->objectSize));
        object = memory ? new (memory) OutputPolled : nullptr;
    } else {
        memory = TONAL_Memory_Calloc(maxSize<Output>(description->objectSize));
        object = memory ? new (memory) Output : nullptr;
    }
    if (!object) {
        *output = nullptr;
        return TONAL_ERR_MEMORY;
    }
    copyDescription(&object->m_description, description);
    object->m_description.link.initNode();
    object->m_state.readFromMixer = Output::readFromMixer;
    object->m_system = m_system;
    *output = object;
    return TONAL_OK;
}

int PluginFactory::createCodec(const CodecDescription* description, Codec** codec) {
    if (!description || !codec)
        return TONAL_ERR_INVALID_PARAM;
    void* memory = TONAL_Memory_Calloc(maxSize<Codec>(description->objectSize));
    if (!memory) {
        *codec = nullptr;
        return TONAL_ERR_MEMORY;
    }
    Codec* object = new (memory) Codec;
    copyDescription(&object->m_description, description);
    object->m_description.link.initNode();
    object->m_codecType = (int)description->codecType;
    // The default goes into the codec's own copy; the registered record keeps its null.
    if (!object->m_description.getWaveFormat)
        object->m_description.getWaveFormat = codecDefaultGetWaveFormat;
    *codec = object;
    return TONAL_OK;
}

// Works in steps: obtain the unit, allocate from the description, attach plug-in information, then
// run the description's create callback. `*unit` is written only on success. When a step fails, a
// unit made here is freed, while one passed in stays with the caller.
int PluginFactory::createDSP(const DSPDescription* description, DSPI** unit) {
    if (!description || !unit)
        return TONAL_ERR_INVALID_PARAM;
    DSPI* dsp = *unit;
    const bool ours = !dsp;
    if (ours) {
        switch (description->category) {
            case TONAL_DSP_CATEGORY_FILTER:
                dsp = makeUnit<DSPFilter>(description->objectSize);
                break;
            case TONAL_DSP_CATEGORY_CODEC:
                dsp = makeUnit<DSPCodec>(description->objectSize);
                break;
            case TONAL_DSP_CATEGORY_SOUNDCARD:
                dsp = makeUnit<DSPSoundCard>(description->objectSize);
                break;
            case TONAL_DSP_CATEGORY_WAVETABLE:
                dsp = makeUnit<DSPWaveTable>(description->objectSize);
                break;
            case TONAL_DSP_CATEGORY_RESAMPLER:
                dsp = makeUnit<DSPResamplerUnit>(description->objectSize);
                break;
            case 1:
            case 2:
            case 3:
                return TONAL_ERR_FORMAT;
            default:
                return TONAL_ERR_INVALID_PARAM;
        }
        if (!dsp)
            return TONAL_ERR_MEMORY;
    }

    dsp->m_system = m_system;
    int result = dsp->allocate(description);
    if (result != TONAL_OK) {
        if (ours)
            freeUnit(dsp);
        return result;
    }
    if (!description->create) {
        *unit = dsp;
        return TONAL_OK;
    }
    if (description->pluginInfo) {
        if (*(const uint32_t*)description->pluginInfo == TONAL_DSP_VSTP_MAGIC) {
            dsp->m_vstInfo = description->pluginInfo;
            if (m_system) {
                // The node ties the unit into the system's plug-in list. Without a system there is
                // no list to join, so none is made.
                LinkedListNode* node = (LinkedListNode*)TONAL_Memory_Alloc(sizeof(LinkedListNode));
                if (!node) {
                    if (ours)
                        freeUnit(dsp);
                    return TONAL_ERR_MEMORY;
                }
                node->initNode();
                node->data = dsp;
                node->addBefore(&m_system->m_dspPluginList);
                dsp->m_periodicNode = node;
            }
        }
        // Only the first six characters count, so any name starting with WINAMP qualifies,
        // provided there is a `pluginInfo` to attach.
        if (strCompareN(description->name, "WINAMP", 6) == 0)
            dsp->m_winampInfo = description->pluginInfo;
    }
    // The callback receives only the state, so `instance` must point back at the unit before the
    // call.
    dsp->m_state.instance = dsp;
    result = description->create(&dsp->m_state);
    if (result != TONAL_OK) {
        if (ours)
            freeUnit(dsp);
        else if (dsp->m_periodicNode) {
            // The caller keeps its unit, so the list node added above is taken back by hand;
            // otherwise the system's list would go on holding a unit whose creation failed.
            dsp->m_periodicNode->removeNode();
            TONAL_Memory_Free(dsp->m_periodicNode);
            dsp->m_periodicNode = nullptr;
        }
        return result;
    }
    *unit = dsp;
    return TONAL_OK;
}

int getDefaultOutputType(int* type) {
    if (!type)
        return TONAL_ERR_INVALID_PARAM;
    *type = osWindowsMajorVersion() < 6 ? TONAL_OUTPUTTYPE_DSOUND : TONAL_OUTPUTTYPE_WASAPI;
    return TONAL_OK;
}

} // namespace Tonal
