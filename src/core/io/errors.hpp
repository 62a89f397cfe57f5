#pragma once
// The few failures that end a command. Expected refusals (bad file, no room, no ANIM chunk) are returned
// outcomes instead; these are thrown and caught at the command boundary by the front ends.
#include <stdexcept>
#include <string>

namespace tessaro {

// Base of every failure that ends a command; what() is the text the user sees.
class TFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read past the end of a file, an image or a chunk.
class TStreamReadError : public TFailure {
public:
    TStreamReadError() : TFailure("Stream read error") {}
};

// A file that cannot be opened, read, created or written.
class TFileError : public TFailure {
public:
    using TFailure::TFailure;
};

// A picture decoder's rejection, with the decoder's own text.
class TDecodeError : public TFailure {
public:
    using TFailure::TFailure;
};

// Malformed structure that the format cannot describe soundly (damaged or hand-edited firmware).
class TFormatError : public TFailure {
public:
    using TFailure::TFailure;
};

// Thrown by a progress callback to stop the command that called it, when the user no longer wants its result
// (a window closed or another file chosen). Not a failure: nothing is shown for it, and the command leaves
// its state as after a failure, with no file written and nothing left open.
class TCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Cancelled"; }
};

} // namespace tessaro
