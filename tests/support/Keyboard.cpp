// The keyboard tests' judgements (see Keyboard.h).
#include "Keyboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace keyboard {

namespace {

std::vector<Pieces>& kinds() {
    static std::vector<Pieces> all;
    return all;
}

QWidget* deepest(QWidget* w) {
    while (w && w->focusProxy()) w = w->focusProxy();
    return w;
}

QString title(const QWidget* w) {
    if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty())
        return b->text();
    return w->accessibleName();
}

// A piece of a compound control, which the control itself stands for.
bool insideCompound(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        if (qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QTextEdit*>(p) ||
            qobject_cast<const QPlainTextEdit*>(p) || qobject_cast<const QTabBar*>(p) ||
            qobject_cast<const QLineEdit*>(p))
            return true;
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p)) {
            // A scroll area's bars and corner are its own; its content is not.
            if (w->parentWidget() == p && w != area->viewport()) return true;
        }
    }
    return false;
}

bool takesClick(QWidget* w) {
    if (!w->isVisible() || !w->isEnabled()) return false;
    if (qobject_cast<QScrollBar*>(w) || qobject_cast<QMenu*>(w) || qobject_cast<QLabel*>(w))
        return false;
    if (insideCompound(w)) return false;
    if (w->focusProxy()) return false;  // the proxy is the control
    // A list or table with nothing in it offers nothing to click.
    if (auto* view = qobject_cast<QAbstractItemView*>(w))
        return view->model() && view->model()->rowCount(view->rootIndex()) > 0;
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
        qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
        qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
        qobject_cast<QAbstractSlider*>(w) || qobject_cast<QTabBar*>(w))
        return true;
    if (qobject_cast<QAbstractScrollArea*>(w)) return false;  // a frame around controls
    // A hand-drawn control: it takes the focus on a click, or shows the hand over it.
    if ((w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus &&
        (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
        return true;
    return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
}

}  // namespace

void settle(int turns) {
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The part of `w` that its ancestors leave in sight, in `w`'s coordinates (a scroll area's
// viewport cuts what is scrolled away, the window cuts what is past its edge).
QRect shownPart(const QWidget* w) {
    QRect r = w->rect();
    QPoint offset;  // w's origin in the coordinates of `p`
    for (const QWidget* p = w; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        offset += p->pos();
        const QRect inParent = r.translated(offset) & p->parentWidget()->rect();
        r = inParent.translated(-offset);
        if (r.isEmpty()) return {};
    }
    return r;
}

bool seen(const QWidget* w) {
    if (!w || !w->isVisible() || w->width() <= 0 || w->height() <= 0) return false;
    const QRect shown = shownPart(w);
    if (shown.isEmpty()) return false;
    const int need = w->height() > 160 ? 80 : (w->height() + 1) / 2;
    const int needWide = w->width() > 160 ? 80 : (w->width() + 1) / 2;
    return shown.height() >= need && shown.width() >= needWide;
}

bool destructive(const QWidget* w) {
    if (!w) return false;
    for (QString text : {title(w), w->accessibleName()}) {
        text.remove(u'&');
        text = text.trimmed();
        for (const char* word : {"Sair", "Excluir", "Remover", "Apagar"}) {
            const QString wd = QString::fromLatin1(word);
            if (text.startsWith(wd, Qt::CaseInsensitive) &&
                (text.size() == wd.size() || !text.at(wd.size()).isLetter()))
                return true;
        }
    }
    return false;
}

std::string describe(const QWidget* w) {
    if (!w) return "(nenhum)";
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!title(w).isEmpty()) out += QStringLiteral(" \"") + title(w) + u'"';
    if (!w->toolTip().isEmpty()) out += QStringLiteral(" [") + w->toolTip() + u']';
    if (!w->objectName().isEmpty()) out += QStringLiteral(" #") + w->objectName();
    if (title(w).isEmpty() && w->parentWidget()) {
        // An anonymous piece: where it sits.
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            const QString cls = QString::fromLatin1(p->metaObject()->className());
            if (cls.startsWith(QLatin1String("zavora::"))) {
                out += QStringLiteral(" em ") + cls;
                break;
            }
        }
    }
    return out.toStdString();
}

bool within(const QWidget* w, const QWidget* inside) {
    return w && inside && (w == inside || inside->isAncestorOf(w));
}

double markThickness(QWidget* control) {
    if (!control) return 0;
    QWidget* window = control->window();
    const QRect area =
        QRect(control->mapTo(window, QPoint(0, 0)), control->size()).adjusted(-4, -4, 4, 4) &
        window->rect();
    if (area.isEmpty()) return 0;
    const QImage on = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    control->clearFocus();
    settle(2);
    const QImage off = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    // A control shown only while the focus is near it (a row's buttons) went away with the focus:
    // it comes back as it was.
    if (!control->isVisible()) control->show();
    // Given back without a Tab: a control of several pieces stays on the same piece.
    control->setFocus(Qt::OtherFocusReason);
    settle(2);
    if (on.size() != off.size()) return 0;
    // How much each pixel changed: its largest channel difference.
    const int w = on.width(), h = on.height();
    std::vector<int> change(std::size_t(w) * std::size_t(h));
    int strongest = 0;
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(on.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(off.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int d =
                std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                          std::abs(qBlue(a[x]) - qBlue(b[x]))});
            change[std::size_t(y) * std::size_t(w) + std::size_t(x)] = d;
            strongest = std::max(strongest, d);
            if (d >= 48) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // A change too faint to see is no mark.
    if (strongest < 80 || right < 0) return 0;
    // The mark's thickness where it is thickest of the four sides, across the middle of each:
    // the changed pixels in a run from the edge of the changed area inwards, each counted by its
    // change against the strongest one (anti-aliasing shares a line between two pixels).
    const auto at = [&](int x, int y) {
        return double(change[std::size_t(y) * std::size_t(w) + std::size_t(x)]) / strongest;
    };
    const auto run = [&](int x, int y, int dx, int dy) {
        double sum = 0;
        for (int i = 0; i < 8; ++i, x += dx, y += dy) {
            if (x < left || x > right || y < top || y > bottom) break;
            const double c = at(x, y);
            if (c < 0.15 && i > 0) break;
            sum += c;
        }
        return sum;
    };
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    return std::max({run(left, midY, 1, 0), run(right, midY, -1, 0), run(midX, top, 0, 1),
                     run(midX, bottom, 0, -1)});
}

