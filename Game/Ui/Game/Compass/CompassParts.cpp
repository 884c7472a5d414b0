// CompassParts: STAND-IN for the compass components that come later: the minimap picture
// and face, the markers, the agent dots and quest target, and the canvas's drawing
// (strokes, knots from other players and shown paths). Each keeps the entries the
// compass calls and draws nothing; the markers answer that no marker lies under a point
// or near one, and the target remembers no quest.
#include "Game/Ui/Game/Compass/CompassLocal.h"

namespace {

class CPart : public CompassPart {
public:
    void Resize(const CompassRect&) override {}
    void Paint(uint32_t) override {}
    void Update(const CompassView&) override {}
};

class CMarkers : public CompassMarkers {
public:
    void Resize(const CompassRect&) override {}
    void Paint(uint32_t) override {}
    void Update(const CompassView&) override {}
    CompassMarkerHit HitTest(FrameVec2) override { return CompassMarkerHit{0, {0, 0, 0, 0}}; }
    uint32_t Near(float, float) override { return 0; }
    void Refresh(uint32_t) override {}
    void RefreshAll() override {}
    void SetHover(uint32_t) override {}
    const char16_t* Name(uint32_t) override { return nullptr; }
};

class CTargets : public CompassTargets {
public:
    void Resize(const CompassRect&) override {}
    void Paint(uint32_t) override {}
    void Update(const CompassView&) override {}
    void SetQuest(uint32_t quest, float, float, bool) override { m_quest = quest; }
    void ClearQuest() override { m_quest = CHAR_QUEST_NONE; }
    uint32_t Quest() override { return m_quest; }

private:
    uint32_t m_quest = CHAR_QUEST_NONE;
};

} // namespace

CompassPart* CompassModelCreate(const CompassRect&) {
    return new CPart;
}

CompassPart* CompassMapCreate(const CompassRect&) {
    return new CPart;
}

CompassMarkers* CompassMarkerCreate(const CompassRect&) {
    return new CMarkers;
}

CompassTargets* CompassTargetCreate(uint32_t, const CompassRect&) {
    return new CTargets;
}

void CompassCanvas::StrokeDown(FrameVec2) {}
void CompassCanvas::StrokeMove(FrameVec2) {}
void CompassCanvas::StrokeUp(FrameVec2) {}
void CompassCanvas::AddKnots(const CharCliKnots&) {}
void CompassCanvas::ShowPath(uint32_t, const float*) {}
