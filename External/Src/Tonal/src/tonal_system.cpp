// tonal_system: the flat entry points (see tonal_system.h) and the creation of
// system objects.
//
// At most 15 systems live at once, each with the lowest free index 1...15;
// a sixteenth creation gives 42 and leaves the out argument null, so a caller
// never holds the address of an object that was freed.
#include "External/Src/Tonal/src/tonal_system.h"

#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <new>

using namespace Tonal;

// Creates a system in the engine's own memory, gives it an index and links it into the
// process-wide list, which the other system calls consult through CHECK_SYSTEM before they
// forward. Sounds take a lighter path, with a null test and, for lock and unlock, a test of the
// open state. Channel calls first turn a 32-bit handle into an object through ChannelI::validate.
// Creation therefore has to come first, and a system handle stops working once its release has
// taken the object off the list.
int TONAL_System_Create(TONAL_SYSTEM** system) {
    if (!system)
        return TONAL_ERR_INVALID_PARAM;
    *system = nullptr;
    void* memory = TONAL_Memory_Calloc(sizeof(SystemI));
    if (!memory)
        return TONAL_ERR_MEMORY;
    // The object is built before an index is known but is not linked yet, so a failure below only
    // has to destroy it and free its memory.
    SystemI* created = new (memory) SystemI;
    // Sized so that an index is its own subscript; entry 0 stays unused because indexes start at
    // 1.
    bool used[16] = {};
    LinkedListNode* head = systemList();
    // The list is circular, so the walk ends on returning to the sentinel, whose data is never
    // read as a system.
    for (LinkedListNode* n = head->next; n != head; n = n->next) {
        const int index = ((SystemI*)n->data)->m_index;
        // The range test keeps an unexpected index from writing outside the array.
        if (index > 0 && index < 16)
            used[index] = true;
    }
    int index = 1;
    // With systems 1, 2 and 4 alive this stops at 3; with 1 to 15 alive it runs on to 16, which
    // means no index is left. The bound is tested first, so used[16] is never read.
    while (index < 16 && used[index])
        ++index;
    if (index == 16) {
        // Placement new needs the destructor called by hand before the memory goes back to the
        // engine's manager.
        created->~SystemI();
        TONAL_Memory_Free(memory);
        return TONAL_ERR_MEMORY;
    }
    // The index is set before the node is linked, so a system found on the list already has the
    // number that later creations must avoid.
    created->m_index = index;
    created->m_node.addAfter(head);
    *system = created;
    return TONAL_OK;
}

// Returns from the enclosing function when the check fails, so it fits only functions that return
// a result code and must stand before the first use of the pointer. The do/while form makes it one
// statement that takes a semicolon.
#define CHECK_SYSTEM(s)                                                                                                \
    do {                                                                                                               \
        if (!systemIsValid(s))                                                                                         \
            return TONAL_ERR_INVALID_HANDLE;                                                                           \
    } while (0)

// The object unlinks and frees itself here, so the caller must not use the pointer afterwards.
int TONAL_System_Release(TONAL_SYSTEM* system) {
    CHECK_SYSTEM(system);
    return system->release();
}

int TONAL_System_SetOutput(TONAL_SYSTEM* system, int outputType) {
    CHECK_SYSTEM(system);
    return system->setOutput(outputType);
}

int TONAL_System_GetNumDrivers(TONAL_SYSTEM* system, int* count) {
    CHECK_SYSTEM(system);
    return system->getNumDrivers(count);
}

int TONAL_System_GetDriverInfo(TONAL_SYSTEM* system, int id, char* name, int nameLength, void* guid) {
    CHECK_SYSTEM(system);
    return system->getDriverInfo(id, name, nameLength, guid);
}

int TONAL_System_GetDriverCaps(TONAL_SYSTEM* system, int id, unsigned int* caps, int* minRate, int* maxRate,
                               int* speakerMode) {
    CHECK_SYSTEM(system);
    return system->getDriverCaps(id, caps, minRate, maxRate, speakerMode);
}

