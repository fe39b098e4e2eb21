// A borderless button that shows only an icon of the bundled set (the eye of a password entry,
// the sidebar toggle). Its `help` text is both the tooltip and the accessible name, so no
// icon-only control is silent to a screen reader. The icon is tinted in the secondary text
// colour, or the accent while checked.
#pragma once

#include "ZavoraUI/kit/HoverButton.h"

namespace zavora {

class IconButton : public HoverButton {
    Q_OBJECT
public:
    IconButton(const QString& symbol, const QString& help, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }
    // Changes the tooltip and the accessible name together.
    void setHelp(const QString& help);
    void setIconSize(int px);

    QSize sizeHint() const override { return {m_px + 12, m_px + 12}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_px = 16;
};

}  // namespace zavora
