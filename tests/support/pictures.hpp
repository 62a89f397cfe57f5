#pragma once
// The small real pictures of tests/data, read by name.
#include <string>

#include "core/bytes.hpp"

namespace tessaro::test {

// The bytes of tests/data/<name>; throws when the file is missing, so a test never passes without it.
TBytes DataFile(const std::string& name);

} // namespace tessaro::test
