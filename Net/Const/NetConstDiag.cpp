// NetConstDiag: the network diagnostic's probe hosts (see NetConst.h).
#include "Net/Const/NetConst.h"

const char* const g_netDiagAddressHost = "whatismyip.tolhaven.net";
const char* const g_netDiagServerHosts[4] = {
    "diag.tolhaven.net",
    "files1.tolhaven.net",
    "auth1.tolhaven.net",
    "gateway.portal.tolhaven.net",
};
const char* const g_netDiagEchoHost = "echo.tolhaven.net";
