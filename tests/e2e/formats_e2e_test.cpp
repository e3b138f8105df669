// ANSI art, plain text and other code pages as a user meets them: art files
// made here from a picture of cells (the plain model: what each cell must
// hold), drawn by the viewer in a real terminal emulator, into a pipe, and
// by each render, and compared with that picture cell by cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "console/glyphs.h"
#include "console/row_text.h"
#include "console/screen.h"
#include "render/font.h"
#include "render/formats.h"
#include "tests/e2e/pty_harness.h"
#include "tests/e2e/run_alone.h"
#include "tests/e2e/viewer_picture.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

// PC colours to SGR's order.
constexpr int kSgrColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A picture of `rows` rows of cells that change glyph and colour at every
// cell: glyphs that draw (no control byte), every colour; with `blink`,
// the blink bit set now and then (a bright background in iCE colours).
std::vector<RowCells> ArtPicture(int rows, bool blink, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<RowCells> picture(static_cast<size_t>(rows));
  const std::string glyphs =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,-./:;<=>?@"
      "\xb0\xb1\xb2\xb3\xb4\xc4\xc5\xc9\xcd\xbb\xdb\xdc\xdd\xde\xdf\x80\x81\x82\xe0\xe1\x01\x02"
      "\x03\x04\x0e\x18\x19";
  for (RowCells& row : picture) {
    for (int c = 0; c < kColumns; ++c) {
      row.ch[c] = static_cast<uint8_t>(glyphs[random() % glyphs.size()]);
      uint8_t attr = static_cast<uint8_t>(random() % 128);
      if (blink && random() % 4 == 0) attr |= 0x80;
      // A glyph in its own background would show nothing to check.
      if ((attr & 7) == ((attr >> 4) & 7)) attr ^= 0x07;
      row.attr[c] = attr;
    }
  }
  return picture;
}

std::string Sgr(uint8_t attr) {
  std::string s = "\x1b[0;";
  if (attr & 8) s += "1;";
  if (attr & 0x80) s += "5;";
  return s + "3" + std::to_string(kSgrColour[attr & 7]) + ";4" +
         std::to_string(kSgrColour[(attr >> 4) & 7]) + "m";
}

// Every cell placed by CUP, in a shuffled order, wrapping off so that the
// last column of the last row scrolls nothing.
std::string CupPlaced(const std::vector<RowCells>& picture, unsigned seed) {
  std::vector<std::pair<int, int>> cells;
  for (int r = 1; r <= static_cast<int>(picture.size()); ++r) {
    for (int c = 1; c <= kColumns; ++c) cells.emplace_back(c, r);
  }
  std::shuffle(cells.begin(), cells.end(), std::mt19937(seed));
  std::string art = "\x1b[2J\x1b[?7l";
  for (auto [c, r] : cells) {
    const RowCells& row = picture[static_cast<size_t>(r - 1)];
    art += "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H" + Sgr(row.attr[c - 1]);
    art += static_cast<char>(row.ch[c - 1]);
  }
  return art;
}

// Row after row, each of 80 cells running into the next by the wrap at
// column 80 (no line ends), taller than the screen so that it scrolls;
// the very last cell with wrapping off, so that nothing scrolls after it.
std::string Scrolled(const std::vector<RowCells>& picture) {
  std::string art;
  for (size_t r = 0; r < picture.size(); ++r) {
    for (int c = 0; c < kColumns; ++c) {
      if (r + 1 == picture.size() && c + 1 == kColumns) art += "\x1b[7l";
      art += Sgr(picture[r].attr[c]);
      art += static_cast<char>(picture[r].ch[c]);
    }
  }
  return art;
}

// A SAUCE record of character data, ANSi, with iCE colours when asked.
std::string Sauce(const std::string& title, bool ice, const std::string& font = "IBM VGA") {
  std::string r = "SAUCE00";
  auto put = [&r](std::string text, size_t size) {
    text.resize(size, ' ');
    r += text;
  };
  put(title, 35);
  put("Tester", 20);
  put("Formats", 20);
  r += "20270102";
  r += std::string(4, '\0');
  r += '\x01';  // character data
  r += '\x01';  // ANSi
  r += std::string("\x50\x00\x19\x00", 4);  // 80 x 25
  r += std::string(4, '\0');
  r += '\0';                       // no comments
  r += ice ? '\x01' : '\0';        // flags
  std::string f = font;
  f.resize(22, '\0');
  return r + f;
}

