// The views bar (see ViewsBar.h).
#include "ZavoraUI/analysis/screen/ViewsBar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>

#include "ZavoraUI/analysis/board/CardContext.h"
#include "ZavoraUI/analysis/screen/BarPieces.h"
#include "ZavoraUI/analysis/screen/ScreenRules.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/model/AnalysisState.h"
#include "support/Settings.h"

namespace zavora {

namespace {

// Limits the label's width in the tab and also decides when the tooltip must carry the full name,
// so the two can't disagree.
constexpr int kTabLabelMax = 150;

BarButton* toolButton(const QString& text, const QString& symbol, int padding, QWidget* parent) {
    auto* b = new BarButton(text, symbol, parent);
    b->setPadding(padding);
    b->setFont(Fonts::sans(Fonts::label, QFont::Medium));
    return b;
}

}  // namespace

// Escape is kept from the line edit and becomes cancelled. Everything else, Return included, goes
// to the base class, whose returnPressed submits the name.
void ViewNameField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit cancelled();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

ViewsBar::ViewsBar(AnalysisState& state, Settings& settings, QWidget* parent)
    : QWidget(parent), m_state(state), m_settings(settings) {
    // The bar takes the screen's width and folds its labels to fit it (fitWidth): its unfolded
    // width is no least width of the screen, which would hold the board wider than the window
    // leaves it and cut the bar's items where the screen is narrower still.
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 12, 24, 12);
    row->setSpacing(10);

    m_viewsGroup = new BarGroup(this);
    row->addWidget(m_viewsGroup);
    // Not added to the row here: rebuildTabs, called at the end of the constructor, places it
    // after the tabs.
    m_newView = new BarButton(QStringLiteral("Nova View"), QStringLiteral("plus"), m_viewsGroup);
    m_newView->setPadding(10);
    m_newView->setMuted(true);
    m_newView->setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
    m_newView->setHelp(newViewHelp);
    connect(m_newView, &QAbstractButton::clicked, this, [this] { m_state.layout().addView(); });

    auto* cardGroup = new BarGroup(this);
    m_card = toolButton(QStringLiteral("Cartão"), QStringLiteral("plus.rectangle.on.rectangle"), 8,
                        cardGroup);
    m_card->setHelp(QStringLiteral("Adicionar um cartão nesta view"));
    cardGroup->row()->addWidget(m_card);
    m_cardMenu = new QMenu(this);
    AnalysisLayout& layout = m_state.layout();
    // The lambdas refer to the layout object inside m_state, not to the local name, so the state
    // has to outlive the bar and its menu.
    m_cardMenu->addAction(QStringLiteral("Gráfico"), this,
                          [&layout] { layout.addCard(AnalysisCard::Kind::chart, std::nullopt); });
    m_cardMenu->addAction(QStringLiteral("Mapa da pista"), this,
                          [&layout] { layout.addCard(AnalysisCard::Kind::map, std::nullopt); });
    m_cardMenu->addAction(QStringLiteral("Parciais"), this,
                          [&layout] { layout.addCard(AnalysisCard::Kind::splits, std::nullopt); });
    m_cardMenu->addAction(QStringLiteral("Onboard (vídeo)"), this, &ViewsBar::addOnboard);
    connect(m_card, &QAbstractButton::clicked, this,
            [this] { m_cardMenu->popup(m_card->mapToGlobal(QPoint(0, m_card->height() + 4))); });
    row->addWidget(cardGroup);
    row->addStretch(1);

    auto* notesGroup = new BarGroup(this);
    m_notes = toolButton(QString(), QStringLiteral("text.bubble"), 8, notesGroup);
    // The button has an icon and no label, so its own width would be 2 * 8 + 13 = 29.
    m_notes->setFixedWidth(30);
    notesGroup->row()->addWidget(m_notes);
    // The click only writes the setting; the look follows when Settings::changed leads to
    // refreshTools. The default of true must match the one read there, so that the first click
    // with nothing stored hides the notes.
    connect(m_notes, &QAbstractButton::clicked, this,
            [this] { m_settings.setValue(notesKey, !m_settings.flag(notesKey, true)); });
    row->addWidget(notesGroup);

