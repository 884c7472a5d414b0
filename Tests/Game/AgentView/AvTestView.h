// AvTestView: the test view that stands in for the character, gadget and item views
// until they exist, and a model without files for it.
#pragma once

#include "Game/AgentView/AvLocal.h"

#include "Engine/Model/MdlModelLocal.h"
#include "Engine/Model/MdlRecordLocal.h"

#include <cstring>

namespace {

// Stands in for the character, gadget and item views: a model of its own (or none),
// the label and ring answers the test chooses, and the model animated into the list
// unless culled or faded out.
class CTestView : public IAgentView::CAgentView {
public:
    CTestView(AgentId agent, uint32_t type) : CAgentView(agent, type) {}
    uint32_t GetRingStyle(uint32_t kind, AvRingRecord* ring) override {
        *ring = m_rings[kind & 1];
        return 0;
    }
    void GetLabelInfo(uint32_t label[5], uint32_t* highlight) override {
        memcpy(label, m_label, sizeof(m_label));
        if (highlight)
            memcpy(highlight, m_highlight, sizeof(m_highlight));
    }
    void Update(float seconds) override {
        CAgentView::Update(seconds);
        UpdateFade();
    }
    bool CollectModels(bool culled, float seconds, TArray<HGrModel>* list) override {
        ++m_collects;
        if (culled || !m_model || !m_alpha)
            return false;
        ModelAnimate(m_model, seconds, list, 0);
        return true;
    }
    uint32_t m_label[5] = {};
    uint32_t m_highlight[5] = {};
    AvRingRecord m_rings[2] = {{0xFF00FF00u, 1}, {0xFFFF0000u, 0}};
    unsigned m_collects = 0;
};

// A model without files whose hit cylinder is (radius, height); the caller closes it.
inline HModel AvTestModel(float radius, float height) {
    CModelSkeletonRecord* skeleton = ModelSkeletonRecordCreate(u"");
    for (unsigned i = 0; i < 3; ++i) {
        skeleton->m_s.m_cylinders[i][0] = radius;
        skeleton->m_s.m_cylinders[i][1] = height;
        skeleton->m_s.m_cylinders[i][2] = 0.0f;
    }
    return ModelCreateFromRecords(ModelGeometryRecordCreate(u""), skeleton, MathVec3{0, 0, 0}, 0);
}

} // namespace
