#pragma once

#include <QWidget>

// The window's content until the root view exists: an empty page in the page background colour.
class EmptyPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(EmptyPage)

public:
    explicit EmptyPage(QWidget *parent = nullptr);
};
