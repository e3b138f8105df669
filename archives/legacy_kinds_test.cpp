// The containers of legacy_kinds.h, recognised through the registry and
// read entry by entry, against fixtures by name, size and CRC-32: the
// shared fixtures (ARC and ZOO from test-only encoders and arc 5.21q's
// streams) and archives made here by Debian's arj and arc.
#include "archives/legacy_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "archives/decoder_test_support.h"
#include "tests/support/temp_dir.h"

namespace mview::archives {
namespace {

using namespace testing_archives;

struct Read {
  std::string name;
  uint64_t size = 0;
  uint32_t crc = 0;
  SourceRead last = SourceRead::kEnd;
  RefusalKind refusal = RefusalKind::kNone;
  std::optional<uint8_t> attributes;
  uint32_t flags = 0;
  uint32_t method = 0;
  std::string bytes;
};

struct Listing {
  const ContainerKind* kind = nullptr;
  std::vector<Read> entries;
  SourceRead end = SourceRead::kEnd;
};

Listing ReadArchive(const std::string& data, size_t piece = 4096) {
  Listing listing;
  auto bytes = NewMemoryBytes(data);
  std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  Probe probe;
  probe.head = all.first(std::min(all.size(), kProbeHeadSize));
  probe.tail = all.last(std::min(all.size(), kProbeTailSize));
  probe.size = data.size();
  probe.bytes = bytes.get();
  listing.kind = RecogniseContainer(probe);
  if (listing.kind == nullptr) return listing;
  Refusal refusal;
  auto container = listing.kind->open(*bytes, refusal);
  if (!container) {
    listing.end = SourceRead::kDamaged;
    return listing;
  }
  Entry entry;
  for (int guard = 0; guard < 100000; ++guard) {
    SourceResult r = container->Next(entry);
    if (r.what != SourceRead::kData) {
      listing.end = r.what;
      break;
    }
    Read read;
    read.name = entry.name;
    read.attributes = entry.dos_attributes;
    read.flags = entry.flags;
    read.method = entry.method;
    if (!(entry.flags & entry_flag::kDirectory)) {
      OpenedEntry opened = container->Open(entry);
      read.refusal = opened.refusal.kind;
      if (opened.source) {
        Drained d = Drain(*opened.source, piece);
        read.size = d.bytes.size();
        read.crc = Crc(d.bytes);
        read.last = d.last;
        read.bytes = std::move(d.bytes);
      }
    }
    listing.entries.push_back(std::move(read));
  }
  return listing;
}

struct Expected {
  const char* name;
  uint64_t size;
  uint32_t crc;
};

void ExpectEntries(const Listing& listing, const char* kind, std::vector<Expected> expected) {
  ASSERT_NE(listing.kind, nullptr);
  EXPECT_STREQ(listing.kind->name, kind);
  EXPECT_EQ(listing.end, SourceRead::kEnd);
  ASSERT_EQ(listing.entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Read& r = listing.entries[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.name, expected[i].name);
    EXPECT_EQ(r.refusal, RefusalKind::kNone);
    EXPECT_EQ(r.last, SourceRead::kEnd);
    EXPECT_EQ(r.size, expected[i].size);
    EXPECT_EQ(r.crc, expected[i].crc);
  }
}

// CRC-16/ARC: its check value, and eight bytes a step against one at a
// time from every cut.
TEST(Crc16, KnownValueAndContinuation) {
  auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  EXPECT_EQ(Crc16(0, bytes("123456789"), 9), 0xBB3D);
  std::string text = SampleText(1000, 2);
  uint16_t one_by_one = 0;
  for (char c : text) one_by_one = Crc16(one_by_one, reinterpret_cast<const uint8_t*>(&c), 1);
  for (size_t cut : {0u, 1u, 7u, 8u, 9u, 500u, 999u, 1000u})
    EXPECT_EQ(Crc16(Crc16(0, bytes(text), cut), bytes(text) + cut, text.size() - cut), one_by_one) << cut;
}

// Sizes and CRCs as the fixtures' README gives them.
TEST(LegacyKinds, SharedArcAndZooFixturesDecodeToTheirCrcs) {
  MVIEW_SKIP_WITHOUT_FIXTURES();
  for (size_t piece : {size_t{1}, size_t{4096}}) {
    ExpectEntries(ReadArchive(ReadWhole(FixturePath("five-methods.arc")), piece), "ARC",
                  {{"CRUNCHED.TXT", 1306, 0xb42e7c50},
                   {"PACKED.DAT", 1938, 0x36984055},
                   {"SQUASHED.TXT", 1337, 0xc7230ea3},
                   {"SQUEEZED.TXT", 1185, 0x970945b4},
                   {"STORED.BIN", 500, 0x05557a89}});
    ExpectEntries(ReadArchive(ReadWhole(FixturePath("mixed.zoo")), piece), "ZOO",
                  {{"STORED.TXT", 269, 0xea628dd9},
                   {"LZW.TXT", 1107, 0xf11bd2e4},
                   {"LZWBIG.DOC", 40000, 0xa77e9545},
                   {"LH5.TXT", 1108, 0xc2baabbd}});
  }
}

struct LzhFixture {
  const char* file;
  Expected entry;
};

// liblhasa's methods and header levels, by the shared fixtures' README.
const LzhFixture kLzhFixtures[] = {
    {"lha_amiga_212-lh1.lzh", {"gpl-2", 18092, 0x4e46f4a1}},
    {"lha_amiga_122-lh4.lzh", {"gpl-2", 18092, 0x4e46f4a1}},
    {"lha213-lh5.lzh", {"GPL-2", 18092, 0x4e46f4a1}},
    {"lha213-subdir.lzh", {"SUBDIR/SUBDIR2/HELLO.TXT", 12, 0xaf083b2d}},
    {"lha_amiga_212-lh6.lzh", {"gpl-2", 18092, 0x4e46f4a1}},
    {"lha_unix114i-h0_lh7.lzh", {"gpl-2", 18092, 0x4e46f4a1}},
    {"larc333-lz4.lzs", {"GPL-2.GZ", 6829, 0xe4690583}},
    {"larc333-lz5.lzs", {"GPL-2", 18092, 0x4e46f4a1}},
    {"generated-lzs-lzs.lzs", {"GPL-2", 18092, 0x4e46f4a1}},
    {"pmarc124-pm0.pma", {"GPL-2.GZ", 6912, 0xe3cf61d2}},
    {"pmarc124-pm1.pma", {"COPYING.TXT", 25284, 0xb7d0e42c}},
    {"pmarc2-pm2.pma", {"GPL-2.", 18176, 0x8e2093a7}},
    {"pmarc2-long.pma", {"LONG.TXT", 1241659, 0xb2b419d6}},
    {"lha_osk_201-h0_lh5.lzh", {"gpl-2", 18092, 0x4e46f4a1}},
    {"lha_osk_201-h1_lh5.lzh", {"gpl-2", 18092, 0x4e46f4a1}},
    {"lha_osk_201-h2_lh5.lzh", {"gpl-2", 18092, 0x4e46f4a1}},
    {"lha_os2_208-h3_lh5.lzh", {"GPL-2", 18092, 0x4e46f4a1}},
    {"lha_os2_208-lfn.lzh", {"Long Filename.txt", 14, 0xb19b306e}},
};

// Folders come as entries of their own; the files are checked.
std::vector<Read> Files(const Listing& listing) {
  std::vector<Read> files;
  for (const Read& r : listing.entries)
    if (!(r.flags & entry_flag::kDirectory)) files.push_back(r);
  return files;
}

TEST(LegacyKinds, LzhMethodsAndHeaderLevelsThroughLhasa) {
  MVIEW_SKIP_WITHOUT_FIXTURES();
  for (const LzhFixture& f : kLzhFixtures) {
    SCOPED_TRACE(f.file);
    Listing listing = ReadArchive(ReadWhole(FixturePath(f.file)), 5000);
    ASSERT_NE(listing.kind, nullptr);
    EXPECT_STREQ(listing.kind->name, "LZH");
    EXPECT_EQ(listing.end, SourceRead::kEnd);
    std::vector<Read> files = Files(listing);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, f.entry.name);
    EXPECT_EQ(files[0].last, SourceRead::kEnd);
    EXPECT_EQ(files[0].size, f.entry.size);
    EXPECT_EQ(files[0].crc, f.entry.crc);
  }
}

// libarchive's samples of header levels 0 and 3 and of lh6, against the
// files reference tools extracted where they are kept, else whole by CRC.
TEST(LegacyKinds, MoreLzhSamplesDecodeWhole) {
  MVIEW_SKIP_WITHOUT_FIXTURES();
  for (const char* name : {"la-header0.lzh", "la-header3.lzh", "la-lh6.lzh"}) {
    SCOPED_TRACE(name);
    Listing listing = ReadArchive(ReadWhole(FixturePath(std::string("more/fx/lzh/") + name)));
    ASSERT_NE(listing.kind, nullptr);
    EXPECT_EQ(listing.end, SourceRead::kEnd);
    std::vector<Read> files = Files(listing);
    EXPECT_FALSE(files.empty());
    for (const Read& r : files) {
      EXPECT_EQ(r.last, SourceRead::kEnd) << r.name;  // the CRC-16 held
      std::string expected =
          ReadWhole(FixturePath(std::string("more/expected/lzh/") + name + "/" + r.name));
      if (!expected.empty() || r.size == 0) {
        EXPECT_TRUE(expected == r.bytes) << r.name;
      }
    }
  }
}

// Level 0 and 1 headers carry an attribute byte, DOS's only from DOS (its
// OS identifier, or none and a name DOS could hold); level 2 none. The
// Amiga's protection bits (2: not executable) are not DOS's hidden bit.
TEST(LegacyKinds, LzhAttributeByteIsDosOnlyFromDos) {
  MVIEW_SKIP_WITHOUT_FIXTURES();
  const struct {
    const char* file;
    std::optional<uint8_t> attributes;
  } kCases[] = {
      {"lha213-lh5.lzh", 0x20},          // level 1, OS 'M'
      {"larc333-lz5.lzs", 0x20},         // level 0, no OS, a DOS name
      {"lha_os2_208-lfn.lzh", 0x20},     // level 1, OS/2
      {"lha_amiga_122-lh4.lzh", {}},     // level 0, no OS, byte 2, "gpl-2"
      {"lha_amiga_212-lh1.lzh", {}},
      {"lha_amiga_212-lh6.lzh", {}},
      {"lha_osk_201-h0_lh5.lzh", {}},    // level 0, extended area 'K'
      {"lha_osk_201-h1_lh5.lzh", {}},    // level 1, OS-9/68k
      {"lha_unix114i-h0_lh7.lzh", {}},   // level 0, extended area 'U'
      {"lha_osk_201-h2_lh5.lzh", {}},    // level 2
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    std::vector<Read> files = Files(ReadArchive(ReadWhole(FixturePath(c.file))));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].attributes, c.attributes);
  }
}

