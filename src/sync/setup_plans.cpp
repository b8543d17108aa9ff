/*
 * Fetches the desk plugin's setup plan over a transfer of its own and puts the user's confirmation
 * in front of linking. fetch() sets m_busy, opens the transfer, claims the desk sync's refusal
 * callback and sends the command with the transfer's port; finishFetch() undoes this before the
 * result is delivered. confirmFirstLink() and linkAfterPlan() both build on fetch(): a result that
 * asks goes to the confirm callback, another goes straight on. Answers are posted, so a caller
 * isn't called back from within its own call.
 */
#include "sync/setup_plans.h"

#include "base/clock.h"
#include "base/owned_callback.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "desk/library_transfer.h"
#include "desk/plugin_gates.h"
#include "sync/desk_setup_sync.h"

#include <QPointer>

#include <memory>

namespace {

// Hands a value to the caller after the current task, unless its context is gone by then.
template <typename T>
void answerLater(const QPointer<QObject> &context, const std::function<void(T)> &fn, T value)
{
    // The lambda holds copies of both, so the result outlives the frame it came from even where T
    // is a reference.
    if (context && fn)
        Clock::post(context.data(), [fn, value] { fn(value); });
}

// The user's answer counts once, however often a confirmation calls back.
SetupPlans::Answer once(SetupPlans::Answer fn)
{
    // The flag is shared because copies of the returned function are separate objects; with a
    // plain bool each copy could answer once. It is set before fn runs, so a call from inside fn
    // is ignored too.
    auto answered = std::make_shared<bool>(false);
    return [answered, fn = std::move(fn)](bool yes) {
        if (*answered)
            return;
        *answered = true;
        fn(yes);
    };
}

const QString setupPlanName = QStringLiteral("the setup plan");

// What the transfer gave; a failure says why in the result, as the question shows it.
SetupPlanResult resultOf(const LibraryTransfer::Result &bytes, const std::optional<TransferFailure> &failure)
{
    // Bytes that arrived but don't give a whole length-prefixed body count as a failure, described
    // from the bytes themselves.
    const std::optional<QByteArray> body = bytes ? DeskSetupSync::lengthPrefixed(*bytes) : std::nullopt;
    if (body)
        return {SetupPlanOutcome::plan, SetupPlan::parse(QString::fromUtf8(*body))};
    const TransferFailure why = bytes ? TransferFailure::ofUnreadBytes(*bytes) : failure.value_or(TransferFailure{});
    return {SetupPlanOutcome::silent, std::nullopt, why.fromDesk(setupPlanName)};
}

} // namespace

SetupPlans::SetupPlans(DeskSync &deskSync, QObject *parent) : Observable(parent), m_deskSync(deskSync)
{}

SetupPlans::~SetupPlans()
{
    if (m_busy) {
        m_deskSync.setPlanFetchPending(false);
        clearOwned(m_deskSync.onSetupPlanRefused, this);
    }
}

PluginCommand SetupPlans::command(const QString &showfileID, quint16 port)
{
    return DeskSync::editCommandFor({showfileID}, QStringLiteral("setupplan,%1").arg(port));
}

bool SetupPlans::canAsk() const
{
    const ConsoleLink &link = m_deskSync.link();
    return !m_busy && !link.paused() && link.sender() && !m_deskSync.inShowMode()
        && m_deskSync.pluginAtLeast(QString::fromLatin1(PluginGates::duplicate));
}

