#pragma once

#include <QLineEdit>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// An hh:mm entry. A commit (Enter or leaving the field) that parses rewrites the text in its own form and reports a
// new value; one that doesn't parse puts the last good text back, without a message.
class TimeField final : public QLineEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TimeField)

public:
    using Value = std::optional<std::pair<int, int>>; // (hour, minute), none for no time

    // A value, none for an empty text, or no result at all for a text that is "not a time".
    struct Parsed {
        bool ok = false;
        Value value;
    };
    [[nodiscard]] static Parsed parse(const QString &text);
    [[nodiscard]] static QString text(const Value &value);

    TimeField(Value value, std::function<void(Value)> onChanged, QWidget *parent = nullptr);

    [[nodiscard]] const Value &value() const { return m_value; }
    // A value from outside (undo, the desk): the text follows it unless the field has the focus.
    void setValue(const Value &value);

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void commit();

    Value m_value;
    std::function<void(Value)> m_onChanged;
};
