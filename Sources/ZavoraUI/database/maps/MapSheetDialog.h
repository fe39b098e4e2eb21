// The frame the track map sheets share (the reference-lap chooser and the sector editor): a
// window-modal dialog on the card colour, of a fixed preferred size kept inside the screen it
// opens on; a header inset 16 points (the title block at the left, the background menu at the
// right); hairline separators; a footer inset 12 points ending in "Cancelar" (Escape) and the
// prominent default action (Return). The accent is the tint.
#pragma once

#include <QDialog>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace zavora {

class MapSheetDialog : public QDialog {
    Q_OBJECT
public:
    MapSheetDialog(QSize preferred, QWidget* parent = nullptr);

    // The sheet's column: header, separator, body, separator, footer.
    QVBoxLayout* column() const { return m_column; }
    // A header row with `left` stretched and `right` at the end.
    void addHeader(QWidget* left, QWidget* right);
    void addSeparator();
    // The footer: `left` (a hint, may be null), then "Cancelar" and the default action.
    QPushButton* addFooter(QWidget* left, const QString& action);
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_column;
    QPushButton* m_cancel = nullptr;
};

}  // namespace zavora
