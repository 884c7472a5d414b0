// DownloadTrack: progress of downloads as loading screens and indicators show it.
//
// The file client counts files and bytes since it started; the tracker turns them into
// one fraction in 1/4,096 steps that moves only forward while tracking: driven by the
// bytes received against an estimate of the bytes still to come, and never ahead of
// the share of files expanded (expansion faster than one file per 10 ms counts as
// instant and earns nothing, so a burst of files already present cannot jump it). It
// also gives the rate over the last eight samples, the files remaining, the phase and
// a change word that tells its users when to redraw.
//
// While tracking, the archive's automatic index write-back is off, so that a download
// of thousands of small files does not rewrite the index after each one; the tracker
// writes the pending changes every 5 seconds instead, and stopping turns the automatic
// write-back on again (which writes what is pending). Byte estimates are formed in 64
// bits: a whole-content download can have more than 4 GiB to come, and a fast link
// more than 4 MB within the samples' span.
#include "Game/Download/Download.h"
#include "Game/Download/DownloadLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Net/FileCli/FileCli.h"

#include <cstring>

namespace {

enum : uint32_t {
    TRACK_WAITING = 0x1,        // waiting for the request flagged DOWNLOAD_FLAG_TRACKED
    TRACK_LOADING_SCREEN = 0x2, // forbids low-priority requests
};

constexpr uint32_t EXPECTED_FILE_BYTES = 15360; // before any file has arrived
constexpr uint32_t AVERAGE_PULL_FILES = 32;     // files below which the average is pulled toward it
constexpr uint32_t SLACK_BYTES = 131072;        // added while files remain
constexpr uint32_t INSTANT_MS = 10;             // expansion faster than a file per 10 ms is instant
constexpr uint32_t WRITE_BACK_MS = 5000;
constexpr unsigned RING = 8;

struct Sample {
    uint32_t bytes;
    uint32_t time;
};

struct Tracker {
    bool active = false; // between track start and stop
    uint32_t flags = 0;
    FileCliProgress start = {};
    uint32_t lastBloat = 0;
    uint32_t lastEstimateMs = 0;
    uint32_t instant = 0;
    uint32_t counted = 0;
    uint32_t fraction = 0;
    uint32_t lastWriteBackMs = 0;
    Sample ring[RING] = {};
    unsigned newest = RING - 1;
    unsigned next = 0;
};
Tracker s_track;

uint32_t ClampU32(uint64_t value) {
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)value;
}

void SetWriteBackOff() {
    // Turning it off writes what is pending; there is nothing to write without an archive.
    if (DownloadArchiveGet())
        DownloadArchiveSetWriteBack(false);
}

// Step 5 of the report: takes a sample when bytes grew and returns the rate.
uint32_t SampleRate(uint32_t bytes, uint32_t now) {
    Tracker& t = s_track;
    if (bytes > t.ring[t.newest].bytes) {
        t.newest = t.next;
        t.next = (t.next + 1) % RING;
        t.ring[t.newest] = {bytes, now};
    }
    uint64_t byteSum = 0;
    uint64_t timeSum = 0;
    uint32_t pairs = 0;
    for (unsigned k = t.next; k != t.newest; k = (k + 1) % RING) {
        const Sample& from = t.ring[k];
        const Sample& to = t.ring[(k + 1) % RING];
        if (!from.bytes)
            continue;
        byteSum += to.bytes - from.bytes;
        timeSum += to.time - from.time;
        ++pairs;
    }
    if (pairs) {
        // A stall shows: once the newest sample is older than twice the average
        // interval, the time since counts.
        const uint64_t since = now - t.ring[t.newest].time;
        const uint64_t twiceAverage = 2 * timeSum / pairs;
        if (since > twiceAverage)
            timeSum += since - twiceAverage;
    }
    return timeSum ? ClampU32((byteSum * 1000 + timeSum / 2) / timeSum) : 0;
}

} // namespace

void DownloadTrackBegin(bool waitForRequest, bool loadingScreen) {
    Tracker& t = s_track;
    SetWriteBackOff();
    t.active = true;
    t.flags = (waitForRequest ? TRACK_WAITING : 0u) | (loadingScreen ? TRACK_LOADING_SCREEN : 0u);
    const DownloadFileCliProcs& fileCli = DownloadFileCli();
    fileCli.archiveUpdate();
    fileCli.getProgress(&t.start);
    const uint32_t now = ExeTimeGetMs();
    t.lastBloat = t.start.bloatIndex;
    t.lastEstimateMs = now;
    t.lastWriteBackMs = now;
    t.instant = t.counted = t.fraction = 0;
    memset(t.ring, 0, sizeof(t.ring));
    t.newest = RING - 1;
    t.next = 0;
}

void DownloadTrackEnd() {
    if (s_track.active && DownloadArchiveGet())
        DownloadArchiveSetWriteBack(true); // writes what is pending
    s_track.active = false;
    s_track.flags = 0;
}

bool ITrackIsLoadingScreenActive() {
    return (s_track.flags & TRACK_LOADING_SCREEN) != 0;
}

void DownloadTrackClearWaiting() {
    s_track.flags &= ~TRACK_WAITING;
}

