// A fresh directory for a test, made current while the test runs.
#ifndef MVIEW_TESTS_SUPPORT_TEMP_DIR_H_
#define MVIEW_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <string_view>

namespace mview {

class ScopedTempDir {
 public:
  /// Makes the directory; with `enter`, also makes it the current one
  /// until the destructor goes back.
  explicit ScopedTempDir(bool enter = true);
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  /// Writes `content` to `name` under the directory; returns its path.
  std::string Write(const std::string& name, std::string_view content) const;
  std::string Mkdir(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
  bool entered_;
};

}  // namespace mview

#endif  // MVIEW_TESTS_SUPPORT_TEMP_DIR_H_
