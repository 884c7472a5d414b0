// ExeIo: the platform I/O front (the run loop and the operations table come later).
#pragma once

// Takes the game's window out of the way before a native box is shown over it.
void ExeHideTopmostWindow();