std::string Lines(const std::vector<RowCells>& rows) {
  std::string out;
  for (const RowCells& row : rows) AppendRowText(out, row);
  return out;
}

std::string AnsiLines(const std::vector<RowCells>& rows, bool ice) {
  std::string out;
  for (const RowCells& row : rows) {
    AppendRowAnsi(out, row, ColourMode::kSixteen, Cp437(), ice);
    out += '\n';
  }
  return out;
}

// The terminal shows `picture` from its row `first` on, cell for cell.
void ExpectShown(const PtySession& s, const std::vector<RowCells>& picture, size_t first, bool ice,
                 int rows = kRows) {
  for (int r = 1; r <= rows; ++r) {
    const RowCells& row = picture[first + static_cast<size_t>(r) - 1];
    for (int c = 1; c <= kColumns; ++c) {
      const uint8_t ch = row.ch[c - 1], attr = row.attr[c - 1];
      ASSERT_EQ(s.Glyph(c, r), GlyphBytes(ch, true)) << "cell " << c << "," << r;
      ASSERT_EQ(ice ? s.IceAttribute(c, r) : s.Attribute(c, r), attr) << "cell " << c << "," << r;
    }
  }
}

struct ArtCase {
  const char* name;
  std::vector<RowCells> picture;
  std::string art;
  bool ice;
};

std::vector<ArtCase> ArtCases() {
  std::vector<ArtCase> cases;
  std::vector<RowCells> placed = ArtPicture(kRows, true, 1);
  cases.push_back({"placed.ans", placed, CupPlaced(placed, 2), false});
  std::vector<RowCells> tall = ArtPicture(40, false, 3);
  cases.push_back({"scrolled.ans", tall, Scrolled(tall), false});
  std::vector<RowCells> ice = ArtPicture(kRows, true, 4);
  cases.push_back({"ice.art", ice, CupPlaced(ice, 5) + "\x1a" + Sauce("Ice", true), true});
  return cases;
}

TEST(FormatsE2e, ArtInTheTerminalIsItsPictureCellForCell) {
  for (const ArtCase& c : ArtCases()) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir(false);
    WriteFile(dir.path(), c.name, c.art);
    PtySession s(In(dir.path(), {c.name}));
    ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
    // The prompt is over row 25: the rows above it, and row 25's cells
    // past it.
    ExpectShown(s, c.picture, c.picture.size() - kRows, c.ice, kRows - 1);
    s.Send(" ");
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

// The whole view at a terminal takes each file as pipe mode does: art as
// its whole picture (the tall one from its top, End to its last rows), in
// iCE colours by its record, and a marked file in CP866 by its record.
TEST(FormatsE2e, TheWholeViewTakesEachFilesFormatAndCodePage) {
  ScopedTempDir dir(false);
  std::vector<std::string> names;
  const std::vector<ArtCase> cases = ArtCases();
  for (const ArtCase& c : cases) {
    WriteFile(dir.path(), c.name, c.art);
    names.push_back(c.name);
  }
  std::string record = Sauce("", false, "IBM VGA 866");
  record[95] = 0;  // file type ASCII: the marked format
  WriteFile(dir.path(), "r.txt", "\x8f\xe0\xa8\xa2\xa5\xe2 \x03" "4blue\r\n\x1a" + record);
  names.push_back("r.txt");
  names.insert(names.begin(), "--whole");
  SessionOptions o = In(dir.path(), names);
  o.rows = kRows + 1;
  PtySession s(o);
  for (const ArtCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rows = std::to_string(c.picture.size());
    ASSERT_TRUE(s.WaitForRow(kRows + 1, std::string(c.name) + "  rows 1-25 of " + rows))
        << s.Screen();
    ExpectShown(s, c.picture, 0, c.ice);
    if (c.picture.size() > kRows) {
      s.Send("\x1b[F");  // End
      ASSERT_TRUE(s.WaitForRow(kRows + 1, std::string(c.name) + "  rows 16-40 of 40"))
          << s.Screen();
      ExpectShown(s, c.picture, c.picture.size() - kRows, c.ice);
    }
    s.Send("\r");
  }
  ASSERT_TRUE(s.WaitForRow(kRows + 1, "r.txt  rows 1-1 of 1")) << s.Screen();
  EXPECT_EQ(s.Row(1), "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 blue");  // Привет
  EXPECT_EQ(s.Attribute(8, 1), 31);  // colour 4 of the built-in table
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_TRUE(s.ModesRestored());
}

TEST(FormatsE2e, ArtIntoAPipeIsItsWholePicture) {
  for (const ArtCase& c : ArtCases()) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir(false);
    WriteFile(dir.path(), c.name, c.art);
    Ran plain = RunAlone({c.name}, dir.path());
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, Lines(c.picture));
    Ran coloured = RunAlone({"--color", "always", c.name}, dir.path());
    EXPECT_EQ(coloured.out, AnsiLines(c.picture, c.ice));
  }
}

