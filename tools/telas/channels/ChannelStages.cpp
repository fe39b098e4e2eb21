// The channel screens in their states. The math-channel page, beside the Database tab's sidebar
// as the window shows it, over the staged fixture library with a few math channels of the user
// (one overriding a catalog formula, one whose formula does not check): its rows, a search that
// finds nothing, the deleted bin, the editor in its five cases (a new channel with a name clash
// and a syntax error, the user's channel with a syntax error, an overridden catalog channel, a
// factory channel, a recorded channel) and the removal dialog. The analysis side, over the shared
// picture fixture's newest 30-minute session: the channel picker open beside its button and the sidebar's grouped list with
// a category of the user's, values at the cursor and a category being renamed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include "LibraryFixture.h"
#include "Telas.h"
#include "ZavoraUI/analysis/channels/ChannelList.h"
#include "ZavoraUI/analysis/channels/ChannelPicker.h"
#include "ZavoraUI/channelgroups/ChannelGroups.h"
#include "ZavoraUI/channelgroups/GroupedChannels.h"
#include "ZavoraUI/database/DatabaseBrowser.h"
#include "ZavoraUI/database/DatabaseSidebar.h"
#include "ZavoraUI/database/DatabaseTabState.h"
#include "ZavoraUI/database/channels/AjmcImport.h"
#include "ZavoraUI/database/channels/ChannelPanel.h"
#include "ZavoraUI/database/channels/MathChannelsPage.h"
#include "ZavoraUI/database/channels/SampleSessions.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/AnalysisFixture.h"
#include "analysis/layout/AnalysisLayout.h"
#include "analysis/model/AnalysisState.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionDatabase.h"
#include "math/ChannelCatalog.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

// Four rounds instead of one, since an event handled in one round can post more (a relayout, a
// repaint). The fixed count lets it return even when new events keep arriving.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Runs the event loop until `done` holds or about 8 seconds have passed, sleeping 2 ms between
// rounds so the wait does not spin. A timeout is not reported: the caller goes on either way, so a
// stage that depends on the result must check it itself.
void waitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 8000) {
        settle();
        QThread::msleep(2);
    }
    settle();
}

