// The map sector editor sheet (see MapEditor.h).
#include "ZavoraUI/database/maps/MapEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ZavoraUI/database/maps/MapEditorCanvas.h"
#include "ZavoraUI/database/maps/MapEditorState.h"
#include "ZavoraUI/database/maps/MapRules.h"
#include "ZavoraUI/database/registry/RegistryLook.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PlainLabel.h"
#include "ZavoraUI/mapdraw/MapBackdrop.h"

namespace zavora {

namespace {

// A sector's row: the accent tint behind it while it is the selected sector; a click on it
// selects it.
class SectorRow : public QWidget {
public:
    // The callback runs on a press of whichever mouse button reaches the row itself. The row never
    // tints itself: the press changes the shared state, whose selectionChanged signal runs
    // refreshRows, and that calls setChosen on every row.
    SectorRow(std::function<void()> select, QWidget* parent)
        : QWidget(parent), m_select(std::move(select)) {}
    void setChosen(bool chosen) {
        // refreshRows calls this for each row on every refresh, so the early return limits
        // repainting to rows whose tint really flips.
        if (chosen == m_chosen) return;
        m_chosen = chosen;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // An unselected row paints nothing, which lets the panel's own background show through.
        if (!m_chosen) return;
        QPainter p(this);
        QColor fill = Palette::orange();
        fill.setAlphaF(0.12f);
        CardLook::paintItem(p, QRectF(rect()), fill);
    }
    void mousePressEvent(QMouseEvent*) override { m_select(); }

private:
    std::function<void()> m_select;
    bool m_chosen = false;
};

}  // namespace

// The state is created before any widget because the header, the canvas and the side panel all
// read it while they are built. The parts are then added from top to bottom, the signals are
// connected, and the first fill is done by hand at the end. The map has been moved into the state
// by then, so the constructor body must read m_state->draft() and not `map`.
MapEditor::MapEditor(TrackMap map, SessionDatabase* database, Settings& settings,
                     MapImagery& imagery, Clock& clock, QWidget* parent)
    : MapSheetDialog(preferred, parent),
      m_state(new MapEditorState(std::move(map), database, 1, QSizeF(0, 0), this)) {
    setObjectName(QStringLiteral("editorDeMapa"));
    setWindowTitle(QStringLiteral("Mapa de ") + m_state->draft().track);

    auto* titles = new QWidget(this);
    auto* titleRow = new QHBoxLayout(titles);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(12);
    QLabel* title = plainLabel(QStringLiteral("Mapa de ") + m_state->draft().track,
                          Fonts::sans(16, QFont::Bold), titles);
    // A zero minimum and the Ignored policy keep a long track name from forcing the sheet wider;
    // the title just takes whatever width the summary leaves.
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addWidget(title, 1);
    // Stays empty until refreshHeader fills it at the end of the constructor.
    m_summary = plainLabel(QString(), Fonts::sans(Fonts::label), titles, true);
    m_summary->setObjectName(QStringLiteral("resumo"));
    titleRow->addWidget(m_summary);
    addHeader(titles, new MapBackgroundMenu(settings, imagery, true, this));
    addSeparator();

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* canvasBox = new QVBoxLayout;
    canvasBox->setContentsMargins(16, 16, 16, 16);
    m_canvas = new MapEditorCanvas(*m_state, settings, imagery, clock, this);
    canvasBox->addWidget(m_canvas);
    // Only the canvas stretches. At the preferred width of 1000, the fixed 320 of the side panel
    // and the 32 of margins leave it at most 648.
    body->addLayout(canvasBox, 1);
    body->addWidget(new RegistryLook::Hairline(this, true));
    body->addWidget(buildSidePanel());
    column()->addLayout(body, 1);
    addSeparator();

    QLabel* hint = plainLabel(
        QStringLiteral("Clique no traçado para dividir um setor · arraste uma divisão para mover"),
        Fonts::sans(Fonts::small), this, true);
    hint->setMinimumWidth(0);
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPushButton* save = addFooter(hint, QStringLiteral("Salvar"));
    m_save = save;
    // Set once here and not updated by later edits, so it relies on editing sectors and names
    // leaving canSave unchanged.
    save->setEnabled(m_state->canSave());
    if (!m_state->canSave())
        save->setToolTip(QStringLiteral("Este mapa não tem traçado para salvar."));
    connect(save, &QAbstractButton::clicked, this, [this] {
        if (!m_state->canSave()) return;
        // The signal goes out before accept, so a directly connected slot runs while the sheet is
        // still open. The argument refers to the state's own draft; a receiver that keeps the map
        // needs its own copy.
        emit saved(m_state->draft());
        accept();
    });

    // Connected only after the summary label and the rows layout exist, since both handlers write
    // to them.
    connect(m_state, &MapEditorState::sectorsChanged, this, [this] {
        refreshHeader();
        rebuildRows();
    });
    // A new selection changes only colours, so the rows are refreshed in place and not rebuilt.
    connect(m_state, &MapEditorState::selectionChanged, this, &MapEditor::refreshRows);
    refreshHeader();
    rebuildRows();
}

MapEditor::~MapEditor() = default;

// Must run before rebuildRows, which inserts into the m_rowsLayout created here. It also sets
// m_name, m_corners and m_equal.
QWidget* MapEditor::buildSidePanel() {
    auto* panel = new QWidget(this);
    panel->setFixedWidth(320);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(4);
    QLabel* caption = plainLabel(QStringLiteral("Nome da versão"), Fonts::sans(Fonts::label), panel, true);
    nameBlock->addWidget(caption);
    m_name = new QLineEdit(m_state->draft().name, panel);
    m_name->setPlaceholderText(QStringLiteral("Ex.: Curvas, 3 setores"));
    m_name->setAccessibleName(QStringLiteral("Nome da versão"));
    caption->setBuddy(m_name);
    nameBlock->addWidget(m_name);
    column->addLayout(nameBlock);
    // textEdited fires for typing but not for setText, so text set by code is not sent back to the
    // state as an edit.
    connect(m_name, &QLineEdit::textEdited, m_state, &MapEditorState::setName);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(6);
    auto* corners = new HeaderButton(QStringLiteral("1 setor por curva"), QString(), panel);
    corners->setFont(Fonts::sans(Fonts::label));
    m_corners = corners;
    tools->addWidget(corners);
    auto* equal = new HeaderButton(QStringLiteral("Setores iguais"), QString(), panel);
    equal->setTrailingSymbol(QStringLiteral("chevron.up.chevron.down"));
    equal->setFont(Fonts::sans(Fonts::label));
    m_equal = equal;
    auto* menu = new QMenu(m_equal);
    for (int n = 2; n <= 8; ++n) {
        QAction* a = menu->addAction(QString::number(n) + QStringLiteral(" setores"));
        // n is captured by value, so each action keeps its own count after the loop has moved on.
        connect(a, &QAction::triggered, m_state, [this, n] { m_state->setEqualSectors(n); });
    }
    m_equal->setMenu(menu);
    tools->addWidget(m_equal);
    tools->addStretch(1);
    column->addLayout(tools);
    connect(corners, &QAbstractButton::clicked, m_state, &MapEditorState::setCornerSectors);
    // canSave doubles as the test for a usable line: without one there is nothing to divide, so
    // both generators are disabled.
    const bool line = m_state->canSave();
    corners->setEnabled(line);
    m_equal->setEnabled(line);

    column->addSpacing(4);
    column->addWidget(plainLabel(QStringLiteral("Setores"), Fonts::sans(Fonts::label), panel, true));
    auto* scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget;
    rows->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    // This stretch stays the last item of the layout and pushes the rows to the top; rebuildRows
    // counts on it being there.
    m_rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    column->addWidget(scroll, 1);
    return panel;
}

void MapEditor::refreshHeader() { m_summary->setText(MapRules::editorSummary(m_state->draft())); }

// Compares the sector ids, in order, with those the rows were built for. If they match, as after
// moving a divider, the widgets are kept, so a name field being typed in keeps its focus and
// cursor. On that path the name fields are not rewritten. Any other change, a reordering included,
// replaces all the rows.
void MapEditor::rebuildRows() {
    const auto& sectors = m_state->draft().sectors;
    QList<QUuid> ids;
    for (const TrackSector& s : sectors) ids.append(s.id);
    if (ids == m_rowIds) {
        refreshRows();
        return;
    }
    m_rowIds = ids;
    // Deletion is deferred because this can run inside the clicked signal of a merge button that
    // sits in one of these rows; deleting at once would destroy the sender in the middle of its
    // own signal.
    for (Row& r : m_rows) r.widget->deleteLater();
    m_rows.clear();
    QWidget* parent = m_rowsLayout->parentWidget();
    for (qsizetype i = 0; i < qsizetype(sectors.size()); ++i) {
        Row r;
        // The captured index stays right because any change to the sequence of ids rebuilds every
        // row with fresh indexes.
        auto* row = new SectorRow([this, i] { m_state->select(i); }, parent);
        r.widget = row;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 4, 4, 4);
        line->setSpacing(6);
        r.number = plainLabel(QString::number(i + 1), Fonts::sans(10, QFont::Bold), row);
        r.number->setFixedWidth(18);
        r.number->setAlignment(Qt::AlignCenter);
        line->addWidget(r.number);
        r.name = new QLineEdit(sectors[std::size_t(i)].name, row);
        // A sector with an empty name shows its number as a hint, such as "Setor 2" for index 1,
        // while the name in the draft stays empty.
        r.name->setPlaceholderText(QStringLiteral("Setor ") + QString::number(i + 1));
        r.name->setAccessibleName(QStringLiteral("Nome do setor ") + QString::number(i + 1));
        line->addWidget(r.name, 1);
        connect(r.name, &QLineEdit::textEdited, m_state,
                [this, i](const QString& t) { m_state->setSectorName(i, t); });
        r.length = plainLabel(QString(), Fonts::mono(Fonts::small), row, true);
        r.length->setFixedWidth(46);
        r.length->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(r.length);
        auto* merge = new IconButton(QStringLiteral("minus.circle"),
                                     QStringLiteral("Juntar com o setor seguinte"), row);
        merge->setFocusPolicy(Qt::StrongFocus);
        r.merge = merge;
        line->addWidget(merge);
        connect(merge, &QAbstractButton::clicked, m_state, [this, i] { m_state->merge(i); });
        // Inserts just before the trailing stretch. On the first build the count is 1, so row 0
        // goes to position 0, then row 1 to position 1. Old rows still awaiting deletion only come
        // earlier in the layout, so the new order holds.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows.append(r);
    }
    refreshRows();
}

