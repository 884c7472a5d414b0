// ErrGuard: reads of memory that may fault, recovered instead of reported as a crash.
#pragma once

#include <cstddef>

// Copies bytes from memory that may fault with SIGBUS: a file mapping whose file was
// cut short by someone else. True when every byte was copied; false when the source
// faulted (the destination then holds an unknown prefix). No system call on the way
// of a copy; the first call installs a SIGBUS handler that hands every other fault on
// to the handler it replaced, and the crash handlers recover such a copy too.
bool ErrCopyGuarded(void* dst, const void* src, size_t bytes);