void SetupPlans::fetch(const QString &showfileID, QObject *context, std::function<void(const SetupPlanResult &)> done)
{
    const QPointer<QObject> caller(context);
    const auto deliver = [caller, done = std::move(done)](const SetupPlanResult &result) {
        answerLater<const SetupPlanResult &>(caller, done, result);
    };
    if (!canAsk()) {
        // The default result is noPlan, for which asks() is false, so nothing is put to the user.
        deliver({});
        return;
    }
    m_busy = true;
    notifyListeners();

    ConsoleLink &link = m_deskSync.link();
    m_transfer = LibraryTransfer::receive(LibraryTransfer::deskAccessOf(link), transferTimeoutMs);
    if (!m_transfer) {
        finishFetch();
        deliver({});
        return;
    }
    m_refused = false;
    // The flag and the callback are in place before the command goes out, so a refusal finds them.
    m_deskSync.setPlanFetchPending(true);
    // A plugin without the request answers with an error instead of connecting; the transfer need not wait.
    installOwned(m_deskSync.onSetupPlanRefused, this, [this] {
        m_refused = true;
        if (m_transfer)
            m_transfer->cancel();
    });
    if (!link.sendCommand(command(showfileID, m_transfer->port()))) {
        finishFetch();
        deliver({});
        return;
    }
    m_transfer->result(this, [this, deliver](const LibraryTransfer::Result &bytes) {
        // finishFetch() clears m_refused and destroys the transfer, so both are read before it. A
        // refusal counts as noPlan and notes no problem.
        const bool refused = m_refused;
        const SetupPlanResult result = refused ? SetupPlanResult{} : resultOf(bytes, m_transfer->failure());
        finishFetch();
        if (result.failure)
            m_deskSync.link().noteProblem(*result.failure);
        deliver(result);
    });
}

void SetupPlans::finishFetch()
{
    m_transfer.reset();
    m_refused = false;
    m_deskSync.setPlanFetchPending(false);
    clearOwned(m_deskSync.onSetupPlanRefused, this);
    // Cleared before the listeners hear, so one that reads busy() finds it false.
    m_busy = false;
    notifyListeners();
}

void SetupPlans::confirmFirstLink(const QString &showfileID, Confirm confirm, QObject *context, Answer done)
{
    const QPointer<QObject> caller(context);
    fetch(showfileID, this,
          [caller, confirm = std::move(confirm), done = std::move(done)](const SetupPlanResult &result) {
              if (!result.asks()) {
                  answerLater(caller, done, true);
                  return;
              }
              // Without a way to ask, the answer to an open question is no.
              if (!confirm) {
                  answerLater(caller, done, false);
                  return;
              }
              confirm(result, once([caller, done](bool yes) { answerLater(caller, done, yes); }));
          });
}

void SetupPlans::linkAfterPlan(const QString &showfileID, Confirm confirm, std::function<void()> link, QObject *context,
                               Answer done)
{
    const QPointer<QObject> caller(context);
    // While busy, fetch() would answer noPlan, which asks nothing, and the link would go ahead
    // without its plan being seen.
    if (m_busy) {
        answerLater(caller, done, false);
        return;
    }
    const QPointer<SetupPlans> self(this);
    // Links only while the desk can still take it: the desk may have moved on while the user read the plan.
    const auto linkNow = [self, showfileID, link = std::move(link), caller, done] {
        // With the caller gone, answerLater() does nothing; with just this object gone, the caller
        // hears false.
        if (!self || !caller) {
            answerLater(caller, done, false);
            return;
        }
        const DeskSync &sync = self->m_deskSync;
        const std::optional<QString> current = sync.showfileLibraryID();
        // A desk whose showfile isn't known passes; a known one has to be the one the plan was
        // fetched for.
        if (sync.link().paused() || sync.inShowMode() || (current && *current != showfileID)) {
            answerLater(caller, done, false);
            return;
        }
        if (link)
            link();
        answerLater(caller, done, true);
    };
    fetch(showfileID, this,
          [caller, confirm = std::move(confirm), linkNow, done = std::move(done)](const SetupPlanResult &result) {
              if (!result.asks()) {
                  linkNow();
                  return;
              }
              if (!confirm) {
                  answerLater(caller, done, false);
                  return;
              }
              confirm(result, once([linkNow, caller, done](bool yes) {
                          if (yes)
                              linkNow();
                          else
                              answerLater(caller, done, false);
                      }));
          });
}
