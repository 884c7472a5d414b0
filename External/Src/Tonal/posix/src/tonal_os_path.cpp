// tonal_os_path: full paths for the file layer on POSIX (see src/tonal_os.h).
//
// A name beginning with '/' is already full; any other is joined to the
// current directory with one '/'. Nothing is resolved or checked on disk: the
// open that follows reports what is missing.
#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_string.h"

#include <unistd.h>

namespace Tonal {

int fileFullPath(const char* name, char* out, int capacity) {
    if (!name || !out || capacity <= 1)
        return TONAL_ERR_INVALID_PARAM;
    const int nameLength = strLength(name);
    if (name[0] == '/') {
        if (nameLength >= capacity)
            return TONAL_ERR_INVALID_PARAM;
        strCopy(out, name);
        return TONAL_OK;
    }
    if (!getcwd(out, (size_t)capacity))
        return TONAL_ERR_INVALID_PARAM;
    int length = strLength(out);
    const bool slash = length > 0 && out[length - 1] == '/';
    if (length + (slash ? 0 : 1) + nameLength >= capacity)
        return TONAL_ERR_INVALID_PARAM;
    if (!slash)
        out[length++] = '/';
    strCopy(out + length, name);
    return TONAL_OK;
}

} // namespace Tonal
