// The stage list. It is a function-local static so registrations from other files' static
// initialisers, in whatever order they run, always find it built.
#include "Telas.h"

namespace zavora::telas {

namespace {
std::vector<Stage>& list() {
    static std::vector<Stage> all;
    return all;
}
}  // namespace

void add(const QString& screen, const QString& state, Builder build) {
    list().push_back({screen, state, std::move(build), {}, false});
}

void add(const QString& screen, const QString& state, Builder build, const QString& note) {
    list().push_back({screen, state, std::move(build), note, false});
}

void addOwnSize(const QString& screen, const QString& state, Builder build, const QString& note) {
    list().push_back({screen, state, std::move(build), note, true});
}

const std::vector<Stage>& stages() { return list(); }

QString fileName(const Stage& stage, bool dark) {
    return stage.screen + u'.' + stage.state + u'.' +
           (dark ? QStringLiteral("escuro") : QStringLiteral("claro")) + QStringLiteral(".png");
}

}  // namespace zavora::telas
