/*
 * Reads and writes small INI settings files through the core's file layer, using QSettings only to
 * parse and to format the bytes. ReadSettings takes at most MaxSettingsBytes from a regular file
 * and parses them in a throwaway folder. WriteSettings merges the new values over those the file
 * already holds, formats the whole map the same way and writes it through WriteFileAtomic. A
 * TFailure from the core turns into empty values or false, not an exception.
 */
#include "ui/common/settings.hpp"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/io/errors.hpp"
#include "core/io/files.hpp"

namespace tessaro {
namespace {

// QFile::encodeName gives the path in the local file-system encoding, which is the form the core's
// std::string paths take.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// QSettings reads and writes only named files: the bytes pass through a private folder of the system's
// temporary area, which nobody else can put a pipe into.
QVariantMap ParseSettings(const QByteArray& bytes) {
    QVariantMap values;
    const QTemporaryDir dir;
    // With no temporary folder, or a short write, the settings read as empty and the defaults
    // hold.
    if (!dir.isValid()) return values;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return values;
    out.close();
    const QSettings settings(file, QSettings::IniFormat);
    // The QTemporaryDir removes the copy and its folder when it goes out of scope on return.
    for (const QString& key : settings.allKeys()) values.insert(key, settings.value(key));
    return values;
}

QByteArray SettingsText(const QVariantMap& values) {
    const QTemporaryDir dir;
    if (!dir.isValid()) return {};
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    {
        QSettings settings(file, QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it) settings.setValue(it.key(), it.value());
        settings.sync();
        if (settings.status() != QSettings::NoError) return {};
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    return in.readAll();
}

} // namespace

QVariantMap ReadSettings(const QString& path) {
    if (path.isEmpty()) return {};
    QByteArray bytes;
    try {
        // Opened without waiting (a pipe with no writer is refused) and refused unless it is a regular file.
        TInputFile input(LocalPath(path));
        // The size is checked first, so an oversized file is refused without being read.
        if (input.Size() > static_cast<uint64_t>(MaxSettingsBytes)) return {};
        const TBytes head = input.ReadHead(static_cast<size_t>(MaxSettingsBytes) + 1);
        if (head.size() > static_cast<size_t>(MaxSettingsBytes)) return {}; // it grew meanwhile
        bytes = QByteArray(reinterpret_cast<const char*>(head.data()), static_cast<qsizetype>(head.size()));
    } catch (const TFailure&) {
        return {};
    }
    return ParseSettings(bytes);
}

bool WriteSettings(const QString& path, const QVariantMap& values) {
    if (path.isEmpty()) return false;
    // The existing values are read first so that keys the caller does not name survive. A file
    // that cannot be read adds nothing to the merge.
    QVariantMap all = ReadSettings(path);
    for (auto it = values.begin(); it != values.end(); ++it) all.insert(it.key(), it.value());
    const QByteArray text = SettingsText(all);
    // Empty text means the formatting failed; nothing is written and the file stays as it was.
    if (text.isEmpty()) return false;
    try {
        const std::string target = LocalPath(path);
        MakeFolders(FolderOf(target));
        WriteFileAtomic(target, TByteView(reinterpret_cast<const uint8_t*>(text.constData()),
                                          static_cast<size_t>(text.size())));
    } catch (const TFailure&) {
        return false;
    }
    return true;
}

QString WindowSettingsFile() {
    // AppConfigLocation depends on the organization and application names set on the application.
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/window.ini");
}

} // namespace tessaro
