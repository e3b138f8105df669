// ZIP: the central directory read lazily, entries opened by their local
// headers in any order. Store, deflate, bzip2 and LZMA read here; the older
// methods through the table of zip_methods.cpp.
#ifndef MVIEW_ARCHIVES_ZIP_H_
#define MVIEW_ARCHIVES_ZIP_H_

#include "archives/archive.h"

namespace mview::archives {

extern const ContainerKind kZipKind;

/// The name of a ZIP method for a refusal's line: "ppmd", "AES", ...
const char* ZipMethodName(uint32_t method);

}  // namespace mview::archives

#endif  // MVIEW_ARCHIVES_ZIP_H_
