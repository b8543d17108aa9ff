#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes the bytes to the path with ".saving" appended, flushes them to the disk, moves that file over the path
// and flushes the folder, so the file there is always the old one or the new one, whole, even after a power loss.
// On failure the ".saving" file is removed and the file at the path is left as it was. Answers the problem, none
// when the file was written. Every file the app keeps is written this way.
[[nodiscard]] std::optional<QString> writeBySaving(const QString &path, const QByteArray &bytes);
// The same without waiting for the disk, for a file whose loss at a power cut costs nothing but a little work
// later: the file there is the old one or the new one, whole, as long as the system keeps running.
[[nodiscard]] std::optional<QString> writeBySavingUnflushed(const QString &path, const QByteArray &bytes);

// No file of the app's own is larger; anything larger is not one of them.
inline constexpr qint64 largestReadFile = 256LL * 1024 * 1024;

// The bytes of a regular file (after following links), or none when it cannot be read, is something else (a
// device, a pipe, a folder) or is larger than limit; problem (when given) receives why. Never blocks on a pipe.
[[nodiscard]] std::optional<QByteArray> readWhole(const QString &path, QString *problem = nullptr,
                                                  qint64 limit = largestReadFile);
