#include "viewer/archive_entries.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace mview {
namespace {

// Names inside archives are CP437 bytes: messages quote them in UTF-8,
// control bytes as \xHH; an output's name has every byte as its glyph.
TEST(ArchiveEntries, NamesInMessagesAndOutputs) {
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  archives::FoundEntry found;
  found.name = "DIR/A\x01\x82\x1b[2J.TXT";
  EXPECT_EQ(RefusalInWords(EntryPathForMessages("Z.ZIP", found),
                           {archives::RefusalKind::kDamaged, "", 0}),
            "'Z.ZIP/DIR/A\\x01\xc3\xa9\\x1B[2J.TXT' is damaged: what was read before the fault has "
            "shown");
  EXPECT_EQ(EntryNameUtf8(found), "DIR/A\xe2\x98\xba\xc3\xa9\xe2\x86\x90[2J.TXT");
  found.coding = archives::NameCoding::kUtf8;
  found.name = "caf\xc3\xa9.txt";
  EXPECT_EQ(EntryNameUtf8(found), "caf\xc3\xa9.txt");
  // Typed masks in the code page: a character it lacks matches nothing.
  EXPECT_EQ(TypedToCp437("CAF\xc3\x89?.TXT"), std::optional<std::string>("CAF\x90?.TXT"));
  EXPECT_EQ(TypedToCp437("\xe2\x82\xac.TXT"), std::nullopt);  // €
  std::setlocale(LC_CTYPE, before.c_str());
}

}  // namespace
}  // namespace mview
