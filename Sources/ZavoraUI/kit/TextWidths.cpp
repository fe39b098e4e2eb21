// The sets live in a QObject child of the application object, so that their fonts and metrics
// are released while the font system still exists (a static would outlive it).
#include "ZavoraUI/kit/TextWidths.h"

#include <QCoreApplication>
#include <QPointer>
#include <memory>
#include <unordered_map>

namespace zavora {

namespace {

class Sets : public QObject {
public:
    using QObject::QObject;
    std::unordered_map<QString, std::unique_ptr<TextWidths>> byFont;  // by QFont::key()
};

QPointer<Sets> sets;

}  // namespace

TextWidths::TextWidths(const QFont& font) : m_font(font), m_metrics(font) {}

TextWidths& TextWidths::of(const QFont& font) {
    if (!sets) sets = new Sets(QCoreApplication::instance());
    std::unique_ptr<TextWidths>& set = sets->byFont[font.key()];
    if (!set) set = std::make_unique<TextWidths>(font);
    return *set;
}

double TextWidths::width(const QString& text) {
    const auto known = m_known.constFind(text);
    if (known != m_known.cend()) return *known;
    if (m_known.size() >= limit) m_known.clear();
    const double w = m_metrics.horizontalAdvance(text);
    m_known.insert(text, w);
    return w;
}

}  // namespace zavora
