#pragma once

#include "console/console_settings.h"

#include <QString>
#include <QWidget>

#include <optional>

class ConsoleLink;
class DeskButton;
class QLabel;
class QLineEdit;

// One labelled settings field: its label in capitals above a one-line monospaced text field.
class Field final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(Field)

public:
    // key names the field (objectName) and its label ("<key>-label").
    Field(const QString &label, const QString &key, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *edit() const { return m_edit; }
    [[nodiscard]] QString text() const;
    void setText(const QString &text);

private:
    QLineEdit *m_edit = nullptr;
};

// The link's settings as typed: desk address, port, OSC prefix, listen port and the desk's reply line, with
// "Revert" and "Apply" while they differ from the link's. What the operator types is never overwritten by a
// refresh, except the reply line when the desk reports another one.
class SettingsForm final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(SettingsForm)

public:
    // Filled from the link's settings; the note and buttons wait for the first refresh.
    explicit SettingsForm(ConsoleLink &link, QWidget *parent = nullptr);

    // The typed texts as settings: none unless both ports are whole numbers from 1 to 65535 and the reply line
    // one above 0. The host is trimmed; the prefix is taken as typed.
    [[nodiscard]] static std::optional<ConsoleSettings> typedSettings(const QString &host, const QString &port,
                                                                      const QString &prefix, const QString &listenPort,
                                                                      const QString &replyLine);
    [[nodiscard]] std::optional<ConsoleSettings> typed() const;

    // Fills every field from the link's settings.
    void revert();
    // Takes a reply line the link changed (the desk's hello reports it), then shows the note and buttons for what
    // is typed.
    void refresh();

signals:
    // Any field was edited.
    void edited();

private:
    // Every field from the link's settings, without the note and buttons.
    void fill();
    void apply();

    ConsoleLink &m_link;
    Field *m_host = nullptr;
    Field *m_port = nullptr;
    Field *m_prefix = nullptr;
    Field *m_listenPort = nullptr;
    Field *m_replyLine = nullptr;
    QLabel *m_note = nullptr;
    DeskButton *m_revert = nullptr;
    DeskButton *m_apply = nullptr;
    QWidget *m_buttons = nullptr;
    int m_knownLine = 0; // the reply line last seen in the link's settings
};
