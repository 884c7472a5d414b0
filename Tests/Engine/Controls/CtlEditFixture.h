// CtlEditFixture: an edit inside a dialog, the dialog recording what the edit notifies,
// and a skin above the edit recording the content commands it sends itself. The
// platform's input-method calls and the device's input-method commands are recorded;
// the edit's record is reachable for its caret and anchor.
#pragma once

#include "Tests/Engine/Controls/CtlNotifyRecorder.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Base/Os/Posix/OsInput.h"
#include "Engine/Controls/CtlEditLocal.h"
#include "Engine/Gr/GrDdi.h"
#include "Platform/Clipboard/PlatClipboard.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include <map>
#include <string>
#include <vector>

struct CtlEditDrawn {
    uint32_t kind, layer;
    float x0, y0, x1, y1;
    uint32_t frameId;
};
struct CtlEditImeCall {
    std::string name;
    std::vector<int32_t> args;
    std::u16string text;
    bool operator==(const CtlEditImeCall&) const = default;
};

// A system message straight into the frame's chain, as the frame system delivers it.
inline int32_t CtlEditSystemMessage(uint32_t frameId, uint32_t msgId, void* msg, void* result) {
    Frame* frame = Frame::FromId(frameId);
    return frame ? FrameDispatch(frame, msgId, msg, result) : 0;
}

struct CtlEditSpy {
    static inline std::map<uint32_t, CCtlEdit*> s_edits;
    static inline std::vector<CtlEditDrawn> s_drawn;
    static inline std::vector<CtlEditImeCall> s_ime;
    static inline std::vector<uint32_t> s_commands; // the input-method commands, in order
    static inline CtlEditCapsLock s_capsLock = {};
    static inline std::vector<std::pair<std::u16string, uint32_t>> s_texts; // message 79: text, layout flags
    static inline FrameProc s_candidateProc = nullptr;                      // message 81's answer when set
};

// The edit procedure, remembering the edit's record for the test; the record is read
// before the call, since a notification may destroy the frame inside it.
inline int32_t CtlEditSpyProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_DESTROY)
        CtlEditSpy::s_edits.erase(hdr->frameId);
    const int32_t r = CtlEditProc(hdr, msg, result);
    if (hdr->msgId == FRAME_MSG_CREATE)
        CtlEditSpy::s_edits[hdr->frameId] = (CCtlEdit*)*hdr->param;
    return r;
}

// The auto-complete above the recording edit, so a test reaches the edit's caret.
inline int32_t CtlEditAutoCompleteOverSpyProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const int32_t r = CtlEditAutoCompleteProc(hdr, msg, result);
    if (hdr->msgId == FRAME_MSG_GET_CLASS)
        *((FrameMsgGetClass*)msg)->baseProc = CtlEditSpyProc;
    return r;
}

class CtlEditTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        CtlEditSpy::s_edits.clear();
        CtlEditSpy::s_drawn.clear();
        CtlEditSpy::s_ime.clear();
        CtlEditSpy::s_commands.clear();
        CtlEditSpy::s_capsLock = {};
        CtlEditSpy::s_texts.clear();
        CtlEditSpy::s_candidateProc = nullptr;
        PlatClipboardClear();
        static const OsInputImeHooks hooks = [] {
            OsInputImeHooks h = {};
            h.setText = [](const char16_t* text, unsigned count) {
                CtlEditSpy::s_ime.push_back({"text", {(int32_t)count}, std::u16string(text, count)});
            };
            h.setTextRect = [](int32_t l, int32_t t, int32_t r, int32_t b) {
                CtlEditSpy::s_ime.push_back({"rect", {l, t, r, b}, {}});
                return 1;
            };
            h.setSelection = [](int32_t cursor, int32_t start, int32_t end) {
                CtlEditSpy::s_ime.push_back({"selection", {cursor, start, end}, {}});
                return end;
            };
            return h;
        }();
        OsInputSetImeHooks(&hooks);
        GrRecordingSetAction([](uint32_t, const uint8_t* record) {
            if (DdiGetU32(record, 4) == DDI_CMD_WINDOW_OP)
                CtlEditSpy::s_commands.push_back(DdiGetU32(record, DdiWindowOp::OPERATION));
        });
        Class(0).base = CtlDefDlgProc;
        Class(1).base = CtlEditSpyProc;
        Class(1).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_CONTENT) {
                const FrameMsgContent* c = (const FrameMsgContent*)msg;
                CtlEditSpy::s_drawn.push_back(
                    {c->kind, c->layer, c->rect[0], c->rect[1], c->rect[2], c->rect[3], hdr->frameId});
            }
            if (hdr->msgId == 80 && result)
                *(CtlEditCapsLock*)result = CtlEditSpy::s_capsLock;
            if (hdr->msgId == 79 && msg) {
                const FrameMsgText* text = (const FrameMsgText*)msg;
                CtlEditSpy::s_texts.push_back({std::u16string(text->text, text->maxChars), text->layoutFlags});
            }
            if (hdr->msgId == 81 && result && CtlEditSpy::s_candidateProc)
                ((CtlEditChildProcs*)result)->candidateProc = CtlEditSpy::s_candidateProc;
            return FrameDefProc(hdr, msg, result);
        };
        m_dialog = Place<0>("dialog", 0, 0, 0, 0, 1000, 1000);
        CtlTestRecordNotes(&m_edit, &m_notes, [this](const FrameMsgNotify* n) {
            if (m_onNote)
                m_onNote(n);
        });
    }
    void TearDown() override {
        GrRecordingSetAction(nullptr);
        OsInputSetImeHooks(nullptr);
        PlatClipboardClear();
        CtlTextTest::TearDown();
    }

    // An edit of the styles in the dialog, width units wide and 40 high.
    uint32_t MakeEdit(uint32_t styles, float width = 400, const char* name = "edit") {
        m_edit = Place<1>(name, m_dialog, styles, 10, 10, width, 40);
        m_notes.clear();
        return m_edit;
    }
    CCtlEdit* Edit(uint32_t frameId = 0) const {
        auto it = CtlEditSpy::s_edits.find(frameId ? frameId : m_edit);
        return it == CtlEditSpy::s_edits.end() ? nullptr : it->second;
    }
    void Type(const std::u16string& chars, uint32_t frameId = 0) {
        for (char16_t c : chars) {
            FrameMsgKey key = {c, 0, 0};
            CtlEditSystemMessage(frameId ? frameId : m_edit, FRAME_MSG_KEY, &key, nullptr);
        }
    }
    void Press(uint32_t keyId, uint32_t modifiers = 0) {
        FrameMsgKey key = {keyId, 0, modifiers};
        CtlEditSystemMessage(m_edit, FRAME_MSG_KEY_COMMAND, &key, nullptr);
    }
    std::u16string Text(uint32_t frameId = 0) const {
        char16_t buffer[1024] = {};
        CtlEditGetText(frameId ? frameId : m_edit, buffer, 1024);
        return buffer;
    }
    // Caret and anchor.
    std::pair<uint32_t, uint32_t> Sel() const {
        const CCtlEdit* e = Edit();
        return e ? std::make_pair(e->m_cursorIndex, e->m_selectionIndex) : std::make_pair(~0u, ~0u);
    }
    // Sets the text and places caret and anchor.
    void Prepare(const char16_t* text, uint32_t caret, uint32_t anchor) {
        CtlEditSetText(m_edit, text);
        CtlEditSetSelection(m_edit, caret, anchor);
        m_notes.clear();
    }
    // Paints the edit's every layer now and returns what it asked itself to draw.
    std::vector<CtlEditDrawn> Paint() {
        CtlEditSpy::s_drawn.clear();
        FrameInvalidateContent(m_edit);
        FrameLayoutPass();
        FrameContentAdvance(0.1f);
        return CtlEditSpy::s_drawn;
    }
    static std::vector<CtlEditDrawn> OfKind(const std::vector<CtlEditDrawn>& drawn, uint32_t kind) {
        std::vector<CtlEditDrawn> out;
        for (const CtlEditDrawn& d : drawn)
            if (d.kind == kind)
                out.push_back(d);
        return out;
    }
    // The width of the first chars characters as the edit measures them.
    float Width(const std::u16string& text, uint32_t chars) const {
        FrameVec2 size = {0, 0};
        if (chars)
            FrameMeasureText(&size, m_edit, text.c_str(), chars, FrameRect{0, 0, 1e9f, 1e9f}, FRAME_TEXT_SINGLE_LINE,
                             0);
        return size.x;
    }
    std::vector<uint32_t> NoteIds() const {
        std::vector<uint32_t> ids;
        for (const CtlTestNote& n : m_notes)
            if (n.id >= FRAME_NOTIFY_EX) // the edit's own, not the frame system's resize requests
                ids.push_back(n.id);
        return ids;
    }
    // Message 25: the input method's mode and status flags.
    void ImeMode(uint32_t mode, uint32_t statusFlags) {
        FrameMsgImeMode record = {mode, statusFlags};
        CtlEditSystemMessage(m_edit, FRAME_MSG_IME_MODE, &record, nullptr);
    }
    // Message 29 with the text, caret, anchor and clauses.
    void Compose(const std::u16string& text, uint32_t caret, uint32_t anchor, const std::vector<CtlEditClause>& clauses,
                 bool composing = true, bool targetAsSelection = false) {
        FrameMsgImeComposition record = {};
        record.words[0] = caret;
        record.words[1] = anchor;
        record.words[3] = composing;
        record.words[4] = targetAsSelection;
        record.text = text.c_str();
        record.chars = (uint32_t)text.size();
        record.runs = clauses.empty() ? nullptr : clauses.data();
        record.runCount = (uint32_t)clauses.size();
        CtlEditSystemMessage(m_edit, FRAME_MSG_IME_COMPOSITION, &record, nullptr);
    }

    uint32_t m_dialog = 0;
    uint32_t m_edit = 0;
    std::vector<CtlTestNote> m_notes;
    std::function<void(const FrameMsgNotify*)> m_onNote;
};
