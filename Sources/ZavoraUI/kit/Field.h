// A labelled entry frame: the label (12 px, medium, secondary text) and 6 px below it a box
// 44 px high, radius 8, filled with the detail colour and outlined with the rule colour, holding
// the content with 12 px of space left and right. Every QLineEdit inside the content is made
// plain (no frame, no background of its own, 14 px), so a row of an entry and an icon button
// (a password with its eye) sits in the box like a single entry.
//
//     auto* email = new QLineEdit;
//     auto* field = new Field(QStringLiteral("E-mail"), email);
//
// Password and PIN entries are the caller's QLineEdit in Password echo mode; Qt then reports
// them to screen readers as protected text. Dialogs use the same field: with an empty label the
// field is the box alone (its entry named by the caller, usually after its placeholder). The
// outline is a little stronger than a rule so the box shows on the dark appearance too; focus
// draws the focus ring around it.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace zavora {

struct Palette;

class Field : public QWidget {
    Q_OBJECT
public:
    Field(const QString& label, QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    QLabel* label() const { return m_label; }
    // Makes an entry plain, as the field does with every entry inside its content.
    static void makePlain(QLineEdit* edit);
    // The box's outline in an appearance.
    static QColor outline(const Palette& palette);

private:
    QLabel* m_label;
    QWidget* m_content;
};

}  // namespace zavora
