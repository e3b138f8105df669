#include "viewer/mark_scanner.h"


namespace mview {

std::vector<ByteRole> ClassifyPlainly(std::span<const uint8_t> bytes) {
  std::vector<ByteRole> roles(bytes.size());
  size_t in_line = 0;  // bytes of the line before this one
  bool code_next = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t byte = bytes[i];
    ByteRole& role = roles[i];
    if (byte == '\n' && i > 0 && bytes[i - 1] == '\r') {
      role = ByteRole::kLfOfCrLf;
    } else if (byte == '\r' || byte == '\n') {
      role = ByteRole::kLineEnd;
      in_line = 0;
      code_next = false;
      continue;
    } else if (in_line >= kLongestLine) {
      role = ByteRole::kPast;
    } else if (code_next) {
      role = ByteRole::kCode;
      code_next = false;
    } else if (byte == kCentreMark && in_line == 0) {
      role = ByteRole::kCentre;
    } else if (byte == kColourEscape) {
      role = ByteRole::kEscape;
      code_next = true;
    } else if (byte == kBell) {
      role = ByteRole::kRinging;
    } else if (byte == kBackspace) {
      role = ByteRole::kBackingUp;
    } else {
      role = ByteRole::kDrawn;
    }
    if (role != ByteRole::kLfOfCrLf) ++in_line;
  }
  return roles;
}

std::string MaskDiagram(const char* name, uint64_t mask) {
  std::string out(name);
  out.resize(12, ' ');
  for (int i = 0; i < 64; ++i) out += (mask >> i & 1) != 0 ? '1' : '0';
  return out + "\n";
}

std::string BytesDiagram(const uint8_t* bytes, uint64_t present) {
  std::string out = "bytes       ";
  for (int i = 0; i < 64; ++i) {
    const uint8_t b = bytes[i];
    char c = b == kColourEscape ? 'E' : b == kBell ? 'B' : b == kBackspace ? 'K'
           : b == kCentreMark   ? 'C' : b == '\r'  ? '<' : b == '\n'      ? '/'
           : b >= 32 && b < 127 ? static_cast<char>(b) : '?';
    out += (present >> i & 1) != 0 ? c : ' ';
  }
  return out + "\n";
}

}  // namespace mview
