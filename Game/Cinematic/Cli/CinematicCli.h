// CinematicCli: the cinematic client's reset at the end of a game connection.
//
// SEAM: until the cinematic client exists, CinematicCliSeams.cpp has nothing to reset.
#pragma once

void CinematicCliReset();
