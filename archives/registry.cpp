// The kinds of container, in the order recognition tries them: the kinds
// whose signature stands at the start first, ZIP's end record (found at the
// tail of a self-extracting program too) after them, libarchive's last.
#include "archives/archive.h"
#include "archives/legacy_kinds.h"
#include "archives/libarchive.h"
#include "archives/zip.h"

namespace mview::archives {

namespace {

// Each kind's row comes from its own file, one declaration and one line of
// the table each.
const ContainerKind* const kKinds[] = {
    // Signatures at the start.
    &k7zKind, &kCabKind, &kRarKind, &kGzipKind, &kBzip2Kind, &kXzKind,
    &kLzhKind, &kArjKind, &kZooKind,
    // ZIP: a local header at the start, or an end record at the end.
    &kZipKind,
    // Signatures further in, and the weakest: a boot sector's 55 AA, a
    // byte 26 at the start.
    &kTarKind, &kIsoKind, &kFatKind, &kArcKind,
};

}  // namespace

std::span<const ContainerKind* const> ContainerKinds() {
  return kKinds;
}

const ContainerKind* RecogniseContainer(const Probe& probe) {
  for (const ContainerKind* kind : ContainerKinds())
    if (kind->recognise(probe)) return kind;
  return nullptr;
}

}  // namespace mview::archives
