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

} // namespace tessaro
