#include "viewer/picture_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/whole_io.h"
#include "files/quoted_name.h"
#include "viewer/picture_protocol.h"

extern char** environ;

namespace mview {
namespace {

// Long enough for a loaded machine to start the renderer and load the font;
// a renderer that takes longer is taken as gone, and cells are shown.
constexpr int kAnswerWaitMs = 3000;

}  // namespace

std::string RendererPath(const std::string& fallback) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<size_t>(n));
    std::string dir = path.substr(0, path.rfind('/') + 1);
    for (const std::string& c : {dir + "mview-render", dir + "../libexec/mview/mview-render"}) {
      if (access(c.c_str(), X_OK) == 0) return c;
    }
  }
  return fallback;
}

RendererPictures::~RendererPictures() { Stop(); }

bool RendererPictures::Start() {
  renderer_ = RendererPath(renderer_);
  int to[2], from[2];
  if (pipe2(to, O_CLOEXEC) != 0) return false;
  if (pipe2(from, O_CLOEXEC) != 0) {
    close(to[0]);
    close(to[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from[1], 1);
  // Nothing it says may land on the terminal's screen.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A process group of its own: the terminal's Ctrl-C and Ctrl-Z are the
  // viewer's, not the renderer's; it ends when the viewer closes the pipe.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> args = {renderer_, picture_protocol::kServeArgument};
  if (!look_.font.empty()) args.insert(args.end(), {"--font", look_.font});
  if (look_.cell_width != 9)
    args.insert(args.end(), {"--cell-width", std::to_string(look_.cell_width)});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, renderer_.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(to[0]);
  close(from[1]);
  if (spawned != 0) {
    close(to[1]);
    close(from[0]);
    return false;
  }
  pid_ = pid;
  to_ = to[1];
  from_ = from[0];
  return true;
}

void RendererPictures::Stop() {
  if (to_ >= 0) close(to_);
  if (from_ >= 0) close(from_);
  to_ = from_ = -1;
  if (pid_ > 0) {
    // It ends at the end of its input; one that is stuck is ended.
    if (broken_) kill(pid_, SIGKILL);
    while (waitpid(pid_, &stopped_status_, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

bool RendererPictures::Receive(void* to, size_t size, int deadline_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  auto* p = static_cast<char*>(to);
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd fd{from_, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = read(from_, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool RendererPictures::Draw(const Screen& screen, const Look& look, Picture* out) {
  const Form form = look.form;
  if (broken_) return false;
  if (pid_ < 0 && !Start()) {
    broken_ = true;
    why_none_ = "cannot run the renderer " + renderer_;
    return false;
  }
  picture_protocol::Request request;
  request.png = form == Form::kPng ? 1 : 0;
  request.blink_hidden = look.blink_hidden ? 1 : 0;
  request.ice = look.ice ? 1 : 0;
  // A UTF-8 file's cells are sent as their CP437 cells.
  const CodePage& page = *look.page;
  const std::string_view name = page.is_utf8() ? Cp437().name() : page.name();
  std::memcpy(request.code_page, name.data(), std::min(name.size(), sizeof request.code_page - 1));
  if (look.cursor) {
    request.cursor_column = static_cast<uint8_t>(screen.cursor_column());
    request.cursor_row = static_cast<uint8_t>(screen.cursor_row());
  }
  for (int r = 0; r < kRows; ++r) {
    const RowCells row = screen.Row(r + 1);
    for (int c = 0; c < kColumns; ++c) request.ch[r][c] = page.Cp437Cell(row.ch[c]);
    std::memcpy(request.attr[r], row.attr, kColumns);
  }
  picture_protocol::Answer answer;
  bool ok = WriteWhole(to_, &request, sizeof request) &&
            Receive(&answer, sizeof answer, kAnswerWaitMs) && answer.ok == 1 &&
            answer.length <= picture_protocol::kMaxLength && answer.width > 0 &&
            answer.height > 0 && answer.width <= 4096 && answer.height <= 4096 &&
            (form == Form::kPng || answer.length == answer.width * answer.height);
  std::string body;
  if (ok) {
    body.resize(answer.length);
    ok = Receive(body.data(), body.size(), kAnswerWaitMs);
  }
  if (!ok) {
    broken_ = true;
    Stop();
    // A renderer without a font ends at once, saying so by its status.
    const int status =
        stopped_status_ >= 0 && WIFEXITED(stopped_status_) ? WEXITSTATUS(stopped_status_) : -1;
    if (status == picture_protocol::kNoFontStatus) {
      why_none_ = "no console font found to draw it with (install the console-data package)";
    } else if (status == picture_protocol::kFontNamedStatus) {
      why_none_ = "the font " + Quoted(look_.font) + " could not be loaded (an 8 x 16 PSF font)";
    }
    return false;
  }
  out->pixels.width = static_cast<int>(answer.width);
  out->pixels.height = static_cast<int>(answer.height);
  if (form == Form::kPng) {
    out->png = std::move(body);
    out->pixels.pixels.clear();
  } else {
    out->pixels.pixels = std::move(body);
    out->png.clear();
  }
  return true;
}

}  // namespace mview
