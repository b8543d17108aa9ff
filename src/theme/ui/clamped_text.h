#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

class QPaintEvent;

// Plain text for the Show Mode stage: it wraps at word boundaries within the width it is given and breaks a word
// too long for a line, so it never asks for more width; with a line limit, the last line ends in an ellipsis when
// the text goes on. Its height follows its width.
class StageText final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY(StageText)

public:
    // maxLines 0: every line shows.
    explicit StageText(int maxLines = 0, QWidget *parent = nullptr);

    // The lines shown at the given width, the last one elided when the text was cut.
    [[nodiscard]] QStringList linesAt(int width) const;
    // The lines shown now.
    [[nodiscard]] QStringList shownLines() const { return linesAt(contentsRect().width()); }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_maxLines;
};
