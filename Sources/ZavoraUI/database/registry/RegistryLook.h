// What the registry table, cards, editor and category rows draw alike: the best-lap colour, the
// boxed panels (white or the dark card grey, a hairline outline, radius 4), the context menu of a
// record ("Ver sessões", "Excluir…"). The focus ring is the board's (`CardLook::paintFocus`).
#pragma once

#include <QColor>
#include <QRectF>
#include <QUuid>
#include <QWidget>
#include <functional>

class QAbstractItemView;
class QMenu;
class QPainter;
class QWidget;

namespace zavora {

class RegistryModel;
struct Palette;

namespace RegistryLook {

constexpr double radius = 4;

// Lap times of the registries: a deep orange on light, a light orange on dark.
QColor bestLap(const Palette& palette);
// A rounded box: `fill` inside a 1 px outline in the rule colour (or `outline` of `width`).
void box(QPainter& painter, const QRectF& rect, const QColor& fill, const Palette& palette);
void box(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& outline,
         double width);
// The context menu of a record: "Ver sessões" (enabled only when a session uses the record)
// and "Excluir…".
QMenu* recordMenu(QWidget* parent, bool hasSessions, std::function<void()> showSessions,
                  std::function<void()> remove);

// What a click, Return or Space (toggle) and the context menu of a listed record ask the page.
struct RecordActions {
    std::function<void(const QUuid&)> toggle;
    std::function<void(const QUuid&)> showSessions;
    std::function<void(const QUuid&)> remove;
};
// Gives a table or card view over `model` those actions.
void wire(QAbstractItemView* view, RegistryModel& model, RecordActions actions);

// A 1 px line in the rule colour, horizontal (`vertical` false) or vertical.
class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent = nullptr, bool vertical = false);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace RegistryLook
}  // namespace zavora
