#pragma once
// Runs the built tessaro-cli and builds the flash files the tests feed it.
#include <string>
#include <vector>

#include "support/builder.hpp"
#include "support/pictures.hpp"

namespace tessaro::test {

struct TCliRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};
// Runs tessaro-cli with the arguments (no shell involved in their meaning), stdout and stderr captured.
TCliRun RunCli(const std::vector<std::string>& args);
// Runs any program found on PATH the same way.
TCliRun RunProgram(const std::string& program, const std::vector<std::string>& args);


// Resources of real pictures and one odd-length blob: a PNG (Ident 7), a GIF (Ident 0x01000010, top byte set),
// a JPEG (Ident 0x1F) and 5 bytes of data (Ident 0x20).
std::vector<TAnimEntry> PictureEntries();
// The verdict of docs/<schema> on each JSON file, "valid" or "invalid: ..." (tests/cli/check_json_schema.py);
// empty when the checker cannot run (no python3 or no jsonschema module).
std::vector<std::string> SchemaVerdicts(const std::string& schema, const std::vector<std::string>& paths);

} // namespace tessaro::test
