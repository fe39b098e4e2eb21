// velmora-telas [--tamanho LxA] [--parte I/N] [--sem PREFIXO]… PASTA [FILTRO…] |
// --list [--parte I/N] [--sem PREFIXO]… [FILTRO…] | --ajuda: renders every
// registered screen state in the light and the dark appearance into PNG files, for people to look
// at. Runs on the offscreen platform with the embedded fonts, the time zone fixed at UTC−3 (São
// Paulo), animation off and a throw-away home and settings file, so two runs draw the same
// pictures. Beside the pictures it writes LEIA-ME.txt: every stage, one per line, "[tamanho
// próprio]" after one pictured at its own size, and its note when it has one.
//
// FILTER keeps the stages whose "<screen>.<state>" starts with one of the given texts, `--sem`
// leaves out those that start with its text. `--list`
// prints the file names that a run would write, one per line. `--tamanho 1000x640` pictures the
// screens at that size instead of 1200 × 760 (a window of ordinary size, a small laptop's).
// `--parte 2/4` keeps the second of every four stages chosen, so that four runs side by side
// share the work (the tests run the pictures so, one run per core). The
// output folder is never a text that begins with "-": an unknown option is an error, not a folder
// to fill. Exit status 2 for a usage error, 1 when a builder fails, a picture cannot be written or
// work a stage held (telas::Hold) still waits at exit.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "Hold.h"
#include "Telas.h"
#include "ZavoraUI/kit/Theme.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

constexpr QSize defaultSize(1200, 760);

const char* const usage =
    "uso: velmora-telas [--tamanho LARGURAxALTURA] [--parte I/N] [--sem PREFIXO]… PASTA "
    "[FILTRO…]\n"
    "     velmora-telas --list [--parte I/N] [--sem PREFIXO]… [FILTRO…]\n"
    "     velmora-telas --ajuda\n"
    "\n"
    "Desenha cada estado registrado das telas, no tema claro e no escuro, em\n"
    "PASTA/<tela>.<estado>.<claro|escuro>.png, e escreve PASTA/LEIA-ME.txt com a\n"
    "nota de cada figura.\n"
    "\n"
    "  FILTRO            só os estados cujo \"<tela>.<estado>\" começa com um dos filtros\n"
    "  --tamanho LxA     tamanho das figuras (padrão 1200x760), por exemplo 1000x640\n"
    "  --parte I/N       só o I-ésimo de cada N estados escolhidos (N execuções lado a lado)\n"
    "  --sem PREFIXO     deixa de fora os estados cujo \"<tela>.<estado>\" começa com PREFIXO\n"
    "  --list            lista os arquivos que seriam escritos, sem desenhar\n"
    "  --ajuda, --help   mostra este texto\n";

// "1000x640" (or "1000×640") as a size of at least 320 × 240, else none.
std::optional<QSize> parseSize(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d{3,5})[x\u00D7](\\d{3,5})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QSize size(m.captured(1).toInt(), m.captured(2).toInt());
    if (size.width() < 320 || size.height() < 240) return std::nullopt;
    return size;
}

// "2/4" as the part 2 (counted from 1) of 4, else none.
std::optional<std::pair<int, int>> parsePart(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,3})/(\\d{1,3})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const int part = m.captured(1).toInt();
    const int parts = m.captured(2).toInt();
    if (parts < 1 || part < 1 || part > parts) return std::nullopt;
    return std::make_pair(part, parts);
}

struct Options {
    bool help = false;
    bool list = false;
    QSize size = defaultSize;
    int part = 1;  // of `parts`, counted from 1
    int parts = 1;
    QString out;
    QStringList filters;
    QStringList excluded;  // --sem
    QString error;         // a usage error, in Portuguese
};

Options parse(QStringList args) {
    Options o;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--ajuda") || a == QLatin1String("--help") ||
            a == QLatin1String("-h")) {
            o.help = true;
        } else if (a == QLatin1String("--list")) {
            o.list = true;
        } else if (a == QLatin1String("--tamanho") || a.startsWith(QLatin1String("--tamanho="))) {
            const QString value = a.contains(u'=') ? a.section(u'=', 1)
                                  : args.isEmpty() ? QString()
                                                   : args.takeFirst();
            const std::optional<QSize> size = parseSize(value);
            if (!size) {
                o.error = QStringLiteral(
                              "tamanho inválido: \"%1\" (use LARGURAxALTURA, por "
                              "exemplo 1000x640)")
                              .arg(value);
                return o;
            }
            o.size = *size;
        } else if (a == QLatin1String("--parte") || a.startsWith(QLatin1String("--parte="))) {
            const QString value = a.contains(u'=') ? a.section(u'=', 1)
                                  : args.isEmpty() ? QString()
                                                   : args.takeFirst();
            const auto part = parsePart(value);
            if (!part) {
                o.error =
                    QStringLiteral("parte inválida: \"%1\" (use I/N, por exemplo 2/4)").arg(value);
                return o;
            }
            o.part = part->first;
            o.parts = part->second;
        } else if (a == QLatin1String("--sem") || a.startsWith(QLatin1String("--sem="))) {
            const QString value = a.contains(u'=') ? a.section(u'=', 1)
                                  : args.isEmpty() ? QString()
                                                   : args.takeFirst();
            if (value.isEmpty()) {
                o.error = QStringLiteral("--sem pede um prefixo, por exemplo onboard.");
                return o;
            }
            o.excluded.append(value);
        } else if (a.startsWith(u'-')) {
            o.error = QStringLiteral("opção desconhecida: %1").arg(a);
            return o;
        } else if (!o.list && o.out.isNull()) {
            o.out = a;
        } else {
            o.filters.append(a);
        }
    }
    if (!o.help && !o.list && o.out.isEmpty()) o.error = QStringLiteral("falta a PASTA de saída");
    return o;
}

