// UiCtlEditBox: the game edit boxes' hook and the input method's windows (see UiCtlEditBox.h).
//
// The hook sits on top of the engine edit and answers only its drawing questions: the
// engine edit decides what to draw where (field, caret, selection, indicator) and this
// class decides how. The caret and selection materials and the indicator images are class
// resources, made once when the class starts (or, for a class started outside the game's
// own context, when it first draws there) and released when it ends.
#include "Game/Ui/Controls/UiCtlEditBox.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlEdit.h"
#include "Game/Ui/Controls/UiCtlSkin.h"

#include <mutex>
#include <set>

namespace {

constexpr uint32_t CARET_COLOR = 0xFFF0F0F0, SELECTION_COLOR = 0x60A096DC;
constexpr uint32_t TEXT_COLOR = 0xFFF0F0F0, TEXT_GREY = 0xFFA0A0A0;
constexpr uint32_t TEXT_LAYER = 6;
constexpr uint32_t MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t ART_OP = 7;
constexpr ImgDims FIELD_ART = {32, 16};
constexpr ImgDims IME_IMAGE = {17, 17}, IME_ART = {128, 128};
// Languages 0 and 5 both mean that no indicator is shown. The others double as image indices when
// the conversion has nothing in its high word, so their values matter to UiCtlEditImeIndex.
constexpr uint32_t IME_LANG_NONE = 0, IME_LANG_CHT = 2, IME_LANG_CHS = 3, IME_LANG_OFF = 5;
constexpr uint32_t STR_CAPS_LOCK = 42;
constexpr uint32_t BORDER_FLAGS = 0x04;
constexpr uint32_t MSG_EDIT_DRAW_TEXT = 79, MSG_EDIT_CAPS_LOCK = 80, MSG_EDIT_CHILD_PROCS = 81;
constexpr uint32_t MSG_IME_WINDOW = 71;
constexpr uint32_t MSG_TEXT_FONT_FLAGS = 75, IME_TEXT_FONT_FLAGS = 17;
constexpr uint32_t MSG_SLOT_DRAW_NUMBER = 81, SLOT_TEXT_FLAG = 0x01;
constexpr uint32_t PAGE_CHECK_LAYER = 4;

HGrMaterial s_editCaretMaterial;
HGrMaterial s_editSelectionMaterial;
HFrameImageList s_editImeImages;

// Graphics objects are made only where the graphics live (the game's own context).
void MakeResources() {
    // Runs when the class registers and again before each content message. Outside the interactive
    // context it leaves the handles null, and the drawing functions answer a null handle with no
    // model.
    if (!PropIsInteractive())
        return;
    // Each resource is made only while its handle is null. Repeated calls therefore cost a few
    // tests, and one that could not be made is tried again at the next draw.
    if (!s_editCaretMaterial)
        s_editCaretMaterial = GrBuildSolidMaterial(CARET_COLOR, MATERIAL_FLAGS, 0);
    if (!s_editSelectionMaterial)
        s_editSelectionMaterial = GrBuildSolidMaterial(SELECTION_COLOR, MATERIAL_FLAGS, 0);
    if (!s_editImeImages) {
        char16_t path[16];
        FileIdToPath(path, UI_EDIT_ART_IME);
        s_editImeImages =
            FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, 0, IME_IMAGE, IME_ART, path, UI_EDIT_IME_IMAGES);
    }
}

// Walks the material handles by address so that the shared variables themselves are cleared.
// Clearing matters: a handle left set would trip the assert at the next registration, keep
// MakeResources from building a new one and be drawn with after its close.
void ReleaseResources() {
    for (HGrMaterial* m : {&s_editCaretMaterial, &s_editSelectionMaterial})
        if (*m) {
            HandleClose(*m);
            *m = nullptr;
        }
    if (s_editImeImages) {
        HandleClose(s_editImeImages);
        s_editImeImages = nullptr;
    }
}

// Writes an explicit null, so that the asker does not go on with whatever its model variable held
// before. The output is optional.
void NoModel(const FrameMsgContent* content) {
    if (content->modelOut)
        *content->modelOut = nullptr;
}

// Caret and selection are both plain rectangles and differ only in material. The rectangle and
// layer come from the engine edit unchanged.
void Quad(uint32_t frameId, const FrameMsgContent* content, HGrMaterial material) {
    if (!material) {
        NoModel(content);
        return;
    }
    FrameSetContentMaterial(frameId, content->rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, content->layer,
                            content->modelOut);
}

