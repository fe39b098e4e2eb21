// Every screen by keyboard alone: each state that the screen pictures stage (tools/telas: every
// screen, page, card, sheet and popup in its states) is shown at 1000 × 640 and walked with Tab.
// Every enabled, shown control that a click operates, each painted piece of one (a sector badge of
// the map, a block of the corner ruler) included, must be reached; at each stop the control with
// the focus must be seen (not scrolled away, not past the window's edge) and show a mark of the
// focus at least 2 px thick, in the light and in the dark appearance.
//
// The same walk reads the window as a screen reader does, through its accessibility tree: every
// such control (each painted piece apart) has a name, a role that says what it is, and extents of
// its own on the screen; at each stop the object the tree says has the focus is the control with
// the focus, and no other object of the window says it is focused (the current item of a list or
// table the keyboard has left among them).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimeZone>
#include <typeinfo>

#include "Keyboard.h"
#include "Pieces.h"
#include "Telas.h"
#include "TestPart.h"
#include "ZavoraUI/kit/Theme.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

const QSize windowSize(1000, 640);

struct Built {
    std::unique_ptr<Settings> settings;
    std::unique_ptr<QWidget> widget;
};

Built build(const telas::Stage& stage, const QString& folder) {
    Theme::instance().setDark(false);
    QDir().mkpath(folder + QStringLiteral("/home"));
    Built b;
    b.settings = std::make_unique<Settings>(folder + QStringLiteral("/velmora.conf"));
    telas::Context ctx{false, windowSize, *b.settings, QDir(folder + QStringLiteral("/home")),
                       QDateTime(QDate(2024, 3, 7), QTime(14, 5), QTimeZone(-3 * 3600))};
    b.widget = stage.build(ctx);
    if (!b.widget) return b;
    b.widget->resize(stage.ownSize ? b.widget->sizeHint().expandedTo(b.widget->minimumSize())
                                   : windowSize);
    b.widget->show();
    QApplication::setActiveWindow(b.widget.get());
    keyboard::settle();
    return b;
}

// A scroll area that only holds controls takes no Tab stop of its own (a text, a list or a table,
// which show their own content, do).
bool bareScrollArea(const QWidget* w) { return qobject_cast<const QScrollArea*>(w); }

std::string stopName(const keyboard::Stop& s) {
    std::string out = keyboard::describe(s.widget);
    if (s.piece >= 0) out += " (peça " + std::to_string(s.piece + 1) + ")";
    return out;
}

class Walk : public ::testing::TestWithParam<int> {};

// The accessible object of a stop: the widget's, or its piece's.
QAccessibleInterface* accessibleOf(const keyboard::Stop& s) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(s.widget);
    if (iface && s.piece >= 0) iface = iface->child(s.piece);
    return iface;
}

// The roles that say nothing of what a control does: a bare widget, a frame (a border), a window.
bool vagueRole(QAccessible::Role role) {
    return role == QAccessible::NoRole || role == QAccessible::Client ||
           role == QAccessible::Grouping || role == QAccessible::Pane ||
           role == QAccessible::Window || role == QAccessible::Border;
}

// What is wrong with how `s` reads to a screen reader.
std::vector<std::string> readsWrong(const keyboard::Stop& s) {
    std::vector<std::string> out;
    QAccessibleInterface* iface = accessibleOf(s);
    if (!iface || !iface->isValid()) return {"sem objeto acessível: " + stopName(s)};
    if (iface->text(QAccessible::Name).trimmed().isEmpty())
        out.push_back("sem nome acessível: " + stopName(s));
    if (vagueRole(iface->role()))
        out.push_back("papel " + std::to_string(int(iface->role())) + ": " + stopName(s) + " (" +
                      typeid(*s.widget).name() + ")");
    const QRect r = iface->rect();
    if (r.isEmpty()) out.push_back("sem extensão: " + stopName(s));
    if (s.piece >= 0 && r == QRect(s.widget->mapToGlobal(QPoint()), s.widget->size()))
        out.push_back("a extensão do controle inteiro: " + stopName(s));
    return out;
}

