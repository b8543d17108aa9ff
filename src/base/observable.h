#pragma once

#include <QObject>

// A controller that screens watch: it calls notifyListeners() after each change, and only it can emit changed().
class Observable : public QObject {
    Q_OBJECT
public:
    explicit Observable(QObject *parent = nullptr) : QObject(parent) {}

    void notifyListeners() { emit changed(QPrivateSignal()); }

signals:
    void changed(QPrivateSignal);
};
