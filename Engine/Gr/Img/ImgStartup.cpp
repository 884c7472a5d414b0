// ImgStartup: the image library's start-up table. Its registries are filled here, in
// this order, before any image is converted; the exit steps empty them in reverse.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Img/ImgAdjLocal.h"
#include "Engine/Gr/Img/ImgBltLocal.h"
#include "Engine/Gr/Img/ImgFlipLocal.h"
#include "Engine/Gr/Img/ImgMipLocal.h"
#include "Engine/Gr/Img/ImgUnpackLocal.h"

const StartupEntry g_startupImg[] = {
    {"img unpack", ImgUnpackStartup, ImgUnpackShutdown},
    {"img mip", ImgMipStartup, ImgMipShutdown},
    {"img blt", ImgBltStartup, ImgBltShutdown},
    {"img flip", ImgFlipStartup, ImgFlipShutdown},
    {"img adj", ImgAdjStartup, ImgAdjShutdown},
};
const unsigned g_startupImgCount = sizeof(g_startupImg) / sizeof(g_startupImg[0]);
