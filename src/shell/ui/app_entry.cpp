#include "shell/ui/app_entry.h"

#include "base/clock.h"
#include "shell/ui/empty_page.h"

#include <QMainWindow>
#include <QPointer>

AppEntry::AppEntry(QStringList arguments, QObject *parent) : QObject(parent), m_arguments(std::move(arguments)) {}

void AppEntry::fillWindow(QMainWindow &window)
{
    window.setCentralWidget(new EmptyPage);
}

void AppEntry::requestExit(QObject *context, std::function<void(bool allowed)> answer)
{
    // Nothing needs saving yet, so the answer is yes.
    Clock::post(this, [guard = QPointer<QObject>(context), answer = std::move(answer)] {
        if (guard)
            answer(true);
    });
}
