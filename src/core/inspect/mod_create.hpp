#pragma once
// Making a mod package from what differs between a firmware and the same firmware modded.
#include <string>
#include <vector>

#include "core/edit/mod_package.hpp"
#include "core/format/model.hpp"

namespace tessaro {

struct TModInfo {
    std::string Title, Author, Description; // UTF-8
};

struct TModCreateResult {
    TModPackage Package;
    // Changes a mod cannot carry, one line each: resources added or removed, replacements of a kind that
    // replace refuses, idents changed with the same bytes.
    std::vector<std::string> LeftOut;
};

// The mod that turns `base` into `modded`: a replacement for each resource whose bytes differ, a flag for each
// whose data flag differs (diff's pairing by number). Lists both tables when they are not listed yet. Throws
// TFormatError when either file's resources cannot be listed.
TModCreateResult BuildModPackage(TState& base, TState& modded, const TModInfo& info);

} // namespace tessaro
