// HwTestStub: TEMPORARY weak stand-ins for the hardware self-test until its module
// lands; its real definitions take their place at link time. Delete this file then.
#include <cstdint>
#include <cstdlib>

__attribute__((weak)) int HwTestRun(uint32_t) {
    return 1;
}

__attribute__((weak)) void HwTestFail() {
    _Exit(1);
}
