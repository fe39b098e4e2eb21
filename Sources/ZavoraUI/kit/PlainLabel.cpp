/*
 * Builds a QLabel owned by its parent; the secondary grey is a palette role, so it follows palette
 * changes.
 */
#include "ZavoraUI/kit/PlainLabel.h"

namespace zavora {

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent, bool secondary) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

}  // namespace zavora