// The Database tab's sidebar (math channels chosen) beside the page, owning the library.
class PageHost : public QWidget {
public:
    // The order matters: the library is staged on disk before the store opens it, the user's
    // channels are saved before the page is built, and the state, browser and layout exist before
    // the widgets that take them.
    PageHost(const QString& root, Settings& settings) : m_root(root) {
        dbfixture::buildStaged(root);
        store = dbfixture::openStore(root);
        SessionDatabase& db = store->database();
        // The stages for the deleted bin and the removal dialog mark this channel as "math:Brake
        // Distance", so a change of name here must be made there too.
        db.saveMathChannel(MathChannel(QStringLiteral("Brake Distance"),
                                       QStringLiteral("INTEG(\"GPS Speed\"[m/s] * (\"Brake G\" LT -0.2))"),
                                       QStringLiteral("m"), 20, {}, {}),
                           std::nullopt);
        // The parenthesis opened before "GPS Speed" is never closed, which gives the editor a
        // stored formula with a syntax error. The stage "editor-seu-canal" selects it by the id
        // "math:Potência relativa".
        db.saveMathChannel(MathChannel(QStringLiteral("Potência relativa"),
                                       QStringLiteral("\"RPM\" * (\"GPS Speed\" / 2"),
                                       QStringLiteral("%"), 10, {}, {}),
                           std::nullopt);
        // Overrides the first catalog channel that has a formula: a user channel is saved under
        // the catalog's own name with an altered formula, and the catalog id is kept for the
        // stages that open or mark it. Should no channel have a formula, `overridden` stays empty.
        for (const CatalogChannel& c : ChannelCatalog::all()) {
            if (!c.formula) continue;
            db.saveMathChannel(MathChannel(c.name(), *c.formula + QStringLiteral(" * 1.02"),
                                           c.unit(), c.frequency, {}, {}),
                               std::nullopt);
            overridden = c.id();
            break;
        }
        state = std::make_unique<DatabaseTabState>(settings);
        // Chosen before the browser and sidebar are built, so they start with this section already
        // in the state.
        state->setSection(DatabaseSection::mathChannels);
        browser = std::make_shared<DatabaseBrowser>(*store, *state);
        layout = std::make_unique<AnalysisLayout>(settings);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        sidebar = new DatabaseSidebar(browser, this);
        sidebar->setFixedWidth(290);
        page = new MathChannelsPage(*store, settings, layout.get(),
                                    std::make_shared<ScriptedMathFileChooser>(), this);
        row->addWidget(sidebar);
        // Leaves the pixel column at x = 290 free between the sidebar (0 to 289) and the page
        // (from 291); paintEvent draws the rule there.
        row->addSpacing(1);
        row->addWidget(page, 1);
        resize(1200, 760);
        // Set before show(), so the widget gets its show and layout events without a window
        // appearing on the desktop.
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
        // The page's samples arrive while the event loop runs. Without this wait a picture could
        // be taken before a first revision of them has been applied.
        waitFor([this] { return page->samples().appliedRevision().has_value(); });
    }
    // The widgets are deleted by hand because QWidget would delete its children after this class's
    // members are gone, while the page and sidebar were built on those members. The browser then
    // goes before the state and store it refers to, and the database under the root is closed
    // last, once the store is released.
    ~PageHost() override {
        delete page;
        delete sidebar;
        browser.reset();
        state.reset();
        store.reset();
        LocalDatabase::close(m_root);
    }
    // Gives the id of the first visible channel that has info and passes `want`, or an empty
    // string when there is none. Passed on by editor(), an empty id opens a new channel instead.
    QString find(const std::function<bool(const ChannelInfo&)>& want) const {
        for (const AnalysisChannel& c : page->visible())
            if (auto i = page->info(c.id); i && want(*i)) return c.id;
        return {};
    }

    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<DatabaseTabState> state;
    std::shared_ptr<DatabaseBrowser> browser;
    std::unique_ptr<AnalysisLayout> layout;
    DatabaseSidebar* sidebar;
    MathChannelsPage* page;
    // Id of the catalog channel that the constructor overrides with a user formula.
    QString overridden;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(290, 0, 1, height()), Palette::of(this).rule());
    }

private:
    QString m_root;
};

std::unique_ptr<PageHost> host(telas::Context& ctx) {
    return std::make_unique<PageHost>(ctx.home.filePath(QStringLiteral("Zavora")), ctx.settings);
}

// Builds a stage with the editor open on the channel whose id `pick` returns; an empty id means a
// new channel. `then`, when given, acts on the open panel, and is skipped if the page has none.
telas::Builder editor(std::function<QString(PageHost&)> pick,
                      std::function<void(ChannelPanel*)> then = {}) {
    return [pick, then](telas::Context& ctx) -> std::unique_ptr<QWidget> {
        auto h = host(ctx);
        const QString id = pick(*h);
        if (id.isEmpty())
            h->page->createChannel();
        else
            h->page->select(id);
        settle();
        if (then && h->page->panel()) {
            // Typed into the page at the picture's size, so the panel follows what is typed as it
            // does for the user (the check scrolled into view on a short page).
            h->resize(ctx.size);
            h->show();
            settle();
            then(h->page->panel());
        }
        settle();
        return h;
    };
}

// The analysis side: the shared picture fixture with its newest session open, in a plain window
// background.
std::pair<std::unique_ptr<telas::AnalysisFixture>, QWidget*> analysisHost(telas::Context& ctx) {
    // The widget has no parent and the fixture is returned beside it, so the caller must pass both
    // to hostFixture once the stage is set up. Anything needed from the fixture has to be taken
    // before it is moved there.
    auto fx = std::make_unique<telas::AnalysisFixture>(ctx);
    fx->open(1);
    auto* area = new QWidget;
    area->setAutoFillBackground(true);
    area->setBackgroundRole(QPalette::Window);
    return {std::move(fx), area};
}

}  // namespace

