// CrAppearancePick: the appearance pickers of character creation (state 3) and their
// cells. A picker is a grid of up to sixteen small character dolls, one per choice of
// its property, each showing the current look with that choice; clicking a doll or
// moving with the direction keys writes the choice into the creation context.
//
// What it guarantees: the cells and the keys cover min(choice count, 16) choices, the
// cells that exist, so the selection frame always stands on a cell, and a picker
// without choices ignores the keys. A change of another property refreshes the dolls
// one per 0.03125 s (so the dolls are not all rebuilt in one frame); a change of the
// picker's own property only moves the selection, and the height, which no cell shows,
// refreshes nothing. A sex or profession change while the picker is inactive rebuilds
// its cells when it next becomes active. A cell's fade reversed midway goes on from the
// opacity it had reached.
#include "Game/Ui/Game/CharCreate/CharCreate.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Ui/Controls/UiCtlAnimSelection.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Ui.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The layout numbers belong together. A resting cell of 68 in steps of 73 leaves a gap of 5. A
// grown cell is 78.2, which is 68 + 2 * 5.1, so shifting it by the offset of 5.1 keeps it centred
// on its resting square. Change one of these and the others must follow.
constexpr float kPickStep = 73;
constexpr float kPickLeft = 8;
constexpr float kPickTop = 23;
constexpr float kPickWidth = 308;
constexpr float kPickExtraHeight = 27;
constexpr float kCellSize = 68;
constexpr float kCellGrown = 78.2f;
constexpr float kCellOffset = 5.1f;
constexpr float kCellSmoothTime = 0.075f;
constexpr float kCellFadeSeconds = 0.5f;
constexpr float kCellFadeStep = 0.01666f;
constexpr float kThumbnailSeconds = 0.03125f;
constexpr float kPickFadeSeconds = 0.5f;
constexpr float kBackgroundRest = 0.1f;
constexpr float kSelectionInsetX = 8.1f, kSelectionInsetY = 7.1f, kSelectionSize = 85.1f;
constexpr uint32_t kPickTimerThumbnail = 1;
constexpr uint32_t kCellTimerFade = 1;
constexpr uint32_t kCellSelectSound = 175330;
constexpr int32_t kCellPartMask = -16;
// Private message of this file's classes: the record itself, for the module's getters.
constexpr uint32_t kCrMsgRecord = 0x7FFF0001;
constexpr uint32_t kPickLabelColor = 0xFFFFEAB8;

constexpr uint32_t kPickArtTexOp = 7, kPickArtFlags = 18;
constexpr float kCellArtOutside = 2.5f;
// The panel reaches past the picker by these (left, bottom, right, top).
constexpr float kPanelInsets[4] = {13, 10, 11, 13};

void PickArtPath(char16_t (&path)[8], uint32_t fileId) {
    FileIdToPath(path, fileId);
}

// The picker's background: the panel art, sliced in thirds, around the grid.
int32_t PickPanelProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT && msg) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        if (paint->layers & 1) {
            char16_t art[8];
            PickArtPath(art, CR_ART_PICK_PANEL);
            const float rect[4] = {-kPanelInsets[0], -kPanelInsets[1], paint->width + kPanelInsets[2],
                                   paint->height + kPanelInsets[3]};
            FrameSetContentArtSlicedThirds(hdr->frameId, rect, art, ImgDims{128, 128}, kPickArtTexOp, kPickArtFlags, 0,
                                           nullptr);
        }
    }
    return FrameDefProc(hdr, msg, result);
}

uint32_t PickLabelText(uint32_t property) {
    switch (property) {
        case CR_APPEARANCE_HAIR_STYLE:
            return 415;
        case CR_APPEARANCE_HAIR_COLOR:
            return 416;
        case CR_APPEARANCE_FACE:
            return 419;
        default:
            return 417;
    }
}

