// GrEigen: Eigen for the graphics core's tests, as a system header so that its own
// warnings stay out of the warnings-as-errors build.
#pragma once
#pragma GCC system_header

#include <eigen3/Eigen/Dense>
