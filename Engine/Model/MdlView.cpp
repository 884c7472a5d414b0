// MdlView: the model view stack, the eye of the animation step.
//
// The stack starts with one entry (eye at the origin, identity bases). Misuse (setting
// or popping an empty stack, a tenth entry, popping the last) is reported; nothing
// outside the stack is ever read or written, and while it is empty after misuse the
// step reads a fixed default entry.
#include "Engine/Model/MdlAnimLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cmath>

namespace {

constexpr ModelViewEntry kDefaultView = {
    {0, 0, 0}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

TArray<ModelViewEntry>& Stack() {
    static TArray<ModelViewEntry> s_modelView(2);
    static bool s_started;
    if (!s_started) {
        s_started = true;
        ArrayAdd(&s_modelView, kDefaultView);
    }
    return s_modelView;
}

} // namespace

const ModelViewEntry* ModelViewTop() {
    TArray<ModelViewEntry>& stack = Stack();
    return stack.Count() ? &stack.Data()[stack.Count() - 1] : &kDefaultView;
}

unsigned ModelViewCount() {
    return Stack().Count();
}

void ModelViewReset() {
    TArray<ModelViewEntry>& stack = Stack();
    ArraySetCount(&stack, 1);
    stack.Data()[0] = kDefaultView;
}

void ModelViewSet(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ) {
    TArray<ModelViewEntry>& stack = Stack();
    ASSERTMSG(stack.Count(), "m_count");
    if (!stack.Count())
        return;
    ModelViewEntry& view = stack.Data()[stack.Count() - 1];
    view.eye[0] = eyeX;
    view.eye[1] = eyeY;
    view.eye[2] = eyeZ;
    const float d[3] = {-dirX, -dirY, -dirZ};
    if (d[0] == 0 && d[1] == 0)
        return; // looking straight up or down: the bases keep their last direction
    const float h = sqrtf(d[0] * d[0] + d[1] * d[1]);
    const float s[2] = {d[1] / h, -d[0] / h};
    const float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float f[3] = {d[0] / len, d[1] / len, d[2] / len};
    const float viewBasis[3][4] = {
        {s[0], f[0], f[2] * s[1], 0}, {s[1], f[1], -s[0] * f[2], 0}, {0, f[2], s[0] * f[1] - s[1] * f[0], 0}};
    const float yawBasis[3][4] = {{s[0], -s[1], 0, 0}, {s[1], s[0], 0, 0}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            view.view[r][c] = viewBasis[r][c];
            view.yaw[r][c] = yawBasis[r][c];
        }
}

void ModelViewPush() {
    TArray<ModelViewEntry>& stack = Stack();
    const ModelViewEntry top = *ModelViewTop();
    ArrayAdd(&stack, top);
    ASSERTMSG(stack.Count() < MODEL_VIEW_ABUSE, "s_modelView.Count()<MODEL_VIEW_ABUSE");
}

void ModelViewPop() {
    TArray<ModelViewEntry>& stack = Stack();
    ASSERTMSG(stack.Count(), "this->m_count");
    if (!stack.Count())
        return;
    ArraySetCount(&stack, stack.Count() - 1);
    ASSERTMSG(stack.Count(), "s_modelView.Count()");
}
