#pragma once

#include "base/json.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

// Where the desk is and how it answers: its host and OSC input port, its OSC prefix, the UDP port this
// application listens on, and the desk's OSC output line that sends to this application.
struct ConsoleSettings {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8000;
    QString prefix = QStringLiteral("gma3");
    int listenPort = 9000;
    int replyLine = 2;

    // The same settings with the given fields replaced.
    struct Changes {
        std::optional<QString> host;
        std::optional<int> port;
        std::optional<QString> prefix;
        std::optional<int> listenPort;
        std::optional<int> replyLine;
    };
    [[nodiscard]] ConsoleSettings copyWith(const Changes &changes) const;

    // "host", "port", "prefix", "listenPort", "replyLine", in this order.
    [[nodiscard]] JsonObject toJson() const;
    // A key that is absent or null takes its default alone; a value of the wrong type fails the whole read.
    [[nodiscard]] static std::optional<ConsoleSettings> fromJson(const JsonObject &json);
    // The text kept in the preferences, and its reading: none unless it is a JSON object read by fromJson.
    [[nodiscard]] QString toText() const;
    [[nodiscard]] static std::optional<ConsoleSettings> fromText(const QString &text);

    // "/" + the prefix without the slashes and blanks around it + "/cmd"; "/cmd" when nothing is left.
    [[nodiscard]] QString commandAddress() const;

    friend bool operator==(const ConsoleSettings &, const ConsoleSettings &) = default;
};

size_t qHash(const ConsoleSettings &settings, size_t seed = 0) noexcept;
