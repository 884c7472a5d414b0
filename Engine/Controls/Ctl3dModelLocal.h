// Ctl3dModelLocal: the 3-D model control's controller, for the control and its tests.
#pragma once

#include "Engine/Controls/CtlInstance.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"

class CCtl3dModel final : public CCtlInstance {
public:
    ~CCtl3dModel() {
        ReleaseLight();
        HandleCloseSafe(m_model);
    }
    void ReleaseLight() {
        HandleCloseSafe(m_light);
        HandleCloseSafe(m_lightZone);
        m_light = nullptr;
        m_lightZone = nullptr;
    }

    float m_eye[3] = {};
    float m_target[3] = {};
    HGrLight m_light = nullptr;         // null: no light, nothing is drawn
    HGrLightZone m_lightZone = nullptr; // holds the light
    HModel m_model = nullptr;           // null: nothing is drawn
    TArray<HGrModel> m_models{64};      // what the model's animation gave this frame (no references)
};
