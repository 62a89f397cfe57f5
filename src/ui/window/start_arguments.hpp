#pragma once
// The program's command line: tessaro [--language en|zh] [flash file].
#include <QString>
#include <QStringList>

#include <optional>

#include "ui/common/translations.hpp"

namespace tessaro {

inline constexpr const char* StartUsage = "usage: tessaro [--language en|zh] [flash file]\n";

struct TStartArguments {
    bool Valid = true;
    std::optional<TLanguage> Language; // for this start only; none: the one kept in the settings
    QString File;                      // a flash file to open at once; empty: none
};

// Reads the arguments after the program's name. "--language X" and "--language=X" take en or zh; "--" ends the
// options, so that a file whose name begins with "-" can be named.
TStartArguments ParseStartArguments(const QStringList& arguments);

} // namespace tessaro