// The object under `iface` that the tree says has the focus, followed down to the last one.
QAccessibleInterface* deepestFocus(QAccessibleInterface* iface) {
    for (int guard = 0; iface && guard < 50; ++guard) {
        QAccessibleInterface* next = iface->focusChild();
        if (!next || next == iface) break;
        iface = next;
    }
    return iface;
}

// The widget an accessible object stands for: its own, or its nearest ancestor's (a cell, a
// piece).
QObject* ownerOf(QAccessibleInterface* iface) {
    for (int guard = 0; iface && guard < 50; ++guard, iface = iface->parent())
        if (iface->object()) return iface->object();
    return nullptr;
}

// The objects under `iface` that say they have the focus.
void focusedUnder(QAccessibleInterface* iface, QList<QAccessibleInterface*>& out, int depth = 0) {
    if (!iface || depth > 40) return;
    if (iface->state().focused) out.append(iface);
    const int n = iface->childCount();
    for (int i = 0; i < n && i < 2000; ++i) focusedUnder(iface->child(i), out, depth + 1);
}

// What the tree says of the focus at stop `s`.
std::vector<std::string> focusReadsWrong(const keyboard::Stop& s) {
    std::vector<std::string> out;
    // From the application down (the open popup first, else the active window); a window that
    // the offscreen platform never made the focus window is read from itself.
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    QAccessibleInterface* top = app->focusChild();
    if (!top) top = QAccessible::queryAccessibleInterface(s.widget->window());
    QAccessibleInterface* focus = deepestFocus(top);
    const bool onStop =
        focus && (s.piece >= 0 ? focus == accessibleOf(s) : ownerOf(focus) == s.widget);
    if (!onStop)
        out.push_back("o foco acessível está em " +
                      (focus ? focus->text(QAccessible::Name).toStdString() + " (" +
                                   std::to_string(int(focus->role())) + ")"
                             : std::string("nada")) +
                      ", não em " + stopName(s));
    QList<QAccessibleInterface*> focused;
    focusedUnder(QAccessible::queryAccessibleInterface(s.widget->window()), focused);
    // A widget whose focus proxy has the focus has it too, as Qt counts it.
    const auto proxyOf = [&](QObject* o) {
        auto* w = qobject_cast<QWidget*>(o);
        while (w && w->focusProxy()) w = w->focusProxy();
        return w == s.widget;
    };
    for (QAccessibleInterface* f : std::as_const(focused))
        if (ownerOf(f) != s.widget && !proxyOf(ownerOf(f)))
            out.push_back("diz que tem o foco: " + f->text(QAccessible::Name).toStdString() + " (" +
                          std::to_string(int(f->role())) + "), com o foco em " + stopName(s));
    return out;
}

// Stages that are not a screen the keyboard works on: a picture of the removal alert drawn over
// the dimmed page (the alert's keyboard is Qt's), files dragged over the database (a drag holds
// the mouse, and the screen is dimmed under the drop's outline), and the grouped channel list
// pictured in a column of fixed height, taller than the window and without the sidebar that
// scrolls it in the program (the sidebar's own stages walk it).
bool notForTheKeyboard(const telas::Stage& stage) {
    const QString name = stage.screen + u'.' + stage.state;
    return name == QLatin1String("canais-matematicos.dialogo-exclusao") ||
           name == QLatin1String("database.soltar-arquivos") ||
           name == QLatin1String("canais.lista-agrupada");
}

}  // namespace

