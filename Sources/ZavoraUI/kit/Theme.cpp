// Builds the QPalette from the design's colours. Fusion draws its bevels from Light, Midlight,
// Mid, Dark and Shadow, so those get quiet greys near the card colour instead of Qt's defaults;
// disabled controls take the palette's disabled text and fill.
#include "ZavoraUI/kit/Theme.h"

#include <QApplication>
#include <QStyleFactory>

#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/FocusStyle.h"
#include "ZavoraUI/kit/ItemAccessibility.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

Theme& Theme::instance() {
    static Theme theme;
    return theme;
}

void Theme::install(bool dark) {
    m_dark = dark;
    if (!m_installed) {
        m_installed = true;
        Marca::preparar();
        QApplication::setStyle(new FocusStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
        QApplication::setFont(Fonts::sans(Fonts::body));
        ItemAccessibility::install();
    }
    apply();
}

void Theme::setDark(bool dark) {
    if (dark == m_dark && m_installed) return;
    m_dark = dark;
    apply();
    emit themeChanged(m_dark);
}

void Theme::apply() { QApplication::setPalette(qpalette(m_dark)); }

QPalette Theme::qpalette(bool dark) {
    const Palette p{dark};
    QPalette q;
    const QColor white(Qt::white);
    q.setColor(QPalette::Window, p.detail());
    q.setColor(QPalette::WindowText, p.primaryText());
    q.setColor(QPalette::Base, p.card());
    q.setColor(QPalette::AlternateBase, p.sectionHeader());
    q.setColor(QPalette::Text, p.primaryText());
    q.setColor(QPalette::Button, p.card());
    q.setColor(QPalette::ButtonText, p.primaryText());
    q.setColor(QPalette::BrightText, white);
    q.setColor(QPalette::Highlight, Palette::orange());
    q.setColor(QPalette::HighlightedText, white);
    q.setColor(QPalette::Link, p.link());
    q.setColor(QPalette::LinkVisited, p.link());
    q.setColor(QPalette::ToolTipBase, p.card());
    q.setColor(QPalette::ToolTipText, p.primaryText());
    q.setColor(QPalette::PlaceholderText, p.secondaryText());
    if (dark) {
        q.setColor(QPalette::Light, QColor(0x3A, 0x3A, 0x3A));
        q.setColor(QPalette::Midlight, QColor(0x30, 0x30, 0x30));
        q.setColor(QPalette::Mid, QColor(0x2C, 0x2C, 0x2C));
        q.setColor(QPalette::Dark, QColor(0x0E, 0x0E, 0x0E));
        q.setColor(QPalette::Shadow, QColor(0x00, 0x00, 0x00));
    } else {
        q.setColor(QPalette::Light, white);
        q.setColor(QPalette::Midlight, QColor(0xF0, 0xF0, 0xF0));
        q.setColor(QPalette::Mid, QColor(0xCC, 0xCC, 0xCC));
        q.setColor(QPalette::Dark, QColor(0xA8, 0xA8, 0xA8));
        q.setColor(QPalette::Shadow, QColor(0x80, 0x80, 0x80));
    }
    // Disabled controls: their text in the disabled text colour (fainter than the secondary
    // text, so a disabled button is not mistaken for a quiet one) on the neutral disabled fill.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        q.setColor(QPalette::Disabled, role, Contrast::over(Look::disabledText(p), p.card()));
    }
    q.setColor(QPalette::Disabled, QPalette::Button,
               Contrast::over(Look::disabledFill(p), p.detail()));
    q.setColor(QPalette::Disabled, QPalette::Base, p.detail());
    q.setColor(QPalette::Disabled, QPalette::Highlight, p.grey());
    return q;
}

}  // namespace zavora
