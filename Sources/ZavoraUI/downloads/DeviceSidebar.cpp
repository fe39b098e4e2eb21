// The device sidebar (see DeviceSidebar.h).
#include "ZavoraUI/downloads/DeviceSidebar.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ZavoraUI/downloads/NoticeCards.h"
#include "ZavoraUI/downloads/StateCard.h"
#include "ZavoraUI/kit/Contrast.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Look.h"
#include "ZavoraUI/kit/OrangeSwitch.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ScreenPieces.h"
#include "downloads/DownloadsStore.h"
#include "support/Detach.h"

namespace zavora {

// Shows the devices and dashes as cards, the days as a list of filter rows, and the automatic
// download switch, all in one scrolling column. Store signals lead to refresh(), which updates the
// notices, the switch and the cards; the days and the selection come in through setters that do
// nothing when the value is unchanged. Cards are kept and updated by key, while day rows are
// rebuilt whenever the days or the filter change. Both paths end by restoring the Tab order. Card
// actions go to the store, and renaming or forgetting from the context menu goes through a dialog
// first.
QString localNetworkNotice() {
    return QStringLiteral(
        "Sem acesso à Rede Local. Permita o acesso do Velmora à rede local nas configurações de "
        "firewall do sistema.");
}

namespace {

const QString kAllDays = QStringLiteral("Todos os dias");

QLabel* heading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Plain text keeps QLabel from guessing that a string is rich text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(Fonts::sans(Fonts::sidebarHeading, QFont::DemiBold));
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

}  // namespace

DayRow::DayRow(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    // Tab focus alone: a mouse click does not move the keyboard focus here, so clicking does not
    // bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    Look::pressOnEnter(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DayRow::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

// Measured in the demibold used for the selected state, so selecting a row does not change its
// size. The 20 is the 10 that paintEvent() leaves on each side of the text.
QSize DayRow::sizeHint() const {
    const QFontMetrics fm(Fonts::sans(Fonts::body, QFont::DemiBold));
    return {fm.horizontalAdvance(text()) + 20, fm.height() + 12};
}

void DayRow::paintEvent(QPaintEvent*) {
    const Palette pal = Palette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor onInk = Contrast::textOn(Palette::orange(), Fonts::body);
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::orange());
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    if (hasFocus())
        Paint::focusRing(p, QRectF(rect()), 5, m_selected ? onInk : Look::focusRing(pal));
    p.setFont(Fonts::sans(Fonts::body, m_selected ? QFont::DemiBold : QFont::Normal));
    p.setPen(m_selected ? onInk : pal.primaryText());
    const QRect text = rect().adjusted(10, 0, -10, 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(this->text(), Qt::ElideRight, text.width()));
}

// Builds the fixed parts once, in their order from top to bottom. m_cardBox and m_dayBox start as
// empty layouts that reserve the places of the cards and the day rows; refreshCards() and
// refreshDays() fill them.
DeviceSidebar::DeviceSidebar(DownloadsStore& store, QWidget* parent)
    : QWidget(parent), m_store(store) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The cards' controls take the keyboard; the area around them takes no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(12, 18, 12, 20);
    m_column->setSpacing(12);

    m_column->addWidget(heading(QStringLiteral("Dispositivos"), content));
    m_notice = new NoticeCard(localNetworkNotice(), true, QStringLiteral("network.slash"), nullptr,
                              content);
    m_column->addWidget(m_notice);
    m_activity = new ActivityCard(store, content);
    m_column->addWidget(m_activity);
    m_searchingRow = new QWidget(content);
    auto* searchingLine = new QHBoxLayout(m_searchingRow);
    searchingLine->setContentsMargins(0, 0, 0, 0);
    searchingLine->setSpacing(8);
    m_searchingMark = new Spinner(m_searchingRow);
    m_searchingMark->setAccessibleName(QStringLiteral("Procurando"));
    searchingLine->addWidget(m_searchingMark);
    m_searching = new QLabel(QStringLiteral("Procurando..."), m_searchingRow);
    m_searching->setTextFormat(Qt::PlainText);
    m_searching->setFont(Fonts::sans(Fonts::body));
    m_searching->setForegroundRole(QPalette::PlaceholderText);
    searchingLine->addWidget(m_searching);
    searchingLine->addStretch(1);
    m_column->addWidget(m_searchingRow);
    m_cardBox = new QVBoxLayout;
    m_cardBox->setSpacing(12);
    m_column->addLayout(m_cardBox);

