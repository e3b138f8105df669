// Every container and method against fixtures by CRC: the shared real
// archives, archives made here with Debian's own archivers, and small ZIPs
// written byte by byte for what no archiver makes (DOS names, damage,
// hostile names, declared sizes).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archives/archive.h"
#include "archives/paths.h"
#include "archives/zip.h"
#include "tests/support/temp_dir.h"

namespace mview::archives {
namespace {

const std::string kFixtures = MVIEW_ARCHIVE_FIXTURES;
// The shared folder's archives are beside the checkout (as in CI); a test
// that reads them is skipped, saying so, where they are not.
bool HaveFixtures() {
  struct stat st;
  return stat(kFixtures.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
#define SKIP_WITHOUT_FIXTURES() \
  if (!HaveFixtures()) GTEST_SKIP() << "the shared fixtures are not beside the checkout: " << kFixtures

uint32_t CrcOf(const std::string& s) {
  return Crc32(0, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::optional<std::string> AsIs(std::string_view typed) { return std::string(typed); }

struct Got {
  std::string name;  // EntryPath, raw bytes
  uint8_t attr = 0;
  std::string bytes;
  SourceRead last = SourceRead::kEnd;
  Refusal refusal;  // of the open
};

// Every entry `path` names, each read to its end.
std::vector<Got> ReadAll(const std::string& path, Refusal* start_refusal = nullptr,
                         Refusal* listing = nullptr) {
  std::vector<Got> got;
  Located located = Locate(path);
  EXPECT_EQ(located.what, Located::What::kInside) << path;
  Refusal refusal;
  auto walk = EntryWalk::Start(located, AsIs, refusal);
  if (start_refusal != nullptr) *start_refusal = refusal;
  if (!walk) return got;
  FoundEntry found;
  while (walk->Next(found)) {
    Got g;
    g.name = found.name;
    g.attr = found.attr;
    OpenedEntry opened = walk->Open();
    g.refusal = opened.refusal;
    if (opened.source) {
      uint8_t buffer[4096];
      for (;;) {
        SourceResult r = opened.source->Read(buffer, sizeof buffer);
        if (r.what != SourceRead::kData) {
          g.last = r.what;
          break;
        }
        g.bytes.append(reinterpret_cast<char*>(buffer), r.size);
      }
    }
    got.push_back(std::move(g));
  }
  if (listing != nullptr) *listing = walk->failure();
  return got;
}

struct Want {
  std::string name;
  uint64_t size;
  uint32_t crc;
};

void ExpectEntries(const std::string& path, const std::vector<Want>& want) {
  SCOPED_TRACE(path);
  std::vector<Got> got = ReadAll(path);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_FALSE(got[i].refusal) << got[i].refusal.detail;
    EXPECT_EQ(got[i].last, SourceRead::kEnd) << want[i].name;
    EXPECT_EQ(got[i].bytes.size(), want[i].size) << want[i].name;
    EXPECT_EQ(CrcOf(got[i].bytes), want[i].crc) << want[i].name;
  }
}

// The real archives of the shared fixtures that this room reads itself or
// through libarchive, each entry by its size and CRC.
TEST(Containers, SharedFixturesDecodeToTheirCrcs) {
  SKIP_WITHOUT_FIXTURES();
  ExpectEntries(kFixtures + "/rar.rar",
                {{"test.txt", 20, 0xbec8a242}, {"testdir/test.txt", 20, 0xbec8a242}});
  ExpectEntries(kFixtures + "/rar5_compressed.rar", {{"test.bin", 1200, 0x7cca70cd}});
  // In the order the cabinet stores them.
  ExpectEntries(kFixtures + "/cab_3.cab", {{"empty", 0, 0x00000000},
                                           {"zero", 33000, 0x23b8cfb6},
                                           {"dir1/file1", 60, 0x0fde1daa},
                                           {"dir2/file2", 78, 0x82049b62}});
}

// The ZIP methods of older PKZIPs decode through their table; a method not
// in it is refused with its name.
TEST(Containers, OlderZipMethodsDecodeOrAreRefusedByName) {
  SKIP_WITHOUT_FIXTURES();
  struct Row {
    std::string file;
    std::vector<Want> entries;
    std::vector<uint16_t> methods;
  } rows[] = {
      {"shrink.zip", {{"SHRINK.TXT", 1010, 0xdabeced8}, {"SHRINK.DOC", 80000, 0x6d42affc}}, {1, 1}},
      {"reduce.zip",
       {{"R1.TXT", 907, 0xa544912b},
        {"R2.TXT", 872, 0x0926d7b1},
        {"R3.TXT", 901, 0xd265ee36},
        {"R4.TXT", 854, 0xde6a866c},
        {"R4BIG.DOC", 9000, 0x22a1e2b7}},
       {2, 3, 4, 5, 5}},
      {"pr2949-implode.zip", {{"I.BIN", 2048, 0x8314ddd9}}, {6}},
      {"implode-literal.zip",
       {{"LIT4K.TXT", 555, 0x7ca2da5e}, {"LIT3T8K.TXT", 534, 0x38cd2530}},
       {6, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    std::vector<Got> got = ReadAll(kFixtures + "/" + row.file);
    ASSERT_EQ(got.size(), row.entries.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, row.entries[i].name);
      if (FindZipMethod(row.methods[i]) != nullptr) {
        EXPECT_EQ(got[i].last, SourceRead::kEnd);
        EXPECT_EQ(got[i].bytes.size(), row.entries[i].size);
        EXPECT_EQ(CrcOf(got[i].bytes), row.entries[i].crc);
      } else {
        EXPECT_EQ(got[i].refusal.kind, RefusalKind::kMethod);
        EXPECT_NE(got[i].refusal.detail.find(ZipMethodName(row.methods[i])), std::string::npos)
            << got[i].refusal.detail;
      }
    }
  }
}

int Shell(const std::string& command) {
  int status = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(int lines, const char* word) {
  std::string s;
  for (int i = 0; i < lines; ++i)
    s += std::string(word) + " " + std::to_string(i * 7919 % 1000) + "\r\n";
  return s;
}

// Archives made by Debian's archivers, each method and format they write.
TEST(Containers, ArchivesOfDebiansToolsDecodeToTheirContents) {
  ScopedTempDir dir;
  const std::string a = Text(300, "alpha"), b = Text(5000, "beta"), c = "tiny\r\n";
  dir.Write("A.TXT", a);
  dir.Mkdir("SUB");
  dir.Write("SUB/B.TXT", b);
  dir.Write("C.TXT", c);
  const std::vector<Want> three = {{"A.TXT", a.size(), CrcOf(a)},
                                   {"SUB/B.TXT", b.size(), CrcOf(b)},
                                   {"C.TXT", c.size(), CrcOf(c)}};
  const std::string files = "A.TXT SUB/B.TXT C.TXT";
  // 7-Zip stores the files of a folder before its folders.
  const std::vector<Want> sorted = {three[0], three[2], three[1]};
  struct Made {
    std::string name;
    std::string command;
    bool sorted = false;
  } made[] = {
      {"STORE.ZIP", "zip -q -0 STORE.ZIP " + files},
      {"DEFLATE.ZIP", "zip -q -9 DEFLATE.ZIP " + files},
      {"BZIP2.ZIP", "zip -q -Z bzip2 BZIP2.ZIP " + files},
      {"ZIP64.ZIP", "zip -q -fz ZIP64.ZIP " + files},
      {"LZMA.ZIP", "7zz a -bd -tzip -mm=LZMA LZMA.ZIP " + files, true},
      {"SEVEN.7Z", "7zz a -bd -t7z SEVEN.7Z " + files, true},
      {"T.TAR", "tar cf T.TAR " + files},
      {"T.TGZ", "tar czf T.TGZ " + files},
      {"T.TBZ", "tar cjf T.TBZ " + files},
      {"T.TXZ", "tar cJf T.TXZ " + files},
      {"SFX.EXE", "zip -q SFXIN.ZIP " + files +
                      " && head -c 3000 /dev/urandom > SFX.EXE && cat SFXIN.ZIP >> SFX.EXE"},
      {"SFXA.EXE", "cp SFX.EXE SFXA.EXE && zip -q -A SFXA.EXE"},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(Shell(m.command), 0) << m.command;
    ExpectEntries(m.name, m.sorted ? sorted : three);
  }
  ASSERT_EQ(Shell("genisoimage -quiet -o CD.ISO A.TXT C.TXT"), 0);
  ExpectEntries("CD.ISO", {{"A.TXT", a.size(), CrcOf(a)}, {"C.TXT", c.size(), CrcOf(c)}});
  // A lone compressed stream is the one file it holds, named after it.
  for (const char* tool : {"gzip", "bzip2", "xz"}) {
    SCOPED_TRACE(tool);
    ASSERT_EQ(Shell(std::string(tool) + " -k -f SUB/B.TXT"), 0);
  }
  ExpectEntries("SUB/B.TXT.gz", {{"B.TXT", b.size(), CrcOf(b)}});
  ExpectEntries("SUB/B.TXT.bz2", {{"B.TXT", b.size(), CrcOf(b)}});
  ExpectEntries("SUB/B.TXT.xz", {{"B.TXT", b.size(), CrcOf(b)}});
  // Deflate64 decodes when its decoder is in the table; PPMd and AES are
  // refused, with the method named or as encrypted.
  ASSERT_EQ(Shell("7zz a -bd -tzip -mm=Deflate64 D64.ZIP " + files), 0);
  if (FindZipMethod(9) != nullptr) {
    ExpectEntries("D64.ZIP", sorted);
  } else {
    std::vector<Got> got = ReadAll("D64.ZIP");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].refusal.kind, RefusalKind::kMethod);
    EXPECT_EQ(got[0].refusal.detail, "deflate64 (method 9)");
  }
  ASSERT_EQ(Shell("7zz a -bd -tzip -mm=PPMd PPMD.ZIP A.TXT"), 0);
  std::vector<Got> ppmd = ReadAll("PPMD.ZIP");
  ASSERT_EQ(ppmd.size(), 1u);
  EXPECT_EQ(ppmd[0].refusal.kind, RefusalKind::kMethod);
  EXPECT_EQ(ppmd[0].refusal.detail, "ppmd (method 98)");
  ASSERT_EQ(Shell("zip -q -P secret CRYPT.ZIP A.TXT"), 0);
  ASSERT_EQ(Shell("7zz a -bd -tzip -psecret -mem=AES256 AES.ZIP A.TXT"), 0);
  for (const char* name : {"CRYPT.ZIP", "AES.ZIP"}) {
    std::vector<Got> got = ReadAll(name);
    ASSERT_EQ(got.size(), 1u) << name;
    EXPECT_EQ(got[0].refusal.kind, RefusalKind::kEncrypted) << name;
    EXPECT_EQ(got[0].bytes, "");
  }
}

// --- ZIPs written byte by byte.

// Entries are written with only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
struct ZipEntry {
  std::string name;
  std::string data;       // stored as is (method 0)
  uint8_t host = 3;       // version made by, high byte: 0 DOS, 3 Unix
  uint32_t external = 0;  // external attributes
  uint16_t flags = 0;
  std::optional<uint32_t> crc;   // else the data's
  std::optional<uint32_t> size;  // declared size, else the data's
};

void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

std::string MakeZip(const std::vector<ZipEntry>& entries) {
  std::string out, directory;
  for (const ZipEntry& e : entries) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = e.crc.value_or(CrcOf(e.data));
    const uint32_t size = e.size.value_or(static_cast<uint32_t>(e.data.size()));
    auto common = [&](std::string& s) {
      Put16(s, e.flags);
      Put16(s, 0);  // stored
      Put32(s, 0);  // time and date
      Put32(s, crc);
      Put32(s, static_cast<uint32_t>(e.data.size()));
      Put32(s, size);
      Put16(s, static_cast<uint32_t>(e.name.size()));
      Put16(s, 0);  // extra
    };
    Put32(out, 0x04034B50);
    Put16(out, 20);
    common(out);
    out += e.name + e.data;
    Put32(directory, 0x02014B50);
    Put16(directory, 20 | e.host << 8);
    Put16(directory, 20);
    common(directory);
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, e.external);
    Put32(directory, offset);
    directory += e.name;
  }
  const uint32_t at = static_cast<uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054B50);
  Put32(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, at);
  Put16(out, 0);
  return out;
}

TEST(Containers, DosNamesAttributesAndMasksInStoredOrder) {
  ScopedTempDir dir;
  dir.Write("DOS.ZIP", MakeZip({
                           {"DIR\\ONE.TXT", "one", 0, 0x20},
                           {"CAF\x82.TXT", "cafe", 0, 0x21},  // read-only and archive
                           {"HIDDEN.TXT", "h", 0, 0x02},
                           {"two.txt", "two", 3, 0644u << 16},
                           {"DIR\\ONE.TXT", "again", 0, 0x00},
                           {"LINK.TXT", "two.txt", 3, 0120777u << 16},
                       }));
  std::vector<Got> all = ReadAll("DOS.ZIP/*");
  ASSERT_EQ(all.size(), 4u);  // the folder's entries are not at the top
  all = ReadAll("DOS.ZIP");   // every file: the link is none
  ASSERT_EQ(all.size(), 5u);
  all.push_back(ReadAll("DOS.ZIP/LINK.TXT").at(0));
  EXPECT_EQ(all[0].name, "DIR/ONE.TXT");  // '\' is '/' in an archive made on DOS
  EXPECT_EQ(all[0].attr, 0x20);
  EXPECT_EQ(all[1].attr, 0x21);
  EXPECT_EQ(all[2].attr, 0x02);
  EXPECT_EQ(all[3].attr, 32);             // no DOS byte: archive
  EXPECT_EQ(all[4].name, "DIR/ONE.TXT");  // stored twice, walked twice
  EXPECT_EQ(all[4].bytes, "again");
  EXPECT_EQ(all[5].attr, 4);  // a link
  struct Case {
    std::string mask;
    std::vector<std::string> bytes;
  } cases[] = {
      {"DOS.ZIP/*.TXT", {"cafe", "h", "two", "two.txt"}},
      {"DOS.ZIP/dir/one.txt", {"one", "again"}},
      {"DOS.ZIP/DIR/*", {"one", "again"}},
      {"DOS.ZIP/CAF?.TXT", {"cafe"}},  // '?' is one byte of the code page
      {"DOS.ZIP/T?O.*", {"two"}},
      {"DOS.ZIP/NONE.TXT", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    std::vector<Got> got = ReadAll(c.mask);
    std::vector<std::string> bytes;
    for (const Got& g : got) bytes.push_back(g.bytes);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(Containers, DamagedAndHostileEntriesSayWhatTheyAre) {
  ScopedTempDir dir;
  dir.Write("BAD.ZIP", MakeZip({
                           {"GOOD.TXT", "good"},
                           {"BADCRC.TXT", "shown anyway", 3, 0, 0, 0x12345678},
                           {"../../EVIL.TXT", "evil"},
                           {"C:\\DRIVE.TXT", "drive"},
                           {"/ABS.TXT", "abs"},
                           {"SHORT.TXT", "0123456789", 3, 0, 0, CrcOf("01234"), 5},
                           {"LONG.TXT", "0123", 3, 0, 0, std::nullopt, 1u << 31},
                       }));
  std::vector<Got> got = ReadAll("BAD.ZIP");
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].last, SourceRead::kEnd);
  EXPECT_EQ(got[1].bytes, "shown anyway");  // what was decoded before the fault
  EXPECT_EQ(got[1].last, SourceRead::kDamaged);
  // Hostile names are names: shown, never resolved outside.
  EXPECT_EQ(got[2].name, "../../EVIL.TXT");
  EXPECT_EQ(got[2].bytes, "evil");
  EXPECT_EQ(got[3].name, "C:\\DRIVE.TXT");
  EXPECT_EQ(got[4].name, "/ABS.TXT");
  // A declared size stops the entry; a larger one than the data is damage.
  EXPECT_EQ(got[5].bytes, "01234");
  EXPECT_EQ(got[5].last, SourceRead::kEnd);
  EXPECT_EQ(got[6].bytes, "0123");
  EXPECT_EQ(got[6].last, SourceRead::kDamaged);
  EXPECT_EQ(Locate("BAD.ZIP/../BAD.ZIP").what, Located::What::kRefused);
  EXPECT_EQ(Locate("BAD.ZIP/x/../y").what, Located::What::kRefused);

  // A cut archive (no end record): its entries as far as their headers go.
  std::string whole = MakeZip({{"A.TXT", "aaaa"}, {"B.TXT", "bbbb"}});
  dir.Write("CUT.ZIP", whole.substr(0, 30 + 5 + 4 + 30 + 5 + 2));
  Refusal listing;
  got = ReadAll("CUT.ZIP", nullptr, &listing);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes, "aaaa");
  EXPECT_EQ(got[1].bytes, "bb");
  EXPECT_EQ(got[1].last, SourceRead::kDamaged);
  // A loose file that is no container stays a file.
  dir.Write("PLAIN.TXT", "PK\x03\x04 but no header");
  EXPECT_EQ(Locate("PLAIN.TXT").what, Located::What::kNoContainer);
  dir.Write("EOF.TXT", "\x1a");
  EXPECT_EQ(Locate("EOF.TXT").what, Located::What::kNoContainer);
}

TEST(Containers, NestedUpToThreeDeepAndLargeInnerArchivesRefused) {
  ScopedTempDir dir;
  const std::string c = MakeZip({{"DEEP.TXT", "deepest"}});
  const std::string b = MakeZip({{"C.ZIP", c}, {"B.TXT", "middle"}});
  const std::string a = MakeZip({{"SUB\\B.ZIP", b, 0, 0x20}});
  dir.Write("A.ZIP", a);
  dir.Write("D.ZIP", MakeZip({{"A.ZIP", a}}));
  ExpectEntries("A.ZIP/SUB/B.ZIP/B.TXT", {{"B.TXT", 6, CrcOf("middle")}});
  ExpectEntries("A.ZIP/sub/b.zip/C.ZIP/*.TXT", {{"DEEP.TXT", 7, CrcOf("deepest")}});
  // A fourth container is an entry like any other: nothing is inside it.
  EXPECT_TRUE(ReadAll("D.ZIP/A.ZIP/SUB/B.ZIP/C.ZIP/DEEP.TXT").empty());
  ExpectEntries("D.ZIP/A.ZIP/SUB/B.ZIP/C.ZIP", {{"C.ZIP", c.size(), CrcOf(c)}});
  // An inner archive declaring more than 64 MiB is refused before reading.
  dir.Write("BIG.ZIP", MakeZip({{"HUGE.ZIP", c, 3, 0, 0, std::nullopt, 65u << 20}}));
  Refusal refusal;
  ReadAll("BIG.ZIP/HUGE.ZIP/DEEP.TXT", &refusal);
  EXPECT_EQ(refusal.kind, RefusalKind::kTooLarge);
}

// An entry that is a container, named at the path's end, is walked as the
// loose file would be, within the same limits; one that is none is itself.
TEST(Containers, AnInnerContainerAtThePathsEndIsWalked) {
  ScopedTempDir dir;
  const std::string c = MakeZip({{"DEEP.TXT", "deepest"}});
  const std::string b = MakeZip({{"C.ZIP", c}, {"B.TXT", "middle"}});
  dir.Write("A.ZIP", MakeZip({{"SUB\\B.ZIP", b, 0, 0x20}, {"B.ZIP", "not a zip"}}));
  ExpectEntries("A.ZIP/SUB/B.ZIP",
                {{"C.ZIP/DEEP.TXT", 7, CrcOf("deepest")}, {"B.TXT", 6, CrcOf("middle")}});
  ExpectEntries("A.ZIP/sub/b.zip/C.ZIP", {{"DEEP.TXT", 7, CrcOf("deepest")}});
  ExpectEntries("A.ZIP/B.ZIP", {{"B.ZIP", 9, CrcOf("not a zip")}});
  // Past the third container an entry is only itself.
  dir.Write("E.ZIP", MakeZip({{"D.ZIP", MakeZip({{"B.ZIP", b}})}}));
  ExpectEntries("E.ZIP/D.ZIP/B.ZIP/C.ZIP", {{"C.ZIP", c.size(), CrcOf(c)}});
  // One that declares more than 64 MiB is refused; a large entry that is
  // no container is not read whole to be told from one.
  dir.Write("BIG.ZIP", MakeZip({{"HUGE.ZIP", c, 3, 0, 0, std::nullopt, 65u << 20}}));
  Refusal refusal;
  EXPECT_TRUE(ReadAll("BIG.ZIP/HUGE.ZIP", &refusal).empty());
  EXPECT_EQ(refusal.kind, RefusalKind::kTooLarge);
  dir.Write("TEXT.ZIP", MakeZip({{"BIG.TXT", std::string((65u << 20) + 1, 'x')}}));
  refusal = {};
  auto walk = EntryWalk::Start(Locate("TEXT.ZIP/BIG.TXT"), AsIs, refusal);
  ASSERT_TRUE(walk) << static_cast<int>(refusal.kind);
  FoundEntry found;
  ASSERT_TRUE(walk->Next(found));
  EXPECT_EQ(found.name, "BIG.TXT");
}

// A bare archive and a mask go into each entry that is a container, in its
// place, depth-first in stored order, as into the loose file: within three
// deep, an inner archive over 64 MiB passed over with its name. The entries
// found inside open again after the walk is gone.
TEST(Containers, ABareArchiveAndAMaskGoIntoTheContainersAmongTheirEntries) {
  ScopedTempDir dir;
  const std::string c = MakeZip({{"DEEP.TXT", "deepest"}});
  const std::string b = MakeZip({{"C.ZIP", c}, {"B.TXT", "middle"}});
  const std::string a =
      MakeZip({{"ONE.TXT", "one"},
               {"SUB\\B.ZIP", b, 0, 0x20},
               {"TWO.TXT", "two"},
               {"HUGE.ZIP", c, 3, 0, 0, std::nullopt, 65u << 20},
               {"B.ZIP", "not a zip"}});
  dir.Write("A.ZIP", a);
  dir.Write("D.ZIP", MakeZip({{"A.ZIP", a}}));
  const std::vector<Want> in_sub = {{"SUB/B.ZIP/C.ZIP/DEEP.TXT", 7, CrcOf("deepest")},
                                    {"SUB/B.ZIP/B.TXT", 6, CrcOf("middle")}};
  std::vector<Want> in_a = {{"ONE.TXT", 3, CrcOf("one")}};
  in_a.insert(in_a.end(), in_sub.begin(), in_sub.end());
  in_a.push_back({"TWO.TXT", 3, CrcOf("two")});
  in_a.push_back({"B.ZIP", 9, CrcOf("not a zip")});
  ExpectEntries("A.ZIP", in_a);
  ExpectEntries("A.ZIP/SUB/*", in_sub);
  ExpectEntries("A.ZIP/*.zip", {{"B.ZIP", 9, CrcOf("not a zip")}});
  // The fourth container is itself.
  ExpectEntries("D.ZIP", {{"A.ZIP/ONE.TXT", 3, CrcOf("one")},
                          {"A.ZIP/SUB/B.ZIP/C.ZIP", c.size(), CrcOf(c)},
                          {"A.ZIP/SUB/B.ZIP/B.TXT", 6, CrcOf("middle")},
                          {"A.ZIP/TWO.TXT", 3, CrcOf("two")},
                          {"A.ZIP/B.ZIP", 9, CrcOf("not a zip")}});
  // What was passed over, and each entry opened again from its reference.
  Refusal refusal;
  auto walk = EntryWalk::Start(Locate("A.ZIP"), AsIs, refusal);
  ASSERT_TRUE(walk);
  std::vector<EntryRef> refs;
  std::vector<std::pair<std::string, RefusalKind>> skipped;
  FoundEntry found;
  for (bool more = true; more;) {
    more = walk->Next(found);
    if (more) refs.push_back(walk->Ref());
    std::string name;
    Refusal why;
    while (walk->TakeSkipped(name, why)) skipped.emplace_back(name, why.kind);
  }
  EXPECT_EQ(skipped, (std::vector<std::pair<std::string, RefusalKind>>{
                         {"HUGE.ZIP", RefusalKind::kTooLarge}}));
  walk.reset();
  ASSERT_EQ(refs.size(), in_a.size());
  for (size_t i = 0; i < refs.size(); ++i) {
    OpenedEntry opened = OpenEntry(refs[i]);
    ASSERT_TRUE(opened.source) << in_a[i].name;
    std::string bytes;
    uint8_t buffer[4096];
    for (SourceResult r; (r = opened.source->Read(buffer, sizeof buffer)).what == SourceRead::kData;)
      bytes.append(reinterpret_cast<char*>(buffer), r.size);
    EXPECT_EQ(CrcOf(bytes), in_a[i].crc) << in_a[i].name;
  }
}

TEST(Containers, ByteMasks) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.TXT", "read.me.txt", true},
      {"*.*", "NODOT", true},
      {"?", "\x82", true},
      {"??", "\x82", false},
      {"A*B*C", "AxxBxxC", true},
      {"A*B*C", "AxxBxx", false},
      {"", "", false},
      {"*", "", true},
      {"*.", "X.", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ByteMaskMatches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace mview::archives