TEST(FormatsE2e, EachRenderOfArtIsItsPicture) {
  std::string error;
  std::optional<Font> font = FindFont("", error);
  ASSERT_TRUE(font) << error;
  for (const ArtCase& c : ArtCases()) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir(false);
    WriteFile(dir.path(), c.name, c.art);
    const std::vector<RowCells> last(c.picture.end() - kRows, c.picture.end());
    Ran text = RunAlone({"--render", "text", c.name}, dir.path());
    EXPECT_EQ(text.out, RenderText(last));
    Ran whole = RunAlone({"--render", "text", "--whole", c.name}, dir.path());
    EXPECT_EQ(whole.out, RenderText(c.picture));
    Ran ansi = RunAlone({"--render", "ansi", "--whole", c.name}, dir.path());
    EXPECT_EQ(ansi.out, RenderAnsi(c.picture, ColourMode::kSixteen, Cp437(), c.ice));
    Ran html = RunAlone({"--render", "html", "--whole", c.name}, dir.path());
    EXPECT_NE(html.out.find(c.ice ? "<title>Ice</title>" : std::string("<title>") + c.name), std::string::npos);
    EXPECT_NE(html.out.find(c.ice ? ".b15{" : ".b7{"), std::string::npos);
    // The PNG, pixel for pixel: each cell its glyph in its two colours.
    Ran png = RunAlone({"--render", "png", "--whole", "-o", "art.png", c.name}, dir.path());
    ASSERT_EQ(png.status, 0) << png.err;
    int w = 0, h = 0;
    const std::vector<uint32_t> rgb = DecodeRgb(ReadFile(dir.path() + "/art.png"), &w, &h);
    ASSERT_EQ(w, 720);
    ASSERT_EQ(h, static_cast<int>(c.picture.size()) * 16);
    const Picture want = DrawPicture(c.picture, *font, 9, c.ice);
    for (size_t i = 0; i < rgb.size(); ++i) {
      ASSERT_EQ(rgb[i], kVgaPalette[static_cast<uint8_t>(want.pixels[i])]) << "pixel " << i;
    }
  }
}

// A record with iCE colours, a title and an author: the PNG carries them.
TEST(FormatsE2e, APictureCarriesTheRecordsTitleAndAuthor) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "t.ans", "hi\x1a" + Sauce("Caf\x82 title", false));
  Ran png = RunAlone({"--render", "png", "-o", "t.png", "t.ans"}, dir.path());
  ASSERT_EQ(png.status, 0) << png.err;
  const std::string bytes = ReadFile(dir.path() + "/t.png");
  EXPECT_NE(bytes.find(std::string("iTXtTitle\0\0\0\0\0Caf\xc3\xa9 title", 24)), std::string::npos);
  EXPECT_NE(bytes.find(std::string("iTXtAuthor\0\0\0\0\0Tester", 21)), std::string::npos);
}

