#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The one reader of integers written as text (lengths, versions, numbers in payloads): ASCII digits with an
// optional leading "-", nothing else; no blanks, no "+", and a value that does not fit in 64 bits is not a number.
// Callers that accept a trimmed field or a "+" trim or strip it first.
[[nodiscard]] std::optional<qint64> parseStrictInt(QStringView text);

// The text with every lone surrogate half replaced by U+FFFD, unit for unit, so positions stay the same. A regular
// expression refuses to match a text that is not valid UTF-16; match this copy, then cut the original.
[[nodiscard]] QString withLoneSurrogatesReplaced(QString text);

// The text cut to at most shown characters and an ellipsis, never inside a surrogate pair; shown is at least 2.
[[nodiscard]] QString shortened(const QString &text, qsizetype shown);

// The same text: the same data (a text shared since it was last seen, told without looking at its characters), or
// equal characters.
[[nodiscard]] inline bool sameText(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}
