#include "viewer/utf8_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/code_page.h"

namespace mview {
namespace {

// Bytes handed out `piece` at a time.
class PieceSource final : public ByteSource {
 public:
  PieceSource(std::string bytes, size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  SourceResult Read(uint8_t* into, size_t size) override {
    const size_t n = std::min({size, piece_, bytes_.size() - at_});
    if (n == 0) return {SourceRead::kEnd};
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return {SourceRead::kData, n};
  }

 private:
  std::string bytes_;
  size_t piece_;
  size_t at_ = 0;
};

struct Read {
  std::string bytes;   // as the walks see them
  std::string screen;  // each byte's glyph on the screen
  std::string text;    // each byte's character in text output
};

Read ReadAll(const std::string& file, size_t piece, size_t size, uint64_t text_size = UINT64_MAX) {
  std::unique_ptr<CodePage> page = CodePage::ForUtf8();
  Utf8Source source(std::make_unique<PieceSource>(file, piece), *page, text_size);
  Read r;
  uint8_t buffer[64];
  for (;;) {
    const SourceResult got = source.Read(buffer, size);
    if (got.what != SourceRead::kData) break;
    EXPECT_LE(got.size, size);
    r.bytes.append(reinterpret_cast<const char*>(buffer), got.size);
  }
  for (unsigned char b : r.bytes) {
    r.screen += page->ScreenGlyph(b, true);
    r.text += page->TextGlyph(b);
  }
  return r;
}

// Each sequence of bytes against the cells it leaves: ASCII and the
// controls as they are (they act), every other character one byte that
// is never a control, drawn as its CP437 glyph or ■, written as itself.
TEST(Utf8SourceTest, EachSequenceIsOneCell) {
  const struct {
    const char* name;
    std::string file, screen, text;
    size_t cells;
  } kCases[] = {
      {"ascii", "Ab 1", "Ab 1", "Ab 1", 4},
      {"controls act", "\x02\x03" "4\r\n\x1a\t\x07\x08", "", "", 9},
      {"CP437 letter", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9", 4},
      {"box drawing", "\xe2\x94\x80\xe2\x95\x90", "\xe2\x94\x80\xe2\x95\x90", "\xe2\x94\x80\xe2\x95\x90", 2},
      {"control glyphs", "\xe2\x99\xa5\xe2\x99\xaa\xe2\x86\x90\xe2\x97\x99",
       "\xe2\x99\xa5\xe2\x99\xaa\xe2\x86\x90\xe2\x97\x99",
       "\xe2\x99\xa5\xe2\x99\xaa\xe2\x86\x90\xe2\x97\x99", 4},  // ♥♪←◙
      {"not in CP437", "\xd0\xaf\xe2\x82\xac", "\xe2\x96\xa0\xe2\x96\xa0", "\xd0\xaf\xe2\x82\xac", 2},
      {"past U+FFFF", "\xf0\x9f\x98\x80", "\xe2\x96\xa0", "\xf0\x9f\x98\x80", 1},
      {"invalid byte", "\xff" "a", "\xe2\x96\xa0" "a", "\xef\xbf\xbd" "a", 2},
      {"overlong", "\xc0\xaf", "\xe2\x96\xa0\xe2\x96\xa0", "\xef\xbf\xbd\xef\xbf\xbd", 2},
      {"cut by a line end", "\xe2\x99\r", "\xe2\x96\xa0\xe2\x96\xa0\xe2\x99\xaa",
       "\xef\xbf\xbd\xef\xbf\xbd\xe2\x99\xaa", 3},  // the CR itself, whose glyph is ♪
      {"cut by the end", "a\xe2\x99", "a\xe2\x96\xa0", "a\xef\xbf\xbd", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{64}}) {
      for (const size_t size : {size_t{1}, size_t{3}, size_t{64}}) {
        const Read r = ReadAll(c.file, piece, size);
        ASSERT_EQ(r.bytes.size(), c.cells) << "piece " << piece << " size " << size;
        if (!c.screen.empty()) {
          EXPECT_EQ(r.screen, c.screen);
          EXPECT_EQ(r.text, c.text);
        }
        for (size_t i = 0; i < r.bytes.size(); ++i) {
          const auto b = static_cast<uint8_t>(r.bytes[i]);
          const auto in = static_cast<uint8_t>(c.file[i]);
          // A byte below 128 is the file's own ASCII byte; nothing else is.
          if (b < 128) {
            EXPECT_EQ(b, in) << i;
          }
          EXPECT_NE(b, 255) << i;  // text output's blank
        }
      }
    }
  }
}

TEST(Utf8SourceTest, OneByteACharacterWhileTheyLast) {
  // The same character the same byte; past the bytes a page has, none.
  std::string file;
  for (char32_t c = 0x410; c < 0x410 + 130; ++c) {  // Cyrillic, 2 bytes each
    file += static_cast<char>(0xC0 | (c >> 6));
    file += static_cast<char>(0x80 | (c & 0x3F));
  }
  file += "\xd0\x90";  // А again
  const Read r = ReadAll(file, 7, 64);
  ASSERT_EQ(r.bytes.size(), 131u);
  EXPECT_EQ(r.bytes[130], r.bytes[0]);
  EXPECT_EQ(r.text.substr(0, 2), "\xd0\x90");
  EXPECT_EQ(static_cast<uint8_t>(r.bytes[125]), 254);
  EXPECT_EQ(static_cast<uint8_t>(r.bytes[126]), CodePage::kNoCharacter);
  EXPECT_EQ(r.text.substr(r.text.size() - 2 - 3 * 4, 3), "\xef\xbf\xbd");
}

// `count` characters from U+0391 on (Greek, Cyrillic, ...), each in
// UTF-8, `per_line` to a line ended by CR LF.
std::string ManyCharacters(int count, int per_line) {
  std::string file;
  for (int i = 0; i < count; ++i) {
    const char32_t c = 0x391 + static_cast<char32_t>(i);
    file += static_cast<char>(0xC0 | (c >> 6));
    file += static_cast<char>(0x80 | (c & 0x3F));
    if ((i + 1) % per_line == 0) file += "\r\n";
  }
  return file;
}

// A page freed at each read, read by one who writes each read's text at
// once, as pipe mode's lines are: every character as it stood, however
// many there are, in any pieces; only a line holding all 126 bytes itself
// has none for its next character.
TEST(Utf8SourceTest, AFreedPageHasBytesForAnyNumberOfCharacters) {
  for (const size_t piece : {size_t{1}, size_t{5}, size_t{4096}}) {
    for (const size_t size : {size_t{7}, size_t{64}, size_t{65536}}) {
      SCOPED_TRACE("piece " + std::to_string(piece) + " size " + std::to_string(size));
      const std::string file = ManyCharacters(600, 50) + ManyCharacters(130, 130);
      std::unique_ptr<CodePage> page = CodePage::ForUtf8();
      page->set_frees_at_reads(true);
      Utf8Source source(std::make_unique<PieceSource>(file, piece), *page);
      std::string text;
      std::vector<uint8_t> buffer(size);
      for (;;) {
        const SourceResult got = source.Read(buffer.data(), size);
        if (got.what != SourceRead::kData) break;
        for (size_t i = 0; i < got.size; ++i) {
          if (buffer[i] < 128) {
            text += static_cast<char>(buffer[i]);
          } else {
            text += page->TextGlyph(buffer[i]);
          }
        }
      }
      const std::string lines = ManyCharacters(600, 50);
      ASSERT_EQ(text.substr(0, lines.size()), lines);
      // The last line: 126 characters, then none for the 127th to 130th.
      std::string last = ManyCharacters(126, 126);
      last.resize(last.size() - 2);
      for (int i = 0; i < 4; ++i) last += "\xef\xbf\xbd";
      EXPECT_EQ(text.substr(lines.size()), last + "\r\n");
    }
  }
}

TEST(Utf8SourceTest, TheTextEndsBeforeTheRecord) {
  EXPECT_EQ(ReadAll("ab\xc3\xa9\x1aSAUCE00", 3, 64, 4).text, "ab\xc3\xa9");
}

}  // namespace
}  // namespace mview
