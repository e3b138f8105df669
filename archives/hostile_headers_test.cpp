// Headers whose numbers are impossible for the file they are in: offsets
// and sizes that would overflow, lie past the file's end, or ask a library
// for gigabytes. Each is a damaged archive, found before anything is
// allocated or read by it; the bytes are written here field by field.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "archives/archive.h"
#include "archives/libarchive.h"
#include "archives/zip.h"

namespace mview::archives {
namespace {

void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v));
  Put16(s, static_cast<uint16_t>(v >> 16));
}
void Put64(std::string& s, uint64_t v) {
  Put32(s, static_cast<uint32_t>(v));
  Put32(s, static_cast<uint32_t>(v >> 32));
}

// ZIP's end record for a directory of `entries`, `size` bytes at `offset`.
std::string EndRecord(uint16_t entries, uint32_t size, uint32_t offset) {
  std::string s;
  Put32(s, 0x06054B50);
  Put32(s, 0);
  Put16(s, entries);
  Put16(s, entries);
  Put32(s, size);
  Put32(s, offset);
  Put16(s, 0);
  return s;
}

// A local header for a one-letter name with `extra`, no data descriptor.
std::string LocalHeader(uint16_t method, uint32_t crc, uint32_t packed, uint32_t size,
                        const std::string& extra = "") {
  std::string s;
  Put32(s, 0x04034B50);
  Put16(s, 10);
  Put16(s, 0);
  Put16(s, method);
  Put32(s, 0);
  Put32(s, crc);
  Put32(s, packed);
  Put32(s, size);
  Put16(s, 1);
  Put16(s, static_cast<uint16_t>(extra.size()));
  return s + "A" + extra;
}

std::string CentralHeader(uint16_t method, uint32_t crc, uint32_t packed, uint32_t size,
                          uint32_t local, const std::string& extra = "") {
  std::string s;
  Put32(s, 0x02014B50);
  Put16(s, 20);
  Put16(s, 10);
  Put16(s, 0);
  Put16(s, method);
  Put32(s, 0);
  Put32(s, crc);
  Put32(s, packed);
  Put32(s, size);
  Put16(s, 1);
  Put16(s, static_cast<uint16_t>(extra.size()));
  Put16(s, 0);
  Put16(s, 0);
  Put16(s, 0);
  Put32(s, 0);
  Put32(s, local);
  return s + "A" + extra;
}

// The extra field 1 with `values` (its 64-bit sizes and offset, in order).
std::string Zip64Extra(std::initializer_list<uint64_t> values) {
  std::string s;
  Put16(s, 1);
  Put16(s, static_cast<uint16_t>(8 * values.size()));
  for (uint64_t v : values) Put64(s, v);
  return s;
}

struct Listed {
  std::unique_ptr<Container> container;
  Refusal refusal;
  int entries = 0;
  SourceRead last = SourceRead::kEnd;
};

// Opens `data` as `kind` and lists it (stopping after 10 entries).
Listed List(const ContainerKind& kind, std::unique_ptr<ArchiveBytes>& bytes, std::string data) {
  bytes = NewMemoryBytes(std::move(data));
  Listed listed;
  listed.container = kind.open(*bytes, listed.refusal);
  if (!listed.container) return listed;
  Entry entry;
  for (; listed.entries < 10; ++listed.entries) {
    SourceResult r = listed.container->Next(entry);
    if (r.what != SourceRead::kData) {
      listed.last = r.what;
      break;
    }
  }
  return listed;
}

