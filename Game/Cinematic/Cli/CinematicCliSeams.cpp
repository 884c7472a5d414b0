// CinematicCliSeams: SEAM for the cinematic client's reset (see CinematicCli.h), until
// the cinematic client replaces this file.
#include "Game/Cinematic/Cli/CinematicCli.h"

void CinematicCliReset() {}
