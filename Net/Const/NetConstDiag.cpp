// NetConstDiag: the network diagnostic's probe hosts (see NetConst.h). Like every
// server name the client carries they are placeholders under the reserved ".example"
// domain, so a diagnostic run probes no host on the internet; the server checks name
// the first file and authentication servers as the client itself does, which a
// sandbox's hosts table answers.
#include "Net/Const/NetConst.h"

const char* const g_netDiagAddressHost = "whatismyip.tolhaven.example";
const char* const g_netDiagServerHosts[4] = {
    "diag.tolhaven.example",
    "File1.tolhaven.example",
    "Auth1.tolhaven.example",
    "gateway.portal.tolhaven.example",
};
const char* const g_netDiagEchoHost = "echo.tolhaven.example";