void MapEditor::refreshRows() {
    const TrackMap& map = m_state->draft();
    const auto bounds = map.bounds();
    const Palette pal = Palette::of(this);
    // Stops at the shorter of the two lists, so a refresh that arrives while rows and sectors
    // differ in number touches only the indexes both have.
    for (qsizetype i = 0; i < m_rows.size() && std::size_t(i) < bounds.size(); ++i) {
        Row& r = m_rows[i];
        const bool chosen = m_state->selected() == i;
        // The cast holds because rebuildRows is the only place that fills m_rows, and it puts a
        // SectorRow in each entry.
        static_cast<SectorRow*>(r.widget)->setChosen(chosen);
        QPalette p = r.number->palette();
        p.setColor(QPalette::WindowText, chosen ? (pal.dark ? Palette::orange() : pal.link())
                                                : pal.secondaryText());
        r.number->setPalette(p);
        const double metres = bounds[std::size_t(i)].second - bounds[std::size_t(i)].first;
        // Whole metres, cut and not rounded: a sector from 100.0 to 512.9 shows "412 m". A zero or
        // negative length shows "0 m".
        r.length->setText(QString::number(metres > 0 ? qint64(metres) : 0) + QStringLiteral(" m"));
        // With a single sector left there is nothing to merge it with.
        r.merge->setEnabled(map.sectors.size() >= 2);
    }
}

// The returned field lives only until rebuildRows next replaces the rows, so callers should ask
// again after a change of sectors; the same goes for the two lookups below.
QLineEdit* MapEditor::sectorName(qsizetype row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row].name : nullptr;
}

QLabel* MapEditor::sectorLength(qsizetype row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row].length : nullptr;
}

QAbstractButton* MapEditor::mergeButton(qsizetype row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row].merge : nullptr;
}

}  // namespace zavora