// ---- the picker ------------------------------------------------------------------------------
struct CrPick {
    // Set when another property changes and cleared by RestartThumbnails. While the picker is
    // inactive the flag waits here until SetActive does the work.
    uint32_t thumbnailsStale;
    uint32_t property;
    // Borrowed: the destroy handler deletes only the record, so the context has to outlive the
    // picker.
    CrContext* context;
    uint32_t frameId;
    // Holds the last request even when it came in another state; the state message replays it
    // through SetActive.
    uint32_t active;
    uint32_t cellsStale;
    uint32_t stateSeen;
    // Index of the next cell to refresh. A run is over once it reaches the cell count.
    uint32_t nextThumbnail;
    float height; // as last laid out
};

// The cell's creation argument.
struct CrCellArg {
    uint32_t property;
    CrContext* context;
    uint32_t index;
};

// The record of one cell, held in the frame's parameter slot. Two animations live in it side by
// side: a linear fade driven by a timer (from, to, elapsed, duration), and the damped size and
// offset driven by the frame tick. The selected flag takes precedence over the hovered one when
// the size is chosen.
struct CrCell {
    uint32_t property;
    CrContext* context;
    float fadeDuration;
    uint32_t frameId;
    uint32_t hovered;
    uint32_t index;
    float fadeElapsed;
    MathSmoothDampState offset;
    uint32_t selected;
    MathSmoothDampState size;
    float fadeFrom, fadeTo;
};

// The record is fetched by a private message that only this module's classes answer, so the class
// is checked first. The result is null for a frame of another class and for a picker whose record
// does not exist. The pointer is lent and must not be kept past the frame's life.
CrPick* PickOf(uint32_t frameId) {
    if (!FrameHasClass(frameId, CrAppearancePickProc))
        return nullptr;
    CrPick* found = nullptr;
    FrameSendMessage(frameId, kCrMsgRecord, &found, nullptr);
    return found;
}

CrCell* CellOf(uint32_t frameId) {
    if (!frameId || !FrameHasClass(frameId, CrAppearanceCellProc))
        return nullptr;
    CrCell* found = nullptr;
    FrameSendMessage(frameId, kCrMsgRecord, &found, nullptr);
    return found;
}

// ChoiceCount and Current both take race, sex and profession from here, so the number of choices
// and the current index are worked out from the same facts.
void PickFacts(const CrPick* p, uint32_t* race, uint32_t* sex, uint32_t* profession) {
    const uint32_t word = CrContextGetAppearance(p->context);
    *race = CharCliAppearanceDecode(CR_APPEARANCE_RACE, word);
    *sex = CrContextGetSex(p->context);
    *profession = CrContextGetProfession(p->context);
}

uint32_t ChoiceCount(const CrPick* p) {
    uint32_t race, sex, profession;
    PickFacts(p, &race, &sex, &profession);
    return CrAppearanceChoiceCount(race, sex, profession, p->property);
}

uint32_t CellCount(const CrPick* p) {
    const uint32_t n = ChoiceCount(p);
    return n < (uint32_t)CR_PICK_CELLS ? n : (uint32_t)CR_PICK_CELLS;
}

// The context stores a property value, while cells are numbered by choice index, hence the
// conversion. The result is not limited to the cells, so callers must cope with an index at or
// past CellCount.
uint32_t Current(const CrPick* p) {
    uint32_t race, sex, profession;
    PickFacts(p, &race, &sex, &profession);
    return CrAppearanceValueToIndex(p->property, CrContextGetProperty(p->context, p->property), race, sex, profession);
}

uint32_t Cell(const CrPick* p, uint32_t index) {
    return FrameGetChild(p->frameId, CR_PICK_CHILD_FIRST_CELL + (int32_t)index);
}

// Vertical positions grow upwards, so rows are counted down from the picker's top and the height
// is needed. Index 5 in a picker 319 high is column 1, row 1: x = 73 + 8 = 81 and y = 319 - 2 * 73
// - 23 = 150.
FrameVec2 CellPosition(uint32_t index, float pickerHeight) {
    return FrameVec2{(float)(index % 4) * kPickStep + kPickLeft,
                     pickerHeight - (float)(index / 4 + 1) * kPickStep - kPickTop};
}

float PickHeight(uint32_t frameId) {
    const FrameRect r = FrameGetFrameRect(frameId);
    return r.top - r.bottom;
}

