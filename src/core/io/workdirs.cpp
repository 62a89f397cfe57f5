/*
 * Builds the paths of four nested work folders and creates them, under the program's folder first
 * and under a user folder as fallback. WorkDirsUnder only joins the paths. MakeWorkDirs creates
 * them with MakeFolders, then tests them with Usable. It skips the program folder altogether when
 * SystemFolder finds it under /usr, /bin or /sbin of the given root and a user folder is given.
 */
#include "core/io/workdirs.hpp"

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace tessaro {
namespace {

namespace fs = std::filesystem;

void MakeFolders(const TWorkDirs& dirs) {
    // Failures are ignored here; Usable decides afterwards whether the result can be used.
    std::error_code ignored;
    // One level each, in this order: Resource must exist before Resource/Anim.
    for (const std::string* dir : {&dirs.Extract, &dirs.Sections, &dirs.Resource, &dirs.Anim})
        fs::create_directory(*dir, ignored);
}

bool Usable(const TWorkDirs& dirs) {
    std::error_code error;
    for (const std::string* dir : {&dirs.Extract, &dirs.Sections, &dirs.Resource, &dirs.Anim})
        if (!fs::is_directory(*dir, error)) return false;
    // Only Anim and Sections must be writable; Extract and Resource need only exist.
    return ::access(dirs.Anim.c_str(), W_OK) == 0 && ::access(dirs.Sections.c_str(), W_OK) == 0;
}

// An installed program's folder (/usr/bin, /usr/local/bin, /bin ...) is no place for work files, even when the
// user happens to be root and could write there.
bool SystemFolder(const std::string& dir, const std::string& systemRoot) {
    std::error_code error;
    // Resolves dot segments and symlinks of the existing part, so /usr/local/../bin compares as
    // /usr/bin; on error the text is compared as given.
    std::string path = fs::weakly_canonical(dir, error).string();
    if (error) path = dir;
    std::string top = systemRoot.empty() ? std::string() : fs::weakly_canonical(systemRoot, error).string();
    if (error) top = systemRoot;
    while (!top.empty() && top.back() == '/') top.pop_back();
    for (const char* root : {"/usr", "/bin", "/sbin"}) {
        const std::string r = top + root;
        // Matches the folder itself or anything below it, but not a sibling: /usrdata fails both
        // tests against /usr.
        if (path == r || path.rfind(r + "/", 0) == 0) return true;
    }
    return false;
}

} // namespace

TWorkDirs WorkDirsUnder(const std::string& base) {
    TWorkDirs dirs;
    dirs.Base = base;
    // Drops closing slashes while keeping at least one character, so /tmp/w/ gives /tmp/w/Extract.
    while (dirs.Base.size() > 1 && dirs.Base.back() == '/')
        dirs.Base.pop_back();
    dirs.Extract = dirs.Base + "/Extract";
    dirs.Sections = dirs.Extract + "/Sections";
    dirs.Resource = dirs.Extract + "/Resource";
    dirs.Anim = dirs.Resource + "/Anim";
    return dirs;
}

TWorkDirs MakeWorkDirs(const std::string& programDir, const std::string& userDir, const std::string& systemRoot) {
    const TWorkDirs atProgram = WorkDirsUnder(programDir);
    // With no user folder to fall back on, even a system folder is tried.
    const bool system = SystemFolder(programDir, systemRoot) && !userDir.empty();
    if (!system) {
        MakeFolders(atProgram);
        // An empty userDir leaves no alternative, so these paths are returned even when unusable.
        if (Usable(atProgram) || userDir.empty()) return atProgram;
    }

    std::error_code ignored;
    fs::create_directories(userDir, ignored);
    const TWorkDirs atUser = WorkDirsUnder(userDir);
    MakeFolders(atUser);
    // When the user folder fails too, the program-folder paths are returned whether usable or not.
    return Usable(atUser) ? atUser : atProgram;
}

} // namespace tessaro
