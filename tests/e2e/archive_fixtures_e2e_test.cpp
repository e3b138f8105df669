// Real archives of the shared fixtures as a user meets them in pipe mode:
// entries made off DOS shown, inner containers gone into at a path's end,
// a bare archive of nothing listable saying so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/run_alone.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(MVIEW_ARCHIVE_FIXTURES) + "/" + name;
}

#define SKIP_WITHOUT_FIXTURES()                                            \
  if (ReadFile(Fixture("README.md")).empty())                              \
  GTEST_SKIP() << "no archive fixtures at " << MVIEW_ARCHIVE_FIXTURES

// Archives made by the Amiga's LhA hold its protection bits where DOS
// keeps its attribute byte; 2 there is no hidden file. Their entry shows as
// that of DOS's LHA does (the same text).
TEST(ArchiveFixturesE2e, AmigaLzhEntriesShowAsTheDosOnes) {
  SKIP_WITHOUT_FIXTURES();
  ScopedTempDir dir(false);
  const Ran dos = RunAlone({Fixture("lha213-lh5.lzh") + "/GPL-2"}, dir.path());
  ASSERT_EQ(dos.status, 0) << dos.err;
  ASSERT_NE(dos.out, "");
  for (const char* amiga :
       {"lha_amiga_122-lh4.lzh", "lha_amiga_212-lh1.lzh", "lha_amiga_212-lh6.lzh"}) {
    SCOPED_TRACE(amiga);
    for (const std::string& path : {Fixture(amiga) + "/gpl-2", Fixture(amiga)}) {
      const Ran ran = RunAlone({path}, dir.path());
      EXPECT_EQ(ran.status, 0);
      EXPECT_EQ(ran.err, "");
      EXPECT_TRUE(ran.out == dos.out) << path;
    }
  }
}

// A DOS archive whose one entry is hidden: the entry is not in it, and the
// bare archive holds no file, as one of no entries says.
TEST(ArchiveFixturesE2e, ABareArchiveOfHiddenEntriesHoldsNoFile) {
  SKIP_WITHOUT_FIXTURES();
  ScopedTempDir dir(false);
  std::string lzh = ReadFile(Fixture("larc333-lz5.lzs"));  // level 0, made on DOS
  ASSERT_GT(lzh.size(), 30u);
  lzh[19] = 2;  // hidden
  uint8_t sum = 0;
  for (size_t i = 2; i < 2 + size_t{static_cast<uint8_t>(lzh[0])}; ++i) sum += static_cast<uint8_t>(lzh[i]);
  lzh[1] = static_cast<char>(sum);
  WriteFile(dir.path(), "H.LZS", lzh);
  const Ran bare = RunAlone({"H.LZS"}, dir.path());
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err, "mview: 'H.LZS' holds no file\n");
  const Ran entry = RunAlone({"H.LZS/GPL-2"}, dir.path());
  EXPECT_EQ(entry.status, 1);
  EXPECT_EQ(entry.err, "mview: 'H.LZS/GPL-2' is not in the archive\n");
  // The viewer says the same after its report.
  SessionOptions o = In(dir.path(), {"H.LZS"});
  o.stderr_path = dir.path() + "/err";
  PtySession s(o);
  EXPECT_EQ(s.WaitExit(), 1);
  EXPECT_EQ(ReadFile(o.stderr_path), "mview: 'H.LZS' holds no file\n");
}

// An entry that is itself a container, named at the end of a path, is gone
// into as the loose file is: a lone .gz decompressed (stored by lz4 and by
// pm0), a ZIP packed by implode walked; as typed and in another case.
TEST(ArchiveFixturesE2e, AnInnerContainerAtAPathsEndIsGoneInto) {
  SKIP_WITHOUT_FIXTURES();
  ScopedTempDir dir(false);
  const Ran text = RunAlone({Fixture("lha213-lh5.lzh") + "/GPL-2"}, dir.path());
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* path : {"larc333-lz4.lzs/GPL-2.GZ", "pmarc124-pm0.pma/GPL-2.GZ",
                                 "pmarc124-pm0.pma/gpl-2.gz"}) {
    SCOPED_TRACE(path);
    const Ran ran = RunAlone({Fixture(path)}, dir.path());
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(ran.out == text.out);
  }
  const Ran loose = RunAlone({Fixture("more/expected/zip/pk-implode-b.zip/EDIT.ZIP")}, dir.path());
  const Ran inner = RunAlone({Fixture("more/fx/zip/pk-implode-b.zip/EDIT.ZIP")}, dir.path());
  EXPECT_EQ(loose.status, 0) << loose.err;
  EXPECT_EQ(inner.status, 0) << inner.err;
  EXPECT_NE(loose.out, "");
  EXPECT_TRUE(inner.out == loose.out);
}

// A bare archive, and a mask inside one, go into each entry that is itself
// a container in its place, as into the loose file: pipe mode gives the
// loose files' outputs one after another in stored order, a render names
// its outputs after the inner entries.
TEST(ArchiveFixturesE2e, ABareArchiveAndAMaskGoIntoTheContainersAmongItsEntries) {
  SKIP_WITHOUT_FIXTURES();
  ScopedTempDir dir(false);
  const Ran text = RunAlone({Fixture("lha213-lh5.lzh") + "/GPL-2"}, dir.path());
  ASSERT_EQ(text.status, 0) << text.err;
  const std::string implode = Fixture("more/fx/zip/pk-implode-b.zip");
  const std::string extracted = Fixture("more/expected/zip/pk-implode-b.zip/");
  std::string loose_all;
  for (const char* name : {"EDIT.ZIP", "4MAP.DOC", "4MAP.EXE", "PUTMAP.EXE", "MAPDEF"}) {
    const Ran loose = RunAlone({extracted + name}, dir.path());
    ASSERT_EQ(loose.status, 0) << name << ": " << loose.err;
    loose_all += loose.out;
  }
  const Ran loose_edit = RunAlone({extracted + "EDIT.ZIP"}, dir.path());
  const struct {
    std::string path;
    const std::string& want;
  } cases[] = {{Fixture("larc333-lz4.lzs"), text.out},
               {Fixture("larc333-lz4.lzs") + "/*", text.out},
               {implode, loose_all},
               {implode + "/*.zip", loose_edit.out}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Ran ran = RunAlone({c.path}, dir.path());
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(ran.out == c.want);
  }
  ASSERT_EQ(std::system(("mkdir '" + dir.path() + "/inner' '" + dir.path() + "/loose'").c_str()), 0);
  const Ran inner = RunAlone({"--render", "text", "-o", "inner", implode + "/*.ZIP"}, dir.path());
  const Ran loose = RunAlone({"--render", "text", "-o", "loose", extracted + "EDIT.ZIP"}, dir.path());
  EXPECT_EQ(inner.status, 0) << inner.err;
  EXPECT_EQ(loose.status, 0) << loose.err;
  for (const char* name : {"F.EXE", "IOFF.EXE", "ION.EXE", "OFF.EXE", "ON.EXE", "R.EXE"}) {
    SCOPED_TRACE(name);
    const std::string rendered = ReadFile(dir.path() + "/inner/" + name + ".txt");
    EXPECT_NE(rendered, "");
    EXPECT_TRUE(rendered == ReadFile(dir.path() + "/loose/" + name + ".txt"));
  }
}

}  // namespace
}  // namespace mview
