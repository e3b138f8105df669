// The processor's optional instructions, and the one way a routine comes in
// forms for them.
//
// x86-64 always has SSE2, and code may use it without asking. Beyond it, a
// routine that is faster with popcnt, SSSE3, AVX2 or AVX-512 (its F and BW
// parts, the 64-byte registers and the byte operations) comes in forms: a
// portable one and one for each set of instructions it can use, each an
// ordinary function marked with the target below, which the tests call
// directly wherever ThisCpu() has its instructions. The routine itself calls
// the best form the processor has through a pointer chosen once, at its
// first call, from ThisCpu(). Elsewhere than x86-64 only the portable forms
// exist.
#ifndef MVIEW_COMMON_CPU_H_
#define MVIEW_COMMON_CPU_H_

namespace mview {

/// Which optional instructions this processor has.
struct Cpu {
  bool popcnt = false;
  bool ssse3 = false;
  bool avx2 = false;
  bool avx512bw = false;  // AVX-512 F and BW, and the system saves their registers
};

/// Looked up once.
inline const Cpu& ThisCpu() {
  static const Cpu cpu = [] {
    Cpu c;
#if defined(__x86_64__)
    __builtin_cpu_init();
    c.popcnt = __builtin_cpu_supports("popcnt") != 0;
    c.ssse3 = __builtin_cpu_supports("ssse3") != 0;
    c.avx2 = __builtin_cpu_supports("avx2") != 0;
    c.avx512bw = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
#endif
    return c;
  }();
  return cpu;
}

}  // namespace mview

#if defined(__x86_64__)
#define MVIEW_FORM_POPCNT __attribute__((target("popcnt")))
#define MVIEW_FORM_SSSE3 __attribute__((target("ssse3")))
#define MVIEW_FORM_AVX2 __attribute__((target("avx2")))
#define MVIEW_FORM_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))
#endif

#endif  // MVIEW_COMMON_CPU_H_
