// The boxed look of a page-header control, shared by the pages of the Database tab (sessions,
// registries, channels): a box 30 px high, radius 4, 10 px of room left and right, 13 px text;
// an ordinary control sits on the card colour with a 1 px rule outline, the page's main action
// on the accent with its text white or dark by contrast and no outline. A disabled control is
// drawn at 45 %. Focus is the kit's focus ring.
//
// `HeaderButton` is such a box as a button: an optional leading icon, the title and an optional
// trailing icon (a menu's up-down chevrons), with an optional menu that opens on click (no menu
// indicator), or only its icon when the header is narrow; Return presses it like Space.
// `HeaderSearch` is the search field: a magnifier, a plain entry and, while there is text, a clear
// button, in a box between the width of its whole placeholder and 240 px, ringed while the entry
// has focus.
#pragma once

#include <QLineEdit>
#include <QToolButton>

class QPainter;

namespace zavora {

struct Palette;

namespace HeaderBox {
constexpr int height = 30;
constexpr int padding = 10;
constexpr double radius = 4;
constexpr double disabledOpacity = 0.45;
// The box in `rect` (fill and outline).
void paint(QPainter& painter, const QRectF& rect, bool main, const Palette& palette);
}  // namespace HeaderBox

class HeaderButton : public QToolButton {
    Q_OBJECT
public:
    HeaderButton(const QString& title, const QString& symbol = {}, QWidget* parent = nullptr);

    void setMain(bool main);
    bool isMain() const { return m_main; }
    // A destructive action: its title and icon in the appearance's red.
    void setDestructive(bool destructive);
    bool isDestructive() const { return m_destructive; }
    void setSymbol(const QString& symbol);
    void setTrailingSymbol(const QString& symbol);
    // The help is the tooltip and the accessible description.
    void setHelp(const QString& help);
    // The icon alone (a narrow header); the title stays the accessible name and leads the help.
    void setIconOnly(bool iconOnly);
    bool isIconOnly() const { return m_iconOnly; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_trailing;
    QString m_help;
    bool m_main = false;
    bool m_iconOnly = false;
    bool m_destructive = false;
};

class HeaderSearch : public QWidget {
    Q_OBJECT
public:
    explicit HeaderSearch(const QString& placeholder, QWidget* parent = nullptr);

    QLineEdit* edit() const { return m_edit; }
    QAction* clearAction() const { return m_clear; }

    QSize sizeHint() const override { return {240, HeaderBox::height}; }
    // Never narrower than its whole placeholder.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retint();

    QLineEdit* m_edit;
    QAction* m_clear;
    QAction* m_glass;
};

}  // namespace zavora
