#pragma once

#include <QObject>

// What the theme adds to every text field as it paints, installed on the application as an event filter:
// - The cursor of the focused field, in amber. Qt draws a field's cursor in its text colour and has no colour of
//   its own for it, so the theme's style draws no cursor (zero width) and this filter paints an amber one at the
//   insertion point, after the field has painted itself.
// - The start of a one-line field's text while the field is not being typed in. A line edit keeps its cursor in
//   view, and its cursor stays at the end after typing or after its text was set, so a long text would show its
//   end, cut at the left; the filter moves the cursor of such a field to the start before it paints.
class TextFieldLook final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TextFieldLook)

public:
    explicit TextFieldLook(QObject *parent = nullptr) : QObject(parent) {}

    static constexpr int cursorWidth = 2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_painting = false;
};
