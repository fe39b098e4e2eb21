// A point in time edited as two boxes side by side: the day box (a calendar icon and the day as
// "qui, 7 mar 2024") opens a month calendar in Brazilian Portuguese in a popup; the clock box
// edits hours, minutes and seconds in place with a stepper, one Tab stop ("Hora") whose arrows
// move between and step its parts. Picking a day keeps the time of day;
// editing the clock keeps the day. A day and time that do not exist (a daylight-saving gap) become
// the first time that does, and a repeated one its first occurrence (DateRules), so the field
// never holds an invalid date. The popup stays open while days are picked and closes by a click
// outside it or Escape.
//
// `setDate` from outside updates both boxes without telling back; every edit by the user emits
// `dateEdited` with the whole new instant.
#pragma once

#include <QDateTime>
#include <QWidget>

class QCalendarWidget;
class QTimeEdit;

namespace zavora {

class DayButton;

class DateTimeField : public QWidget {
    Q_OBJECT
public:
    explicit DateTimeField(QWidget* parent = nullptr);

    QDateTime date() const { return m_date; }
    void setDate(const QDateTime& date);

    QAbstractButton* dayButton() const;
    QTimeEdit* clock() const { return m_clock; }
    // The calendar of the open popup, or null while it is closed.
    QCalendarWidget* calendar() const { return m_calendar; }
    void openCalendar();
    void closeCalendar();

signals:
    void dateEdited(const QDateTime& date);

private:
    void pickDay(const QDate& day);
    void clockEdited();
    void display(const QDateTime& date);

    QDateTime m_date;
    DayButton* m_day;
    QTimeEdit* m_clock;
    QWidget* m_clockBox;
    QWidget* m_popup = nullptr;
    QCalendarWidget* m_calendar = nullptr;
    bool m_showing = false;
};

}  // namespace zavora
