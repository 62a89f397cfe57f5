// Target: arbitrary bytes as a mod package. The reader either refuses them with its TFormatError or gives a
// package whose every file has the size and CRC-32 its entry gives; written again and read back, that package
// is the same.
#include "fuzz_support.hpp"

#include "core/edit/mod_package.hpp"
#include "core/format/crc32.hpp"
#include "core/io/errors.hpp"

using namespace tessaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TModPackage package;
    try {
        package = ReadModArchive(TByteView(data, size));
    } catch (const TFormatError&) {
        return 0;
    }
    FUZZ_CHECK(package.Files.size() == package.Entries.size());
    for (size_t i = 0; i < package.Entries.size(); ++i) {
        const TModEntry& e = package.Entries[i];
        if (e.Change == TModChange::Flag) {
            FUZZ_CHECK(package.Files[i].empty());
            continue;
        }
        FUZZ_CHECK(package.Files[i].size() == e.Size && CRC32(package.Files[i]) == e.CRC);
        FUZZ_CHECK(e.File == ModFileName(e.Number, e.Occurrence, e.Ext));
    }
    const TModPackage again = ReadModArchive(ModArchiveBytes(package));
    FUZZ_CHECK(ModJsonText(again) == ModJsonText(package));
    FUZZ_CHECK(again.Files == package.Files);
    return 0;
}
