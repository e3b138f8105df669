#include "viewer/file_format.h"

#include <limits>

#include "viewer/messages.h"
#include "viewer/utf8_source.h"

namespace mview {
namespace {

bool EndsWithAns(std::string_view path) {
  if (path.size() < 4) return false;
  std::string_view end = path.substr(path.size() - 4);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return end[0] == '.' && lower(end[1]) == 'a' && lower(end[2]) == 'n' && lower(end[3]) == 's';
}

bool Given(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

bool ParseFormat(std::string_view text, std::optional<Format>* format) {
  static constexpr std::pair<std::string_view, Format> kNames[] = {
      {"marked", Format::kMarked}, {"ansi", Format::kAnsi}, {"plain", Format::kPlain}};
  if (text == "auto") {
    format->reset();
    return true;
  }
  for (const auto& [name, value] : kNames) {
    if (text == name) {
      *format = value;
      return true;
    }
  }
  return false;
}

bool ParseCodePage(std::string_view text, const CodePage** page, bool* utf8) {
  *utf8 = text == "utf-8" || text == "UTF-8" || text == "utf8" || text == "UTF8";
  *page = *utf8 ? nullptr : FindCodePage(text);
  return *utf8 || *page != nullptr;
}

bool ChooseFormatOptions(const char* format_option, const char* format_variable,
                         const char* codepage_option, const char* codepage_variable,
                         FormatOptions* options, std::string* error) {
  *options = {};
  const bool format_given = format_option != nullptr;
  const char* format = format_given ? format_option : format_variable;
  if (format_given || Given(format)) {
    if (!ParseFormat(format, &options->format)) {
      *error = std::string(format_given ? "--format" : "MVIEW_FORMAT") +
               " takes marked, ansi, plain or auto, not '" + Escaped(format) + "'";
      return false;
    }
  }
  const bool codepage_given = codepage_option != nullptr;
  const char* codepage = codepage_given ? codepage_option : codepage_variable;
  if (codepage_given || Given(codepage)) {
    if (!ParseCodePage(codepage, &options->code_page, &options->utf8)) {
      std::string pages;
      for (std::string_view name : CodePageNames()) {
        pages += pages.empty() ? "" : ", ";
        pages += name;
      }
      *error = std::string(codepage_given ? "--codepage" : "MVIEW_CODEPAGE") + " takes " + pages +
               ", latin1 or utf-8, not '" + Escaped(codepage) + "'";
      return false;
    }
  }
  return true;
}

FileLook ChooseLook(const FormatOptions& options, const std::string& path,
                    std::string_view name) {
  // Only a named file can be read from its end before it is drawn.
  FileLook look = LookOf(options, path.empty() ? std::nullopt : ReadSauce(path),
                         name.empty() ? std::string_view(path) : name);
  if (!path.empty()) {
    look.text_end = look.sauce ? look.sauce->text_size : std::numeric_limits<uint64_t>::max();
  }
  return look;
}

FileLook LookOf(const FormatOptions& options, std::optional<Sauce> sauce, std::string_view name) {
  FileLook look;
  look.sauce = std::move(sauce);
  if (options.format) {
    look.format = *options.format;
  } else if ((look.sauce && look.sauce->IsAnsi()) || EndsWithAns(name)) {
    look.format = Format::kAnsi;
  }
  if (options.utf8) {
    look.utf8_page = CodePage::ForUtf8();
    look.code_page = look.utf8_page.get();
  } else if (options.code_page != nullptr) {
    look.code_page = options.code_page;
  } else if (const CodePage* font = look.sauce ? CodePageOfFont(look.sauce->font) : nullptr) {
    look.code_page = font;
  }
  look.ice = look.sauce && look.sauce->IceColours();
  return look;
}

void KeepShownLook(const FileLook& look) {
  static std::shared_ptr<CodePage> shown;
  shown = look.utf8_page;
}

std::unique_ptr<ByteSource> LookedSource(std::unique_ptr<ByteSource> source,
                                         const FileLook& look) {
  if (!look.utf8_page) return source;
  const uint64_t text_size =
      look.sauce ? look.sauce->text_size : std::numeric_limits<uint64_t>::max();
  return std::make_unique<Utf8Source>(std::move(source), *look.utf8_page, text_size);
}

std::string InfoLines(const Sauce& sauce, const CodePage& page) {
  std::string out;
  for (const auto& [field, value] : SauceFields(sauce)) {
    out += "  " + field + ": ";
    for (char c : value) out += page.TextGlyph(static_cast<uint8_t>(c));
    out += '\n';
  }
  return out;
}

}  // namespace mview
