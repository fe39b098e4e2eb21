// A widget that paints several controls a click operates (the sector badges of a map, the sector
// blocks of the corner ruler, the division dots of the map editor): the keyboard and a screen
// reader reach each piece as a control of its own.
//
// The widget is one stop of the window's Tab round whose pieces Tab and Shift+Tab walk before
// they leave it (Focus::Pieces); the arrows go to the piece beside (Left and Right, and Up and
// Down where `setVerticalArrows` says so), Return, Enter and Space act on the current piece. A
// subclass says how many pieces there are, where each is, what it is called and what pressing it
// does, and draws the ring round `focusedPiece()`.
//
// Over the accessibility bus the widget is a grouping whose children are its pieces, each a push
// button with its own name, description (the tooltip's text), extents and press action; the piece
// with the keyboard is the focused child.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include "ZavoraUI/kit/Focus.h"

namespace zavora {

class PaintedPieces : public QWidget {
    Q_OBJECT
    // The piece the keyboard is on (-1: none).
    Q_PROPERTY(int focusedPiece READ focusedPiece)
public:
    explicit PaintedPieces(QWidget* parent = nullptr);

    // The pieces as drawn now, in reading order.
    virtual int pieceCount() const = 0;
    // Where piece `piece` is, in the widget's coordinates.
    virtual QRect pieceRect(int piece) const = 0;
    virtual QString pieceName(int piece) const = 0;
    virtual QString pieceHelp(int piece) const { return pieceName(piece); }
    // Pressing the piece (Return, Space, a screen reader's press).
    virtual void pressPiece(int piece) = 0;

    int focusedPiece() const;

protected:
    // Up and Down walk the pieces too (a map's badges, which lie in no row).
    void setVerticalArrows(bool on) { m_vertical = on; }
    // A click chose `piece`: the keyboard goes on from there.
    void choosePiece(int piece);

    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void announce();

    Focus::Pieces m_pieces;
    bool m_vertical = false;
};

}  // namespace zavora
