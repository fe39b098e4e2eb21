// The header of the application's tables: 34 px high on a faint tint of the text colour, each
// title in 12 px semibold secondary text, one size for every column (a title that does not fit
// is cut with "…", never drawn smaller), and at every section's trailing edge a 1 px handle line
// inset 9 px top and bottom. Hovering the handle shows the resize cursor (QHeaderView's own) and
// the help "Arraste para ajustar a largura de <título>"; hovering a title that is cut shows it
// whole; dragging resizes the section, which the column kit turns into a stored width.
//
// Sections that are not text columns (a select-all box) can be painted by the screen through
// `setSectionPainter`; clicks on them arrive through QHeaderView::sectionClicked.
#pragma once

#include <QHash>
#include <QHeaderView>
#include <functional>

namespace zavora {

class ResizableHeader : public QHeaderView {
    Q_OBJECT
public:
    static constexpr int headerHeight = 34;
    static constexpr int textInset = 8;  // before the title; cell delegates use the same
    static constexpr int trailingSpace = 10;
    static constexpr int sortArrowSpace = 14;  // the sorted column's chevron after its title

    explicit ResizableHeader(QWidget* parent = nullptr);

    using SectionPainter = std::function<void(QPainter&, const QRect&)>;
    void setSectionPainter(int logicalIndex, SectionPainter painter);

    // The font of every title.
    static QFont titleFont();
    // The help text of a column's resize handle.
    static QString resizeHelp(const QString& title);
    // The logical section whose resize handle is at `x` (viewport coordinates), or -1.
    int handleAt(int x) const;
    // The width a section needs to draw `title` whole (with its sort arrow when `sorted`).
    static double titleNeed(const QString& title, bool sorted);
    // The title of the section at `x` when it is drawn cut short, else an empty text.
    QString elidedTitleAt(int x) const;

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    bool viewportEvent(QEvent* event) override;

private:
    QHash<int, SectionPainter> m_painters;
};

}  // namespace zavora
