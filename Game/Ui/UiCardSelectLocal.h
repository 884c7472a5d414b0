// UiCardSelectLocal: the carousel's controller and its path, for the module's own
// files and its tests.
#pragma once

#include "Game/Ui/UiCardSelect.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Game/Ui/Controls/UiCtlInstance.h"

// Card flags.
enum : uint32_t {
    UI_CARD_FADE_STARTED = 0x1,
    UI_CARD_ENABLED = 0x2,
    UI_CARD_HIGHLIGHTED = 0x4,
    UI_CARD_SELECTED = 0x8,
    UI_CARD_VERTICAL_LABEL = 0x10,
    UI_CARD_VISIBLE = 0x20,
};

struct UiCard {
    HGrModel frameModel = nullptr; // clone of the shared card-frame model
    uint32_t flags = 0;
    HGrModel faceModel = nullptr;
    HGrMaterial material = nullptr;
    float faceRect[4] = {}; // x min, y min, x max, y max
    float uv[4] = {};
    MathSmoothDampState scale = {0.1f, 1, 1, 0};
    float glowPhase = 0;
    HGrModel glowModel = nullptr;
    TArray<char16_t> codedLabel; // with its terminator; empty: no label
    TArray<char16_t> label;      // the decoded text, with its terminator
    TArray<HGrModel> labelModels;
    TArray<GrMatrix> labelPlacement; // one per label model: its place on the card in label pixels
    uint32_t labelColor = 0;         // of the last layout
    int32_t decodeId = -1;
};

class CUiCardSelect final : public CUiFrame {
public:
    void OnCreate(void* record) override;
    void OnDestroy() override;
    void OnKeyCommand(void* record) override;
    void OnLanguage(void* record) override;
    void OnMouseDown(void* record) override;
    void OnMouseMove(void* record) override;
    void OnRendered(void* record) override;
    void OnViewport(void* record) override;
    void OnSize(void* record) override;
    void OnTextDecoded(void* record) override;

    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer);

    // The selection: the select sound, notification 7; without activate the card
    // becomes the selected one and the row scrolls to it.
    void Select(int32_t index, uint32_t activate);
    // Path position of card i with the current scroll.
    float CardPosition(unsigned i) const;
    // One update of the given elapsed seconds (the rendered message's work).
    void Update(float dt);

    float m_innerRect[4] = {};
    float m_outerRect[4] = {};
    TArray<UiCard*> m_cards;
    FrameVec2 m_frameSize = {0, 0};
    TArray<MathSmoothDampState> m_fadeIn;
    float m_fov = 0;
    FrameVec2 m_pointer = {0, 0};
    UiCardSelectParams m_params = {};
    TArray<HGrModel> m_renderList;
    int32_t m_selected = -1;
    MathSmoothDampState m_scroll = {0.5f, 0, 0, 0};
    TArray<MathVec3> m_path;
    uint32_t m_startStage = 0;
    FrameVec2 m_pixelScale = {0, 0};
    float m_textScale[3] = {0, 0, 1};
    float m_runningTime = 0;
    float m_pathWidth = 2;

private:
    void BuildPath(float aspect);
    void SetCamera() const;
    void ScrollToSelection();
    void StepKey(bool forward);
    int32_t PickCard(FrameVec2 point);
    void PlaceCard(UiCard* card, float t, float fade);
    void LayoutLabel(UiCard* card);
    void ReleaseLabelModels(UiCard* card);
    void FreeCards();
    UiCard* Card(uint32_t index, const char* text);
};

// ---- the path ---------------------------------------------------------------------------
// t(i) = 0.5 - 0.5 (n - 1) / (v - 1) + i / (v - 1) + scroll.
float UiCardSelectPosition(unsigned i, unsigned n, unsigned v, float scroll);
// The path's field of view and width for a frame aspect (width / height) and card height.
void UiCardSelectPathShape(float aspect, float cardHeight, float* fov, float* pathWidth);
// The v - 1 control points of the path.
void UiCardSelectBuildPath(TArray<MathVec3>* path, const UiCardSelectParams& params, float pathWidth);
// Catmull-Rom position and tangent at t (0..1) along the control points.
void UiCardSelectSamplePath(const TArray<MathVec3>& path, float t, MathVec3* position, MathVec3* tangent);
// The scroll limit of step 5 (negative: none).
float UiCardSelectScrollLimit(unsigned n, unsigned v);
// The camera's eye distance in front of the origin.
constexpr float UI_CARD_SELECT_EYE_Z = -1.3032253f;

// Test hooks: the shared card-frame model while one exists; the controller of a live
// carousel frame (null for any other frame); one card record's release, as the
// control's own release does it.
HGrModel UiCardSelectGetSharedModel();
CUiCardSelect* UiCardSelectFind(uint32_t frameId);
void UiCardSelectReleaseCardRecord();
