// CtlBtnFixture: the buttons' fixture: a window (test class 2) that writes down every
// notification of its children, and test class 3 above a control (a skin that may answer
// the box metrics and writes down the box and label requests it passes on).
#pragma once

#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Gr/GrModelLocal.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The child is kept by its test name, and the two pointers as integers, so expected notes can be
// written as literals and equality compares the pointer values, not what they point to.
struct CtlNote {
    std::string child;
    uint32_t id;
    uintptr_t data;
    uintptr_t param;
    bool operator==(const CtlNote&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const CtlNote& n) {
    return os << n.child << " " << n.id << " " << n.data << " " << n.param;
}

class CtlBtnTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        // The class handlers below capture nothing and reach the fixture through this pointer, so
        // it must be set before a frame of class 3 gets its first message.
        s_self = this;
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            // Lower notification ids are not noted, but they still go on to FrameDefProc like the
            // rest.
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)msg)->notifyId >= FRAME_NOTIFY_EX) {
                const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
                s_self->m_notes.push_back(
                    {FrTestState::Name(n->childId), n->notifyId, (uintptr_t)n->notifyData, (uintptr_t)n->notifyParam});
            }
            return FrameDefProc(hdr, msg, result);
        };
        Class(3).base = CtlBtnProc;
        Class(3).on = [](const FrameMsgHdr* hdr, void* msg, void* result) { return s_self->Skin(hdr, msg, result); };
        m_window = Place<2>("window", 0, 0, 100, 100, 800, 600);
    }
    void TearDown() override {
        // The base tears down first, so a message sent to a frame meanwhile still finds s_self
        // set.
        CtlTextTest::TearDown();
        s_self = nullptr;
    }
    int32_t Skin(const FrameMsgHdr* hdr, void* msg, void* result) {
        // Returning 1 ends the request here with the test's metrics; while m_metrics is empty, the
        // request goes on to the button's own handling.
        if (hdr->msgId == 80 && m_metrics && result) {
            *(CtlBtnCheckMetrics*)result = *m_metrics;
            return 1;
        }
        if (hdr->msgId == FRAME_MSG_CONTENT && msg && ((const FrameMsgContent*)msg)->kind == 0 && m_skinFace)
            return 1;
        // Kind 1 is noted and still passed on, unlike a face the skin takes over; a later request
        // overwrites the earlier rectangle.
        if (hdr->msgId == FRAME_MSG_CONTENT && msg && ((const FrameMsgContent*)msg)->kind == 1) {
            const float* r = ((const FrameMsgContent*)msg)->rect;
            m_box = FrameRect{r[0], r[1], r[2], r[3]};
        }
        if (hdr->msgId == 79 && msg) {
            const FrameMsgText* t = (const FrameMsgText*)msg;
            m_label = FrameRect{t->rect[0], t->rect[1], t->rect[2], t->rect[3]};
            // The string copies the characters, so a test can read the label after the message is
            // over.
            m_labelText = t->text;
            m_labelHidden = t->extra;
        }
        return FrameDefProc(hdr, msg, result);
    }
    // A button of 200 x 40 in the window.
    uint32_t Button(const char* name, uint32_t styles, const char16_t* coded = nullptr, uint32_t parent = 0) {
        // A parent of 0 stands for m_window, and the coded label travels as the create parameter.
        return Place<3>(name, parent ? parent : m_window, styles, 10, 10, 200, 40, (void*)coded);
    }
    static std::vector<HGrModel> Models(uint32_t frameId, unsigned layer) {
        // A layer without a model list gives an empty vector, so callers can count models without
        // a null check.
        const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(frameId), layer);
        return models ? *models : std::vector<HGrModel>{};
    }
    static int32_t Refs(HGrModel model) { return IGrModelDeref(model)->m_refCount; }
    static uint32_t Color(HGrModel model) { return IGrModelDeref(model)->m_submodel[0].color; }
    // The frame's key registrations as (key, flags without FRAME_KEY_SINGLE).
    static std::set<std::pair<uint32_t, uint32_t>> Regs(uint32_t frameId) {
        // The set drops order and duplicates: two registrations of one key that differ only in
        // FRAME_KEY_SINGLE become one entry.
        std::set<std::pair<uint32_t, uint32_t>> regs;
        const TList<FrKeyReg>& list = Frame::FromId(frameId)->key.m_registerList;
        for (const FrKeyReg* reg = list.Head(); reg; reg = list.Next(reg))
            regs.insert({reg->key, reg->flags & ~FRAME_KEY_SINGLE});
        return regs;
    }
    void Press(uint32_t key, uint32_t modifiers = 0) {
        Key(key, modifiers);
        KeyUp(key);
    }
    // Mouse events at a point in UI units.
    void Mouse(unsigned eventId, float x, float y, uint32_t buttons) {
        // Events carry positions as fractions of m_dims: with a width of 800, x = 200 is sent as
        // 0.25.
        const EventMouse e = {eventId == EVENT_MOUSE_MOVE ? 5u : 0u, 0, x / m_dims.x, y / m_dims.y, buttons, 0};
        Dispatch(eventId, &e, sizeof(e));
    }
    static FrameVec2 Centre(uint32_t frameId) {
        const FrameRect r = FrameGetFrameRect(frameId);
        return {(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
    static uint32_t Checked(uint32_t frameId) { return CtlQueryMsg72(frameId); }

    static inline CtlBtnTest* s_self = nullptr;
    uint32_t m_window = 0;
    std::vector<CtlNote> m_notes;
    std::optional<CtlBtnCheckMetrics> m_metrics;
    // No rectangle noted yet: the -1 values stay until the first box request reaches the skin.
    FrameRect m_box = {-1, -1, -1, -1};
    FrameRect m_label = {-1, -1, -1, -1};
    std::u16string m_labelText;
    // Starts at 2 so that a noted 0 or 1 shows a label request did arrive.
    uintptr_t m_labelHidden = 2;
    bool m_skinFace = false; // the skin draws the face itself
};
