// FrFontStandIn: STAND-IN for the font part's height query until the font part
// exists: every frame answers the one height a test set (0 by default), and the
// frame id 0 answers 0 as the real query does.
#include "Engine/Frame/Frame.h"

namespace {

float s_fontHeight;

} // namespace

float FrameGetFontHeight(uint32_t frameId) {
    return frameId ? s_fontHeight : 0;
}

void FrameStandInSetFontHeight(float height) {
    s_fontHeight = height;
}