void SendWord(const CrPick* p, uint32_t index) {
    if (const uint32_t cell = Cell(p, index))
        FrameSendMessage(cell, 71, (void*)(uintptr_t)CrAppearanceCellWord(p->context, p->property, index), nullptr);
}

// Marks exactly the current cell as selected and puts the selection frame around it. If the
// current choice lies past the cells, no cell is marked and the frame stands on cell 0. The
// position depends on the stored height, so this has to run again after each resize.
void MoveSelection(CrPick* p) {
    const uint32_t count = CellCount(p);
    const uint32_t current = Current(p);
    for (uint32_t i = 0; i < count; ++i)
        if (const uint32_t cell = Cell(p, i))
            FrameSendMessage(cell, CR_CELL_MSG_SELECTED, (void*)(uintptr_t)(i == current ? 1 : 0), nullptr);
    if (const uint32_t selection = FrameGetChild(p->frameId, CR_PICK_CHILD_SELECTION)) {
        const FrameVec2 at = CellPosition(current < count ? current : 0, p->height);
        FrameMove(selection, FrameVec2{at.x - kSelectionInsetX, at.y - kSelectionInsetY},
                  FrameVec2{kSelectionSize, kSelectionSize});
    }
}

// Sends every cell its new word in one go, unlike the timed refresh, because after a sex or
// profession change the old dolls no longer match their choices. Cells past the new count are
// hidden.
void RebuildCells(CrPick* p) {
    p->cellsStale = 0;
    const uint32_t count = CellCount(p);
    for (uint32_t i = 0; i < count; ++i)
        SendWord(p, i);
    MoveSelection(p);
    for (uint32_t i = count; i < (uint32_t)CR_PICK_CELLS; ++i)
        if (const uint32_t cell = Cell(p, i))
            FrameShow(cell, 0);
}

// Refreshes one cell and sets the timer again only while cells remain, so a run ends by itself.
// The count is read anew at each step, which also ends the run if the choices shrink meanwhile.
// Sixteen cells need 15 waits, about 0.47 s.
void ThumbnailStep(CrPick* p) {
    const uint32_t count = CellCount(p);
    if (p->nextThumbnail < count)
        SendWord(p, p->nextThumbnail++);
    if (p->nextThumbnail < count)
        FrameSetTimer(p->frameId, kPickTimerThumbnail, kThumbnailSeconds);
}

void RestartThumbnails(CrPick* p) {
    p->thumbnailsStale = 0;
    // A run may still be under way. Without killing its timer, the old timer would advance the new
    // run's index ahead of time. The first cell is then refreshed at once and the others follow by
    // timer.
    FrameKillTimer(p->frameId, kPickTimerThumbnail);
    p->nextThumbnail = 0;
    ThumbnailStep(p);
}

// A pause of 0 to 2 seconds: a random 30-bit integer's bits read as a float.
float RandomPause() {
    // 0x40000000 is the bit pattern of 2.0f, and the patterns of non-negative floats sort like
    // integers, so the range maps onto 0 to 2. The spread is not even: every pattern below
    // 0x3F800000 gives less than 1, and most of those lie close to zero.
    const uint32_t bits = (uint32_t)RandomGetRangeInt(0, 0x40000000);
    float pause;
    memcpy(&pause, &bits, sizeof(pause));
    return pause;
}

