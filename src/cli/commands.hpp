#pragma once
// The commands of tessaro-cli. Each opens the file, calls the shared core commands and prints the outcome;
// it returns the exit status (0 done, 1 refused or failed). Failures that end a command are thrown and turned
// into their message and status 1 by the caller.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/edit/session.hpp"

namespace tessaro::cli {

// The parsed arguments; each command reads the fields it has options for.
struct TArgs {
    std::string File;
    bool Json = false;
    bool All = false;
    std::string Dir = ".";
    std::vector<size_t> Rows;
    std::vector<std::string> With;
    std::vector<uint32_t> Values;
    std::string Output;
    std::string From;
    std::vector<uint32_t> Idents; // --ident: resources by number instead of --row
    std::string FromDir;          // replace --from-dir
    bool SkipUnknown = false;
    bool AddJfif = false;         // replace: the JFIF header for jpg files without it
    std::string Other;            // diff: the second file
};

// Every command works on the file through a session, as the window does. Each helper prints a refusal and
// returns 1, or returns 0.
int OpenImage(TSession& session, const std::string& path, bool checksum = true);
// Open, then the resource list of the first ANIM chunk, as opening the ANIM node does.
int OpenAndList(TSession& session, const std::string& path);
// Saves as Save does and prints the path written.
int SaveImage(TSession& session, const std::string& chosen);

int RunInfo(const TArgs& args);
int RunTree(const TArgs& args);
int RunList(const TArgs& args);
int RunExtract(const TArgs& args);
int RunReplace(const TArgs& args);
int RunSetFlag(const TArgs& args);
int RunExportAnim(const TArgs& args);
int RunImportAnim(const TArgs& args);
int RunResave(const TArgs& args);
int RunVerify(const TArgs& args);

} // namespace tessaro::cli
