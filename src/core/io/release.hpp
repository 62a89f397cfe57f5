#pragma once
// Files a batch replaced, let go off the path that named the new ones. A rename over a file that nobody holds
// frees the old file's blocks there and then, which on ext4 (more so mounted with online discard) costs far
// more than the rename; held open, the old file only loses its name, and its blocks are freed when the last
// descriptor closes. The descriptors are closed here, on a thread of the process's own.
#include <cstddef>
#include <vector>

namespace tessaro {

// Takes the descriptors (of files whose names are gone) and closes them on the release thread, in order. The
// thread starts at the first call; the process waits for it at its normal end, so nothing it holds is left
// behind (a process killed leaves the closing to the system, as with any open file).
void ReleaseLater(std::vector<int> descriptors);
// Descriptors handed over and not yet closed: the process cannot spend them on anything else meanwhile.
size_t ReleasesPending();
// Waits until every descriptor handed over so far is closed.
void WaitForReleases();

} // namespace tessaro