TEST(HostileHeaders, ZipOffsetsOutsideTheFileAreDamage) {
  std::unique_ptr<ArchiveBytes> bytes;
  // A ZIP64 end record stating the directory 2^63 bytes on: its shift
  // from where the directory lies cannot be.
  std::string end64;
  Put32(end64, 0x06064B50);
  Put64(end64, 44);
  Put16(end64, 45);
  Put16(end64, 45);
  Put32(end64, 0);
  Put32(end64, 0);
  Put64(end64, 0);
  Put64(end64, 0);
  Put64(end64, 0);
  Put64(end64, (uint64_t{1} << 63) + 0x3B);
  std::string locator;
  Put32(locator, 0x07064B50);
  Put32(locator, 0);
  Put64(locator, 0);
  Put32(locator, 1);
  Listed far = List(kZipKind, bytes, end64 + locator + EndRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
  EXPECT_FALSE(far.container);
  EXPECT_EQ(far.refusal.kind, RefusalKind::kDamaged);

  // An entry whose ZIP64 local offset lies past the file's end.
  const std::string central =
      CentralHeader(0, 0, 0, 0, 0xFFFFFFFF, Zip64Extra({(uint64_t{1} << 63) + 5}));
  Listed past = List(kZipKind, bytes,
                     central + EndRecord(1, static_cast<uint32_t>(central.size()), 0));
  ASSERT_TRUE(past.container);
  EXPECT_EQ(past.entries, 0);
  EXPECT_EQ(past.last, SourceRead::kDamaged);

  // Walked from its local headers (no end record), an entry whose packed
  // size runs past the file's end, to where the sum wraps round to 0,
  // ends the walk: it is not listed again and again.
  const uint64_t header = 30 + 1 + 20;
  Listed wraps = List(kZipKind, bytes,
                      LocalHeader(0, 0, 0xFFFFFFFF, 0xFFFFFFFF, Zip64Extra({4, 0 - header})) +
                          "data");
  ASSERT_TRUE(wraps.container);
  EXPECT_EQ(wraps.entries, 1);
}

// An LZMA entry whose properties ask for a 3 GiB dictionary: for a small
// entry the dictionary is the entry's size and it decodes; for one that
// declares 3 GiB too, the header is damage and nothing is allocated.
TEST(HostileHeaders, ZipLzmaDictionaryIsBoundedByTheEntry) {
  // "AB" in raw LZMA (lc=3 lp=0 pb=2), end marker after it.
  const std::string stream("\x00\x20\x90\x9c\xff\xff\xff\xff\xf0\x00\x00\x00", 12);
  std::string packed;
  Put16(packed, 0x0509);  // LZMA SDK 9.5
  Put16(packed, 5);
  packed += '\x5D';
  Put32(packed, 0xC0000000);
  packed += stream;
  const uint32_t crc = Crc32(0, reinterpret_cast<const uint8_t*>("AB"), 2);
  for (uint32_t size : {2u, 0xC0000000u}) {
    SCOPED_TRACE(size);
    std::string zip = LocalHeader(14, crc, static_cast<uint32_t>(packed.size()), size) + packed;
    const std::string central =
        CentralHeader(14, crc, static_cast<uint32_t>(packed.size()), size, 0);
    zip += central + EndRecord(1, static_cast<uint32_t>(central.size()),
                               static_cast<uint32_t>(zip.size()));
    auto bytes = NewMemoryBytes(zip);
    Refusal refusal;
    auto container = kZipKind.open(*bytes, refusal);
    ASSERT_TRUE(container);
    Entry entry;
    ASSERT_EQ(container->Next(entry).what, SourceRead::kData);
    OpenedEntry opened = container->Open(entry);
    ASSERT_TRUE(opened.source) << opened.refusal.detail;
    uint8_t buffer[16];
    SourceResult r = opened.source->Read(buffer, sizeof buffer);
    if (size == 2) {
      ASSERT_EQ(r.what, SourceRead::kData);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), r.size), "AB");
    } else {
      EXPECT_EQ(r.what, SourceRead::kDamaged);
    }
  }
}

// A 7z start header: its CRC right unless `crc_holds` is false.
std::string SevenZipStart(uint64_t offset, uint64_t size, uint32_t header_crc,
                          bool crc_holds = true) {
  std::string fields;
  Put64(fields, offset);
  Put64(fields, size);
  Put32(fields, header_crc);
  std::string s("7z\xBC\xAF\x27\x1C\x00\x04", 8);
  Put32(s, Crc32(0, reinterpret_cast<const uint8_t*>(fields.data()), fields.size()) ^
               (crc_holds ? 0 : 1));
  return s + fields;
}

// libarchive's 7z reader takes the header's size from the start header and
// allocates by it before any CRC is checked: a header said to be larger
// than the file, or whose CRC fails, is refused before libarchive sees it.
TEST(HostileHeaders, SevenZipHeaderMustLieInTheFileAndHoldItsCrc) {
  const std::string header("\x01\x05\x01\x00\x00", 5);  // one file, no streams
  const uint32_t crc = Crc32(0, reinterpret_cast<const uint8_t*>(header.data()), header.size());
  const std::string padding(8, '\0');
  struct Row {
    const char* what;
    std::string file;
  } rows[] = {
      {"size past the end", SevenZipStart(8, uint64_t{0xFE} << 32 | 0x52, crc) + padding + header},
      {"offset past the end", SevenZipStart(uint64_t{1} << 62, header.size(), crc) + header},
      {"header CRC fails", SevenZipStart(8, header.size(), crc ^ 1) + padding + header},
      {"start CRC fails", SevenZipStart(8, 1u << 30, crc, false) + padding + header},
      {"in a self-extractor", "MZ" + std::string(100, 'x') +
                                  SevenZipStart(8, uint64_t{1} << 40, crc) + padding + header},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<ArchiveBytes> bytes;
    Listed listed = List(k7zKind, bytes, row.file);
    if (listed.refusal.kind == RefusalKind::kLibrary) GTEST_SKIP() << "no libarchive";
    EXPECT_FALSE(listed.container);
    EXPECT_EQ(listed.refusal.kind, RefusalKind::kDamaged);
  }
}

}  // namespace
}  // namespace mview::archives
