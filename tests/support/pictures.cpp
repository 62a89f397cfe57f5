#include "support/pictures.hpp"

#include <stdexcept>

#include "support/builder.hpp"

namespace tessaro::test {

TBytes DataFile(const std::string& name) {
    const std::string path = std::string(TESSARO_TEST_DATA) + "/" + name;
    if (!FileExists(path)) throw std::runtime_error("missing test picture " + path);
    return ReadFile(path);
}

} // namespace tessaro::test
