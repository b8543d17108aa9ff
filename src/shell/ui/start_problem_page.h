#pragma once

#include <QString>
#include <QWidget>

// What the window shows when the program cannot start: the reason, and nothing else to do but close.
class StartProblemPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(StartProblemPage)

public:
    explicit StartProblemPage(const QString &problem, QWidget *parent = nullptr);
};
