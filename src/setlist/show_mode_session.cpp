/*
 * Ties one runner to the desk sync: open() replaces the last runner and routes song starts to the
 * new one, end() stops that and turns LIVE off, and close() also frees the runner.
 */
#include "setlist/show_mode_session.h"

#include "base/owned_callback.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"

ShowModeSession::ShowModeSession(DeskSync &deskSync, std::function<void(const ShowPtr &)> showChanged,
                                 ShowRunner::GoProblem goProblem)
    : m_deskSync(deskSync), m_showChanged(std::move(showChanged)), m_goProblem(std::move(goProblem))
{}

ShowModeSession::~ShowModeSession()
{
    close();
}

ShowRunner &ShowModeSession::open(ShowPtr show)
{
    close();
    m_runner = std::make_unique<ShowRunner>(
        show, m_deskSync.link(),
        [this, show] {
            if (m_showChanged)
                m_showChanged(show);
        },
        m_goProblem);
    m_open = true;
    m_deskSync.setInShowMode(true);
    installOwned(m_deskSync.onSongStarted, this,
                 [runner = QPointer<ShowRunner>(m_runner.get())](const QString &uid, const QDateTime &at) {
                     // Null once the runner is gone, so a late report is dropped.
                     if (runner)
                         runner->deskStarted(uid, at);
                 });
    return *m_runner;
}

void ShowModeSession::end()
{
    if (!m_open)
        return;
    // Cleared before the calls below, so an end() reached from inside them returns at once.
    m_open = false;
    m_deskSync.setInShowMode(false);
    clearOwned(m_deskSync.onSongStarted, this);
    // LIVE goes off while the runner still stands, so no fire answer can reach a show that is no longer played.
    m_deskSync.link().stopLive(QStringLiteral("left Show Mode"));
}

void ShowModeSession::close()
{
    end();
    // The runner's destructor reports a change still due, so m_showChanged may run here.
    m_runner.reset();
}
