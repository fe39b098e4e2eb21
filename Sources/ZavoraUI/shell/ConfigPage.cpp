// The settings page.
#include "ZavoraUI/shell/ConfigPage.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ZavoraUI/account/AccountRows.h"
#include "ZavoraUI/analysis/map/MapSourcesFields.h"
#include "ZavoraUI/kit/AccessibleRole.h"
#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/DesktopActions.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/OrangeSwitch.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/Panes.h"
#include "ZavoraUI/kit/Rule.h"
#include "ZavoraUI/nav/ScreenState.h"
#include "ZavoraUI/shell/Aparencia.h"
#include "cloud/CloudSync.h"
#include "downloads/DownloadsStore.h"
#include "support/Settings.h"

namespace zavora {

namespace {

// Plain text format stops Qt from guessing at markup, so a folder name containing "<b>" appears
// literally. The secondary look uses a palette role instead of a fixed colour, so it follows a
// change of palette.
QLabel* label(const QString& text, const QFont& font, bool secondary, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// Runs the store's switch without waiting; the store may be gone when it resumes.
QCoro::Task<> switchAutoDownload(QPointer<DownloadsStore> store, bool on) {
    // The guarded pointer and the flag are taken by value, so they live in the coroutine's frame
    // across the wait. Nothing touches the store after the wait; the new state reaches the page
    // through the store's own change signal.
    if (!store) co_return;
    co_await store->toggleAutoDownload(on);
}

// One segment of the theme picker: outlined, orange while chosen (its text dark where white would
// not read), ringed while focused.
class Segment : public QToolButton {
public:
    Segment(const QString& text, QWidget* parent) : QToolButton(parent) {
        // One choice of three, read as a radio button (a checkable button reads as a check box).
        AccessibleRole::set(this, QAccessible::RadioButton);
        setText(text);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(28);
        setFont(Fonts::sans(Fonts::body));
        setAccessibleName(text);
        // The toggled signal reports changes alone, so the unchecked starting state has to be
        // given to assistive tools by hand; the connection below keeps it in step afterwards.
        AccessibleRole::setChecked(this, false);
        connect(this, &QAbstractButton::toggled, this,
                [this](bool on) { AccessibleRole::setChecked(this, on); });
    }

protected:
    // The whole button is drawn here, so checked state, focus and text have to be read on each
    // paint instead of being left to the style.
    void paintEvent(QPaintEvent*) override {
        const Palette pal = Palette::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 1 px pen is centred on its path, so the half-pixel inset makes the outline cover whole
        // pixels. An 84 by 28 segment gets a path from 0.5 to 83.5 across and 0.5 to 27.5 down.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(pal.rule(), 1));
        p.setBrush(isChecked() ? Palette::orange() : pal.card());
        p.drawRoundedRect(r, 4, 4);
        const QColor ink =
            isChecked() ? Contrast::textOn(Palette::orange(), Fonts::body) : pal.primaryText();
        // On the orange fill the ring takes the text's ink, which was picked to contrast with
        // orange; on the card colour it takes the normal ring colour.
        if (hasFocus())
            Paint::focusRing(p, QRectF(rect()), 5, isChecked() ? ink : Look::focusRing(pal));
        p.setPen(ink);
        p.setFont(Fonts::sans(Fonts::body, isChecked() ? QFont::DemiBold : QFont::Normal));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace

SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent) { setMaximumWidth(680); }

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint::pageCard(p, QRectF(rect()), 4, Palette::of(this));
}

// Builds one row and takes over the trailing control, which callers may create without a parent. A
// null control leaves the texts with the full width.
QWidget* settingsRow(const QString& title, const QString& subtitle, QWidget* trailing,
                     QWidget* parent) {
    auto* r = new QWidget(parent);
    auto* line = new QHBoxLayout(r);
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(label(title, Fonts::sans(Fonts::bodyLarge, QFont::DemiBold), false, r));
    auto* sub = label(subtitle, Fonts::sans(Fonts::label), true, r);
    sub->setWordWrap(true);
    // Room for two wrapped lines plus 2 px: with a line spacing of 15 px the help text may be at
    // most 32 px high.
    sub->setMaximumHeight(QFontMetrics(sub->font()).lineSpacing() * 2 + 2);
    texts->addWidget(sub);
    // The stretch of 1 gives spare width to the texts, while the control keeps its own width at
    // the right.
    line->addLayout(texts, 1);
    if (trailing) {
        trailing->setParent(r);
        line->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    return r;
}

// The picker holds no choice of its own. A click writes the setting, and the setting's change
// signal brings every open picker up to date through refresh.
ThemePicker::ThemePicker(Settings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_group(new QButtonGroup(this)) {
    // With three segments and two 4 px gaps, the equal shares are (260 - 8) / 3 = 84 px each.
    setFixedWidth(260);
    setAccessibleName(QStringLiteral("Tema"));
    auto* buttons = new QHBoxLayout(this);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    m_group->setExclusive(true);
    for (const Aparencia a : Aparencias::all()) {
        auto* b = new Segment(Aparencias::title(a), this);
        // The enum value doubles as the button id (0 sistema, 1 claro, 2 escuro). The click
        // handler casts it back and refresh looks buttons up by it, so both depend on this
        // numbering.
        m_group->addButton(b, int(a));
        buttons->addWidget(b);
    }
    // idClicked answers a user's click but not setChecked, so refresh can move the selection
    // without writing the setting again.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        m_settings.setValue(Aparencias::storageKey,
                            Aparencias::rawValue(static_cast<Aparencia>(id)));
    });
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == Aparencias::storageKey) refresh();
    });
    refresh();
}

