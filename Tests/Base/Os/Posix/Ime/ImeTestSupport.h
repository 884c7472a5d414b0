// Shared by the input-method tests: a game window over the headless model, and the
// records of the input translation with copies of their payloads (freed here, as
// the receiver does).
#pragma once

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Ime/Ime.h"
#include "Base/Os/Posix/OsInput.h"
#include "Platform/Ime/PlatImm.h"
#include "Platform/Ime/PlatTsf.h"
#include "Platform/Window/PlatWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The accessors below decode the payload on demand and read a composition as a 32-byte header,
// then the text, then the runs.
struct ImeRec {
    uint32_t kind;
    int32_t x, value;
    uint32_t flags;
    std::vector<uint8_t> payload;

    // A word past the end of the payload reads as 0xDEADBEEF, so a short payload fails a
    // comparison. With 8 bytes, words 0 and 1 exist and W(2) gives the marker.
    uint32_t W(unsigned i) const {
        uint32_t w = 0xDEADBEEF;
        if ((i + 1) * 4 <= payload.size())
            memcpy(&w, payload.data() + i * 4, 4);
        return w;
    }
    // A payload shorter than the header yields all zeros, which makes Text and Runs return empty
    // results.
    ImeComposition Head() const {
        ImeComposition h = {};
        if (payload.size() >= sizeof(h))
            memcpy(&h, payload.data(), sizeof(h));
        return h;
    }
    std::u16string Text() const {
        ImeComposition h = Head();
        std::u16string s(h.textBytes / 2, u'\0');
        if (h.textBytes)
            memcpy(s.data(), payload.data() + 32, h.textBytes);
        // One terminating null is dropped if the sender counted it in textBytes; further nulls
        // would stay.
        if (!s.empty() && s.back() == 0)
            s.pop_back();
        return s;
    }
    std::vector<ImeRun> Runs() const {
        ImeComposition h = Head();
        std::vector<ImeRun> runs(h.runCount);
        // The runs follow the text directly, so their offset moves with textBytes: 10 bytes of
        // text put them at byte 42.
        if (h.runCount)
            memcpy(runs.data(), payload.data() + 32 + h.textBytes, h.runCount * sizeof(ImeRun));
        return runs;
    }
    // Points into payload, so it is valid only while this record and its payload stay unchanged.
    const ImeCandidates* Candidates() const { return (const ImeCandidates*)payload.data(); }
    std::vector<std::u16string> Strings() const {
        std::vector<std::u16string> out;
        const ImeCandidates* c = Candidates();
        const char16_t* p = c->strings;
        for (uint32_t i = 0; i < c->copied; ++i) {
            out.emplace_back(p);
            // The strings are packed with one null after each: after "ab" the pointer moves on 3
            // units.
            p += out.back().size() + 1;
        }
        return out;
    }
};

inline bool operator==(const ImeRun& a, const ImeRun& b) {
    return a.start == b.start && a.end == b.end && a.attribute == b.attribute;
}

// The size is not in the record, so it is worked out from byte counts inside the data. A
// composition with w[6] = 10 and w[7] = 12 takes 32 + 10 + 12 = 54 bytes.
inline size_t ImePayloadSize(const OsInputRecord& r) {
    const uint8_t* p = (const uint8_t*)r.data;
    uint32_t w[8];
    switch (r.kind) {
        case OS_INPUT_IME_COMPOSITION:
            memcpy(w, p, 32);
            return 32 + w[6] + w[7];
        case OS_INPUT_IME_CAND_CHANGE:
        case OS_INPUT_IME_CAND_OPEN:
            return sizeof(ImeCandidates);
        case OS_INPUT_IME_READING:
            memcpy(w, p, 16);
            return 16 + w[3];
        default:
            return 0;
    }
}

// Every record waiting in the input translation.
inline std::vector<ImeRec> ImeTakeRecords() {
    std::vector<ImeRec> out;
    OsInputRecord r;
    while (OsInputGetInput(&r)) {
        ImeRec rec = {r.kind, r.x, r.value, r.flags, {}};
        if (r.data) {
            const uint8_t* p = (const uint8_t*)r.data;
            // Must come before MemFree, because the size is read from the data too. A kind unknown
            // to ImePayloadSize gives an empty payload, yet its data is still freed.
            rec.payload.assign(p, p + ImePayloadSize(r));
            MemFree((void*)r.data);
        }
        out.push_back(rec);
    }
    return out;
}

// Messages that reached the game window's procedure.
inline std::vector<uint32_t>& ImeDispatched() {
    static std::vector<uint32_t> s;
    return s;
}

inline intptr_t ImeTestWindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ImeDispatched().push_back(message);
    return OsInputWindowProc(window, message, wParam, lParam);
}

inline uint32_t ImeMakeTestWindow() {
    uint32_t window = PlatWindowCreate(u"QvGame", u"Veldrun", true);
    PlatWindowSetProc(window, ImeTestWindowProc);
    PlatWindowSetClientRect(window, 100, 50, 800, 600);
    PlatWindowSetFocus(window);
    // Cleared last, so that messages caused by the setup calls above do not count as the test's
    // own.
    ImeDispatched().clear();
    return window;
}
