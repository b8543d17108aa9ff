#pragma once

#include "base/observable.h"

#include <QString>

// The Song Library's search text, shared by the toolbar's search field and the Song Library page. The root view
// owns it; both screens read it and set it, and hear every change through changed().
class SearchText final : public Observable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchText)

public:
    explicit SearchText(QObject *parent = nullptr) : Observable(parent) {}

    [[nodiscard]] const QString &text() const { return m_text; }
    // Notifies only when the text changes.
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        notifyListeners();
    }

private:
    QString m_text;
};
