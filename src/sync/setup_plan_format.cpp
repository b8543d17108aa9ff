/*
 * Reads the desk's setup plan from tab-separated lines and words the question to put to the user.
 * parse() fills items, and the made and taken lists and their texts are filtered out of them on
 * each call, so nothing derived is stored. SetupPlanResult adds the cases without a plan: asks()
 * decides whether there is a question and body() gives its text.
 */
#include "sync/setup_plan_format.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

std::vector<SetupItem> ofKind(const std::vector<SetupItem> &items, SetupItemKind kind)
{
    std::vector<SetupItem> result;
    std::copy_if(items.begin(), items.end(), std::back_inserter(result),
                 [kind](const SetupItem &item) { return item.kind == kind; });
    return result;
}

std::optional<SetupItemKind> kindOf(const QString &field)
{
    const QString code = field.trimmed();
    if (code == u"M")
        return SetupItemKind::make;
    if (code == u"K")
        return SetupItemKind::keep;
    if (code == u"T")
        return SetupItemKind::taken;
    // An unknown code makes parse() skip the line. The comparison is case-sensitive, so "m" is
    // unknown too.
    return std::nullopt;
}

} // namespace

SetupPlan SetupPlan::parse(const QString &text)
{
    // The pair comes first, so that "\r\n" is one break; matched as two it would leave an empty
    // line between.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    // A last terminator ends the last line; it starts no empty one.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();

    SetupPlan plan;
    for (const QString &line : lines) {
        // The line "T\tSong 1\tPage 2\tIntro" gives a taken item with what "Song 1", where "Page
        // 2" and by "Intro". Fields after the fourth are ignored.
        const QStringList fields = line.split(u'\t');
        if (fields.size() < 3)
            continue;
        const std::optional<SetupItemKind> kind = kindOf(fields[0]);
        if (!kind)
            continue;
        SetupItem item{*kind, fields[1], fields[2], {}};
        if (*kind == SetupItemKind::taken && fields.size() > 3)
            item.by = fields[3];
        plan.items.push_back(std::move(item));
    }
    return plan;
}

std::vector<SetupItem> SetupPlan::made() const
{
    return ofKind(items, SetupItemKind::make);
}

std::vector<SetupItem> SetupPlan::taken() const
{
    return ofKind(items, SetupItemKind::taken);
}

std::optional<QString> SetupPlan::madeText() const
{
    const std::vector<SetupItem> made = this->made();
    if (made.empty())
        return std::nullopt;
    QStringList lines{QStringLiteral("Linking makes these on the desk:")};
    for (const SetupItem &item : made)
        lines << item.what + QStringLiteral(" at ") + item.where;
    return lines.join(u'\n');
}

std::optional<QString> SetupPlan::takenText() const
{
    const std::vector<SetupItem> taken = this->taken();
    if (taken.empty())
        return std::nullopt;
    QStringList lines{QStringLiteral("Already in use:")};
    for (const SetupItem &item : taken)
        lines << item.where + QStringLiteral(": ") + item.by;
    lines << QStringLiteral("New songs skip numbers that are in use; nothing in use is changed.");
    return lines.join(u'\n');
}

QString SetupPlan::body() const
{
    QStringList parts;
    if (const std::optional<QString> made = madeText())
        parts << *made;
    if (const std::optional<QString> taken = takenText())
        parts << *taken;
    return parts.join(QStringLiteral("\n\n"));
}

bool SetupPlan::needsConfirm() const
{
    // An empty plan needs no confirmation either.
    return std::any_of(items.begin(), items.end(),
                       [](const SetupItem &item) { return item.kind != SetupItemKind::keep; });
}

bool SetupPlanResult::asks() const
{
    switch (outcome) {
    // Without a plan it isn't known what linking would make, so the user is asked all the same.
    case SetupPlanOutcome::silent: return true;
    case SetupPlanOutcome::plan: return plan && plan->needsConfirm();
    case SetupPlanOutcome::noPlan: return false;
    }
    return false;
}

QString SetupPlanResult::body() const
{
    // This comes before asks(), which is true here too although there is no plan to read. Past
    // this point asks() is true only with a plan set.
    if (outcome == SetupPlanOutcome::silent)
        return failure.value_or(QStringLiteral("The desk didn't send its setup plan."));
    if (asks())
        return plan->body();
    return {};
}