    m_column->addSpacing(2);
    m_column->addWidget(heading(QStringLiteral("Sessões por dia"), content));
    m_dayBox = new QVBoxLayout;
    m_dayBox->setSpacing(2);
    m_column->addLayout(m_dayBox);

    m_column->addSpacing(2);
    m_column->addWidget(heading(QStringLiteral("Download automático"), content));
    auto* autoRow = new QHBoxLayout;
    autoRow->setSpacing(10);
    m_switch = new OrangeSwitch(QStringLiteral("Download automático"), content);
    autoRow->addWidget(m_switch);
    m_autoText = new QLabel(content);
    m_autoText->setTextFormat(Qt::PlainText);
    m_autoText->setFont(Fonts::sans(Fonts::body));
    m_autoText->setForegroundRole(QPalette::PlaceholderText);
    autoRow->addWidget(m_autoText);
    autoRow->addStretch(1);
    m_column->addLayout(autoRow);
    m_column->addStretch(1);

    // Uses clicked, not toggled, so the setChecked() calls here and in refresh() cannot start
    // another toggle. The click has already flipped the switch; reading the store back makes it
    // show the setting the store actually holds.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
        detach(m_store.toggleAutoDownload(on));
        m_switch->setChecked(m_store.autoDownloadEnabled());
    });

    // Each of these signals can change something a card, a notice or the switch shows, so they
    // share one full refresh. New store state displayed here needs its signal in this list, or the
    // sidebar goes stale until another one fires.
    for (auto signal :
         {&DownloadsStore::devicesChanged, &DownloadsStore::knownChanged,
          &DownloadsStore::nearbyNetworksChanged, &DownloadsStore::connectingDeviceIDChanged,
          &DownloadsStore::disconnectingDeviceIDChanged, &DownloadsStore::isDownloadingChanged,
          &DownloadsStore::autoBusyChanged, &DownloadsStore::localNetworkChanged,
          &DownloadsStore::autoActivityChanged, &DownloadsStore::autoDownloadEnabledChanged,
          &DownloadsStore::doneDeviceIDsChanged, &DownloadsStore::isRefreshingChanged})
        connect(&store, signal, this, &DeviceSidebar::refresh);
    // Days do not come from the store's signals, so this first call is what creates the "all days"
    // row before setDays() is used.
    refreshDays();
    refresh();
}

void DeviceSidebar::setSelectedID(const std::optional<QString>& id) {
    if (id == m_selectedID) return;
    m_selectedID = id;
    refreshCards();
}

void DeviceSidebar::setDays(const QList<DaySummary>& days) {
    // Rebuilding replaces the row widgets, which would lose the keyboard focus on a row, so an
    // equal list is ignored.
    if (days == m_days) return;
    m_days = days;
    refreshDays();
}

// Emits nothing: dayChosen comes from a click on a row, so the owner can set the filter without
// hearing its own change back.
void DeviceSidebar::setDayFilter(const std::optional<QString>& day) {
    if (day == m_dayFilter) return;
    m_dayFilter = day;
    refreshDays();
}

// Devices and dashes share one map; the "d:" and "a:" prefixes keep a device and a dash with the
// same id apart. An unknown id gives null.
StateCard* DeviceSidebar::deviceCard(const QString& id) const {
    return m_cards.value(QStringLiteral("d:") + id);
}

StateCard* DeviceSidebar::dashCard(const QString& dashID) const {
    return m_cards.value(QStringLiteral("a:") + dashID);
}

// Follows m_cardOrder, the order on screen, which refreshCards() updates once the cards are in the
// layout.
QList<StateCard*> DeviceSidebar::cards() const {
    QList<StateCard*> out;
    for (const QString& key : m_cardOrder) out.append(m_cards.value(key));
    return out;
}

QList<DayRow*> DeviceSidebar::dayRows() const { return m_dayRows; }

// Looks the device up in the store's current list and returns a copy, or nothing once the device
// has left the list.
std::optional<DeviceEntry> DeviceSidebar::device(const QString& id) const {
    for (const DeviceEntry& d : m_store.devices())
        if (d.id() == id) return d;
    return std::nullopt;
}

