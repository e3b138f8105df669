// Archives as a user meets them: the viewer walking a mask inside a ZIP,
// pipe mode and a render of entries equal to those of the extracted files,
// and a damaged entry's line and status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/run_alone.h"
#include "tests/support/temp_dir.h"

namespace mview {
namespace {

// Two marked-up files and a ZIP of them made by zip, in `dir`; the files
// themselves also lie extracted in dir/x.
void MakeArchive(const std::string& dir) {
  const std::string first =
      "First entry \x01 \x03"
      "4blue\r\nsecond line\r\n";
  const std::string second =
      "\x02"
      "Centred\r\nthe other entry\r\n";
  WriteFile(dir, "README.TXT", first);
  WriteFile(dir, "OTHER.TXT", second);
  WriteFile(dir, "NOTE.DOC", "not matched\r\n");
  const std::string command = "cd '" + dir + "' && zip -q -X A.ZIP README.TXT NOTE.DOC OTHER.TXT" +
                              " && mkdir x && mv README.TXT OTHER.TXT NOTE.DOC x/";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(ArchivesE2e, TheViewerWalksAMaskInsideAZipInStoredOrder) {
  ScopedTempDir dir(false);
  MakeArchive(dir.path());
  PtySession s(In(dir.path(), {"A.ZIP/*.txt"}));
  const std::string prompt = "Press any key for next file matching 'A.ZIP/*.txt' or ESC to quit...";
  ASSERT_TRUE(s.WaitForRow(25, prompt)) << s.Screen();
  EXPECT_EQ(s.Row(1), "First entry \xe2\x98\xba blue");
  s.Send(" ");
  ASSERT_TRUE(s.WaitForRow(2, "the other entry")) << s.Screen();
  EXPECT_EQ(s.Row(1), std::string(35, ' ') + "Centred");
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_TRUE(s.ModesRestored());
}

TEST(ArchivesE2e, PipeModeWritesEachEntryAsItsExtractedFile) {
  ScopedTempDir dir(false);
  MakeArchive(dir.path());
  const Ran entry = RunAlone({"A.ZIP/README.TXT"}, dir.path());
  const Ran file = RunAlone({"x/README.TXT"}, dir.path());
  EXPECT_EQ(entry.status, 0);
  EXPECT_EQ(entry.err, "");
  EXPECT_EQ(entry.out, file.out);
  EXPECT_NE(file.out, "");
  // The bare archive: every entry, one after another.
  const Ran all = RunAlone({"A.ZIP"}, dir.path());
  const Ran each = RunAlone({"x/README.TXT", "x/NOTE.DOC", "x/OTHER.TXT"}, dir.path());
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, each.out);

  // A damaged entry: what it holds shows, its line says so, the walk goes
  // on, and the status is 1. A missing one says so too.
  const std::string bad = "cd '" + dir.path() + "' && printf 'good text\\r\\n' > BAD.TXT" +
                          " && zip -q -X -0 BAD.ZIP BAD.TXT x/NOTE.DOC" +
                          " && printf 'G' | dd of=BAD.ZIP bs=1 seek=37 conv=notrunc 2>/dev/null";
  ASSERT_EQ(std::system(bad.c_str()), 0);
  const Ran damaged = RunAlone({"BAD.ZIP", "A.ZIP/NONE.TXT"}, dir.path());
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.out, "Good text\nnot matched\n");
  EXPECT_EQ(damaged.err,
            "mview: 'BAD.ZIP/BAD.TXT' is damaged: what was read before the fault has shown\n"
            "mview: 'A.ZIP/NONE.TXT' is not in the archive\n");
  // Standard output that is the archive read is refused, as for a file.
  {
    SessionOptions o = In(dir.path(), {"-c", std::string("'") + MVIEW_BINARY +
                                                 "' 'A.ZIP/*.TXT' >> A.ZIP 2> err; echo $? > status"});
    o.program = "/bin/sh";
    PtySession s(o);
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(ReadFile(dir.path() + "/status"), "1\n");
    EXPECT_EQ(ReadFile(dir.path() + "/err"),
              "mview: will not write standard output: it is the input 'A.ZIP'\n");
  }
  const Ran refused = RunAlone({"A.ZIP/../A.ZIP"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "mview: 'A.ZIP/../A.ZIP': '..' does not lead out of an archive\n");
}

// An archive named in another case, or matched by a mask, is walked as its
// exact name is, not shown as the bytes it is made of.
TEST(ArchivesE2e, AnArchiveFoundRegardlessOfCaseOrByAMaskIsWalked) {
  ScopedTempDir dir(false);
  MakeArchive(dir.path());
  const Ran exact = RunAlone({"A.ZIP"}, dir.path());
  ASSERT_EQ(exact.status, 0);
  for (const char* name : {"a.zip", "*.zip", "?.ZIP"}) {
    SCOPED_TRACE(name);
    const Ran found = RunAlone({name}, dir.path());
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(found.out, exact.out);
  }
  PtySession s(In(dir.path(), {"*.zip"}));
  ASSERT_TRUE(s.WaitForRow(25, "Press any key for next file matching '*.zip' or ESC to quit..."))
      << s.Screen();
  EXPECT_EQ(s.Row(1), "First entry \xe2\x98\xba blue");
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
}

// An inner archive that cannot be gone into is named in its line, not the
// file that holds it: over 64 MiB, or its entry encrypted.
TEST(ArchivesE2e, AnInnerArchiveRefusedIsNamedInItsLine) {
  ScopedTempDir dir(false);
  MakeArchive(dir.path());
  const std::string make =
      "cd '" + dir.path() + "' && dd if=/dev/zero of=BIG.BIN bs=1 count=0 seek=65M 2>/dev/null" +
      " && zip -q -X -0 HUGE.ZIP BIG.BIN && zip -q -X OUT.ZIP HUGE.ZIP A.ZIP" +
      " && rm BIG.BIN HUGE.ZIP" +
      " && zip -q -X -P secret LOCKED.ZIP A.ZIP && zip -q -X HOLDS.ZIP LOCKED.ZIP";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const Ran huge = RunAlone({"OUT.ZIP/HUGE.ZIP/BIG.BIN", "OUT.ZIP/A.ZIP/OTHER.TXT"}, dir.path());
  EXPECT_EQ(huge.status, 1);
  EXPECT_EQ(huge.out, RunAlone({"x/OTHER.TXT"}, dir.path()).out);  // the walk went on
  EXPECT_EQ(huge.err,
            "mview: 'OUT.ZIP/HUGE.ZIP' is an inner archive over 64 MiB: mview reads inner "
            "archives up to 64 MiB\n");
  const Ran locked = RunAlone({"HOLDS.ZIP/LOCKED.ZIP/A.ZIP/README.TXT"}, dir.path());
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.out, "");
  EXPECT_EQ(locked.err,
            "mview: 'HOLDS.ZIP/LOCKED.ZIP/A.ZIP' is encrypted: mview does not read encrypted "
            "entries\n");
}

// Entries whose CRC fails, one in the marked format and one ANSI art:
// wherever they are drawn (the viewer, pipe mode, a render), what they
// hold shows, each keeps its line for the end, and the status is 1.
TEST(ArchivesE2e, ADamagedEntryKeepsItsLineWhereverItIsDrawn) {
  ScopedTempDir dir(false);
  // Names of 7 bytes: the stored data starts at byte 37.
  const std::string make = "cd '" + dir.path() + "' && printf 'good text\\r\\n' > BAD.TXT" +
                           " && printf '\\033[2;3Hart' > ART.ANS" +
                           " && zip -q -X -0 BAD.ZIP BAD.TXT && zip -q -X -0 ART.ZIP ART.ANS" +
                           " && printf 'G' | dd of=BAD.ZIP bs=1 seek=37 conv=notrunc 2>/dev/null" +
                           " && printf 'A' | dd of=ART.ZIP bs=1 seek=43 conv=notrunc 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string lines =
      "mview: 'BAD.ZIP/BAD.TXT' is damaged: what was read before the fault has shown\n"
      "mview: 'ART.ZIP/ART.ANS' is damaged: what was read before the fault has shown\n";
  const Ran piped = RunAlone({"BAD.ZIP/BAD.TXT", "ART.ZIP/ART.ANS"}, dir.path());
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out, "Good text\n\n  Art\n");
  EXPECT_EQ(piped.err, lines);
  ASSERT_EQ(std::system(("mkdir '" + dir.path() + "/out'").c_str()), 0);
  const Ran rendered =
      RunAlone({"--render", "text", "-o", "out", "BAD.ZIP/BAD.TXT", "ART.ZIP/ART.ANS"}, dir.path());
  EXPECT_EQ(rendered.status, 1);
  EXPECT_EQ(rendered.err, lines);
  EXPECT_EQ(ReadFile(dir.path() + "/out/BAD.TXT.txt").substr(0, 9), "Good text");
  EXPECT_EQ(ReadFile(dir.path() + "/out/ART.ANS.txt").substr(0, 6), "\n  Art");
  // On several workers the lines still come in the files' order, as one
  // worker's would.
  std::vector<std::string> args = {"--render", "text", "-j", "4", "-o", "out"};
  std::string many;
  for (int i = 0; i < 12; ++i) {
    args.push_back(i % 2 == 0 ? "BAD.ZIP/BAD.TXT" : "ART.ZIP/ART.ANS");
    many += lines.substr(i % 2 == 0 ? 0 : lines.find('\n') + 1,
                         i % 2 == 0 ? lines.find('\n') + 1 : std::string::npos);
  }
  const Ran workers = RunAlone(args, dir.path());
  EXPECT_EQ(workers.status, 1);
  EXPECT_EQ(workers.err, many);
  SessionOptions o = In(dir.path(), {"-c", std::string("'") + MVIEW_BINARY +
                                               "' BAD.ZIP/BAD.TXT ART.ZIP/ART.ANS 2> err;"
                                               " echo $? > status"});
  o.program = "/bin/sh";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForRow(1, "Good text")) << s.Screen();
  s.Send(" ");
  ASSERT_TRUE(s.WaitForRow(2, "  Art")) << s.Screen();
  s.Send(" ");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(ReadFile(dir.path() + "/status"), "1\n");
  EXPECT_EQ(ReadFile(dir.path() + "/err"), lines);
  // The whole view reads an entry again from its start for an earlier
  // line: its line is still kept once.
  {
    SessionOptions w = In(dir.path(), {"-c", std::string("'") + MVIEW_BINARY +
                                                 "' --whole BAD.ZIP/BAD.TXT 2> err;"
                                                 " echo $? > status"});
    w.program = "/bin/sh";
    PtySession v(w);
    ASSERT_TRUE(v.WaitForRow(1, "Good text")) << v.Screen();
    for (const char* key : {"\x1b[F", "\x1b[H", "\x1b[F", "\x1b[H"}) v.Send(key);
    v.Send("q");
    EXPECT_EQ(v.WaitExit(), 0);
    EXPECT_EQ(ReadFile(dir.path() + "/status"), "1\n");
    EXPECT_EQ(ReadFile(dir.path() + "/err"), lines.substr(0, lines.find('\n') + 1));
  }
}

