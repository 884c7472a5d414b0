// FileIdGate: refuses file id 0 from outside, logging each kind's first refusal (see
// FileIdGate.h).
#include "Base/Rtl/FileIdGate.h"

#include "Base/Rtl/Log.h"

bool FileIdAccept(FileIdGate* gate, uint32_t fileId) {
    if (fileId)
        return true;
    if (!gate->logged.exchange(true))
        LogMsgAnsi(LOG_ERROR, "%s: file id 0 names no file; refused (later ones unlogged)", gate->kind);
    return false;
}