void DrawField(uint32_t frameId, const FrameMsgContent* content) {
    char16_t path[16];
    // Focus and read-only state are looked up at each draw, so the field art follows them only
    // when the content is asked for again.
    FileIdToPath(path, UiCtlEditFieldArt(FrameHasFocus(frameId), CtlEditIsReadOnly(frameId) != 0));
    FrameSetContentArtSlicedThirds(frameId, content->rect, path, FIELD_ART, ART_OP, 0, content->layer,
                                   content->modelOut);
}

void DrawImeStatus(uint32_t frameId, const FrameMsgContent* content) {
    const uint32_t language = EventOsGetImeFlags();
    // The input method's state is asked without naming a frame, so the focus test is what keeps
    // the indicator out of the other edit boxes.
    if (!FrameHasFocus(frameId) || language == IME_LANG_NONE || language == IME_LANG_OFF) {
        NoModel(content);
        return;
    }
    const uint32_t index = UiCtlEditImeIndex(language, EventOsGetImeValue());
    // Two separate reasons to draw nothing: the state has no image, or the image list has not been
    // made.
    if (index == UI_EDIT_IME_NONE || !s_editImeImages) {
        NoModel(content);
        return;
    }
    FrameSetContentImage(frameId, content->rect, s_editImeImages, index, content->layer, content->modelOut);
}

// Position, layout and font stay as the engine edit chose them; only the colour is decided here,
// grey while the frame is disabled. A null record or null text draws nothing.
void DrawText(uint32_t frameId, const FrameMsgText* text) {
    if (!text || !text->text)
        return;
    const FrameRect rect = {text->rect[0], text->rect[1], text->rect[2], text->rect[3]};
    FrameSetContentText(frameId, text->text, text->maxChars, rect, text->layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
                        text->fontFlags, FrameIsEnabled(frameId) ? TEXT_COLOR : TEXT_GREY,
                        (FrameTextParams*)text->params, (TArray<HGrModel>*)text->models, TEXT_LAYER);
}

// Logs an indicator value once: the state arrives with every paint.
void LogImeOnce(const char* what, uint32_t language, uint32_t conversion) {
    static std::mutex s_lock;
    static std::set<uint64_t> s_logged;
    std::lock_guard<std::mutex> guard(s_lock);
    // The key holds the language in the high 32 bits and the conversion in the low ones: language
    // 2 with 0x50001 gives 0x200050001. The reason is not part of it, so a pair already logged for
    // one reason stays silent for the other. Once 256 pairs are stored, nothing more is logged,
    // which bounds both the set and the log.
    if (s_logged.size() < 256 && s_logged.insert((uint64_t)language << 32 | conversion).second)
        LogMsgAnsi(LOG_ERROR, "Ui: input-method indicator: %s (language %u, conversion %#x)", what, language,
                   conversion);
}

// The answer starts at 0, so a message that nobody answers reads as unchecked. UiCtlImePageBtnProc
// does not handle 72 or 73 itself; both pass through it to the button class it stands on.
bool Checked(uint32_t frameId) {
    uint32_t answer = 0;
    FrameSendMessage(frameId, 72, nullptr, &answer);
    return answer;
}

bool Pushed(uint32_t frameId) {
    uint32_t answer = 0;
    FrameSendMessage(frameId, 73, nullptr, &answer);
    return answer;
}

} // namespace

// A focused but read-only box keeps the plain field art, since typing has no effect there.
uint32_t UiCtlEditFieldArt(bool focused, bool readOnly) {
    return focused && !readOnly ? (uint32_t)UI_EDIT_ART_FIELD_FOCUS : (uint32_t)UI_EDIT_ART_FIELD;
}

