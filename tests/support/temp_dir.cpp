#include "tests/support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace mview {

ScopedTempDir::ScopedTempDir(bool enter) : entered_(enter) {
  std::string pattern = (std::filesystem::temp_directory_path() / "mview-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  if (entered_) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("getcwd");
    previous_ = cwd;
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
  }
}

ScopedTempDir::~ScopedTempDir() {
  if (entered_ && chdir(previous_.c_str()) != 0) {
  }
  std::error_code ignored;
  // Give back any write bits a test took away, so that removal works.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ScopedTempDir::Write(const std::string& name, std::string_view content) const {
  std::string full = path_ + "/" + name;
  std::ofstream out(full, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return full;
}

std::string ScopedTempDir::Mkdir(const std::string& name) const {
  std::string full = path_ + "/" + name;
  mkdir(full.c_str(), 0755);
  return full;
}

}  // namespace mview