uint32_t DownloadTrackEstimate(const FileCliProgress& p) {
    Tracker& t = s_track;
    const FileCliProgress& s = t.start;
    if ((t.flags & TRACK_WAITING) || p.countUnknown)
        return t.fraction;
    if (p.bloatIndex == p.totalFileCount)
        t.fraction = DOWNLOAD_FRACTION_ONE;
    if (t.fraction == DOWNLOAD_FRACTION_ONE)
        return t.fraction;

    // The expected size of a file still to come, from the files transferred so far.
    const uint32_t bytesSince = p.totalDataBytes - s.totalDataBytes;
    const uint32_t filesDone = (p.downloadIndex - p.skipIndex) - (s.downloadIndex - s.skipIndex);
    uint32_t average = EXPECTED_FILE_BYTES;
    if (filesDone) {
        average = (bytesSince - p.transferBytes) / filesDone;
        if (filesDone < AVERAGE_PULL_FILES)
            average = ((average - EXPECTED_FILE_BYTES) * filesDone + EXPECTED_FILE_BYTES * AVERAGE_PULL_FILES) >> 5;
    }
    const uint32_t inTransfer = p.downloadIndex != p.totalFileCount && p.transferTotal ? 1 : 0;
    ASSERTMSG(p.downloadIndex + inTransfer <= p.totalFileCount,
              "progress.downloadIndex + downloadingFile <= progress.totalFileCount");
    const uint32_t filesLeft =
        p.downloadIndex + inTransfer <= p.totalFileCount ? p.totalFileCount - inTransfer - p.downloadIndex : 0;
    int64_t remaining = (int64_t)filesLeft * average + (filesLeft ? SLACK_BYTES : 0) - (int64_t)p.transferBytes +
                        (int64_t)p.transferTotal;
    if (remaining < 0)
        remaining = 0;

    // Files expanded faster than one per 10 ms were already there: they earn nothing.
    const uint32_t now = ExeTimeGetMs();
    const uint32_t ticks = (now - t.lastEstimateMs) / INSTANT_MS;
    const uint32_t grew = p.bloatIndex - t.lastBloat;
    if (grew > ticks)
        t.instant += grew - ticks;
    t.lastBloat = p.bloatIndex;
    t.lastEstimateMs = now;
    const uint32_t bloatDone = p.bloatIndex - t.instant - s.bloatIndex;
    const uint32_t span = p.totalFileCount - p.bloatIndex + bloatDone;
    const uint32_t limit = span ? ((bloatDone + 1) * DOWNLOAD_FRACTION_ONE + span / 2) / span : DOWNLOAD_FRACTION_ONE;

    // Each step costs the bytes not yet turned into steps plus the remaining estimate,
    // spread over the steps left (rounded up).
    uint32_t f = t.fraction;
    while (f < DOWNLOAD_FRACTION_ONE - 1) {
        const uint32_t uncounted = bytesSince - t.counted;
        const uint64_t step = ((uint64_t)uncounted + (uint64_t)remaining + (DOWNLOAD_FRACTION_ONE - 2) - f) /
                              (DOWNLOAD_FRACTION_ONE - 1 - f);
        if (uncounted < step || f >= limit)
            break;
        t.counted += (uint32_t)step;
        ++f;
    }
    t.fraction = f;
    return f;
}

void DownloadTrackGetReport(uint32_t state, const FileCliProgress& p, DownloadTrackReport* report) {
    Tracker& t = s_track;
    DownloadTrackReport r = {};
    r.filesRemaining = -1;
    if (!DownloadIsEnabled()) {
        const bool waiting = (t.flags & TRACK_WAITING) != 0;
        r.percent = waiting ? 0 : 100;
        r.fraction = waiting ? 0 : DOWNLOAD_FRACTION_ONE;
        r.change = waiting ? 0 : 100;
        r.phase = DOWNLOAD_PHASE_COMPLETE;
        *report = r;
        return;
    }
    const uint32_t now = ExeTimeGetMs();
    // Only while tracking is the automatic write-back off; outside, it writes by itself.
    if (t.active && now - t.lastWriteBackMs >= WRITE_BACK_MS) {
        SetWriteBackOff();
        t.lastWriteBackMs = now;
    }
    r.fraction = DownloadTrackEstimate(p);
    r.percent = r.fraction * 100 >> 12;
    const uint32_t bytes = p.totalDataBytes - t.start.totalDataBytes;
    const uint32_t rate = SampleRate(bytes, now);
    switch (state) {
        case FILECLI_STATE_LOOKUP:
        case FILECLI_STATE_CONNECTING:
            r.phase = DOWNLOAD_PHASE_WAITING;
            break;
        case FILECLI_STATE_CONNECTED:
        case FILECLI_STATE_DONE:
            r.bytes = bytes;
            r.rate = rate;
            if (p.downloadIndex != p.totalFileCount)
                r.phase = DOWNLOAD_PHASE_DOWNLOADING;
            else if (p.bloatIndex != p.totalFileCount)
                r.phase = DOWNLOAD_PHASE_EXPANDING;
            else if (r.fraction == DOWNLOAD_FRACTION_ONE)
                r.phase = DOWNLOAD_PHASE_COMPLETE;
            else
                r.phase = DOWNLOAD_PHASE_WAITING;
            r.filesRemaining =
                (t.flags & TRACK_WAITING) || p.countUnknown ? -1 : (int32_t)(p.totalFileCount - p.bloatIndex);
            break;
        case FILECLI_STATE_CONNECT_FAILURE:
            r.phase = DOWNLOAD_PHASE_FAILED;
            break;
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'state'");
            break;
    }
    r.change =
        r.phase * 0x400000u + ((r.fraction * 819200u) & 0xFE000000u) + r.bytes + r.rate + (uint32_t)r.filesRemaining;
    *report = r;
}

uint32_t DownloadTrackBytesSinceStart(uint32_t state, const FileCliProgress& p) {
    if (state != FILECLI_STATE_CONNECTED && state != FILECLI_STATE_DONE)
        return 0;
    return p.totalDataBytes - s_track.start.totalDataBytes;
}

void DownloadTrackReset() {
    s_track = Tracker{};
}
