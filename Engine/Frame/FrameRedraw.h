// FrameRedraw: whether the frame system draws every render or only the frames whose
// picture changed, for a program whose picture is looked at only on its window.
#pragma once

// Off (the start): every render draws and presents a frame. On: a render whose picture
// would be the last drawn one again draws nothing and presents nothing, and the window
// keeps showing that picture; the frame's logic (time, timers, layout, content) runs
// all the same. A frame is drawn after any input, size or message from outside, any
// change of the draw list, of a model, geometry, texture or device setting, while a
// frame draws a 3-D view of its own or anyone listens at the render's end, and when
// the window lost its pixels. Each drawn frame then starts from a black picture, so
// nothing an earlier frame left shows where no frame draws. While nobody can see the
// window at all (no desktop shows it and no copy or frame file of its pictures is kept)
// no frame is drawn, as for a minimised window, unless something reads the frame back.
// For a program whose picture is looked at only on a window; tests and tools that read
// each frame back keep it off.
void FrameSetDrawOnlyChanged(bool on);

// True while the last render drew nothing because nobody can see the window (see
// above); false with drawing only changed frames off and before the first render. A
// program may run its frames' logic at a lower rate meanwhile, as for a minimised window.
bool FrameIsUnseen();
