// One note's pin on a chart: a 13 px drop in the lap's colour, outlined so it stands out of the
// curves, whose nearly square corner marks the note's point; its hit area reaches 4 px beyond the
// drop. It grows by a quarter while hovered or open. A click opens the note's editor and the
// context menu offers "Excluir anotação"; the layer does both. Screen readers hear "Anotação: "
// and the text.
#pragma once

#include <QAbstractButton>
#include <QColor>

#include "analysis/model/LapKey.h"
#include "library/SessionTags.h"

namespace zavora {

class NotesLayer;

class NotePin : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int reach = 4;  // hit area beyond the drop, each side

    NotePin(NotesLayer& layer, const LapKey& k, const LapNote& note, QWidget* host);

    const LapKey& lap() const { return m_k; }
    const LapNote& note() const { return m_note; }
    void set(const LapKey& k, const LapNote& note, const QColor& color, QPointF point, bool dark);
    QPointF point() const { return m_point; }
    bool below() const { return m_below; }
    void setActive(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    NotesLayer& m_layer;
    LapKey m_k;
    LapNote m_note;
    QColor m_color;
    QPointF m_point;
    bool m_below = false;
    bool m_active = false;
    bool m_dark = false;
};

// The hover bubble of a note: its text on up to three lines, beside the pin; it takes no pointer
// events, so it never takes the hover away from a pin.
class NotePreview : public QWidget {
    Q_OBJECT
public:
    explicit NotePreview(QWidget* host);
    void showFor(const QString& text, QPointF point);
    QString text() const { return m_text; }
    bool alignRight() const { return m_alignRight; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_alignRight = false;
};

}  // namespace zavora
