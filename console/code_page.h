// The code page a file was written in: which character each of its bytes
// stands for. The screen keeps bytes; only these tables know Unicode.
//
// Every page is the PC's own below 128: 0 blank, 1-31 and 127 its symbols
// (☺ ☻ ♥ ... ⌂) whatever the page, 32-126 ASCII. Bytes 128-255 are as
// glibc's iconv has them (console/code_page_tables.inc, generated once by
// scripts/gen-code-pages.py). A byte the page leaves undefined, or defines
// as a C1 control (ISO 8859-1's 128-159), is drawn as ■ on the screen and
// written as U+FFFD in text: no control ever comes of a byte.
#ifndef MVIEW_CONSOLE_CODE_PAGE_H_
#define MVIEW_CONSOLE_CODE_PAGE_H_

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "console/glyph_tables.h"

namespace mview {

class CodePage {
 public:
  /// Its number as the options take it: "437", "850", ..., "1252", "8859-1".
  std::string_view name() const { return name_; }

  /// The character `byte` stands for; nullopt when the page has none.
  std::optional<char32_t> Char(uint8_t byte) const;
  /// The glyph of `byte` on a terminal: its character in UTF-8 (■ where
  /// the page has none), or with `utf8` false a printable ASCII stand-in.
  /// Never a control.
  std::string_view ScreenGlyph(uint8_t byte, bool utf8) const {
    return utf8 ? glyphs_->screen_utf8[byte].view() : glyphs_->screen_ascii[byte].view();
  }
  /// The character of `byte` in UTF-8 for text output (a pipe, a text or
  /// ANSI or HTML render): U+FFFD where the page has none.
  std::string_view TextGlyph(uint8_t byte) const { return glyphs_->text_utf8[byte].view(); }
  /// The byte the page shows ■ for, the glyph of a character it lacks:
  /// its ■ where it has one, else the first byte it leaves undefined, else
  /// CP437's (kNoSuchGlyph).
  uint8_t ReplacementByte() const;
  /// The byte whose character is `code_point`: ASCII for itself, else the
  /// page's byte from 128 up, else the PC symbol's below 32 (☺ is 1); 0
  /// and 255 never (a typed space is 32).
  std::optional<uint8_t> ByteOf(char32_t code_point) const;

  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  /// A page of its own for one file of UTF-8 text, read a character a byte
  /// (viewer/utf8_source.h): bytes below 128 are as on every page, 128
  /// stands for no character, 129-254 are given to the file's other
  /// characters as they are met (ByteFor()); 255, which text output takes
  /// for a blank, is never given. On the screen each is the glyph of its
  /// character in CP437, else ■; in text its character, else U+FFFD.
  static std::unique_ptr<CodePage> ForUtf8();
  /// On such a page, the byte that stands for `c` (not ASCII): the byte
  /// it has while it keeps one, else a byte not given yet, else one freed
  /// (FreeAllBut()) that is then given to `c`; none when every byte is
  /// held.
  std::optional<uint8_t> ByteFor(char32_t c);
  /// Frees every byte given but those of `kept` (bit b - 128 for byte b):
  /// for a reader of such a page whose bytes out of sight are all written
  /// as text, so that a file can have any number of characters. A freed
  /// byte keeps its character until it is given another.
  void FreeAllBut(const std::bitset<128>& kept);
  /// Whether the page's bytes are freed as the file is read: the one who
  /// reads the file as text takes each character's text from the page
  /// before the page is read again (viewer/utf8_source.h says when).
  bool frees_at_reads() const { return frees_at_reads_; }
  void set_frees_at_reads(bool frees) { frees_at_reads_ = frees; }
  /// Whether the page's bytes are freed by the file's reader between its
  /// reads (FreeAllBut() of the bytes it still holds out of text), as a
  /// stream of plain text into a pipe frees all but those of its rows not
  /// written yet. Then, as with frees_at_reads(), a read that finds no
  /// byte free ends there, to be read on once some are.
  bool freed_by_reader() const { return freed_by_reader_; }
  void set_freed_by_reader(bool freed) { freed_by_reader_ = freed; }
  /// Whether this is such a page.
  bool is_utf8() const { return given_ != nullptr; }
  /// The CP437 byte whose glyph the screen shows for `byte`: on such a
  /// page its character's CP437 cell (kNoSuchGlyph, ■, for none), the
  /// byte itself on every other. Pictures of such a page are drawn from
  /// these cells in CP437's font.
  uint8_t Cp437Cell(uint8_t byte) const { return given_ ? cp437_cells_[byte] : byte; }
  /// How many times such a page has given a byte a character (0 on every
  /// other page): a table made from the page is out of date when this has
  /// grown.
  int given() const { return gives_; }
  /// The last byte of such a page: no character.
  static constexpr uint8_t kNoCharacter = 128;

 private:
  CodePage() = default;
  // A page of the built-in tables: its glyphs are constant data.
  CodePage(std::string_view name, const char32_t* high, const glyph_tables::PageGlyphs* glyphs)
      : name_(name), high_(high), glyphs_(glyphs) {}
  friend const CodePage& BuiltinPage(size_t index);
  void Give(uint8_t byte, char32_t c);

  std::string_view name_;
  const char32_t* high_ = nullptr;
  const glyph_tables::PageGlyphs* glyphs_ = nullptr;
  // A UTF-8 page's glyphs, which change as its bytes are given.
  std::unique_ptr<glyph_tables::PageGlyphs> own_glyphs_;
  // A UTF-8 page's characters from 128 up, as they are given, and the
  // byte of each character that has one.
  std::unique_ptr<char32_t[]> given_;
  std::unordered_map<char32_t, uint8_t> byte_of_;
  static constexpr int kFirstGiven = 129;
  static constexpr int kLastGiven = 254;
  int next_ = kFirstGiven;  // the first byte never given
  std::bitset<128> held_;   // bytes given and not freed since
  int reuse_from_ = kFirstGiven;  // where the search for a freed byte starts
  int gives_ = 0;
  bool frees_at_reads_ = false;
  bool freed_by_reader_ = false;
  // A UTF-8 page's CP437 cells, as its bytes are given.
  uint8_t cp437_cells_[256] = {};
};

/// The code page of that number ("437", "850", "8859-1", ...), also
/// written "cp850" or "CP850", and "latin1" for 8859-1; null for any other.
const CodePage* FindCodePage(std::string_view name);
/// Code page 437, the PC's own and the default.
const CodePage& Cp437();
/// Every code page, in the order of their numbers, 1252 and 8859-1 last.
std::span<const std::string_view> CodePageNames();

/// The code page a SAUCE font name asks for: "IBM VGA 850" or "IBM EGA43
/// 866" names its code page by its number; "IBM VGA" (no number), and any
/// name whose number is no page here, gives null.
const CodePage* CodePageOfFont(std::string_view font_name);

}  // namespace mview

#endif  // MVIEW_CONSOLE_CODE_PAGE_H_
