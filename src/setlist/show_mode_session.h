#pragma once

#include "library/show.h"
#include "setlist/show_runner.h"

#include <QObject>

#include <functional>
#include <memory>

class DeskSync;

// Show Mode over one show at a time, for the whole run. Opening it makes the show's runner, tells the desk sync
// that Show Mode is on and hands the songs the desk reports started to the runner. Ending it turns Show Mode off
// and LIVE off while the runner still stands, so no fire answer can reach a show that is no longer played; the
// runner stays readable for a screen still showing it until Show Mode is closed or opened again. It ends at the
// latest when it goes itself, so this never hangs on when a screen is destroyed.
class ShowModeSession final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShowModeSession)

public:
    // showChanged reports each change the runner makes to the show (as a change from the desk); a text from
    // goProblem blocks GO while LIVE.
    ShowModeSession(DeskSync &deskSync, std::function<void(const ShowPtr &)> showChanged,
                    ShowRunner::GoProblem goProblem);
    ~ShowModeSession() override;

    // Ends and closes any Show Mode still open, then opens it over the show.
    ShowRunner &open(ShowPtr show);
    // Show Mode off on the desk sync, its song reports no longer taken, LIVE off. Nothing when not open.
    void end();
    // Ends, and lets the runner go.
    void close();

    [[nodiscard]] bool isOpen() const { return m_open; }
    // The runner of the show opened last, until it is closed; none before.
    [[nodiscard]] ShowRunner *runner() const { return m_runner.get(); }
    [[nodiscard]] DeskSync &deskSync() const { return m_deskSync; }

private:
    DeskSync &m_deskSync;
    std::function<void(const ShowPtr &)> m_showChanged;
    ShowRunner::GoProblem m_goProblem;
    std::unique_ptr<ShowRunner> m_runner;
    bool m_open = false;
};
