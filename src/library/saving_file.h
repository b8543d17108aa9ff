#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes the bytes to the path with ".saving" appended, flushes them to the disk and moves that file over the
// path, so the file there is always the old one or the new one, whole. On failure the ".saving" file is removed
// and the file at the path is left as it was. Answers the problem, none when the file was written.
[[nodiscard]] std::optional<QString> writeBySaving(const QString &path, const QByteArray &bytes);

// Writes the file in place (backups and the small settings files). Answers the problem, none on success.
[[nodiscard]] std::optional<QString> writeInPlace(const QString &path, const QByteArray &bytes);

// The file's bytes, or none when it cannot be read; problem (when given) receives why.
[[nodiscard]] std::optional<QByteArray> readWhole(const QString &path, QString *problem = nullptr);
