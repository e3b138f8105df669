// Whether the terminal can show the screen as a picture, and how: what the
// environment already tells, the queries asked of the terminal, and what its
// answers mean. No I/O: the terminal sends the queries, hands every reply the
// key decoder set aside to the probe, and tells it the time.
#ifndef MVIEW_CONSOLE_GRAPHICS_PROBE_H_
#define MVIEW_CONSOLE_GRAPHICS_PROBE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mview {

/// What the user asked for (--graphics, MVIEW_GRAPHICS): find out, force a
/// protocol without asking, or never a picture.
enum class GraphicsMode { kAuto, kKitty, kSixel, kOff };

/// How the screen is shown: cells, or the picture by one protocol.
enum class GraphicsChoice { kCells, kKitty, kSixel };

/// The facts about the process that rule pictures out before any query.
struct GraphicsEnvironment {
  std::string term;              // TERM
  bool tmux = false;             // TMUX is set
  bool screen = false;           // STY is set (GNU screen)
  bool no_color = false;         // NO_COLOR is set and not empty
  bool virtual_console = false;  // the terminal is a Linux virtual console
  bool stdout_terminal = true;   // standard output is a terminal
};

/// True when the environment already rules pictures out: nothing is asked.
bool PicturesRuledOut(const GraphicsEnvironment& env);

/// A size in pixels; 0 where it is not known.
struct PixelSize {
  int width = 0;
  int height = 0;
  bool known() const { return width > 0 && height > 0; }
  bool operator==(const PixelSize&) const = default;
};

/// The longest side in pixels of a window any terminal has (TIOCGWINSZ's
/// own range). A size from a reply beyond it is absurd: kept as one more,
/// never multiplied past it, and no picture fits a window of that size.
inline constexpr int kMaxWindowPixels = 65535;

/// What the terminal said in answer to the queries.
struct GraphicsAnswers {
  bool da1 = false;          // the primary device attributes came (the fence)
  bool da1_sixel = false;    // ... and list 4, sixel graphics
  bool version = false;      // XTVERSION answered
  std::string version_text;  // ... with this name and version
  bool kitty_ok = false;     // the kitty query was answered OK
  int sixel_registers = -1;  // XTSMGRAPHICS colour registers; -1 no answer or a failure
  PixelSize sixel_geometry;  // XTSMGRAPHICS graphics geometry
  PixelSize cell;            // CSI 16 t: one cell's size
};

/// The kitty image id of the query (and of nothing else).
inline constexpr int kKittyQueryId = 31;

/// The queries, in the order they go out: XTVERSION, the kitty query, the
/// XTSMGRAPHICS colour registers and geometry, the cell size (CSI 16 t),
/// and DA1 last, the fence that every terminal answers.
std::string GraphicsQueries();

/// Reads one reply, a whole control string or sequence as the key decoder
/// set it aside, into `answers`. Returns whether it was an answer to one of
/// the queries; anything else is left alone.
bool ReadGraphicsReply(const uint8_t* bytes, size_t count, GraphicsAnswers* answers);

/// The choice the answers make, DA1 having come: kitty when its query was
/// answered OK, else sixel when DA1 lists 4 and XTSMGRAPHICS reports at
/// least 16 colour registers, else cells; cells whatever else was said when
/// XTVERSION names tmux.
GraphicsChoice ChooseGraphics(const GraphicsAnswers& answers);

/// The window's size in pixels: the terminal's own (TIOCGWINSZ) when it
/// gives one, else the XTSMGRAPHICS geometry, else the cell size times the
/// window's cells (at most kMaxWindowPixels + 1 a side); unknown when none
/// is known.
PixelSize WindowPixels(PixelSize from_ioctl, int columns, int rows, const GraphicsAnswers& answers);

/// Whether a picture of `picture` pixels fits the window of `window` pixels
/// and `rows` rows with a row to spare at the bottom (terminals scroll when
/// an image reaches the last row). Unknown pixels never fit, nor a window
/// of more than kMaxWindowPixels a side.
bool PictureFits(PixelSize picture, PixelSize window, int rows);

/// The probe through one run: what to send, when replies may come, and the
/// choice once it is known. Times are milliseconds on any steady clock.
class GraphicsProbe {
 public:
  /// The window in which replies are expected: from the queries until
  /// kReplyWindowMs after the last byte of a reply, and at most
  /// kReplyWindowMaxMs after the queries. Without DA1 by its end the run
  /// stays in cells. How long the end waits for an answer still owed.
  static constexpr int64_t kReplyWindowMs = 1000;
  static constexpr int64_t kReplyWindowMaxMs = 3000;
  static constexpr int64_t kEndWaitMs = 200;

  GraphicsProbe(GraphicsMode mode, const GraphicsEnvironment& env);

  /// Whether the queries are to be sent at all.
  bool asks() const { return asks_; }
  /// The queries, once (empty afterwards and when nothing is asked), sent
  /// at `now`.
  std::string TakeQueries(int64_t now);
  /// Whether replies may be arriving now: the queries sent and the window
  /// open. The key decoder then takes ESC P, ESC _ and ESC ] for the start
  /// of a string, not an Alt key, and an ESC waits for a reply's rest.
  bool RepliesExpected(int64_t now) const;
  /// Bytes of a reply arrived at `now` (the window stays open after them).
  void NoteReplyBytes(int64_t now);
  /// Sent and DA1 not come yet: the end waits up to kEndWaitMs for it.
  bool outstanding() const { return sent_ && !answers_.da1; }
  /// A reply the key decoder set aside, its last byte read at `now`.
  void OnReply(const uint8_t* bytes, size_t count, int64_t now);
  /// Time passes: without DA1 in the window the run stays in cells.
  void Tick(int64_t now);
  /// Milliseconds from `now` until the window closes; -1 when it is not
  /// open.
  int64_t MsUntilDue(int64_t now) const;

  /// The choice: at once for a forced mode (which still asks, so that an
  /// answer that does not confirm it is known), for off and where nothing
  /// is asked; for auto once DA1 has come or the wait ran out. Never
  /// changes once known.
  std::optional<GraphicsChoice> choice() const { return choice_; }
  const GraphicsAnswers& answers() const { return answers_; }

 private:
  bool asks_ = false;
  bool sent_ = false;
  int64_t sent_at_ = 0;
  int64_t last_reply_at_ = 0;
  GraphicsAnswers answers_;
  std::optional<GraphicsChoice> choice_;
};

}  // namespace mview

#endif  // MVIEW_CONSOLE_GRAPHICS_PROBE_H_
