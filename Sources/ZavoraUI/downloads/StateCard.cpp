// The device card (see StateCard.h).
#include "ZavoraUI/downloads/StateCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ScreenPieces.h"

namespace zavora {

// Builds the card's widgets once and from then on only shows, hides and refills them. Data flows
// one way: setData() stores a new StateCardData, apply() redraws the children from it together
// with the editing and hovering flags, and paintEvent() adds the frame and the selection bar. User
// actions go back out through the closures held in that data or through clicked(). Every change to
// a flag must be followed by apply(), because the child widgets hold copies of the state.
StateCard::StateCard(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 10, 10);
    column->setSpacing(3);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    m_title = new ElidedLabel(QString(), this);
    m_title->setFont(Fonts::sans(16, QFont::Bold));
    m_title->installEventFilter(this);
    // Maximum keeps the name from growing past its own text, so the pencil and the lock sit right
    // beside it and the stretch further on takes the spare width.
    m_title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    titleRow->addWidget(m_title);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Nome"));
    m_field->setFont(Fonts::sans(Fonts::bodyLarge, QFont::DemiBold));
    m_field->setAccessibleName(QStringLiteral("Nome do dispositivo"));
    m_field->installEventFilter(this);
    m_field->hide();
    // The factor of 10 against the row's final stretch of 1 gives the open field ten elevenths of
    // the spare width; while hidden it takes none.
    titleRow->addWidget(m_field, 10);
    m_pencil = new IconButton(QStringLiteral("pencil"), QStringLiteral("Renomear"), this);
    m_pencil->setIconSize(12);
    m_pencil->hide();
    titleRow->addWidget(m_pencil);
    m_lock = new QLabel(this);
    m_lock->setFixedSize(12, 12);
    m_lock->hide();
    titleRow->addWidget(m_lock);
    titleRow->addStretch(1);
    m_forget = new IconButton(QStringLiteral("xmark"), QStringLiteral("Remover da lista"), this);
    m_forget->setIconSize(11);
    m_forget->hide();
    titleRow->addWidget(m_forget);
    column->addLayout(titleRow);

    m_subtitle = new ElidedLabel(QString(), this);
    m_subtitle->setFont(Fonts::sans(Fonts::body));
    column->addWidget(m_subtitle);

    column->addSpacing(3);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_stateIcon = new QLabel(this);
    m_stateIcon->setFixedSize(12, 12);
    statusRow->addWidget(m_stateIcon);
    m_spinner = new Spinner(this);
    m_spinner->hide();
    statusRow->addWidget(m_spinner);
    m_statusText = new ElidedLabel(QString(), this);
    m_statusText->setFont(Fonts::sans(Fonts::label, QFont::Medium));
    statusRow->addWidget(m_statusText, 1);
    m_connect = new OrangePillButton(QStringLiteral("Conectar"), 12, 4, this);
    m_connect->hide();
    statusRow->addWidget(m_connect);
    m_disconnect = new QPushButton(QStringLiteral("Desconectar"), this);
    m_disconnect->setFont(Fonts::sans(Fonts::label));
    m_disconnect->hide();
    statusRow->addWidget(m_disconnect);
    column->addLayout(statusRow);

    connect(m_pencil, &QAbstractButton::clicked, this, &StateCard::startRename);
    // Each action runs a copy of its closure: the store's answer refreshes the sidebar, which
    // hands this card new closures while the old one is still running.
    connect(m_forget, &QAbstractButton::clicked, this, [this] {
        if (const auto forget = m_data.onForget) forget();
    });
    connect(m_connect, &QAbstractButton::clicked, this, [this] {
        // Reads the flag at the moment of the click, the same rule that apply() shows by disabling
        // the button.
        if (m_data.busy) return;
        if (const auto connect = m_data.onConnect) connect();
    });
    connect(m_disconnect, &QAbstractButton::clicked, this, [this] {
        if (const auto disconnect = m_data.onDisconnect) disconnect();
    });
    connect(m_field, &QLineEdit::returnPressed, this, &StateCard::commitRename);
    // Has to come last: apply() touches every child created above, here with default data.
    apply();
}

// The state's own colour needs both the look's consent and a known state; a card without a state
// falls back to green, so the optional is never read empty.
QColor StateCard::statusColor() const {
    const Palette pal = Palette::of(this);
    const CardLook l = look();
    if (l.stateColour && m_data.state) return pal.color(*m_data.state);
    return pal.green();
}

// A refresh during a rename leaves the typed draft alone, since apply() never writes the field's
// text. Only data that no longer allows renaming closes the field, and then the draft is dropped.
void StateCard::setData(StateCardData data) {
    m_data = std::move(data);
    if (m_editing && !m_data.onRename) cancelRename();
    apply();
}