    auto* zoomGroup = new BarGroup(this);
    m_zoom =
        toolButton(QStringLiteral("Zoom"), QStringLiteral("plus.magnifyingglass"), 8, zoomGroup);
    m_whole = toolButton(QStringLiteral("Volta inteira"), QStringLiteral("arrow.left.and.right"), 8,
                         zoomGroup);
    m_whole->setHelp(QStringLiteral("Voltar ao normal (sem zoom)"));
    zoomGroup->row()->addWidget(m_zoom);
    zoomGroup->row()->addWidget(m_whole);
    connect(m_zoom, &QAbstractButton::clicked, this,
            [this] { m_state.setZoomArmed(!m_state.zoomArmed()); });
    // Clearing the range alone would leave an armed zoom waiting for a drag, so both are reset.
    connect(m_whole, &QAbstractButton::clicked, this, [this] {
        m_state.setRange(std::nullopt);
        m_state.setZoomArmed(false);
    });
    row->addWidget(zoomGroup);

    auto* axisGroup = new BarGroup(this);
    m_distance = toolButton(QStringLiteral("Distância"), QString(), 10, axisGroup);
    m_time = toolButton(QStringLiteral("Tempo"), QString(), 10, axisGroup);
    axisGroup->row()->addWidget(m_distance);
    axisGroup->row()->addWidget(m_time);
    connect(m_distance, &QAbstractButton::clicked, this,
            [this] { chooseAxis(QStringLiteral("distancia")); });
    connect(m_time, &QAbstractButton::clicked, this,
            [this] { chooseAxis(QStringLiteral("tempo")); });
    row->addWidget(axisGroup);

    // Both signals end in the same comparison, which decides whether the tabs need to be made
    // again.
    connect(&layout, &AnalysisLayout::viewsChanged, this, &ViewsBar::viewsChanged);
    connect(&layout, &AnalysisLayout::currentChanged, this, &ViewsBar::viewsChanged);
    connect(&m_state, &AnalysisState::zoomArmedChanged, this, &ViewsBar::refreshTools);
    connect(&m_state, &AnalysisState::rangeChanged, this, &ViewsBar::refreshTools);
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == notesKey || key == QLatin1String(axisKey)) refreshTools();
    });
    rebuildTabs();
    refreshTools();
}

namespace {
// A snapshot of what the tabs show: id and name for each view, then the current index. Views A and
// B with B shown give idA, "A", idB, "B", "1". Cards are left out on purpose, as no tab depends on
// them.
QStringList tabsOf(const AnalysisLayout& layout) {
    QStringList out;
    for (const AnalysisViewLayout& v : layout.views())
        out << v.id.toString(QUuid::WithoutBraces) << v.name;
    out << QString::number(layout.viewIndex());
    return out;
}
}  // namespace

// Rebuilding destroys the tabs and the name field, so it happens only when the snapshot differs.
// Adding a card, for one, leaves an open name field and the focus alone.
void ViewsBar::viewsChanged() {
    if (tabsOf(m_state.layout()) != m_built) rebuildTabs();
}

