// The kit gallery: every component of Sources/ZavoraUI/kit in its states, one page per group
// (colours and type, controls, form controls, table, mark, icons). It is also the example of a
// screen area's registration file.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "Telas.h"
#include "ZavoraUI/kit/Banner.h"
#include "ZavoraUI/kit/CellDelegate.h"
#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/ColumnKit.h"
#include "ZavoraUI/kit/Field.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/MainButton.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/OrangeSwitch.h"
#include "ZavoraUI/kit/Paint.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/PasswordChecks.h"
#include "ZavoraUI/kit/Pill.h"
#include "ZavoraUI/kit/ProgressBar.h"
#include "ZavoraUI/kit/ResizableHeader.h"
#include "ZavoraUI/kit/SessionColumns.h"
#include "ZavoraUI/kit/Theme.h"
#include "support/Settings.h"

using namespace zavora;

namespace {

// Plain text is forced because QLabel otherwise guesses the format and could render markup found
// in a string. The label has no parent yet; the layout it is added to gives it one.
QLabel* text(const QString& t, const QFont& font, bool secondary = false) {
    auto* label = new QLabel(t);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // A colour role is set instead of a fixed colour, so the label follows the palette it
    // inherits. On the dark panel in mark() the same call gives the dark palette's secondary tone.
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A card of the gallery: a heading and its content on the card colour.
class Card : public QWidget {
public:
    // A card that `fills` gives its body all the height; others keep their content at the top.
    explicit Card(const QString& heading, bool fills = false) {
        // The card is created without a parent; Page::card() puts it in the grid, which makes the
        // page its owner.
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 14);
        column->setSpacing(10);
        column->addWidget(text(heading, Fonts::sans(Fonts::sidebarHeading, QFont::DemiBold), true));
        body = new QVBoxLayout;
        body->setSpacing(10);
        // Spare height goes either to the body, when `fills` is set, or to a stretch added after
        // it, which keeps the content at its own height at the top.
        column->addLayout(body, fills ? 1 : 0);
        if (!fills) column->addStretch(1);
    }
    // Owned by the card's column layout. It is public so that the page builders can add their
    // content straight to it.
    QVBoxLayout* body;

protected:
    void paintEvent(QPaintEvent*) override {
        // The palette is read at each paint, so the card follows the colours in force for the
        // widget at that moment.
        const Palette p = Palette::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(p.rule(), 1));
        painter.setBrush(p.card());
        // A 1 px pen is centred on its path, so the path runs half a pixel inside the edges to
        // cover whole pixels. For a 200 x 100 card it goes from (0.5, 0.5) to (199.5, 99.5); on
        // whole coordinates the antialiased line would blur over two pixels.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
};

// A gallery page: the detail colour, a title and a grid of cards.
class Page : public QWidget {
public:
    // Lays out the title, the subtitle and an empty grid, which the builders then fill through
    // card().
    explicit Page(const QString& title, const QString& subtitle) {
        // Page has no paintEvent of its own, so the background has to come from Qt filling it with
        // the palette's window colour.
        setAutoFillBackground(true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(32, 24, 32, 24);
        column->setSpacing(4);
        column->addWidget(text(title, Fonts::sans(Fonts::title, QFont::DemiBold)));
        column->addWidget(text(subtitle, Fonts::sans(Fonts::body), true));
        column->addSpacing(16);
        grid = new QGridLayout;
        grid->setSpacing(16);
        // The grid takes all the height left below the two heading lines, which the cards then
        // share by their row stretches.
        column->addLayout(grid, 1);
    }
    // Makes a card, places it in the grid and returns it for filling. The page owns the card, so
    // callers must not delete it. Spans work as in QGridLayout: row 0, column 1, spans 2 and 1
    // covers the right column beside two stacked cards.
    Card* card(const QString& heading, int row, int col, int rowSpan = 1, int colSpan = 1,
               bool fills = false) {
        auto* c = new Card(heading, fills);
        grid->addWidget(c, row, col, rowSpan, colSpan);
        return c;
    }
    QGridLayout* grid;
};

// Wraps the widgets in a new parent that takes ownership of them. They keep their preferred width
// and are centred vertically; the stretch at the end takes the remaining width, so they stay
// packed to the left.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 12) {
    auto* w = new QWidget;
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : widgets) layout->addWidget(item, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return w;
}

// A colour swatch with its name.
class Swatch : public QWidget {
public:
    // The fixed size matches the coordinates painted below: the chip ends at y = 34.5 and the name
    // uses the band from 38 to 62. Changing one means changing the other.
    Swatch(QString name, QColor color) : m_name(std::move(name)), m_color(std::move(color)) {
        setFixedSize(118, 62);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette p = Palette::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF chip(0.5, 0.5, 117, 34);
        painter.setPen(QPen(p.rule(), 1));
        // The colour was fixed when the swatch was built, while the frame and the name are
        // coloured from the palette at paint time.
        painter.setBrush(m_color);
        painter.drawRoundedRect(chip, 4, 4);
        painter.setFont(Fonts::sans(Fonts::small, QFont::Medium));
        painter.setPen(p.secondaryText());
        painter.drawText(QRect(0, 38, 118, 24), Qt::AlignLeft | Qt::AlignVCenter, m_name);
    }

private:
    QString m_name;
    QColor m_color;
};

// A painted sample: check boxes, ticks and dots.
class Marks : public QWidget {
public:
    // The width leaves room for the marks painted at fixed positions; the centre of the last dot
    // is at x = 170 + 4 * 20 = 250.
    Marks() { setFixedSize(360, 24); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette p = Palette::of(this);
        QPainter painter(this);
        // The three states of a check box side by side, 30 px apart, followed by the two forms of
        // the tick.
        Paint::checkBox(painter, QRectF(0, 2, 18, 18), Qt::Unchecked, p);
        Paint::checkBox(painter, QRectF(30, 2, 18, 18), Qt::PartiallyChecked, p);
        Paint::checkBox(painter, QRectF(60, 2, 18, 18), Qt::Checked, p);
        Paint::tick(painter, QRectF(100, 3, 16, 16), false, p.secondaryText());
        Paint::tick(painter, QRectF(126, 3, 16, 16), true, p.green());
        const QColor dots[] = {p.green(), Palette::orange(), p.amber(), p.grey(), p.red()};
        // The loop bound has to match the length of the array above.
        for (int i = 0; i < 5; ++i) Paint::dot(painter, QPointF(170 + i * 20, 11), 4, dots[i]);
    }
};

std::unique_ptr<QWidget> colours(telas::Context&) {
    auto page = std::make_unique<Page>(QStringLiteral("Cores e tipos"),
                                       QStringLiteral("Tons de cada aparência, estados e escala de "
                                                      "tipos (IBM Plex Sans e Plex Mono)"));
    // The swatches and pills on this page take their colours from this palette once, so the
    // appearance to be shown has to be in force before the builder runs.
    const Palette p = Palette::current();
    Card* tones = page->card(QStringLiteral("Tons"), 0, 0);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    // The names are UTF-8 literals, some with accents, which is why they are converted with
    // fromUtf8 below. Sixteen entries fill four rows of four.
    const std::pair<const char*, QColor> list[] = {{"lateral", p.side()},
                                                   {"detalhe", p.detail()},
                                                   {"cartão", p.card()},
                                                   {"cabeçalho", p.sectionHeader()},
                                                   {"linha", p.rule()},
                                                   {"laranja", Palette::orange()},
                                                   {"laranja escuro", Palette::orangeDeep()},
                                                   {"linha marcada", p.marked()},
                                                   {"verde", p.green()},
                                                   {"verde baixado", p.doneGreen()},
                                                   {"vermelho", p.red()},
                                                   {"âmbar", p.amber()},
                                                   {"cinza", p.grey()},
                                                   {"texto", p.primaryText()},
                                                   {"texto secundário", p.secondaryText()},
                                                   {"link", p.link()}};
    int i = 0;
    for (const auto& [name, color] : list) {
        // Four swatches to a row: the entry at i = 5, "laranja", lands at row 5 / 4 = 1, column 5
        // % 4 = 1.
        grid->addWidget(new Swatch(QString::fromUtf8(name), color), i / 4, i % 4);
        ++i;
    }
    tones->body->addLayout(grid);

    Card* states = page->card(QStringLiteral("Estados do dispositivo"), 1, 0);
    auto* solid = new QHBoxLayout;
    auto* tinted = new QHBoxLayout;
    // Each device state is shown twice in the same order, first as a solid pill and then as a
    // tinted one, so the two rows can be compared column by column.
    for (const DeviceState s : DeviceState::allCases()) {
        solid->addWidget(new Pill(s.title(), p.color(s), true));
        tinted->addWidget(new Pill(s.title(), p.color(s), false));
    }
    solid->addStretch(1);
    tinted->addStretch(1);
    states->body->addLayout(solid);
    states->body->addLayout(tinted);

    // Spans both rows, standing beside the tones and the device states.
    Card* type = page->card(QStringLiteral("Tipos"), 0, 1, 2, 1);
    type->body->addWidget(
        text(QStringLiteral("Título 30 seminegrito"), Fonts::sans(Fonts::title, QFont::DemiBold)));
    type->body->addWidget(
        text(QStringLiteral("Cabeçalho 22"), Fonts::sans(Fonts::heading1, QFont::DemiBold)));
    type->body->addWidget(
        text(QStringLiteral("Cabeçalho 20"), Fonts::sans(Fonts::heading2, QFont::DemiBold)));
    type->body->addWidget(
        text(QStringLiteral("Cabeçalho 18"), Fonts::sans(Fonts::heading3, QFont::DemiBold)));
    type->body->addWidget(text(QStringLiteral("Barra lateral 15"),
                               Fonts::sans(Fonts::sidebarHeading, QFont::DemiBold), true));
    type->body->addWidget(text(QStringLiteral("Corpo 14 — Sessões baixadas do MyChron ção ã é"),
                               Fonts::sans(Fonts::bodyLarge)));
    type->body->addWidget(
        text(QStringLiteral("Corpo 13 — Pista, piloto e campeonato"), Fonts::sans(Fonts::body)));
    type->body->addWidget(
        text(QStringLiteral("Rótulo 12 médio"), Fonts::sans(Fonts::label, QFont::Medium), true));
    type->body->addWidget(text(QStringLiteral("Nota 11"), Fonts::sans(Fonts::small), true));
    // Samples of the number formats: a lap, a positive and a negative difference, a value cut to
    // two decimals, and a lap that is not a number, to show what the formatter writes when there
    // is no usable time.
    const QString figures = Fmt::lap(83.4567) + QStringLiteral("   ") + Fmt::delta(0.1234) +
                            QStringLiteral("   ") + Fmt::delta(-1.5) + QStringLiteral("   ") +
                            Fmt::decimal(3.14159, 2) + QStringLiteral("   ") +
                            Fmt::lap(std::numeric_limits<double>::quiet_NaN());
    type->body->addWidget(text(figures, Fonts::mono(Fonts::bodyLarge)));
    type->body->addWidget(
        text(QStringLiteral("Marca 30 — Velmora"), Marca::sans(30, QFont::DemiBold)));
    // Spare width is shared 3 to 2 between the two columns, so the swatches get the larger part.
    page->grid->setColumnStretch(0, 3);
    page->grid->setColumnStretch(1, 2);
    return page;
}

// Shows each control in its possible states side by side. Nothing is connected to the controls
// here; each state is set by hand.
std::unique_ptr<QWidget> controls(telas::Context&) {
    auto page = std::make_unique<Page>(
        QStringLiteral("Controles"), QStringLiteral("Interruptores, pílulas, barras de progresso, "
                                                    "botões e marcas pintadas"));
    const Palette p = Palette::current();

    Card* switches = page->card(QStringLiteral("Interruptores"), 0, 0);
    auto* on = new OrangeSwitch(QStringLiteral("Download automático"));
    on->setChecked(true);
    auto* off = new OrangeSwitch(QStringLiteral("Somente voltas válidas"));
    auto* disabled = new OrangeSwitch(QStringLiteral("Indisponível"));
    // Checked before being disabled, so the picture shows the disabled look of a switch that is
    // on.
    disabled->setChecked(true);
    disabled->setEnabled(false);
    switches->body->addWidget(row({on, text(QStringLiteral("ligado"), Fonts::sans(Fonts::body))}));
    switches->body->addWidget(
        row({off, text(QStringLiteral("desligado"), Fonts::sans(Fonts::body))}));
    switches->body->addWidget(
        row({disabled, text(QStringLiteral("desativado"), Fonts::sans(Fonts::body), true)}));

    Card* pills = page->card(QStringLiteral("Pílulas"), 0, 1);
    // The fourth argument, where given, names an icon of the kit's set; the other pills carry text
    // alone. The two rows use a tighter spacing of 8 instead of the default 12.
    pills->body->addWidget(row({new Pill(QStringLiteral("Nova"), Palette::orange(), true),
                                new Pill(QStringLiteral("Baixada"), p.doneGreen(), false,
                                         QStringLiteral("checkmark.circle.fill")),
                                new Pill(QStringLiteral("Erro"), p.red(), false,
                                         QStringLiteral("exclamationmark.triangle.fill"))},
                               8));
    pills->body->addWidget(
        row({new Pill(QStringLiteral("Na fila"), p.grey(), false),
             new Pill(QStringLiteral("Baixando"), Palette::orange(), false,
                      QStringLiteral("arrow.down.circle")),
             new Pill(QStringLiteral("Demonstração"), Palette::orangeDeep(), true)},
            8));

    Card* bars = page->card(QStringLiteral("Barras de progresso"), 1, 0);
    // The values go beyond 0 to 1 and include NaN, so the page shows what the bar and its
    // percentage do with input outside the range.
    const double fractions[] = {
        -0.2, 0.0, 0.25, 0.66, 1.0, 1.7, std::numeric_limits<double>::quiet_NaN()};
    // Written by hand, in the same order as the fractions, because the labels use a decimal comma
    // and a typographic minus. Both arrays need seven entries to match the loop.
    const char* names[] = {"−0,2", "0", "0,25", "0,66", "1", "1,7", "NaN"};
    auto* barGrid = new QGridLayout;
    barGrid->setHorizontalSpacing(12);
    barGrid->setVerticalSpacing(6);
    for (int i = 0; i < 7; ++i) {
        barGrid->addWidget(text(QString::fromUtf8(names[i]), Fonts::mono(Fonts::label), true), i,
                           0);
        barGrid->addWidget(new ProgressBar(fractions[i]), i, 1);
        // The figure comes from ProgressBar::percent, the same function the table's delegate uses,
        // so the number can be checked against the bar beside it.
        barGrid->addWidget(
            text(QString::number(ProgressBar::percent(fractions[i])) + QStringLiteral(" %"),
                 Fonts::mono(Fonts::label), true),
            i, 2);
    }
    // The bars take the spare width; the label and the percentage keep the width of their text.
    barGrid->setColumnStretch(1, 1);
    bars->body->addLayout(barGrid);

    Card* buttons = page->card(QStringLiteral("Botões"), 1, 1);
    auto* enabled = new MainButton(QStringLiteral("Entrar"));
    auto* off2 = new MainButton(QStringLiteral("Entrar"));
    off2->setEnabled(false);
    auto* busy = new MainButton(QStringLiteral("Entrar"));
    // Busy and disabled are two separate settings, and this sample sets both.
    busy->setBusy(true);
    busy->setEnabled(false);
    // Row 0 holds the buttons and row 1 their captions, so each caption is centred under its own
    // button.
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    grid->addWidget(enabled, 0, 0);
    grid->addWidget(off2, 0, 1);
    grid->addWidget(busy, 0, 2);
    grid->addWidget(text(QStringLiteral("ativo"), Fonts::sans(Fonts::label), true), 1, 0,
                    Qt::AlignHCenter);
    grid->addWidget(text(QStringLiteral("desativado"), Fonts::sans(Fonts::label), true), 1, 1,
                    Qt::AlignHCenter);
    grid->addWidget(text(QStringLiteral("ocupado"), Fonts::sans(Fonts::label), true), 1, 2,
                    Qt::AlignHCenter);
    buttons->body->addLayout(grid);
    auto* eye = new IconButton(QStringLiteral("eye"), QStringLiteral("Mostrar a senha"));
    auto* sidebar = new IconButton(QStringLiteral("sidebar.left"),
                                   QStringLiteral("Mostrar ou recolher a barra lateral"));
    auto* gear = new IconButton(QStringLiteral("gearshape"), QStringLiteral("Configuração"));
    // A Qt button ignores setChecked() until it is checkable, so the order of these two calls
    // matters.
    gear->setCheckable(true);
    gear->setChecked(true);
    buttons->body->addWidget(
        row({new LinkButton(QStringLiteral("Esqueci a senha")),
             new LinkButton(QStringLiteral("Criar conta")), eye, sidebar, gear},
            16));

    Card* marks = page->card(QStringLiteral("Marcas pintadas"), 2, 0, 1, 2);
    marks->body->addWidget(new Marks);
    // Row 3 holds no card. Its stretch takes the spare height, so the three rows above keep the
    // height of their content.
    page->grid->setRowStretch(3, 1);
    return page;
}

std::unique_ptr<QWidget> form(telas::Context&) {
    auto page = std::make_unique<Page>(QStringLiteral("Formulário de entrada"),
                                       QStringLiteral("Campos, regras da senha, avisos e caixas de "
                                                      "código"));
    // Used for the banner colours below, which are fixed when the page is built.
    const Palette p = Palette::current();

    // Spans two rows, so the whole form stands beside the password rules and the notices.
    Card* fields = page->card(QStringLiteral("Campos"), 0, 0, 2, 1);
    auto* email = new QLineEdit(QStringLiteral("piloto@exemplo.com.br"));
    fields->body->addWidget(new Field(QStringLiteral("E-mail"), email));
    // A Field takes a single widget, so the password edit and its eye button are first joined in
    // one, without margins so that it lines up with the plain fields.
    auto* passwordRow = new QWidget;
    auto* pr = new QHBoxLayout(passwordRow);
    pr->setContentsMargins(0, 0, 0, 0);
    pr->setSpacing(6);
    auto* password = new QLineEdit(QStringLiteral("segredo123"));
    password->setEchoMode(QLineEdit::Password);
    pr->addWidget(password);
    pr->addWidget(new IconButton(QStringLiteral("eye"), QStringLiteral("Mostrar a senha")));
    fields->body->addWidget(new Field(QStringLiteral("Senha"), passwordRow));
    auto* checks = new PasswordChecks;
    // The flags are set by hand and not worked out from the password shown above; all three are
    // true because it has ten characters with letters and digits.
    checks->setFlags({true, true, true});
    fields->body->addWidget(checks);
    auto* empty = new QLineEdit;
    empty->setPlaceholderText(QStringLiteral("Seu nome"));
    fields->body->addWidget(new Field(QStringLiteral("Nome"), empty));
    fields->body->addSpacing(6);
    fields->body->addWidget(new MainButton(QStringLiteral("Criar conta")));
    fields->body->addWidget(row({new LinkButton(QStringLiteral("Já tenho conta"))}));

    Card* rules = page->card(QStringLiteral("Regras da senha"), 0, 1);
    // The flags stand for length, a letter and a digit, in that order. "abcdefgh" has eight
    // characters but no digit, so the third is false; "abc1234" has seven characters, so the first
    // is false. They are typed in, so a changed sample needs its flags changed too.
    const std::pair<const char*, PasswordChecks::Flags> cases[] = {
        {"vazia", {false, false, false}},
        {"abcdefg1", {true, true, true}},
        {"abcdefgh", {true, true, false}},
        {"abc1234", {false, true, true}}};
    auto* rg = new QGridLayout;
    rg->setVerticalSpacing(8);
    int r = 0;
    for (const auto& [name, flags] : cases) {
        auto* w = new PasswordChecks;
        w->setFlags(flags);
        rg->addWidget(text(QString::fromUtf8(name), Fonts::mono(Fonts::label), true), r, 0);
        rg->addWidget(w, r, 1);
        ++r;
    }
    rg->setColumnStretch(1, 1);
    rules->body->addLayout(rg);

    Card* banners = page->card(QStringLiteral("Avisos"), 1, 1);
    banners->body->addWidget(new Banner(QStringLiteral("E-mail ou senha incorretos."), p.red()));
    // Much longer than the other two notices, so the card also shows a banner whose text does not
    // fit on one short line.
    banners->body->addWidget(new Banner(
        QStringLiteral("Sem conexão com a internet. Você pode continuar quando a rede voltar; "
                       "nada do que está neste computador foi apagado e as sessões baixadas "
                       "continuam na pasta de sempre."),
        Palette::orange()));
    banners->body->addWidget(
        new Banner(QStringLiteral("Enviamos um código para o seu e-mail."), p.green()));

    Card* code = page->card(QStringLiteral("Código de 6 dígitos"), 2, 0, 1, 2);
    auto* full = new CodeBoxes;
    // Seven characters, six of them digits: the sample is a code written with a gap in the middle.
    full->setCode(QStringLiteral("482 913"));
    auto* none = new CodeBoxes;
    auto* typing = new CodeBoxes;  // created last: it keeps the focus
    typing->setCode(QStringLiteral("48"));
    auto* cg = new QGridLayout;
    cg->setHorizontalSpacing(28);
    // The columns do not follow the order of creation: empty is 0, two digits is 1 and complete is
    // 2. The captions in row 1 follow the columns, so a box that moves has to take its caption
    // along.
    cg->addWidget(none, 0, 0);
    cg->addWidget(full, 0, 2);
    cg->addWidget(typing, 0, 1);  // shown last, so it keeps the focus
    cg->addWidget(text(QStringLiteral("vazio"), Fonts::sans(Fonts::label), true), 1, 0,
                  Qt::AlignHCenter);
    cg->addWidget(text(QStringLiteral("dois dígitos, com foco"), Fonts::sans(Fonts::label), true),
                  1, 1, Qt::AlignHCenter);
    cg->addWidget(text(QStringLiteral("completo"), Fonts::sans(Fonts::label), true), 1, 2,
                  Qt::AlignHCenter);
    code->body->addLayout(cg);
    page->grid->setColumnStretch(0, 1);
    page->grid->setColumnStretch(1, 1);
    return page;
}

// The gallery's table: a select-all box, the session columns and a status column of pills.
const QList<TableColumn>& galleryColumns() {
    // Built once and returned by reference. The model's headers and the column kit both read this
    // list, so their order agrees. The check box column is not in it, which puts entry c at model
    // column c + 1. The identifiers are also the names used in the stored widths and hidden
    // columns in table().
    static const QList<TableColumn> columns = {
        {QStringLiteral("date"), QStringLiteral("Data"), 94, 44, false, false},
        {QStringLiteral("time"), QStringLiteral("Horário"), 58, 44, false, true},
        {QStringLiteral("file"), QStringLiteral("Arquivo"), 98, 44, false, true},
        {QStringLiteral("driver"), QStringLiteral("Piloto"), 74, 44, false, true},
        {QStringLiteral("track"), QStringLiteral("Pista"), 104, 44, false, true},
        {QStringLiteral("best"), QStringLiteral("Melhor volta"), 92, 44, false, true},
        {QStringLiteral("laps"), QStringLiteral("Quantidade de voltas"), 112, 44, false, true},
        {QStringLiteral("status"), QStringLiteral("Status"), 116, 90, true, false}};
    return columns;
}

// Paints the two columns that are not plain text, the check box in column 0 and the status in
// column 8, and leaves the rest to CellDelegate. Both read Qt::UserRole, which holds a bool in the
// first and a fraction in the second.
class StatusDelegate : public CellDelegate {
public:
    using CellDelegate::CellDelegate;

protected:
    void paintCell(QPainter& painter, const QStyleOptionViewItem& option,
                   const QModelIndex& index) const override {
        const Palette p = Palette::of(option.widget);
        if (index.column() == 0) {
            const bool marked = index.data(Qt::UserRole).toBool();
            // The margins leave a box 18 px wide in the 36 px column set in table(), the size used
            // in the painted marks as well.
            Paint::checkBox(painter, QRectF(option.rect).adjusted(9, 6, -9, -6),
                            marked ? Qt::Checked : Qt::Unchecked, p);
            return;
        }
        // Status is the eighth entry of galleryColumns(), one place further on in the model
        // because of the check box column. Adding a column before it means changing this number.
        if (index.column() == 8) {
            const QString state = index.data(Qt::DisplayRole).toString();
            // Only the height of the measured size is used: the pill starts at the cell's left
            // inset and is moved up by half its height from the centre.
            const QPoint at(option.rect.left() + ResizableHeader::textInset,
                            option.rect.center().y() - Pill::sizeFor(state, false).height() / 2);
            // A running download shows a bar and a percentage instead of a pill, and returns
            // before the pill is painted.
            if (state == QLatin1String("Baixando")) {
                const double f = index.data(Qt::UserRole).toDouble();
                // The 60 px kept free hold the 8 px margin, a 6 px gap and the 46 px figure. In a
                // 116 px cell the bar runs from 8 to 64 and the figure from 70 to 116. Below 60 px
                // the width stops at 0 instead of turning negative.
                const QRectF bar(option.rect.left() + 8, option.rect.center().y() - 3,
                                 std::max(0, option.rect.width() - 60), 6);
                ProgressBar::paint(painter, bar, f, p.rule());
                painter.setFont(Fonts::mono(Fonts::label));
                painter.setPen(p.secondaryText());
                painter.drawText(
                    QRectF(bar.right() + 6, option.rect.top(), 46, option.rect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QString::number(ProgressBar::percent(f)) + QStringLiteral(" %"));
                return;
            }
            // A state not named here, such as "Na fila", comes out grey.
            const QColor color = state == QLatin1String("Baixada") ? p.doneGreen()
                                 : state == QLatin1String("Erro")  ? p.red()
                                 : state == QLatin1String("Nova")  ? Palette::orange()
                                                                   : p.grey();
            // "Nova" is the one solid pill and "Erro" the one with an icon.
            Pill::paint(painter, at, state, color, state == QLatin1String("Nova"),
                        state == QLatin1String("Erro")
                            ? QStringLiteral("exclamationmark.triangle.fill")
                            : QString());
            return;
        }
        CellDelegate::paintCell(painter, option, index);
    }
};

// Builds the table page in two forms: with the columns as defined, or with stored widths and
// hidden columns. The order of the steps matters: settings, then model, then view and column kit,
// and last the sections of the header.
std::unique_ptr<QWidget> table(telas::Context& ctx, bool adjusted) {
    auto page = std::make_unique<Page>(
        QStringLiteral("Tabela"),
        adjusted ? QStringLiteral("Larguras ajustadas pelo usuário e a coluna Horário oculta; "
                                  "\"status\" no texto de ocultas é ignorada")
                 : QStringLiteral("Cabeçalho redimensionável, colunas do kit e células pintadas"));
    // The settings are written before ColumnKit::attach() is given the same two keys further down.
    // The plain form writes nothing and relies on these keys being unset.
    if (adjusted) {
        ctx.settings.setValue(QStringLiteral("colunasGaleria"),
                              QStringLiteral("{\"driver\":150,\"track\":900}"));
        ctx.settings.setValue(QStringLiteral("colunasGaleriaOcultas"),
                              QStringLiteral("status,time"));
    }
    // Nine columns: the check box and the eight of galleryColumns(). The page is the parent
    // because a view does not take ownership of its model.
    auto* model = new QStandardItemModel(0, 9, page.get());
    model->setHorizontalHeaderItem(0, new QStandardItem(QString()));
    for (int c = 0; c < galleryColumns().size(); ++c) {
        model->setHorizontalHeaderItem(c + 1, new QStandardItem(galleryColumns()[c].title));
    }
    // Row 2 has no driver and row 5 has markup in the name, which should appear as typed. This
    // array and the states below need eight entries each to match the loop.
    const char* drivers[] = {"Ana Souza",     "Bruno Lima",  "",
                             "Carla Dias",    "Diego Rocha", "Eduarda <b>Nunes</b>",
                             "Felipe Castro", "Gabi Martins"};
    const char* states[] = {"Nova",    "Baixada", "Baixando", "Erro",
                            "Na fila", "Baixada", "Nova",     "Baixada"};
    for (int i = 0; i < 8; ++i) {
        DashSession s;
        // Padded to four digits, giving a_1040.xrk up to a_1047.xrk.
        s.fileName = QStringLiteral("a_%1.xrk").arg(1040 + i, 4, 10, QLatin1Char('0'));
        s.date = QStringLiteral("07/03/24");
        // Row 2 is the session with gaps: no time, no laps and no best lap. In the others the
        // minutes are 5 + 7i, from 14:05:33 in row 0 to 14:54:33 in row 7; a ninth row would pass
        // 59.
        s.time =
            i == 2 ? QString() : QStringLiteral("14:%1:33").arg(5 + i * 7, 2, 10, QLatin1Char('0'));
        s.laps = i == 2 ? 0 : 8 + i;
        // Milliseconds: row 0 has 61234, which is 1 min 1.234 s, and each row adds 377. In row 2
        // the field keeps its default.
        if (i != 2) s.bestLapMs = 61234 + i * 377;
        s.driver = QString::fromUtf8(drivers[i]);
        s.track =
            i % 2 ? QStringLiteral("Kartódromo Granja Viana") : QStringLiteral("Aldeia da Serra");
        QList<QStandardItem*> items;
        auto* box = new QStandardItem;
        // The ticked rows, 0 and 6, are the two whose state is "Nova".
        box->setData(i == 0 || i == 6, Qt::UserRole);
        items.append(box);
        // With the box before them and the status after them, the cells have to number seven for
        // the status to land in column 8, where the delegate looks for it.
        for (const QString& cell : SessionColumns::cells(s)) items.append(new QStandardItem(cell));
        auto* status = new QStandardItem(QString::fromUtf8(states[i]));
        // Set on every row but painted only where the state is "Baixando", which is row 2.
        status->setData(0.42, Qt::UserRole);
        items.append(status);
        // The model takes ownership of the items, so they are not deleted here.
        model->appendRow(items);
    }
    auto* view = new QTableView;
    view->setAccessibleName(QStringLiteral("Sessões"));
    view->setModel(model);
    TableLook::apply(view);
    // Parented to the view because setItemDelegate() does not take ownership.
    auto* delegate = new StatusDelegate(view);
    // Columns 6 and 7 are the best lap and the number of laps, counted in the model with the check
    // box column as 0.
    delegate->setFigureColumn(6);
    delegate->setFigureColumn(7);
    view->setItemDelegate(delegate);
    // The final 1 matches the one leading column, the check box, that galleryColumns() does not
    // describe.
    ColumnKit* kit =
        ColumnKit::attach(view, galleryColumns(), ctx.settings, QStringLiteral("colunasGaleria"),
                          QStringLiteral("colunasGaleriaOcultas"), 1);
    // The check box column is fixed at 36 px, so dragging cannot change it and the box painted
    // inside keeps its size.
    kit->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    kit->header()->resizeSection(0, 36);
    // Paints the select-all box in the header. The partial state is fixed and agrees with the
    // rows, two of which are ticked. The palette is looked up at each paint through the captured
    // view.
    kit->header()->setSectionPainter(0, [view](QPainter& painter, const QRect& rect) {
        Paint::checkBox(painter, QRectF(rect).adjusted(9, 8, -9, -8), Qt::PartiallyChecked,
                        Palette::of(view));
    });
    // Selects the "Erro" row, so the picture also shows a pill on the selection colour.
    view->selectRow(3);
    // Comes after section 0 has its final mode and width, so the layout pass works with them.
    kit->relayout();

    // The last argument lets the card's body take the full height; inside it the view has the
    // stretch and the note below keeps the height of its text.
    Card* card = page->card(QStringLiteral("Sessões no dispositivo"), 0, 0, 1, 1, true);
    card->body->addWidget(view, 1);
    auto* note =
        text(QStringLiteral("Clique com o botão direito no cabeçalho para ocultar colunas; "
                            "arraste a borda de uma coluna para ajustar a largura."),
             Fonts::sans(Fonts::label), true);
    card->body->addWidget(note);
    card->body->setStretch(0, 1);
    return page;
}

std::unique_ptr<QWidget> mark(telas::Context&) {
    auto page = std::make_unique<Page>(QStringLiteral("Marca"),
                                       QStringLiteral("Símbolo em vários tamanhos, sobre fundo "
                                                      "claro e escuro, e o ícone do aplicativo"));
    Card* sizes = page->card(QStringLiteral("Tamanhos"), 0, 0);
    auto* line = new QGridLayout;
    line->setHorizontalSpacing(32);
    line->setVerticalSpacing(8);
    int at = 0;
    // One grid column per size, with the symbol above and its number below. Aligning to the bottom
    // makes symbols of different heights stand on one line.
    for (const int s : {16, 24, 44, 88, 160}) {
        line->addWidget(new MarcaSimbolo(s), 0, at, Qt::AlignHCenter | Qt::AlignBottom);
        line->addWidget(text(QString::number(s), Fonts::mono(Fonts::label), true), 1, at,
                        Qt::AlignHCenter);
        ++at;
    }
    // After the loop `at` is 5, the first free column; its stretch takes the spare width and keeps
    // the symbols together on the left.
    line->setColumnStretch(at, 1);
    sizes->body->addLayout(line);

    Card* brand = page->card(QStringLiteral("Painel da marca (sempre escuro)"), 1, 0);
    auto* panel = new QWidget;
    // The dark palette is set whatever the current appearance, and the children inherit it, so the
    // labels made by text() turn light without being told. The panel also needs autofill, or its
    // dark background would not be drawn.
    panel->setPalette(Theme::qpalette(true));
    panel->setAutoFillBackground(true);
    panel->setMinimumHeight(200);
    auto* pl = new QHBoxLayout(panel);
    pl->setContentsMargins(28, 20, 28, 20);
    pl->setSpacing(20);
    pl->addWidget(new MarcaSimbolo(88));
    auto* words = new QVBoxLayout;
    words->addStretch(1);
    words->addWidget(text(QStringLiteral("Velmora"), Marca::sans(30, QFont::DemiBold)));
    words->addWidget(text(QStringLiteral("Telemetria de kart no computador"),
                          Fonts::sans(Fonts::bodyLarge), true));
    words->addStretch(1);
    pl->addLayout(words, 1);
    brand->body->addWidget(panel);

    // Spans both rows on the right, beside the sizes and the brand panel.
    Card* icon = page->card(QStringLiteral("Ícone do aplicativo"), 0, 1, 2, 1);
    auto* icons = new QHBoxLayout;
    icons->setSpacing(20);
    // Asks the application icon for three sizes, lined up at the bottom like the symbols.
    for (const int s : {32, 64, 128}) {
        auto* l = new QLabel;
        l->setPixmap(Marca::applicationIcon().pixmap(s, s));
        icons->addWidget(l, 0, Qt::AlignBottom);
    }
    icons->addStretch(1);
    icon->body->addLayout(icons);
    page->grid->setColumnStretch(0, 3);
    page->grid->setColumnStretch(1, 2);
    return page;
}

// Every icon of the set with its symbol name.
class IconGrid : public QWidget {
protected:
    // Draws the whole set in a grid of eight columns whose width follows the widget and whose rows
    // are 50 px high. The set decides the height needed: 20 names would take three rows, 150 px.
    void paintEvent(QPaintEvent*) override {
        const Palette p = Palette::of(this);
        QPainter painter(this);
        const QStringList names = Icons::symbols();
        const int columns = 8;
        const double cw = width() / double(columns);
        const double ch = 50;
        painter.setFont(Fonts::sans(10));
        for (int i = 0; i < names.size(); ++i) {
            // In an 800 px widget a cell is 100 px wide. Index 10 falls in column 2, row 1, so x =
            // 200 and y = 50; its icon covers 240 to 260 across and 54 to 74 down, and its name
            // starts at y = 76.
            const double x = (i % columns) * cw;
            // The division is meant to be between integers: it gives the row number, which is then
            // scaled.
            const double y = (i / columns) * ch;
            // Every ninth icon is orange. With eight columns that moves one column to the right on
            // each row, so the tinted samples form a diagonal.
            const QColor tint = i % 9 == 0 ? Palette::orange() : p.primaryText();
            Icons::paint(painter, QRectF(x + cw / 2 - 10, y + 4, 20, 20), names[i], tint);
            painter.setPen(p.secondaryText());
            // Names wider than the cell are shortened in the middle, which keeps both the start
            // and the ending of a symbol name visible.
            painter.drawText(
                QRectF(x + 2, y + 26, cw - 4, 16), Qt::AlignHCenter | Qt::AlignVCenter,
                QFontMetrics(painter.font()).elidedText(names[i], Qt::ElideMiddle, int(cw - 4)));
        }
    }
};

std::unique_ptr<QWidget> icons(telas::Context&) {
    auto page = std::make_unique<Page>(QStringLiteral("Ícones"),
                                       QStringLiteral("O conjunto embutido, pelo nome do símbolo, "
                                                      "tingido na hora de desenhar"));
    // The card fills the page and the grid has the stretch, because IconGrid gives no size hint
    // and would otherwise get no height of its own.
    Card* card = page->card(QStringLiteral("Símbolos"), 0, 0, 1, 1, true);
    card->body->addWidget(new IconGrid, 1);
    card->body->setStretch(0, 1);
    return page;
}

}  // namespace

// Builders that need nothing beyond the context are passed as they are; table() takes a second
// argument, so two lambdas choose its form.
VELMORA_TELAS(kitStages) {
    telas::add(QStringLiteral("kit"), QStringLiteral("cores"), colours);
    telas::add(QStringLiteral("kit"), QStringLiteral("controles"), controls);
    telas::add(QStringLiteral("kit"), QStringLiteral("formulario"), form);
    telas::add(QStringLiteral("kit"), QStringLiteral("tabela"),
               [](telas::Context& ctx) { return table(ctx, false); });
    telas::add(QStringLiteral("kit"), QStringLiteral("tabela-ajustada"),
               [](telas::Context& ctx) { return table(ctx, true); });
    telas::add(QStringLiteral("kit"), QStringLiteral("marca"), mark);
    telas::add(QStringLiteral("kit"), QStringLiteral("icones"), icons);
}
