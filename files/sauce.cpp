/*
 * Finds a SAUCE record at the end of a file, decodes it and turns it into labelled text. The three
 * readers differ only in where the bytes come from: each fetches the last 128 bytes, checks the
 * signature, then fetches a tail long enough for the comments that record declares. Both fetches
 * end in ParseSauce, which alone decides what counts as metadata and where the text stops.
 * SauceFields works on the decoded struct, so it needs no file.
 */
#include "files/sauce.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace mview {
namespace {

constexpr size_t kCommentSize = 64;
constexpr char kCommentId[] = "COMNT";

// Only the end is trimmed: leading and inner blanks stay, and an all-blank field becomes an empty
// string, which SauceFields then leaves out.
std::string Field(const uint8_t* bytes, size_t size) {
  while (size > 0 && (bytes[size - 1] == ' ' || bytes[size - 1] == 0)) --size;
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

// A zero-terminated field: up to its first NUL.
std::string Terminated(const uint8_t* bytes, size_t size) {
  // Bytes after the NUL are dropped even if they are not blank; with no NUL the whole field
  // counts.
  const void* nul = std::memchr(bytes, 0, size);
  if (nul != nullptr) size = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes);
  return Field(bytes, size);
}

// Low byte first whatever the host's order: B8 0B gives 0x0BB8, 3000.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Indexed by data_type, so the order is the mapping.
constexpr const char* kDataTypes[] = {"None",       "Character", "Bitmap",  "Vector",    "Audio",
                                      "BinaryText", "XBin",      "Archive", "Executable"};

// The names the description gives each data type's file types.
std::string FileTypeName(const Sauce& s) {
  static constexpr const char* kCharacter[] = {"ASCII",  "ANSi", "ANSiMation", "RIP script",
                                               "PCBoard", "Avatar", "HTML", "Source", "TundraDraw"};
  static constexpr const char* kBitmap[] = {"GIF", "PCX", "LBM/IFF", "TGA", "FLI", "FLC", "BMP",
                                            "GL",  "DL",  "WPG",     "PNG", "JPG", "MPG", "AVI"};
  static constexpr const char* kVector[] = {"DXF", "DWG", "WPG", "3DS"};
  static constexpr const char* kAudio[] = {
      "MOD", "669", "STM", "S3M", "MTM",   "FAR",    "ULT",    "AMF",     "DMF",
      "OKT", "ROL", "CMF", "MID", "SADT",  "VOC",    "WAV",    "SMP8",    "SMP8S",
      "SMP16", "SMP16S", "PATCH8", "PATCH16", "XM", "HSC", "IT"};
  static constexpr const char* kArchive[] = {"ZIP", "ARJ", "LZH", "ARC", "TAR",
                                             "ZOO", "RAR", "UC2", "PAK", "SQZ"};
  // A file type past the end of its table is shown as its number: character type 9 gives "9".
  auto pick = [&](auto& names) -> std::string {
    if (s.file_type < std::size(names)) return names[s.file_type];
    return std::to_string(s.file_type);
  };
  switch (s.data_type) {
    case 1: return pick(kCharacter);
    case 2: return pick(kBitmap);
    case 3: return pick(kVector);
    case 4: return pick(kAudio);
    case 7: return pick(kArchive);
    // No table for these. For data type 5 the number is half the width, so 80 columns show as
    // "40".
    default: return std::to_string(s.file_type);
  }
}

// Character data whose TInfo1 and TInfo2 are its width and height in
// characters; bitmaps and XBin give theirs the same way.
bool HasSize(const Sauce& s) {
  // File types 3, 6 and 7 (RIP script, HTML, Source) are left out: their numbers are not a size in
  // characters.
  if (s.data_type == 1) return s.file_type <= 2 || s.file_type == 4 || s.file_type == 5 || s.file_type == 8;
  return s.data_type == 2 || s.data_type == 6;
}

bool HasFlags(const Sauce& s) {
  return (s.data_type == 1 && s.file_type <= 2) || s.data_type == 5;
}

std::string FlagsText(uint8_t flags) {
  std::string text;
  auto add = [&text](std::string_view part) {
    if (!text.empty()) text += ", ";
    text += part;
  };
  if (flags & 1) add("iCE colours");
  switch ((flags >> 1) & 3) {
    case 1: add("8-pixel font"); break;
    case 2: add("9-pixel font"); break;
    default: break;
  }
  switch ((flags >> 3) & 3) {
    case 1: add("legacy aspect ratio"); break;
    case 2: add("square pixels"); break;
    default: break;
  }
  // Whatever the names above do not cover is added as the whole byte in hex, so no set bit goes
  // unreported: 0x21 gives "iCE colours, 0x21". A two-bit field holding 3 has no name and counts
  // as uncovered.
  if (flags & 0xE0 || ((flags >> 1) & 3) == 3 || ((flags >> 3) & 3) == 3 || text.empty()) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", flags);
    add(hex);
  }
  return text;
}

}  // namespace

// Data type 5 keeps half its width in the file type, so its widths are even and at most 510.
int Sauce::Width() const {
  if (data_type == 5) return file_type * 2;
  return HasSize(*this) ? info[0] : 0;
}

