// The settings window: the appearance row of the settings page, on its own.
#include "SettingsWindow.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/shell/ConfigPage.h"

namespace zavora {

// Builds a fixed-size dialog holding the theme picker on a card, under a title. The picker is
// bound to the given settings, and `themeGroup` exposes its buttons, which `showEvent` uses to put
// the focus on the chosen theme each time the window is shown.
SettingsWindow::SettingsWindow(Settings& settings, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Preferências"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("Aparência"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Marca::sans(Fonts::heading2, QFont::DemiBold));
    column->addWidget(title);
    auto* card = new SettingsCard(this);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    m_picker = new ThemePicker(settings);
    rows->addWidget(settingsRow(QStringLiteral("Tema"), ThemePicker::help, m_picker, card));
    column->addWidget(card);
    setFixedWidth(560);
    // Comes last, since the size hint depends on the rows already being in the layout.
    setFixedHeight(sizeHint().height());
}

QButtonGroup* SettingsWindow::themeGroup() const { return m_picker->group(); }

void SettingsWindow::showEvent(QShowEvent* event) {
    // The base class runs first, so the focus set below is not overridden by its own handling.
    QDialog::showEvent(event);
    // Left to Qt, the window's first control, "Sistema", whatever theme is chosen.
    if (QAbstractButton* chosen = themeGroup()->checkedButton())
        chosen->setFocus(Qt::OtherFocusReason);
}

void SettingsWindow::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Palette::of(this).detail());
}

}  // namespace zavora
