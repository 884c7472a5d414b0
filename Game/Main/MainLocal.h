// MainLocal: what the files of the main module share and nobody else sees.
#pragma once

// Creates the context that replays the record file, with MainContextCreate as its
// start handler; false when the program has no playback.
bool MainCreatePlaybackContext(const char16_t* recordFile);
void MainInstResetForTests();
// The crash dialog's ten localised texts (embedded texts 42 to 51).
void MainSetErrorDialogTexts();
// The text context's string count and the ids of enciphered strings.
void MainSetSecureStrings();
