// The painted controls that a click operates, one widget each holding several (PaintedPieces):
// the sector badges of the track map card, the sector blocks of the corner ruler (a sector cut in
// two by the start line is one control), the map editor's pieces. The keyboard stands on one of
// them when the widget says so through its `focusedPiece` property (-1 or absent: none).
#pragma once

namespace keyboardtest {

// Registers them with keyboard::addPieces, once.
void registerPieces();

}  // namespace keyboardtest