struct Sample {
  const char* name;
  std::string bytes;
};

std::vector<Sample> Samples() {
  std::string runs = std::string(500, 'A') + std::string(30, '\x90') + "xyz" + std::string(300, 'B');
  std::string noise;
  uint32_t x = 5;
  for (int i = 0; i < 3000; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  return {{"TEXT.TXT", SampleText(150000, 1)}, {"NOISE.BIN", noise}, {"RUNS.DAT", runs},
          {"SMALL.TXT", "hello\r\n"}};
}

void ExpectSamples(const Listing& listing, const char* kind, const std::vector<Sample>& samples) {
  ASSERT_NE(listing.kind, nullptr);
  EXPECT_STREQ(listing.kind->name, kind);
  EXPECT_EQ(listing.end, SourceRead::kEnd);
  ASSERT_EQ(listing.entries.size(), samples.size());
  for (const Sample& s : samples) {
    bool found = false;
    for (const Read& r : listing.entries) {
      if (r.name != s.name) continue;
      found = true;
      EXPECT_EQ(r.last, SourceRead::kEnd) << s.name;
      EXPECT_TRUE(r.bytes == s.bytes) << s.name << ": " << r.bytes.size() << " bytes";
    }
    EXPECT_TRUE(found) << s.name;
  }
}

// arj writes methods 0 to 4; the DOS attribute byte is kept only when the
// host is DOS, and arj on Linux says UNIX.
TEST(LegacyKinds, ArjMethodsZeroToFourFromArj) {
  ScopedTempDir dir;
  std::vector<Sample> samples = Samples();
  for (const Sample& s : samples) dir.Write(s.name, s.bytes);
  for (int method = 0; method <= 4; ++method) {
    SCOPED_TRACE(method);
    std::string name = "M" + std::to_string(method) + ".ARJ";
    ASSERT_EQ(RunIn(dir.path(), "arj a -y -m" + std::to_string(method) + " " + name +
                                    " TEXT.TXT NOISE.BIN RUNS.DAT SMALL.TXT"),
              0);
    std::string arj = ReadWhole(dir.path() + "/" + name);
    ExpectSamples(ReadArchive(arj, 777), "ARJ", samples);
  }
}

// arc 5.21q stores, squeezes and crunches as it judges best, and squashes
// in place of crunching when asked: methods 2, 4, 8 and 9 all occur.
TEST(LegacyKinds, ArcStoreSqueezeCrunchAndSquashFromArc) {
  ScopedTempDir dir;
  std::vector<Sample> samples = Samples();
  for (const Sample& s : samples) dir.Write(s.name, s.bytes);
  std::set<uint32_t> methods;
  for (const char* command : {"a", "aq"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(RunIn(dir.path(), std::string("rm -f X.ARC && arc ") + command +
                                    " X.ARC TEXT.TXT NOISE.BIN RUNS.DAT SMALL.TXT"),
              0);
    Listing listing = ReadArchive(ReadWhole(dir.path() + "/X.ARC"), 1000);
    ExpectSamples(listing, "ARC", samples);
    for (const Read& r : listing.entries) methods.insert(r.method);
  }
  EXPECT_EQ(methods, (std::set<uint32_t>{2, 4, 8, 9}));
}

// Near misses are files: each kind's header check must hold.
TEST(LegacyKinds, NearMissesAreNotRecognised) {
  MVIEW_SKIP_WITHOUT_FIXTURES();
  auto kind_of = [](std::string data) {
    Listing l = ReadArchive(data);
    return l.kind ? std::string(l.kind->name) : std::string("file");
  };
  std::string arc = ReadWhole(FixturePath("five-methods.arc"));
  std::string lzh = ReadWhole(FixturePath("lha213-lh5.lzh"));
  std::string zoo = ReadWhole(FixturePath("mixed.zoo"));
  ASSERT_EQ(kind_of(arc), "ARC");
  ASSERT_EQ(kind_of(lzh), "LZH");
  ASSERT_EQ(kind_of(zoo), "ZOO");
  std::string bad_sum = lzh;
  bad_sum[1] = static_cast<char>(bad_sum[1] + 1);
  std::string control_name = arc;
  control_name[3] = '\t';
  std::string huge = arc;
  huge[18] = 0x7F;  // a stored size past the file's end
  std::string no_tag = zoo;
  no_tag[20] = 0;
  std::string fat(4096, '\0');
  fat[11] = 0x2C, fat[12] = 0x01;  // 300 bytes a sector
  fat[13] = 1, fat[14] = 1, fat[16] = 2, fat[17] = 16, fat[19] = 8, fat[22] = 1;
  fat[510] = 0x55, fat[511] = static_cast<char>(0xAA);
  std::string text_after_26 = std::string("\x1a") + "\x02" + std::string(40, 'A');
  for (const std::string& miss : {bad_sum, control_name, huge, no_tag, fat, text_after_26,
                                  std::string("\x1a\x00"), std::string("\x60\xea\x20\x00")})
    EXPECT_EQ(kind_of(miss), "file") << miss.substr(0, 8);
}

// An ARJ made on DOS keeps the attribute byte and takes '\\' as a folder
// separator; arj on Linux says UNIX, and its access mode is no attribute.
TEST(LegacyKinds, ArjAttributeByteWhenMadeOnDos) {
  ScopedTempDir dir;
  dir.Write("A.TXT", "text\r\n");
  ASSERT_EQ(RunIn(dir.path(), "arj a -y D.ARJ A.TXT"), 0);
  std::string arj = ReadWhole(dir.path() + "/D.ARJ");
  auto le16 = [&](size_t at) { return static_cast<uint8_t>(arj[at]) | static_cast<uint8_t>(arj[at + 1]) << 8; };
  auto bytes = NewMemoryBytes(arj);
  Refusal refusal;
  auto unix_made = kArjKind.open(*bytes, refusal);
  Entry e;
  ASSERT_EQ(unix_made->Next(e).what, SourceRead::kData);
  EXPECT_FALSE(e.dos_attributes.has_value());
  EXPECT_FALSE(e.backslash_separates);
  // The local header after the main header and its extended headers.
  size_t p = 4 + le16(2) + 4;
  while (le16(p) != 0) p += 2 + le16(p) + 4;
  p += 2;
  size_t size = le16(p + 2);
  arj[p + 4 + 3] = 0;     // made on DOS
  arj[p + 4 + 26] = 0x21;  // archive, read-only
  uint32_t crc = Crc32(0, reinterpret_cast<const uint8_t*>(arj.data()) + p + 4, size);
  for (int i = 0; i < 4; ++i) arj[p + 4 + size + i] = static_cast<char>(crc >> (8 * i));
  Listing listing = ReadArchive(arj);
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].attributes, 0x21);
  EXPECT_EQ(listing.entries[0].bytes, "text\r\n");
  auto dos_bytes = NewMemoryBytes(arj);
  auto dos_made = kArjKind.open(*dos_bytes, refusal);
  ASSERT_EQ(dos_made->Next(e).what, SourceRead::kData);
  EXPECT_TRUE(e.backslash_separates);
}