// --info: each file's fields as the record's bytes hold them; a file
// without a record is said on standard error, and the status is 1.
TEST(FormatsE2e, InfoPrintsEachRecordsFields) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "a.ans", "art\x1a" + Sauce("Art title", true, "IBM VGA 850"));
  WriteFile(dir.path(), "none.txt", "no record here");
  std::string comments = "COMNT" + std::string("first comment") + std::string(64 - 13, ' ') +
                         std::string("\x82t\xe9") + std::string(64 - 3, ' ');
  std::string two = Sauce("", false);
  two[104] = 2;  // two comment lines
  WriteFile(dir.path(), "c.ans", "x\x1a" + comments + two);
  Ran r = RunAlone({"--info", "a.ans", "none.txt", "c.ans"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "a.ans:\n"
            "  Title: Art title\n"
            "  Author: Tester\n"
            "  Group: Formats\n"
            "  Date: 2027-01-02\n"
            "  Data type: Character\n"
            "  File type: ANSi\n"
            "  Width: 80\n"
            "  Height: 25\n"
            "  Flags: iCE colours\n"
            "  Font: IBM VGA 850\n"
            "c.ans:\n"
            "  Author: Tester\n"
            "  Group: Formats\n"
            "  Date: 2027-01-02\n"
            "  Data type: Character\n"
            "  File type: ANSi\n"
            "  Width: 80\n"
            "  Height: 25\n"
            "  Font: IBM VGA\n"
            "  Comment: first comment\n"
            "  Comment: \xc3\xa9t\xce\x98\n");
  EXPECT_EQ(r.err, "mview: none.txt has no SAUCE record\n");
  EXPECT_EQ(RunAlone({"--info", "a.ans"}, dir.path()).status, 0);
  // In CP850 (the record's font), 0xE9 is Ú.
  Ran cp850 = RunAlone({"--info", "--codepage", "850", "c.ans"}, dir.path());
  EXPECT_NE(cp850.out.find("  Comment: \xc3\xa9t\xc3\x9a\n"), std::string::npos) << cp850.out;
}

// Inside a ZIP, a stored entry's record is read from its end: --info
// prints it and it makes the entry ANSI art, as the same file outside;
// a compressed entry's cannot be seen, and the entry goes by its name.
TEST(FormatsE2e, AStoredEntrysRecordIsSeen) {
  ScopedTempDir dir(false);
  const std::string art = "\x1b[2;5Hplaced\x1b[1;1Htop\x1a" + Sauce("Zipped", false);
  WriteFile(dir.path(), "ART.TXT", art);
  WriteFile(dir.path(), "PACKED.TXT", art + std::string(4000, ' '));
  const std::string command = "cd '" + dir.path() +
                              "' && zip -q -X -0 A.ZIP ART.TXT && zip -q -X -9 B.ZIP PACKED.TXT";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Ran info = RunAlone({"--info", "A.ZIP/ART.TXT"}, dir.path());
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out.rfind("A.ZIP/ART.TXT:\n  Title: Zipped\n  Author: Tester\n", 0), 0u) << info.out;
  const Ran entry = RunAlone({"A.ZIP/ART.TXT"}, dir.path());
  EXPECT_EQ(entry.status, 0) << entry.err;
  EXPECT_EQ(entry.out, "top\n    placed\n");
  EXPECT_EQ(entry.out, RunAlone({"ART.TXT"}, dir.path()).out);
  // Deflated: no record to read before drawing, so the marked format.
  const Ran packed_info = RunAlone({"--info", "B.ZIP/PACKED.TXT"}, dir.path());
  EXPECT_EQ(packed_info.status, 1);
  EXPECT_EQ(packed_info.err, "mview: B.ZIP/PACKED.TXT has no SAUCE record\n");
  EXPECT_EQ(RunAlone({"B.ZIP/PACKED.TXT"}, dir.path()).out.substr(0, 4), "\xe2\x86\x90[");  // ←[
}

// A record is never text: not in the marked format without a byte 26
// before it, nor in ansi or plain.
TEST(FormatsE2e, TheRecordIsNeverDrawn) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "m.txt", "marked\r\n" + Sauce("Hidden", false));
  for (const char* format : {"marked", "plain", "ansi"}) {
    Ran r = RunAlone({"--format", format, "m.txt"}, dir.path());
    EXPECT_EQ(r.out, "marked\n") << format;
  }
  PtySession s(In(dir.path(), {"m.txt"}));
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  EXPECT_EQ(s.Row(1), "marked");
  EXPECT_EQ(s.Row(2), "");
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