// Fades the picker in or out and catches up on work put off while it was inactive. Outside the
// appearance state only the flag is stored; the picker's state handler calls this again with it on
// entering that state. A repeated call with the same value is therefore normal.
void SetActive(CrPick* p, uint32_t active) {
    p->active = active ? 1 : 0;
    if (CrContextGetState(p->context) != CR_STATE_APPEARANCE)
        return;
    const uint32_t count = CellCount(p);
    for (uint32_t i = 0; i < (uint32_t)CR_PICK_CELLS; ++i) {
        const uint32_t cell = Cell(p, i);
        if (!cell)
            continue;
        // All sixteen cells exist whatever the count, so those without a choice must be kept
        // hidden here and get no fade.
        if (i >= count) {
            FrameShow(cell, 0);
            continue;
        }
        FrameShow(cell, 1);
        // The cell works out where in this fade its present opacity lies. A new cell, at opacity
        // 0, that is told to fade from 1 to 0 is therefore at the end already and does not flash
        // up.
        CrCellFade fade = {p->active ? 0.0f : 1.0f, p->active ? 1.0f : 0.0f, kCellFadeSeconds};
        FrameSendMessage(cell, CR_CELL_MSG_FADE, &fade, nullptr);
        if (p->active) {
            float pause = RandomPause();
            FrameSendMessage(cell, 70, &pause, nullptr);
        }
    }
    const uint32_t background = FrameGetChild(p->frameId, CR_PICK_CHILD_BACKGROUND);
    const uint32_t selection = FrameGetChild(p->frameId, CR_PICK_CHILD_SELECTION);
    // Returning here leaves both stale flags set, so an inactive picker spends nothing on its
    // dolls until it is shown again. The background stays faintly visible at its rest opacity,
    // while the selection frame goes out entirely.
    if (!p->active) {
        FrameFadeOpacity(background, 1, kBackgroundRest, kPickFadeSeconds, 0);
        FrameFadeOpacity(selection, 1, 0, kPickFadeSeconds, 0);
        return;
    }
    if (p->cellsStale)
        RebuildCells(p);
    if (p->thumbnailsStale)
        RestartThumbnails(p);
    FrameFadeOpacity(background, kBackgroundRest, 1, kPickFadeSeconds, 0);
    FrameFadeOpacity(selection, 0, 1, kPickFadeSeconds, 0);
    FrameSetFocus(p->frameId);
}

// Turns a direction key into a new choice, wrapping at the edges of a grid of four columns whose
// last row may be short. The selection frame is not moved here: that follows when the picker
// receives the property message for its own property.
void Navigate(CrPick* p, uint32_t key) {
    const int32_t n = (int32_t)CellCount(p);
    if (n == 0)
        return;
    // Signed, so that a step before the first cell shows as a negative number. The index can also
    // lie past the cells: with 16 cells and a current choice of 20, key 29 gives 19, which the
    // range check further down turns into 0.
    const int32_t c = (int32_t)Current(p);
    int32_t next = c;
    switch (key) {
        case 28:
            // One row down, and from the bottom back to the top of the same column. With 10 cells,
            // 5 goes to 9, while 7 would reach 11 and goes to 3 instead.
            next = c + 4;
            if (next >= n)
                next = c % 4;
            break;
        case 29:
            next = c - 1;
            if (next < 0)
                next = n - 1;
            break;
        case 30:
            next = c + 1;
            if (next >= n)
                next = 0;
            break;
        case 31:
            next = c - 4;
            if (next < 0) {
                // Wraps from the top row to the bottom by adding the cell count rounded up to
                // whole rows. With 10 cells that adds 12: from 1, -3 becomes 9, which exists. From
                // 3, -1 becomes 11, which does not, so one more row is taken off and the result is
                // 7.
                next += (n + 3) / 4 * 4;
                if (next >= n)
                    next -= 4;
            }
            break;
        default:
            return;
    }
    // A current choice past the cells (from a look made elsewhere) may leave the grid.
    if (next < 0 || next >= n)
        next = 0;
    ASSERTMSG(next >= 0 && next < n, "newValue >= 0 && newValue < (signed)valueCount");
    // The setter is given the choice index, just as when a cell is clicked, although Current has
    // to convert what the getter returns from a value into an index.
    CrContextSetProperty(p->context, p->property, (uint32_t)next);
}