// A folder named inside an archive is no file, as a directory named on
// disk is not: its own line, status 1; whether the archive stores the
// folder as an entry of its own (zip -r) or only in its entries' names
// (zip -D). A mask inside it walks it.
TEST(ArchivesE2e, AFolderNamedInsideAnArchiveIsADirectory) {
  ScopedTempDir dir(false);
  const std::string make = "cd '" + dir.path() +
                           "' && mkdir -p SUB/IN && printf 'a\\r\\n' > SUB/A.TXT" +
                           " && printf 'x\\r\\n' > SUB/IN/X.TXT" +
                           " && zip -q -r -X F.ZIP SUB && zip -q -r -D -X N.ZIP SUB";
  ASSERT_EQ(std::system(make.c_str()), 0);
  EXPECT_EQ(RunAlone({"SUB"}, dir.path()).err, "mview: 'SUB' is a directory\n");
  for (const std::string archive : {"F.ZIP", "N.ZIP"}) {
    SCOPED_TRACE(archive);
    for (const std::string inner : {"SUB", "sub/", "SUB/IN"}) {
      const Ran ran = RunAlone({archive + "/" + inner}, dir.path());
      EXPECT_EQ(ran.status, 1);
      EXPECT_EQ(ran.out, "");
      EXPECT_EQ(ran.err, "mview: '" + archive + "/" + inner + "' is a directory\n");
    }
    EXPECT_EQ(RunAlone({archive + "/SUB/NONE"}, dir.path()).err,
              "mview: '" + archive + "/SUB/NONE' is not in the archive\n");
    const Ran walked = RunAlone({archive + "/SUB/*"}, dir.path());
    EXPECT_EQ(walked.status, 0);
    EXPECT_EQ(walked.out, "a\n");
  }
}

TEST(ArchivesE2e, ARenderOfEntriesIsTheRenderOfTheExtractedFiles) {
  ScopedTempDir dir(false);
  MakeArchive(dir.path());
  ASSERT_EQ(
      std::system(("mkdir '" + dir.path() + "/from-zip' '" + dir.path() + "/from-files'").c_str()),
      0);
  const Ran zipped = RunAlone({"--render", "png", "-o", "from-zip", "A.ZIP/*.TXT"}, dir.path());
  const Ran loose = RunAlone({"--render", "png", "-o", "from-files", "x/*.TXT"}, dir.path());
  EXPECT_EQ(zipped.status, 0) << zipped.err;
  EXPECT_EQ(loose.status, 0) << loose.err;
  for (const char* name : {"README.TXT.png", "OTHER.TXT.png"}) {
    SCOPED_TRACE(name);
    const std::string a = ReadFile(dir.path() + "/from-zip/" + name);
    EXPECT_NE(a, "");
    EXPECT_EQ(a, ReadFile(dir.path() + "/from-files/" + name));
  }
}

}  // namespace
}  // namespace mview
