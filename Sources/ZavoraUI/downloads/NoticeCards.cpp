// The sidebar's notices (see NoticeCards.h).
#include "ZavoraUI/downloads/NoticeCards.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ScreenPieces.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

// Draws the sidebar's notice cards, with one accent colour for the symbol, the text and the
// border. The accent is worked out from `m_problem` and the current palette: `restyle` bakes it
// into the symbol's pixmap and the text's palette, so it has to run again on a palette change,
// while `paintEvent` takes it afresh at each paint. `ActivityCard` adds a button through the base
// constructor and sends its click to the store.
QColor NoticeCard::accent(bool isProblem, bool dark) {
    const Palette pal{dark};
    return isProblem ? pal.red() : pal.amber();
}

NoticeCard::NoticeCard(const QString& text, bool isProblem, const QString& icon, QWidget* actions,
                       QWidget* parent)
    : QWidget(parent), m_problem(isProblem), m_icon(icon) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_symbol = new QLabel(this);
    // 14 px for the symbol plus the 3 px top margin set next make the height of 17; the margin
    // lowers the symbol towards the first line of text.
    m_symbol->setFixedSize(14, 17);
    m_symbol->setContentsMargins(0, 3, 0, 0);
    m_symbol->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    m_text = new QLabel(text, this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(Fonts::sans(Fonts::label, QFont::Medium));
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_text, 1);
    column->addLayout(row);
    if (actions) {
        auto* bar = new QHBoxLayout;
        bar->setContentsMargins(0, 0, 0, 0);
        // The card takes ownership here, so a caller may pass a widget made without a parent, as
        // `permitButton` does.
        actions->setParent(this);
        bar->addWidget(actions);
        bar->addStretch(1);
        column->addLayout(bar);
    }
    setAccessibleName(text);
    // Needs `m_symbol` and `m_text`, so it comes after both are made.
    restyle();
}

QString NoticeCard::text() const { return m_text->text(); }

void NoticeCard::restyle() {
    const QColor colour = accent(m_problem, Palette::of(this).dark);
    // The colour is fixed in the pixmap, unlike the border, and the device pixel ratio is passed
    // so that it is rendered for this screen.
    m_symbol->setPixmap(Icons::pixmap(m_icon, 14, colour, devicePixelRatioF()));
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, colour);
    m_text->setPalette(pal);
}

void NoticeCard::changeEvent(QEvent* event) {
    // `restyle` sets the palette of the child label, not of the card, so it does not bring this
    // event back to the card.
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

void NoticeCard::paintEvent(QPaintEvent*) {
    QColor border = accent(m_problem, Palette::of(this).dark);
    border.setAlphaF(0.5f);
    paintCardFrame(this, border);
}

namespace {
OrangePillButton* permitButton() { return new OrangePillButton(QStringLiteral("Permitir"), 14, 5); }
}  // namespace

ActivityCard::ActivityCard(DownloadsStore& store, QWidget* parent)
    : NoticeCard(QStringLiteral("Precisa de permissão de Localização"), true,
                 QStringLiteral("location.slash"), permitButton(), parent) {
    // The base constructor has already made the button a child of this card, which is why the
    // search finds it.
    m_allow = findChild<OrangePillButton*>();
    // The lambda holds a QPointer, so a click after the store is destroyed does nothing instead of
    // using a dangling reference.
    QPointer<DownloadsStore> weak(&store);
    connect(m_allow, &QAbstractButton::clicked, this, [weak] {
        if (weak) weak->allowLocation();
    });
}

}  // namespace zavora
