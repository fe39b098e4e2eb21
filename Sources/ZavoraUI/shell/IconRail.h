// The narrow column at the window's left edge: the brand mark, the sidebar toggle, one button per
// main tab (the administrator's tab only for administrators) and, at the bottom, a slot for the
// sync indicator. A tab button is 40 × 40, its icon orange on a faint orange square while its tab
// shows, and ringed (the kit's focus ring) while it has the keyboard focus; its name is its
// accessible name (a screen reader reads it as a page tab, selected while its tab shows) and, on
// hover, a label beside the rail (over the sidebar). The label follows the last button the pointer
// entered, so a late "leave" of the previous button never hides the new one. A stored tab the rail
// does not offer (setup) highlights nothing.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <optional>

#include "ZavoraUI/nav/MainTab.h"

class QLabel;
class QVBoxLayout;

namespace zavora {

class IconButton;

class RailButton : public QWidget {
    Q_OBJECT
public:
    RailButton(MainTab tab, QWidget* parent);
    MainTab tab() const { return m_tab; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override { return {40, 40}; }

signals:
    void clicked(zavora::MainTab tab);
    void hovered(zavora::MainTab tab, bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MainTab m_tab;
    bool m_selected = false;
};

class IconRail : public QWidget {
    Q_OBJECT
public:
    // `labelHost` holds the hover label, so it can lie over the sidebar.
    IconRail(QWidget* labelHost, QWidget* parent = nullptr);

    void setSelected(MainTab tab);
    void setAdmin(bool admin);
    // The sync indicator at the bottom (none: empty space).
    void setSyncIndicator(QWidget* indicator);

    IconButton* sidebarToggle() const { return m_toggle; }
    QList<RailButton*> buttons() const;
    std::optional<MainTab> hovered() const { return m_hovered; }
    QLabel* hoverLabel() const { return m_label; }

signals:
    void tabPicked(zavora::MainTab tab);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void hover(MainTab tab, bool inside);
    void placeLabel();

    QWidget* m_labelHost;
    QVBoxLayout* m_buttons;
    QVBoxLayout* m_bottom;
    IconButton* m_toggle;
    QLabel* m_label;
    std::map<MainTab, RailButton*> m_byTab;
    MainTab m_selected = MainTab::download;
    bool m_admin = false;
    std::optional<MainTab> m_hovered;
    QWidget* m_indicator = nullptr;
};

}  // namespace zavora
