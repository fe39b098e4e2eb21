// The analysis' painted controls (see Pieces.h).
#include "Pieces.h"

#include "Keyboard.h"
#include "ZavoraUI/kit/PaintedPieces.h"

namespace keyboardtest {

namespace {

// An absent property gives an invalid QVariant, whose toInt() would be 0, the first piece, so it
// is mapped to -1.
int focusedPiece(QWidget* w) {
    const QVariant v = w->property("focusedPiece");
    return v.isValid() ? v.toInt() : -1;
}

}  // namespace

void registerPieces() {
    // The static's initialiser runs on the first call only, so each test can call this without
    // registering twice.
    static const bool once = [] {
        keyboard::addPieces({[](QWidget* w) {
                                 auto* pieces = qobject_cast<zavora::PaintedPieces*>(w);
                                 return pieces ? pieces->pieceCount() : 0;
                             },
                             focusedPiece});
        return true;
    }();
    (void)once;
}

}  // namespace keyboardtest
