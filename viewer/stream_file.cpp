#include "viewer/stream_file.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "files/descriptor_source.h"
#include "files/failure.h"
#include "files/sauce.h"
#include "files/search.h"
#include "viewer/display.h"
#include "viewer/stream_walk.h"

namespace mview {
namespace {

// The bytes of a source a piece at a time, up to where the text before
// its SAUCE record ends: the record as the file's look read it from the
// source's end, once a file.
class StreamReader {
 public:
  static constexpr size_t kPiece = 64 * 1024;

  StreamReader(std::unique_ptr<ByteSource> source, const std::optional<Sauce>& sauce)
      : source_(std::move(source)),
        left_(sauce ? sauce->text_size : std::numeric_limits<uint64_t>::max()),
        buffer_(new uint8_t[kPiece + PaddedBytes::kRoom]()) {}

  enum class Got { kData, kQuiet, kEnd };
  /// The next piece, with room behind it; kQuiet when a pipe has had
  /// nothing for a while.
  Got Next(PaddedBytes* piece) {
    if (left_ == 0) return Got::kEnd;
    const SourceResult got =
        source_->Read(buffer_.get(), static_cast<size_t>(std::min<uint64_t>(left_, kPiece)));
    switch (got.what) {
      case SourceRead::kData:
        left_ -= got.size;
        *piece = PaddedBytes::WithRoomBehind(buffer_.get(), got.size);
        return Got::kData;
      case SourceRead::kNotYet:
        return Got::kQuiet;
      case SourceRead::kEnd:
        return Got::kEnd;
      case SourceRead::kReadError:
        StopWithErrno(got.error, where::kViewReadLine);
      case SourceRead::kDamaged:
      case SourceRead::kEncrypted:
        // No failure of the machine: an entry's data ends here.
        fault_ = DataFault{got.what == SourceRead::kEncrypted};
        left_ = 0;
        return Got::kEnd;
    }
    return Got::kEnd;
  }

  /// A named file's close can fail; the other sources' cannot. Then an
  /// entry whose data ended damaged or encrypted keeps its line.
  void Close(const FileName& file) {
    auto* descriptor = dynamic_cast<DescriptorSource*>(source_.get());
    if (descriptor != nullptr) {
      if (const int error = descriptor->Close(); error != 0) StopWithErrno(error, where::kViewClose);
    }
    if (fault_) KeepFaultLine(file.path, *fault_);
  }

 private:
  std::unique_ptr<ByteSource> source_;
  uint64_t left_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::optional<DataFault> fault_;
};

StreamFormat StreamFormatOf(const FileLook& look) {
  return look.format == Format::kPlain ? StreamFormat::kPlain : StreamFormat::kAnsi;
}

uint8_t StartAttribute(const FileLook& look, ColourTable table) {
  return look.format == Format::kPlain ? table[0] : 7;
}

// The bytes of a named file, standard input or an entry, and where its
// text ends: UTF-8 text is cut before its record as it is read.
StreamReader ReaderOf(const FileName& file, const FileLook& look) {
  return StreamReader(LookedSource(OpenNamedSource(file), look),
                      look.utf8_page ? std::nullopt : look.sauce);
}

// A failure stop names the file it concerns.
[[noreturn]] void Rethrow(FailureStop& stop, const std::string& path) {
  if (path.empty()) {
    stop.standard_input = true;
  } else {
    stop.path = path;
  }
  throw;
}

}  // namespace

bool ViewStreamFile(Console& console, const FileLook& look, const std::string& path,
                    ColourTable table) {
  return ViewStreamNamed(console, look, FileName(path), table);
}

bool ViewStreamNamed(Console& console, const FileLook& look, const FileName& file,
                     ColourTable table) {
  const std::string name = file.path.substr(0, kMaxPathLength);
  StreamWalk<Console> walk(console, StreamFormatOf(look), StartAttribute(look, table), look.ice,
                           kScreenRows);
  try {
    StreamReader reader = ReaderOf(file, look);
    PaddedBytes piece = PaddedBytes::WithRoomBehind(nullptr, 0);
    for (;;) {
      const StreamReader::Got got = reader.Next(&piece);
      if (got == StreamReader::Got::kEnd) break;
      const bool more = got != StreamReader::Got::kData || walk.Feed(piece);
      console.Progress();
      if (!more) break;
    }
    reader.Close(file);
  } catch (FailureStop& stop) {
    walk.Finish();
    Rethrow(stop, name);
  }
  walk.Finish();
  return walk.ice();
}

void DrawStreamWhole(RowSink& sink, const FileLook& look, const FileName& file,
                     ColourTable table, int64_t row_limit,
                     const std::function<void(bool ice)>& ice_changed) {
  const std::string name = file.path.substr(0, kMaxPathLength);
  const StreamFormat format = StreamFormatOf(look);
  // Rows nothing reached are black: spaces in attribute 7.
  TallScreen tall(sink, 7, row_limit);
  StreamWalk<TallScreen> walk(tall, format, StartAttribute(look, table), look.ice,
                              format == StreamFormat::kAnsi ? kArtRows : kEndlessRows);
  try {
    StreamReader reader = ReaderOf(file, look);
    PaddedBytes piece = PaddedBytes::WithRoomBehind(nullptr, 0);
    // Plain text never goes back up: the rows handed on are written, so
    // the page's bytes but those of the rows still open are free again.
    CodePage* const freed = look.utf8_page && look.utf8_page->freed_by_reader() &&
                                    format == StreamFormat::kPlain
                                ? look.utf8_page.get()
                                : nullptr;
    while (!tall.Full()) {
      if (freed) freed->FreeAllBut(tall.HighBytesOpen());
      const StreamReader::Got got = reader.Next(&piece);
      if (got == StreamReader::Got::kEnd) break;
      if (got == StreamReader::Got::kQuiet) {
        tall.Pause();
      } else if (!walk.Feed(piece)) {
        break;
      }
    }
    reader.Close(file);
  } catch (FailureStop& stop) {
    walk.Finish();
    if (walk.ice() != look.ice && ice_changed) ice_changed(walk.ice());
    tall.Finish(DrawnHeight(walk, format));
    Rethrow(stop, name);
  }
  walk.Finish();
  if (walk.ice() != look.ice && ice_changed) ice_changed(walk.ice());
  tall.Finish(DrawnHeight(walk, format));
}

}  // namespace mview
