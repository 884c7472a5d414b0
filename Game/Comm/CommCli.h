// CommCli: the communication client's reset of its sent-text ring, which the mission
// client calls at the end of a game connection.
//
// SEAM: until the communication client exists, CommCliSeams.cpp has nothing to reset.
#pragma once

void CommCliResetSent();
