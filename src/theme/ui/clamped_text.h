#pragma once

#include <QFont>
#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>

class QPaintEvent;

// One line of a wrapped text: where it starts in the text and how many characters it takes.
struct WrappedLine {
    qsizetype start = 0;
    qsizetype length = 0;
};
// The lines one paragraph of plain text breaks into at the width: at word boundaries, a word too long for a line
// broken anywhere. With a limit (0: none) no more lines than it are laid out, so a long text costs only what is
// shown; the caller reads the rest of the text from the last line's start. Empty text has no line.
[[nodiscard]] QList<WrappedLine> wrappedLines(const QString &text, const QFont &font, int width, int limit = 0);

// The lines of plain text laid out at the width: wrapped at word boundaries, a word too long for a line broken,
// so the text never asks for more width; with a line limit (0: none) the last line takes the rest of the text and
// ends in an ellipsis when it goes on.
[[nodiscard]] QStringList clampedLines(const QString &text, const QFont &font, int width, int maxLines);
// The same, but when the text needs more than maxLines lines, the first place of `part` in it (a song's name in a
// reason) gives way: it is cut short with an ellipsis, so the words around it, which carry the point, show whole.
// Only when they alone take more than maxLines lines is the end cut instead.
[[nodiscard]] QStringList clampedLinesShortening(const QString &text, const QString &part, const QFont &font, int width,
                                                 int maxLines);

// Plain text drawn as clampedLines gives it: at most maxLines lines (0: every line), the last one cut with an
// ellipsis when the text goes on; each line placed across as the alignment says. Its height follows its width. Where
// the operator must be able to read the rest (a dialog's title), setToolTipWhenCut puts the whole text in the tooltip
// while it is cut.
class ClampedText final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY(ClampedText)

public:
    explicit ClampedText(int maxLines = 0, QWidget *parent = nullptr);

    void setToolTipWhenCut(bool on);
    void setMaxLines(int maxLines);
    [[nodiscard]] int maxLines() const { return m_maxLines; }
    // The piece of the text that gives way when it needs more lines than it may take (clampedLinesShortening).
    void setShortening(const QString &part);

    // The lines shown at the given width, the last one elided when the text was cut.
    [[nodiscard]] QStringList linesAt(int width) const;
    // The lines shown now.
    [[nodiscard]] QStringList shownLines() const { return linesAt(contentsRect().width()); }
    // Whether the lines shown now leave some of the text out.
    [[nodiscard]] bool isCut() const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateToolTip();

    int m_maxLines;
    bool m_toolTipWhenCut = false;
    QString m_shortening;
};
