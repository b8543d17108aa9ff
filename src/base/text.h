#pragma once

#include <QStringView>

#include <optional>

// The one reader of integers written as text (lengths, versions, numbers in payloads): ASCII digits with an
// optional leading "-", nothing else; no blanks, no "+", and a value that does not fit in 64 bits is not a number.
// Callers that accept a trimmed field or a "+" trim or strip it first.
[[nodiscard]] std::optional<qint64> parseStrictInt(QStringView text);