// Plain text as TYPE wrote it: tabs to every eighth column, ♥ kept.
TEST(FormatsE2e, PlainTextInTheTerminal) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "t.txt", "a\tb\tc\r\n\x03's\tx\n\x1a" "after");
  SessionOptions o = In(dir.path(), {"t.txt"});
  o.extra_env = {"MVIEW_FORMAT=plain"};
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  EXPECT_EQ(s.Row(1), "a       b       c");
  EXPECT_EQ(s.Row(2), "\xe2\x99\xa5's     x");
  EXPECT_EQ(s.Row(3), "");
  EXPECT_EQ(s.Attribute(1, 1), 0x07);  // colour index 0 of the built-in table
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

// Two files of one byte each, in CP437 and in CP866 by the second's record:
// the same bytes in the cells, other glyphs on the terminal.
TEST(FormatsE2e, ACodePageChangeBetweenFilesRepaints) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "a.ans", "\x80\x9f");
  WriteFile(dir.path(), "b.ans", "\x80\x9f\x1a" + Sauce("", false, "IBM VGA 866"));
  PtySession s(In(dir.path(), {"a.ans", "b.ans"}));
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  EXPECT_EQ(s.Row(1), "\xc3\x87\xc6\x92");  // Çƒ
  s.Send(" ");
  ASSERT_TRUE(s.WaitForRow(1, "\xd0\x90\xd0\xaf")) << s.Screen();  // АЯ
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
}

// Into a pipe, a marked file and plain text in CP866 are Cyrillic, and a
// byte CP1252 leaves undefined is U+FFFD.
TEST(FormatsE2e, APipeInTheFilesCodePage) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "r.txt", "\x8f\xe0\xa8\xa2\xa5\xe2 \x81\r\n");
  EXPECT_EQ(RunAlone({"--codepage", "866", "r.txt"}, dir.path()).out,
            "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\x91\n");  // Привет Б
  EXPECT_EQ(RunAlone({"--format", "plain", "--codepage", "866", "r.txt"}, dir.path()).out,
            "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\x91\n");
  EXPECT_EQ(RunAlone({"--codepage", "1252", "r.txt"}, dir.path()).out.substr(0, 5),
            "\xef\xbf\xbd\xc3\xa0");  // 0x8F is no character of 1252; 0xE0 is à
}

// --codepage utf-8: each character one cell, its CP437 glyph or ■ on the
// screen, itself into a pipe; the colour escape and the centre mark act,
// ♥ (CP437's byte 3) is only a glyph; centring counts characters.
TEST(FormatsE2e, Utf8TextIsItsCharactersInCp437Cells) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "u.txt",
            "caf\xc3\xa9 \xe2\x99\xa5 \x03" "4blue \xd0\xaf\r\n\x02\xe2\x99\xa5 centred\r\n");
  WriteFile(dir.path(), "same.txt", "\x02X centred\r\n");
  std::string centred = RunAlone({"same.txt"}, dir.path()).out;
  centred.replace(centred.find('X'), 1, "\xe2\x99\xa5");
  const Ran pipe = RunAlone({"--codepage", "utf-8", "u.txt"}, dir.path());
  EXPECT_EQ(pipe.status, 0) << pipe.err;
  EXPECT_EQ(pipe.out, "caf\xc3\xa9 \xe2\x99\xa5 blue \xd0\xaf\n" + centred);
  EXPECT_EQ(RunAlone({"--codepage", "utf-8", "--format", "plain", "u.txt"}, dir.path()).out,
            "caf\xc3\xa9 \xe2\x99\xa5 \xe2\x99\xa5" "4blue \xd0\xaf\n"
            "\xe2\x98\xbb\xe2\x99\xa5 centred\n");
  SessionOptions o = In(dir.path(), {"u.txt"});
  o.extra_env = {"MVIEW_CODEPAGE=utf-8"};
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(25, "Press any key")) << s.Screen();
  EXPECT_EQ(s.Row(1), "caf\xc3\xa9 \xe2\x99\xa5 blue \xe2\x96\xa0");  // Я is no CP437 glyph
  EXPECT_EQ(s.Attribute(8, 1), 31);  // "blue" in colour 4 of the built-in table
  EXPECT_EQ(s.Row(2), centred.substr(0, centred.size() - 1));
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
  // The whole view the same (its lines read again from the start).
  o.args = {"--whole", "u.txt"};
  PtySession whole(o);
  ASSERT_TRUE(whole.WaitForRow(25, "u.txt  rows 1-2 of 2")) << whole.Screen();
  EXPECT_EQ(whole.Row(1), "caf\xc3\xa9 \xe2\x99\xa5 blue \xe2\x96\xa0");
  EXPECT_EQ(whole.Row(2), centred.substr(0, centred.size() - 1));
  whole.Send("q");
  EXPECT_EQ(whole.WaitExit(), 0);
}