bool selected(const telas::Stage& stage, const QStringList& filters, const QStringList& excluded) {
    const QString name = stage.screen + u'.' + stage.state;
    for (const QString& e : excluded) {
        if (name.startsWith(e)) return false;
    }
    if (filters.isEmpty()) return true;
    for (const QString& f : filters) {
        if (name.startsWith(f)) return true;
    }
    return false;
}

// The stages the filters keep, and of those the options' part: every parts-th from the part-th,
// so that the costly screens, registered side by side, fall into different parts.
std::vector<const telas::Stage*> chosen(const Options& o) {
    std::vector<const telas::Stage*> out;
    int index = 0;
    for (const telas::Stage& stage : telas::stages()) {
        if (!selected(stage, o.filters, o.excluded)) continue;
        if (index++ % o.parts == o.part - 1) out.push_back(&stage);
    }
    return out;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool render(const telas::Stage& stage, bool dark, const QDir& out, const QString& scratch,
            QSize pictureSize) {
    Theme::instance().setDark(dark);
    const QString folder =
        scratch + u'/' + stage.screen + u'.' + stage.state + (dark ? "-e" : "-c");
    QDir().mkpath(folder + QStringLiteral("/home"));
    Settings settings(folder + QStringLiteral("/velmora.conf"));
    telas::Context ctx{dark, pictureSize, settings, QDir(folder + QStringLiteral("/home")),
                       QDateTime(QDate(2024, 3, 7), QTime(14, 5), QTimeZone(-3 * 3600))};
    std::unique_ptr<QWidget> widget;
    try {
        widget = stage.build(ctx);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(telas::fileName(stage, dark)), e.what());
        return false;
    }
    if (!widget) {
        std::fprintf(stderr, "%s: no widget\n", qPrintable(telas::fileName(stage, dark)));
        return false;
    }
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->resize(stage.ownSize ? widget->sizeHint().expandedTo(widget->minimumSize())
                                 : pictureSize);
    widget->show();
    QApplication::setActiveWindow(widget.get());
    settle();
    QImage picture = widget->grab().toImage();
    if (!stage.note.isEmpty()) picture.setText(QStringLiteral("Description"), stage.note);
    widget.reset();
    settle();
    const QString path = out.filePath(telas::fileName(stage, dark));
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "%s: cannot write\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", QDir(QStringLiteral("/usr/share/zoneinfo/America/Sao_Paulo")).exists()
                      ? QByteArray("America/Sao_Paulo")
                      : QByteArray("<-03>3"));
    qputenv("QT_SCALE_FACTOR", "1");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    qputenv("HOME", scratch.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", scratch.filePath(QStringLiteral("cache")).toLocal8Bit());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    const Options options = parse(QApplication::arguments().mid(1));
    if (options.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "velmora-telas: %s\n\n%s", qPrintable(options.error), usage);
        return 2;
    }
    if (options.list) {
        for (const telas::Stage* stage : chosen(options)) {
            for (const bool dark : {false, true}) {
                std::printf("%s\n", qPrintable(telas::fileName(*stage, dark)));
            }
        }
        return 0;
    }
    QDir out(options.out);
    if (!QDir().mkpath(options.out)) {
        std::fprintf(stderr, "%s: cannot create\n", qPrintable(options.out));
        return 1;
    }
    Settings::useStandardFile(scratch.filePath(QStringLiteral("config/velmora.conf")));
    Theme::instance().install(false);
    Theme::instance().setAnimationsEnabled(false);
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);

    bool ok = true;
    QString index = QStringLiteral("Figuras de %1 × %2. Cada estado no tema claro e no escuro.\n\n")
                        .arg(options.size.width())
                        .arg(options.size.height());
    for (const telas::Stage* chosenStage : chosen(options)) {
        const telas::Stage& stage = *chosenStage;
        for (const bool dark : {false, true}) {
            ok = render(stage, dark, out, scratch.path(), options.size) && ok;
        }
        index += stage.screen + u'.' + stage.state;
        if (stage.ownSize) index += QStringLiteral(" [tamanho próprio]");
        if (!stage.note.isEmpty()) index += QStringLiteral(": ") + stage.note;
        index += u'\n';
    }
    // What a stage kept waiting (a read, an open) was let go with it; the released work ends in
    // the loop's next turns, so that nothing is left running or allocated at exit.
    settle();
    if (telas::HoldGate::alive() > 0) {
        std::fprintf(
            stderr,
            "velmora-telas: ao sair, %d trabalho(s) retido(s) por figuras ainda esperava(m)\n",
            telas::HoldGate::alive());
        ok = false;
    }
    QFile readme(out.filePath(QStringLiteral("LEIA-ME.txt")));
    if (!readme.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        readme.write(index.toUtf8()) < 0) {
        std::fprintf(stderr, "%s: cannot write\n", qPrintable(readme.fileName()));
        ok = false;
    }
    return ok ? 0 : 1;
}
