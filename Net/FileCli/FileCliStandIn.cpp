// FileCliStandIn: STAND-IN for the file-server client (see FileCli.h).
#include "Net/FileCli/FileCli.h"

uint32_t FileCliGetPort() {
    return FILECLI_DEFAULT_PORT;
}
