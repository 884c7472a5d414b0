// Fuzz target for the rename reply the rename dialogs read (network notices 37 and 203):
// records of any length and content. Nothing may be read past the record (ASan), a
// record shorter than 84 bytes must be refused, and an accepted one must give both
// names terminated within their 20 units.
#include "Game/Ui/Char/UiChDialogs.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the record's bytes, so a read past it is caught.
    uint8_t* record = size ? (uint8_t*)malloc(size) : nullptr;
    if (size)
        memcpy(record, data, size);
    UiChRenameReply reply;
    memset(&reply, 0xCC, sizeof(reply));
    const bool ok = UiChRenameReplyParse(record, (uint32_t)size, &reply);
    if (ok != (size >= UI_CH_RENAME_REPLY_BYTES && record))
        abort();
    if (ok) {
        bool newEnds = false, oldEnds = false;
        for (unsigned i = 0; i <= UI_CH_NAME_CHARS; ++i) {
            newEnds |= reply.newName[i] == 0;
            oldEnds |= reply.oldName[i] == 0;
        }
        if (!newEnds || !oldEnds)
            abort();
    }
    free(record);
    return 0;
}