void addPieces(Pieces pieces) { kinds().push_back(std::move(pieces)); }

int pieceCount(QWidget* w) {
    for (const Pieces& k : kinds())
        if (const int n = k.count(w); n > 0) return n;
    return 0;
}

int currentPiece(QWidget* w) {
    for (const Pieces& k : kinds())
        if (k.count(w) > 0) return k.current(w);
    return -1;
}

QList<Stop> clickable(QWidget* root) {
    QList<Stop> out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        const int pieces = w->isVisible() && w->isEnabled() ? pieceCount(w) : 0;
        if (pieces == 0 && !takesClick(w)) continue;
        if (pieces == 0) {
            out.append({w, -1});
        } else {
            for (int i = 0; i < pieces; ++i) out.append({w, i});
        }
    }
    return out;
}

Round tabRound(QWidget* root, const std::function<void(const Stop&)>& visit, int limit) {
    Round round;
    QWidget* window = root->window();
    QApplication::setActiveWindow(window);
    settle();
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
    settle();
    QTest::keyClick(window, Qt::Key_Tab);
    settle();
    for (int i = 0; i < limit; ++i) {
        QWidget* f = QApplication::focusWidget();
        if (!f || f->window() != window) break;
        const Stop stop{f, currentPiece(f)};
        if (round.stops.contains(stop)) {
            round.closed = round.stops.first() == stop;
            break;
        }
        round.stops.append(stop);
        if (visit) visit(stop);
        bool moved = false;
        for (int press = 0; press < 4 && !moved; ++press) {
            QTest::keyClick(f, Qt::Key_Tab);
            settle();
            QWidget* now = QApplication::focusWidget();
            moved = now != f || currentPiece(f) != stop.piece;
        }
        if (!moved) {
            // Tab on the only control of the window stays on it: the round is whole.
            const auto* view = qobject_cast<QAbstractItemView*>(f);
            const bool alone = round.stops.size() == 1 && !(view && view->tabKeyNavigation()) &&
                               !qobject_cast<QTextEdit*>(f) && !qobject_cast<QPlainTextEdit*>(f);
            if (alone)
                round.closed = true;
            else
                round.stuck = QString::fromStdString(describe(f));
            break;
        }
    }
    return round;
}

// The buttons that Tab treats as one control with `b`: the buttons of its exclusive group (a
// segmented picker, radio buttons), of which Tab stops on the chosen one and the arrows move
// between the others.
QList<QAbstractButton*> exclusiveGroup(QAbstractButton* b) {
    if (b->group() && b->group()->exclusive()) return b->group()->buttons();
    QList<QAbstractButton*> out;
    if (!b->autoExclusive() || !b->parentWidget()) return out;
    for (QAbstractButton* other :
         b->parentWidget()->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (other->autoExclusive() && other->isCheckable()) out.append(other);
    return out;
}

// Whether `w` is a row of a list that Tab treats as one control, or inside one: three or more
// widgets of one class side by side in one parent, of which Tab stops on one (the arrows go to
// the others, and into a row's buttons), and `w` (or the row it is in) takes no Tab of its own.
bool inListReached(const Round& round, QWidget* w) {
    for (QWidget* row = w; row && !row->isWindow() && row->parentWidget();
         row = row->parentWidget()) {
        if (row == w && (w->focusPolicy() & Qt::TabFocus)) continue;
        QWidget* parent = row->parentWidget();
        int rows = 0;
        for (QObject* o : parent->children())
            if (o->isWidgetType() && o->metaObject() == row->metaObject()) ++rows;
        if (rows < 3) continue;
        for (const Stop& s : round.stops)
            if (s.widget->parentWidget() == parent && s.widget->metaObject() == row->metaObject())
                return true;
    }
    return false;
}

bool reached(const Round& round, const Stop& control) {
    if (control.piece < 0 && inListReached(round, control.widget)) return true;
    if (auto* b = qobject_cast<QAbstractButton*>(control.widget); b && control.piece < 0) {
        for (QAbstractButton* member : exclusiveGroup(b))
            for (const Stop& s : round.stops)
                if (s.widget == member) return true;
    }
    for (const Stop& s : round.stops) {
        if (control.piece >= 0) {
            if (s == control) return true;
            continue;
        }
        if (s.widget == control.widget || deepest(control.widget) == s.widget ||
            control.widget->isAncestorOf(s.widget))
            return true;
    }
    return false;
}

}  // namespace keyboard