void DeviceSidebar::refresh() {
    m_notice->setVisible(m_store.localNetwork() == LocalNetworkState::denied);
    m_activity->setVisible(m_store.autoActivity() == AutoDownloadActivity::needsLocationPermission);
    const bool on = m_store.autoDownloadEnabled();
    m_switch->setChecked(on);
    m_autoText->setText(on ? QStringLiteral("Ligado") : QStringLiteral("Desligado"));
    // Must come before the count below, which reads the look each card derived from its new data.
    refreshCards();
    // Counts the cards currently offering to connect; with the store's own flag, this decides
    // whether the searching line is shown.
    int ready = 0;
    for (const StateCard* card : cards())
        if (card->look().action == CardLook::Action::connect) ++ready;
    m_searchingRow->setVisible(showsSearchingLine(m_store.showsSearching(), ready));
}

// Reconciles the cards with the store in steps: create or update a card per device, then per
// unlisted dash, drop the cards whose key was not seen, and lay them out again if the order
// changed. `order` collects the keys seen on the way and serves both last steps.
void DeviceSidebar::refreshCards() {
    const bool busy = m_store.isDownloading() || m_store.autoBusy();
    QStringList order;
    QPointer<DeviceSidebar> self(this);
    // The card callbacks hold this plain pointer, so the store must outlive the cards, as it must
    // outlive the sidebar's own reference.
    DownloadsStore* store = &m_store;

    // Reuses the card of a known key, so the widget, its connections and its place survive a
    // refresh; calling this also marks the key as still present.
    auto cardFor = [&](const QString& key) {
        StateCard* card = m_cards.value(key);
        if (!card) {
            card = new StateCard(m_cardBox->parentWidget());
            m_cards.insert(key, card);
        }
        order.append(key);
        return card;
    };

    for (const DeviceEntry& e : m_store.devices()) {
        const QString id = e.id();
        StateCard* card = cardFor(QStringLiteral("d:") + id);
        // Empty when the store has no available dash for this device; the card then gets a connect
        // callback that does nothing, and `secured` keeps its default.
        const std::optional<AvailableDash> dash = m_store.availableDash(e);
        const DeviceState state = m_store.state(e);
        StateCardData d;
        d.title = m_store.title(e);
        d.subtitle = e.info.model.rawValue();
        d.state = state;
        d.status = m_store.cardStatus(e);
        d.selected = m_selectedID && *m_selectedID == id;
        if (dash) d.secured = dash->secured;
        d.busy = busy;
        if (dash) {
            const QString dashID = dash->id;
            d.onConnect = [store, dashID] { detach(store->connect(dashID)); };
        } else {
            d.onConnect = [] {};
        }
        d.onDisconnect = [store, id] { detach(store->disconnect(id)); };
        // Left unset while this device is downloading, so the card has no forget callback to run
        // then.
        if (state != DeviceState::downloading) d.onForget = [store, id] { store->forget(id); };
        // The edit starts from the user's alias if there is one, otherwise from the device's own
        // title.
        d.editName = m_store.alias(id).value_or(e.info.title());
        d.onRename = [store, id](const std::optional<QString>& name) { store->rename(id, name); };
        card->setData(std::move(d));
        // Cards are reused, so the signals are connected once per card. Without the mark every
        // refresh would add a connection, and after three refreshes one click would emit
        // deviceSelected three times. The captured id stays right because it is part of the card's
        // key.
        if (!card->property("wired").toBool()) {
            card->setProperty("wired", true);
            card->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(card, &StateCard::clicked, this, [self, id] {
                if (self) emit self->deviceSelected(id);
            });
            connect(card, &QWidget::customContextMenuRequested, this,
                    [self, card, id](const QPoint& pos) {
                        if (!self) return;
                        QMenu* menu = self->menuForDevice(id);
                        // The device may have left the store's list since the card was drawn.
                        if (!menu) return;
                        menu->setAttribute(Qt::WA_DeleteOnClose);
                        menu->popup(card->mapToGlobal(pos));
                    });
        }
    }
    // These cards have no device entry behind them: they can connect, but get no rename or forget
    // callback, no selection signal and no context menu.
    for (const AvailableDash& a : m_store.unlistedDashes()) {
        StateCard* card = cardFor(QStringLiteral("a:") + a.id);
        StateCardData d;
        d.title = a.name;
        d.subtitle = a.model().rawValue();
        d.status = m_store.cardStatus(a);
        d.secured = a.secured;
        d.busy = busy;
        const QString dashID = a.id;
        d.onConnect = [store, dashID] { detach(store->connect(dashID)); };
        d.onDisconnect = [] {};
        d.editName = QString();
        card->setData(std::move(d));
    }

    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (order.contains(it.key())) {
            ++it;
            continue;
        }
        // The card may be the sender of the signal that caused this refresh, so it is deleted
        // later and hidden now, to vanish at once.
        it.value()->hide();
        it.value()->deleteLater();
        it = m_cards.erase(it);
    }
    // Taking the cards out and adding them again in sequence is what reorders the layout. Removing
    // a new card that is not in it yet does nothing, and an unchanged order skips the work.
    if (order != m_cardOrder) {
        for (const QString& key : order) m_cardBox->removeWidget(m_cards.value(key));
        for (const QString& key : order) m_cardBox->addWidget(m_cards.value(key));
        m_cardOrder = order;
    }
    // A widget created under a parent that is already visible starts hidden, so new cards need
    // this.
    for (StateCard* card : cards()) card->show();
    keepReadingOrder();
}

