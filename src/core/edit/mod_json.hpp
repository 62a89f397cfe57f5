#pragma once
// mod.json, read as a stream: its text arrives in pieces (from the archive as it is unpacked, or from memory)
// and goes straight into a TModPackage, checked and counted as it comes. No tree of the text is ever built,
// so what reading costs follows the limits of a package, not what its text claims.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/edit/mod_package.hpp"

namespace tessaro {

// Fills `into` with the next bytes of the text and returns how many it put there; 0 at the end.
using TModJsonPull = std::function<size_t(std::span<char> into)>;

// Reads mod.json as ParseModJson describes, refusing it once it is longer than MaxModJsonBytes.
TModPackage ReadModJson(const TModJsonPull& pull);

// Throws the TFormatError of a refused package: "Refused mod package: " and why.
[[noreturn]] void RefuseModPackage(const std::string& why);


} // namespace tessaro