// UTF-8 text of many characters, more than the 126 a page has bytes for:
// into a pipe every one as it stood, each line whole, in the marked format
// and in the plain one (its rows of 40 characters its lines).
TEST(FormatsE2e, Utf8TextOfManyCharactersIntoAPipeLosesNone) {
  std::vector<char32_t> characters;
  for (char32_t c = 0x391; c <= 0x3A9; ++c) characters.push_back(c);  // Greek
  for (char32_t c = 0x410; c < 0x450; ++c) characters.push_back(c);   // Cyrillic
  for (char32_t c = 0x4E00; c < 0x4E00 + 220; ++c) characters.push_back(c);  // CJK
  characters.push_back(0x1F600);  // past U+FFFF
  std::shuffle(characters.begin(), characters.end(), std::mt19937(7));
  // `long_line`: every character on one line, which plain text wraps into
  // rows of 80.
  std::string file, want, long_line, long_rows;
  for (size_t i = 0; i < characters.size(); ++i) {
    const char32_t c = characters[i];
    std::string utf8;
    if (c < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    file += utf8;
    want += utf8;
    long_line += utf8;
    long_rows += utf8;
    if (i % 80 == 79 || i + 1 == characters.size()) long_rows += '\n';
    if (i % 40 == 39 || i + 1 == characters.size()) {
      file += "\r\n";
      want += "\n";
    }
  }
  ASSERT_GT(characters.size(), 300u);
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "many.txt", file);
  for (const char* format : {"marked", "plain"}) {
    const Ran pipe =
        RunAlone({"--codepage", "utf-8", "--format", format, "many.txt"}, dir.path());
    EXPECT_EQ(pipe.status, 0) << format << pipe.err;
    EXPECT_EQ(pipe.out, want) << format;
  }
  WriteFile(dir.path(), "long.txt", long_line);
  const Ran rows = RunAlone({"--codepage", "utf-8", "--format", "plain", "long.txt"}, dir.path());
  EXPECT_EQ(rows.status, 0) << rows.err;
  EXPECT_EQ(rows.out, long_rows);
}

// Each render of UTF-8 text against the same render of its twin in CP437
// (each character its CP437 cell, ■ where it has none): the pictures the
// same pixel for pixel, the texts the same but each ■ of the twin the
// character that stood in the file.
TEST(FormatsE2e, EachRenderOfUtf8TextIsItsCharacters) {
  ScopedTempDir utf8(false), twin(false);
  auto as_written = [](std::string out) {
    const size_t at = out.find("\xe2\x96\xa0\xe2\x96\xa0");  // ■■
    if (at != std::string::npos) out.replace(at, 6, "\xd0\xaf\xe2\x82\xac");
    return out;
  };
  for (const char* format : {"plain", "marked"}) {
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(std::string(format) + (whole ? " --whole" : ""));
      // é, ♥ (byte 3 of CP437, a glyph in the plain format but an escape
      // in the marked one, where the twin cannot have it), ░, then Я and
      // €, which CP437 lacks.
      const bool plain = std::string(format) == "plain";
      WriteFile(utf8.path(), "a.txt",
                std::string("caf\xc3\xa9 ") + (plain ? "\xe2\x99\xa5 " : "") +
                    "\xe2\x96\x91 \xd0\xaf\xe2\x82\xac\r\nline two\r\n");
      WriteFile(twin.path(), "a.txt",
                std::string("caf\x82 ") + (plain ? "\x03 " : "") + "\xb0 \xfe\xfe\r\nline two\r\n");
      auto render = [&](const std::string& dir, const char* as, const char* page) {
        std::vector<std::string> args = {"--render", as, "--format", format, "--codepage", page};
        if (whole) args.push_back("--whole");
        if (std::string(as) == "png") args.insert(args.end(), {"-o", "a.png"});
        args.push_back("a.txt");
        Ran r = RunAlone(args, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return std::string(as) == "png" ? ReadFile(dir + "/a.png") : r.out;
      };
      for (const char* as : {"text", "ansi", "html"}) {
        const std::string want = as_written(render(twin.path(), as, "437"));
        ASSERT_NE(want.find("\xd0\xaf\xe2\x82\xac"), std::string::npos) << as;
        EXPECT_EQ(render(utf8.path(), as, "utf-8"), want) << as;
      }
      int w = 0, h = 0, tw = 0, th = 0;
      const std::vector<uint32_t> got = DecodeRgb(render(utf8.path(), "png", "utf-8"), &w, &h);
      const std::vector<uint32_t> want = DecodeRgb(render(twin.path(), "png", "437"), &tw, &th);
      ASSERT_EQ(w, tw);
      ASSERT_EQ(h, th);
      EXPECT_TRUE(got == want);
    }
  }
}

