#include "base/clock.h"
#include "runner/console_and_args.h"
#include "runner/main_window.h"
#include "runner/process_setup.h"
#include "runner/quit_on_signals.h"
#include "runner/single_instance.h"
#include "runner/windows_host.h"
#include "shell/ui/app_entry.h"

#include <QApplication>

namespace {

QStringList programArguments()
{
#ifdef Q_OS_WIN
    QStringList arguments;
    for (const std::string &argument : EntryArguments())
        arguments.append(QString::fromStdString(argument));
    return arguments;
#else
    return QApplication::arguments().mid(1);
#endif
}

} // namespace

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // One copy per logon, before anything else: a later start brings the first copy's window forward and ends.
    const WindowsHost::InstanceMutex mutex;
    if (mutex.claim() == WindowsHost::InstanceMutex::Claim::anotherRunning) {
        WindowsHost::bringFirstForward();
        return 0;
    }
    ConnectConsole();
    const WindowsHost::HostCalls windows = WindowsHost::HostCalls::system();
    // Made before Qt and gone after it.
    const WindowsHost::ComApartment com(windows);
#endif
    prepareProcess();
    // The names come first: they name the folder whose libraries are read while the window system starts.
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    QApplication::setApplicationName(QStringLiteral("Bandwing"));
    QApplication::setApplicationVersion(QStringLiteral(BANDWING_VERSION));
    AppEntry::ReadAhead ahead;
    QApplication application(argc, argv);
    QuitOnSignals quitOnSignals;

    // The libraries' own guard, on every system: two copies never share them.
    QtClock clock;
    SingleInstance instance(SingleInstance::userFolder(), SingleInstance::guardedFolder(), clock);
    if (instance.claim() == SingleInstance::Claim::anotherRunning) {
        instance.askFirstToComeForward([] { QApplication::exit(0); });
        return QApplication::exec();
    }

    AppEntry entry(programArguments(), ahead);
    MainWindow window(
        [&entry](QObject *context, MainWindow::ExitAnswer answer) { entry.requestExit(context, std::move(answer)); });
    entry.fillWindow(window);
    instance.onComeForward = [&window] { window.bringForward(); };
#ifdef Q_OS_WIN
    const WindowsHost::DarkTitleBar darkTitleBar(window, windows.askDarkTitleBar);
#endif
    window.show();
    return QApplication::exec();
}
