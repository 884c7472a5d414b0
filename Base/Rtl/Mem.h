// Mem: the memory front through which the program's code reaches the heap: the
// global operators new and delete, block copy, fill and compare, and the leak
// report written at exit.
#pragma once

#include "Base/Os/Posix/Exe/ExeHeap.h"

void* MemNew(size_t bytes);
void MemDelete(void* block);

void MemCopy(void* dest, const void* source, size_t bytes);
void MemZero(void* block, size_t bytes);
void MemSet(void* block, int value, size_t bytes);
int MemCmp(const void* a, const void* b, size_t bytes); // -1, 0 or 1

// The exit step: reports live blocks to "MemLeak.log" unless switched off, then
// runs the heap's end-of-run step.
void MemLeakReport();
void MemLeakReportDisable();
