#pragma once
// Conversions between the core's byte texts and paths and Qt's strings.
#include <QFile>
#include <QFont>
#include <QString>

#include <string>

#include "ui/common/fonts.hpp"

namespace tessaro {

// A text taken from image bytes: one character per byte, up to the first zero byte.
inline QString ImageText(const std::string& bytes) {
    const size_t end = bytes.find('\0');
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(end == std::string::npos ? bytes.size() : end));
}

// Paths in the file system's own encoding.
inline std::string ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
inline QString FromPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Tahoma at a character height in pixels: fonts-wine's face where it is installed. Where Tahoma is missing, a
// face of similar width keeps the texts inside their panels, columns and labels.
inline QFont Tahoma(int pixelSize, bool bold = false) {
    static const bool substituted = [] {
        LoadTahoma();
        QFont::insertSubstitutions(
            QStringLiteral("Tahoma"),
            {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans Condensed")});
        return true;
    }();
    Q_UNUSED(substituted);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Filter texts of the file dialogs, as the commands give them; the dialog shows them translated.
inline constexpr const char* PpmFilter =
    QT_TRANSLATE_NOOP("tessaro", "Post Programmable Memory (*.ppm)|*.ppm*|All files (*.*)|*.*");
inline constexpr const char* BinFilter = QT_TRANSLATE_NOOP("tessaro", "Bin files (*.bin)|*.bin;All files|(*.*)|*.*");
inline constexpr const char* SaveResourceFilter = QT_TRANSLATE_NOOP(
    "tessaro", "Graph files (*.bmp;*.gif;*.jpg;*.png;*.m3g;*.nif)|*.bmp;*.gif;*.jpg;*.png;*.m3g;*.nif;All files|(*.*)|*.*");
inline constexpr const char* ReplaceFilter = QT_TRANSLATE_NOOP(
    "tessaro", "Graph files (*.gif;*.jpg;*.png;*.m3g;*.nif)|*.gif;*.jpg;*.png;*.m3g;*.nif;All files|(*.*)|*.*");

} // namespace tessaro