void PickCreate(const FrameMsgHdr* hdr, const CrAppearancePickArg* arg) {
    // The record goes into the frame's slot before any child is created. Until then the picker's
    // proc finds no record and passes messages straight to the default handler.
    CrPick* p = new CrPick();
    *hdr->param = p;
    p->frameId = hdr->frameId;
    p->property = arg ? arg->property : 0;
    p->context = arg ? arg->context : nullptr;
    p->stateSeen = CR_STATE_APPEARANCE;
    const uint32_t preset = arg ? arg->dollPreset : 14;

    const uint32_t label = FrameCreate(hdr->frameId, 0, CR_PICK_CHILD_LABEL, CtlTextProc,
                                       (void*)TextMakeCoded(PickLabelText(p->property)), u"Label");
    FrameSetTextStyle(label, 8);
    CtlSendMsg74Value(label, kPickLabelColor);
    CtlSendMsg75Value(label, 16);
    // The bar's proc is laid over the text control: it adds the art on paint and passes every
    // message on, so the label keeps working as text.
    FrameSubclass(label, CrLabelBarProc, 0);

    // The full set of cells is created at once, because the number of choices changes with sex and
    // profession. Later code only shows, hides and refreshes them.
    for (uint32_t i = 0; i < (uint32_t)CR_PICK_CELLS; ++i) {
        char16_t key[16];
        char narrow[16];
        snprintf(narrow, sizeof(narrow), "Face%u", i + 1);
        for (unsigned c = 0; c < sizeof(narrow); ++c)
            key[c] = (char16_t)narrow[c];
        // The cell's create handler copies these fields and keeps no pointer to the argument,
        // which lasts only for this pass of the loop.
        CrCellArg cellArg = {p->property, p->context, i};
        const uint32_t cell = FrameCreate(hdr->frameId, 0x18200, CR_PICK_CHILD_FIRST_CELL + (int32_t)i,
                                          CrAppearanceCellProc, &cellArg, key);
        // The depth layers used in a picker are 1 for a resting cell, 2 for a grown one and 4 for
        // the selection frame.
        FrameSetDepthLayer(cell, 1);
        const uint32_t view[2] = {preset, 1};
        FrameSendMessage(cell, 82, (void*)view, nullptr);
        FrameSendMessage(cell, 73, (void*)(intptr_t)kCellPartMask, nullptr);
        const uint32_t framing[3] = {0, 0, preset};
        FrameSendMessage(cell, 77, (void*)framing, nullptr);
        // Hidden until SetActive knows how many choices there are.
        FrameShow(cell, 0);
    }

    // Decorations: the pointer goes through them to the cells.
    const uint32_t background =
        FrameCreate(hdr->frameId, 0, CR_PICK_CHILD_BACKGROUND, PickPanelProc, nullptr, u"Background");
    FrameSetOpacity(background, kBackgroundRest);
    const uint32_t selection =
        FrameCreate(hdr->frameId, 0, CR_PICK_CHILD_SELECTION, UiCtlAnimSelectionProc, nullptr, u"Selection");
    FrameSetMouseFlags(background, 0, 0x3F);
    FrameSetMouseFlags(selection, 0, 0x3F);
    FrameSetOpacity(selection, 0);
    FrameSetDepthLayer(selection, 4);

    const uint32_t subscribed[] = {UI_MSG_CR_SEX,        UI_MSG_CR_PROPERTY, UI_MSG_CR_CHAPTER,
                                   UI_MSG_CR_PROFESSION, 0x20000007,         UI_MSG_CR_STATE};
    for (uint32_t id : subscribed)
        FrameSubscribe(hdr->frameId, id);
    FrameFormOpen(hdr->frameId, u"CharCreate-AppearancePick");
    if (const uint32_t first = Cell(p, 0))
        FrameSendMessage(first, CR_CELL_MSG_SELECTED, (void*)(uintptr_t)1, nullptr);
    // These are exactly the four keys Navigate handles; a key added here needs a case there too.
    for (uint32_t key = 28; key <= 31; ++key)
        FrameRegisterKey(hdr->frameId, key, 4);
}

// ---- the cell --------------------------------------------------------------------------------
void CellSetOpacity(CrCell* c) {
    // A duration of zero counts as a finished fade, which avoids the division and shows the end
    // opacity at once.
    const float t = c->fadeDuration > 0 ? c->fadeElapsed / c->fadeDuration : 1;
    float opacity = c->fadeFrom + (t < 1 ? t : 1) * (c->fadeTo - c->fadeFrom);
    FrameSetOpacity(c->frameId, opacity);
    // The doll's model is drawn in a 3-D pass of its own: it fades with the cell only
    // when told.
    FrameSendMessage(c->frameId, GM_DOLL_MSG_ALPHA, &opacity, nullptr);
}

