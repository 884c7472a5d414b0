// tonal_profile: the profiler served over a socket, and the CPU usage meters.
//
// A system initialised with flag 0x20 starts the one profiler of the process:
// it listens on a TCP port (9264 unless set), takes in viewers, and on the
// system's updates sends each viewer the packets it subscribed to: the
// system's CPU figures (type 3) and a snapshot of the DSP network (type 1).
// The last profiling system's close releases it.
//
// Packets are little-endian, written and read field by field: a 12-byte
// header {size, time stamp (ms since the profiler started), type, subtype, 0,
// 0}, then the body. A viewer's request is a packet of type 0 and subtype 0
// whose body is {type, subtype, interval ms (32 bits)}. Viewers are outside
// peers: a request of impossible size, one that stops part-way, or any failed
// send only marks that viewer dead; the system update never fails for one.
//
// The CPU usage meter measures one activity on the OS layer's nanosecond
// clock: the time between start and stop (less what was paused) against the
// period between stops, smoothed.
#pragma once

#include "External/Src/Tonal/src/tonal_linkedlist.h"

#include <atomic>
#include <stdint.h>

namespace Tonal {

class SystemI;
struct CriticalSection;

constexpr unsigned short TONAL_PROFILE_DEFAULT_PORT = 9264;
constexpr unsigned int TONAL_PROFILE_HEADER = 12;
constexpr unsigned int TONAL_PROFILE_DSP_RECORD = 45;
constexpr unsigned int TONAL_PROFILE_CPU_PACKET = 24;
constexpr unsigned int TONAL_PROFILE_REQUEST_BODY = 6;
constexpr unsigned int TONAL_PROFILE_BUFFER_STEP = 16384;
constexpr int TONAL_PROFILE_SUBSCRIPTIONS = 32;
constexpr uint32_t TONAL_PROFILE_POLL_MS = 50;
// A request that would block part-way is retried every millisecond this many
// times, then its viewer is given up.
constexpr int TONAL_PROFILE_REQUEST_RETRIES = 1000;
// The smoothing the system's meters stop with (percent).
constexpr float TONAL_CPU_SMOOTHING = 95.0f;

enum ProfilePacketType : uint8_t {
    TONAL_PROFILE_REQUEST = 0,
    TONAL_PROFILE_DSP = 1,
    TONAL_PROFILE_CPU = 3,
};

class CPUMeter {
public:
    void start();
    // pause(true) and pause(false) nest: only the outermost pair's span is excluded.
    void pause(bool pause);
    // 37 for a null out.
    int getUsage(float* percent) const;
    void stop(float smoothing);

    uint64_t m_start = 0;
    uint64_t m_previousEnd = 0;
    uint64_t m_pauseStart = 0;
    uint64_t m_pauseEnd = 0;
    std::atomic<float> m_usage{0.0f};
    float m_smoothedPeriod = 0.0f;
    uint64_t m_excluded = 0;
    int m_pauseNesting = 0;
    bool m_running = false;
};

// A producer of one packet type, updated by the profiler every `m_interval`
// ms (0: every poll).
class ProfileModule {
public:
    virtual ~ProfileModule() {}
    virtual int init() { return 0; }
    virtual int release() { return 0; }
    virtual int update(SystemI* system, uint32_t elapsed) = 0;

    LinkedListNode m_node; // data = this module
    uint32_t m_interval = 0;
    uint32_t m_accumulated = 0;
};

struct ProfileSubscription {
    uint8_t type; // 255: free
    uint8_t subtype;
    uint32_t interval;
    uint32_t lastStamp;
};

struct ProfileViewer {
    LinkedListNode m_node; // data = this viewer
    uint32_t m_flags;      // bit 0: dead
    int m_socket;
    unsigned char* m_buffer;
    unsigned int m_readPosition;
    unsigned int m_writePosition;
    unsigned int m_capacity;
    ProfileSubscription m_subscriptions[TONAL_PROFILE_SUBSCRIPTIONS];
};

class Profile {
public:
    // The process's profiler on `port` (0: 9264): listening, its lock and its
    // start time. 51 when the port cannot be listened on.
    static int create(unsigned short port, Profile** out);
    // Closes every socket, frees the viewers and releases the modules left.
    int release();

    // Called by the system update with the milliseconds since the last one.
    int update(SystemI* system, uint32_t elapsed);
    // Stamps `packet` (its size in its header) and queues it for every viewer
    // subscribed to its type and subtype whose interval has passed; 53 when a
    // viewer's full buffer would block, 42 when a buffer cannot grow.
    int send(unsigned char* packet);
    int registerModule(ProfileModule* module);
    int unregisterModule(ProfileModule* module);
    // Reads the requests waiting on a viewer's socket (see above).
    static void readRequests(ProfileViewer* viewer);
    // Applies one viewer request to the subscription table.
    static void subscribe(ProfileViewer* viewer, uint8_t type, uint8_t subtype, uint32_t interval);

    int m_listenSocket = -1;
    LinkedListNode m_viewerHead;
    LinkedListNode m_moduleHead;
    CriticalSection* m_lock = nullptr;
    uint32_t m_accumulated = 0;
    uint32_t m_startTime = 0;

private:
    int accept();
    int flush(ProfileViewer* viewer);
    static void freeViewer(ProfileViewer* viewer);
};

// The system's side: the profiler and its CPU and DSP modules started for a
// system initialised with flag 0x20 (made on the first start), updated, and
// released with the last such system's stop.
int profileStart(unsigned short port);
int profileStop();
int profileUpdate(SystemI* system, uint32_t elapsed);
// The process's profiler, or null.
Profile* profileGet();

} // namespace Tonal