VELMORA_TELAS(channelStages) {
    telas::add("canais-matematicos", "linhas",
               [](telas::Context& ctx) -> std::unique_ptr<QWidget> { return host(ctx); });
    telas::add("canais-matematicos", "nada-encontrado",
               [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
                   auto h = host(ctx);
                   h->page->setSearch(QStringLiteral("freio traseiro esquerdo"));
                   settle();
                   return h;
               });
    telas::add("canais-matematicos", "excluidos",
               [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
                   auto h = host(ctx);
                   QSet<QString> hide;
                   // The ids are gathered first and hidden in one call, so the visible list is not
                   // changed while the loop runs over it.
                   for (const AnalysisChannel& c : h->page->visible())
                       if (c.id == QLatin1String("delta") || c.id == QLatin1String("gComb") ||
                           c.name.contains(QLatin1String("RPM"), Qt::CaseInsensitive))
                           hide.insert(c.id);
                   h->store->database().hideChannels(hide);
                   settle();
                   // Scrolled after the events are settled, because the bar's maximum follows the
                   // new length of the list only once it has been laid out.
                   if (QScrollArea* s = h->page->listArea())
                       s->verticalScrollBar()->setValue(s->verticalScrollBar()->maximum());
                   h->page->toggleMark(QStringLiteral("math:Brake Distance"));
                   settle();
                   return h;
               });
    telas::add("canais-matematicos", "editor-novo",
               editor([](PageHost&) { return QString(); },
                      [](ChannelPanel* p) {
                          p->nameField()->setText(QStringLiteral("engine rpm"));
                          p->unitField()->setText(QStringLiteral("m"));
                          p->formulaField()->setFocus();
                          // Incomplete in two ways: the parenthesis stays open and LT has no
                          // right-hand side.
                          p->formulaField()->setPlainText(
                              QStringLiteral("\"GPS Speed\" * (\"Brake G\" LT"));
                          // setPlainText leaves the cursor at the start; moved to the end, it
                          // stands where a user who had just typed this would have it.
                          p->formulaField()->moveCursor(QTextCursor::End);
                      }));
    telas::add("canais-matematicos", "editor-seu-canal",
               editor([](PageHost&) { return QStringLiteral("math:Potência relativa"); }));
    telas::add("canais-matematicos", "editor-modificado",
               editor([](PageHost& h) { return h.overridden; }));
    // If no channel matches, find() returns an empty id and the picture shows the new-channel
    // editor with no error. The same holds for the two stages below.
    telas::add("canais-matematicos", "editor-fabrica", editor([](PageHost& h) {
                   return h.find([](const ChannelInfo& i) {
                       return kindOf(i) == ChannelKind::factory;
                   });
               }));
    // The kind `fixed` covers more than one sort of channel, so the flags tell them apart: not
    // factory here, factory and computed in the next stage.
    telas::add("canais-matematicos", "editor-gravado", editor([](PageHost& h) {
                   return h.find([](const ChannelInfo& i) {
                       return kindOf(i) == ChannelKind::fixed && !i.factory;
                   });
               }));
    telas::add("canais-matematicos", "editor-derivado", editor([](PageHost& h) {
                   return h.find([](const ChannelInfo& i) {
                       return kindOf(i) == ChannelKind::fixed && i.factory && i.computed;
                   });
               }));
    telas::add("canais-matematicos", "dialogo-exclusao",
               [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
                   auto h = host(ctx);
                   h->page->toggleMark(QStringLiteral("math:Brake Distance"));
                   // A second mark of a different sort, so the removal request covers a channel of
                   // the user's own and an overridden catalog channel together.
                   h->page->toggleMark(h->overridden);
                   h->page->requestRemoval(h->page->marked());
                   settle();
                   // The dialog drawn over the dimmed page, where the window shows it.
                   auto* shot = new QLabel(h.get());
                   // With no confirmation open, the label stays without a picture and is never
                   // shown, leaving the plain page.
                   if (QMessageBox* box = h->page->confirmation()) {
                       box->adjustSize();
                       // Grabbed while the label is still hidden, so the picture does not contain
                       // itself. The black laid over it has alpha 90 of 255, about 35%.
                       QImage page = h->grab().toImage();
                       QPainter p(&page);
                       p.fillRect(page.rect(), QColor(0, 0, 0, 90));
                       const QPixmap dialog = box->grab();
                       // Centred across and 120 px from the top: on a page 1200 px wide, a dialog
                       // of 400 px starts at x = 400.
                       p.drawPixmap((page.width() - dialog.width()) / 2, 120, dialog);
                       p.end();
                       // The real box is hidden because its drawn copy now stands in the picture.
                       box->hide();
                       shot->setPixmap(QPixmap::fromImage(page));
                       shot->setGeometry(0, 0, page.width(), page.height());
                       shot->raise();
                       shot->show();
                   }
                   return h;
               });

    telas::add("canais", "seletor", [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
        auto [fx, area] = analysisHost(ctx);
        // The category is stored in the settings before the picker is built from them, so it is
        // there from the picker's first layout.
        ChannelGroups::edit(ctx.settings, [](ChannelGroups& g) {
            const QString id = g.insertNew();
            g.rename(id, QStringLiteral("Pneus / freios"));
        });
        auto* picker = new ChannelPicker(fx->state(), ctx.settings, area);
        // The area has no layout, so the places are set by hand: the button at x = 296 and the
        // picker at 330, with their tops level at y = 40.
        picker->move(330, 40);
        picker->setFrameShape(QFrame::StyledPanel);
        auto* button = new ChannelPickerButton(fx->state(), ctx.settings, area);
        button->move(296, 40);
        picker->search()->setText(QStringLiteral("temp"));
        settle();
        return telas::hostFixture(std::move(fx), area);
    });
    telas::add("canais", "seletor-tudo", [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
        auto [fx, area] = analysisHost(ctx);
        auto* picker = new ChannelPicker(fx->state(), ctx.settings, area);
        picker->move(330, 40);
        picker->setFrameShape(QFrame::StyledPanel);
        settle();
        return telas::hostFixture(std::move(fx), area);
    });
    telas::add("canais", "lista-agrupada", [](telas::Context& ctx) -> std::unique_ptr<QWidget> {
        auto [fx, area] = analysisHost(ctx);
        AnalysisState& state = fx->state();
        QString rpm;
        // There is no break, so the last channel with RPM in its name is the one used; `rpm` stays
        // empty if none has it.
        for (const AnalysisChannel& c : state.channels())
            if (c.name.contains(QLatin1String("RPM"), Qt::CaseInsensitive)) rpm = c.id;
        QString id;
        ChannelGroups::edit(ctx.settings, [&](ChannelGroups& g) {
            id = g.insertNew();
            g.rename(id, QStringLiteral("Meus canais"));
            // move() takes the full channel list along with the ids, so it is gathered once for
            // both moves.
            const QList<AnalysisChannel> all = everyChannel(state);
            g.move(rpm, id, std::nullopt, all);
            g.move(QStringLiteral("delta"), id, std::nullopt, all);
        });
        state.layout().toggleChannel(rpm);
        const auto full = state.fullRange(false);
        // Places the cursor 40% of the way through the range. The lower end is added because the
        // range need not start at zero: from 100 to 200 the cursor falls at 140.
        state.setCursor(full.lower + (full.upper - full.lower) * 0.4);
        auto* column = new QWidget(area);
        column->setGeometry(0, 0, 290, 760);
        column->setAutoFillBackground(true);
        QPalette pal = column->palette();
        // The column fills its own background from its palette, so changing the Window colour
        // there gives it the sidebar's shade while the area around it keeps its own.
        pal.setColor(QPalette::Window, Palette::of(area).side());
        column->setPalette(pal);
        auto* inner = new QVBoxLayout(column);
        inner->setContentsMargins(14, 14, 14, 14);
        auto* title = new QHBoxLayout;
        auto* label = new QLabel(QStringLiteral("Canais"), column);
        label->setFont(Fonts::sans(Fonts::sidebarHeading, QFont::DemiBold));
        title->addWidget(label);
        title->addStretch(1);
        title->addWidget(new ChannelPickerButton(state, ctx.settings, column));
        inner->addLayout(title);
        auto* list = new ChannelList(state, ctx.settings, column);
        inner->addWidget(list);
        inner->addStretch(1);
        // The category put into renaming is "pedals", not the one created above, so the picture
        // shows the new category at rest and another being edited.
        list->grouped()->setRenaming(QStringLiteral("pedals"));
        settle();
        return telas::hostFixture(std::move(fx), area);
    });
}
