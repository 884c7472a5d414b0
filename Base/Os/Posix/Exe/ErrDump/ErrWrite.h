// ErrWrite: the full write that crash reports and the log share.
#pragma once

#include <cstddef>

// Writes all the bytes to a descriptor, through interruptions and short writes; false
// when the file fails. Safe in a signal handler (no heap, no locks).
bool ErrWriteAll(int fd, const void* data, size_t bytes);