// Starts a fade at the point where it matches the opacity now on screen. Say a fade from 0 to 1
// over 0.5 s has run 0.2 s, so the opacity is 0.4. Reversed, the elapsed time becomes 0.5 * (0.4 -
// 1) / (0 - 1) = 0.3, and the remaining 0.2 s bring it back to 0 without a jump.
void CellFade(CrCell* c, const CrCellFade* fade) {
    const float t = c->fadeDuration > 0 ? c->fadeElapsed / c->fadeDuration : 1;
    // Has to be worked out before the fields below are overwritten, since it comes from the old
    // fade.
    const float current = c->fadeFrom + (t < 1 ? t : 1) * (c->fadeTo - c->fadeFrom);
    c->fadeFrom = fade->from;
    c->fadeTo = fade->to;
    c->fadeDuration = fade->duration;
    // Equal ends would divide by zero, so such a fade simply starts at 0. The limits that follow
    // cover a present opacity outside the new fade's range; the first is written as a negated test
    // so that a NaN also becomes 0.
    float elapsed = fade->to != fade->from ? fade->duration * (current - fade->from) / (fade->to - fade->from) : 0;
    if (!(elapsed > 0))
        elapsed = 0;
    if (elapsed > fade->duration)
        elapsed = fade->duration;
    c->fadeElapsed = elapsed;
    CellSetOpacity(c);
    // A timer of the previous fade may still be pending; killing it keeps a single chain of steps.
    // None is set for a fade that is already complete.
    FrameKillTimer(c->frameId, kCellTimerFade);
    if (c->fadeElapsed < c->fadeDuration)
        FrameSetTimer(c->frameId, kCellTimerFade, kCellFadeStep);
}

// Advances by the time the timer reports rather than by the nominal step, so late timers do not
// lengthen the fade. Limiting the elapsed time makes the last step land exactly on the end
// opacity, after which no timer is set.
void CellFadeStep(CrCell* c, float elapsed) {
    c->fadeElapsed += elapsed;
    if (c->fadeElapsed >= c->fadeDuration)
        c->fadeElapsed = c->fadeDuration;
    CellSetOpacity(c);
    if (c->fadeElapsed < c->fadeDuration)
        FrameSetTimer(c->frameId, kCellTimerFade, kCellFadeStep);
}

void CellGrow(CrCell* c, bool grown) {
    c->size.target = grown ? kCellGrown : kCellSize;
    c->offset.target = grown ? kCellOffset : 0;
    FrameSetDepthLayer(c->frameId, grown ? 2 : 1);
}

// The picker's height is read from its frame each time, so cells follow a resize on their next
// tick without being told.
void CellPlace(const CrCell* c) {
    const uint32_t picker = FrameGetParent(c->frameId);
    const FrameVec2 at = CellPosition(c->index, PickHeight(picker));
    FrameMove(c->frameId, FrameVec2{at.x - c->offset.value, at.y - c->offset.value},
              FrameVec2{c->size.value, c->size.value});
}

void CellSound() {
    char16_t path[8];
    // The module keeps no hold on the sound: the handle, if there is one, is closed as soon as the
    // sound has been started.
    FileIdToPath(path, kCellSelectSound);
    if (HSound sound = UiPlaySound(path, 0))
        HandleClose(sound);
}

} // namespace

int32_t CrLabelBarProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT && msg) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        if (paint->layers & 1) {
            char16_t art[8];
            PickArtPath(art, CR_ART_LABEL_BAR);
            const float rect[4] = {-5, -8, paint->width + 3, paint->height};
            FrameSetContentArt(hdr->frameId, rect, art, ImgDims{256, 64}, FrameVec2{0, 0}, FrameVec2{256, 64},
                               kPickArtTexOp, kPickArtFlags, 0, nullptr);
        }
    }
    return FrameDefProc(hdr, msg, result);
}

