// BkLocal: the book window's insides shared by its files (and open to its tests): the
// page flipper, the hit areas of the open book and the sheet layout rule.
#pragma once

#include "Game/Ui/Game/Book/Book.h"

#include <cstdint>

constexpr float BOOK_WIDTH = 512.0f;
constexpr float BOOK_HEIGHT = 450.0f;
constexpr float BOOK_HALF = 256.0f;
constexpr uint32_t PAGE_ELEMENTS = 6;
constexpr uint32_t FLIP_SIDE_LEFT = 0;  // a left page turned over to the right
constexpr uint32_t FLIP_SIDE_RIGHT = 1; // a right page turned over to the left
constexpr uint32_t FLIP_SIDE_NONE = 2;
constexpr uint32_t FLIP_FLAG_TURN_SOUNDS = 0x1;
constexpr uint32_t FLIP_QUICK_MS = 1000;

inline float MathClampF(float value, float min, float max) {
    return max < value ? max : value < min ? min : value;
}

// The page element under a point in book coordinates (x right, y down from the top).
uint32_t BkBookHitTest(float x, float y);

// The turning of pages: where the turning spread lies and which pages it moves between.
class CPageFlipper {
public:
    float smoothTime = 0.15f;
    float position = 0.0f;
    float target = 0.0f;
    float velocity = 0.0f;
    uint32_t flags = 0;
    uint32_t side = FLIP_SIDE_NONE;
    uint32_t element = PAGE_ELEMENTS;
    float pressPoint[2] = {0, 0};
    uint32_t pressTime = 0;
    int32_t backPage = -1;
    int32_t m_pageCount = 0;
    int32_t m_pageFront = -1;
    int32_t m_pageTarget = -1;

    // A press at a book point (x, y down); false when it starts no drag.
    bool Press(float x, float y, uint32_t nowMs);
    // The pointer moved with the left button held during a drag.
    void Drag(float x);
    void Release(float x, float y, uint32_t nowMs);
    void Step(float dt);
    void GoToPage(int32_t pageIndex, bool immediate);
    void TurnToPage(int32_t pageIndex);
    void Rest(int32_t pageIndex); // at rest on a page, as an immediate go-to
    bool AtRest() const { return m_pageTarget == m_pageFront && element == PAGE_ELEMENTS && position == target; }
};

// Where a sheet's halves and strips go for a layout record.
struct BkSheetPlacement {
    bool halvesShown;  // false: side 2 of a turning sheet hides everything
    bool leftShown, rightShown;
    float leftX, rightX, width, rightScroll;
    bool stripsShown;
    float stripWidth, opacity;
    float strip0X, strip1X;
    uint32_t mirror;
};
BkSheetPlacement BkSheetPlace(const BkSheetLayoutMsg& layout);

// The open flipping book's flipper (null when none is open).
CPageFlipper* BkBookGetFlipper();
// The procedure of the contents halves a sheet shows on page 0 (null: BkTocProc again).
void BkSheetSetContentsProc(FrameProc proc);

// Message 52 of a class with a fixed size: the answer, 1 when given, 0 to pass it on.
inline int32_t BkAnswerSize(void* msg, FrameVec2 dims) {
    const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
    if (!calc || !calc->answer)
        return 0;
    *calc->answer = dims;
    return 1;
}

// Places a shown child in the margins (and takes its room out of them); a missing or
// hidden child takes none.
inline void BkPlaceChild(uint32_t frameId, int32_t code, uint32_t flags, FrameRect* margins,
                         FrameMarginsParams* params = nullptr) {
    const uint32_t child = FrameGetChild(frameId, code);
    if (!child || !FrameIsShown(child))
        return;
    FrameMarginsParams none = {};
    FrameSetMargins(child, flags, margins, params ? params : &none);
}

// Plays an interface sound by file id (through the sources).
void BkPlayUiSound(uint32_t fileId);
// Logs a fault of the book's data (server values) with the module's name.
void BkLogBad(const char* format, ...);