// An entry garbled with a password is refused as encrypted; the walk goes
// on to the next.
TEST(LegacyKinds, GarbledArjEntryIsEncrypted) {
  ScopedTempDir dir;
  dir.Write("A.TXT", "secret\r\n");
  dir.Write("B.TXT", "plain\r\n");
  ASSERT_EQ(RunIn(dir.path(), "arj a -y -gpass G.ARJ A.TXT && arj a -y G.ARJ B.TXT"), 0);
  Listing listing = ReadArchive(ReadWhole(dir.path() + "/G.ARJ"));
  ASSERT_EQ(listing.entries.size(), 2u);
  EXPECT_EQ(listing.entries[0].refusal, RefusalKind::kEncrypted);
  EXPECT_EQ(listing.entries[1].bytes, "plain\r\n");
}

// Methods no sample shows are refused by name, and the walk goes on.
TEST(LegacyKinds, ArcMethodsNotReadAreRefusedByName) {
  auto header = [](uint8_t method, const std::string& name, const std::string& data) {
    std::string h = {26, static_cast<char>(method)};
    h += name;
    h.resize(15, '\0');
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) h += static_cast<char>(v >> (8 * i));
    };
    put32(static_cast<uint32_t>(data.size()));
    h += std::string(6, '\0');  // date, time, CRC-16 (of nothing: 0)
    put32(static_cast<uint32_t>(data.size()));
    return h + data;
  };
  std::string arc = header(10, "CRUSHED.TXT", "xx") + header(11, "DISTILL.TXT", "yy") +
                    header(6, "OLD.TXT", "zz") + header(2, "EMPTY.TXT", "") + std::string{26, 0};
  auto bytes = NewMemoryBytes(arc);
  Refusal refusal;
  auto container = kArcKind.open(*bytes, refusal);
  ASSERT_TRUE(container);
  Entry e;
  std::vector<std::string> details;
  while (container->Next(e).what == SourceRead::kData) {
    OpenedEntry opened = container->Open(e);
    details.push_back(opened.refusal ? opened.refusal.detail : "read");
  }
  EXPECT_EQ(details, (std::vector<std::string>{"PAK's crushing (method 10)",
                                               "PAK's distilling (method 11)",
                                               "an early crunching (method 6)", "read"}));
}