// The listing's names, and the name typed at the prompt, in the run's code
// page: Я is a glyph of CP866, not of CP437, where it is ■; é the other way
// round. The name typed matches by its bytes all the same.
TEST(FormatsE2e, TheListingAndTheTypedNameInTheRunsCodePage) {
  ScopedTempDir dir(false);
  WriteFile(dir.path(), "\xd0\xaf\xc3\xa9.txt", "shown");
  for (const char* page : {"866", "437"}) {
    SCOPED_TRACE(page);
    const bool cp866 = std::string(page) == "866";
    const std::string shown = cp866 ? "\xd0\xaf\xe2\x96\xa0.txt" : "\xe2\x96\xa0\xc3\xa9.txt";
    PtySession s(In(dir.path(), {"--codepage", page}));
    ASSERT_TRUE(s.WaitForText("Enter filename")) << s.Screen();
    EXPECT_NE(s.Screen().find(shown), std::string::npos) << s.Screen();
    s.Send("\xd0\xaf\xc3\xa9.txt");
    ASSERT_TRUE(s.WaitForText("Enter filename (or mask): " + shown)) << s.Screen();
    s.Send("\r");
    ASSERT_TRUE(s.WaitForText("shown")) << s.Screen();
    s.Send("\x1b");
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

// A CP866 file's PNG: each cell the cp866-8x16 font's glyph of its byte.
TEST(FormatsE2e, ACp866PictureIsDrawnInItsFont) {
  const char* kFontPath = "/usr/share/consolefonts/cp866-8x16.psf.gz";
  std::string error;
  std::optional<Font> font = LoadFont(kFontPath, error, *FindCodePage("866"));
  ASSERT_TRUE(font) << error << " (console-data has it)";
  ScopedTempDir dir(false);
  std::string text;
  for (int b = 0x80; b < 0x100; ++b) text += static_cast<char>(b);
  WriteFile(dir.path(), "r.txt", text);
  Ran r = RunAlone({"--render", "png", "--cell-width", "8", "--codepage", "866", "-o", "r.png",
                    "r.txt"},
                   dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  int w = 0, h = 0;
  const std::vector<uint32_t> rgb = DecodeRgb(ReadFile(dir.path() + "/r.png"), &w, &h);
  ASSERT_EQ(w, 640);
  for (int i = 0; i < 128; ++i) {
    const int column = i % kColumns, row = i / kColumns;
    const auto& glyph = font->glyph[0x80 + i];
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        const uint32_t want = (glyph[y] & (0x80 >> x)) ? kVgaPalette[7] : kVgaPalette[0];
        ASSERT_EQ(rgb[static_cast<size_t>((row * 16 + y) * w + column * 8 + x)], want)
            << "byte " << 0x80 + i << " pixel " << x << "," << y;
      }
    }
  }
  // Its Cyrillic is not CP437's: the glyph of 0x80 (А) differs from Ç's.
  std::optional<Font> cp437 = FindFont("", error);
  ASSERT_TRUE(cp437);
  EXPECT_NE(font->glyph[0x80], cp437->glyph[0x80]);
}

}  // namespace
}  // namespace mview
