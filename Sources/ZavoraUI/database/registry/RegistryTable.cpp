// The drivers' table (see RegistryTable.h).
#include "ZavoraUI/database/registry/RegistryTable.h"

#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ZavoraUI/database/registry/RegistryLook.h"
#include "ZavoraUI/database/registry/RegistryModel.h"
#include "ZavoraUI/kit/CellDelegate.h"
#include "ZavoraUI/kit/ColumnKit.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ResizableHeader.h"
#include "ZavoraUI/kit/TextWidths.h"
#include "support/Settings.h"

namespace zavora {

namespace {

class RegistryCell : public CellDelegate {
public:
    RegistryCell(RegistryModel& model, QObject* parent) : CellDelegate(parent), m_model(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The page's selection, not the view's, is the marked row.
        QStyleOptionViewItem o = option;
        o.state.setFlag(QStyle::State_Selected, m_model.isSelected(index.row()));
        CellDelegate::paint(painter, o, index);
    }

    // The name in demibold, figures in the monospaced face, the rest in the body face.
    static QFont fontFor(const QString& id) {
        return id == u"name"                        ? Fonts::sans(Fonts::body, QFont::DemiBold)
               : id == u"best" || id == u"sessions" ? Fonts::mono(Fonts::body)
                                                    : Fonts::sans(Fonts::body);
    }

protected:
    void paintCell(QPainter& painter, const QStyleOptionViewItem& option,
                   const QModelIndex& index) const override {
        const Palette pal = Palette::of(option.widget);
        const QString id = m_model.columns().at(index.column()).id;
        const QString text = index.data().toString();
        const QFont font = fontFor(id);
        QColor ink = pal.primaryText();
        if (text == Fmt::missing)
            ink = pal.secondaryText();
        else if (id == u"best")
            ink = RegistryLook::bestLap(pal);
        painter.setFont(font);
        painter.setPen(ink);
        const QRect r =
            option.rect.adjusted(ResizableHeader::textInset, 0, -ResizableHeader::trailingSpace, 0);
        painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, r.width())));
    }

private:
    RegistryModel& m_model;
};

}  // namespace

RegistryTable::RegistryTable(RegistryModel& model, Settings& settings,
                             RegistryLook::RecordActions actions, QWidget* parent)
    : QTableView(parent), m_model(model), m_settings(settings), m_widthsKey(model.widthsKey()) {
    setObjectName(QStringLiteral("tabelaDeCadastros"));
    setModel(&model);
    TableLook::apply(this);
    setSelectionMode(QAbstractItemView::NoSelection);
    setItemDelegate(new RegistryCell(model, this));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAccessibleName(QStringLiteral("Tabela de pilotos"));
    // Every column is always shown: no hidden-columns key.
    m_kit = ColumnKit::attach(this, model.columns(), settings, m_widthsKey, QString());
    // A column whose texts would be cut takes room from columns wider than their own texts.
    // The kit asks on every layout (each resize of the view): the widths are worked out once per
    // content of the model.
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_needs.reset(); });
    connect(&model, &QAbstractItemModel::dataChanged, this, [this] { m_needs.reset(); });
    m_kit->setCellNeeds([this] { return cellNeeds(); });
    m_kit->header()->setSectionsClickable(false);
    // The kit's header menu offers hiding columns, which this table does not: only the reset.
    disconnect(m_kit->header(), &QWidget::customContextMenuRequested, m_kit, nullptr);
    connect(m_kit->header(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = headerMenu(this);
        menu->popup(m_kit->header()->mapToGlobal(at));
    });
    RegistryLook::wire(this, model, std::move(actions));
}

const QHash<QString, double>& RegistryTable::cellNeeds() {
    if (m_needs) return *m_needs;
    QHash<QString, double> needs;
    const QList<TableColumn>& columns = m_model.columns();
    for (int c = 0; c < columns.size(); ++c) {
        TextWidths& widths = TextWidths::of(RegistryCell::fontFor(columns.at(c).id));
        double widest = 0;
        for (int r = 0; r < m_model.rowCount(); ++r)
            widest = std::max(widest, widths.width(m_model.index(r, c).data().toString()));
        if (widest > 0)
            needs.insert(columns.at(c).id, std::ceil(widest) + ResizableHeader::textInset +
                                               ResizableHeader::trailingSpace + 1);
    }
    return m_needs.emplace(std::move(needs));
}

QMenu* RegistryTable::headerMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* reset = menu->addAction(QStringLiteral("Redefinir larguras das colunas"));
    connect(reset, &QAction::triggered, this, [this] { m_settings.setValue(m_widthsKey, QString()); });
    return menu;
}

}  // namespace zavora
