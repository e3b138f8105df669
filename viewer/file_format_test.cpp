#include "viewer/file_format.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace mview {
namespace {

std::string Record(uint8_t data_type, uint8_t file_type, uint8_t flags, const std::string& font) {
  std::string r = "SAUCE00" + std::string(35 + 20 + 20, ' ') + "20270102" + std::string(4, '\0');
  r += static_cast<char>(data_type);
  r += static_cast<char>(file_type);
  r += std::string(8, '\0');
  r += '\0';
  r += static_cast<char>(flags);
  std::string f = font;
  f.resize(22, '\0');
  return r + f;
}

// The option, then the variable; "auto" and an empty variable leave the
// choice to the file.
TEST(FileFormatTest, OptionsBeforeVariables) {
  const struct {
    const char *format_option, *format_variable, *codepage_option, *codepage_variable;
    bool ok;
    std::optional<Format> format;
    const char* page;  // nullptr: none asked for
    const char* error;
  } kCases[] = {
      {nullptr, nullptr, nullptr, nullptr, true, std::nullopt, nullptr, ""},
      {"ansi", "plain", nullptr, nullptr, true, Format::kAnsi, nullptr, ""},
      {nullptr, "plain", nullptr, nullptr, true, Format::kPlain, nullptr, ""},
      {"auto", "plain", nullptr, nullptr, true, std::nullopt, nullptr, ""},
      {nullptr, "", nullptr, "", true, std::nullopt, nullptr, ""},
      {"marked", nullptr, "850", "866", true, Format::kMarked, "850", ""},
      {nullptr, nullptr, nullptr, "latin1", true, std::nullopt, "8859-1", ""},
      {"", nullptr, nullptr, nullptr, false, std::nullopt, nullptr,
       "--format takes marked, ansi, plain or auto, not ''"},
      {nullptr, "ANSI", nullptr, nullptr, false, std::nullopt, nullptr,
       "MVIEW_FORMAT takes marked, ansi, plain or auto, not 'ANSI'"},
      {nullptr, nullptr, "864", nullptr, false, std::nullopt, nullptr, "--codepage takes 437, "},
      {nullptr, nullptr, nullptr, "utf-16", false, std::nullopt, nullptr, "MVIEW_CODEPAGE takes 437, "},
  };
  for (const auto& c : kCases) {
    FormatOptions options;
    std::string error;
    const bool ok = ChooseFormatOptions(c.format_option, c.format_variable, c.codepage_option,
                                        c.codepage_variable, &options, &error);
    ASSERT_EQ(ok, c.ok) << error;
    if (!ok) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      continue;
    }
    EXPECT_EQ(options.format, c.format);
    EXPECT_EQ(options.code_page == nullptr ? "" : std::string(options.code_page->name()),
              c.page == nullptr ? "" : c.page);
  }
}

// The format asked for, else the record's ANSi, else the name; the code
// page asked for, else the record's font, else 437.
TEST(FileFormatTest, EachFilesLookByOptionsRecordAndName) {
  ScopedTempDir dir(false);
  const std::string ansi = dir.Write("art.txt", "x\x1a" + Record(1, 1, 1, "IBM VGA 866"));
  const std::string animation = dir.Write("anim", "x" + Record(1, 2, 0, ""));
  const std::string ascii = dir.Write("read.me", "x\x1a" + Record(1, 0, 0, "IBM VGA 850"));
  const std::string named = dir.Write("pic.AnS", "x");
  const std::string plain = dir.Write("plain.txt", "x");
  const FormatOptions none;
  FormatOptions asked;
  asked.format = Format::kPlain;
  asked.code_page = FindCodePage("1252");
  const struct {
    const std::string& path;
    const FormatOptions& options;
    Format format;
    const char* page;
    bool ice;
  } kCases[] = {
      {ansi, none, Format::kAnsi, "866", true},
      {animation, none, Format::kAnsi, "437", false},
      {ascii, none, Format::kMarked, "850", false},
      {named, none, Format::kAnsi, "437", false},
      {plain, none, Format::kMarked, "437", false},
      {ansi, asked, Format::kPlain, "1252", true},
      {named, asked, Format::kPlain, "1252", false},
  };
  for (const auto& c : kCases) {
    const FileLook look = ChooseLook(c.options, c.path);
    EXPECT_EQ(look.format, c.format) << c.path;
    EXPECT_EQ(look.code_page->name(), c.page) << c.path;
    EXPECT_EQ(look.ice, c.ice) << c.path;
    // Where the text ends, from the record read for the look: drawing
    // takes it from there.
    EXPECT_EQ(look.text_end, look.sauce ? look.sauce->text_size : UINT64_MAX) << c.path;
  }
  EXPECT_EQ(ChooseLook(none, ansi).text_end, 1u);
  // Standard input: no record is seen; by the options alone.
  EXPECT_EQ(ChooseLook(none, "").format, Format::kMarked);
  EXPECT_FALSE(ChooseLook(none, "").sauce);
  EXPECT_FALSE(ChooseLook(none, "").text_end);
}

TEST(FileFormatTest, InfoLinesInTheCodePage) {
  ScopedTempDir dir(false);
  std::string record = Record(1, 1, 0, "IBM VGA 866");
  record.replace(7, 3, "\x8f\x1b\x07");  // П, then ESC and BEL: never controls
  const std::string path = dir.Write("a.ans", record);
  const FileLook look = ChooseLook({}, path);
  ASSERT_TRUE(look.sauce);
  EXPECT_EQ(InfoLines(*look.sauce, *look.code_page),
            "  Title: \xd0\x9f\xe2\x86\x90\xe2\x80\xa2\n"
            "  Date: 2027-01-02\n"
            "  Data type: Character\n"
            "  File type: ANSi\n"
            "  Font: IBM VGA 866\n");
}

}  // namespace
}  // namespace mview
