// GCC 12 at -O2 and -O3 warns of an overlapping memcpy (-Wrestrict) inside
// libstdc++'s own string copies, where a string literal and a std::string
// are joined or assigned: a false report of the compiler about its own
// headers, mended in GCC 13 (GCC bug 105329). A function where it shows is
// put between these two, which silence that warning alone, on that
// compiler alone, for that function alone.
#ifndef MVIEW_COMMON_RESTRICT_WARNING_H_
#define MVIEW_COMMON_RESTRICT_WARNING_H_

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define MVIEW_GCC12_STRING_COPY_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define MVIEW_GCC12_STRING_COPY_END _Pragma("GCC diagnostic pop")
#else
#define MVIEW_GCC12_STRING_COPY_BEGIN
#define MVIEW_GCC12_STRING_COPY_END
#endif

#endif  // MVIEW_COMMON_RESTRICT_WARNING_H_
