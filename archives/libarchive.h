// The formats read through libarchive, loaded with dlopen the first time an
// archive of them is opened: 7z, CAB, ISO 9660, RAR (2.9 to 5), tar (bare or
// in gzip, bzip2 or xz), and a lone gzip, bzip2 or xz stream, which shows as
// the one file it holds. Only these readers of the library are enabled.
#ifndef MVIEW_ARCHIVES_LIBARCHIVE_H_
#define MVIEW_ARCHIVES_LIBARCHIVE_H_

#include "archives/archive.h"

namespace mview::archives {

extern const ContainerKind k7zKind, kCabKind, kRarKind, kIsoKind, kTarKind, kGzipKind, kBzip2Kind,
    kXzKind;

}  // namespace mview::archives

#endif  // MVIEW_ARCHIVES_LIBARCHIVE_H_