std::optional<Sauce> ParseSauce(std::span<const uint8_t> tail, uint64_t file_size) {
  // The second test also keeps the subtraction for text_size from wrapping: meta never exceeds the
  // tail, nor the tail the file.
  if (tail.size() < kSauceRecordSize || tail.size() > file_size) return std::nullopt;
  const uint8_t* r = tail.data() + tail.size() - kSauceRecordSize;
  if (std::memcmp(r, "SAUCE00", 7) != 0 || r[94] > 8) return std::nullopt;
  Sauce s;
  s.title = Field(r + 7, 35);
  s.author = Field(r + 42, 20);
  s.group = Field(r + 62, 20);
  s.date = Field(r + 82, 8);
  s.data_type = r[94];
  s.file_type = r[95];
  // Four words at offsets 96, 98, 100 and 102. The four bytes at 90 are passed over; text_size
  // comes from the real file size instead.
  for (int i = 0; i < 4; ++i) s.info[i] = Word(r + 96 + 2 * i);
  s.flags = r[105];
  s.font = Terminated(r + 106, 22);
  // Where the metadata starts, counted back from the tail's end.
  size_t meta = kSauceRecordSize;
  const size_t lines = r[104];
  const size_t block = 5 + lines * kCommentSize;
  // The length is tested before a pointer is formed that far back. Two lines need 5 + 2 * 64 = 133
  // bytes before the record; with fewer, the record stands without comments.
  if (lines > 0 && tail.size() >= meta + block) {
    const uint8_t* c = r - block;
    if (std::memcmp(c, kCommentId, 5) == 0) {
      for (size_t i = 0; i < lines; ++i) s.comments.push_back(Field(c + 5 + i * kCommentSize, kCommentSize));
      meta += block;
    }
  }
  // At most one byte 26 is taken off; an earlier one stays text. For "art", 26 and a record, meta
  // goes from 128 to 129 and text_size is 132 - 129 = 3.
  if (tail.size() > meta && tail[tail.size() - meta - 1] == 26) ++meta;
  s.text_size = file_size - meta;
  return s;
}

namespace {

// Fills the buffer with the last `want` bytes, going on after short reads. An error or an early
// end, as when the file has shrunk, fails the whole read. `want` must not exceed `size`, or the
// offset would wrap.
bool ReadTail(int fd, uint64_t size, uint8_t* into, size_t want) {
  size_t got = 0;
  while (got < want) {
    const ssize_t n = pread(fd, into + got, want - got, static_cast<off_t>(size - want + got));
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<Sauce> ReadSauceAt(int fd, uint64_t size) {
  if (size < kSauceRecordSize) return std::nullopt;
  uint8_t record[kSauceRecordSize];
  if (!ReadTail(fd, size, record, kSauceRecordSize)) return std::nullopt;
  // A file without the signature costs one small read and no allocation.
  if (std::memcmp(record, "SAUCE00", 7) != 0) return std::nullopt;
  // The comments, the byte before them and the record, or as much of them
  // as the file holds.
  const size_t want = static_cast<size_t>(
      std::min<uint64_t>(size, kSauceRecordSize + 5 + size_t{record[104]} * 64 + 1));
  // Two declared lines make this 128 + 5 + 128 + 1 = 262 bytes. The record is read again as part
  // of it, and ParseSauce checks it afresh.
  std::vector<uint8_t> tail(want);
  if (!ReadTail(fd, size, tail.data(), want)) return std::nullopt;
  return ParseSauce(tail, size);
}

std::optional<Sauce> ReadSauceOf(ByteSource& source) {
  const std::optional<uint64_t> size = source.Size();
  // A source that cannot tell its size has no end to count back from.
  if (!size || *size < kSauceRecordSize) return std::nullopt;
  uint8_t record[kSauceRecordSize];
  if (!source.ReadAt(*size - kSauceRecordSize, record, kSauceRecordSize)) return std::nullopt;
  if (std::memcmp(record, "SAUCE00", 7) != 0) return std::nullopt;
  const size_t want = static_cast<size_t>(
      std::min<uint64_t>(*size, kSauceRecordSize + 5 + size_t{record[104]} * 64 + 1));
  std::vector<uint8_t> tail(want);
  if (!source.ReadAt(*size - want, tail.data(), want)) return std::nullopt;
  return ParseSauce(tail, *size);
}

std::optional<Sauce> ReadSauce(const std::string& path) {
  // Non-blocking, so that a FIFO in a file's place cannot hang the open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<Sauce> sauce;
  struct stat st;
  // Checked on the open descriptor, not the path, so the file tested is the file read.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    sauce = ReadSauceAt(fd, static_cast<uint64_t>(st.st_size));
  }
  close(fd);
  return sauce;
}

std::vector<std::pair<std::string, std::string>> SauceFields(const Sauce& s) {
  std::vector<std::pair<std::string, std::string>> fields;
  auto text = [&fields](const char* name, const std::string& value) {
    if (!value.empty()) fields.emplace_back(name, value);
  };
  text("Title", s.title);
  text("Author", s.author);
  text("Group", s.group);
  // Only the digits are checked, not the calendar: "19960501" becomes "1996-05-01", while a
  // shorter or odd date is shown as it stands.
  if (s.date.size() == 8 && std::all_of(s.date.begin(), s.date.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    text("Date", s.date.substr(0, 4) + "-" + s.date.substr(4, 2) + "-" + s.date.substr(6, 2));
  } else {
    text("Date", s.date);
  }
  // ParseSauce lets through 0 to 8 only, but a Sauce filled in elsewhere could hold more; an empty
  // name drops the pair.
  text("Data type", s.data_type < std::size(kDataTypes) ? kDataTypes[s.data_type] : "");
  if (s.data_type != 0) text("File type", FileTypeName(s));
  if (const int width = s.Width(); width != 0) text("Width", std::to_string(width));
  if (HasSize(s) && s.info[1] != 0) text("Height", std::to_string(s.info[1]));
  if (HasFlags(s) && s.flags != 0) text("Flags", FlagsText(s.flags));
  text("Font", s.font);
  // Added directly, not through text(), so that blank lines keep their place among the comments.
  for (const std::string& line : s.comments) fields.emplace_back("Comment", line);
  return fields;
}

}  // namespace mview