// As in the other system queries, a failed handle check returns before the output argument is
// touched, so the caller's old value stays in it.
int TONAL_System_GetDriver(TONAL_SYSTEM* system, int* driver) {
    CHECK_SYSTEM(system);
    return system->getDriver(driver);
}

int TONAL_System_SetSoftwareChannels(TONAL_SYSTEM* system, int count) {
    CHECK_SYSTEM(system);
    return system->setSoftwareChannels(count);
}

int TONAL_System_SetDSPBufferSize(TONAL_SYSTEM* system, unsigned int length, int count) {
    CHECK_SYSTEM(system);
    return system->setDSPBufferSize(length, count);
}

int TONAL_System_SetSpeakerMode(TONAL_SYSTEM* system, int speakerMode) {
    CHECK_SYSTEM(system);
    return system->setSpeakerMode(speakerMode);
}

int TONAL_System_Init(TONAL_SYSTEM* system, int maxChannels, unsigned int flags, void* driverData) {
    CHECK_SYSTEM(system);
    return system->init(maxChannels, flags, driverData);
}

int TONAL_System_Update(TONAL_SYSTEM* system) {
    CHECK_SYSTEM(system);
    return system->update();
}

int TONAL_System_Set3DSettings(TONAL_SYSTEM* system, float dopplerScale, float distanceFactor, float rolloffScale) {
    CHECK_SYSTEM(system);
    return system->set3DSettings(dopplerScale, distanceFactor, rolloffScale);
}

int TONAL_System_Set3DListenerAttributes(TONAL_SYSTEM* system, int listener, const float* position,
                                         const float* velocity, const float* forward, const float* up) {
    CHECK_SYSTEM(system);
    return system->set3DListenerAttributes(listener, position, velocity, forward, up);
}

int TONAL_System_GetHardwareChannels(TONAL_SYSTEM* system, int* hw2D, int* hw3D, int* total) {
    CHECK_SYSTEM(system);
    return system->getHardwareChannels(hw2D, hw3D, total);
}

// The sound argument is not cleared here when the system check fails; only createSound itself
// deals with it.
int TONAL_System_CreateSound(TONAL_SYSTEM* system, const char* nameOrData, unsigned int mode, void* exInfo,
                             TONAL_SOUND** sound) {
    CHECK_SYSTEM(system);
    return system->createSound(nameOrData, mode, exInfo, sound);
}

// The channel argument can be an input too: with TONAL_CHANNEL_REUSE playSound reads the handle in
// it, so it must not be cleared on the way in.
int TONAL_System_PlaySound(TONAL_SYSTEM* system, int channelIndex, TONAL_SOUND* sound, bool paused,
                           TONAL_CHANNEL* channel) {
    CHECK_SYSTEM(system);
    return system->playSound(channelIndex, sound, paused, channel);
}

int TONAL_System_GetChannel(TONAL_SYSTEM* system, int channelIndex, TONAL_CHANNEL* channel) {
    CHECK_SYSTEM(system);
    return system->getChannel(channelIndex, channel);
}

// ---- sounds -----------------------------------------------------------------------------------

int TONAL_Sound_Release(TONAL_SOUND* sound) {
    if (!sound)
        return TONAL_ERR_INVALID_HANDLE;
    return sound->release(true);
}

int TONAL_Sound_Lock(TONAL_SOUND* sound, unsigned int offset, unsigned int length, void** ptr1, void** ptr2,
                     unsigned int* len1, unsigned int* len2) {
    // All four outputs are cleared before the checks, so an early return leaves null pointers and
    // zero lengths. Each may be null as far as this function is concerned.
    if (ptr1)
        *ptr1 = nullptr;
    if (ptr2)
        *ptr2 = nullptr;
    if (len1)
        *len1 = 0;
    if (len2)
        *len2 = 0;
    if (!sound)
        return TONAL_ERR_INVALID_HANDLE;
    // A sound created without blocking may still be in the loader's hands, so its data is refused
    // until the open state is ready. The null test has to come first because this reads the
    // object.
    if (sound->m_openState.load() != TONAL_OPENSTATE_READY)
        return TONAL_ERR_NOT_READY;
    return sound->lock(offset, length, ptr1, ptr2, len1, len2);
}

