// The SAUCE record: the 128 bytes of metadata an art file may carry at its
// end ("SAUCE00", title, author, group, date, data and file type, their
// numbers, flags, a font name), with an optional block of 64-byte comment
// lines ("COMNT") before it and usually a byte 26 before both, so that a
// PC's TYPE stopped short of them. Read from the published description of
// the record (SAUCE 00.5). The bytes are the file's own: no code page.
#ifndef MVIEW_FILES_SAUCE_H_
#define MVIEW_FILES_SAUCE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/byte_source.h"

namespace mview {

/// The most bytes from a file's end that the record and its comments take:
/// the record, "COMNT" and 255 comment lines, and the byte 26 before them.
inline constexpr size_t kSauceRecordSize = 128;
inline constexpr size_t kMostSauceBytes = kSauceRecordSize + 5 + 255 * 64 + 1;

struct Sauce {
  // Text fields without their trailing spaces and NULs.
  std::string title, author, group;
  std::string date;  // CCYYMMDD as written
  uint8_t data_type = 0;
  uint8_t file_type = 0;
  uint16_t info[4] = {0, 0, 0, 0};  // TInfo1-4: width and height for character data
  uint8_t flags = 0;
  std::string font;  // TInfoS: "IBM VGA 850", say
  std::vector<std::string> comments;
  /// The bytes of the file that are its text: all before the comments (or
  /// the record) and the byte 26 just before them.
  uint64_t text_size = 0;

  /// Character data drawn by an ANSI driver: ANSi or ANSiMation.
  bool IsAnsi() const { return data_type == 1 && (file_type == 1 || file_type == 2); }
  /// Flag bit 0 of character and binary text data: the blink bit of each
  /// attribute is a bright background (iCE colours).
  bool IceColours() const { return (data_type == 1 || data_type == 5) && (flags & 1) != 0; }
  /// The width in characters where the record gives one (0 where not).
  int Width() const;
};

/// The record at the end of a file of `file_size` bytes whose last bytes
/// (all of them, or at least kMostSauceBytes) are `tail`: there when the
/// last 128 bytes start "SAUCE00" and its data type is one the description
/// knows (0-8). Its comments count only when "COMNT" stands where they
/// would start; else the record stands alone.
std::optional<Sauce> ParseSauce(std::span<const uint8_t> tail, uint64_t file_size);

/// The record of the regular file at `path`, read from its end; nothing
/// when it has none, cannot be opened, or is no regular file.
std::optional<Sauce> ReadSauce(const std::string& path);
/// The same for the open regular file `fd` of `size` bytes, read with
/// pread (the file's offset stays): its last 128 bytes, and the comments
/// only when the record says there are some.
std::optional<Sauce> ReadSauceAt(int fd, uint64_t size);
/// The same for a source that knows its size and can be read from its end
/// (ByteSource::ReadAt); nothing for any other.
std::optional<Sauce> ReadSauceOf(ByteSource& source);

/// The record's fields as "Field" and value pairs, each one that is present
/// (text not empty, numbers not 0), in the record's order, the comments
/// last, one "Comment" each. Values are the record's bytes for text fields,
/// ASCII for the rest.
std::vector<std::pair<std::string, std::string>> SauceFields(const Sauce& sauce);

}  // namespace mview

#endif  // MVIEW_FILES_SAUCE_H_
