#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

// A part of the window whose screen is not built yet: an empty area in the page background colour, showing its
// name in grey when it has one.
class EmptyPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(EmptyPage)

public:
    explicit EmptyPage(const QString &name = {}, const QString &objectName = QStringLiteral("empty-page"),
                       QWidget *parent = nullptr);

    void setColour(const QColor &colour);

private:
    QLabel *m_name = nullptr;
};
