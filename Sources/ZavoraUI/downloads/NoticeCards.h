// The two notices of the device sidebar. `NoticeCard` is a symbol and a text that wraps onto as
// many lines as it needs (never cut), in the problem red or the information amber, over an
// optional row of the caller's controls; `ActivityCard` is the notice that the automatic download
// needs the location permission, with "Permitir", which asks the store to request it (or to open
// the system's settings where it was refused). Both sit on the card colour with a 1 px border of
// their accent at 50 %.
#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace zavora {

class DownloadsStore;
class OrangePillButton;

class NoticeCard : public QWidget {
    Q_OBJECT
public:
    NoticeCard(const QString& text, bool isProblem, const QString& icon, QWidget* actions = nullptr,
               QWidget* parent = nullptr);

    QString text() const;
    bool isProblem() const { return m_problem; }
    static QColor accent(bool isProblem, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    bool m_problem;
    QString m_icon;
    QLabel* m_symbol;
    QLabel* m_text;
};

class ActivityCard : public NoticeCard {
    Q_OBJECT
public:
    explicit ActivityCard(DownloadsStore& store, QWidget* parent = nullptr);
    OrangePillButton* allowButton() const { return m_allow; }

private:
    OrangePillButton* m_allow;
};

}  // namespace zavora