// Turns the input method's state into an index into the indicator images, or UI_EDIT_IME_NONE when
// there is nothing to show. The result is always below UI_EDIT_IME_IMAGES or that marker, and
// callers must test for the marker before using it as an index.
uint32_t UiCtlEditImeIndex(uint32_t imeLanguage, uint32_t conversion) {
    if (imeLanguage == IME_LANG_NONE || imeLanguage == IME_LANG_OFF)
        return UI_EDIT_IME_NONE;
    uint32_t index;
    if (conversion < 0x10000) {
        // With an empty high word, conversion 0 takes image 0 and anything else takes the image
        // numbered like the language: language 3 with conversion 0x401 gives 3.
        index = conversion == 0 ? 0 : imeLanguage;
    } else if (imeLanguage == IME_LANG_CHT) {
        // The high word is at least 1 here, so this range starts at image 5; conversion 0x20000
        // gives 2 + 4 = 6.
        index = (conversion >> 16) + 4;
    } else if (imeLanguage == IME_LANG_CHS) {
        // Starts at image 16 (0x10000 gives 1 + 15), which leaves images 5 to 15 to the other
        // language's high words 1 to 11.
        index = (conversion >> 16) + 15;
    } else {
        // Only the Chinese input methods report an indicator in the high word.
        LogImeOnce("imeLang == IME_LANG_CHT || imeLang == IME_LANG_CHS", imeLanguage, conversion);
        index = conversion >> 16;
    }
    // One upper bound covers all the branches: a high word is at most 0xFFFF, so the additions
    // cannot wrap around.
    if (index >= UI_EDIT_IME_IMAGES) {
        LogImeOnce("no image", imeLanguage, conversion);
        return UI_EDIT_IME_NONE;
    }
    return index;
}

// Opposite sides add up to 8 in both states, so the inner area keeps its size. When pushed, it
// moves 2 to the right and 2 down.
FrameRect UiCtlImePageBtnBorder(bool pushed) {
    return pushed ? FrameRect{6, 2, 2, 6} : FrameRect{4, 4, 4, 4};
}

// Pushed wins over hovered. 0 stands for no art, and the drawing code must test for it before
// making a path.
uint32_t UiCtlImePageBtnArt(bool pushed, bool hovered) {
    if (pushed)
        return (uint32_t)UI_IME_PAGE_ART_PUSHED;
    return hovered ? (uint32_t)UI_IME_PAGE_ART_HOVER : 0u;
}