// A stored text that is no known choice selects Sistema on screen but stays in the settings until
// the user clicks a segment. Checking one button unchecks the others, because the group is
// exclusive.
void ThemePicker::refresh() {
    const Aparencia a = Aparencias::resolve(m_settings.text(Aparencias::storageKey));
    if (QAbstractButton* b = m_group->button(int(a))) b->setChecked(true);
}

ConfigSidebar::ConfigSidebar(ScreenState& state, QWidget* parent)
    : QWidget(parent), m_state(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 18, 12, 12);
    column->setSpacing(6);
    column->addWidget(label(QStringLiteral("Configuração"),
                            Fonts::sans(Fonts::sidebarHeading, QFont::DemiBold), true, this));
    for (const ConfigSection s : ConfigSections::all()) {
        auto* item =
            new SidebarItem(ConfigSections::title(s), ConfigSections::systemImage(s), this);
        // A click changes just the shared state; the highlight moves when the state announces the
        // new section, so a section chosen elsewhere is shown the same way.
        connect(item, &SidebarItem::clicked, this, [this, s] { m_state.setConfigSection(s); });
        column->addWidget(item);
        m_items << item;
    }
    column->addStretch(1);
    connect(&m_state, &ScreenState::configSectionChanged, this, &ConfigSidebar::refresh);
    refresh();
}

// Items are matched to sections by position, so m_items must keep the order of
// ConfigSections::all(), as the constructor's loop does.
void ConfigSidebar::refresh() {
    const ConfigSection current = m_state.configSection();
    for (int i = 0; i < m_items.size(); ++i) m_items[i]->setOn(ConfigSections::all()[i] == current);
}

ConfigView::ConfigView(DownloadsStore& store, ScreenState& state, Settings& settings,
                       QWidget* parent)
    : QWidget(parent),
      m_store(store),
      m_state(state),
      m_settings(settings),
      m_section(state.configSection()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(0);
    m_title = label(QString(), Marca::sans(Fonts::title, QFont::Bold), false, this);
    column->addWidget(m_title);
    column->addSpacing(16);
    column->addWidget(new Rule(this));
    column->addSpacing(20);
    // The card scrolls under the title when the window is too short for it (the account's open
    // panels, the map sources): its rows keep their whole height instead of being squeezed over
    // one another.
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    m_card = new SettingsCard(content);
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    inner->addWidget(m_card);
    // The stretch takes the height left under the card, so a section with few rows stays at the
    // top with its rows unstretched.
    inner->addStretch(1);
    m_scroll = scrollingPage(content, this);
    column->addWidget(m_scroll, 1);

    // The section is copied before the rebuild because rebuild and refresh both read m_section,
    // not the state.
    connect(&m_state, &ScreenState::configSectionChanged, this, [this] {
        m_section = m_state.configSection();
        rebuild();
    });
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == Aparencias::storageKey) refresh();
    });
    connect(&m_store, &DownloadsStore::autoDownloadEnabledChanged, this, &ConfigView::refresh);
    connect(&m_store, &DownloadsStore::onlyValidLapsChanged, this, &ConfigView::refresh);
    // A new index revision may change the number or size of the stored sessions, which the Files
    // section shows.
    connect(&m_store, &DownloadsStore::indexRevisionChanged, this, &ConfigView::refresh);
    // This comes last because rebuild fills the title, the card and the row layout created above.
    rebuild();
}

