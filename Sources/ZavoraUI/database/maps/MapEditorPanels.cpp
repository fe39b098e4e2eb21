// The sector editor's zoom and alignment panels (see MapEditorPanels.h).
#include "ZavoraUI/database/maps/MapEditorPanels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ZavoraUI/database/maps/MapEditorState.h"
#include "ZavoraUI/database/maps/MapRules.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Palette.h"

namespace zavora {

namespace {

// An arrow that remembers the modifier keys held when it was clicked (the keyboard's when it
// was pressed with Space).
class NudgeButton : public IconButton {
public:
    using IconButton::IconButton;
    Qt::KeyboardModifiers held() const { return m_held; }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // Starts afresh on each press, so modifiers from an earlier click do not carry over.
        m_held = e->modifiers();
        IconButton::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Adds to the keys seen at the press, so Shift counts if held at either moment. It must
        // come before the base call, which emits clicked from within the release; the slot would
        // otherwise read the old value.
        m_held |= e->modifiers();
        IconButton::mouseReleaseEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // With Space the click comes when the key is released, so the modifiers stored at the
        // press are the ones the slot reads.
        m_held = e->modifiers();
        IconButton::keyPressEvent(e);
    }

private:
    Qt::KeyboardModifiers m_held;
};

// Shared by the plain tools and the nudge arrows so that they match in size; strong focus lets Tab
// reach them as well as the mouse.
void makeTool(IconButton* b) {
    b->setIconSize(12);
    b->setFixedSize(26, 22);
    b->setFocusPolicy(Qt::StrongFocus);
}

}  // namespace

MapToolPanel::MapToolPanel(QWidget* parent) : QFrame(parent) {
    setAttribute(Qt::WA_StyledBackground, false);
}

// The button is a child of the panel and is deleted with it; the caller still has to add it to a
// layout.
IconButton* MapToolPanel::tool(const QString& symbol, const QString& help) {
    auto* b = new IconButton(symbol, help, this);
    makeTool(b);
    return b;
}

void MapToolPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = Palette::of(this);
    QColor fill = pal.card();
    fill.setAlphaF(0.92f);
    p.setBrush(fill);
    p.setPen(QPen(pal.rule(), 1));
    // The half-pixel inset centres the 1-wide border on whole pixels and keeps it inside the
    // widget: an 88 by 28 panel is outlined from (0.5, 0.5) to (87.5, 27.5).
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

// The panel holds no zoom value of its own. Its buttons call the state directly, and the canvas
// repaints on the state's viewChanged signal.
MapZoomPanel::MapZoomPanel(MapEditorState& state, QWidget* parent) : MapToolPanel(parent) {
    setObjectName(QStringLiteral("painelZoom"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    m_out = tool(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Afastar"));
    m_in = tool(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Aproximar"));
    m_fit = tool(QStringLiteral("arrow.up.left.and.arrow.down.right"),
                 QStringLiteral("Ajustar: pista inteira"));
    row->addWidget(m_out);
    row->addWidget(m_in);
    row->addWidget(m_fit);
    connect(m_out, &QAbstractButton::clicked, &state, &MapEditorState::zoomOut);
    connect(m_in, &QAbstractButton::clicked, &state, &MapEditorState::zoomIn);
    connect(m_fit, &QAbstractButton::clicked, &state, &MapEditorState::fitWhole);
}

MapAlignPanel::MapAlignPanel(MapEditorState& state, QWidget* parent)
    : MapToolPanel(parent), m_state(state) {
    setObjectName(QStringLiteral("painelAlinhamento"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Alinhar traçado ao mapa"), this);
    title->setFont(Fonts::sans(Fonts::small, QFont::DemiBold));
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    // The direction of one arrow as signs: east is positive to the right and north positive
    // upwards, so the down arrow is (0, -1).
    struct Arrow {
        const char* symbol;
        const char* help;
        int east, north;
    };
    // The order here is both the order on screen and the index into m_buttons, whose slot 4 is
    // kept for the reset button.
    const Arrow arrows[] = {
        {"arrow.left", "Traçado 0,5 m para oeste (Shift: 5 m)", -1, 0},
        {"arrow.down", "Traçado 0,5 m para o sul (Shift: 5 m)", 0, -1},
        {"arrow.up", "Traçado 0,5 m para o norte (Shift: 5 m)", 0, 1},
        {"arrow.right", "Traçado 0,5 m para leste (Shift: 5 m)", 1, 0},
    };
    for (int i = 0; i < 4; ++i) {
        // The symbols are plain ASCII, but the help texts hold accented letters and need decoding
        // as UTF-8.
        auto* b = new NudgeButton(QString::fromLatin1(arrows[i].symbol),
                                  QString::fromUtf8(arrows[i].help), this);
        makeTool(b);
        m_buttons[i] = b;
        row->addWidget(b);
        // The entry is copied into the lambda because the array is local and gone once the
        // constructor returns. held() is read at click time, so it reflects that click; the state
        // turns direction and modifiers into a step.
        connect(b, &QAbstractButton::clicked, this, [this, b, a = arrows[i]] {
            m_state.nudge(a.east, a.north, b->held());
        });
    }
    m_buttons[4] = tool(QStringLiteral("arrow.counterclockwise"), QStringLiteral("Zerar o alinhamento"));
    row->addWidget(m_buttons[4]);
    connect(m_buttons[4], &QAbstractButton::clicked, &state, &MapEditorState::resetAlignment);
    column->addLayout(row);
    m_readout = new QLabel(this);
    m_readout->setObjectName(QStringLiteral("leitura"));
    m_readout->setFont(Fonts::mono(Fonts::small));
    m_readout->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_readout);
    // A click on an arrow does not touch the readout directly: it goes through the state and comes
    // back by this signal, so changes of offset from elsewhere show too. The call below fills in
    // the offset the state already has.
    connect(&state, &MapEditorState::offsetChanged, this, &MapAlignPanel::refresh);
    refresh();
}

void MapAlignPanel::refresh() {
    const MapOffset o = m_state.offset();
    m_readout->setText(MapRules::readout(o));
    // Reset is offered as soon as either component differs from zero, so an offset of 0.5 east and
    // 0 north enables it.
    m_buttons[4]->setEnabled(!(o.east == 0 && o.north == 0));
}

}  // namespace zavora
