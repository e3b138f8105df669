// The picture in real terminals: xterm as a VT340 with 256 colour
// registers (sixel) and kitty (its graphics protocol), each under a virtual
// X server of the test's own, screenshot and compared with what the viewer
// draws: within one level in xterm (sixel colours are whole percents),
// exactly in kitty; and xterm, which shows no kitty picture, still showing
// the cells under one forced. The X server takes a free display of its own
// choosing (MVIEW_TEST_DISPLAY names one instead). Each skips, saying why on
// standard error too, where the X server, the terminal or ImageMagick's
// import is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/painter.h"
#include "render/font.h"
#include "render/screen_picture.h"
#include "tests/e2e/pty_harness.h"
#include "tests/e2e/viewer_picture.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace mview {
namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A program of the test's, in a process group of its own, ended by its id;
// `fd3`, when given, is its descriptor 3.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::vector<std::string>& env_extra, int fd3 = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const std::string& e : env_extra) env.push_back(e);
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    if (posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);  // its own group: the terminal and what runs in it
    for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

struct Rgb {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Rgb DecodePng(const std::string& png) {
  Rgb out;
  out.pixels = DecodeRgb(png, &out.width, &out.height);
  return out.pixels.empty() ? Rgb{} : out;
}

// How far apart two colours are: the largest difference of a channel.
int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {16, 8, 0}) {
    d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                             static_cast<int>((b >> shift) & 0xFF)));
  }
  return d;
}

// The viewer's screen of `text` at its last prompt as palette pixels (any
// colour not the VGA's as colour 0), with the cursor: see ViewerColours.
std::optional<PalettePixels> ViewerPicture(const std::string& text, const std::string& dir) {
  WriteFile(dir, "shown.txt", text);
  const std::vector<int> colours = ViewerColours(dir + "/shown.txt", true);
  if (colours.empty()) return std::nullopt;
  PalettePixels picture;
  picture.width = 720;
  picture.height = 400;
  for (int c : colours) picture.pixels.push_back(static_cast<char>(std::max(c, 0)));
  return picture;
}

// Where in the screenshot the picture lies, its top left within a few
// pixels of the window's, and the worst distance of its pixels; -1 when
// it is nowhere there.
int BestMatch(const Rgb& shot, const PalettePixels& want, int* worst_x, int* worst_y) {
  int best = -1;
  for (int oy = 0; oy <= 12; ++oy) {
    for (int ox = 0; ox <= 12; ++ox) {
      if (ox + want.width > shot.width || oy + want.height > shot.height) continue;
      int worst = 0, wx = 0, wy = 0;
      for (int y = 0; y < want.height && worst <= 8; ++y) {
        for (int x = 0; x < want.width; ++x) {
          const uint32_t expected =
              kVgaPalette[static_cast<int>(want.pixels[static_cast<size_t>(y) * want.width + x])];
          const int d = Distance(shot.at(ox + x, oy + y), expected);
          if (d > worst) {
            worst = d;
            wx = x;
            wy = y;
          }
        }
      }
      if (best < 0 || worst < best) {
        best = worst;
        *worst_x = wx;
        *worst_y = wy;
      }
    }
  }
  return best;
}

// A file with every colour but the blinking one, boxes and PC glyphs.
std::string Sample() {
  std::string text = "\x02\x03" "4 The picture in a real terminal \r\n\r\n";
  for (char digit : std::string("01234789")) {
    text += std::string("\x03") + digit + "colour " + digit + " \xc9\xcd\xcd\xbb \xb0\xb1\xb2\xdb \x01\x0e\x0f\r\n";
  }
  text += "\xda\xc4\xc4\xc4\xbf\r\n\xb3 \xe0\xe1 \xb3\r\n\xc0\xc4\xc4\xc4\xd9\r\n";
  return text;
}

class RealTerminal : public testing::Test {
 protected:
  // Starts the X server; false, with the reason in skip_ (and on standard
  // error, where ctest's summary shows only "Skipped"), where the tools are
  // missing or no display can be had.
  bool StartX(const std::string& terminal) {
    if (StartXServer(terminal)) return true;
    std::fprintf(stderr, "skipped: %s\n", skip_.c_str());
    return false;
  }

