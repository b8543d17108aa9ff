#pragma once

#include "theme/ui/coalesced_refresh.h"

#include <QWidget>

class DeskButton;
class NewVersionCheck;
class Platform;
class QCheckBox;
class QEvent;
class QHBoxLayout;
class QLabel;
class TextLink;

// The three places that show the new-version check: each reads the one check, keeps nothing of its own and is
// refreshed in place whenever the check changes. The pages they open go to the platform's URL opener.

// In the sidebar, under the shows: "Bandwing <newer> is out" with "Download" and "Not now", while the check has a
// newer version to tell of that the user has not put off, outside Show Mode. Otherwise hidden, taking no room.
class NewVersionNotice final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(NewVersionNotice)

public:
    NewVersionNotice(NewVersionCheck &check, Platform &platform, QWidget *parent = nullptr);

    void scheduleRefresh() { m_refresh.schedule(); }
    void refresh();

protected:
    bool event(QEvent *event) override;

private:
    NewVersionCheck &m_check;
    Platform &m_platform;
    QLabel *m_text = nullptr;
    // Not skipped while hidden: the notice hides itself, and only a refresh brings it back.
    CoalescedRefresh m_refresh{this, [this] { refresh(); }, CoalescedRefresh::WhileHidden::refresh};
};

// In the about box: nothing before a version was ever fetched or while the check is off; "Up to date"; or
// "<newer> is out" with a "Download" link.
class NewVersionAboutLine final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(NewVersionAboutLine)

public:
    NewVersionAboutLine(NewVersionCheck &check, Platform &platform, QWidget *parent = nullptr);

    void scheduleRefresh() { m_refresh.schedule(); }
    void refresh();

protected:
    bool event(QEvent *event) override;

private:
    NewVersionCheck &m_check;
    Platform &m_platform;
    QLabel *m_line = nullptr;
    TextLink *m_download = nullptr;
    CoalescedRefresh m_refresh{this, [this] { refresh(); }, CoalescedRefresh::WhileHidden::refresh};
};

// On the Console page: the switch for the whole daily check, a checkbox and two lines that toggle it too.
class NewVersionSetting final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(NewVersionSetting)

public:
    explicit NewVersionSetting(NewVersionCheck &check, QWidget *parent = nullptr);

    // "Looks at <host> once a day. Nothing about you is sent."
    [[nodiscard]] static QString explanation();

    void scheduleRefresh() { m_refresh.schedule(); }
    void refresh();

private:
    NewVersionCheck &m_check;
    QCheckBox *m_box = nullptr;
    CoalescedRefresh m_refresh{this, [this] { refresh(); }, CoalescedRefresh::WhileHidden::refresh};
};
