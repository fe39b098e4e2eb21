// Building and replacing the window's content.
#include "ZavoraUI/shell/GateView.h"

#include <QVBoxLayout>

#include "ZavoraUI/entry/EntryScreen.h"
#include "ZavoraUI/entry/WelcomeScreen.h"
#include "ZavoraUI/kit/MainButton.h"
#include "ZavoraUI/shell/AppGate.h"
#include "ZavoraUI/shell/RootView.h"
#include "cloud/CloudSync.h"
#include "downloads/DownloadsStore.h"

namespace zavora {

// Shows either sign-in or the application inside one widget, whichever the gate calls for. rebuild
// retires the current screens and builds one side: a RootView when the gate holds a store,
// otherwise an EntryScreen with its own OnlineWatch. refreshWelcome then lays or lifts the welcome
// over the RootView. User actions go to the gate, not straight to the view, and the gate's two
// signals lead back into rebuild and refreshWelcome. m_signedIn links rebuild, which records the
// starting session state, to sessionChanged, which looks for its loss.
GateView::GateView(AppGate& gate, Options options, QWidget* parent)
    : QWidget(parent), m_gate(gate), m_options(std::move(options)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&m_gate, &AppGate::screenChanged, this, &GateView::rebuild);
    connect(&m_gate, &AppGate::welcomeChanged, this, &GateView::refreshWelcome);
    rebuild();
}

GateView::~GateView() = default;

EntryScreen* GateView::entry() const { return m_entry; }
RootView* GateView::root() const { return m_root; }
WelcomeScreen* GateView::welcome() const { return m_welcome; }

// Accepts null. Deletion waits for the event loop because the screen being retired may be the
// sender of the signal that led here, as with signedIn or closeRequested. The caller must also
// clear its own member.
void GateView::retire(QWidget* widget) {
    if (!widget) return;
    layout()->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

void GateView::rebuild() {
    retire(m_welcome);
    retire(m_root);
    retire(m_entry);
    // The old EntryScreen was given this watch by reference, so its deletion is queued first,
    // above.
    if (m_net) m_net->deleteLater();
    // A QPointer clears itself only when its object dies. Without these resets the accessors would
    // return retired screens, and refreshWelcome would take the old welcome for a current one.
    m_welcome = nullptr;
    m_root = nullptr;
    m_entry = nullptr;
    m_net = nullptr;

    if (DownloadsStore* store = m_gate.store()) {
        RootView::Options options;
        options.settings = m_options.settings;
        m_root = new RootView(*store, options, this);
        layout()->addWidget(m_root);
        m_root->show();
        // Overwrites the value left by an earlier store, which could otherwise make a store that
        // starts without a session look like a lost login.
        m_signedIn = store->cloud() && store->cloud()->session().has_value();
        if (CloudSync* cloud = store->cloud())
            connect(cloud, &CloudSync::sessionChanged, this, &GateView::sessionChanged);
        refreshWelcome();
    } else {
        m_net = new OnlineWatch(m_options.network, m_gate.login().config().url.host(), this);
        EntryCard::Options card;
        card.notice = m_gate.notice();
        card.clock = m_options.clock;
        card.site = m_options.site;
        m_entry = new EntryScreen(m_gate.login(), *m_net, card, this);
        layout()->addWidget(m_entry);
        m_entry->show();
        AppGate* gate = &m_gate;
        connect(m_entry, &EntryScreen::signedIn, this, [gate] { gate->openSignedIn(); });
    }
    emit contentChanged();
}

void GateView::refreshWelcome() {
    DownloadsStore* store = m_gate.store();
    const bool show = m_root && store && store->cloud() && m_gate.welcome();
    if (!show) {
        // The keyboard on the welcome ("Começar a usar") goes to the screen it uncovers, as at a
        // start: Qt would hand it to the rail's first button, the sidebar toggle, ringed though
        // no key was pressed there.
        QWidget* focus = window()->focusWidget();
        // Read before retire, since hiding the welcome moves the focus elsewhere.
        const bool hadFocus =
            m_welcome && focus && (focus == m_welcome || m_welcome->isAncestorOf(focus));
        retire(m_welcome);
        m_welcome = nullptr;
        if (hadFocus && m_root)
            if (QWidget* detail = m_root->currentDetail()) detail->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A repeated signal keeps the welcome already up and leaves the focus alone.
    if (m_welcome) return;
    m_welcome = new WelcomeScreen(store->cloud(), this);
    // The overlay is outside the layout, so its size is set by hand here and again in resizeEvent.
    m_welcome->setGeometry(rect());
    m_welcome->show();
    m_welcome->raise();
    m_welcome->button()->setFocus();
    AppGate* gate = &m_gate;
    connect(m_welcome, &WelcomeScreen::closeRequested, this, [gate] { gate->setWelcome(false); });
}

void GateView::sessionChanged() {
    DownloadsStore* store = m_gate.store();
    CloudSync* cloud = store ? store->cloud() : nullptr;
    const bool signedIn = cloud && cloud->session().has_value();
    const bool lost = m_signedIn && !signedIn;
    // Stored before the early return, so a second signal without a session is no longer a loss and
    // asks nothing of the gate.
    m_signedIn = signedIn;
    if (!lost) return;
    const std::optional<QString> notice = cloud->notice();
    QPointer<AppGate> gate(&m_gate);
    QPointer<DownloadsStore> from(store);
    QMetaObject::invokeMethod(
        this,
        [gate, from, notice] {
            // Only when the gate still shows the store whose session was lost.
            if (gate && from && gate->store() == from.data()) gate->leave(notice);
        },
        Qt::QueuedConnection);
}

void GateView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_welcome) m_welcome->setGeometry(rect());
}

}  // namespace zavora
