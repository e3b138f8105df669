// Whether two screens look the same through every accessor: cursor, text
// attribute, bells, and each cell read both ways. For the tests and the
// fuzzers that hold one drawing against another.
#ifndef MVIEW_TESTS_SUPPORT_SAME_SCREEN_H_
#define MVIEW_TESTS_SUPPORT_SAME_SCREEN_H_

#include <string>

#include "console/screen.h"

namespace mview {

/// The first way `got` differs from `want`, or nothing when none does.
std::string ScreenDifference(const Screen& got, const Screen& want);

}  // namespace mview

#endif  // MVIEW_TESTS_SUPPORT_SAME_SCREEN_H_
