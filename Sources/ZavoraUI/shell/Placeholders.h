// The placeholders of tabs whose screens are not built yet: "Em breve" in the sidebar column and
// the tab's icon and title in the detail column.
#pragma once

#include <QWidget>

#include "ZavoraUI/nav/MainTab.h"

namespace zavora {

// "Em breve" at the top of the sidebar column.
class SidebarPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit SidebarPlaceholder(QWidget* parent = nullptr);
};

// The tab's icon, "<title>: em breve" and "Esta área ainda está em desenvolvimento.", centred,
// read by screen readers as one element.
class DetailPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit DetailPlaceholder(MainTab tab, QWidget* parent = nullptr);
    static QString heading(MainTab tab);
    inline static const QString message =
        QStringLiteral("Esta área ainda está em desenvolvimento.");

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MainTab m_tab;
};

}  // namespace zavora
