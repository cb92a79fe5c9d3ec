// Instruction-set extensions of an x86-64 host, for the kernels that have a
// faster form and for the configuration's MMX switch.
//
// Read from what the C library found when it started, so nothing here runs
// CPUID: in a virtual machine every CPUID is a trip to the hypervisor, tens
// of microseconds each, and asking the processor again at every start cost a
// tenth of an empty program's start-up.
#pragma once

#if defined(__x86_64__)

namespace zav::cpu {

// As the processor reports it, whatever the system allows.
bool has_mmx();
// Usable: reported, and for AVX2 its registers saved by the system.
bool has_ssse3();
bool has_sse41();
bool has_popcnt();
bool has_avx2();

}  // namespace zav::cpu

#endif