TEST_P(Walk, TabReachesEveryControlAndEachStopIsSeenWithAMark) {
    keyboardtest::registerPieces();
    const telas::Stage& stage = telas::stages().at(std::size_t(GetParam()));
    const std::string name = (stage.screen + u'.' + stage.state).toStdString();
    if (notForTheKeyboard(stage)) GTEST_SKIP() << name << " is not a screen for the keyboard";
    QTemporaryDir scratch;
    Built built = build(stage, scratch.path());
    ASSERT_TRUE(built.widget) << name;
    QWidget* root = built.widget.get();
    // A stage that shows a dialog or a popup over its screen is walked there, where the keyboard
    // is.
    if (QWidget* modal = QApplication::activeModalWidget()) root = modal;
    if (QWidget* popup = QApplication::activePopupWidget()) root = popup;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->isVisible() && (qobject_cast<QDialog*>(w) || w->inherits("zavora::Popover")))
            root = w;

    // The window manager activates the window the keyboard is in (the dialog over the screen).
    if (!QApplication::activePopupWidget()) root->window()->activateWindow();
    keyboard::settle();

    std::vector<std::string> problems;
    const QList<keyboard::Stop> controls = keyboard::clickable(root);
    const keyboard::Round round = keyboard::tabRound(root, [&](const keyboard::Stop& s) {
        if (!keyboard::within(s.widget, root)) return;
        if (!keyboard::seen(s.widget)) problems.push_back("focado fora de vista: " + stopName(s));
        if (bareScrollArea(s.widget))
            problems.push_back("área de rolagem sem controle como parada: " + stopName(s));
        for (const std::string& p : focusReadsWrong(s)) problems.push_back(p);
        // Every stop reads as what it is, also one that no click reaches (a card's grip, which
        // the mouse drags).
        if (!bareScrollArea(s.widget))
            for (const std::string& p : readsWrong(s)) problems.push_back("na parada: " + p);
        const double mark = keyboard::markThickness(s.widget);
        if (mark < keyboard::leastMark)
            problems.push_back("marca de foco de " + std::to_string(mark).substr(0, 4) +
                               " px (claro): " + stopName(s));
    });
    if (!round.stuck.isEmpty())
        problems.push_back("o Tab fica preso em " + round.stuck.toStdString());
    else if (!round.closed && !round.stops.isEmpty())
        problems.push_back("o Tab não volta ao começo; depois de " + stopName(round.stops.back()) +
                           " vem " + keyboard::describe(QApplication::focusWidget()));
    for (const keyboard::Stop& c : controls) {
        if (!c.widget || !c.widget->isVisible() || !c.widget->isEnabled()) continue;
        if (!keyboard::reached(round, c)) problems.push_back("fora do Tab: " + stopName(c));
        for (const std::string& p : readsWrong(c)) problems.push_back(p);
    }

    // The same stops in the dark appearance, switched as the user switches it.
    Theme::instance().setDark(true);
    keyboard::settle();
    keyboard::tabRound(root, [&](const keyboard::Stop& s) {
        if (!keyboard::within(s.widget, root)) return;
        const double mark = keyboard::markThickness(s.widget);
        if (mark < keyboard::leastMark)
            problems.push_back("marca de foco de " + std::to_string(mark).substr(0, 4) +
                               " px (escuro): " + stopName(s));
    });
    Theme::instance().setDark(false);

    std::string all;
    for (const std::string& p : problems) all += "\n  " + p;
    EXPECT_TRUE(problems.empty()) << name << ":" << all;
    built.widget.reset();
    keyboard::settle();
}

namespace {

// The test command walks the stages in several parts side by side (see TestPart.h); alone, the
// program walks them all.
std::vector<int> allStages() {
    const velmora_test::TestPart part = velmora_test::TestPart::fromEnvironment();
    std::vector<int> out;
    int seen = 0;
    for (std::size_t i = 0; i < telas::stages().size(); ++i) {
        const telas::Stage& s = telas::stages()[i];
        const bool video = (s.screen + u'.').startsWith(velmora_test::videoStages);
        if (part.takes(video, seen)) out.push_back(int(i));
    }
    return out;
}

std::string stageName(const ::testing::TestParamInfo<int>& info) {
    const telas::Stage& s = telas::stages().at(std::size_t(info.param));
    std::string out = (s.screen + u'_' + s.state).toStdString();
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return out;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Telas, Walk, ::testing::ValuesIn(allStages()), stageName);
