#pragma once

#include <QString>

#include <optional>
#include <vector>

// What linking a showfile would do to one object on the desk.
enum class SetupItemKind {
    make,  // linking makes this object
    keep,  // an object that stays as it is; no text shows these
    taken, // a place the songs would use is in use by something else
};

// One line of the desk's setup plan; the texts are the desk's as they came.
struct SetupItem {
    SetupItemKind kind = SetupItemKind::make;
    QString what;  // the object
    QString where; // its place on the desk
    QString by;    // what uses the place; taken items only
};

// What the desk plugin says a first link would make on the desk and which places are already in use.
class SetupPlan final {
public:
    // One item per line of "<kind>\t<what>\t<where>[\t<by>]"; lines it cannot read are skipped, so it never fails.
    [[nodiscard]] static SetupPlan parse(const QString &text);

    [[nodiscard]] std::vector<SetupItem> made() const;
    [[nodiscard]] std::vector<SetupItem> taken() const;

    // The confirmation's paragraphs; none when the plan has no item of that kind.
    [[nodiscard]] std::optional<QString> madeText() const;
    [[nodiscard]] std::optional<QString> takenText() const;
    // Both paragraphs that exist, an empty line between them.
    [[nodiscard]] QString body() const;
    // Objects kept as they are ask nothing.
    [[nodiscard]] bool needsConfirm() const;

    std::vector<SetupItem> items; // in the order of the desk's lines
};

enum class SetupPlanOutcome {
    noPlan, // the desk could not be asked, the request was not sent, or the plugin does not know it
    plan,   // a plan arrived
    silent, // the desk was asked and sent nothing usable
};

// A fetched setup plan, turned into the decision whether to ask the user and the text to ask with.
struct SetupPlanResult {
    SetupPlanOutcome outcome = SetupPlanOutcome::noPlan;
    std::optional<SetupPlan> plan; // with the plan outcome only
    // With the silent outcome: what became of the transfer, when it failed ("The setup plan didn't arrive: …").
    std::optional<QString> failure;

    [[nodiscard]] bool asks() const;
    [[nodiscard]] QString body() const;
};
