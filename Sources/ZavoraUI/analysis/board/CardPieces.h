// The pieces the board puts in every card's header, and the strip a minimised card shows:
//
// - `CardGrip`: the handle a card is dragged by. Dragging it is a real drag and drop: it marks
//   the card in the layout's `dragging` field (the board then shows its drop zones), drags the
//   text "card:<ID>" with the card kind's title as the picture, and when the drag ends without a
//   drop that took it (released elsewhere, Escape) clears the mark again. By keyboard the focused
//   grip takes the card up with Space or Return (no drag: a drag only the mouse ends); while it is
//   held, an arrow puts the card on the far side of its neighbour in that direction on the board
//   (the nearest card beyond that side of it, across from it), or, with no card there, along that
//   edge of the whole board; Space or Return puts it down where it is, Escape puts it back where it
//   was taken up, and leaving the grip puts it down. The keyboard stays on the grip, whose fill and
//   accessible name and description say that the card is held (a screen reader reads the change).
// - `CardControls`: minimise (or show again) and close.
// - `MinimizedCard`: what a minimised card shows: upright with its title turned a quarter when
//   narrower than 60 px (a minimised card in a row), else a row with the title and the controls.
//
// They act on the layout model by card id and keep no card of their own: a card that is gone from
// the view makes their actions do nothing.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <optional>

#include "analysis/layout/AnalysisCard.h"
#include "analysis/layout/AnalysisViewLayout.h"

class QDrag;

namespace zavora {

class AnalysisLayout;
class IconButton;

class CardGrip : public QWidget {
    Q_OBJECT
public:
    static inline const QString help = QStringLiteral(
        "Arraste para o lado, para cima ou para baixo de outro cartão; no meio dele, trocam de "
        "lugar");
    static inline const QString keysHelp = QStringLiteral(
        "Com o teclado, Espaço ou Enter levanta o cartão, as setas o levam para o outro lado do "
        "vizinho ou para a borda do quadro, Espaço ou Enter o solta e Esc o devolve ao lugar");
    static inline const QString heldHelp = QStringLiteral(
        "Setas: para o outro lado do vizinho ou para a borda do quadro. Espaço ou Enter: soltar "
        "aqui. Esc: devolver ao lugar");

    CardGrip(AnalysisLayout& layout, const QUuid& card, AnalysisCard::Kind kind,
             QWidget* parent = nullptr);

    QSize sizeHint() const override { return {18, 18}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Starts the card's drag as a mouse drag would.
    void begin();
    // Moves the card one step in the direction of an arrow key (see above); false when it cannot
    // move (not on a board, alone on it).
    bool step(LayoutSide direction);
    // Whether the keyboard holds the card (taken up, not yet put down or back).
    bool held() const { return m_held.has_value(); }

    // Runs a prepared drag to its end and returns what the drop did; `QDrag::exec` by default.
    // Tests put their own in its place to play the drop.
    static std::function<Qt::DropAction(QDrag&)> runDrag;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Where the card was taken up: the view and its tree then.
    struct Held {
        int view = 0;
        std::optional<LayoutNode> root;
    };

    QPixmap preview() const;
    void takeUp();
    void putDown();
    void putBack();
    // The accessible name and description for the state (held or not).
    void announce();

    QPointer<AnalysisLayout> m_layout;
    QUuid m_card;
    AnalysisCard::Kind m_kind;
    std::optional<QPoint> m_pressed;
    bool m_hover = false;
    std::optional<Held> m_held;
    bool m_stepping = false;  // a move of the held card may take the focus away for a moment
};

class CardControls : public QWidget {
    Q_OBJECT
public:
    static inline const QString minimizeHelp = QStringLiteral("Minimizar (fica só o cabeçalho)");
    static inline const QString showHelp = QStringLiteral("Mostrar o cartão");
    static inline const QString closeHelp = QStringLiteral("Fechar o cartão");

    CardControls(AnalysisLayout& layout, const QUuid& card, bool minimized,
                 QWidget* parent = nullptr);

    IconButton* minimizeButton() const { return m_minimize; }
    IconButton* closeButton() const { return m_close; }

private:
    IconButton* m_minimize;
    IconButton* m_close;
};

class MinimizedCard : public QWidget {
    Q_OBJECT
public:
    MinimizedCard(AnalysisLayout& layout, const AnalysisCard& card, QWidget* parent = nullptr);

    bool upright() const { return m_upright; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void arrange();

    QString m_title;
    CardGrip* m_grip;
    IconButton* m_show;        // upright: the chevron that shows the card again
    CardControls* m_controls;  // lying: minimise (shown as "chevron.down") and close
    bool m_upright = false;
};

}  // namespace zavora
