// Replacing a file's contents as one step: readers see the old file or the
// new one, never a mix, and a failure leaves the old file whole.
#ifndef MELVARIN_FILE_REPLACE_H
#define MELVARIN_FILE_REPLACE_H

#include <cstddef>

namespace melvarin {

// Replaces the file at `path` by one holding the `size` bytes of `head`
// followed by what `rest` (an open descriptor, which it closes) holds from
// its offset to its end. A symbolic link is followed: its target is
// replaced, the link stays.
// The new contents go to a temporary file beside the target, created for its
// owner only (mode 0600), are flushed to disk, and the temporary file is
// then renamed over the target and the directory flushed where it can be.
// On failure the temporary file is removed, the old file is as it was, and
// false is returned with errno set. On Windows the path is made absolute
// but a link in it is not resolved, and the directory is not flushed.
bool ReplaceFile(const char *path, const unsigned char *head, size_t size, int rest);

}  // namespace melvarin

#endif
