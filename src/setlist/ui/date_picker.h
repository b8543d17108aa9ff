#pragma once

#include <QCalendarWidget>
#include <QDate>

// The month calendar of the show's date: it marks the day it was given and reports the day the operator picks
// (a click, or Enter on a day reached with the keys), any day from 1 January 2000 up to 1 January 2100.
//
// A calendar's weeks start on the day its locale says, and a locale taken on later (as when it is put into a window
// made before the program set its own) lays the month out anew: the picker then marks the given day again, so the
// day marked is the show's day whichever locale it was built under and whichever it ends with. Its arrows and its
// weekends are drawn in the look's colours, not the toolkit's.
class DatePicker final : public QCalendarWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DatePicker)

public:
    explicit DatePicker(QDate day, QWidget *parent = nullptr);

signals:
    void picked(QDate day);

protected:
    bool event(QEvent *event) override;

private:
    void paintArrows();
};