// Builds the look a cell shows: the current appearance word with one property's field replaced.
// Encoding all ones yields the mask that clears the old field. The height field is then filled
// with ones, so looks that differ only in height give the same word, which is why a height change
// needs no refresh.
uint32_t CrAppearanceCellWord(const CrContext* context, uint32_t property, uint32_t index) {
    const uint32_t word = CrContextGetAppearance(context);
    const uint32_t race = CharCliAppearanceDecode(CR_APPEARANCE_RACE, word);
    const uint32_t value =
        CrAppearanceIndexToValue(property, index, race, CrContextGetSex(context), CrContextGetProfession(context));
    return (word & ~CharCliAppearanceEncode(property, 0xFFFFFFFF)) | CharCliAppearanceEncode(property, value) |
           CharCliAppearanceEncode(CR_APPEARANCE_HEIGHT, 0xFFFFFFFF);
}

uint32_t CrAppearancePickCellCount(uint32_t picker) {
    const CrPick* p = PickOf(picker);
    return p ? CellCount(p) : 0;
}

// Also answers 0 for a frame that is not a picker, which cannot be told from the first choice.
uint32_t CrAppearancePickCurrent(uint32_t picker) {
    const CrPick* p = PickOf(picker);
    return p ? Current(p) : 0;
}

float CrAppearanceCellOpacity(uint32_t cell) {
    return CellOf(cell) ? FrameGetOpacity(cell) : 0;
}

