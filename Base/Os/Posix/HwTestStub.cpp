// HwTestStub: TEMPORARY stand-ins for the hardware self-test until its module lands.
// Once its header is in the tree this file compiles to nothing; delete it then.
#if !__has_include("Base/Os/Posix/HwTest.h")
#include <cstdint>
#include <cstdlib>

__attribute__((weak)) int HwTestRun(uint32_t) {
    return 1;
}

__attribute__((weak)) void HwTestFail() {
    _Exit(1);
}
#endif