// Every archive cut at many lengths and changed at random: the listing and
// every entry end, the entries with no more than their declared bytes and
// what they gave a prefix of the whole entry when they end damaged.
TEST(LegacyKinds, CutAndChangedArchivesEndCleanly) {
  MVIEW_SKIP_WITHOUT_FIXTURES();
  ScopedTempDir dir;
  std::vector<Sample> samples = Samples();
  for (const Sample& s : samples) dir.Write(s.name, s.bytes);
  ASSERT_EQ(RunIn(dir.path(), "arj a -y -m1 A1.ARJ TEXT.TXT RUNS.DAT && arj a -y -m4 A4.ARJ TEXT.TXT RUNS.DAT && arc a X.ARC TEXT.TXT RUNS.DAT && arc aq Q.ARC TEXT.TXT"), 0);
  std::vector<std::string> archives = {
      ReadWhole(FixturePath("five-methods.arc")), ReadWhole(FixturePath("mixed.zoo")),
      ReadWhole(FixturePath("lha213-subdir.lzh")), ReadWhole(FixturePath("pmarc124-pm1.pma")),
      ReadWhole(FixturePath("lha_os2_208-h3_lh5.lzh")), ReadWhole(FixturePath("lha_amiga_212-lh1.lzh")),
      ReadWhole(dir.path() + "/A1.ARJ"), ReadWhole(dir.path() + "/A4.ARJ"),
      ReadWhole(dir.path() + "/X.ARC"), ReadWhole(dir.path() + "/Q.ARC")};
  uint32_t x = 3;
  for (const std::string& whole : archives) {
    ASSERT_FALSE(whole.empty()) << "a fixture is missing (" << FixturePath("") << ")";
    Listing good = ReadArchive(whole);
    size_t step = std::max<size_t>(1, whole.size() / 61);
    for (size_t cut = 0; cut < whole.size(); cut += step) {
      Listing l = ReadArchive(whole.substr(0, cut));
      for (const Read& r : l.entries) {
        for (const Read& g : good.entries) {
          if (g.name == r.name && r.last != SourceRead::kEnd) {
            EXPECT_EQ(g.bytes.compare(0, r.bytes.size(), r.bytes), 0) << r.name << " cut " << cut;
          }
        }
      }
    }
    for (int round = 0; round < 40; ++round) {
      std::string changed = whole;
      for (int k = 0; k < 4; ++k) {
        x = x * 1103515245u + 12345u;
        changed[(x >> 8) % changed.size()] ^= static_cast<char>(1 + (x >> 24) % 255);
      }
      Listing l = ReadArchive(changed);
      for (const Read& r : l.entries) EXPECT_NE(r.last, SourceRead::kNotYet);
    }
  }
}

}  // namespace
}  // namespace mview::archives
