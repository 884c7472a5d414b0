// Random: the per-context random generator and the seedable generator object.
//
// The generator of the calling thread's property context (slot 0) is a pair of
// multiply-with-carry generators on 16-bit digits; each event context has its own,
// so a recorded or replayed context sees exactly the numbers of its recording. The
// default context holds one static generator from start-up on. The seed object is
// a separate reproducible sequence (a Lehmer step with its own sign handling)
// for code that needs its own. The C runtime generator is the classic per-thread
// linear congruential one that clouds and lightning were tuned with; the C library
// here steps differently, so effects never call rand.
#pragma once

#include <cstdint>

// Slot 0 state.
struct RandomContext {
    uint32_t seedW, seedZ;
    uint32_t stateW, stateZ;
};

struct RandomSeed {
    uint32_t initialSeed;
    uint32_t value;
};

constexpr uint32_t RANDOM_DEFAULT_SEED_W = 0x1F123BB5;
constexpr uint32_t RANDOM_DEFAULT_SEED_Z = 0x159A55E5;
constexpr uint32_t RANDOM_DEFAULT_OBJECT_SEED = 123459876;

// Start-up step: registers slot 0's procedures and gives the default context its
// static generator.
void RandomStartup();

// The current context's generator ("context" when it has none).
uint32_t RandomGet();
float RandomGetFloat();                      // [0, 1)
float RandomGetRange(float low, float high); // low + f × (high - low)
// low + (value mod (high - low)) in unsigned arithmetic; high must exceed low.
int RandomGetRangeInt(int low, int high);
// A zero seed takes its default; the states restart at the seeds.
void RandomSetSeeds(uint32_t seedW, uint32_t seedZ);

// Seed object. Seed 0 means RANDOM_DEFAULT_OBJECT_SEED.
void RandomSeedInit(RandomSeed* object, uint32_t seed);
uint32_t RandomSeedNext(RandomSeed* object);                // 1 to 2^31 - 1
float RandomSeedNextFloat(RandomSeed* object);              // [0, 1)
int RandomSeedRange(RandomSeed* object, int low, int high); // both ends included

// C runtime generator, one state per thread, starting from seed 1 on every thread:
// state = state x 214013 + 2531011 (mod 2^32), result bits 16 to 30 (0 to 32767).
constexpr int RANDOM_CRT_MAX = 32767;
void RandomCrtSetSeed(uint32_t seed); // the calling thread's state
int RandomCrtGet();
