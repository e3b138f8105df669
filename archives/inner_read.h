// Entries read as the containers they may be: told by their bytes, and
// held whole in memory, within the limits of an inner archive.
#ifndef MVIEW_ARCHIVES_INNER_READ_H_
#define MVIEW_ARCHIVES_INNER_READ_H_

#include <optional>
#include <string>

#include "archives/archive.h"

namespace mview::archives {

/// The kind the bytes show, from their first and last bytes.
const ContainerKind* ProbeKind(ArchiveBytes& bytes);

/// Reads an entry whole into memory, up to kMaxInnerArchiveSize: nothing,
/// with `refusal` set, when it cannot be read or is larger.
std::optional<std::string> ReadWhole(OpenedEntry opened, const Entry& entry, Refusal& refusal);

/// The kind an entry's bytes show, read no further than recognition needs
/// where that can be told: its first kProbeHeadSize bytes, and its last
/// ones where its source reads at an offset. Then, for a container, the
/// entry whole in `data` (up to kMaxInnerArchiveSize, else `refusal`). An
/// entry that is no container, or whose first bytes cannot be read, is
/// itself: nothing, and no refusal.
/// `whole`, when given, is set to whether `data` holds the entry whole, read
/// to its end without a fault.
const ContainerKind* PeekKind(OpenedEntry opened, const Entry& entry, std::string& data,
                              Refusal& refusal, bool* whole = nullptr);

}  // namespace mview::archives

#endif  // MVIEW_ARCHIVES_INNER_READ_H_
