#pragma once
// Files a batch replaced, let go off the path that named the new ones. A rename over a file that nobody holds
// frees the old file's blocks there and then, which on ext4 (more so mounted with online discard) costs far
// more than the rename; held open, the old file only loses its name, and its blocks are freed when the last
// descriptor closes. The descriptors are closed here, on a thread of the process's own.
#include <cstddef>
#include <vector>

namespace tessaro {

// Takes the descriptors (of files whose names are gone) and closes them on the release thread, in order. The
// thread starts with the first batch; what it has not closed when the process ends, the system closes with the
// process, as with any open file (the names are gone already, so nothing is left behind).
void ReleaseLater(std::vector<int> descriptors);
// Descriptors handed over and not yet closed: the process cannot spend them on anything else meanwhile.
size_t ReleasesPending();
// Waits until every descriptor handed over so far is closed.
void WaitForReleases();

} // namespace tessaro
