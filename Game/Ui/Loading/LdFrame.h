// LdFrame: the loading screen that covers the client area while the client travels to
// a map: a picture of the map (or a still of the view being left), the map's name, a
// download progress bar with its figures, the game server's address and a band along
// the bottom; it fades out when the world is ready. One exists at a time.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The create record: map id, snapshot flag (re-entering the loaded map), expect-files flag.
struct LdCreateRecord {
    uint32_t mapId;
    uint32_t snapshot;
    uint32_t expectFiles;
};

enum : int32_t {
    LD_CHILD_BANNER = 0,
    LD_CHILD_SERVER_IP = 1,
    LD_CHILD_BAR = 2,
    LD_CHILD_MAP_NAME = 3,
    LD_CHILD_STATE_TEXT = 4,
    LD_CHILD_FILES_TEXT = 5,
    LD_CHILD_BACKGROUND = 6,
    LD_CHILD_EXTRA = 7, // never created here
    LD_CHILD_BAND = 8,
};

constexpr uint32_t LD_MSG_FADE_OUT = 70;
constexpr unsigned LD_LOADING_PICTURES = 27;
constexpr uint32_t LD_SNAPSHOT_SKIP_MAP = 855; // never pictured from the current view
constexpr uint32_t LD_BANNER_FILE = 205453;

extern const uint32_t s_loadingPictures[LD_LOADING_PICTURES];

int32_t LdFrameProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t LdBandProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The archive file of a map's loading picture (entry 0 for an index of 0 or past the table).
uint32_t LdPictureFileOf(uint32_t pictureIndex);
// A captured back buffer's size raised to powers of two and capped at 1024.
void LdSnapshotDims(uint32_t width, uint32_t height, uint32_t out[2]);

// What the last background was built from (tests): 0 none, 1 a picture, 2 a snapshot.
struct LdBackgroundInfo {
    uint32_t kind;
    uint32_t fileId;        // the picture's archive file
    uint32_t texDims[2];    // the snapshot texture's size
};
const LdBackgroundInfo* LdGetBackgroundInfo();

// ---- seams (tests) ------------------------------------------------------------------------
// The download figures and the game server's address as the screen reads them (null
// entries: the downloader's and the mission client's own).
struct LdFrameSeams {
    void (*getProgress)(uint32_t* change, uint32_t* percent, uint32_t* fraction, uint32_t* state, uint32_t* bytes,
                        uint32_t* rate, int32_t* filesRemaining);
    void (*getServerAddress)(uint8_t out[24]);
};
void LdFrameSetSeams(const LdFrameSeams* seams); // null: the defaults
