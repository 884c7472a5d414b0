// HwTestStub: TEMPORARY weak stand-ins for the hardware self-test until its module
// (Base/Os/Posix/HwTest.cpp) lands. Delete this file when it does: in one static
// library the linker may take whichever definition it meets first.
#include <cstdint>
#include <cstdlib>

__attribute__((weak)) int HwTestRun(uint32_t) {
    return 1;
}

[[noreturn]] __attribute__((weak)) void HwTestFail() {
    _Exit(1);
}
