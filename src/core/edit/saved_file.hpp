#pragma once
// The file Save would write, as views of the state's bytes rather than bytes of its own.
#include <functional>

#include "core/format/model.hpp"
#include "core/io/bytes.hpp"

namespace tessaro {

// The bytes BuildFlashFile(state, AssembleImage(state)) would make, never put together: `use` gets the file as
// views (the header, each record's header, its data in the image's own bytes or, for a record that straddles two
// pieces of the image, in a buffer of its own) and the image's pieces it was made of (prefix, each chunk's bytes,
// trailer), valid while `use` runs. Throws as BuildFlashFile does.
void WithSavedFilePieces(const TState& state, const std::function<void(TBytePieces file, TBytePieces image)>& use);
// The same for the file Save writes of a state whose ANIM chunk has pending edits: the chunk rebuilt as PrepareSave
// would rebuild it, as pieces (RebuiltAnimPieces), not put together and not put into the state. Throws as that
// rebuild does.
void WithRebuiltFilePieces(const TState& state, const std::function<void(TBytePieces file, TBytePieces image)>& use);

// What PrepareSave does, made so that nothing of the image before is held afterwards: the ANIM chunk's pending
// edits are put into a new image (the one Save would write), which is parsed again as Open parses a file, and
// the resource table read from it when it had been built. The state is then what opening the file Save writes
// gives, but for the opened file's name, size and CRC, which the status bar goes on showing, and the rows' marks
// of change, which the list shows until it is built again (the chunk is parsed anew then). False, and nothing
// changes, when nothing is pending, when the new image does not read back as the state it was made from (row
// for row, bytes included), or when it cannot be made; PrepareSave then does what is left.
bool SettleImage(TState& state);

// Throws TFormatError for an image of more bytes than the format can address: a file of it could not be opened.
void RequireAddressableImage(uint64_t imageSize);

} // namespace tessaro