// Qt's default Tab order follows creation, so cards and rows made later would come after the
// switch. This collects the focusable widgets from top to bottom and links neighbours: a chain of
// A, B, C sets A to B, then B to C. It has to run after each change of cards or rows.
void DeviceSidebar::keepReadingOrder() {
    QWidget* content = m_cardBox->parentWidget();
    QList<QWidget*> chain{content};
    auto add = [&chain](QWidget* w) {
        if (!w) return;
        // A bit test, so strong focus counts as well, while widgets that take focus by click alone
        // are left out.
        if (w->focusPolicy() & Qt::TabFocus) chain.append(w);
        for (QWidget* c : w->findChildren<QWidget*>())
            if (c->focusPolicy() & Qt::TabFocus) chain.append(c);
    };
    add(m_notice);
    add(m_activity);
    for (StateCard* card : cards()) add(card);
    for (DayRow* row : m_dayRows) add(row);
    add(m_switch);
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void DeviceSidebar::refreshDays() {
    // A row may be the sender of the click that led here: let it go later.
    for (DayRow* old : m_dayRows) {
        m_dayBox->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_dayRows.clear();
    auto add = [this](const QString& title, std::optional<QString> day, bool selected) {
        auto* row = new DayRow(title, m_dayBox->parentWidget());
        row->setSelected(selected);
        connect(row, &QAbstractButton::clicked, this, [this, day] {
            // This rebuilds the rows, including the clicked one, which lives on until the event
            // loop deletes it, so `day` is still valid for the signal. Setting the filter first
            // also means that a listener passing the same day back to setDayFilter() triggers no
            // second rebuild.
            setDayFilter(day);
            emit dayChosen(day);
        });
        m_dayBox->addWidget(row);
        m_dayRows.append(row);
    };
    // No day stands for all days, so this row is marked exactly when no filter is set.
    add(kAllDays, std::nullopt, !m_dayFilter.has_value());
    for (const DaySummary& d : m_days)
        add(d.label(), d.day, m_dayFilter.has_value() && *m_dayFilter == d.day);
    keepReadingOrder();
}

// Returns null for an unknown device. The caller owns showing the menu and its deletion on close.
// The busy state is read once, when the menu is built. The actions keep the id, not the entry, so
// each dialog looks the device up afresh.
QMenu* DeviceSidebar::menuForDevice(const QString& id) {
    if (!device(id)) return nullptr;
    auto* menu = new QMenu(this);
    QAction* rename = menu->addAction(QStringLiteral("Renomear…"));
    QAction* forget = menu->addAction(QStringLiteral("Esquecer downloads…"));
    forget->setEnabled(!m_store.isDownloading() && !m_store.autoBusy());
    connect(rename, &QAction::triggered, this, [this, id] { openRename(id); });
    connect(forget, &QAction::triggered, this, [this, id] { openForget(id); });
    return menu;
}

// Opens without blocking and returns the dialog, or null if the device is gone. It deletes itself
// on close, so callers should not hold on to a plain pointer.
QDialog* DeviceSidebar::openRename(const QString& id) {
    const std::optional<DeviceEntry> entry = device(id);
    if (!entry) return nullptr;
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    const QString title = QStringLiteral("Renomear ") + m_store.title(*entry);
    dialog->setWindowTitle(title);
    dialog->setObjectName(QStringLiteral("renomear"));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* head = new QLabel(title, dialog);
    head->setTextFormat(Qt::PlainText);
    head->setFont(Fonts::sans(16, QFont::Bold));
    column->addWidget(head);
    // Holds the alias alone; a device without one shows an empty field with its own name as the
    // placeholder, so that name is not saved as an alias by accident.
    auto* field = new QLineEdit(m_store.alias(id).value_or(QString()), dialog);
    const QString own = entry->info.title();
    field->setPlaceholderText(own.isEmpty() ? QStringLiteral("Nome") : own);
    field->setAccessibleName(QStringLiteral("Nome"));
    column->addWidget(field);
    auto* message = new QLabel(
        QStringLiteral("O nome fica só no Velmora (nada é gravado no MyChron) e continua valendo "
                       "se o painel mudar de nome ou for resetado."),
        dialog);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setFont(Fonts::sans(Fonts::body));
    message->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(message);
    auto* buttons = new QHBoxLayout;
    auto* panel = new QPushButton(QStringLiteral("Usar o nome do painel"), dialog);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), dialog);
    auto* save = new QPushButton(QStringLiteral("Salvar"), dialog);
    save->setDefault(true);
    // Keeps the default role with "Salvar" when focus moves, so Return in the field saves.
    panel->setAutoDefault(false);
    cancel->setAutoDefault(false);
    buttons->addWidget(panel);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    dialog->setFixedWidth(400);

    // The dialog stays open across event loop turns, so its handlers guard the store pointer and
    // carry their own copy of the id.
    QPointer<DownloadsStore> store(&m_store);
    connect(save, &QPushButton::clicked, dialog, [store, dialog, field, id] {
        // Handed over as typed, even when empty; nothing is trimmed or compared here.
        if (store) store->rename(id, field->text());
        dialog->accept();
    });
    connect(panel, &QPushButton::clicked, dialog, [store, dialog, id] {
        // No value, rather than an empty string, asks the store to go without an alias.
        if (store) store->rename(id, std::nullopt);
        dialog->accept();
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->open();
    field->setFocus();
    return dialog;
}

// Opens the confirmation without blocking; the work happens in the buttonClicked handler. Returns
// null if the device is gone.
QMessageBox* DeviceSidebar::openForget(const QString& id) {
    const std::optional<DeviceEntry> entry = device(id);
    if (!entry) return nullptr;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    const QString title =
        QStringLiteral("Esquecer os downloads de ") + m_store.title(*entry) + u'?';
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(
        QStringLiteral("As sessões voltam a \"Nova\" para baixar de novo e saem da Database. "
                       "As etiquetas são apagadas."));
    QPushButton* keep =
        box->addButton(QStringLiteral("Esquecer e manter os arquivos"), QMessageBox::AcceptRole);
    QPushButton* trash = box->addButton(QStringLiteral("Esquecer e mover os arquivos para o Lixo"),
                                        QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    // Return and Escape both land on cancel, so forgetting takes a deliberate choice of one of the
    // other two buttons.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QPointer<DeviceSidebar> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, keep, trash, id](QAbstractButton* b) {
        if (!self || (b != keep && b != trash)) return;
        // The two buttons differ just in this flag: true also asks for the files to go to the
        // trash. A second alert follows when the summary lists files that were kept.
        const RemovalSummary summary = self->m_store.forgetDownloads(id, b == trash);
        if (!summary.kept.isEmpty()) self->showRemoval(summary.text());
    });
    box->open();
    return box;
}

void DeviceSidebar::showRemoval(const QString& text) {
    auto* alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowTitle(QStringLiteral("Arquivos mantidos"));
    alert->setText(
        QStringLiteral("Nada foi apagado de vez: o Lixo recusou alguns arquivos, que "
                       "ficaram no lugar, com seus registros."));
    alert->setInformativeText(text);
    alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    m_alert = alert;
    alert->open();
}

void DeviceSidebar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Palette::of(this).side());
}

}  // namespace zavora
