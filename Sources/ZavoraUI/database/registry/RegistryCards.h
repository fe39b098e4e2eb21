// The tracks' and championships' grid of cards: every card 232 px wide, as many to a row as the
// width allows, 12 px apart, from the leading edge. A card shows the first stored map of its
// track (or a dashed "Sem mapa" box with a hint of where to make one), the name, the subtitle
// (a track's city and map count; a championship's track and place), a championship's category
// line, the use line (sessions, and a championship's drivers) and the best lap. The selected
// record's card has a 2 px accent border.
//
// The grid is a list view in icon mode over the page's model, so cards are painted only as they
// scroll into view, and keyboard moves, the focus ring and accessibility come with it; a card's
// click, Return or Space, and context menu go to the page's actions. Map lines are the library's
// maps traced once (a core call) and kept until the maps change.
#pragma once

#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

#include "ZavoraUI/database/registry/RegistryLook.h"
#include "analysis/LapTrace.h"

namespace zavora {

class RegistryData;
class RegistryModel;
struct TrackMap;

class RegistryCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int cardWidth = 232;
    static constexpr int gap = 12;
    // Room left of and above the card, inside its cell, for the focus ring drawn 3 px outside
    // it: the ring of a card in the first row or column is not cut to an orange "L" by the
    // list's edge, and each ring lies inside its own cell, which is what is repainted.
    static constexpr int ringRoom = 3;
    static constexpr int mapHeight = 150;

    RegistryCardDelegate(RegistryData& data, RegistryModel& model, QObject* parent = nullptr);

    // The card's height for the kind (championships have one line more).
    int cardHeight() const;
    // Forgets the traced map lines.
    void forgetMaps() { m_lines.clear(); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const LapTrace& line(const TrackMap& map) const;

    RegistryData& m_data;
    RegistryModel& m_model;
    mutable QHash<QUuid, LapTrace> m_lines;
};

class RegistryCards : public QListView {
    Q_OBJECT
public:
    RegistryCards(RegistryData& data, RegistryModel& model, RegistryLook::RecordActions actions,
                  QWidget* parent = nullptr);
    RegistryCardDelegate* cardDelegate() const { return m_delegate; }
    // The rectangle of a record's card (viewport coordinates), empty when not shown.
    QRect cardRect(int row) const;

private:
    RegistryCardDelegate* m_delegate;
};

}  // namespace zavora
