// GmPopupLocal: the queue's side of the view's short-lived popups (hints, notification
// texts, unlock blurbs), shared by their files: a popup fades in over a second when it
// starts, runs timer 0 for as long as it stays, and on that timer or when its queue
// withdraws it fades out over a second and is destroyed when the fade ends.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Ui/UiFrameQueue.h"

#include <cstdint>

constexpr uint32_t GM_POPUP_TIMER = 0;
constexpr float GM_POPUP_FADE_SECONDS = 1.0f;

// Fades in from where it is and stays seconds (timer 0 restarted).
inline void GmPopupShow(uint32_t frameId, float seconds) {
    FrameKillTimer(frameId, GM_POPUP_TIMER);
    FrameFadeOpacity(frameId, FrameGetOpacity(frameId), 1, GM_POPUP_FADE_SECONDS, 0);
    FrameSetTimer(frameId, GM_POPUP_TIMER, seconds);
}
// Fades out; the end of the fade destroys it.
inline void GmPopupFadeOut(uint32_t frameId) {
    FrameKillTimer(frameId, GM_POPUP_TIMER);
    FrameFadeOpacity(frameId, 1, 0, GM_POPUP_FADE_SECONDS, FRAME_FADE_DESTROY);
}
// Timer 0: its time is up; it fades out and its queue moves on.
inline void GmPopupTimeUp(uint32_t frameId) {
    GmPopupFadeOut(frameId);
    FrameNotifyParent(frameId, UI_FRAME_QUEUE_NOTIFY_LEAVE, nullptr, nullptr);
}
// The queue withdraws it: it stays shown while it fades out.
inline void GmPopupWithdrawn(uint32_t frameId, void* result) {
    if (result)
        *(uint32_t*)result = 0;
    GmPopupFadeOut(frameId);
}
// A popup with nothing to show, made active: out of line at once, and gone.
inline void GmPopupEndUnshown(uint32_t frameId) {
    FrameNotifyParent(frameId, UI_FRAME_QUEUE_NOTIFY_LEAVE, nullptr, nullptr);
    FrameDestroy(frameId);
}
// Whether its queue shows it now.
inline bool GmPopupIsActive(uint32_t frameId) {
    uint32_t active = 0;
    FrameNotifyParent(frameId, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE, nullptr, &active);
    return active != 0;
}
