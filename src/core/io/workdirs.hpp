#pragma once
// The work folders: Extract, Extract/Sections, Extract/Resource and Extract/Resource/Anim.
#include <string>

namespace tessaro {

struct TWorkDirs {
    std::string Base;     // the folder that holds Extract
    std::string Extract;  // Base/Extract
    std::string Sections; // Base/Extract/Sections
    std::string Resource; // Base/Extract/Resource
    std::string Anim;     // Base/Extract/Resource/Anim
};

// The work folders under base, without closing separators.
TWorkDirs WorkDirsUnder(const std::string& base);

// Creates the work folders one level at a time, in order, ignoring failures: under programDir when the
// Extract folder there ends up writable and programDir is not a system folder (/usr/..., /bin, /sbin),
// otherwise under userDir (created when missing), so that a program
// installed in a read-only place still has somewhere to put its files. Folders that exist are left alone.
// systemRoot is where those system folders are looked for ("" for /): a test gives a scratch folder, so that
// not even a fault here can make folders in the real /usr/bin.
TWorkDirs MakeWorkDirs(const std::string& programDir, const std::string& userDir,
                       const std::string& systemRoot = "");

} // namespace tessaro
