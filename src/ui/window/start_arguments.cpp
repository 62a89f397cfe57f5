/*
 * Reads the arguments once, left to right. Options count only until a lone "--", both --language
 * forms are turned into a TLanguage, and the one remaining plain argument becomes the file. Any
 * error returns a result with only Valid cleared, so whatever was parsed before it is dropped.
 */
#include "ui/window/start_arguments.hpp"

namespace tessaro {

TStartArguments ParseStartArguments(const QStringList& arguments) {
    TStartArguments result;
    bool optionsEnded = false;
    bool fileNamed = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith(QLatin1String("--language"))) {
            QString code;
            if (argument == QLatin1String("--language")) {
                if (++i >= arguments.size()) return {.Valid = false};
                code = arguments[i];
            } else if (argument.startsWith(QLatin1String("--language="))) {
                // 11 is the length of "--language=", so "--language=zh" gives "zh". "--language="
                // alone gives an empty code, which is passed on as it is.
                code = argument.mid(11);
            } else {
                return {.Valid = false};
            }
            result.Language = LanguageFromCode(code);
            if (!result.Language) return {.Valid = false};
            continue;
        }
        // A lone "-" is taken as a file name, not an option.
        if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-"))
            return {.Valid = false};
        // A second plain argument is an error, because only one file can be named.
        if (fileNamed) return {.Valid = false};
        result.File = argument;
        fileNamed = true;
    }
    return result;
}

} // namespace tessaro
