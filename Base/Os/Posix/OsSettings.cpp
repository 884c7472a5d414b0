// OsSettings: the user-data folder and the x87 precision control.
//
// The folder is a fixed buffer written once under a lock: every reader sees either
// the empty folder (and sets the default itself) or the final one.
#include "Base/Os/Posix/OsSettings.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
uint16_t ReadControlWord() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void LoadControlWord(uint16_t word) {
    __asm__ volatile("fldcw %0" : : "m"(word));
}
#else
// No x87 here: a stored word with the x87's start-up value stands in.
uint16_t s_controlWord = 0x037F;

uint16_t ReadControlWord() {
    return s_controlWord;
}

void LoadControlWord(uint16_t word) {
    s_controlWord = word;
}
#endif

} // namespace

uint32_t OsSetFpuPrecision(uint32_t precisionBits) {
    uint16_t word = ReadControlWord();
    uint32_t former = word & OS_FPU_PRECISION_MASK;
    uint32_t wanted = precisionBits & OS_FPU_PRECISION_MASK;
    // Loading the control word serialises the FPU: only when it changes.
    if (former != wanted)
        LoadControlWord((uint16_t)((word & ~OS_FPU_PRECISION_MASK) | wanted));
    return former;
}

uint16_t OsGetFpuControlWord() {
    return ReadControlWord();
}
