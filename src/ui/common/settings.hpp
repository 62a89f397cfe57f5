#pragma once
// Small files of settings kept between runs (INI, as QSettings writes them). Such a file is read only when it
// is a regular file of a sane size, so that whatever stands at its path (a named pipe, a device, a folder, a
// huge file) can neither hang nor slow the start: the defaults hold instead. It is written whole or not at all.
#include <QString>
#include <QVariantMap>

namespace tessaro {

// A settings file larger than this is taken for something else and ignored.
inline constexpr qint64 MaxSettingsBytes = qint64{1} << 20;

// The values the settings file at path holds, keyed as QSettings keys them ("Group/Key"). Empty when there is no
// such file, or it is no regular file, is larger than MaxSettingsBytes or cannot be read. Never blocks.
QVariantMap ReadSettings(const QString& path);

// Sets the given values in the settings file at path, keeping the others it holds (the folder is made when
// missing): a temporary file beside it, then renamed over it. False, and the file as it was, when it cannot be
// written (no room, no permission, a folder or named pipe at the path).
bool WriteSettings(const QString& path, const QVariantMap& values);

// Where the main window keeps its size and place: window.ini in the per-user configuration folder.
QString WindowSettingsFile();

} // namespace tessaro
