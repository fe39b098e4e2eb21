// The main window's content: what the gate says. The sign-in screens (EntryScreen with a fresh
// OnlineWatch, the gate's notice, completion wired to the gate), or the application (RootView over
// the gate's store) with the welcome overlay laid over it while the gate's welcome flag is up and
// the store has a sync driver.
//
// While the application shows, the view watches the sync driver's session: when it goes from
// present to absent (the backend refused the login, or the user signed out) it asks the gate to
// leave with the driver's notice. The value found at the start does not count. The request runs
// from the event loop, never inside the sync driver's own call that changed the session.
//
// Screens being replaced are hidden at once and deleted from the event loop, before the store
// the gate dropped (which the gate deletes after them).
#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <optional>

#include "ZavoraUI/nav/OnlineWatch.h"

namespace zavora {

class AppGate;
class Clock;
class EntryScreen;
class RootView;
class Settings;
class WelcomeScreen;

class GateView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QUrl site;  // the service's site (terms and privacy pages)
        Clock* clock = nullptr;
        Settings* settings = nullptr;  // none: the program's settings
        OnlineWatch::Source network = OnlineWatch::Source::live;
    };

    GateView(AppGate& gate, Options options, QWidget* parent = nullptr);
    ~GateView() override;

    EntryScreen* entry() const;
    RootView* root() const;
    WelcomeScreen* welcome() const;
    OnlineWatch* onlineWatch() const { return m_net; }

signals:
    // After the content was replaced (sign-in ↔ application).
    void contentChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void refreshWelcome();
    void sessionChanged();
    void retire(QWidget* widget);

    AppGate& m_gate;
    Options m_options;
    QPointer<EntryScreen> m_entry;
    QPointer<RootView> m_root;
    QPointer<WelcomeScreen> m_welcome;
    QPointer<OnlineWatch> m_net;
    bool m_signedIn = false;
};

}  // namespace zavora