// Retires the old widgets, then walks the views in order, making a tab for each, or the name field
// for the view being renamed. The focus is read before anything is hidden, since hiding a focused
// widget takes its focus away.
void ViewsBar::rebuildTabs() {
    m_built = tabsOf(m_state.layout());
    QHBoxLayout* row = m_viewsGroup->row();
    // A tab that had the focus (a view opened by keyboard) hands it to the tab of the view shown.
    const bool tabFocused = std::any_of(m_tabs.cbegin(), m_tabs.cend(),
                                        [](const BarButton* t) { return t && t->hasFocus(); });
    for (BarButton* tab : std::as_const(m_tabs)) {
        if (!tab) continue;
        // This can run from inside a tab's own click, so the tab may not be deleted on the spot;
        // deleteLater waits for the event loop. Hiding it takes it out of sight and out of the
        // layout's width until then.
        tab->hide();
        tab->deleteLater();
    }
    m_tabs.clear();
    // Noted before the field is replaced, so the new one can take over the focus.
    const bool typing = m_field && m_field->hasFocus();
    if (m_field) {
        m_field->hide();
        m_field->deleteLater();
        m_field = nullptr;
    }
    // Taken out here and put back after the loop, which keeps it behind the last tab.
    row->removeWidget(m_newView);

    const AnalysisLayout& layout = m_state.layout();
    const AnalysisViews& views = layout.views();
    // A renamed view that is gone ends the renaming.
    if (m_renaming && std::none_of(views.cbegin(), views.cend(), [&](const AnalysisViewLayout& v) {
            return v.id == *m_renaming;
        }))
        m_renaming.reset();
    for (int i = 0; i < views.size(); ++i) {
        const AnalysisViewLayout& view = views.at(i);
        if (m_renaming && view.id == *m_renaming) {
            auto* field = new ViewNameField(m_viewsGroup);
            field->setPlaceholderText(QStringLiteral("Nome da view"));
            field->setAccessibleName(QStringLiteral("Nome da view"));
            // Filled from m_viewName, which follows the typing, and not from the model, so a
            // rebuild in the middle of a renaming keeps what was typed.
            field->setText(m_viewName);
            // 130 px for the text plus the two 8 px text margins set below, 146 in all.
            field->setFixedSize(130 + 16, 24);
            field->setFrame(false);
            field->setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
            field->setTextMargins(8, 0, 8, 0);
            const Palette pal = Palette::of(this);
            const QColor fill = CardLook::soft(pal, 0.08);
            field->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(%1,%2,%3,%4); "
                                                "border-radius: 3px; border: 2px solid %5; }")
                                     .arg(fill.red())
                                     .arg(fill.green())
                                     .arg(fill.blue())
                                     .arg(fill.alpha())
                                     .arg(Palette::orange().name()));
            // textEdited comes only from the user's edits, so the setText above does not trigger
            // it.
            connect(field, &QLineEdit::textEdited, this,
                    [this](const QString& t) { m_viewName = t; });
            connect(field, &QLineEdit::returnPressed, this, &ViewsBar::submitRename);
            connect(field, &ViewNameField::cancelled, this, &ViewsBar::cancelRename);
            row->addWidget(field);
            m_field = field;
            if (typing || isVisible()) field->setFocus();
            // The empty slot keeps positions in m_tabs equal to view indexes. The focus step below
            // relies on that, and focusOrder reads the null as the place of the name field.
            m_tabs.append(nullptr);
            continue;
        }
        auto* tab = new BarButton(view.name, QString(), m_viewsGroup);
        tab->setPadding(12);
        tab->setFont(Fonts::sans(Fonts::label, QFont::DemiBold));
        tab->setMaximumLabelWidth(kTabLabelMax);
        tab->setLook(i == layout.viewIndex() ? BarButton::Look::chosen : BarButton::Look::plain);
        // An elided name shows whole in the tooltip.
        tab->setHelp(tab->fontMetrics().horizontalAdvance(view.name) > kTabLabelMax
                         ? view.name + QStringLiteral("\n") + tabHelp
                         : tabHelp);
        tab->setContextMenuPolicy(Qt::CustomContextMenu);
        // The captured index stays right because a change in the ids, their order or their number
        // alters the snapshot, and new tabs with new indexes replace these.
        connect(tab, &QAbstractButton::clicked, this, [this, i] { m_state.layout().select(i); });
        connect(tab, &BarButton::doubleClicked, this, [this, i] { startRename(i); });
        connect(tab, &QWidget::customContextMenuRequested, this, [this, i, tab](const QPoint& at) {
            if (QMenu* menu = tabMenu(i)) menu->popup(tab->mapToGlobal(at));
        });
        row->addWidget(tab);
        m_tabs.append(tab);
    }
    row->addWidget(m_newView);
    // If the view shown is being renamed its slot is null, and the focus is left to the name
    // field.
    if (tabFocused) {
        const int shown = layout.viewIndex();
        if (shown >= 0 && shown < m_tabs.size() && m_tabs.at(shown))
            m_tabs.at(shown)->setFocus(Qt::TabFocusReason);
    }
    // The names and the number of tabs set the bar's full width, so the folding has to be decided
    // again.
    fitWidth();
}

