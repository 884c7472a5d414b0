// Random: slot 0's generator, its create and destroy procedures, the seed object
// and the C runtime generator.
//
// Each generator belongs to the property context of the thread that runs it; no
// locks. The static generator of the default context is never freed.
#include "Base/Rtl/Random.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Prop.h"

#include <bit>

namespace {

thread_local uint32_t t_crtState = 1;

RandomContext s_defaultRandom = {RANDOM_DEFAULT_SEED_W, RANDOM_DEFAULT_SEED_Z, RANDOM_DEFAULT_SEED_W,
                                 RANDOM_DEFAULT_SEED_Z};

void* RandomCreate() {
    RandomContext* context = (RandomContext*)MEM_ALLOC(sizeof(RandomContext), 0);
    *context = {RANDOM_DEFAULT_SEED_W, RANDOM_DEFAULT_SEED_Z, RANDOM_DEFAULT_SEED_W, RANDOM_DEFAULT_SEED_Z};
    return context;
}

void RandomDestroy(void* state) {
    if (state != &s_defaultRandom)
        MemFree(state);
}

RandomContext* GetContext() {
    RandomContext* context = (RandomContext*)PropContextGetSlot(PROP_SLOT_RANDOM);
    ASSERT(context);
    return context;
}

uint32_t Step(RandomContext* context) {
    uint32_t z = (context->stateZ & 0xFFFF) * 36969u + (context->stateZ >> 16);
    if (!z)
        z = RANDOM_DEFAULT_SEED_Z;
    uint32_t w = (context->stateW & 0xFFFF) * 18000u + (context->stateW >> 16);
    if (!w)
        w = RANDOM_DEFAULT_SEED_W;
    context->stateZ = z;
    context->stateW = w;
    return (z << 16) + w;
}

} // namespace

void RandomStartup() {
    PropSetCreateProc(PROP_SLOT_RANDOM, RandomCreate);
    PropSetDestroyProc(PROP_SLOT_RANDOM, RandomDestroy);
    // The default context is the one in effect during start-up.
    if (PropIsDefault() && !PropContextGetSlot(PROP_SLOT_RANDOM))
        PropContextSetSlot(PROP_SLOT_RANDOM, &s_defaultRandom);
}

uint32_t RandomGet() {
    RandomContext* context = GetContext();
    return context ? Step(context) : 0;
}

float RandomGetFloat() {
    // 0x0.FFFFFFp-32: the largest value, rounded up to 2^32 as a float, still maps
    // below 1.
    constexpr float kScale = 0x0.FFFFFFp-32f;
    return (float)RandomGet() * kScale;
}

float RandomGetRange(float low, float high) {
    return low + RandomGetFloat() * (high - low);
}

int RandomGetRangeInt(int low, int high) {
    ASSERT(high > low);
    if (high <= low)
        return low;
    uint32_t span = (uint32_t)high - (uint32_t)low;
    return (int)((uint32_t)low + RandomGet() % span);
}

void RandomSetSeeds(uint32_t seedW, uint32_t seedZ) {
    RandomContext* context = GetContext();
    if (!context)
        return;
    context->seedW = context->stateW = seedW ? seedW : RANDOM_DEFAULT_SEED_W;
    context->seedZ = context->stateZ = seedZ ? seedZ : RANDOM_DEFAULT_SEED_Z;
}

void RandomSeedInit(RandomSeed* object, uint32_t seed) {
    if (!seed)
        seed = RANDOM_DEFAULT_OBJECT_SEED;
    object->initialSeed = object->value = seed;
}

uint32_t RandomSeedNext(RandomSeed* object) {
    // 48271 × x mod (2^31 - 1) by Schrage's split, except that a negative
    // intermediate gets 2^31 (its sign bit cleared) rather than 2^31 - 1 added.
    // Recorded sequences depend on this exact step.
    uint32_t x = object->value;
    uint32_t q = x / 44488u;
    uint32_t next = 48271u * x - q * 0x7FFFFFFFu;
    next &= 0x7FFFFFFFu;
    if (!next)
        next = RANDOM_DEFAULT_OBJECT_SEED;
    object->value = next;
    return next;
}

float RandomSeedNextFloat(RandomSeed* object) {
    float f = (float)RandomSeedNext(object) * 0x1p-31f;
    // Values within 64 of 2^31 round up to 2^31 as floats and would give 1.0.
    return f < 1.0f ? f : std::bit_cast<float>(0x3F7FFFFFu);
}

int RandomSeedRange(RandomSeed* object, int low, int high) {
    ASSERT(high >= low);
    if (high < low)
        return low;
    uint32_t span = (uint32_t)high - (uint32_t)low + 1u;
    uint32_t next = RandomSeedNext(object);
    // A span of 2^32 (the whole int range) wraps to 0: every value is in range.
    return (int)((uint32_t)low + (span ? next % span : next));
}

void RandomCrtSetSeed(uint32_t seed) {
    t_crtState = seed;
}

int RandomCrtGet() {
    t_crtState = t_crtState * 214013u + 2531011u;
    return (int)((t_crtState >> 16) & 0x7FFF);
}
