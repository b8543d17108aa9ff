#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>

// The chip that follows the pointer while songs are dragged: the song's name, or "<n> songs" for several, in
// 13 pt semi-bold on the neutral fill with a 1 px amber outline and 6 px corners. For a drag:
//
//   drag->setPixmap(DragLabel::pixmap(text));
//   drag->setHotSpot(DragLabel::hotSpot());   // drawn 12 px right of and 8 px below the pointer
class DragLabel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(DragLabel)

public:
    explicit DragLabel(const QString &text, QWidget *parent = nullptr);

    // The text for a drag of count songs: the one song's name, or "<n> songs".
    [[nodiscard]] static QString textFor(int count, const QString &firstName);
    // The chip on a transparent background, at the given device pixel ratio.
    [[nodiscard]] static QPixmap pixmap(const QString &text, qreal devicePixelRatio = 1.0);
    [[nodiscard]] static QPoint hotSpot() { return {-12, -8}; }

    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};