// Makes a fresh menu for each request, which deletes itself on closing, and returns null for an
// index outside the views. The delete entry is off while a single view remains, so the menu can't
// remove the last one.
QMenu* ViewsBar::tabMenu(int index) {
    const AnalysisViews& views = m_state.layout().views();
    if (index < 0 || index >= views.size()) return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Renomear…"), this, [this, index] { startRename(index); });
    QAction* remove = menu->addAction(QStringLiteral("Excluir view"), this,
                                      [this, index] { m_state.layout().removeView(index); });
    remove->setEnabled(views.size() >= 2);
    return menu;
}

// The view is remembered by id, so the renaming stays with it if its index changes. The rebuild
// has to be called directly: the snapshot knows nothing of a renaming, so viewsChanged would see
// no difference. Only after it does m_field exist, and selecting all lets typing replace the old
// name.
void ViewsBar::startRename(int index) {
    const AnalysisViews& views = m_state.layout().views();
    if (index < 0 || index >= views.size()) return;
    m_viewName = views.at(index).name;
    m_renaming = views.at(index).id;
    rebuildTabs();
    if (m_field) {
        m_field->setFocus();
        m_field->selectAll();
    }
}

// m_renaming is cleared before the layout is told: if rename signals a change at once, the rebuild
// it causes must already make a tab and not the field again. The id finds the view's present
// index, and if the view is gone nothing is renamed.
void ViewsBar::submitRename() {
    if (!m_renaming) return;
    const QUuid id = *m_renaming;
    const QString name = m_viewName;
    m_renaming.reset();
    AnalysisLayout& layout = m_state.layout();
    const AnalysisViews& views = layout.views();
    for (int i = 0; i < views.size(); ++i) {
        if (views.at(i).id == id) {
            layout.rename(i, name);
            break;
        }
    }
    // Needed even when rename changes nothing, for example with the same name, because the field
    // must still give way to a tab.
    rebuildTabs();
}

// The model was not touched while typing, so a rebuild is enough to bring back the old name.
void ViewsBar::cancelRename() {
    if (!m_renaming) return;
    m_renaming.reset();
    rebuildTabs();
}

// Looks at the last video card of the view for the session already shown, then asks for another.
// If that card plays session 0 of two, the new one gets 1; with no video card `shown` stays unset
// and the new card gets 0, if a session is open.
void ViewsBar::addOnboard() {
    AnalysisLayout& layout = m_state.layout();
    const auto& root = layout.view().root;
    const QList<AnalysisCard> cards = root ? root->cards() : QList<AnalysisCard>();
    std::optional<int> shown;
    for (auto it = cards.crbegin(); it != cards.crend(); ++it) {
        if (it->kind != AnalysisCard::Kind::video) continue;
        if (const std::optional<LapKey> lap = m_state.onboardLap(it->session)) shown = lap->s;
        // Stops at the last video card even when it has no lap, so an earlier card is not
        // consulted in its place.
        break;
    }
    const int count = static_cast<int>(m_state.sessions().size());
    layout.addOnboard(shown, ScreenRules::otherSession(shown, count));
}

// Choosing the axis already in use returns early and so keeps the zoom. A real change drops
// cursor, range and armed zoom, so none of them carries over from one axis to the other.
void ViewsBar::chooseAxis(const QString& axis) {
    const QString now = m_settings.text(QLatin1String(axisKey), QStringLiteral("distancia"));
    if (now == axis) return;
    m_settings.setValue(QLatin1String(axisKey), axis);
    m_state.setCursor(std::nullopt);
    m_state.setRange(std::nullopt);
    m_state.setZoomArmed(false);
}