// The picker's message handler. The record exists from the create message to the destroy message;
// outside that span messages go to the default handler. The slot is cleared on destroy so that a
// later message cannot reach the deleted record.
int32_t CrAppearancePickProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId || !hdr->param)
        return 0;
    CrPick* p = (CrPick*)*hdr->param;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        PickCreate(hdr, msg ? *(const CrAppearancePickArg* const*)msg : nullptr);
        return FrameDefProc(hdr, msg, result);
    }
    if (!p)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete p;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_KEY_COMMAND:
            if (const FrameMsgKey* key = (const FrameMsgKey*)msg)
                Navigate(p, key->key);
            return 1;
        case FRAME_MSG_SIZE:
            // The new height must be stored before the selection is moved, because rows are
            // measured from the top edge.
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                p->height = size->height;
            MoveSelection(p);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // Adding 3 before dividing rounds up to whole rows: 10 cells take 3 rows, so the
            // height is 3 * 73 + 27 = 246. With no choices only the 27 remain.
            const FrameVec2 dims = {kPickWidth, (float)((CellCount(p) + 3) / 4) * kPickStep + kPickExtraHeight};
            if (calc && calc->answer)
                *calc->answer = dims;
            if (const uint32_t background = FrameGetChild(hdr->frameId, CR_PICK_CHILD_BACKGROUND))
                FrameMove(background, FrameVec2{0, 0}, dims);
            return 1;
        }
        case FRAME_MSG_TIMER:
            // The timer code is not tested, since the thumbnail timer is the only one the picker
            // sets.
            ThumbnailStep(p);
            break;
        case CR_PICK_MSG_ACTIVE:
            SetActive(p, (uint32_t)(uintptr_t)msg);
            return 1;
        case kCrMsgRecord:
            if (msg)
                *(CrPick**)msg = p;
            return 1;
        case UI_MSG_CR_PROPERTY: {
            const uint32_t property = (uint32_t)(uintptr_t)msg;
            if (property == p->property) {
                MoveSelection(p);
            } else if (property != CR_APPEARANCE_HEIGHT && property != CR_APPEARANCE_PROFESSION) {
                // Marked first and worked off at once only if the picker is active. Profession is
                // left out of this branch because its own message, handled below, rebuilds the
                // cells.
                p->thumbnailsStale = 1;
                if (p->active)
                    RestartThumbnails(p);
            }
            return 1;
        }
        case UI_MSG_CR_SEX:
        case UI_MSG_CR_PROFESSION:
            // The flag is set even when the rebuild follows directly, since RebuildCells clears
            // it. The resize is requested because a new choice count can change the number of
            // rows.
            p->cellsStale = 1;
            FrameRequestResize(hdr->frameId);
            if (p->active)
                RebuildCells(p);
            return 1;
        case UI_MSG_CR_STATE:
            p->stateSeen = CrContextGetState(p->context);
            if (p->stateSeen == CR_STATE_APPEARANCE) {
                // Requests made in other states were only recorded, so the stored flag is applied
                // now that SetActive will act on it.
                SetActive(p, p->active);
                MoveSelection(p);
                for (uint32_t i = 0; i < (uint32_t)CR_PICK_CELLS; ++i)
                    if (const uint32_t cell = Cell(p, i))
                        FrameInvalidateLayout(cell);
            }
            return 1;
        case UI_MSG_CR_CHAPTER:
        case 0x20000007:
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t CrAppearanceCellProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered before the frame and slot checks, as this question concerns the class and not a
    // particular cell. Naming the doll's proc as the base is what lets messages the cell does not
    // handle, such as 71, go on to the doll.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = GmDollProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return 0;
    CrCell* c = (CrCell*)*hdr->param;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const CrCellArg* arg = msg ? *(const CrCellArg* const*)msg : nullptr;
        c = new CrCell();
        *hdr->param = c;
        c->frameId = hdr->frameId;
        c->property = arg ? arg->property : 0;
        c->context = arg ? arg->context : nullptr;
        c->index = arg ? arg->index : 0;
        c->fadeDuration = kCellFadeSeconds;
        c->fadeElapsed = kCellFadeSeconds; // no fade running
        c->offset = MathSmoothDampState{kCellSmoothTime, 0, 0, 0};
        // Value and target start equal, so a new cell stands still at its resting size until it is
        // hovered or selected.
        c->size = MathSmoothDampState{kCellSmoothTime, kCellSize, kCellSize, 0};
        // The base doll handles its creation before the first appearance word is sent to it below;
        // its answer is kept and returned as the result of the whole creation.
        const int32_t answer = FrameDefProc(hdr, msg, result);
        FrameSubscribe(hdr->frameId, FRAME_MSG_TICK);
        if (c->context)
            FrameSendMessage(hdr->frameId, 71,
                             (void*)(uintptr_t)CrAppearanceCellWord(c->context, c->property, c->index), nullptr);
        return answer;
    }
    if (!c)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete c;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_PAINT:
            if (const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
                paint && (paint->layers & 1) && FrameIsEnabled(hdr->frameId)) {
                char16_t art[8];
                PickArtPath(art, CR_ART_CELL_FRAME);
                const float rect[4] = {-kCellArtOutside, -kCellArtOutside, paint->width + kCellArtOutside,
                                       paint->height + kCellArtOutside};
                FrameSetContentArt(hdr->frameId, rect, art, ImgDims{64, 64}, FrameVec2{0, 0}, FrameVec2{64, 64},
                                   kPickArtTexOp, kPickArtFlags, 0, nullptr);
            }
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (c->context)
                CrContextSetProperty(c->context, c->property, c->index);
            CellSound();
            break;
        case FRAME_MSG_MOUSE_HOVER:
            // Remembered in any case, but a selected cell keeps its grown size whatever the
            // pointer does.
            c->hovered = msg ? 1 : 0;
            if (!c->selected)
                CellGrow(c, c->hovered != 0);
            break;
        case FRAME_MSG_TIMER:
            if (const FrameMsgTimer* timer = (const FrameMsgTimer*)msg; timer && timer->code == kCellTimerFade)
                CellFadeStep(c, timer->elapsed);
            break;
        case FRAME_MSG_TICK: {
            const FrameMsgTick* tick = (const FrameMsgTick*)msg;
            const float elapsed = tick ? tick->smoothedElapsed : 0;
            // Both values are advanced before the cell is placed, so position and size come from
            // the same moment and the cell stays centred as it grows.
            MathSmoothDamp(&c->size, elapsed);
            MathSmoothDamp(&c->offset, elapsed);
            CellPlace(c);
            break;
        }
        case CR_CELL_MSG_SELECTED:
            c->selected = msg ? 1 : 0;
            CellGrow(c, c->selected != 0);
            return 1;
        case CR_CELL_MSG_FADE:
            if (msg)
                CellFade(c, (const CrCellFade*)msg);
            return 1;
        case kCrMsgRecord:
            if (msg)
                *(CrCell**)msg = c;
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
