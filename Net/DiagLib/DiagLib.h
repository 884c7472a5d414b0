// DiagLib: the network diagnostic that start-up runs with the "diag" option.
//
// STAND-IN: until the diagnostic exists, DiagStandIn.cpp writes a short report (a
// note that no checks ran) at the path and records the call. The real module replaces DiagStandIn.cpp and the seam
// section.
#pragma once

// The report's file name, "NetworkDiag.log".
const char16_t* DiagGetLogFileName();
// Runs the diagnostic, writing its report to the path; returns when it is closed.
void DiagRun(const char16_t* path);

// ---- stand-in seam (tests) --------------------------------------------------------------
unsigned DiagStandInGetRuns();