// Redraws the tools from the settings and the state alone. The click handlers write there and come
// back here through the signals, so a change made elsewhere shows in the same way.
void ViewsBar::refreshTools() {
    const bool notes = m_settings.flag(notesKey, true);
    m_notes->setLook(notes ? BarButton::Look::soft : BarButton::Look::plain);
    m_notes->setMuted(!notes);
    m_notes->setHelp(ScreenRules::notesHelp(notes));
    m_notes->setAccessibleName(ScreenRules::notesAccessibleName(notes));

    const bool armed = m_state.zoomArmed();
    m_zoom->setLook(armed ? BarButton::Look::chosen : BarButton::Look::plain);
    m_zoom->setHelp(ScreenRules::zoomHelp(armed));
    // Follows the range, not the armed flag: arming the zoom without having dragged yet leaves
    // nothing to undo.
    m_whole->setEnabled(m_state.range().has_value());

    const bool byTime = axisByTime(m_settings);
    m_distance->setLook(byTime ? BarButton::Look::plain : BarButton::Look::soft);
    m_time->setLook(byTime ? BarButton::Look::soft : BarButton::Look::plain);
    // The highlight is only visible, so the chosen axis is also told in words. setHelp writes the
    // same accessible description, so giving these two buttons a help text would clash with this.
    m_distance->setAccessibleDescription(byTime ? QString() : QStringLiteral("escolhido"));
    m_time->setAccessibleDescription(byTime ? QStringLiteral("escolhido") : QString());
}

// Lists the items from left to right, with the name field in the place of the tab it stands for.
// Hidden and disabled ones are dropped, so Tab skips "Volta inteira" while there is no zoom.
QList<QWidget*> ViewsBar::focusOrder() const {
    QList<QWidget*> order;
    for (BarButton* tab : m_tabs)
        if (QWidget* w = tab ? static_cast<QWidget*>(tab) : m_field.data()) order.append(w);
    order << m_newView << m_card << m_notes << m_zoom << m_whole << m_distance << m_time;
    order.removeIf([](const QWidget* w) { return !w->isVisible() || !w->isEnabled(); });
    return order;
}

bool ViewsBar::focusNextPrevChild(bool next) {
    // The tabs are made again whenever the views change, and new widgets join the window's tab
    // order at its end; inside the bar, Tab and Shift+Tab follow the order it is seen in.
    const QList<QWidget*> order = focusOrder();
    const qsizetype at = order.indexOf(QApplication::focusWidget());
    const qsizetype to = at + (next ? 1 : -1);
    // The test on `at` is needed because a focus outside the list gives -1, and one step forward
    // would make that a valid 0. Past either end the base class takes over, so the focus can leave
    // the bar.
    if (at >= 0 && to >= 0 && to < order.size()) {
        order.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void ViewsBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitWidth();
}

// Measures the bar unfolded each time, then folds if that width does not fit. Judging by the
// folded width would find room again and unfold, only to fold at the next call. At 860 px, a full
// width of 900 folds and stays folded until 900 px are there.
void ViewsBar::fitWidth() {
    // Folding changes size hints, which may resize the bar and bring resizeEvent back here before
    // the measuring is done; the flag stops that second entry.
    if (m_fitting) return;
    m_fitting = true;
    const auto setCompact = [this](bool on) {
        for (BarButton* b : {m_newView, m_zoom, m_whole}) b->setCompact(on);
    };
    setCompact(false);
    // The groups keep the size hints they had (folded or not) until their own layouts are told.
    for (BarGroup* g : findChildren<BarGroup*>()) g->layout()->invalidate();
    layout()->invalidate();
    // This hint includes the row's 24 px side margins, so it compares directly with the whole
    // width of the bar.
    const int full = layout()->sizeHint().width();
    m_compact = ScreenRules::barCompact(full, width());
    setCompact(m_compact);
    m_fitting = false;
}

}  // namespace zavora
