#include "console/graphics_probe.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mview {
namespace {

constexpr uint8_t kEsc = 0x1b;

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// A CSI sequence taken apart: ESC [, a private marker, numbers separated by
// ';' (an empty one is -1), the final byte.
struct Csi {
  char marker = 0;
  std::vector<int> params;
  char final = 0;
};

std::optional<Csi> ParseCsi(const uint8_t* b, size_t n) {
  if (n < 3 || b[0] != kEsc || b[1] != '[') return std::nullopt;
  Csi csi;
  size_t i = 2;
  if (b[i] == '?' || b[i] == '>' || b[i] == '=') csi.marker = static_cast<char>(b[i++]);
  int value = -1;
  for (; i + 1 < n; ++i) {
    if (b[i] >= '0' && b[i] <= '9') {
      if (value < 0) value = 0;
      if (value < 1000000) value = value * 10 + (b[i] - '0');
    } else if (b[i] == ';') {
      csi.params.push_back(value);
      value = -1;
    } else {
      return std::nullopt;
    }
  }
  csi.params.push_back(value);
  csi.final = static_cast<char>(b[n - 1]);
  return csi;
}

// The body of a string ESC <introducer> body ST (ST as ESC \ or BEL).
std::optional<std::string> StringBody(const uint8_t* b, size_t n, uint8_t introducer) {
  if (n < 3 || b[0] != kEsc || b[1] != introducer) return std::nullopt;
  size_t end = n;
  if (b[n - 1] == '\a') {
    end = n - 1;
  } else if (n >= 4 && b[n - 2] == kEsc && b[n - 1] == '\\') {
    end = n - 2;
  } else {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(b) + 2, end - 2);
}

bool ReadKittyReply(const std::string& body, GraphicsAnswers* answers) {
  // G keys ; message: the query's own id, and OK.
  if (body.empty() || body[0] != 'G') return false;
  size_t semicolon = body.find(';');
  std::string keys =
      body.substr(1, semicolon == std::string::npos ? std::string::npos : semicolon - 1);
  std::string message = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
  bool ours = false;
  size_t at = 0;
  while (at <= keys.size()) {
    size_t comma = keys.find(',', at);
    std::string key = keys.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (key == "i=" + std::to_string(kKittyQueryId)) ours = true;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (!ours) return false;
  if (message == "OK") answers->kitty_ok = true;
  return true;
}

// A side from a reply, absurd ones kept as one past the largest.
int Side(int64_t pixels) { return static_cast<int>(std::min<int64_t>(pixels, kMaxWindowPixels + 1)); }

bool ContainsNoCase(const std::string& text, const char* word) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find(word) != std::string::npos;
}

}  // namespace

bool PicturesRuledOut(const GraphicsEnvironment& env) {
  return env.tmux || env.screen || env.no_color || env.virtual_console || !env.stdout_terminal ||
         env.term == "linux" || StartsWith(env.term, "screen") || StartsWith(env.term, "tmux");
}

std::string GraphicsQueries() {
  std::string q;
  q += "\x1b[>0q";  // XTVERSION
  // kitty: may an image of one pixel be shown? a=q answers without showing it.
  q += "\x1b_Gi=" + std::to_string(kKittyQueryId) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  // XTSMGRAPHICS reads: the number of colour registers, the graphics
  // geometry. xterm answers a read only with a value given, though unused.
  q += "\x1b[?1;1;0S";
  q += "\x1b[?2;1;0S";
  q += "\x1b[16t";  // the size of a cell in pixels
  q += "\x1b[c";    // DA1, answered by every terminal, and last
  return q;
}

