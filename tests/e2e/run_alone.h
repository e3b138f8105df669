// Runs the built mview with no terminal at all, as from cron, CI or a
// script's pipe, and gives back what it wrote and how it ended.
#ifndef MVIEW_TESTS_E2E_RUN_ALONE_H_
#define MVIEW_TESTS_E2E_RUN_ALONE_H_

#include <string>
#include <vector>

namespace mview {

struct Ran {
  /// The exit status, or 128 + the signal that ended it; -1 when it could
  /// not be started.
  int status = -1;
  std::string out, err;
};

struct AloneOptions {
  /// Standard input holds this, then ends.
  std::string input;
  /// When set, standard input stays open after `input` until this signal
  /// has been sent, once the program has been quiet long enough to be
  /// waiting on its input.
  int signal = 0;
  /// A descriptor the program inherits as it is (made inheritable in the
  /// child only), or -1.
  int keep = -1;
  /// When set, the program is killed by SIGALRM after this many seconds (a
  /// hang shows as status 128 + 14).
  unsigned deadline_seconds = 0;
};

/// mview with `args` in `cwd`, its own session, LC_ALL=C.UTF-8, standard
/// output and error into pipes read to their ends.
Ran RunAlone(const std::vector<std::string>& args, const std::string& cwd,
             const AloneOptions& options = {});

/// The same with standard input holding `input`.
inline Ran RunAlone(const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& input) {
  AloneOptions options;
  options.input = input;
  return RunAlone(args, cwd, options);
}

}  // namespace mview

#endif  // MVIEW_TESTS_E2E_RUN_ALONE_H_
