// The painted controls of the analysis that a click operates, one widget each holding several:
// the sector badges of the track map card and the sector blocks of the corner ruler (a sector cut
// in two by the start line is one control). The keyboard stands on one of them when the widget
// says so through its `focusedPiece` property (-1 or absent: none).
#pragma once

namespace keyboardtest {

// Registers both kinds with keyboard::addPieces, once.
void registerPieces();

}  // namespace keyboardtest
