/*
 * Builds the working folder layout, which is Base/Extract with Sections and Resource under Extract
 * and Anim under Resource, then creates it and picks a base where it works. MakeWorkDirs tries the
 * program folder first. It falls back to the user folder only when the program layout is not
 * usable and a user folder is given. Usable requires all four folders to be directories and Anim
 * and Sections to be writable.
 */
#include "core/workdirs.hpp"

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// Creation errors are dropped on purpose: a folder that could not be made is caught by Usable
// afterwards.
void MakeFolders(const TWorkDirs& dirs) {
    std::error_code ignored;
    // One level each, in this order: Resource must exist before Resource/Anim.
    for (const std::string* dir : {&dirs.Extract, &dirs.Sections, &dirs.Resource, &dirs.Anim})
        fs::create_directory(*dir, ignored);
}

bool Usable(const TWorkDirs& dirs) {
    std::error_code error;
    for (const std::string* dir : {&dirs.Extract, &dirs.Sections, &dirs.Resource, &dirs.Anim})
        if (!fs::is_directory(*dir, error)) return false;
    // Write access is checked only on Anim and Sections; Extract and Resource need only exist.
    return ::access(dirs.Anim.c_str(), W_OK) == 0 && ::access(dirs.Sections.c_str(), W_OK) == 0;
}

} // namespace

TWorkDirs WorkDirsUnder(const std::string& base) {
    TWorkDirs dirs;
    dirs.Base = base;
    // Trailing slashes are trimmed so that the joins below give single separators: "/opt/app//"
    // becomes "/opt/app", and Extract becomes "/opt/app/Extract".
    while (dirs.Base.size() > 1 && dirs.Base.back() == '/')
        dirs.Base.pop_back();
    dirs.Extract = dirs.Base + "/Extract";
    dirs.Sections = dirs.Extract + "/Sections";
    dirs.Resource = dirs.Extract + "/Resource";
    dirs.Anim = dirs.Resource + "/Anim";
    return dirs;
}

TWorkDirs MakeWorkDirs(const std::string& programDir, const std::string& userDir) {
    const TWorkDirs atProgram = WorkDirsUnder(programDir);
    MakeFolders(atProgram);
    // With no user folder given, the program layout is returned even when it is not usable.
    if (Usable(atProgram) || userDir.empty()) return atProgram;

    std::error_code ignored;
    // MakeFolders makes one level each, so the user folder and its parents must exist first.
    fs::create_directories(userDir, ignored);
    const TWorkDirs atUser = WorkDirsUnder(userDir);
    MakeFolders(atUser);
    // When neither base works, the program layout is still returned.
    return Usable(atUser) ? atUser : atProgram;
}

} // namespace tessaro
