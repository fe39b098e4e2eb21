// Analysis views and the reading of the old column form; see AnalysisViewLayout.h.
#include "analysis/layout/AnalysisViewLayout.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

#include "library/LibraryJson.h"
#include "support/OrderedJson.h"

namespace zavora {

namespace {

// A stored width or height of the old form: absent unless a finite positive number (a wrong type
// throws, as for any key).
std::optional<double> lengthIn(const QJsonObject& o, const char* key) {
    const auto v = libjson::optNumber(o, key);
    // Zero, negative and non-finite lengths count as absent, so fromColumns() gives that column or
    // row a default share.
    if (v && std::isfinite(*v) && *v > 0) return v;
    return std::nullopt;
}

}  // namespace

// The weights are shares, not points: on a board 1000 wide, 988 remain after the gap, giving the
// chart about 689 and the map about 299. The tree is built in normalised form already, one row of
// two leaves.
AnalysisViewLayout AnalysisViewLayout::standard(const QString& name, const QStringList& channels) {
    LayoutNode root;
    root.vertical = false;
    root.weight = 1;
    root.children.push_back(
        LayoutNode::leaf(AnalysisCard::make(AnalysisCard::Kind::chart, channels), 2.3));
    root.children.push_back(LayoutNode::leaf(AnalysisCard::make(AnalysisCard::Kind::map), 1));
    AnalysisViewLayout v;
    v.id = QUuid::createUuid();
    v.name = name;
    v.root = std::move(root);
    return v;
}

void AnalysisViewLayout::write(OrderedJson& w) const {
    w.beginObject();
    w.key("id");
    w.string(libjson::uuidText(id));
    w.key("name");
    w.string(name);
    // A view without cards is written without the key, and fromJson() reads a missing key back as
    // no tree.
    if (root) {
        w.key("root");
        root->write(w);
    }
    w.endObject();
}

AnalysisViewLayout AnalysisViewLayout::fromJson(const QJsonObject& o) {
    AnalysisViewLayout v;
    v.id = libjson::uuid(o, "id");
    v.name = libjson::str(o, "name");
    // The old form wins if both keys are present. With neither key the view has no tree.
    if (libjson::present(o, "columns")) {
        v.root = fromColumns(libjson::array(o, "columns"));
    } else if (libjson::present(o, "root")) {
        // A stored tree need not be in normalised form, so it is brought into it here, before the
        // view is held or placed; fromColumns() does the same for its own result.
        v.root = LayoutNode::fromJson(libjson::object(o, "root")).normalized();
    }
    return v;
}

std::optional<LayoutNode> AnalysisViewLayout::fromColumns(const QJsonArray& columns) {
    // The height counts only for the first card of a row, while the share is the card's weight
    // across that row.
    struct OldCard {
        std::optional<AnalysisCard> card;
        std::optional<double> height;
        double share = 1;
        bool beside = false;
    };
    struct OldColumn {
        std::optional<double> width;
        std::vector<OldCard> cards;
    };
    // All columns are read before the tree is built, because the default width depends on the
    // widths of all of them.
    std::vector<OldColumn> cols;
    for (const QJsonValue& cv : columns) {
        const QJsonObject co = libjson::toObject(cv);
        OldColumn col;
        col.width = lengthIn(co, "width");
        for (const QJsonValue& kv : libjson::array(co, "cards")) {
            const QJsonObject ko = libjson::toObject(kv);
            OldCard c;
            c.card = AnalysisCard::fromJson(ko);
            c.height = lengthIn(ko, "height");
            c.share = LayoutNode::sanitizedWeight(libjson::optNumber(ko, "share").value_or(1));
            c.beside = libjson::optBoolean(ko, "beside").value_or(false);
            col.cards.push_back(std::move(c));
        }
        cols.push_back(std::move(col));
    }

    // Columns without a width share what the others leave of the board: with one column of 500 and
    // one without, the second gets 740. With 1100 given, 140 would remain, so the least width of
    // 300 applies.
    double given = 0;
    double missing = 0;
    for (const OldColumn& c : cols) {
        if (c.width)
            given += *c.width;
        else
            missing += 1;
    }
    // Avoids a division by zero; when every column has a width, the default is computed but not
    // used.
    if (missing == 0) missing = 1;
    const double defaultWidth = std::max(oldLeastWidth, (oldBoardWidth - given) / missing);

    LayoutNode root;
    root.vertical = false;
    root.weight = 1;
    for (const OldColumn& col : cols) {
        // Rows: a card "beside" the one before joins its row.
        std::vector<std::vector<const OldCard*>> rows;
        // The rows hold pointers into `cols`, which must not change from here on. A first card
        // marked "beside" has no row to join and starts one.
        for (const OldCard& c : col.cards) {
            if (c.beside && !rows.empty())
                rows.back().push_back(&c);
            else
                rows.push_back({&c});
        }
        double rowsGiven = 0;
        double rowsMissing = 0;
        for (const auto& r : rows) {
            if (r.front()->height)
                rowsGiven += *r.front()->height;
            else
                rowsMissing += 1;
        }
        if (rowsMissing == 0) rowsMissing = 1;
        // For example, one row of 200 and two rows without a height give the latter 250 each.
        const double defaultHeight =
            std::max(oldLeastHeight, (oldBoardHeight - rowsGiven) / rowsMissing);

        LayoutNode column;
        column.vertical = true;
        // Points can serve directly as weights, since weights matter only in proportion to those
        // of the siblings.
        column.weight = col.width.value_or(defaultWidth);
        for (const auto& r : rows) {
            LayoutNode row;
            row.vertical = false;
            row.weight = r.front()->height.value_or(defaultHeight);
            for (const OldCard* c : r) {
                LayoutNode leaf;
                leaf.card = c->card;
                leaf.weight = c->share;
                row.children.push_back(std::move(leaf));
            }
            column.children.push_back(std::move(row));
        }
        root.children.push_back(std::move(column));
    }
    // Normalising drops empty columns and replaces rows of one card by the card. A column 600 wide
    // that holds a single row with shares 1 and 2 dissolves into the root as two cards of weights
    // 200 and 400.
    return root.normalized();
}

}  // namespace zavora