// The class messages are settled in a first switch, ahead of the frame id test, because they
// concern the shared resources and not one edit box. In the second switch, a case that returns
// keeps the message from the engine edit, while one that breaks lets it go on.
int32_t UiCtlEditBoxProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER:
            // The class must start with nothing left from an earlier registration;
            // ReleaseResources leaves the handles in that state.
            ASSERTMSG(!s_editCaretMaterial, "!s_editCaretMaterial");
            MakeResources();
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            ReleaseResources();
            return 0;
        default:
            break;
    }
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            if (!content)
                break;
            // Comes before the choice of kind, so that caret, selection and indicator all find
            // their resources if this context can have them.
            MakeResources();
            switch (content->kind) {
                case CTL_EDIT_KIND_BACKGROUND:
                    DrawField(frameId, content);
                    return 0;
                case CTL_EDIT_KIND_CARET:
                    Quad(frameId, content, s_editCaretMaterial);
                    return 0;
                case CTL_EDIT_KIND_SELECTION:
                    Quad(frameId, content, s_editSelectionMaterial);
                    return 0;
                case CTL_EDIT_KIND_IME_STATUS:
                    DrawImeStatus(frameId, content);
                    return 0;
                default:
                    break;
            }
            break;
        }
        // The text colour is picked when the text is drawn, so a change of state needs a redraw to
        // show. The message still goes on to the engine edit.
        case FRAME_MSG_ENABLE:
            FrameInvalidateContent(frameId);
            break;
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{6, 3, 6, 3};
            return 0;
        case MSG_EDIT_DRAW_TEXT:
            DrawText(frameId, (const FrameMsgText*)msg);
            return 0;
        // Supplies the text and the tip class for the caps lock notice, then passes the message
        // on.
        case MSG_EDIT_CAPS_LOCK:
            if (result)
                *(CtlEditCapsLock*)result = CtlEditCapsLock{(void*)TextMakeCoded(STR_CAPS_LOCK), UiCtlTipProc};
            break;
        case MSG_EDIT_CHILD_PROCS:
            ASSERTMSG(result, "param");
            // The test stands beside the assert so that a null result is not written through where
            // the assert does not stop the program.
            if (result)
                *(CtlEditChildProcs*)result = CtlEditChildProcs{UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- the input method's windows ----

int32_t UiCtlImeCandProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered before the frame id test, so the base class is given even when the message carries
    // no frame.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlImeCandProc;
        return 0;
    }
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The create message goes down the chain first and its answer is kept. The border
            // panel is attached only afterwards, so it lands on top of a chain that has already
            // handled its create.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            FrameSubclass(frameId, UiCtlBorderProc, BORDER_FLAGS);
            return answer;
        }
        case FRAME_MSG_PAINT:
            return 0; // the border panel under it is the whole look
        // Hands the engine window the classes for its parts. The page button class is given twice,
        // so both buttons share one look, and the slots and text use the classes further down.
        case MSG_IME_WINDOW:
            ASSERTMSG(result, "param");
            if (result)
                *(CtlImeCandWindow*)result =
                    CtlImeCandWindow{UiCtlImePageBtnProc, UiCtlImePageBtnProc, UiCtlImeCandSlotProc, UiCtlScrollProc,
                                     UiCtlImeCandTextProc, 2, 3, 6, 16, 60, 24};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiCtlImeReadingProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlImeReadingProc;
        return 0;
    }
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const int32_t answer = FrameDefProc(hdr, msg, result);
            FrameSubclass(frameId, UiCtlBorderProc, BORDER_FLAGS);
            return answer;
        }
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            // Kind 0 is answered with no model and not passed on, so the engine window adds no
            // background of its own to the border panel attached at create.
            if (content && content->kind == 0) {
                NoModel(content);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiCtlImePageBtnProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = UiCtlBtnProc;
        return 0;
    }
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            if (!content)
                break;
            if (content->kind == 0) {
                // An idle button, neither pushed nor under the mouse, gets art 0 and so no face at
                // all.
                const uint32_t art = UiCtlImePageBtnArt(Pushed(frameId), FrameHasMouseFocus(frameId));
                if (!art) {
                    NoModel(content);
                    return 0;
                }
                char16_t path[16];
                FileIdToPath(path, art);
                FrameSetContentArtSlicedThirds(frameId, content->rect, path, ImgDims{32, 32}, ART_OP, 0,
                                               content->layer, content->modelOut);
                return 0;
            }
            // Kind 1 is the check mark, present only while the button is checked. It takes the 32
            // by 32 piece at x 32, y 0 of a 64 by 64 image and goes to a fixed layer, not the one
            // named in the message.
            if (content->kind == 1) {
                if (!Checked(frameId)) {
                    NoModel(content);
                    return 0;
                }
                char16_t path[16];
                FileIdToPath(path, UI_IME_PAGE_ART_CHECK);
                FrameSetContentArt(frameId, content->rect, path, ImgDims{64, 64}, FrameVec2{32, 0}, FrameVec2{32, 32},
                                   ART_OP, 0, PAGE_CHECK_LAYER, content->modelOut);
                return 0;
            }
            break;
        }
        // Follows the pushed state, which is what shifts the button's inner area while it is held
        // down.
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = UiCtlImePageBtnBorder(Pushed(frameId));
            return 0;
        // Message numbers belong to a class: 80 asks a button for its check mark's measures, but
        // asks an edit box about caps lock and a selectable row to draw its text.
        case 80:
            if (result)
                *(CtlBtnCheckMetrics*)result = CtlBtnCheckMetrics{32, 32, 8};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiCtlImeCandSlotProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = UiCtlTextSelectableProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    // The flag is set on a local copy, so the sender's record stays as it was. The copy lives only
    // until this call returns, so nothing further down may keep its address. A null record takes
    // the plain path below.
    if (hdr->msgId == MSG_SLOT_DRAW_NUMBER && msg) {
        FrameMsgText text = *(const FrameMsgText*)msg;
        text.fontFlags |= SLOT_TEXT_FLAG;
        return FrameDefProc(hdr, &text, result);
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t UiCtlImeCandTextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlTextProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The text control handles its create before it is sent the font flags, so they reach a
        // control that is already set up.
        const int32_t answer = FrameDefProc(hdr, msg, result);
        // The flags travel as the message pointer's own value; the receiver must not read through
        // it.
        FrameSendMessage(hdr->frameId, MSG_TEXT_FONT_FLAGS, (void*)(uintptr_t)IME_TEXT_FONT_FLAGS, nullptr);
        return answer;
    }
    return FrameDefProc(hdr, msg, result);
}
