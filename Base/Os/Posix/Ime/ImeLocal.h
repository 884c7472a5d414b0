// ImeLocal: what the IMM32 side (ImeInput) and the framework side (Ctf) share.
#pragma once

#include "Base/Os/Posix/Ime/Ime.h"
#include "Base/Rtl/Array.h"

// The composition mirror: the focused edit box's text with the composition in it.
struct ImeState {
    int32_t compStart, compEnd; // outside a composition: the selection the edit box set
    int32_t cursor;
    uint32_t composing, korean;
    uint32_t runCount;
    ImeRun runs[IME_MAX_RUNS];
    TArray<char16_t> text{256}; // always terminated; the count includes the terminator
};

// The text without its terminator.
unsigned ImeTextLength(const TArray<char16_t>& text);
// Makes text the count characters given (a terminator among them ends it), terminated.
void ImeTextAssign(TArray<char16_t>* text, const char16_t* chars, unsigned count);
// Replaces [start, end) (clamped and ordered) with n characters.
void ImeTextReplace(TArray<char16_t>* text, int32_t start, int32_t end, const char16_t* chars, unsigned n);
// Kind 12 payload from its fields (MemFree it).
ImeComposition* ImeBuildComposition(const ImeComposition& head, const char16_t* text, unsigned textCount,
                                    const ImeRun* runs, unsigned runCount);
// Kind 9 payload (MemFree it).
ImeReading* ImeBuildReading(bool horizontal, const char16_t* chars, unsigned count, int32_t error);
// Queues an internal message for the input translation.
void ImePost(uint32_t message, uintptr_t wParam, intptr_t lParam, void* payload);
// Maps a display or clause attribute to the codes 0-6.
inline int32_t ImeAttributeCode(uint32_t attribute) {
    return attribute <= 5 ? (int32_t)attribute : 6;
}

// Candidate page rules of the IMM32 side, on CANDIDATELIST bytes.
struct ImeCandidateRules {
    uint32_t language;
    bool chineseKnown; // ImeGetImeId knows the IME
    bool cutByLength;  // simplified Chinese: pages cut by string length
    uint32_t vertical, readingLayout;
};
bool ImeParseCandidates(const void* bytes, uint32_t size, const ImeCandidateRules& rules, ImeCandidates* out);

// ---- the framework side ----------------------------------------------------------------------
bool CtfStart();
void CtfShutdown();
bool CtfAttachWindow(uint32_t window);
void CtfEnable();
void CtfDisable();
void CtfSetFocus();
bool CtfIsEnabled();
void CtfSetText(const char16_t* text, unsigned count);
int CtfSetSelection(int32_t cursor, int32_t start, int32_t end);
int CtfSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
void CtfCandidateSelect(uint32_t index);
void CtfCandidateAbort();
void CtfCompositionEnd(); // cancel and complete: composing cleared, then terminated
void CtfTerminateComposition();
void CtfSetOwnUi(bool drawnByProgram);
bool CtfGetMessage(OsInputMsg* msg, bool* eaten);
bool CtfPeekMessage(OsInputMsg* msg);
bool CtfTestKeyDown(uintptr_t wParam, intptr_t lParam);
bool CtfTestKeyUp(uintptr_t wParam, intptr_t lParam);
