// The math-channel library page (see MathChannelsPage.h).
#include "ZavoraUI/database/channels/MathChannelsPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "ZavoraUI/channelgroups/ChannelGroups.h"
#include "ZavoraUI/channelgroups/ChannelLook.h"
#include "ZavoraUI/channelgroups/GroupedChannels.h"
#include "ZavoraUI/database/SectionPages.h"
#include "ZavoraUI/database/channels/AjmcImport.h"
#include "ZavoraUI/database/channels/ChannelPanel.h"
#include "ZavoraUI/database/channels/SampleSessions.h"
#include "ZavoraUI/kit/AccessibleRole.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/layout/AnalysisLayout.h"
#include "analysis/model/AnalysisState.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionDatabase.h"
#include "support/Settings.h"

namespace zavora {

namespace {

// One channel row: the mark box, then the name with its badge and formula warning, the
// description line and the unit. A click on the box marks the row (derived channels only); a
// click elsewhere opens or closes the channel in the editor.
class MathRow : public QWidget {
public:
    MathRow(MathChannelsPage* page, QWidget* parent) : QWidget(parent), m_page(page) {
        // Strong focus lets both Tab and a click reach the row, which the key handling below
        // depends on.
        setFocusPolicy(Qt::StrongFocus);
        AccessibleRole::set(this, QAccessible::ListItem);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Called by the page's row updater whenever the row must show new state. The row keeps copies,
    // and painting, clicks and keys work from these alone, so any change in the page's selection
    // or marks has to come through here.
    void set(const ChannelInfo& info, std::optional<QString> problem, bool selected, bool marked) {
        m_info = info;
        m_problem = std::move(problem);
        m_selected = selected;
        m_marked = marked;
        setAccessibleName(info.name);
        setAccessibleDescription(info.text());
        AccessibleRole::setSelected(this, selected);
        update();
    }

    // The height is the sum of what paintEvent lays out: 5 above, the name line, a gap of 2, the
    // description line and 5 below. Change the offsets in both places together, or the text will
    // be cut.
    QSize sizeHint() const override {
        return {300, 5 + QFontMetrics(Fonts::sans(Fonts::body, QFont::DemiBold)).height() + 2 +
                         QFontMetrics(Fonts::sans(Fonts::small)).height() + 5};
    }

protected:
    QRectF markRect() const { return QRectF(8, (height() - 15) / 2.0, 15, 15); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        if (m_selected) {
            QColor fill = Palette::orange();
            fill.setAlphaF(pal.dark ? 0.25f : 0.20f);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        // Channels that cannot be marked get no box, but its space stays reserved so that all
        // names start at the same x.
        if (m_info.computed)
            Paint::checkBox(p, markRect(), m_marked ? Qt::Checked : Qt::Unchecked, pal);

        const QFont unitFont = Fonts::sans(Fonts::label);
        const double unitW = QFontMetricsF(unitFont).horizontalAdvance(m_info.unit);
        // The text starts at 33: a margin of 8, the box of 15 and a gap of 10.
        const double x0 = 8 + 15 + 10;
        // Right edge of the texts, leaving room for the unit. With a row 300 wide and a unit of 30
        // it is 300 - 8 - 30 - 8 = 254; without a unit it is 292.
        const double right = width() - 8 - unitW - (unitW > 0 ? 8 : 0);
        const QFont nameFont = Fonts::sans(Fonts::body, QFont::DemiBold);
        const QFontMetricsF nfm(nameFont);
        const double line1 = nfm.height();
        QString badge;
        if (m_info.math) badge = m_info.factory ? QStringLiteral("modificado") : QStringLiteral("seu canal");
        // Room for the badge and the warning is taken off before the name is elided, so a long
        // name cannot push them out of the row. The 17 is the icon's 11 plus a gap of 6.
        const double extra = (badge.isEmpty() ? 0 : ChannelLook::badgeSize(badge).width() + 6) +
                             (m_problem ? 17 : 0);
        // The floor of 30 keeps the rectangle positive in a very narrow row.
        const double nameRoom = std::max(30.0, right - x0 - extra);
        const QString name = nfm.elidedText(m_info.name, Qt::ElideRight, nameRoom);
        p.setFont(nameFont);
        p.setPen(pal.primaryText());
        p.drawText(QRectF(x0, 5, nameRoom, line1), Qt::AlignLeft | Qt::AlignVCenter, name);
        // Measured from the elided name, so the badge follows the visible text rather than the
        // full name.
        double x = x0 + nfm.horizontalAdvance(name) + 6;
        if (!badge.isEmpty()) {
            QColor outline = Palette::orange();
            outline.setAlphaF(0.5f);
            const QSizeF bs = ChannelLook::badgeSize(badge);
            ChannelLook::badge(p, QPointF(x, 5 + (line1 - bs.height()) / 2), badge,
                               pal.dark ? Palette::orange() : pal.link(), outline);
            x += bs.width() + 6;
        }
        // Cleared on every paint, so the tooltip does not answer at the place of a warning that is
        // no longer drawn.
        m_warning = QRectF();
        if (m_problem) {
            m_warning = QRectF(x, 5 + (line1 - 11) / 2, 11, 11);
            Icons::paint(p, m_warning, QStringLiteral("exclamationmark.triangle.fill"),
                         ChannelLook::errorRed(pal));
        }
        const QFont lineFont =
            m_info.textIsFormula() ? Fonts::mono(Fonts::small) : Fonts::sans(Fonts::small);
        p.setFont(lineFont);
        p.setPen(pal.secondaryText());
        // The 12 is the 5 above, the gap of 2 and the 5 below, which leaves exactly the
        // description line.
        const QRectF lineRect(x0, 5 + line1 + 2, std::max(10.0, right - x0),
                              height() - line1 - 12);
        // One line: a formula's line breaks read as spaces.
        QString text = m_info.text();
        text.replace(u'\n', u' ').replace(u'\r', u' ');
        p.drawText(lineRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(lineFont).elidedText(text, Qt::ElideRight, lineRect.width()));
        p.setFont(unitFont);
        p.drawText(QRectF(0, 0, width() - 8, height()), Qt::AlignRight | Qt::AlignVCenter,
                   m_info.unit);
        if (hasFocus()) ChannelLook::focusRing(p, QRectF(rect()), pal);
    }
    // The tooltip with the formula's error belongs to the warning icon alone, with 3 pixels of
    // tolerance around it. Elsewhere on the row an open tooltip is hidden, and the event counts as
    // handled in both cases.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            if (m_problem && m_warning.adjusted(-3, -3, 3, 3).contains(help->pos()))
                QToolTip::showText(help->globalPos(), *m_problem, this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(e);
    }
    // Remembers whether the press was a left one; the release acts only after such a press, and
    // only when it is still inside the row. Dragging off the row therefore cancels the click.
    void mousePressEvent(QMouseEvent* e) override { m_pressed = e->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const QPointF at = e->position();
        if (m_pressed && e->button() == Qt::LeftButton && rect().contains(at.toPoint())) {
            // The target is 4 pixels larger than the box on each side, 23 by 23. On a channel
            // without a box a click here does nothing, rather than opening the editor by surprise.
            if (markRect().adjusted(-4, -4, 4, 4).contains(at)) {
                if (m_info.computed) m_page->toggleMark(m_info.id);
            } else {
                m_page->select(m_info.id);
            }
        }
        m_pressed = false;
    }
    // The keyboard counterparts of the two click areas: Enter opens or closes the editor, Space
    // toggles the mark. Other keys go to the base class so that they can travel on to the parents.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            m_page->select(m_info.id);
            return;
        }
        if (e->key() == Qt::Key_Space) {
            if (m_info.computed) m_page->toggleMark(m_info.id);
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    MathChannelsPage* m_page;
    ChannelInfo m_info;
    std::optional<QString> m_problem;
    bool m_selected = false;
    bool m_marked = false;
    bool m_pressed = false;
    // Where the last paint put the warning icon, in row coordinates; empty when there is none. The
    // tooltip test reads it.
    mutable QRectF m_warning;
};

// The page title: it keeps its width before the other header items do, and when the window is
// narrow it shrinks to half its size before it is cut.
class Title : public QWidget {
public:
    Title(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font(Fonts::title));
        return {fm.horizontalAdvance(m_text) + 2, fm.height()};
    }
    // The minimum is not fixed: it is the value the page last gave through `setLeast`, and the
    // layout will not squeeze the title below it.
    QSize minimumSizeHint() const override {
        return {m_least, QFontMetrics(font(Fonts::title)).height()};
    }
    // The width at half size: the least the title takes before it is cut.
    int halfWidth() const { return QFontMetrics(font(Fonts::title / 2.0)).horizontalAdvance(m_text); }
    // The header gives the title what the other items leave at their least, up to its full width.
    void setLeast(int px) {
        // The lower bound is the half-size width but at most 80, the upper one the full width.
        // With a full width of 240 and a half width of 120, an offer of 60 becomes 80 and an offer
        // of 300 becomes 240.
        px = std::clamp(px, std::min(halfWidth(), 80), sizeHint().width());
        // The page calls this on every resize, so an unchanged value must not start another round
        // of layout.
        if (px == m_least) return;
        m_least = px;
        updateGeometry();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        double px = Fonts::title;
        // Steps the font down one pixel at a time until the text fits or reaches about half size.
        // Only what still does not fit then is elided below.
        while (px > Fonts::title / 2.0 &&
               QFontMetricsF(font(px)).horizontalAdvance(m_text) > width())
            px -= 1;
        const QFont f = font(px);
        p.setFont(f);
        p.setPen(Palette::of(this).primaryText());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(f).elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    static QFont font(double px) { return Marca::sans(px, QFont::Bold); }
    QString m_text;
    int m_least = 80;
};

// A secondary one-line hint that elides when room runs short, instead of being cut mid-letter.
class Hint : public QWidget {
public:
    Hint(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
        // With the Ignored policy the layout may shrink the hint to nothing, so it never forces
        // the count line to be wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAccessibleName(text);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(Fonts::sans(Fonts::label));
        return {fm.horizontalAdvance(m_text) + 2, fm.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFont f = Fonts::sans(Fonts::label);
        p.setFont(f);
        p.setPen(Palette::of(this).secondaryText());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

// The list box: a rounded card behind the scrolling list. The scrolling area inside is given the
// card's colour, so the style draws no other background over it.
class ListBox : public QWidget {
public:
    using QWidget::QWidget;
    // The widget whose palette `tint` colours. The page sets it after building the scrolling area;
    // while it is null, `tint` does nothing.
    QWidget* inner = nullptr;

    static QColor fill(const Palette& pal) {
        return pal.dark ? QColor::fromRgbF(0.135f, 0.135f, 0.135f) : QColor(Qt::white);
    }
    void tint() {
        if (!inner) return;
        // Starts from the widget's current palette and replaces only the two background roles,
        // leaving the text colours as they were.
        QPalette p = inner->palette();
        const QColor c = fill(Palette::of(this));
        p.setColor(QPalette::Window, c);
        p.setColor(QPalette::Base, c);
        inner->setPalette(p);
        inner->setAutoFillBackground(true);
    }

protected:
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        // Follows a switch between light and dark. `tint` changes the inner widget's palette and
        // not this one's, so it does not trigger itself again.
        if (e->type() == QEvent::PaletteChange) tint();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette pal = Palette::of(this);
        p.setBrush(fill(pal));
        p.setPen(QPen(pal.rule(), 1));
        // Half a pixel inward, so the 1-pixel outline falls on whole pixels and is not cut at the
        // widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

}  // namespace

// The constructor used by the application's sections: it unpacks the context and supplies the
// system's file chooser. The other constructor takes any chooser.
MathChannelsPage::MathChannelsPage(const SectionPageContext& ctx)
    : MathChannelsPage(ctx.store, ctx.settings, ctx.services.analysisLayout,
                       std::make_shared<SystemMathFileChooser>(), ctx.parent) {}

// Builds the widgets, then connects them, and fills them last. The order matters because `rebuild`
// touches the list, the bin, the count line and the editor slot, all of which must exist by then.
MathChannelsPage::MathChannelsPage(DownloadsStore& store, Settings& settings,
                                   AnalysisLayout* layout, std::shared_ptr<MathFileChooser> chooser,
                                   QWidget* parent)
    : QWidget(parent), m_store(store), m_settings(settings), m_layout(layout),
      m_chooser(std::move(chooser)), m_samples(std::make_unique<SampleSessions>(store)) {
    setObjectName(QStringLiteral("paginaCanaisMatematicos"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: title, search, import, new channel.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 20, 24, 16);
    header->setSpacing(12);
    auto* title = new Title(QStringLiteral("Canais Matemáticos"), this);
    // `resizeEvent` casts this back to Title, so no other kind of widget may be stored here.
    m_title = title;
    m_search = new HeaderSearch(QStringLiteral("Buscar canal ou fórmula…"), this);
    m_search->setMaximumWidth(200);
    m_search->edit()->setAccessibleName(QStringLiteral("Buscar canal ou fórmula"));
    m_import = new HeaderButton(QStringLiteral("Importar…"), QStringLiteral("square.and.arrow.down"), this);
    m_import->setHelp(QStringLiteral("Arquivo .ajmc exportado dos canais matemáticos do Race Studio 3"));
    m_new = new HeaderButton(QStringLiteral("Novo canal"), QStringLiteral("plus"), this);
    m_new->setMain(true);
    m_new->setHelp(QStringLiteral("Criar um canal matemático (Ctrl+N)"));
    // Room for the label as painted: the box's measure can fall a few pixels short of it.
    for (HeaderButton* b : {m_import, m_new}) b->setMinimumWidth(b->sizeHint().width() + 8);
    header->addWidget(title, 1);
    header->addWidget(m_search);
    header->addWidget(m_import);
    header->addWidget(m_new);
    column->addLayout(header);

    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    // The strip draws nothing itself; `paintEvent` finds it by this name and fills its area.
    rule->setObjectName(QStringLiteral("regra"));
    column->addWidget(rule);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(24, 16, 24, 16);
    body->setSpacing(16);
    auto* list = new QVBoxLayout;
    list->setSpacing(10);

    auto* countLine = new QHBoxLayout;
    countLine->setSpacing(10);
    m_count = new QLabel(this);
    m_count->setFont(Fonts::sans(Fonts::heading3, QFont::Bold));
    m_count->setObjectName(QStringLiteral("contagem"));
    auto* drag = new Hint(QStringLiteral("Arraste para organizar."), this);
    auto* deleteMarked = new LinkButton(QString(), this);
    m_deleteMarked = deleteMarked;
    // Hidden until `refreshMarks` finds at least one marked channel and gives the link its text.
    m_deleteMarked->hide();
    auto* category = new HeaderButton(QStringLiteral("Categoria"), QStringLiteral("plus"), this);
    category->setHelp(QStringLiteral("Criar uma categoria; depois arraste os canais para ela"));
    countLine->addWidget(m_count);
    countLine->addWidget(drag, 1);
    countLine->addWidget(m_deleteMarked);
    countLine->addWidget(category);
    list->addLayout(countLine);

    m_notice = new QLabel(this);
    // Plain text, because the notice contains a file name that could otherwise be read as markup.
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setFont(Fonts::sans(Fonts::label));
    m_notice->setForegroundRole(QPalette::PlaceholderText);
    m_notice->setObjectName(QStringLiteral("aviso"));
    m_notice->hide();
    list->addWidget(m_notice);

    m_box = new ListBox(this);
    auto* boxColumn = new QVBoxLayout(m_box);
    boxColumn->setContentsMargins(3, 3, 3, 3);
    m_scroll = new QScrollArea(m_box);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(12, 0, 12, 12);
    inner->setSpacing(2);
    m_nothing = new QLabel(QStringLiteral("Nada encontrado."), content);
    m_nothing->setForegroundRole(QPalette::PlaceholderText);
    m_nothing->setContentsMargins(0, 12, 0, 0);
    m_nothing->hide();
    GroupedChannels::Rows rows;
    // `make` only creates an empty row; its content comes from `update`, which can run again on
    // the same row whenever something changes.
    rows.make = [this](const AnalysisChannel&, QWidget* parent) -> QWidget* {
        return new MathRow(this, parent);
    };
    rows.update = [this](QWidget* w, const AnalysisChannel& c) {
        // The table is the usual source. A channel that is not in it gets a descriptor made on the
        // spot, so the row is never filled from an empty one.
        const ChannelInfo i = m_table.contains(c.id)
                                  ? m_table.value(c.id)
                                  : ChannelInfo::make(c, m_store.database().mathChannels());
        // While a new channel is being created no row shows as selected. The formula check is
        // remembered per text, so refreshing all rows does not ask the engine again for each one.
        static_cast<MathRow*>(w)->set(i, formulaProblem(i),
                                      !m_creating && m_selected == c.id, m_marked.contains(c.id));
    };
    m_grouped = new GroupedChannels(settings, true, rows, content);
    // Holds the deleted channels below the groups. `refreshBin` empties and refills its layout.
    m_bin = new QWidget(content);
    new QVBoxLayout(m_bin);
    m_bin->layout()->setContentsMargins(0, 16, 0, 0);
    m_bin->layout()->setSpacing(0);
    inner->addWidget(m_nothing);
    inner->addWidget(m_grouped);
    inner->addWidget(m_bin);
    inner->addStretch(1);
    m_scroll->setWidget(content);
    boxColumn->addWidget(m_scroll);
    // The viewport is what the card colour goes to. It has to be set before `tint`, which would
    // otherwise have nothing to colour.
    static_cast<ListBox*>(m_box)->inner = m_scroll->viewport();
    static_cast<ListBox*>(m_box)->tint();
    list->addWidget(m_box, 1);

    body->addLayout(list, 1);
    m_editorSlot = new QWidget(this);
    auto* slot = new QVBoxLayout(m_editorSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    // Hidden without a panel, so the list takes the whole width; `refreshEditor` shows it again.
    m_editorSlot->hide();
    body->addWidget(m_editorSlot);
    column->addLayout(body, 1);

    connect(m_search->edit(), &QLineEdit::textChanged, this, &MathChannelsPage::applySearch);
    // The returned task is dropped on purpose: a QCoro coroutine keeps running without its handle.
    connect(m_import, &QAbstractButton::clicked, this, [this] { importRS3(); });
    connect(m_new, &QAbstractButton::clicked, this, &MathChannelsPage::createChannel);
    // Ctrl+N from anywhere on the tab, the sidebar included: the key lives while the page is shown.
    auto* newShortcut = new QShortcut(QKeySequence::New, this);
    newShortcut->setContext(Qt::WindowShortcut);
    connect(newShortcut, &QShortcut::activated, this, &MathChannelsPage::createChannel);
    connect(category, &QAbstractButton::clicked, this, &MathChannelsPage::addCategory);
    connect(m_deleteMarked, &QAbstractButton::clicked, this, [this] { requestRemoval(m_marked); });

    SessionDatabase& db = store.database();
    // The page does not rebuild after its own writes to the database. Removing, restoring and
    // importing all reach the list through these signals, just like changes made elsewhere.
    connect(&db, &SessionDatabase::mathChannelsChanged, this, &MathChannelsPage::rebuild);
    connect(&db, &SessionDatabase::dismissedChanged, this, &MathChannelsPage::rebuild);
    connect(m_samples.get(), &SampleSessions::sessionsChanged, this, &MathChannelsPage::rebuild);
    connect(&store, &DownloadsStore::indexRevisionChanged, this, [this] {
        // A hidden page ignores changes in the index; `showEvent` catches up when it is shown
        // again.
        if (isVisible()) m_samples->follow();
    });
    rebuild();
}

MathChannelsPage::~MathChannelsPage() = default;

void MathChannelsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_samples->follow();
}

void MathChannelsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The title keeps its width first: the search box gives way down to its least width.
    const int others = 24 + 24 + 3 * 12 + m_search->minimumSizeHint().width() +
                       m_import->minimumWidth() + m_new->minimumWidth();
    // The sum above holds the side margins, the three gaps and the other items at their least. If
    // those items need 300, it is 384, and a page 600 wide offers the title 216.
    static_cast<Title*>(m_title)->setLeast(width() - others);
}

void MathChannelsPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (QWidget* rule = findChild<QWidget*>(QStringLiteral("regra"), Qt::FindDirectChildrenOnly))
        p.fillRect(rule->geometry(), Palette::of(this).rule());
}

QString MathChannelsPage::searchText() const { return m_search->edit()->text(); }

void MathChannelsPage::setSearch(const QString& text) { m_search->edit()->setText(text); }

// Deleted channels are found too, because the table covers the full list and not just the visible
// one.
std::optional<ChannelInfo> MathChannelsPage::info(const QString& id) const {
    auto it = m_table.constFind(id);
    if (it == m_table.cend()) return std::nullopt;
    return *it;
}

// A channel without a formula has no problem by definition. For the others the answer comes from
// `m_checks`, which calls the engine only for texts it does not remember.
std::optional<QString> MathChannelsPage::formulaProblem(const ChannelInfo& info) {
    const std::optional<QString> formula = info.formula();
    if (!formula) return std::nullopt;
    return m_checks.check(*formula);
}

QList<AnalysisChannel> MathChannelsPage::deletedChannels() const {
    QList<AnalysisChannel> out;
    for (const AnalysisChannel& c : m_full)
        if (m_hidden.contains(c.id)) out.append(c);
    return out;
}

// Recomputes the lists and lookup tables from the database and the sample sessions, then brings
// the bin, the rows, the search and the editor into line with them. The tables must be complete
// first, since all four steps read them.
void MathChannelsPage::rebuild() {
    SessionDatabase& db = m_store.database();
    m_hidden = db.hiddenChannels();
    // Plain pointers borrowed from `m_samples`, used only for the call below.
    std::vector<const XRKSession*> sessions;
    for (const auto& s : m_samples->sessions()) sessions.push_back(s.get());
    m_full = AnalysisState::channels(sessions, true, db.mathChannels());
    m_visible.clear();
    m_table.clear();
    m_folded.clear();
    for (const AnalysisChannel& c : std::as_const(m_full)) {
        // When an id repeats, the first channel with it supplies the descriptor.
        if (!m_table.contains(c.id)) m_table.insert(c.id, ChannelInfo::make(c, db.mathChannels()));
        // Deleted channels stop here: they stay in the table, so the bin and `info` can still
        // reach them, but they are neither listed nor searched.
        if (m_hidden.contains(c.id)) continue;
        m_visible.append(c);
        m_folded.insert(c.id, MathRules::searchText(c.name, m_table.value(c.id).text()));
    }
    // A restore link that had the focus goes away with its row: the focus moves to the link now
    // in its place, or, when the bin empties, to the row of the channel just restored.
    std::optional<qsizetype> binFocus;
    // Must be read before `refreshBin`, which throws the old links away.
    for (qsizetype i = 0; i < m_restoreLinks.size(); ++i)
        if (m_restoreLinks.at(i) && m_restoreLinks.at(i)->hasFocus()) binFocus = i;
    refreshBin();
    m_grouped->refreshRows();
    applySearch();
    refreshEditor();
    if (binFocus) {
        QWidget* next = nullptr;
        if (!m_restoreLinks.isEmpty())
            next = m_restoreLinks.at(std::min(*binFocus, m_restoreLinks.size() - 1));
        else if (!m_restored.isEmpty())
            next = m_grouped->rowOf(m_restored);
        if (next) next->setFocus(Qt::OtherFocusReason);
    }
}

// Runs on every keystroke and at the end of each data change. It works on the folded texts
// `rebuild` prepared, so typing costs no new folding of names and formulas.
void MathChannelsPage::applySearch() {
    const QString text = searchText();
    const QStringList pieces = MathRules::searchPieces(text);
    m_matching.clear();
    // The matches are a set of ids, so a repeated id counts once in the count line.
    for (const AnalysisChannel& c : std::as_const(m_visible))
        if (pieces.isEmpty() || MathRules::matches(m_folded.value(c.id), pieces))
            m_matching.insert(c.id);
    m_count->setText(MathRules::count(m_matching.size()));
    m_nothing->setVisible(m_matching.isEmpty());
    // The bin is not searched, so it shows only while the search box is empty.
    m_bin->setVisible(text.isEmpty() && !deletedChannels().isEmpty());
    // The list receives all visible channels plus the set that matches, and a flag telling whether
    // a search is on; the filtering itself happens there.
    m_grouped->setChannels(m_visible, m_matching, !text.isEmpty());
    emit stateChanged();
}

void MathChannelsPage::refreshBin() {
    QLayout* layout = m_bin->layout();
    // `takeAt` hands over the layout item, which must be deleted here, while its widget belongs to
    // the bin. The widget is hidden at once but destroyed later, because this can run inside the
    // click of one of these very links: restoring changes the database, which leads back here.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_restoreLinks.clear();
    const QList<AnalysisChannel> gone = deletedChannels();
    if (gone.isEmpty()) {
        m_bin->hide();
        return;
    }
    auto* heading = new QLabel(QStringLiteral("Excluídos"), m_bin);
    heading->setFont(Fonts::sans(Fonts::body, QFont::DemiBold));
    heading->setForegroundRole(QPalette::PlaceholderText);
    heading->setContentsMargins(8, 0, 8, 4);
    layout->addWidget(heading);
    for (const AnalysisChannel& c : gone) {
        auto* row = new QWidget(m_bin);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        auto* name = new QLabel(c.name, row);
        // Channel names can be typed by the user, so they are shown as plain text and never as
        // markup.
        name->setTextFormat(Qt::PlainText);
        name->setForegroundRole(QPalette::PlaceholderText);
        name->setFont(Fonts::sans(Fonts::body));
        auto* restore = new LinkButton(QStringLiteral("Restaurar"), row);
        restore->setAccessibleName(QStringLiteral("Restaurar ") + c.name);
        const QString id = c.id;
        // The id is captured by value because the list it comes from ends with this method. The
        // explicit `this->` is needed, since the local button has the same name as the method.
        connect(restore, &QAbstractButton::clicked, this, [this, id] { this->restore(id); });
        m_restoreLinks.append(restore);
        line->addWidget(name, 1);
        line->addWidget(restore);
        row->setObjectName(QStringLiteral("excluido:") + c.id);
        layout->addWidget(row);
    }
    m_bin->setVisible(searchText().isEmpty());
}

// Call after any change to `m_marked`: it updates the delete link's text and visibility, and the
// rows redraw their boxes.
void MathChannelsPage::refreshMarks() {
    if (m_marked.isEmpty()) {
        m_deleteMarked->hide();
    } else {
        m_deleteMarked->setText(MathRules::deleteButton(m_marked.size()));
        m_deleteMarked->show();
        m_deleteMarked->updateGeometry();
    }
    m_grouped->refreshRows();
    emit stateChanged();
}

// Brings the panel into line with `m_creating` and `m_selected`. The identity is empty for no
// panel, "novo" for a new channel, or the channel's id.
void MathChannelsPage::refreshEditor() {
    QString identity;
    std::optional<ChannelInfo> open;
    if (m_creating) {
        identity = QStringLiteral("novo");
    } else if (m_selected && m_table.contains(*m_selected) && !m_hidden.contains(*m_selected)) {
        identity = *m_selected;
        open = m_table.value(*m_selected);
    }
    // With the same identity the panel is left alone, so a `rebuild` caused by a change elsewhere
    // does not wipe out what the user is typing. The second test makes sure a panel exists exactly
    // when there is something to edit.
    if (identity == m_panelIdentity && (m_panel != nullptr) == !identity.isEmpty()) return;
    m_panelIdentity = identity;
    if (m_panel) {
        m_panel->hide();
        // Destroyed later because the panel itself may be at work: its save writes to the library,
        // and the resulting signal can lead here before its slot has returned.
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    if (!identity.isEmpty()) {
        // The panel receives its own copy of the visible channels, taken as it opens. For a new
        // channel `open` is empty.
        m_panel = new ChannelPanel(m_store.database(), m_settings, m_layout.data(), open,
                                   m_visible, m_editorSlot);
        m_editorSlot->layout()->addWidget(m_panel);
        connect(m_panel, &ChannelPanel::deleteRequested, this, &MathChannelsPage::requestRemoval);
        connect(m_panel, &ChannelPanel::closeRequested, this, [this] {
            // The keyboard in the panel (its close button, Escape, Ctrl+S) goes back to the row
            // it edited, or to "Novo canal" for a new one, not to the rail.
            QWidget* focus = QApplication::focusWidget();
            const bool inPanel = focus && m_panel && m_panel->isAncestorOf(focus);
            // Copied before the reset below, since the delayed step still needs to know which row
            // to return to.
            const std::optional<QString> edited = m_selected;
            m_creating = false;
            m_selected.reset();
            // Later: the panel that asked is still running its slot.
            QTimer::singleShot(0, this, [this, inPanel, edited] {
                refreshEditor();
                m_grouped->refreshRows();
                if (!inPanel) return;
                QWidget* row = edited ? m_grouped->rowOf(*edited) : nullptr;
                Focus::moveTo(row ? row : static_cast<QWidget*>(m_new), this);
            });
        });
    }
    m_editorSlot->setVisible(m_panel != nullptr);
}

// Selecting the open channel again closes it, and selecting another replaces it. Either way the
// creation of a new channel ends.
void MathChannelsPage::select(const QString& id) {
    m_creating = false;
    if (m_selected == id)
        m_selected.reset();
    else
        m_selected = id;
    m_grouped->refreshRows();
    refreshEditor();
    emit stateChanged();
}

void MathChannelsPage::createChannel() {
    m_selected.reset();
    m_creating = true;
    m_grouped->refreshRows();
    refreshEditor();
    // Comes after `refreshEditor`, which creates the panel. When a new channel is already being
    // typed, the same panel stays and only the focus moves to its name.
    if (m_panel && m_panel->nameField()) m_panel->nameField()->setFocus(Qt::ShortcutFocusReason);
    emit stateChanged();
}

void MathChannelsPage::toggleMark(const QString& id) {
    if (m_marked.contains(id))
        m_marked.remove(id);
    else
        m_marked.insert(id);
    refreshMarks();
}

// Only asks; nothing is removed until the dialog finishes. The ids are copied, so marks changed in
// the meantime do not alter what the user is confirming.
void MathChannelsPage::requestRemoval(const QSet<QString>& ids) {
    if (ids.isEmpty()) return;
    m_confirming = ids;
    // Only a single known channel is named; for several the title shows the number instead.
    const QString name = ids.size() == 1 && m_table.contains(*ids.begin())
                             ? m_table.value(*ids.begin()).name
                             : QString();
    // One user-made channel among many is enough for the message that warns of permanent loss.
    bool userMade = false;
    for (const QString& id : ids)
        if (m_table.contains(id) && m_table.value(id).userMade()) userMade = true;
    // At most one confirmation is kept, so an earlier one is dropped before the new one is stored.
    if (m_dialog) m_dialog->deleteLater();
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Excluir canais"));
    box->setText(MathRules::confirmTitle(ids.size(), name));
    box->setInformativeText(MathRules::confirmMessage(userMade));
    QPushButton* yes = box->addButton(QStringLiteral("Excluir"), QMessageBox::DestructiveRole);
    QPushButton* no = box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    // Cancel answers both Enter and Escape, so a reflex key press does not delete anything.
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, yes] {
        // With buttons added by hand the result code does not say which was pressed, so the button
        // itself is compared. Closing the dialog in any other way counts as cancelling.
        if (box->clickedButton() == yes)
            confirmRemoval();
        else
            cancelRemoval();
        box->deleteLater();
    });
    m_dialog = box;
    // Returns at once; the rest happens in the handler above, with `m_confirming` holding the ids
    // until then.
    box->open();
}

QMessageBox* MathChannelsPage::confirmation() const { return m_dialog.data(); }

// The marks are kept, so the user can adjust them and try again.
void MathChannelsPage::cancelRemoval() {
    m_confirming.clear();
    emit stateChanged();
}

void MathChannelsPage::confirmRemoval() {
    QList<ChannelInfo> infos;
    // Ids that left the table while the dialog was open are skipped.
    for (const QString& id : std::as_const(m_confirming))
        if (m_table.contains(id)) infos.append(m_table.value(id));
    remove(infos);
}

// Splits the channels in two: those the user made are removed from the library by name, and the
// others are only hidden by id, which is what lets the bin offer them back.
void MathChannelsPage::remove(const QList<ChannelInfo>& infos) {
    QSet<QString> names;
    QSet<QString> ids;
    for (const ChannelInfo& i : infos) {
        if (i.userMade())
            names.insert(i.math->name);
        else
            ids.insert(i.id);
    }
    SessionDatabase& db = m_store.database();
    // Cleared before the database is written, because its signals run `rebuild`, which should
    // already find nothing marked or selected. All marks go, even when just the channel in the
    // panel was deleted.
    m_marked.clear();
    m_confirming.clear();
    m_selected.reset();
    db.removeMathChannels(names);
    db.hideChannels(ids);
    refreshMarks();
    refreshEditor();
}

void MathChannelsPage::restore(const QString& id) {
    // Stored before the call, since `rebuild` may run inside it and uses this id to place the
    // focus when the bin empties.
    m_restored = id;
    m_store.database().restoreChannel(id);
}

void MathChannelsPage::addCategory() {
    QString id;
    // The new id has to be known when `edit` returns, as the lines below put that category into
    // renaming.
    ChannelGroups::edit(m_settings, [&](ChannelGroups& g) { id = g.insertNew(); });
    // A search in progress could keep the new, still empty category out of sight.
    setSearch(QString());
    m_grouped->setRenaming(id);
    // Waits one turn of the event loop for the new header to exist, then forces the layout so that
    // its position is final before scrolling to it.
    QTimer::singleShot(0, this, [this, id] {
        if (QWidget* content = m_scroll->widget()) content->layout()->activate();
        if (QWidget* header = m_grouped->headerOf(id))
            m_scroll->verticalScrollBar()->setValue(
                header->mapTo(m_scroll->widget(), QPoint(0, 0)).y());
    });
}

// Lets the user pick a file, reads it without blocking and reports the outcome in the notice line.
// The page may be destroyed during either wait, so `self` is tested after each one, before any
// member is touched.
QCoro::Task<> MathChannelsPage::importRS3() {
    QPointer<MathChannelsPage> self(this);
    // A copy of its own keeps the chooser alive while its dialog is open, even if the page goes
    // away.
    std::shared_ptr<MathFileChooser> chooser = m_chooser;
    // Each awaited task is named first: GCC 12 mishandles temporaries inside a co_await.
    QCoro::Task<std::optional<QString>> choosing = chooser->chooseAjmc(this);
    const std::optional<QString> path = co_await choosing;
    // Cancelling the dialog leaves the previous notice as it was.
    if (!self || !path || path->isEmpty()) co_return;
    QCoro::Task<AjmcRead> reading = Ajmc::readAsync(*path);
    const AjmcRead read = co_await reading;
    if (!self) co_return;
    // An empty `channels` means the file could not be read as expected. A valid one that brings in
    // nothing still counts as success and reports 0.
    if (read.channels) {
        const int n = m_store.database().importMathChannels(*read.channels);
        m_message = MathRules::importNotice(n, read.fileName);
    } else {
        m_message = MathRules::importFailure(read.fileName);
    }
    // The notice stays on the page until the next import writes over it.
    m_notice->setText(*m_message);
    m_notice->show();
    emit stateChanged();
}

}  // namespace zavora