// Null until the Download section is first built, and null again once its row has been destroyed,
// since the member is a guarded pointer.
OrangeSwitch* ConfigView::autoSwitch() const { return m_auto; }
OrangeSwitch* ConfigView::validLapsSwitch() const { return m_validLaps; }

QWidget* ConfigView::row(const QString& title, const QString& subtitle, QWidget* trailing) {
    return settingsRow(title, subtitle, trailing, m_card);
}

// Replaces all rows with those of m_section, puts a rule between neighbours and ends with refresh,
// which fills in the values that come from the store.
void ConfigView::rebuild() {
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both are released. The widget goes
        // later, from the event loop, so a row whose handler is still running is not destroyed
        // under it.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // This is a plain pointer, so it must be cleared by hand when its picker goes. The switches
    // and the library label are guarded pointers that clear themselves when their widgets are
    // destroyed.
    m_theme = nullptr;
    m_title->setText(ConfigSections::title(m_section));
    QList<QWidget*> rows;
    switch (m_section) {
        case ConfigSection::appearance: {
            auto* picker = new ThemePicker(m_settings);
            m_theme = picker->group();
            rows << row(QStringLiteral("Tema"), ThemePicker::help, picker);
            break;
        }
        case ConfigSection::account:
            rows << new AccountRows(m_store.cloud(), m_card);
            break;
        case ConfigSection::download: {
            m_auto = new OrangeSwitch(QStringLiteral("Download automático"));
            // The clicked signal comes after the button has flipped, so "on" is the wanted value.
            // With the store off, a click gives on = true, the switch returns to off, and the
            // store's change signal later turns it on through refresh. Setting it from code emits
            // no click, so this cannot loop.
            connect(m_auto, &QAbstractButton::clicked, this, [this](bool on) {
                // The switch shows the store's value until the store has switched.
                m_auto->setChecked(m_store.autoDownloadEnabled());
                switchAutoDownload(&m_store, on);
            });
            rows << row(
                QStringLiteral("Download automático"),
                QStringLiteral("Baixa sozinho as sessões novas quando o dispositivo aparece."),
                m_auto);
            m_validLaps = new OrangeSwitch(QStringLiteral("Somente voltas válidas"));
            // Unlike clicked, toggled also fires when code sets the switch, which is why refresh
            // blocks its signals.
            connect(m_validLaps, &QAbstractButton::toggled, this,
                    [this](bool on) { m_store.setOnlyValidLaps(on); });
            rows << row(
                QStringLiteral("Somente voltas válidas"),
                QStringLiteral("Na página Download, esconde as sessões sem nenhuma volta válida."),
                m_validLaps);
            break;
        }
        case ConfigSection::files: {
            // The root is copied into the button's handler, so the button opens the same folder
            // whose path the row displays.
            const QString root = m_store.storage().root();
            auto* open = new QPushButton(QStringLiteral("Abrir no gerenciador de arquivos"));
            open->setCursor(Qt::PointingHandCursor);
            open->setMinimumHeight(30);
            open->setMinimumWidth(open->sizeHint().width() + 24);
            connect(open, &QPushButton::clicked, this, [root] { openFolder(root); });
            auto* path =
                row(QStringLiteral("Pasta das sessões"), displayPath(root, QDir::homePath()), open);
            rows << path;
            // Starts empty; the refresh at the end of rebuild writes the count and size.
            m_library = label(QString(), Fonts::mono(Fonts::body), true, nullptr);
            rows << row(QStringLiteral("Sessões na Database"),
                        QStringLiteral("Arquivos guardados neste computador."), m_library);
            rows << new MapSourcesFields(m_settings, nullptr, m_card);
            break;
        }
        case ConfigSection::about: {
            auto* r = new QWidget(m_card);
            auto* line = new QHBoxLayout(r);
            line->setContentsMargins(16, 16, 16, 16);
            line->setSpacing(16);
            line->addWidget(new MarcaSimbolo(48, r));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(3);
            texts->addWidget(label(QStringLiteral("Velmora"),
                                   Marca::sans(Fonts::heading2, QFont::DemiBold), false, r));
            texts->addWidget(
                label(QStringLiteral("Baixa e analisa sessões do MyChron e do Alfano."),
                      Fonts::sans(Fonts::label), true, r));
            line->addLayout(texts, 1);
            // The date shown is when the executable file was last modified. It stays empty if that
            // file is not found, and the version then appears alone.
            std::optional<QDateTime> built;
            const QFileInfo exe(QCoreApplication::applicationFilePath());
            if (exe.exists()) built = exe.lastModified();
            auto* version = label(versionText(QCoreApplication::applicationVersion(), built),
                                  Fonts::mono(Fonts::body), true, r);
            version->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(version);
            rows << r;
            break;
        }
    }
    // Rules go between rows and not at the edges: the three rows of the Files section get two.
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0) m_rows->addWidget(new Rule(m_card));
        m_rows->addWidget(rows[i]);
    }
    refresh();
}

