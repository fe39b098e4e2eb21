// The grouped channel list (see GroupedChannels.h).
#include "ZavoraUI/channelgroups/GroupedChannels.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "ZavoraUI/channelgroups/ChannelLook.h"
#include "ZavoraUI/kit/AccessibleRole.h"
#include "ZavoraUI/kit/CardLook.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"
#include "support/Settings.h"

namespace zavora {

namespace {

// The prefixes mark the kind of a key. The same string identifies a shown widget and serves as the
// text of a drag, so drop and the event filter can tell a channel from a category and cut the id
// out after the prefix.
const QString channelPrefix = QStringLiteral("canal:");
const QString groupPrefix = QStringLiteral("categoria:");

// The rename field: Return stores, Escape closes without storing (and goes no further, so a
// popup around the list stays open).
class RenameField : public QLineEdit {
public:
    std::function<void()> onReturn;
    std::function<void()> onEscape;
    using QLineEdit::QLineEdit;

protected:
    // Both keys are accepted and kept from QLineEdit and from the parents. The callbacks end up
    // closing this very field, so nothing here touches it after they return.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            if (onEscape) onEscape();
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            e->accept();
            if (onReturn) onReturn();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

}  // namespace

// One category's header: the name (and, large, the question) painted on one line, or the rename
// field. The whole header, with the room above and below it, is the category's drop spot.
class CategoryHeader : public QWidget {
public:
    CategoryHeader(bool large, QWidget* parent) : QWidget(parent), m_large(large) {
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(QStringLiteral("Arraste para mudar de lugar; duplo clique para renomear"));
        AccessibleRole::set(this, QAccessible::Heading);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QString id;
    QString name;
    std::optional<QString> question;
    std::function<void()> onRename;  // double click, F2
    RenameField* field = nullptr;

    // Measuring, painting and the rename field share this font, so the height from sizeHint fits
    // what is drawn.
    QFont font() const {
        return Fonts::sans(m_large ? Fonts::body : Fonts::small, QFont::DemiBold);
    }
    int above() const { return m_large ? 12 : 8; }
    int below() const { return m_large ? 2 : 0; }
    // The strip between the upper and lower room. With a large header and a font 16 px high,
    // sizeHint gives 12 + 20 + 2 = 34, and the strip starts at 12 and is 20 high.
    QRect content() const {
        return QRect(0, above(), width(), height() - above() - below());
    }
    QSize sizeHint() const override {
        // The rename field needs more height than the painted name, at least 26 px, so the header
        // grows while it is open; openField and closeField call updateGeometry for that reason.
        const int line = field ? std::max(QFontMetrics(font()).height() + 8, 26)
                               : QFontMetrics(font()).height() + 4;
        return {120, above() + line + below()};
    }

    void set(const QString& i, const QString& n, const std::optional<QString>& q) {
        // rebuild calls this for every category each time, so an unchanged header must not
        // repaint.
        if (id == i && name == n && question == q) return;
        id = i;
        name = n;
        question = q;
        setAccessibleName(QStringLiteral("Categoria ") + name);
        update();
    }

    // Creates the field on first use and replaces its callbacks on each call. The text starts as
    // the current name, fully selected, so typing replaces it.
    void openField(std::function<void()> store, std::function<void()> cancel) {
        if (!field) {
            field = new RenameField(this);
            field->setPlaceholderText(QStringLiteral("Nome da categoria"));
            field->setFont(font());
            field->setAccessibleName(QStringLiteral("Nome da categoria"));
        }
        field->onReturn = std::move(store);
        field->onEscape = std::move(cancel);
        field->setText(name);
        field->selectAll();
        updateGeometry();
        // The layout answers updateGeometry later, so the field is placed in the present size now,
        // and resizeEvent places it again once the header has grown.
        placeField();
        // The field is also the timer's context object: if it is deleted before the timer fires,
        // the call is dropped instead of reaching a dead widget.
        field->show();
        // Focus moves in once the field is laid out and visible.
        QTimer::singleShot(0, field, [f = field] { f->setFocus(Qt::OtherFocusReason); });
    }
    void closeField() {
        if (!field) return;
        field->hide();
        // Closing is usually reached from the field's own key handler through onReturn or
        // onEscape. Deleting it at once would destroy the object and the callback that are still
        // running, so deletion waits for the event loop.
        field->deleteLater();
        // Cleared at once, because sizeHint, paintEvent and rebuild take a non-null pointer to
        // mean that the field is open.
        field = nullptr;
        updateGeometry();
    }

protected:
    void resizeEvent(QResizeEvent*) override { placeField(); }
    void paintEvent(QPaintEvent*) override {
        // The field stands in for the name, so nothing is painted behind it.
        if (field) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        const QRect r = content().adjusted(0, 0, 0, 0);
        p.setFont(font());
        const QFontMetrics fm(font());
        const QString title = fm.elidedText(name, Qt::ElideRight, r.width());
        p.setPen(m_large ? pal.primaryText() : pal.secondaryText());
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
        if (m_large && question) {
            // The question starts 6 px after the title as drawn. In a header 300 px wide with a 90
            // px title it starts at 96 and has 204 px; a title that fills the line leaves 0 px,
            // which the max keeps from going negative.
            const int x = fm.horizontalAdvance(title) + 6;
            const QFont q = Fonts::sans(Fonts::small);
            p.setFont(q);
            p.setPen(pal.secondaryText());
            const QRect qr(r.left() + x, r.top(), std::max(0, r.width() - x), r.height());
            p.drawText(qr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       QFontMetrics(q).elidedText(*question, Qt::ElideRight, qr.width()));
        }
        if (hasFocus())
            ChannelLook::focusRing(p, QRectF(r).adjusted(-3, 0, 3, 0) & QRectF(rect()), pal);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (onRename) onRename();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_F2 && onRename) {
            onRename();
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    void placeField() {
        if (!field) return;
        const QRect r = content();
        field->setGeometry(0, r.top(), std::min(width(), 320), r.height());
    }
    bool m_large;
};

// The settings are held by reference and must outlive this widget. The row callbacks build and
// refresh the row widgets, so this class handles rows without knowing what they look like.
GroupedChannels::GroupedChannels(Settings& settings, bool large, Rows rows, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_large(large), m_rows(std::move(rows)) {
    setAcceptDrops(true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(2);
    // This is how the list follows its own edits too: the edit methods only write the setting, and
    // its change signal leads back to rebuild. A change made by another screen arrives the same
    // way.
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(ChannelGroups::key)) rebuild();
    });
}

void GroupedChannels::setChannels(const QList<AnalysisChannel>& all, const QSet<QString>& shown,
                                  bool searching) {
    // Only a different channel list makes the row contents out of date. A change of search alone
    // alters which rows are shown, so the existing widgets are reused as they are.
    if (all != m_all) m_rowsStale = true;
    m_all = all;
    m_shown = shown;
    m_searching = searching;
    rebuild();
}

// For changes that the channel list does not reveal: each shown row is updated now, and each
// hidden one when it next appears.
void GroupedChannels::refreshRows() {
    m_rowsStale = true;
    rebuild();
}

// Refreshes rows without touching the arrangement or the layout. Shown rows are updated on the
// spot; hidden ones are only marked, so the work waits until they appear.
void GroupedChannels::refreshShown() {
    if (m_rowsStale) {
        rebuild();
        return;
    }
    for (const AnalysisChannel& c : std::as_const(m_all)) {
        QWidget* row = m_rowWidgets.value(c.id);
        if (!row) continue;
        // Only shown rows have an entry in this map, so it doubles as the test for being shown.
        if (m_rowGroup.contains(c.id)) {
            m_rows.update(row, c);
            m_stale.remove(row);
        } else {
            m_stale.insert(row);
        }
    }
}

// The state is set before the rebuild, which opens or closes the fields according to it. The
// signal comes last, so a listener already finds the new field through renameField.
void GroupedChannels::setRenaming(const std::optional<QString>& group) {
    if (group == m_renaming) return;
    m_renaming = group;
    rebuild();
    emit renamingChanged();
}

// Hidden headers keep their widget but have no key, so a category filtered out by a search gives
// null here, like an unknown one.
QWidget* GroupedChannels::headerOf(const QString& group) const {
    QWidget* w = m_headerWidgets.value(group);
    return w && m_keyOf.contains(w) ? w : nullptr;
}

QWidget* GroupedChannels::rowOf(const QString& channel) const {
    QWidget* w = m_rowWidgets.value(channel);
    return w && m_keyOf.contains(w) ? w : nullptr;
}

QStringList GroupedChannels::shownKeys() const {
    QStringList out;
    for (QWidget* w : m_sequence) out.append(m_keyOf.value(w));
    return out;
}

int GroupedChannels::shownRows() const { return static_cast<int>(m_rowGroup.size()); }

// Null while nothing is being renamed, and also while the header being renamed is hidden, since
// rebuild closes its field then.
QLineEdit* GroupedChannels::renameField() const {
    if (!m_renaming) return nullptr;
    CategoryHeader* h = m_headerWidgets.value(*m_renaming);
    return h ? h->field : nullptr;
}

// Brings the widgets into line with the setting, the channels and the search. It works out the
// wanted order and visibility first, creating missing widgets on the way, then drops the unused
// ones, and touches the layout only where something differs. Widgets are kept by id, so focus and
// an open rename field survive a rebuild.
void GroupedChannels::rebuild() {
    const QString raw = m_settings.text(QString::fromLatin1(ChannelGroups::key));
    // Arranging is the costly part and depends only on the setting's text and the channel list, so
    // a search keystroke reuses the previous arrangement.
    if (!m_groups || raw != m_arrangedRaw || m_all != m_arrangedAll) {
        m_groups = ChannelGroups(raw);
        m_arrangement = m_groups->arrange(m_all);
        m_arrangedRaw = raw;
        m_arrangedAll = m_all;
    }
    const ChannelGroups& groups = *m_groups;

    // Every header and row stays in the layout in the arrangement's order; a search only shows
    // and hides them, and the layout is rebuilt only when that order changes.
    QList<QWidget*> full;
    // The lists below describe the new state and replace the members only near the end, so the old
    // order is still there to compare with.
    QList<QWidget*> sequence;
    QHash<QWidget*, QString> keyOf;
    QHash<QString, QString> rowGroup;
    QSet<QWidget*> visible;
    QSet<QString> headersUsed;
    QSet<QString> rowsUsed;
    for (qsizetype i = 0; i < groups.list.size(); ++i) {
        const ChannelGroup& g = groups.list.at(i);
        if (headersUsed.contains(g.id)) continue;  // a repeated id shows once
        headersUsed.insert(g.id);
        const QList<AnalysisChannel>& inGroup = m_arrangement.at(i);
        QList<const AnalysisChannel*> rows;
        bool anyShown = false;
        for (const AnalysisChannel& c : inGroup) {
            // There is one widget per channel id, so a channel listed by several categories
            // appears only under the first of them.
            if (rowsUsed.contains(c.id)) continue;
            rowsUsed.insert(c.id);
            // These point into m_arrangement, which must not be replaced while they are in use.
            rows.append(&c);
            if (m_shown.contains(c.id)) anyShown = true;
        }
        // A category with no channels keeps its header outside a search, so that it can be renamed
        // or receive a drop; an empty catch-all stays hidden. A category that has channels, none
        // of them shown, is not bare and disappears even without a search.
        const bool bare = inGroup.isEmpty() && !m_searching &&
                          g.id != QLatin1String(ChannelGroups::catchAll);
        const bool headerShown = anyShown || bare;

        // A reference into the hash: a new id gets a null entry, and the widget created below is
        // stored through it.
        CategoryHeader*& header = m_headerWidgets[g.id];
        if (!header) {
            header = new CategoryHeader(m_large, this);
            header->hide();
            header->installEventFilter(this);
            // Copied for the callback, because g belongs to m_groups, which a later rebuild may
            // replace.
            const QString id = g.id;
            header->onRename = [this, id] { setRenaming(id); };
        }
        header->set(g.id, g.name, g.question());
        if (m_renaming == g.id && headerShown) {
            // A field that is already open is left alone; opening it again would overwrite what
            // the user has typed with the stored name.
            if (!header->field) {
                const QString id = g.id;
                header->openField(
                    [this, id] {
                        // The field is looked up when Return is pressed rather than captured, so
                        // the callback holds no pointer that could go stale. Without a field the
                        // text is empty, which rename ignores.
                        const QLineEdit* f = m_headerWidgets.value(id)
                                                 ? m_headerWidgets.value(id)->field
                                                 : nullptr;
                        commitRename(id, f ? f->text() : QString());
                    },
                    [this] { setRenaming(std::nullopt); });
            }
        } else {
            // Also reached when a search hides the header being renamed. m_renaming stays set, so
            // the field opens again with the stored name when the header returns.
            header->closeField();
        }
        full.append(header);
        if (headerShown) {
            visible.insert(header);
            sequence.append(header);
            keyOf.insert(header, groupPrefix + g.id);
        }

        for (const AnalysisChannel* c : rows) {
            QWidget*& row = m_rowWidgets[c->id];
            if (!row) {
                row = m_rows.make(*c, this);
                row->hide();
                row->installEventFilter(this);
                // Marked so that the first showing runs the update callback as well, not just the
                // make callback.
                m_stale.insert(row);
            }
            full.append(row);
            // A hidden row keeps its place in the full order but gets no key, so it takes no part
            // in dragging, menus or the lookups.
            if (!m_shown.contains(c->id)) continue;
            if (m_rowsStale || m_stale.contains(row)) {
                m_rows.update(row, *c);
                m_stale.remove(row);
            }
            visible.insert(row);
            sequence.append(row);
            keyOf.insert(row, channelPrefix + c->id);
            rowGroup.insert(c->id, g.id);
        }
    }
    if (m_rowsStale) {
        // Rows not shown now are brought up to date when they are shown again.
        for (QWidget* w : std::as_const(m_rowWidgets))
            if (!visible.contains(w)) m_stale.insert(w);
    }
    m_rowsStale = false;

    // Rows of channels that left the list are dropped; headers of categories that left, too.
    for (auto it = m_rowWidgets.begin(); it != m_rowWidgets.end();) {
        // Only channels absent from the whole arrangement lose their widget; those hidden by a
        // search are counted as used and stay.
        if (!rowsUsed.contains(it.key())) {
            // The set holds plain pointers, so a row must leave it before the row is deleted.
            m_stale.remove(*it);
            (*it)->hide();
            (*it)->deleteLater();
            it = m_rowWidgets.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_headerWidgets.begin(); it != m_headerWidgets.end();) {
        // Deletion is deferred here too, since a rebuild can start inside an event handler of the
        // header being dropped.
        if (!headersUsed.contains(it.key())) {
            (*it)->hide();
            (*it)->deleteLater();
            it = m_headerWidgets.erase(it);
        } else {
            ++it;
        }
    }

    m_rowGroup = rowGroup;
    m_keyOf = keyOf;
    // Deleting a layout item leaves its widget alive as a child of this one, so the same widgets
    // are simply added again in the new order.
    if (full != m_full) {
        while (QLayoutItem* item = m_column->takeAt(0)) delete item;
        for (QWidget* w : full) m_column->addWidget(w);
        m_full = full;
    }
    // Collects the widgets whose state must change: a widget that is hidden and wanted, or shown
    // and not wanted, makes both sides of the test equal. isHidden reports the widget's own flag,
    // so the answer holds even while the whole list is off screen.
    QList<QWidget*> flips;
    for (QWidget* w : std::as_const(m_full))
        if (w->isHidden() == visible.contains(w)) flips.append(w);
    // Qt lays the parent out again for every child shown while the parent is on screen; many
    // changes at once (a search keystroke) are made with the list off screen for a moment, so
    // it is laid out once. Not while the keyboard is inside the list: hiding would move focus.
    const bool batch = flips.size() > 8 && isVisible() && !isAncestorOf(QApplication::focusWidget());
    // Nine or more changes take this path; eight or fewer are made in place.
    if (batch) hide();
    for (QWidget* w : std::as_const(flips)) w->setVisible(visible.contains(w));
    if (batch) show();
    // Only a change in the shown widgets or their order is announced; new row contents or a new
    // category name alone are not.
    if (sequence != m_sequence) {
        m_sequence = sequence;
        // The drop target may have just disappeared, and its highlight must not come back if the
        // same key is shown again later.
        if (m_over && !m_keyOf.values().contains(*m_over)) m_over.reset();
        update();
        emit arranged();
    }
}

void GroupedChannels::edit(const std::function<void(ChannelGroups&)>& change) {
    ChannelGroups::edit(m_settings, change);
}

// The field closes even when the name was blank and rename left the old one in place.
void GroupedChannels::commitRename(const QString& group, const QString& name) {
    edit([&](ChannelGroups& g) { g.rename(group, name); });
    setRenaming(std::nullopt);
}

// Returns whether the text was a payload of this list, not whether anything moved: a channel
// dropped on itself still gives true. Other text gives false and changes nothing.
bool GroupedChannels::drop(const QString& text, const QString& group,
                           const std::optional<QString>& channel) {
    if (text.startsWith(channelPrefix)) {
        const QString id = text.mid(channelPrefix.size());
        const QList<AnalysisChannel> all = m_all;
        // With a channel under the cursor the dragged one takes its place; over a header there is
        // no anchor, so it goes to the end of the category.
        edit([&](ChannelGroups& g) { g.move(id, group, channel, all); });
        return true;
    }
    if (text.startsWith(groupPrefix)) {
        const QString id = text.mid(groupPrefix.size());
        // A category dropped on a row takes the place of the category that row is shown in; the
        // row itself plays no part.
        edit([&](ChannelGroups& g) { g.moveGroup(id, group); });
        return true;
    }
    return false;
}

QMenu* GroupedChannels::headerMenu(const QString& group, QWidget* parent) {
    const ChannelGroups groups = ChannelGroups::read(m_settings);
    int index = 0;
    const int at = groups.indexOf(group);
    if (at >= 0) {
        // The first category equal to this one in all three fields.
        const ChannelGroup& g = groups.list.at(at);
        for (qsizetype i = 0; i < groups.list.size(); ++i)
            if (groups.list.at(i) == g) {
                index = static_cast<int>(i);
                break;
            }
    }
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Renomear…"), this, [this, group] { setRenaming(group); });
    QAction* up = menu->addAction(QStringLiteral("Mover para cima"));
    QAction* down = menu->addAction(QStringLiteral("Mover para baixo"));
    // Moving one step means taking the neighbour's place, so the first category cannot go up and
    // the last cannot go down. In a, b, c, moving b up onto a gives b, a, c, and moving it down
    // onto c gives a, c, b.
    up->setEnabled(index > 0);
    down->setEnabled(index + 1 < groups.list.size());
    // The neighbours are fixed when the menu is built and captured by id. If one is deleted while
    // the menu is open, moveGroup does not find it and does nothing.
    const QString above = index > 0 ? groups.list.at(index - 1).id : QString();
    const QString below = index + 1 < groups.list.size() ? groups.list.at(index + 1).id : QString();
    connect(up, &QAction::triggered, this,
            [this, group, above] { edit([&](ChannelGroups& g) { g.moveGroup(group, above); }); });
    connect(down, &QAction::triggered, this,
            [this, group, below] { edit([&](ChannelGroups& g) { g.moveGroup(group, below); }); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Nova categoria"), this, [this] {
        QString id;
        edit([&](ChannelGroups& g) { id = g.insertNew(); });
        // Must follow the edit: setRenaming rebuilds from the stored text, where the new category
        // now exists. During a search its empty header is hidden, so the field opens only once the
        // search ends.
        setRenaming(id);
    });
    // The catch-all takes in the channels of deleted categories, so it offers no delete action;
    // ChannelGroups::remove refuses it as well.
    if (group != QLatin1String(ChannelGroups::catchAll)) {
        QAction* del = menu->addAction(QStringLiteral("Apagar categoria"));
        connect(del, &QAction::triggered, this, [this, group] {
            // Read when the action fires, not when the menu is built, so the channels are those
            // known at that moment.
            const QList<AnalysisChannel> all = m_all;
            edit([&](ChannelGroups& g) { g.remove(group, all); });
        });
    }
    return menu;
}

QMenu* GroupedChannels::rowMenu(const QString& channel, QWidget* parent) {
    const ChannelGroups groups = ChannelGroups::read(m_settings);
    const QString current = m_rowGroup.value(channel);
    auto* menu = new QMenu(parent);
    QMenu* to = menu->addMenu(QStringLiteral("Mover para"));
    for (const ChannelGroup& g : groups.list) {
        // Names are the user's: "&" stays a character, never a mnemonic.
        QString label = g.name;
        // For example, "Pneus & Freios" becomes "Pneus && Freios", which the menu displays with a
        // single "&".
        label.replace(u'&', QStringLiteral("&&"));
        QAction* a = to->addAction(label);
        // The category the row is shown in cannot be chosen, whether the channel is listed there
        // or was placed by the home rule.
        a->setEnabled(g.id != current);
        const QString id = g.id;
        connect(a, &QAction::triggered, this, [this, channel, id] {
            const QList<AnalysisChannel> all = m_all;
            // Without an anchor the channel goes to the end of the chosen category.
            edit([&](ChannelGroups& g) { g.move(channel, id, std::nullopt, all); });
        });
    }
    return menu;
}

// Watches the headers and rows from outside, so they need no drag or menu code of their own.
// Widgets without a key are hidden or on their way out and are passed over.
bool GroupedChannels::eventFilter(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !m_keyOf.contains(w)) return QWidget::eventFilter(watched, event);
    const QString key = m_keyOf.value(w);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) {
                // The press is only noted and still reaches the widget, so ordinary clicks on a
                // row keep working. The position is global, which keeps the distance right even if
                // the widget moves under the cursor.
                m_pressAt = e->globalPosition().toPoint();
                m_pressed = w;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // The distance is the sum of both axes: 6 px across and 5 px down count as 11, which
            // passes a threshold of 10.
            if (m_pressed == w && (e->buttons() & Qt::LeftButton) &&
                (e->globalPosition().toPoint() - m_pressAt).manhattanLength() >=
                    QApplication::startDragDistance()) {
                // Cleared before the drag starts, because the drag takes over the mouse and the
                // release may never arrive here.
                m_pressed = nullptr;
                QString title;
                if (key.startsWith(groupPrefix)) {
                    // The cast holds because rebuild gives keys with this prefix to CategoryHeader
                    // widgets only.
                    auto* h = static_cast<CategoryHeader*>(w);
                    if (h->field) break;  // the field selects text instead
                    title = h->name;
                } else {
                    const QString id = key.mid(channelPrefix.size());
                    for (const AnalysisChannel& c : std::as_const(m_all))
                        if (c.id == id) title = c.name;
                }
                startDrag(w, key, title);
                // Consumed, so the widget does not also treat the move that began the drag as its
                // own.
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            m_pressed = nullptr;
            break;
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            QMenu* menu = key.startsWith(groupPrefix)
                              ? headerMenu(key.mid(groupPrefix.size()), this)
                              : rowMenu(key.mid(channelPrefix.size()), this);
            // popup returns at once, so the menu cannot be deleted here and has to delete itself
            // on closing.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(e->globalPos());
            return true;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

// Runs a whole drag, from building the payload to the drop. The mime data belongs to the drag
// object, and Qt disposes of that object afterwards, so nothing is deleted here.
void GroupedChannels::startDrag(QWidget* source, const QString& payload, const QString& title) {
    auto* mime = new QMimeData;
    mime->setText(payload);
    auto* drag = new QDrag(source);
    drag->setMimeData(mime);
    // The preview: the name with 6 px of room on every side.
    const QFont font = Fonts::sans(Fonts::body, QFont::DemiBold);
    const QFontMetrics fm(font);
    const QString shown = fm.elidedText(title, Qt::ElideRight, 260);
    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels and painted in logical ones. A text of 100 by 16 at a
    // ratio of 2 needs 224 by 56 pixels and appears as 112 by 28.
    QPixmap pix(QSize(fm.horizontalAdvance(shown) + 12, fm.height() + 12) * dpr);
    pix.setDevicePixelRatio(dpr);
    pix.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the drag.
        QPainter p(&pix);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        p.setBrush(pal.card());
        p.setPen(pal.rule());
        // The half-pixel inset puts the 1 px outline in the middle of a pixel row instead of
        // across two.
        p.drawRoundedRect(QRectF(0.5, 0.5, pix.width() / dpr - 1, pix.height() / dpr - 1), 4, 4);
        p.setFont(font);
        p.setPen(pal.primaryText());
        p.drawText(QRect(6, 6, fm.horizontalAdvance(shown), fm.height()), Qt::AlignLeft, shown);
    }
    drag->setPixmap(pix);
    // Blocks until the drag ends. A drop on this list runs dropEvent inside this call, so the
    // setting and the rows may have changed when it returns.
    drag->exec(Qt::MoveAction);
    // Also clears the highlight after a drag that was cancelled.
    setOver(std::nullopt);
}

// Finds the shown header or row under a point given in this widget's coordinates. A header yields
// its category alone, a row its category and its channel. The 2 px gaps between widgets and the
// area below the last one belong to no spot.
std::optional<GroupedChannels::Spot> GroupedChannels::spotAt(const QPoint& pos) const {
    for (QWidget* w : m_sequence) {
        if (!w->geometry().contains(pos)) continue;
        const QString key = m_keyOf.value(w);
        Spot s;
        s.key = key;
        s.widget = w;
        if (key.startsWith(groupPrefix)) {
            s.group = key.mid(groupPrefix.size());
        } else {
            const QString id = key.mid(channelPrefix.size());
            // The category the row is displayed under, which is also right for a channel that no
            // category lists.
            s.group = m_rowGroup.value(id);
            s.channel = id;
        }
        return s;
    }
    return std::nullopt;
}

void GroupedChannels::setOver(const std::optional<QString>& key) {
    // Drag moves arrive in quick succession; repainting only when the target changes keeps them
    // cheap.
    if (key == m_over) return;
    m_over = key;
    update();
}

// A parent paints before its children, so the tint lies beneath the text of the highlighted row or
// header.
void GroupedChannels::paintEvent(QPaintEvent*) {
    if (!m_over) return;
    for (QWidget* w : m_sequence) {
        if (m_keyOf.value(w) != *m_over) continue;
        QPainter p(this);
        QColor tint = Palette::orange();
        tint.setAlphaF(0.18);
        CardLook::paintItem(p, QRectF(w->geometry()), tint, CardLook::groupRadius);
    }
}

void GroupedChannels::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) return;
    // Accepted even between two rows, because Qt sends no move events to a widget that refused the
    // enter; dragMoveEvent then decides for each position.
    event->acceptProposedAction();
    const auto s = spotAt(event->position().toPoint());
    setOver(s ? std::optional<QString>(s->key) : std::nullopt);
}

void GroupedChannels::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasText()) return;
    const auto s = spotAt(event->position().toPoint());
    // Over a gap the highlight goes out and the move is refused, so the cursor shows that a drop
    // there does nothing.
    setOver(s ? std::optional<QString>(s->key) : std::nullopt);
    if (s)
        event->acceptProposedAction();
    else
        event->ignore();
}

void GroupedChannels::dragLeaveEvent(QDragLeaveEvent*) { setOver(std::nullopt); }

void GroupedChannels::dropEvent(QDropEvent* event) {
    // The target is worked out afresh from the drop position and does not depend on the highlight,
    // which is cleared next whether or not the drop is accepted.
    const auto s = spotAt(event->position().toPoint());
    setOver(std::nullopt);
    if (!s || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Foreign text gets this far, since the enter and move handlers only check that there is text;
    // drop recognises the prefixes and turns the rest away.
    if (drop(event->mimeData()->text(), s->group, s->channel))
        event->acceptProposedAction();
    else
        event->ignore();
}

}  // namespace zavora
