/*
 * Turns typed text into an optional hour and minute and back, and keeps the last accepted value
 * beside the text on screen. Enter and loss of focus both end in commit, which parses the text and
 * calls the callback only for a changed value; setValue stores a value without calling it.
 */
#include "setlist/ui/time_field.h"

#include "theme/ui/fonts.h"

#include <QRegularExpression>

TimeField::Parsed TimeField::parse(const QString &input)
{
    const QString t = input.trimmed();
    if (t.isEmpty())
        return {true, std::nullopt};
    // The separator is optional but the minutes need two digits: 930 backtracks to hour 9, minute
    // 30, while 9:5 matches neither pattern and is refused.
    static const QRegularExpression withMinutes(QStringLiteral("^([0-9]{1,2})[:.]?([0-9]{2})$"));
    static const QRegularExpression hourOnly(QStringLiteral("^([0-9]{1,2})$"));
    int hour = 0;
    int minute = 0;
    if (const QRegularExpressionMatch m = withMinutes.match(t); m.hasMatch()) {
        hour = m.captured(1).toInt();
        minute = m.captured(2).toInt();
    } else if (const QRegularExpressionMatch h = hourOnly.match(t); h.hasMatch()) {
        hour = h.captured(1).toInt();
    } else {
        return {};
    }
    if (hour > 23 || minute > 59)
        return {};
    return {true, std::pair{hour, minute}};
}

QString TimeField::text(const Value &value)
{
    if (!value)
        return {};
    return QStringLiteral("%1:%2")
        .arg(value->first, 2, 10, QLatin1Char('0'))
        .arg(value->second, 2, 10, QLatin1Char('0'));
}

TimeField::TimeField(Value value, std::function<void(Value)> onChanged, QWidget *parent)
    : QLineEdit(text(value), parent), m_value(value), m_onChanged(std::move(onChanged))
{
    setPlaceholderText(QStringLiteral("hh:mm"));
    mono(15).applyTo(this);
    setFixedWidth(90);
    setFixedHeight(34);
    connect(this, &QLineEdit::returnPressed, this, &TimeField::commit);
}

void TimeField::setValue(const Value &value)
{
    m_value = value;
    if (!hasFocus())
        setText(text(value));
}

void TimeField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    commit();
}

void TimeField::commit()
{
    const Parsed parsed = parse(QLineEdit::text());
    if (!parsed.ok) {
        setText(text(m_value));
        return;
    }
    setText(text(parsed.value));
    if (parsed.value != m_value) {
        // Stored before the callback runs, so a callback that reads value() sees the new time, and
        // leaving the field after Enter doesn't report it twice.
        m_value = parsed.value;
        if (m_onChanged)
            m_onChanged(m_value);
    }
}