// Copies the store's values into the widgets of the current section. The section is tested as well
// as the pointers, because after a rebuild the old widgets still exist until the event loop
// deletes them.
void ConfigView::refresh() {
    if (m_section == ConfigSection::download) {
        if (m_auto) m_auto->setChecked(m_store.autoDownloadEnabled());
        if (m_validLaps) {
            // Without the block, setChecked would emit toggled and write the value just read back
            // into the store.
            const QSignalBlocker block(m_validLaps);
            m_validLaps->setChecked(m_store.onlyValidLaps());
        }
    }
    if (m_section == ConfigSection::files && m_library) {
        const QList<DatabaseEntry> entries = m_store.databaseEntries();
        m_library->setText(libraryText(entries.size(), DatabaseStats(entries).bytes));
    }
}

QString ConfigView::displayPath(const QString& path, const QString& home) {
    const QString clean = QDir::cleanPath(path);
    const QString h = QDir::cleanPath(home);
    // An empty home would make every absolute path match, turning "/srv/x" into "~/srv/x", and a
    // home of "/" would turn the root itself into "~". Both leave the path as it is.
    if (!h.isEmpty() && h != QStringLiteral("/")) {
        if (clean == h) return QStringLiteral("~");
        // The added slash limits the match to whole folder names: with home "/home/u",
        // "/home/u/Docs/" becomes "~/Docs", but "/home/u2" is unchanged.
        if (clean.startsWith(h + u'/')) return u'~' + clean.mid(h.size());
    }
    return clean;
}

QString ConfigView::versionText(const QString& shortVersion,
                                const std::optional<QDateTime>& built) {
    QString out =
        QStringLiteral("Versão ") + (shortVersion.isEmpty() ? QStringLiteral("1.0") : shortVersion);
    // An absent or invalid date drops the separator too. The time is converted to local time and
    // laid out the same way whatever the desktop's language.
    if (built && built->isValid()) {
        out += QStringLiteral(" · ") +
               QLocale(QLocale::Portuguese, QLocale::Brazil)
                   .toString(built->toLocalTime(), QStringLiteral("dd/MM/yyyy HH:mm"));
    }
    return out;
}

// Sizes use powers of 1000 and a decimal comma, so 12 sessions of 1,500,000 bytes give "12 · 1,5
// MB". The count has no thousands separator.
QString ConfigView::libraryText(int sessions, qint64 bytes) {
    return QString::number(sessions) + QStringLiteral(" · ") +
           QLocale(QLocale::Portuguese, QLocale::Brazil)
               .formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

void ConfigView::openFolder(const QString& path) {
    SystemDesktopActions desktop;
    // The namespace prefix is required: a bare openFolder would find this one-argument member
    // first and hide the free function.
    zavora::openFolder(path, desktop);
}

}  // namespace zavora
