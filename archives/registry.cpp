// The kinds of container, in the order recognition tries them: the kinds
// whose signature stands at the start first, ZIP's end record (found at the
// tail of a self-extracting program too) after them, libarchive's last.
#include "archives/archive.h"

namespace mview::archives {

namespace {

// Each kind's row comes from its own file, one declaration and one line of
// the table each.
const ContainerKind kKinds[] = {
    {"none", [](const Probe&) { return false; }, nullptr},
};

}  // namespace

std::span<const ContainerKind> ContainerKinds() {
  return {kKinds + 1, std::size(kKinds) - 1};
}

const ContainerKind* RecogniseContainer(const Probe& probe) {
  for (const ContainerKind& kind : ContainerKinds())
    if (kind.recognise(probe)) return &kind;
  return nullptr;
}

}  // namespace mview::archives
