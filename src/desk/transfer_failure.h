#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Why a transfer with the desk gave nothing, so the screen that waited on it and the activity log can both say it
// in the same words.
struct TransferFailure {
    enum class Kind {
        timedOut,   // the time limit passed with nothing refused
        refused,    // connections came that were closed as not the desk's, and the desk's never did
        cutShort,   // the connection ended, or broke, before the whole payload was through
        empty,      // the desk connected and closed without sending anything
        tooLarge,   // the desk sent more than a transfer takes
        unreadable, // bytes came, but not in the form asked for
    };
    Kind kind = Kind::timedOut;
    // refused: who, in order, each once ("another user of this computer", "127.0.0.2, which isn't the desk").
    QStringList refusedFrom;
    // timedOut: the limit, and whether the desk had connected before it passed.
    int limitSeconds = 0;
    bool deskConnected = false;

    // What happened to a payload the desk was to send, named as "the setup plan": one sentence.
    [[nodiscard]] QString fromDesk(const QString &what) const;
    // What happened to a payload the desk was to collect, named as "the conversion": one sentence.
    [[nodiscard]] QString toDesk(const QString &what) const;

    // What the bytes of a finished transfer that failed to read in their framing come to: cut short when their
    // first line states more bytes than follow it (the last tab-separated field, so it serves both framings),
    // empty when there are none at all, else unreadable.
    [[nodiscard]] static TransferFailure ofUnreadBytes(const QByteArray &bytes);

    friend bool operator==(const TransferFailure &, const TransferFailure &) = default;
};
