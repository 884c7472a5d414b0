// InActions: which install actions (InInstall.h) the program's install, update and
// uninstall consist of.
//
// InstallBuildActions appends, in this order: the program folder and image, the
// registry folder with "Path" and "Src", at uninstall the Game Explorer task folders
// and the Media Center entry, the start-menu and desktop shortcuts with the two web
// links, the entry in the list of installed programs and, at uninstall, the removal
// of the data archive, the temporary image and the logs. Installing applies the list
// in order; uninstalling builds it for the installed path without an image and undoes
// it latest first.
//
// Guarantees: an update (an image given) holds no Game Explorer, Media Center or
// deletion actions; desktop shortcuts announce their folder to the shell, start-menu
// shortcuts do not; the shared shortcut folders are kept when uninstalling (only the
// shortcuts in them go), the Game Explorer task folders are removed up to, but not
// including, the shared "GameExplorer" folder.
//
// On this system there is no Game Explorer and no Media Center: their actions are
// built and undone as anywhere else but the Game Explorer removal only logs, and the
// Media Center counts as absent unless a test says otherwise. The Media Center
// picture is a small placeholder of our own.
#pragma once

#include <cstdint>

class InstallActionList;

// The system family the lists are built for. This platform is the newest.
enum : int {
    INSTALL_SYSTEM_OLDER_FAMILY = 0, // the family without per-user and all-users folders
    INSTALL_SYSTEM_NT5 = 1,          // the NT family before 6.0
    INSTALL_SYSTEM_NT6 = 2,          // 6.0 and later
};

// Appends the whole list for programPath; the image (may be null) is written to
// imagePath. imageBytes 0 means an uninstall list.
void InstallBuildActions(InstallActionList* list, const char16_t* programPath, const char16_t* imagePath,
                         const void* image, unsigned imageBytes);
// The Game Explorer task folders and shortcuts of both roots, the Media Center entry
// when there is a Media Center, and before 6.0 the upgrade registration.
void InstallBuildGameExplorerActions(InstallActionList* list, const char16_t* programPath, bool beforeVista);
// The picture of the Media Center entry (JPEG bytes).
const void* InstallGetMediaCenterImage(unsigned* bytes);
// The system family (INSTALL_SYSTEM_*).
int InstallGetSystem();

// ---- test seams -----------------------------------------------------------------------------
// Builds as if on another system family (INSTALL_SYSTEM_*; NT6 is this system's).
void InstallSetSystemForTests(int system);
// Makes the Media Center present (or absent again).
void InstallSetMediaCenterForTests(bool present);
