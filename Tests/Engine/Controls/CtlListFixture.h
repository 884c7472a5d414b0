// CtlListFixture: a list control in a parent (test class 0) that records what the list
// notifies it, with rows of coded texts decoded by the test's string files, and the
// pointer and keys handed to the frame system as the event layer delivers them.
#pragma once

#include "Tests/Engine/Controls/CtlNotifyRecorder.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Support/TestSupport.h"

#include <functional>
#include <vector>

// A notification as the parent heard it: every list record starts with the row.
struct CtlListNote {
    uint32_t id;
    int32_t row;
    bool operator==(const CtlListNote&) const = default;
};

class CtlListTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        m_parent = Place<0>("parent", 0, 0, 0, 0, 1000, 1000);
        CtlTestRecordNotes(&m_list, &m_raw, [this](const FrameMsgNotify* n) {
            if (n->notifyId < FRAME_NOTIFY_EX)
                return;
            const bool plain = n->notifyId == CTL_LIST_NOTIFY_ROW_REMOVED || n->notifyId == CTL_LIST_NOTIFY_SELECT;
            const int32_t row = plain ? (int32_t)(intptr_t)n->notifyData : *(const int32_t*)n->notifyData;
            // Drawing and measuring by the owner are told apart from the events the tests follow.
            if (n->notifyId != CTL_LIST_NOTIFY_DRAW_CELL && n->notifyId != CTL_LIST_NOTIFY_MEASURE_CELL)
                m_notes.push_back({n->notifyId, row});
            if (m_onNote)
                m_onNote(n);
        });
    }
    void TearDown() override {
        m_onNote = nullptr;
        CtlTextTest::TearDown();
    }

    // A list at (100, 100) in the parent.
    uint32_t MakeList(uint32_t styles, const CtlListCreate* create, float width, float height) {
        m_list = FrameCreate(m_parent, styles, 1, CtlListProc, (void*)create, nullptr);
        FrameMove(m_list, FrameVec2{100, 100}, FrameVec2{width, height});
        FrameLayoutPass();
        return m_list;
    }
    // A row whose every cell holds the text (and the value), appended or inserted at index.
    void AddRow(uint32_t columns, const char16_t* coded, uint32_t value = 0, uint32_t index = ~0u) {
        std::vector<CtlListItem> items(columns, CtlListItem{});
        for (CtlListItem& item : items) {
            item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_VALUE;
            item.text = coded;
            item.value = value;
            if (index != ~0u) {
                item.fieldMask |= CtlListItem::FIELD_INDEX;
                item.index = index;
            }
        }
        FrameSendMessage(m_list, 70, items.data(), nullptr);
    }
    // n rows alternating two texts, value = row, decoded and drawn.
    void Fill(uint32_t columns, int n) {
        for (int i = 0; i < n; ++i)
            AddRow(columns, Coded(i % 2 ? STR_PLAIN : STR_SHIELD), (uint32_t)i);
        ASSERT_TRUE(PumpIdle());
        Frame();
    }
    // Layout, then the content pass: stale layers are painted again.
    void Frame() {
        FrameLayoutPass();
        FrameContentAdvance(0.1f);
    }
    float FontHeight() const { return FrameGetFontHeight(m_list); }
    // A point of the list's client area in screen units.
    FrameVec2 Screen(FrameVec2 p) const {
        const FrameRect c = FrameGetClientRect(m_list);
        return FrameVec2{c.left + p.x, c.bottom + p.y};
    }
    // The centre of the n-th row laid out from the top, in client coordinates.
    FrameVec2 RowPoint(int n, float x = 5) const {
        const FrameRect c = FrameGetClientRect(m_list);
        return FrameVec2{x, (c.top - c.bottom) - ((float)n + 0.5f) * FontHeight()};
    }
    void Mouse(unsigned eventId, FrameVec2 client, uint32_t value, uint32_t buttons, uint32_t flag = 0) {
        const FrameVec2 s = Screen(client);
        const EventMouse e = {value, flag, s.x / m_dims.x, s.y / m_dims.y, buttons, 0};
        Dispatch(eventId, &e, sizeof(e));
    }
    void Press(FrameVec2 p, uint32_t button = 0, uint32_t flag = 0) {
        Mouse(EVENT_MOUSE_DOWN, p, button, 1u << button, flag);
    }
    void Release(FrameVec2 p, uint32_t button = 0) { Mouse(EVENT_MOUSE_UP, p, button, 0); }
    void Move(FrameVec2 p) { Mouse(EVENT_MOUSE_MOVE, p, 5, 0); }
    void Wheel(FrameVec2 p, int32_t delta) { Mouse(EVENT_MOUSE_WHEEL, p, (uint32_t)delta, 0); }
    CtlListHit Hit(FrameVec2 p) const {
        CtlListHit hit = {p, -7, -7};
        FrameSendMessage(m_list, 75, &hit, nullptr);
        return hit;
    }
    int32_t First() const { return (int32_t)CtlQueryMsg(m_list, 79); }
    int32_t Selection() const { return (int32_t)CtlQueryMsg(m_list, 80); }
    int32_t Rows() const { return (int32_t)CtlQueryMsg(m_list, 77); }
    std::u16string Text(uint32_t row, uint32_t column = 0) const {
        char16_t buffer[64] = {};
        CtlListItem item = {};
        item.fieldMask = CtlListItem::FIELD_TEXT;
        item.index = row;
        item.column = column;
        item.textChars = 64;
        item.text = buffer;
        FrameSendMessage(m_list, 76, &item, nullptr);
        return item.index == row ? std::u16string(buffer) : u"<none>";
    }

    uint32_t Value(uint32_t row) const {
        CtlListItem item = {};
        item.fieldMask = CtlListItem::FIELD_VALUE;
        item.index = row;
        item.value = 0xDEAD;
        FrameSendMessage(m_list, 76, &item, nullptr);
        return item.value;
    }

    uint32_t m_parent = 0;
    uint32_t m_list = 0;
    std::vector<CtlTestNote> m_raw;
    std::vector<CtlListNote> m_notes;
    std::function<void(const FrameMsgNotify*)> m_onNote;
};
