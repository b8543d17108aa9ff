#pragma once

#include "console/log_entry.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The link's activity log as rows, oldest at the top, with each row's expanded state. It follows the log by the
// entries' sequence numbers, so a full log that drops its oldest line as it takes a new one moves by one row each
// way instead of starting over, and a selection stays on its lines.
class TrafficLogModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY(TrafficLogModel)

public:
    enum Role {
        TimeTextRole = Qt::UserRole + 1, // hh:mm:ss
        KindRole,                        // LogKind as int
        ShownTextRole,                   // the collapsed form, or the whole text once expanded
        CollapsibleRole,                 // the text has a collapsed form, and a click toggles it
        ExpandedRole,
        SequenceRole,
    };

    explicit TrafficLogModel(QObject *parent = nullptr);

    // Takes the log as it is now; answers whether its newest entry is another one than before.
    bool follow(const QList<LogEntry> &log);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Switches a collapsible row between its collapsed form and its whole text; answers whether it did.
    bool toggle(const QModelIndex &index);
    // The rows as text, one line each: the time, two blanks and the whole text.
    [[nodiscard]] QString copyText(const QModelIndexList &rows) const;
    [[nodiscard]] const LogEntry &entry(int row) const { return m_entries.at(row); }

private:
    void appendCollapsed(qsizetype from);

    QList<LogEntry> m_entries;
    // Each entry's collapsed form, worked out once as it comes in: the view asks for it on every layout and paint.
    QList<std::optional<QString>> m_collapsed;
    QSet<quint64> m_expanded; // by sequence; a row's state goes with its row
    std::optional<quint64> m_newest;
};