  bool StartXServer(const std::string& terminal) {
    for (const std::string& tool : {std::string("Xvfb"), terminal, std::string("import")}) {
      if (!OnPath(tool)) {
        skip_ = tool + " is not installed (install xvfb, xterm, kitty and imagemagick: "
                       "scripts/install-deps.sh test)";
        return false;
      }
    }
    const char* chosen = std::getenv("MVIEW_TEST_DISPLAY");
    if (chosen == nullptr || chosen[0] == '\0') return StartXOnAFreeDisplay();
    display_ = chosen[0] == ':' ? chosen : std::string(":") + chosen;
    // One test at a time on the display, however the tests are run.
    lock_ = open(("/tmp/mview-test-display" + display_.substr(1) + ".lock").c_str(),
                 O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    bool locked = false;
    for (int i = 0; i < 600 && lock_ >= 0 && !locked; ++i) {
      locked = flock(lock_, LOCK_EX | LOCK_NB) == 0;
      if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!locked) {
      skip_ = "another test held the X display " + display_ + " for a minute";
      return false;
    }
    const std::string socket = "/tmp/.X11-unix/X" + display_.substr(1);
    if (access(socket.c_str(), F_OK) == 0) {
      skip_ = "the X display " + display_ + " is in use (choose another with MVIEW_TEST_DISPLAY)";
      return false;
    }
    x_.emplace(std::vector<std::string>{"Xvfb", display_, "-screen", "0", "1024x768x24",
                                        "-nolisten", "tcp"},
               std::vector<std::string>{});
    for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (access(socket.c_str(), F_OK) != 0) {
      skip_ = "Xvfb did not start on " + display_;
      return false;
    }
    return true;
  }

  // Xvfb picks the first display free and says which on descriptor 3.
  bool StartXOnAFreeDisplay() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      skip_ = "no pipe for Xvfb's display number";
      return false;
    }
    x_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24",
                                        "-nolisten", "tcp"},
               std::vector<std::string>{}, fds[1]);
    close(fds[1]);
    std::string number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[16];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789\n") != std::string::npos) {
      skip_ = "Xvfb did not start on a display of its choosing";
      return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  Rgb Screenshot() {
    const std::string path = dir_.path() + "/shot.png";
    const std::string command =
        "import -display " + display_ + " -window root png:" + path + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return Rgb{};
    return DecodePng(ReadFile(path));
  }

  // Runs the viewer on the sample in `terminal_argv` (its command line up
  // to the program) and waits for the picture within `tolerance` levels.
  void ExpectPicture(std::vector<std::string> terminal_argv, int tolerance) {
    std::optional<PalettePixels> want = ViewerPicture(Sample(), dir_.path());
    ASSERT_TRUE(want) << "the renderer or the console font is missing";
    const std::string command = std::string(MVIEW_BINARY) + " " + dir_.path() +
                                "/shown.txt; sleep 60";
    terminal_argv.insert(terminal_argv.end(), {"sh", "-c", command});
    Child terminal(terminal_argv, {"DISPLAY=" + display_});
    int worst = -1, x = 0, y = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (!terminal.running()) break;
      const Rgb shot = Screenshot();
      if (shot.width == 0) continue;
      worst = BestMatch(shot, *want, &x, &y);
      if (worst >= 0 && worst <= tolerance) break;
    }
    ASSERT_TRUE(terminal.running()) << terminal_argv[0] << " ended or did not start";
    EXPECT_GE(worst, 0);
    EXPECT_LE(worst, tolerance) << "worst pixel of the picture at " << x << "," << y;
  }

  void TearDown() override {
    x_.reset();
    if (lock_ >= 0) close(lock_);
  }
  int lock_ = -1;
  ScopedTempDir dir_{false};
  std::string display_;
  std::string skip_;
  std::optional<Child> x_;
};

TEST_F(RealTerminal, XtermAsAVt340ShowsTheSixelPictureWithinOneLevel) {
  if (!StartX("xterm")) GTEST_SKIP() << skip_;
  // 6 x 13 cells: 130 x 36 of them is 780 x 468 pixels, room for the
  // picture and a row below it.
  ExpectPicture({"xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-geometry",
                 "130x36+0+0", "-e"},
                1);
}

TEST_F(RealTerminal, KittyShowsThePicturePixelForPixel) {
  if (!StartX("kitty")) GTEST_SKIP() << skip_;
  ExpectPicture({"kitty", "--config", "NONE", "-o", "remember_window_size=no", "-o",
                 "initial_window_width=1000", "-o", "initial_window_height=700", "-o",
                 "window_padding_width=0"},
                0);
}

// xterm shows no kitty picture: one forced there still leaves the cells in
// view, never a blank window. A row of colour code 4 (white on blue in the
// built-in tables) is the blue the cells are drawn in; xterm's own
// background is white.
TEST_F(RealTerminal, XtermShowsTheCellsUnderAForcedKittyPicture) {
  if (!StartX("xterm")) GTEST_SKIP() << skip_;
  WriteFile(dir_.path(), "blue.txt", "\x03" "4" + std::string(60, ' ') + "\r\nthe cells\r\n");
  const std::string command = "cd '" + dir_.path() + "' && " + MVIEW_BINARY +
                              " --graphics kitty blue.txt; sleep 60";
  // 130 x 36 cells of 6 x 13 pixels: room for the picture and a row below.
  Child terminal({"xterm", "-geometry", "130x36+0+0", "-e", "sh", "-c", command},
                 {"DISPLAY=" + display_});
  auto blue = [](uint32_t rgb) {
    return (rgb >> 16) < 24 && ((rgb >> 8) & 0xFF) < 24 && (rgb & 0xFF) >= 150;
  };
  size_t most = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // 60 cells of xterm's font, 6 x 13 pixels each, most of them blue.
  const size_t kWanted = 60 * 6 * 13 * 9 / 10;
  while (std::chrono::steady_clock::now() < until && most < kWanted) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!terminal.running()) break;
    const Rgb shot = Screenshot();
    most = std::max<size_t>(most, std::count_if(shot.pixels.begin(), shot.pixels.end(), blue));
  }
  ASSERT_TRUE(terminal.running()) << "xterm ended or did not start";
  EXPECT_GE(most, kWanted) << "blue pixels of the cells under the picture";
}

}  // namespace
}  // namespace mview
