// A label that shows its text as plain text (never as markup: names, notes and messages come from
// users, files and servers) in the given font; a `secondary` one is drawn in the appearance's
// secondary grey.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace zavora {

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent,
                   bool secondary = false);

}  // namespace zavora
