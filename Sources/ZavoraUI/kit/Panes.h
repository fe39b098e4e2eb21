// Small pieces the root view and several sidebars share: the selectable sidebar row
// (`SidebarItem`, also used by the Database and administration sidebars, with an optional count),
// the notice banner line above the detail column, and the scroll area of a page that may be taller
// than the window. The placeholders of tabs without a screen are the shell's (Placeholders.h).
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace zavora {

// A page that scrolls when the window is too short for it (the wheel too); its background stays
// the detail's. The area itself takes no Tab stop (it would draw no focus); the page's controls
// do.
QScrollArea* scrollingPage(QWidget* page, QWidget* parent);

class SidebarItem : public QWidget {
    Q_OBJECT
public:
    SidebarItem(const QString& title, const QString& icon, QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return m_on; }
    void setCount(std::optional<int> count);
    std::optional<int> count() const { return m_count; }
    QString title() const { return m_title; }

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_title;
    QString m_icon;
    bool m_on = false;
    std::optional<int> m_count;
};

// One coloured notice line with an icon, a text of at most two lines (plain text: notices come
// from the backend and from account e-mails) and an optional button.
class NoticeBanner : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString label;
        std::function<void()> run;
    };
    NoticeBanner(const QColor& color, const QString& icon, const QString& text,
                 std::optional<Action> action, QWidget* parent = nullptr);
    QString text() const;
    QColor color() const { return m_color; }
    QPushButton* button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QString m_icon;
    QLabel* m_text;
    QPushButton* m_button = nullptr;
    std::function<void()> m_run;
};

}  // namespace zavora