void StateCard::apply() {
    const Palette pal = Palette::of(this);
    m_title->setText(m_data.title);
    m_title->setVisible(!m_editing);
    m_field->setVisible(m_editing);
    // All three conditions can change separately, which is why the enter and leave handlers also
    // go through apply().
    m_pencil->setVisible(!m_editing && m_data.onRename && m_hovering);
    m_pencil->setHelp(QStringLiteral("Renomear"));
    m_pencil->setAccessibleName(QStringLiteral("Renomear ") + m_data.title);
    m_lock->setVisible(m_data.secured.has_value());
    if (m_data.secured) {
        const bool secured = *m_data.secured;
        m_lock->setPixmap(
            Icons::pixmap(secured ? QStringLiteral("lock.fill") : QStringLiteral("lock.open"), 12,
                          pal.secondaryText(), devicePixelRatioF()));
        m_lock->setAccessibleName(secured ? QStringLiteral("Rede com senha")
                                          : QStringLiteral("Rede aberta"));
        m_lock->setToolTip(m_lock->accessibleName());
    }
    m_forget->setVisible(bool(m_data.onForget));
    m_forget->setAccessibleName(QStringLiteral("Remover ") + m_data.title);
    m_subtitle->setText(m_data.subtitle);
    m_subtitle->setColor(pal.secondaryText());

    const CardLook l = look();
    const QColor colour = statusColor();
    m_spinner->setVisible(l.icon == CardLook::Icon::spinner);
    m_spinner->setColor(colour);
    m_spinner->setAccessibleName(m_data.status.label);
    // Icon and spinner share one place in the row, so exactly one of them is shown.
    m_stateIcon->setVisible(l.icon != CardLook::Icon::spinner);
    if (l.icon == CardLook::Icon::dot) {
        // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it is
        // 24 x 24 pixels, and the 9-wide circle with 1.5 on each side still fills the 12 x 12
        // label.
        QPixmap dot(QSize(12, 12) * devicePixelRatioF());
        dot.setDevicePixelRatio(devicePixelRatioF());
        dot.fill(Qt::transparent);
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        // Painting must end before the label takes its copy of the pixmap.
        p.end();
        m_stateIcon->setPixmap(dot);
    } else if (l.icon == CardLook::Icon::symbol) {
        m_stateIcon->setPixmap(Icons::pixmap(l.symbol, 12, colour, devicePixelRatioF()));
    }
    m_statusText->setText(m_data.status.label);
    m_statusText->setColor(colour);
    m_connect->setVisible(l.action == CardLook::Action::connect);
    m_connect->setEnabled(!m_data.busy);
    m_disconnect->setVisible(l.action == CardLook::Action::disconnect);
    setAccessibleName(m_data.title + QStringLiteral(", ") + m_data.status.label);
    update();
}

void StateCard::startRename() {
    if (!m_data.onRename || m_editing) return;
    // Set before apply(), which shows the field by this flag; the focus comes after, once the
    // field is visible.
    m_editing = true;
    m_field->setText(m_data.editName);
    apply();
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
}

// The flag drops before apply() hides the field, because hiding a focused field sends FocusOut,
// which would otherwise commit a second time through eventFilter(). The title shows the old name
// until the caller sends new data.
void StateCard::commitRename() {
    if (!m_editing) return;
    m_editing = false;
    const QString typed = m_field->text();
    apply();
    if (const auto rename = m_data.onRename) rename(typed);
}

void StateCard::cancelRename() {
    if (!m_editing) return;
    // Cleared first, so that the FocusOut caused by hiding the field is not taken as a commit.
    m_editing = false;
    apply();
}

bool StateCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_title && event->type() == QEvent::MouseButtonDblClick) {
        startRename();
        return true;
    }
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancelRename();
            // Escape is consumed here, so neither the field nor the widgets around it react to it.
            return true;
        }
        // Not consumed: the field still has to process its own loss of focus.
        if (event->type() == QEvent::FocusOut && m_editing) commitRename();
    }
    return QWidget::eventFilter(watched, event);
}

void StateCard::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is dragged off the card and released outside does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void StateCard::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    apply();
    QWidget::enterEvent(event);
}

void StateCard::leaveEvent(QEvent* event) {
    m_hovering = false;
    apply();
    QWidget::leaveEvent(event);
}

void StateCard::changeEvent(QEvent* event) {
    // The icons are pixmaps with their colour painted in and the labels were given fixed colours,
    // so a theme change has to rebuild them.
    if (event->type() == QEvent::PaletteChange) apply();
    QWidget::changeEvent(event);
}

void StateCard::paintEvent(QPaintEvent*) {
    paintCardFrame(this, Palette::of(this).rule());
    if (!m_data.selected) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    // The clip follows the card's rounded corners, so the square-ended bar does not stick out at
    // the top and bottom left.
    p.setClipPath(clip);
    p.fillRect(QRect(0, 0, 4, height()), Palette::orange());
}

}  // namespace zavora
