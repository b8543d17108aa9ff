#include "shell/ui/app_entry.h"

#include "base/clock.h"
#include "shell/app_controllers.h"
#include "shell/ui/bandwing_app.h"
#include "shell/ui/qt_platform.h"
#include "shell/ui/root_view.h"
#include "shell/ui/start_problem_page.h"

#include <QApplication>
#include <QMainWindow>

AppEntry::AppEntry(QStringList arguments, QObject *parent) : QObject(parent), m_arguments(std::move(arguments))
{
    auto platform = std::make_unique<QtPlatform>();
    auto *qtPlatform = platform.get();
    m_ownPlatform = std::move(platform);
    m_ownClock = std::make_unique<QtClock>();
    m_problem = AppControllers::startProblem(*m_ownPlatform);
    if (!m_problem)
        m_problem = qtPlatform->prefsProblem();
    if (!m_problem)
        start(*m_ownPlatform, *m_ownClock, {});
}

AppEntry::AppEntry(QStringList arguments, Platform &platform, Clock &clock, NewVersionCheck::Fetch fetch,
                   QObject *parent)
    : QObject(parent), m_arguments(std::move(arguments))
{
    m_problem = AppControllers::startProblem(platform);
    if (!m_problem)
        start(platform, clock, std::move(fetch));
}

AppEntry::~AppEntry()
{
    // A window that still shows the root view must not outlive the controllers it uses.
    delete m_root.data();
    m_controllers.reset();
}

void AppEntry::start(Platform &platform, Clock &clock, NewVersionCheck::Fetch fetch)
{
    m_controllers = std::make_unique<AppControllers>(platform, clock, std::move(fetch));
}

void AppEntry::fillWindow(QMainWindow &window)
{
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
        BandwingApp::applyTo(*application);
    if (m_problem) {
        window.setCentralWidget(new StartProblemPage(*m_problem));
        return;
    }
    const AppControllers &c = *m_controllers;
    RootView *root =
        BandwingApp(c.link(), c.deskSync(), c.store(), c.songEdits(), c.newVersionCheck(), c.platform()).makeHome();
    window.setCentralWidget(root);
    m_root = root;
}

void AppEntry::requestExit(QObject *context, std::function<void(bool allowed)> answer)
{
    if (m_root)
        m_root->exitRequested();
    Clock::post(this, [guard = QPointer<QObject>(context), answer = std::move(answer)] {
        if (guard)
            answer(true);
    });
}

RootView *AppEntry::rootView() const
{
    return m_root.data();
}
