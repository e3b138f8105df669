// Any screen and any title as an HTML page, with and without a font of its
// own, read back by a parser of the
// page's own form: the title is the one given, the <pre> holds exactly the
// 25 rows of 80 cells, each cell's glyph and attribute the screen's, each
// <span> a longest run of one attribute, and nothing in the text is markup
// (every '<' and '&' in it is one of the page's own).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "render/formats.h"
#include "tests/fuzz/fuzz_screen.h"

namespace {

using mview::fuzz::NextCharacter;

void Expect(std::string_view page, size_t& at, std::string_view text) {
  if (page.substr(at, text.size()) != text) std::abort();
  at += text.size();
}

// HTML text up to the next '<', its entities read back.
std::string TextUpToTag(std::string_view page, size_t& at) {
  std::string text;
  while (at < page.size() && page[at] != '<') {
    if (page[at] == '>' || page[at] == '"' || page[at] == '\'') std::abort();
    if (page[at] != '&') {
      text += page[at++];
      continue;
    }
    static const struct {
      std::string_view entity;
      char c;
    } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}};
    bool known = false;
    for (const auto& e : kEntities) {
      if (page.substr(at, e.entity.size()) == e.entity) {
        text += e.c;
        at += e.entity.size();
        known = true;
        break;
      }
    }
    if (!known) std::abort();
  }
  return text;
}

int Number(std::string_view page, size_t& at) {
  int n = 0;
  size_t digits = 0;
  while (at < page.size() && page[at] >= '0' && page[at] <= '9' && digits < 3) {
    n = n * 10 + (page[at++] - '0');
    ++digits;
  }
  if (digits == 0) std::abort();
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mview;
  // The title is the bytes up to the first NUL, the screen all of them.
  size_t title_end = 0;
  while (title_end < size && title_end < 300 && data[title_end] != 0) ++title_end;
  const std::string title(reinterpret_cast<const char*>(data), title_end);
  Screen screen;
  fuzz::FillScreen(screen, data, size);
  // With a font for the page when the last byte is odd: its policy allows
  // fonts from data: URLs, and nothing more.
  const bool font = size > 0 && (data[size - 1] & 1);
  const std::string page = RenderHtml(screen, title, font ? "data:font/ttf;base64,AAEAAA==" : "");
  const std::string policy = std::string("content=\"default-src 'none'; style-src 'unsafe-inline'") +
                             (font ? "; font-src data:\">" : "\">");
  if (page.find(policy) == std::string::npos) std::abort();

  size_t at = page.find("<title>");
  if (at == std::string::npos) std::abort();
  at += 7;
  if (TextUpToTag(page, at) != title) std::abort();
  Expect(page, at, "</title>");
  // Only the page's own style comes before the text.
  const size_t body = page.find("<body><pre>", at);
  if (body == std::string::npos || page.find("<script", at) < body) std::abort();
  at = body + 11;
  for (int r = 1; r <= kRows; ++r) {
    const RowCells row = screen.Row(r);
    int c = 0, last_attr = -1;
    while (c < kColumns) {
      Expect(page, at, "<span class=\"f");
      const int fg = Number(page, at);
      Expect(page, at, " b");
      const int bg = Number(page, at);
      bool blink = false;
      if (page.compare(at, 2, " k") == 0) {
        blink = true;
        at += 2;
      }
      Expect(page, at, "\">");
      if (fg > 15 || bg > 7) std::abort();
      const int attr = fg | (bg << 4) | (blink ? 0x80 : 0);
      if (attr == last_attr) std::abort();  // a run goes as far as its attribute
      last_attr = attr;
      const std::string text = TextUpToTag(page, at);
      Expect(page, at, "</span>");
      size_t i = 0;
      if (text.empty()) std::abort();
      while (i < text.size()) {
        if (c >= kColumns) std::abort();
        if (fuzz::CellOf(NextCharacter(text, i)) != fuzz::Visible(row.ch[c])) std::abort();
        if (row.attr[c] != attr) std::abort();
        ++c;
      }
    }
    if (r < kRows) Expect(page, at, "\n");
  }
  Expect(page, at, "</pre></body></html>\n");
  if (at != page.size()) std::abort();
  return 0;
}
