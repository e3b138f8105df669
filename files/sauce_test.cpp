/*
 * Builds SAUCE files in memory from a record and a comment block, and checks the parser's
 * boundaries, the decoded fields and reading from disk. Record and Comments are joined by hand in
 * each case, so a record's declared line count can disagree with the block before it. Parse hands
 * over the whole file as the tail, which leaves only the last test to cover fetching the tail from
 * a larger file.
 */
#include "files/sauce.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace mview {
namespace {

// A record written byte by byte as the description lays it out.
std::string Record(const std::string& title, uint8_t data_type, uint8_t file_type, uint16_t width,
                   uint16_t height, uint8_t comments, uint8_t flags, const std::string& font) {
  std::string r = "SAUCE00";
  auto put = [&r](const std::string& text, size_t size) {
    std::string f = text.substr(0, size);
    // Cut first, then padded with spaces, so each field has its exact width and the later offsets
    // hold.
    f.resize(size, ' ');
    r += f;
  };
  put(title, 35);
  put("Artist", 20);
  put("", 20);  // no group
  r += "19960501";
  // The length is given because the literal holds NULs, which would otherwise end it early.
  r += std::string("\x10\x00\x00\x00", 4);  // file size, not relied on
  r += static_cast<char>(data_type);
  r += static_cast<char>(file_type);
  // Low byte first, as Word reads it: 3000 is 0x0BB8, stored as B8 0B.
  r += static_cast<char>(width & 0xFF);
  r += static_cast<char>(width >> 8);
  r += static_cast<char>(height & 0xFF);
  r += static_cast<char>(height >> 8);
  r += std::string(4, '\0');
  r += static_cast<char>(comments);
  r += static_cast<char>(flags);
  std::string f = font;
  // Padded with NULs, not spaces, since the font is read up to its first NUL.
  f.resize(22, '\0');
  r += f;
  EXPECT_EQ(r.size(), kSauceRecordSize);
  return r;
}

// Writes no count: the caller must pass the matching number to Record for the lines to be found.
std::string Comments(std::initializer_list<std::string> lines) {
  std::string block = "COMNT";
  for (const std::string& line : lines) {
    std::string l = line;
    l.resize(64, ' ');
    block += l;
  }
  return block;
}

std::optional<Sauce> Parse(const std::string& file) {
  return ParseSauce({reinterpret_cast<const uint8_t*>(file.data()), file.size()}, file.size());
}

TEST(SauceTest, TheTextEndsBeforeTheMetadataAndTheByte26BeforeIt) {
  const std::string record = Record("Title", 1, 1, 80, 25, 0, 1, "IBM VGA 850");
  // Always declares two lines, which need a block of 133 bytes. The cases put before it a full
  // block, none, one of 69 bytes and one cut to 113; the last two are too short, so their bytes
  // count as text.
  const std::string two = Record("T", 1, 1, 80, 25, 2, 0, "");
  const struct {
    std::string file;
    bool found;
    uint64_t text_size;
    size_t comments;
  } kCases[] = {
      {"art\x1a" + record, true, 3, 0},
      {"art" + record, true, 3, 0},                      // no byte 26: still never text
      {"art\x1a\x1a" + record, true, 4, 0},              // only the one just before
      {record, true, 0, 0},                              // the record alone
      {"art\x1a" + Comments({"one", "two"}) + two, true, 3, 2},
      {"art" + Comments({"one", "two"}) + two, true, 3, 2},
      {"art\x1a" + two, true, 4 - 1, 0},                 // said two lines; no COMNT: none
      {"art\x1a" + Comments({"one"}) + two, true, 4 + 69, 0},  // COMNT not where two lines start
      {Comments({"one", "two"}).substr(20) + two, true, 113, 0},   // the block cut by the file's start
      {"art" + record.substr(0, 127), false, 0, 0},      // one byte short
      {"art" + record.substr(1), false, 0, 0},
      {"art" + record.substr(0, 5) + "01" + record.substr(7), false, 0, 0},  // SAUCE01
      {"art" + Record("T", 9, 0, 0, 0, 0, 0, ""), false, 0, 0},            // no data type 9
      {"plain text without a record, long enough to hold one...............................", false, 0, 0},
  };
  for (const auto& c : kCases) {
    std::optional<Sauce> s = Parse(c.file);
    // Fatal on a mismatch, so s is not read when it is empty; the printed size tells which case
    // failed.
    ASSERT_EQ(s.has_value(), c.found) << c.file.size();
    if (!s) continue;
    EXPECT_EQ(s->text_size, c.text_size) << c.file.substr(0, 8);
    EXPECT_EQ(s->comments.size(), c.comments);
  }
}

TEST(SauceTest, FieldsAsTheRecordHoldsThem) {
  // 0x13 is binary 10011: bit 0 gives iCE colours, bits 1-2 hold 1 for the 8-pixel font, bits 3-4
  // hold 2 for square pixels. The blank group yields no pair, but the blank comment line does.
  const std::string file = "x\x1a" + Comments({"first line", ""}) +
                           Record("Tall art", 1, 1, 160, 3000, 2, 0x13, "IBM VGA 850");
  std::optional<Sauce> s = Parse(file);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->IsAnsi());
  EXPECT_TRUE(s->IceColours());
  EXPECT_EQ(s->Width(), 160);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Title", "Tall art"},
      {"Author", "Artist"},
      {"Date", "1996-05-01"},
      {"Data type", "Character"},
      {"File type", "ANSi"},
      {"Width", "160"},
      {"Height", "3000"},
      {"Flags", "iCE colours, 8-pixel font, square pixels"},
      {"Font", "IBM VGA 850"},
      {"Comment", "first line"},
      {"Comment", ""},
  };
  EXPECT_EQ(SauceFields(*s), expected);

  // Zero size, zero flags and empty texts drop out, while file type 0 is still named, since the
  // data type is not 0.
  std::optional<Sauce> ascii = Parse(Record("", 1, 0, 0, 0, 0, 0, ""));
  ASSERT_TRUE(ascii);
  EXPECT_FALSE(ascii->IsAnsi());
  EXPECT_FALSE(ascii->IceColours());
  const std::vector<std::pair<std::string, std::string>> few = {
      {"Author", "Artist"}, {"Date", "1996-05-01"}, {"Data type", "Character"}, {"File type", "ASCII"}};
  EXPECT_EQ(SauceFields(*ascii), few);
  EXPECT_TRUE(Parse(Record("", 1, 2, 0, 0, 0, 0, ""))->IsAnsi());  // ANSiMation
  EXPECT_FALSE(Parse(Record("", 5, 40, 0, 0, 0, 0, ""))->IsAnsi());  // binary text
  // Binary text takes its width from the file type, 40 * 2, though the record's own width is 0.
  EXPECT_EQ(Parse(Record("", 5, 40, 0, 0, 0, 0, ""))->Width(), 80);
}

TEST(SauceTest, ReadFromTheEndOfANamedFile) {
  ScopedTempDir dir(false);
  // Far longer than the 134 bytes read for a record without comments, so text_size must come from
  // the file's size: 100129 - 129 = 100000.
  std::string big(100000, 'x');
  const std::string path = dir.Write("art.ans", big + '\x1a' + Record("Big", 1, 1, 80, 0, 0, 0, ""));
  std::optional<Sauce> s = ReadSauce(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->title, "Big");
  EXPECT_EQ(s->text_size, big.size());
  // A directory can be opened for reading; the regular-file check is what turns it away.
  EXPECT_FALSE(ReadSauce(dir.path()));  // a directory
  EXPECT_FALSE(ReadSauce(dir.path() + "/none"));
  // Five bytes cannot hold a record, so the size test ends it before any read.
  dir.Write("art.ans", "short");
  EXPECT_FALSE(ReadSauce(path));
}

}  // namespace
}  // namespace mview