bool ReadGraphicsReply(const uint8_t* b, size_t n, GraphicsAnswers* answers) {
  if (auto body = StringBody(b, n, 'P')) {
    if (body->size() < 2 || (*body)[0] != '>' || (*body)[1] != '|') return false;
    answers->version = true;
    answers->version_text = body->substr(2);
    return true;
  }
  if (auto body = StringBody(b, n, '_')) return ReadKittyReply(*body, answers);
  std::optional<Csi> csi = ParseCsi(b, n);
  if (!csi) return false;
  const std::vector<int>& p = csi->params;
  if (csi->marker == '?' && csi->final == 'c') {
    answers->da1 = true;
    answers->da1_sixel = std::find(p.begin() + 1, p.end(), 4) != p.end();
    return true;
  }
  if (csi->marker == '?' && csi->final == 'S' && p.size() >= 2) {
    // item ; status ; values: status 0 is success, and only then come values.
    const bool ok = p[1] == 0;
    if (p[0] == 1) {
      answers->sixel_registers = ok && p.size() >= 3 ? p[2] : -1;
      return true;
    }
    if (p[0] == 2) {
      if (ok && p.size() >= 4) answers->sixel_geometry = PixelSize{Side(p[2]), Side(p[3])};
      return true;
    }
    return false;
  }
  if (csi->marker == 0 && csi->final == 't' && p.size() == 3 && p[0] == 6) {
    answers->cell = PixelSize{Side(p[2]), Side(p[1])};  // 6 ; height ; width
    return true;
  }
  return false;
}

GraphicsChoice ChooseGraphics(const GraphicsAnswers& a) {
  // tmux answers for itself but passes no pictures through.
  if (a.version && ContainsNoCase(a.version_text, "tmux")) return GraphicsChoice::kCells;
  if (a.kitty_ok) return GraphicsChoice::kKitty;
  if (a.da1_sixel && a.sixel_registers >= 16) return GraphicsChoice::kSixel;
  return GraphicsChoice::kCells;
}

PixelSize WindowPixels(PixelSize from_ioctl, int columns, int rows, const GraphicsAnswers& a) {
  if (from_ioctl.known()) return from_ioctl;
  if (a.sixel_geometry.known()) return a.sixel_geometry;
  if (a.cell.known() && columns > 0 && rows > 0) {
    return PixelSize{Side(int64_t{a.cell.width} * columns), Side(int64_t{a.cell.height} * rows)};
  }
  return PixelSize{};
}

bool PictureFits(PixelSize picture, PixelSize window, int rows) {
  if (!window.known() || rows < 2) return false;
  if (window.width > kMaxWindowPixels || window.height > kMaxWindowPixels) return false;
  int cell_height = window.height / rows;
  if (cell_height <= 0) return false;
  int picture_rows = (picture.height + cell_height - 1) / cell_height;
  return picture.width <= window.width && picture_rows <= rows - 1;
}

GraphicsProbe::GraphicsProbe(GraphicsMode mode, const GraphicsEnvironment& env) {
  switch (mode) {
    case GraphicsMode::kOff:
      choice_ = GraphicsChoice::kCells;
      break;
    case GraphicsMode::kKitty:
      choice_ = GraphicsChoice::kKitty;
      asks_ = true;
      break;
    case GraphicsMode::kSixel:
      choice_ = GraphicsChoice::kSixel;
      asks_ = true;
      break;
    case GraphicsMode::kAuto:
      if (PicturesRuledOut(env)) {
        choice_ = GraphicsChoice::kCells;
      } else {
        asks_ = true;
      }
      break;
  }
}

std::string GraphicsProbe::TakeQueries(int64_t now) {
  if (!asks_ || sent_) return {};
  sent_ = true;
  sent_at_ = now;
  last_reply_at_ = now;
  return GraphicsQueries();
}

bool GraphicsProbe::RepliesExpected(int64_t now) const {
  return sent_ && now - sent_at_ < kReplyWindowMaxMs && now - last_reply_at_ < kReplyWindowMs;
}

void GraphicsProbe::NoteReplyBytes(int64_t now) {
  if (sent_ && now > last_reply_at_) last_reply_at_ = now;
}

void GraphicsProbe::OnReply(const uint8_t* bytes, size_t count, int64_t now) {
  if (!sent_) return;
  NoteReplyBytes(now);
  const bool had_da1 = answers_.da1;
  if (!ReadGraphicsReply(bytes, count, &answers_)) return;
  if (answers_.da1 && !had_da1 && !choice_) choice_ = ChooseGraphics(answers_);
}

void GraphicsProbe::Tick(int64_t now) {
  if (sent_ && !answers_.da1 && !choice_ && !RepliesExpected(now)) {
    choice_ = GraphicsChoice::kCells;
  }
}

int64_t GraphicsProbe::MsUntilDue(int64_t now) const {
  if (!RepliesExpected(now)) return -1;
  return std::min(last_reply_at_ + kReplyWindowMs, sent_at_ + kReplyWindowMaxMs) - now;
}

}  // namespace mview
