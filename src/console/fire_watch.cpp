#include "console/fire_watch.h"

#include "osc/osc_message.h"

#include <algorithm>

namespace {
constexpr qint64 fireAnswerMs = 5000;
} // namespace

FireWatch::FireWatch(Clock &clock, QObject &context, std::function<void()> unanswered)
    : m_clock(clock), m_context(context), m_unanswered(std::move(unanswered))
{}

void FireWatch::expect(const std::optional<QString> &uid)
{
    m_pending.append(Pending{m_clock.monotonicMs(), uid});
    schedule();
}

void FireWatch::clear()
{
    m_pending.clear();
    m_timer.cancel();
}

void FireWatch::schedule()
{
    if (m_pending.isEmpty())
        return; // a timer still running finds nothing to check and ends
    const qint64 due = m_pending.first().atMs + fireAnswerMs;
    // A timer that comes at or before that moment serves as it is: it aims again at the oldest fire when it comes.
    // A GO made soon after the last one then starts no timer of its own.
    if (m_timer.isActive() && m_timerDueMs <= due)
        return;
    const qint64 wait = std::max<qint64>(0, due - m_clock.monotonicMs());
    m_timerDueMs = due;
    m_timer = m_clock.singleShot(int(wait), &m_context, [this, due] { check(due); });
}

void FireWatch::check(qint64 nowMs)
{
    m_timer.cancel();
    if (m_pending.isEmpty())
        return;
    if (nowMs - m_pending.first().atMs < fireAnswerMs) {
        schedule();
        return;
    }
    if (m_unanswered)
        m_unanswered();
}

QList<FireWatch::Refusal> FireWatch::noteAnswer(const OscMessage &message)
{
    QList<Refusal> refused;
    if (m_pending.isEmpty())
        return refused;
    const qsizetype at = message.address().indexOf(u"/bw/");
    const QString path = at < 0 ? QString() : message.address().mid(at);
    std::optional<QString> text;
    if (!message.args().isEmpty()) {
        if (const auto *s = message.args().first().as<OscString>())
            text = s->value;
    }
    const auto answers = [&](const Pending &fire) {
        if (!fire.uid)
            return true; // a fire that names no song is answered by anything the desk says
        if (!text || at < 0)
            return false;
        if (path == u"/bw/fired" || path == u"/bw/started")
            return *text == *fire.uid;
        if (path == u"/bw/error" && text->startsWith(u"Not started") && text->contains(*fire.uid)) {
            refused.append(Refusal{*fire.uid, *text});
            return true;
        }
        return false;
    };
    if (m_pending.removeIf(answers) > 0)
        schedule();
    return refused;
}