// Pairs with a successful lock: a split sample keeps the system's sound lock from lock to unlock,
// so leaving this call out would keep that lock held.
int TONAL_Sound_Unlock(TONAL_SOUND* sound, void* ptr1, void* ptr2, unsigned int len1, unsigned int len2) {
    if (!sound)
        return TONAL_ERR_INVALID_HANDLE;
    if (sound->m_openState.load() != TONAL_OPENSTATE_READY)
        return TONAL_ERR_NOT_READY;
    return sound->unlock(ptr1, ptr2, len1, len2);
}

// ---- channels -----------------------------------------------------------------------------

#define CHECK_CHANNEL(handle, out)                                                                                     \
    ChannelI* out = nullptr;                                                                                           \
    do {                                                                                                               \
        int check = ChannelI::validate((handle), &out);                                                                \
        if (check != TONAL_OK)                                                                                         \
            return check;                                                                                              \
    } while (0)

// CHECK_CHANNEL declares c and returns the handle check's own code on failure, so c is usable on
// the lines after it.
int TONAL_Channel_Stop(TONAL_CHANNEL channel) {
    CHECK_CHANNEL(channel, c);
    return c->stop();
}

int TONAL_Channel_SetPaused(TONAL_CHANNEL channel, bool paused) {
    CHECK_CHANNEL(channel, c);
    // A handle can pass the check while its channel has no real channel behind it; that case is
    // answered as an invalid handle. Volume and frequency do the same.
    return c->m_realChannel ? c->setPaused(paused) : TONAL_ERR_INVALID_HANDLE;
}

int TONAL_Channel_SetVolume(TONAL_CHANNEL channel, float volume) {
    CHECK_CHANNEL(channel, c);
    return c->m_realChannel ? c->setVolume(volume, false) : TONAL_ERR_INVALID_HANDLE;
}

int TONAL_Channel_SetFrequency(TONAL_CHANNEL channel, float frequency) {
    CHECK_CHANNEL(channel, c);
    return c->m_realChannel ? c->setFrequency(frequency) : TONAL_ERR_INVALID_HANDLE;
}

int TONAL_Channel_SetPan(TONAL_CHANNEL channel, float pan) {
    CHECK_CHANNEL(channel, c);
    // Forwarded without the m_realChannel test made by the three setters above, so that state is
    // left to the object.
    return c->setPan(pan, true);
}

int TONAL_Channel_GetPosition(TONAL_CHANNEL channel, unsigned int* position, int timeUnit) {
    // Cleared ahead of CHECK_CHANNEL, which may return at once.
    if (position)
        *position = 0;
    CHECK_CHANNEL(channel, c);
    return c->getPosition(position, timeUnit);
}

int TONAL_Channel_Set3DAttributes(TONAL_CHANNEL channel, const float* position, const float* velocity) {
    CHECK_CHANNEL(channel, c);
    return c->set3DAttributes(position, velocity);
}

int TONAL_Channel_Set3DMinMaxDistance(TONAL_CHANNEL channel, float minDistance, float maxDistance) {
    CHECK_CHANNEL(channel, c);
    return c->set3DMinMaxDistance(minDistance, maxDistance);
}

int TONAL_Channel_IsPlaying(TONAL_CHANNEL channel, bool* playing) {
    if (playing)
        *playing = false;
    CHECK_CHANNEL(channel, c);
    return c->isPlaying(playing);
}

int TONAL_Channel_SetLoopCount(TONAL_CHANNEL channel, int count) {
    CHECK_CHANNEL(channel, c);
    return c->setLoopCount(count);
}
