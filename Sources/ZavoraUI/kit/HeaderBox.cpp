// Header boxes (see HeaderBox.h).
#include "ZavoraUI/kit/HeaderBox.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {
// Both the size hint and the painting use these two, so a symbol takes 15 + 6 = 21 px in front of
// the title in each.
constexpr int glyph = 15;
constexpr int glyphGap = 6;
}  // namespace

// Leaves its pen, brush and antialiasing set on the painter, so callers choose their own before
// they draw more.
void HeaderBox::paint(QPainter& p, const QRectF& rect, bool main, const Palette& pal) {
    // Half a pixel in on each side, so that the 1 px outline covers whole pixels and stays inside
    // `rect`.
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(main ? Qt::NoPen : QPen(pal.rule(), 1));
    p.setBrush(main ? Palette::orange() : pal.card());
    p.drawRoundedRect(box, radius, radius);
}

HeaderButton::HeaderButton(const QString& title, const QString& symbol, QWidget* parent)
    : QToolButton(parent), m_symbol(symbol) {
    setText(title);
    setAccessibleName(title);
    setFont(Fonts::sans(Fonts::body));
    setCursor(Qt::PointingHandCursor);
    // A tool button takes the focus from Tab alone by default; this lets a click give it too.
    setFocusPolicy(Qt::StrongFocus);
    // A layout gives the button exactly its size hint, so each setter that changes the hint must
    // call updateGeometry.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPopupMode(QToolButton::InstantPopup);
    // Return presses the focused button as Space does (a tool button takes Space alone).
    Look::pressOnEnter(this);
}

void HeaderButton::setMain(bool main) {
    m_main = main;
    update();
}

// Changes only the ink, and only while the button is not main: paintEvent tests `m_main` first.
void HeaderButton::setDestructive(bool destructive) {
    m_destructive = destructive;
    update();
}

void HeaderButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    updateGeometry();
    update();
}

void HeaderButton::setTrailingSymbol(const QString& symbol) {
    m_trailing = symbol;
    updateGeometry();
    update();
}

// Keeps the bare help in `m_help`, so that setIconOnly can build the tooltip again for the other
// mode. With the title "Abrir" and the help "Ctrl+O", the tooltip is "Abrir: Ctrl+O" without the
// label and "Ctrl+O" with it.
void HeaderButton::setHelp(const QString& help) {
    m_help = help;
    if (m_iconOnly)
        setToolTip(help.isEmpty() ? text() : text() + QStringLiteral(": ") + help);
    else
        setToolTip(help);
    setAccessibleDescription(help);
}

void HeaderButton::setIconOnly(bool iconOnly) {
    if (iconOnly == m_iconOnly) return;
    m_iconOnly = iconOnly;
    // Without its label the title still leads the help (and stays the accessible name).
    setHelp(m_help);
    updateGeometry();
    update();
}

// An icon-only button without a symbol falls through to the full title width, the same test
// paintEvent makes, so it still shows its title.
QSize HeaderButton::sizeHint() const {
    if (m_iconOnly && !m_symbol.isEmpty())
        return {2 * HeaderBox::padding + glyph, HeaderBox::height};
    const QFontMetrics fm(font());
    // Two pixels over the rounded advance: the eliding in paintEvent measures the text in
    // fractions of a pixel and would cut a title that fits only after rounding.
    int w = 2 * HeaderBox::padding + fm.horizontalAdvance(text()) + 2;
    if (!m_symbol.isEmpty()) w += glyph + glyphGap;
    // A 10 px chevron and 8 px before it: the 18 that paintEvent takes off the text.
    if (!m_trailing.isEmpty()) w += 10 + 8;
    return {w, HeaderBox::height};
}

void HeaderButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Palette pal = Palette::of(this);
    if (!isEnabled()) p.setOpacity(HeaderBox::disabledOpacity);
    HeaderBox::paint(p, QRectF(rect()), m_main, pal);
    // The veil goes over the box but under the ring, symbol and title, which keep their full
    // colour while pressed.
    if (isDown() && isEnabled()) {
        QColor veil = m_main ? QColor(0, 0, 0) : pal.primaryText();
        veil.setAlphaF(0.10f);
        p.setPen(Qt::NoPen);
        p.setBrush(veil);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), HeaderBox::radius,
                          HeaderBox::radius);
    }
    const QColor ink = m_main          ? Contrast::textOn(Palette::orange(), font().pixelSize())
                       : m_destructive ? pal.red()
                                       : pal.primaryText();
    if (hasFocus() && focusPolicy() != Qt::NoFocus && isEnabled())
        Paint::focusRing(p, QRectF(rect()), HeaderBox::radius + 1,
                         m_main ? ink : Look::focusRing(pal));
    int x = HeaderBox::padding;
    const int cy = height() / 2;
    if (m_iconOnly && !m_symbol.isEmpty()) {
        Icons::paint(p, QRectF((width() - glyph) / 2.0, cy - glyph / 2.0, glyph, glyph), m_symbol,
                     ink);
        return;
    }
    if (!m_symbol.isEmpty()) {
        Icons::paint(p, QRectF(x, cy - glyph / 2.0, glyph, glyph), m_symbol, ink);
        x += glyph + glyphGap;
    }
    const int trailing = m_trailing.isEmpty() ? 0 : 18;
    p.setFont(font());
    p.setPen(ink);
    // At the hinted width this leaves the title its advance plus the 2 spare pixels: the padding,
    // the 21 of a symbol and the 18 of a trailing one cancel out. A narrower button elides the
    // title.
    const QRect textRect(x, 0, width() - x - HeaderBox::padding - trailing, height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textRect.width()));
    if (!m_trailing.isEmpty()) {
        const QRectF chevron(width() - HeaderBox::padding - 10, cy - 5, 10, 10);
        Icons::paint(p, chevron, m_trailing, m_main ? ink : pal.secondaryText());
    }
}

HeaderSearch::HeaderSearch(const QString& placeholder, QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(HeaderBox::height);
    setMaximumWidth(240);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    row->addWidget(m_edit);
    // Without a frame the edit has a line width of 0, so FocusStyle draws no ring on it and the
    // one round the whole box stands alone.
    m_edit->setFrame(false);
    m_edit->setFont(Fonts::sans(Fonts::body));
    m_edit->setPlaceholderText(placeholder);
    m_edit->setAccessibleName(placeholder);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette transparent = m_edit->palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(transparent);
    m_glass = m_edit->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clear = m_edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clear->setToolTip(QStringLiteral("Limpar a busca"));
    m_clear->setVisible(false);
    connect(m_clear, &QAction::triggered, m_edit, &QLineEdit::clear);
    // textChanged also fires when the program sets the text, so the clear button follows that as
    // well as typing.
    connect(m_edit, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_clear->setVisible(!t.isEmpty()); });
    // The focus lands on the edit, not on this widget, which must hear of it to repaint its ring.
    m_edit->installEventFilter(this);
    retint();
}

// The icons are made in a fixed colour, so they are made again whenever the palette changes.
// Setting the edit's palette sends no change event to this parent, so changeEvent does not loop.
void HeaderSearch::retint() {
    const Palette pal = Palette::of(this);
    m_glass->setIcon(Icons::icon(QStringLiteral("magnifyingglass"), pal.secondaryText()));
    m_clear->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), pal.secondaryText()));
    QPalette transparent = m_edit->palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(transparent);
}

void HeaderSearch::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) retint();
    QWidget::changeEvent(event);
}

QSize HeaderSearch::minimumSizeHint() const {
    // The whole placeholder, the magnifier before it and the clear button's room after it.
    const int text = QFontMetrics(m_edit->font()).horizontalAdvance(m_edit->placeholderText());
    // The layout's margins (2 * 4), room for two icons (2 * 26) and 8 spare: a 120 px placeholder
    // asks for 188, a 200 px one for 268, which the maximum cuts to 240.
    return {std::min(maximumWidth(), text + 2 * 4 + 2 * 26 + 8), HeaderBox::height};
}

bool HeaderSearch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // The event goes on to the edit, which still needs it for its cursor and selection.
    return QWidget::eventFilter(watched, event);
}

void HeaderSearch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Palette pal = Palette::of(this);
    if (!isEnabled()) p.setOpacity(HeaderBox::disabledOpacity);
    HeaderBox::paint(p, QRectF(rect()), false, pal);
    if (m_edit->hasFocus()) Paint::focusRing(p, QRectF(rect()), HeaderBox::radius + 1, pal);
}

}  // namespace zavora
