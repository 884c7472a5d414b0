// PlatTsf: the framework's entry point; tests install the factory of their fake.
#include "Platform/Ime/PlatTsf.h"

namespace {
PlatTsfFactory s_factory;
}

void PlatTsfSetFactory(PlatTsfFactory factory) {
    s_factory = factory;
}

PlatTsfThreadMgr* PlatTsfCreateThreadMgr() {
    return s_factory ? s_factory() : nullptr;
}
