// The code boxes. The real entry lies over the row with transparent text and selection and no
// caret; the boxes are painted by this widget behind it. Cleaning writes the entry back only when
// the text changed, with the caret at the end.
#include "ZavoraUI/kit/CodeBoxes.h"

#include "cloud/CloudLogin.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>

#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {
constexpr int boxWidth = 46;
constexpr int boxHeight = 54;
constexpr int spacing = 8;

// The entry's caret would show over the boxes; the boxes show the place of the next digit.
class NoCaretStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};
}  // namespace

CodeBoxes::CodeBoxes(QWidget* parent) : QWidget(parent), m_edit(new QLineEdit(this)) {
    // The field takes the focus for the boxes, named first: a screen reader reads the boxes as
    // focused only when they hold it themselves (PopupAccessibility), which it learns as the name
    // below tells the bus of them.
    setFocusProxy(m_edit);
    const QString name = QStringLiteral("Código de 6 dígitos");
    setAccessibleName(name);
    m_edit->setAccessibleName(name);
    m_edit->setFrame(false);
    m_edit->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    m_edit->setContextMenuPolicy(Qt::NoContextMenu);
    m_edit->setAutoFillBackground(false);
    QPalette clear = m_edit->palette();
    for (const auto role :
         {QPalette::Base, QPalette::Text, QPalette::Highlight, QPalette::HighlightedText}) {
        clear.setColor(QPalette::All, role, Qt::transparent);
    }
    m_edit->setPalette(clear);
    auto* style = new NoCaretStyle;
    style->setParent(this);
    m_edit->setStyle(style);
    m_edit->installEventFilter(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_edit, &QLineEdit::textChanged, this, &CodeBoxes::typed);
    connect(m_edit, &QLineEdit::returnPressed, this, &CodeBoxes::submitted);
}

// The sign-in model's rule: ASCII digits only, at most six.
QString CodeBoxes::clean(const QString& typed) { return CloudLogin::code(typed); }

void CodeBoxes::setCode(const QString& code) {
    m_edit->setText(code);  // runs `typed`
}

void CodeBoxes::typed(const QString& text) {
    const QString cleaned = clean(text);
    if (cleaned != text) {
        m_edit->setText(cleaned);  // runs `typed` again with the clean text
        return;
    }
    if (cleaned != m_code) {
        m_code = cleaned;
        update();
        emit codeChanged(m_code);
    }
    if (cleaned.size() == boxes) emit submitted();
}

QSize CodeBoxes::sizeHint() const { return {boxes * boxWidth + (boxes - 1) * spacing, boxHeight}; }

void CodeBoxes::resizeEvent(QResizeEvent*) { m_edit->setGeometry(rect()); }

void CodeBoxes::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        m_edit->setFocus(Qt::OtherFocusReason);
    }
}

bool CodeBoxes::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void CodeBoxes::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    const bool focused = m_edit->hasFocus();
    const int active = activeBox(m_code.size());
    const QSize hint = sizeHint();
    const double x0 = (width() - hint.width()) / 2.0;
    const double y0 = (height() - hint.height()) / 2.0;
    p.setFont(Fonts::mono(22, QFont::DemiBold));
    for (int i = 0; i < boxes; ++i) {
        const QRectF box(x0 + i * (boxWidth + spacing), y0, boxWidth, boxHeight);
        const bool lit = focused && i == active;
        p.setBrush(pal.detail());
        if (lit) {
            p.setPen(QPen(Palette::orange(), 2));
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
        } else {
            p.setPen(QPen(pal.rule(), 1));
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
        if (i < m_code.size()) {
            p.setPen(pal.primaryText());
            p.drawText(box, Qt::AlignCenter, QString(m_code[i]));
        }
    }
}

}  // namespace zavora
