// Standard input, output and error as every program here starts with them:
// each of the three descriptors taken, so that no file the program makes
// becomes one of them (a message written to a closed standard error would
// otherwise land in whatever file took descriptor 2).
#ifndef MVIEW_FILES_STANDARD_DESCRIPTORS_H_
#define MVIEW_FILES_STANDARD_DESCRIPTORS_H_

namespace mview {

/// Puts /dev/null onto each of descriptors 0, 1 and 2 that is closed: read
/// only onto standard input (a closed one reads as an empty file), write
/// only onto standard error (messages go nowhere, as they did); onto
/// standard output a descriptor of /dev/null for neither (O_PATH), so that
/// every write to it still fails with EBADF as on a closed one and its
/// report stays. Call first in main, before any file is opened.
void OpenStandardDescriptors();

/// Whether `fd` is open for reading or writing: not closed, nor the
/// placeholder OpenStandardDescriptors() put in a closed one's place.
bool DescriptorIsOpen(int fd);

}  // namespace mview

#endif  // MVIEW_FILES_STANDARD_DESCRIPTORS_H_
