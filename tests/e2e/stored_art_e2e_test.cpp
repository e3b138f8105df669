// ANSI art stored (not compressed) in an LZH, ARJ, ARC or ZOO archive, or
// on a FAT image, is read from its end before it is drawn, as a loose file
// is: its SAUCE record makes it art, is never drawn, and --info prints it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/run_alone.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

std::string Le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

// CRC-16 as LZH and ZOO store it (0xA001, reflected, from 0).
uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// A record of character data, type ANSi, with a title and an author.
std::string Sauce(const std::string& title) {
  auto field = [](std::string text, size_t size) {
    text.resize(size, ' ');
    return text;
  };
  return "SAUCE00" + field(title, 35) + field("Tester", 20) + field("Stored", 20) + "20270102" +
         std::string(4, '\0') + "\x01\x01" + std::string("\x50\x00\x19\x00", 4) +
         std::string(6, '\0') + std::string(22, '\0');
}

// An LZH archive of one entry stored with -lh0- in a level 0 header, as
// DOS LHA writes it: written here, as no tool on the machine makes LZH.
std::string StoredLzh(const std::string& name, const std::string& data) {
  const std::string header = "-lh0-" + Le(data.size(), 4) + Le(data.size(), 4) + Le(0, 4) +
                             "\x20" + std::string(1, '\0') +
                             static_cast<char>(name.size()) + name + Le(Crc16(data), 2);
  uint8_t sum = 0;
  for (unsigned char byte : header) sum = static_cast<uint8_t>(sum + byte);
  return static_cast<char>(header.size()) + std::string(1, static_cast<char>(sum)) + header +
         data + std::string(1, '\0');
}

// A ZOO archive of one stored entry: the header, the entry (method 0)
// naming its data, the data, and the entry that ends the chain.
std::string StoredZoo(const std::string& name, const std::string& data) {
  const std::string tag = Le(0xFDC4A7DC, 4);
  std::string head = "ZOO 2.10 Archive.\x1a";
  head.resize(20, '\0');
  head += tag + Le(34, 4) + std::string(6, '\0');
  std::string entry = tag + "\x01" + std::string(1, '\0');
  entry += Le(34 + 51 + data.size(), 4) + Le(34 + 51, 4) + Le(0, 4) + Le(Crc16(data), 2) +
           Le(data.size(), 4) + Le(data.size(), 4) + std::string(10, '\0') + name;
  entry.resize(51, '\0');
  std::string end = tag + "\x01" + std::string(46, '\0');
  return head + entry + data + end;
}

TEST(StoredArtE2e, AStoredEntrysRecordIsSeenInEveryLegacyArchive) {
  ScopedTempDir dir(false);
  // No byte 26 before the record: it is still no text.
  const std::string art = "\x1b[2;5Hplaced\x1b[1;1Htop" + Sauce("Stored art");
  WriteFile(dir.path(), "ART.TXT", art);
  WriteFile(dir.path(), "A.LZH", StoredLzh("ART.TXT", art));
  WriteFile(dir.path(), "A.ZOO", StoredZoo("ART.TXT", art));
  const std::string command = "cd '" + dir.path() +
                              "' && arj a -y -m0 A.ARJ ART.TXT >/dev/null && "
                              "arc as A.ARC ART.TXT >/dev/null && "
                              "export MTOOLS_SKIP_CHECK=1 && mkfs.fat -C A.IMG 1440 >/dev/null && "
                              "mcopy -i A.IMG ART.TXT ::";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Ran loose = RunAlone({"ART.TXT"}, dir.path());
  ASSERT_EQ(loose.out, "top\n    placed\n");
  for (const std::string archive : {"A.LZH", "A.ARJ", "A.ARC", "A.ZOO", "A.IMG"}) {
    SCOPED_TRACE(archive);
    const std::string entry = archive + "/ART.TXT";
    const Ran info = RunAlone({"--info", entry}, dir.path());
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.rfind(entry + ":\n  Title: Stored art\n  Author: Tester\n  Group: Stored\n", 0),
              0u)
        << info.out;
    const Ran drawn = RunAlone({entry}, dir.path());
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(drawn.out, loose.out);
  }
}

}  // namespace
}  // namespace mview
