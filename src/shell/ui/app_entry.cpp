#include "shell/ui/app_entry.h"

#include "base/clock.h"
#include "base/memory.h"
#include "library/library_store.h"
#include "shell/app_controllers.h"
#include "shell/ui/bandwing_app.h"
#include "shell/ui/qt_platform.h"
#include "shell/ui/root_view.h"
#include "shell/ui/start_problem_page.h"
#include "sync/library_store_wiring.h"
#include "theme/ui/dialog_service.h"

#include <QApplication>
#include <QVBoxLayout>

#ifdef BANDWING_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

AppEntry::ReadAhead::ReadAhead()
    : m_clock(std::make_unique<QtClock>()),
      m_libraries(std::make_unique<LibraryPrefetch>(QtPlatform::standardSupportFolder(), *m_clock))
{
#ifdef BANDWING_FONTCONFIG
    // Reading the font configuration is most of what the first font asked for costs; the library Qt draws text
    // with reads it once for the process, whichever thread asks first.
    m_fonts = std::thread([] {
        FcInit();
        giveBackFreedMemoryHere();
    });
#endif
}

AppEntry::ReadAhead::~ReadAhead()
{
    waitForFonts();
}

void AppEntry::ReadAhead::waitForFonts()
{
    if (m_fonts.joinable())
        m_fonts.join();
}

AppEntry::AppEntry(QStringList arguments, QObject *parent) : AppEntry(std::move(arguments), nullptr, parent)
{}

AppEntry::AppEntry(QStringList arguments, ReadAhead &ahead, QObject *parent)
    : AppEntry(std::move(arguments), &ahead, parent)
{}

AppEntry::AppEntry(QStringList arguments, ReadAhead *ahead, QObject *parent)
    : QObject(parent), m_arguments(std::move(arguments)), m_ahead(ahead)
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
    AppControllers::MakeStore readAhead;
    if (m_ahead) {
        readAhead = [this, &platform, &clock](ConsoleLink &link) {
            return LibraryStore::load(platform.appSupportFolder(), clock, consoleHooksOf(link), largestLibraryFile,
                                      m_ahead->m_libraries.get());
        };
    }
    m_controllers = std::make_unique<AppControllers>(platform, clock, std::move(fetch), readAhead);
}

void AppEntry::fillWindow(QWidget &window)
{
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (m_ahead)
            m_ahead->waitForFonts();
        BandwingApp::applyTo(*application);
        // The window was made before the theme, and a window keeps the font and colours it was made with: it
        // takes the theme's now, while it is still empty, so that everything it will hold inherits them.
        window.setFont(QFont());
        window.setPalette(QPalette());
    }
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_problem) {
        layout->addWidget(new StartProblemPage(*m_problem));
        return;
    }
    // Made in the window it fills, so placing it there moves nothing and styles nothing again.
    RootView *root = BandwingApp(*m_controllers).makeHome(&window);
    layout->addWidget(root);
    m_root = root;
}

void AppEntry::requestExit(QObject *context, std::function<void(bool allowed)> answer)
{
    if (m_root) {
        m_root->exitRequested();
        // A library the disk would not take (full, or read-only) has its latest changes in memory only: quitting
        // would lose them, so the operator decides, and can make room and close again.
        if (const std::vector<LibraryPtr> unsaved = m_controllers->store().unsavedLibraries(); !unsaved.empty()) {
            QStringList names;
            for (const LibraryPtr &library : unsaved)
                names << QStringLiteral("“%1”").arg(library->name);
            DialogService::of(m_root.data())
                .confirm(QStringLiteral("Some changes aren't saved"),
                         QStringLiteral("Couldn't save %1 (the Console screen says why). If you quit now, the latest "
                                        "changes are lost.")
                             .arg(names.join(QStringLiteral(" and "))),
                         QStringLiteral("Quit anyway"), ButtonKind::destructive, context, std::move(answer));
            return;
        }
    }
    Clock::post(this, [guard = QPointer<QObject>(context), answer = std::move(answer)] {
        if (guard)
            answer(true);
    });
}

RootView *AppEntry::rootView() const
{
    return m_root.data();
}
