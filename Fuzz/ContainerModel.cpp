// Fuzz target: bytes become operations on the run-time containers, each checked
// against standard containers; any disagreement (or sanitizer report) is a finding.
#include "Tests/Fixtures/ContainerModel.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error = ContainerModelRun(data, size);
    if (!error.empty()) {
        fprintf(stderr, "container model: %s\n", error.c_str());
        abort();
    }
    return 0;
}
