#include "base/clock.h"
#include "runner/main_window.h"
#include "runner/process_setup.h"
#include "runner/quit_on_signals.h"
#include "runner/single_instance.h"
#include "shell/ui/app_entry.h"

#include <QApplication>

int main(int argc, char **argv)
{
    prepareProcess();
    // The names come first: they name the folder whose libraries are read while the window system starts.
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    QApplication::setApplicationName(QStringLiteral("Bandwing"));
    QApplication::setApplicationVersion(QStringLiteral(BANDWING_VERSION));
    AppEntry::ReadAhead ahead;
    QApplication application(argc, argv);
    QuitOnSignals quitOnSignals;

    QtClock clock;
    SingleInstance instance(SingleInstance::userFolder(), SingleInstance::guardedFolder(), clock);
    if (instance.claim() == SingleInstance::Claim::anotherRunning) {
        instance.askFirstToComeForward([] { QApplication::exit(0); });
        return QApplication::exec();
    }

    AppEntry entry(QApplication::arguments().mid(1), ahead);
    MainWindow window(
        [&entry](QObject *context, MainWindow::ExitAnswer answer) { entry.requestExit(context, std::move(answer)); });
    entry.fillWindow(window);
    instance.onComeForward = [&window] { window.bringForward(); };
    window.show();
    return QApplication::exec();
}
