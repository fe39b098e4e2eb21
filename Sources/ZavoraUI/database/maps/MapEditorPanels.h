// The two small panels over the sector editor's canvas. The zoom panel (top right): "Afastar",
// "Aproximar" and "Ajustar: pista inteira". The alignment panel (bottom left, only while a
// background is shown): "Alinhar traçado ao mapa", four arrows that move the line half a metre
// (five with Shift, or Alt, held at the click) west, south, north or east against the imagery,
// the reset ("Zerar o alinhamento", disabled while there is nothing to reset) and the read-out
// of the alignment ("sem ajuste", "L +0,5 m · N -1,0 m").
//
// They keep no state: they call the editor state's operations, and the read-out follows it.
#pragma once

#include <QFrame>

class QLabel;

namespace zavora {

class IconButton;
class MapEditorState;

// The look both panels share: the card colour, slightly translucent, with a hairline outline.
class MapToolPanel : public QFrame {
public:
    explicit MapToolPanel(QWidget* parent = nullptr);
    // A tool button: a 12 px icon in a 26 × 22 clickable area, its help the tooltip.
    IconButton* tool(const QString& symbol, const QString& help);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MapZoomPanel : public MapToolPanel {
    Q_OBJECT
public:
    MapZoomPanel(MapEditorState& state, QWidget* parent = nullptr);
    IconButton* zoomOutButton() const { return m_out; }
    IconButton* zoomInButton() const { return m_in; }
    IconButton* fitButton() const { return m_fit; }

private:
    IconButton* m_out;
    IconButton* m_in;
    IconButton* m_fit;
};

class MapAlignPanel : public MapToolPanel {
    Q_OBJECT
public:
    MapAlignPanel(MapEditorState& state, QWidget* parent = nullptr);
    // The arrows in order west, south, north, east, then the reset.
    IconButton* button(int index) const { return m_buttons[index]; }
    QLabel* readout() const { return m_readout; }

private:
    void refresh();
    MapEditorState& m_state;
    IconButton* m_buttons[5] = {};
    QLabel* m_readout;
};

}  // namespace zavora
