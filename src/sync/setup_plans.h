#pragma once

#include "base/observable.h"
#include "console/plugin_command.h"
#include "sync/setup_plan_format.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DeskSync;
class LibraryTransfer;

// Asks the desk plugin, before a showfile is linked for the first time, what linking would make on the desk and
// which places are in use, and lets the user confirm. One fetch runs at a time; listeners hear when it starts and
// when it ends.
//
// Results and answers are callbacks guarded by the caller's context and always come after the call returns.
class SetupPlans final : public Observable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SetupPlans)

public:
    static constexpr int transferTimeoutMs = 10'000;

    using Answer = std::function<void(bool)>;
    // Shows the result to the user and answers, later, whether to link.
    using Confirm = std::function<void(const SetupPlanResult &result, Answer answer)>;

    explicit SetupPlans(DeskSync &deskSync, QObject *parent = nullptr);
    // Gives back the desk sync's refusal slot when a fetch still runs.
    ~SetupPlans() override;

    [[nodiscard]] bool busy() const { return m_busy; }

    // Never fails: what could not be asked is noPlan, what was asked and not answered whole is silent.
    void fetch(const QString &showfileID, QObject *context, std::function<void(const SetupPlanResult &)> done);
    [[nodiscard]] static PluginCommand command(const QString &showfileID, quint16 port);

    // Whether to link: what confirm answers when the plan asks for a decision, else true.
    void confirmFirstLink(const QString &showfileID, Confirm confirm, QObject *context, Answer done);
    // Fetches the plan, confirms when it asks, and runs link while the desk still runs that showfile and can take
    // changes; answers whether it linked.
    void linkAfterPlan(const QString &showfileID, Confirm confirm, std::function<void()> link, QObject *context,
                       Answer done);

private:
    // Ends the running fetch on every path: gives back the desk sync's flag and slot and clears busy.
    void finishFetch();
    [[nodiscard]] bool canAsk() const;

    DeskSync &m_deskSync;
    bool m_busy = false;
    bool m_refused = false;
    std::unique_ptr<LibraryTransfer> m_transfer; // of the running fetch
};
