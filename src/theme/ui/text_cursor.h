#pragma once

#include <QObject>

// Paints the text cursor of every focused text field in amber. Qt draws a field's cursor in its text colour and
// has no colour of its own for it, so the theme's style draws no cursor (zero width) and this filter, installed on
// the application, paints an amber one where the field's cursor is, after the field has painted itself.
class AmberTextCursor final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(AmberTextCursor)

public:
    explicit AmberTextCursor(QObject *parent = nullptr) : QObject(parent) {}

    static constexpr int width = 2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_painting = false;
};
