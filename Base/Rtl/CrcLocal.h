// CrcLocal: the choice of CRC-32 kernel, for the module and its tests only.
//
// CrcCompute picks the fastest kernel this CPU runs on its first call. Every
// kernel gives the same value; tests force each one in turn to prove it.
#pragma once

enum CrcKernel {
    CRC_KERNEL_TABLE,  // slicing tables: every CPU, and every input under 64 bytes
    CRC_KERNEL_CLMUL,  // carry-less multiplication folding, 16 bytes a lane (PCLMULQDQ)
    CRC_KERNEL_VCLMUL, // the same folding on 32-byte registers (VPCLMULQDQ with AVX2)
    CRC_KERNELS
};

// True when this CPU (and its OS) can run the kernel.
bool CrcKernelSupported(CrcKernel kernel);
// The kernel CrcCompute uses on this CPU when nothing forces another.
CrcKernel CrcKernelBest();
// Routes every later CrcCompute through kernel; false (nothing changes) when the
// CPU cannot run it.
bool CrcKernelForce(CrcKernel kernel);
