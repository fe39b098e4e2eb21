// The math-channel editor (see ChannelPanel.h).
#include "ZavoraUI/database/channels/ChannelPanel.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "ZavoraUI/channelgroups/ChannelGroups.h"
#include "ZavoraUI/channelgroups/ChannelLook.h"
#include "ZavoraUI/database/channels/MathChannelRules.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/Icons.h"
#include "ZavoraUI/kit/MainButton.h"
#include "ZavoraUI/kit/Palette.h"
#include "analysis/layout/AnalysisLayout.h"
#include "library/SessionDatabase.h"
#include "math/MathEngine.h"
#include "support/Settings.h"

namespace zavora {

namespace {

// Builds and runs the panel that creates or edits one channel. The constructor makes only the
// fields that the channel's kind allows, and the later methods test the field pointers for that
// reason. Editing the name or the formula leads to `refresh`, which updates the clash label, the
// formula check and the save button. `save` then writes the math channel, the category and the
// layout reference, in that order. The chosen frequency and category live in `m_hz` and
// `m_chosenCategory`; the combo boxes are refilled from them.
const QString hint = QStringLiteral(
    "Sintaxe do Race Studio 3: canal entre aspas, unidade entre colchetes (\"GPS Speed\"[m/s]), "
    "LT/GT/EQ, AND/OR, IF, DERIV, INTEG, LAP_INTEG, MEDIAN_FILT, ROLL_AVG… \"{água}\" e "
    "\"{escape}\" são as temperaturas do arquivo, com qualquer nome.");

QLabel* small(const QString& text, QWidget* parent, bool wrap = true) {
    auto* l = new QLabel(text, parent);
    // Plain text keeps a `<` or `&` in a note from being read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    l->setFont(Fonts::sans(Fonts::small));
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// A caption in small secondary type above its content, 4 px apart.
QWidget* field(const QString& caption, QWidget* content, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = small(caption, box, false);
    label->setBuddy(content);
    column->addWidget(label);
    column->addWidget(content);
    // The caption is a separate label, so the input itself needs the name for screen readers.
    content->setAccessibleName(caption);
    return box;
}

}  // namespace

// An empty `info` means a new channel. `m_kind` is computed from `m_info` after the move, so
// `m_info` has to be declared ahead of `m_kind` in the class.
ChannelPanel::ChannelPanel(SessionDatabase& database, Settings& settings, AnalysisLayout* layout,
                           std::optional<ChannelInfo> info, QList<AnalysisChannel> all,
                           QWidget* parent)
    : QFrame(parent), m_database(database), m_settings(settings), m_layout(layout),
      m_info(std::move(info)), m_all(std::move(all)), m_kind(kindOf(m_info)) {
    setFixedWidth(width);
    setObjectName(QStringLiteral("editorDeCanal"));
    // Loading: what the channel holds now.
    if (m_info) {
        // The user's own frequency goes before the catalog's; with neither, `m_hz` keeps its
        // initial value.
        if (m_info->math)
            m_hz = m_info->math->frequency;
        else if (m_info->factory)
            m_hz = m_info->factory->frequency;
    }
    // Set before `fillCategories` runs, which selects the entry with this id.
    m_chosenCategory = current();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 10, 10);
    auto* title = new QLabel(this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Fonts::sans(Fonts::heading3, QFont::Bold));
    const QString titleText = m_info ? m_info->name : QStringLiteral("Novo canal");
    // The panel's width is fixed, so the title is cut just once here; the tooltip keeps the whole
    // name.
    title->setText(QFontMetrics(title->font()).elidedText(titleText, Qt::ElideRight, width - 70));
    title->setToolTip(titleText);
    title->setObjectName(QStringLiteral("titulo"));
    auto* close = new IconButton(QStringLiteral("xmark"), QStringLiteral("Fechar"), this);
    close->setFocusPolicy(Qt::StrongFocus);
    header->addWidget(title, 1);
    header->addWidget(close);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(16, 4, 16, 12);
    body->setSpacing(12);

    if (m_info && m_info->factory) body->addWidget(small(m_info->factory->note(), content));

    // Only channels without a catalog entry can be named here. The other kinds get no `m_name`,
    // and `save` keeps their existing name.
    if (m_kind == ChannelKind::newChannel || m_kind == ChannelKind::user) {
        m_name = new QLineEdit(content);
        m_name->setPlaceholderText(QStringLiteral("Ex.: Brake Distance"));
        m_name->setText(m_info ? m_info->name : QString());
        auto* box = new QWidget(content);
        auto* nameColumn = new QVBoxLayout(box);
        nameColumn->setContentsMargins(0, 0, 0, 0);
        nameColumn->setSpacing(4);
        nameColumn->addWidget(field(QStringLiteral("Nome"), m_name, box));
        m_clashLabel = new QLabel(QStringLiteral("Já existe um canal com esse nome."), box);
        m_clashLabel->setTextFormat(Qt::PlainText);
        m_clashLabel->setWordWrap(true);
        m_clashLabel->setFont(Fonts::sans(Fonts::label));
        m_clashLabel->setObjectName(QStringLiteral("conflito"));
        nameColumn->addWidget(m_clashLabel);
        body->addWidget(box);
        // Connected after the text is set, because `refresh` uses `m_save`, which is created only
        // near the end of the constructor.
        connect(m_name, &QLineEdit::textChanged, this, &ChannelPanel::refresh);
    }

    m_category = new QComboBox(content);
    body->addWidget(field(QStringLiteral("Categoria"), m_category, content));
    fillCategories();
    // `activated` fires only for a choice by the user, so refilling the box cannot change
    // `m_chosenCategory`.
    connect(m_category, &QComboBox::activated, this, [this](int i) {
        m_chosenCategory = m_category->itemData(i).toString();
    });
    // Groups may be edited elsewhere while the panel is open; the list is rebuilt and the choice
    // found again by its id.
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(ChannelGroups::key)) fillCategories();
    });

    // A fixed channel shows its description as selectable text and gets no unit, frequency,
    // formula or check widgets, so just its category can be changed.
    if (m_kind == ChannelKind::fixed) {
        auto* text = new QLabel(m_info->text(), content);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setFont(m_info->textIsFormula() ? Fonts::mono(Fonts::label) : Fonts::sans(Fonts::label));
        body->addWidget(field(QStringLiteral("Fórmula"), text, content));
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        m_unit = new QLineEdit(content);
        m_unit->setPlaceholderText(QStringLiteral("Ex.: s, m, g"));
        m_unit->setText(m_info ? m_info->unit : QString());
        m_frequency = new QComboBox(content);
        fillFrequencies();
        row->addWidget(field(QStringLiteral("Unidade"), m_unit, content), 1);
        row->addWidget(field(QStringLiteral("Frequência"), m_frequency, content), 1);
        body->addLayout(row);
        // The choices offered depend on the current rate, so the list is rebuilt after each pick.
        connect(m_frequency, &QComboBox::activated, this, [this](int i) {
            m_hz = m_frequency->itemData(i).toDouble();
            fillFrequencies();
        });

        m_formula = new QPlainTextEdit(content);
        m_formula->setFont(Fonts::mono(Fonts::label));
        m_formula->setMinimumHeight(110);
        // Tab moves on to the next control instead of typing a tab into the formula.
        m_formula->setTabChangesFocus(true);
        m_formula->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Filled before `textChanged` is connected, so loading a formula does not count as an
        // edit.
        if (m_info) m_formula->setPlainText(m_info->formula().value_or(QString()));
        body->addWidget(field(QStringLiteral("Fórmula"), m_formula, content));
        auto* checkRow = new QHBoxLayout;
        checkRow->setSpacing(6);
        m_checkIcon = new QLabel(content);
        m_checkIcon->setFixedSize(14, 14);
        m_checkIcon->setAlignment(Qt::AlignTop);
        m_check = new QLabel(content);
        m_check->setTextFormat(Qt::PlainText);
        m_check->setWordWrap(true);
        m_check->setFont(Fonts::sans(Fonts::label));
        m_check->setObjectName(QStringLiteral("verificacao"));
        checkRow->addWidget(m_checkIcon, 0, Qt::AlignTop);
        checkRow->addWidget(m_check, 1);
        body->addLayout(checkRow);
        body->addWidget(small(hint, content));
        connect(m_formula, &QPlainTextEdit::textChanged, this, [this] {
            // Set before `refresh`, which reads it to decide whether an empty formula is reported.
            m_formulaEdited = true;
            refresh();
            // On a short panel the check line sits below the fold: while the formula is typed it
            // is scrolled into view under the box, once the new text has been laid out.
            QMetaObject::invokeMethod(
                this, [this] { showCheck(); }, Qt::QueuedConnection);
        });
    }
    body->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // This widget only reserves one pixel of height; `paintEvent` finds it by its object name and
    // draws the line, so the name must match in both places.
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setObjectName(QStringLiteral("regra"));
    column->addWidget(rule);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 10, 12, 12);
    footer->setSpacing(8);
    // Deleting is offered just for computed channels. The restore button is nested in this test,
    // so an overridden channel gets it only when `computed` is set as well.
    if (m_info && m_info->computed) {
        auto* trash = new IconButton(QStringLiteral("trash"), QStringLiteral("Excluir canal"), this);
        trash->setFocusPolicy(Qt::StrongFocus);
        m_delete = trash;
        footer->addWidget(trash);
        // Nothing is deleted here; the id is sent out and the removal is left to the receiver.
        connect(trash, &QAbstractButton::clicked, this,
                [this] { emit deleteRequested({m_info->id}); });
        if (m_kind == ChannelKind::overridden) {
            auto* restore = new QPushButton(QStringLiteral("Restaurar original"), this);
            restore->setToolTip(QStringLiteral("Volta à fórmula de fábrica"));
            m_restore = restore;
            footer->addWidget(restore);
            connect(restore, &QAbstractButton::clicked, this, &ChannelPanel::restoreFactory);
        }
    }
    footer->addStretch(1);
    auto* saveButton = new MainButton(QStringLiteral("Salvar"), this);
    saveButton->setToolTip(QStringLiteral("Salvar (Ctrl+S)"));
    m_save = saveButton;
    footer->addWidget(saveButton);
    column->addLayout(footer);

    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    // The shortcut works only while the focus is within this panel, so Ctrl+S elsewhere in the
    // window does not save the channel.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // The shortcut is not disabled along with the button, so it has to ask `canSave` itself.
        if (canSave()) save();
    });
    connect(saveButton, &QAbstractButton::clicked, this, [this] {
        if (canSave()) save();
    });
    connect(close, &QAbstractButton::clicked, this, &ChannelPanel::closeRequested);
    // Escape closes the panel as its close button does, unless something was typed or chosen:
    // edits are not thrown away by a key ("Salvar" or the close button decide).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (typed() == m_opened) emit closeRequested();
    });
    // The fields were filled before their signals were connected, so the labels and the save
    // button get their first state here.
    refresh();
    // Taken last, when every field holds its loaded value; Escape compares against this snapshot.
    m_opened = typed();
}

// The values come in a fixed order, with an empty string for a field this kind lacks, so two
// snapshots can be compared as whole lists. The frequency is taken from `m_hz`.
QStringList ChannelPanel::typed() const {
    return {m_name ? m_name->text() : QString(), m_unit ? m_unit->text() : QString(),
            m_formula ? m_formula->toPlainText() : QString(),
            m_category ? m_category->currentText() : QString(), QString::number(m_hz)};
}

// None means no problem was found, which is also the answer when there is no formula box.
std::optional<QString> ChannelPanel::syntax() const {
    if (!m_formula) return std::nullopt;
    return MathRules::syntax(m_formula->toPlainText(), {});
}

bool ChannelPanel::clash() const {
    return MathRules::clash(m_kind, m_name ? m_name->text() : QString(),
                            m_info ? m_info->id : QString(), m_all);
}

// Catalog and fixed channels have no name box, so their loaded name is checked instead. A fixed
// channel has no formula either and passes no syntax problem.
bool ChannelPanel::canSave() const {
    const QString name = m_name ? m_name->text() : (m_info ? m_info->name : QString());
    return MathRules::canSave(m_kind, name, m_kind == ChannelKind::fixed ? std::nullopt : syntax(),
                              clash());
}

// Finds the category by arranging all channels into the groups and looking for the one whose list
// holds this id. `shown` runs parallel to `groups.list`, so the index found in one names the group
// in the other. A new channel, or one that no group shows, belongs to the catch-all.
QString ChannelPanel::current() const {
    if (!m_info) return QString::fromLatin1(ChannelGroups::catchAll);
    const ChannelGroups groups = ChannelGroups::read(m_settings);
    const QList<QList<AnalysisChannel>> shown = groups.arrange(m_all);
    for (qsizetype i = 0; i < groups.list.size(); ++i)
        for (const AnalysisChannel& c : shown.at(i))
            if (c.id == m_info->id) return groups.list.at(i).id;
    return QString::fromLatin1(ChannelGroups::catchAll);
}

void ChannelPanel::fillCategories() {
    const ChannelGroups groups = ChannelGroups::read(m_settings);
    // Clearing and refilling change the current index several times; the blocker keeps those
    // changes from being signalled.
    const QSignalBlocker block(m_category);
    m_category->clear();
    for (const ChannelGroup& g : groups.list) m_category->addItem(g.name, g.id);
    // If the chosen group no longer exists, `findData` gives -1 and the box shows no selection,
    // while `m_chosenCategory` keeps the id.
    const int at = m_category->findData(m_chosenCategory);
    m_category->setCurrentIndex(at);
}

void ChannelPanel::fillFrequencies() {
    const QSignalBlocker block(m_frequency);
    m_frequency->clear();
    for (double hz : MathRules::frequencyChoices(m_hz)) {
        m_frequency->addItem(MathRules::frequencyLabel(hz), hz);
        // The comparison is exact. Without a match the box stays on its first entry, which Qt
        // selects when an item is added to an empty box.
        if (hz == m_hz) m_frequency->setCurrentIndex(m_frequency->count() - 1);
    }
}

void ChannelPanel::showCheck() {
    // The call is queued, so by now the check line may have been hidden again; there is nothing to
    // scroll to then.
    if (!m_check->isVisible()) return;
    m_scroll->ensureWidgetVisible(m_check, 0, 8);
}

// Recomputes everything that depends on the typed values. It can be called at any time after the
// constructor has made `m_save`, the one widget used here without a null test.
void ChannelPanel::refresh() {
    const Palette pal = Palette::of(this);
    if (m_clashLabel) {
        QPalette p = m_clashLabel->palette();
        p.setColor(QPalette::WindowText, ChannelLook::errorRed(pal));
        m_clashLabel->setPalette(p);
        m_clashLabel->setVisible(clash());
    }
    if (m_check) {
        std::optional<QString> problem = syntax();
        // A fresh form does not scold a formula nobody has started to write ("Salvar" still waits
        // for one); once written and erased, the blank formula is named.
        if (!m_formulaEdited && MathRules::trimFormula(m_formula->toPlainText()).isEmpty())
            problem.reset();
        QPalette p = m_check->palette();
        if (problem) {
            p.setColor(QPalette::WindowText, ChannelLook::errorRed(pal));
            m_check->setText(*problem);
            m_checkIcon->setPixmap(Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 13,
                                                 ChannelLook::errorRed(pal), devicePixelRatioF()));
        } else {
            p.setColor(QPalette::WindowText, pal.secondaryText());
            const auto refs = MathEngine::references(m_formula->toPlainText());
            // A valid formula lists the channels it refers to; with no references the text is
            // empty and the line is hidden below.
            m_check->setText(refs && !refs->isEmpty()
                                 ? QStringLiteral("Usa: ") + refs->join(QStringLiteral(", "))
                                 : QString());
        }
        m_check->setPalette(p);
        m_check->setVisible(!m_check->text().isEmpty());
        m_checkIcon->setVisible(problem.has_value());
    }
    // Runs for each kind, including fixed channels, which have neither of the labels above.
    m_save->setEnabled(canSave());
}

void ChannelPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Palette pal = Palette::of(this);
    p.fillRect(rect(), pal.card());
    p.setPen(pal.rule());
    // Moved in by half a pixel so that the one-pixel pen covers whole pixels: at a width of 100
    // the sides run at 0.5 and 99.5 and fill the first and last columns.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // The widget is a direct child of the panel, so its geometry is already in the painter's
    // coordinates.
    if (QWidget* rule = findChild<QWidget*>(QStringLiteral("regra")))
        p.fillRect(rule->geometry(), pal.rule());
}

// The old id and category are read before anything is written, because saving can change the id
// that `current` looks for. Callers check `canSave` first; this method does not test the input
// again.
void ChannelPanel::save() {
    const QString oldID = m_info ? m_info->id : QString();
    const QString oldCategory = current();
    QString newID = oldID;
    const QString typedName = m_name ? MathRules::trimBlanks(m_name->text()) : QString();
    const QString unit = m_unit ? MathRules::trimBlanks(m_unit->text())
                                : (m_info ? m_info->unit : QString());
    if (m_kind != ChannelKind::fixed) {
        const bool named = m_kind == ChannelKind::newChannel || m_kind == ChannelKind::user;
        // `group` and `comment` have no field in this panel, so they are carried over from the
        // stored definition; otherwise each save would lose them.
        MathChannel channel(named ? typedName : m_info->name,
                            MathRules::trimFormula(m_formula->toPlainText()), unit, m_hz,
                            m_info && m_info->math ? m_info->math->group : QString(),
                            m_info && m_info->math ? m_info->math->comment : QString());
        bool write = true;
        // A factory channel gets a user definition only when something differs from the catalog:
        // going from 10 to 20 Hz is enough, while changing just the category stores none and
        // leaves it a factory channel.
        if (m_kind == ChannelKind::factory) {
            const CatalogChannel& f = *m_info->factory;
            write = channel.formula != f.formula.value_or(QString()) || channel.unit != m_info->unit ||
                    channel.frequency != f.frequency;
        }
        // The previously stored name goes along, so that a rename can be tied to the existing
        // definition; a channel without one passes none.
        if (write)
            m_database.saveMathChannel(channel, m_info && m_info->math
                                                    ? std::optional<QString>(m_info->math->name)
                                                    : std::nullopt);
        // The id is derived from the channel as saved, so renaming a user channel can change it.
        newID = ChannelCatalog::id(channel);
    }
    const QString chosen = m_chosenCategory;
    const QString savedName = m_name ? typedName : (m_info ? m_info->name : QString());
    ChannelGroups::edit(m_settings, [&](ChannelGroups& groups) {
        // The id is replaced before the move, so that the groups already know the channel by
        // `newID` when it is moved.
        if (m_info && newID != oldID) groups.replace(oldID, newID);
        if (chosen != oldCategory) {
            // `m_all` still holds the channel as it was loaded, so a list with its new id, name
            // and unit is built. Renaming a to c in {a, b} gives {c, b}.
            QList<AnalysisChannel> all{{newID, savedName, unit}};
            for (const AnalysisChannel& c : std::as_const(m_all))
                if (c.id != oldID) all.append(c);
            groups.move(newID, chosen, std::nullopt, all);
        }
    });
    // A new channel had no earlier id to replace, and the layout is optional.
    if (m_info && newID != oldID && m_layout) m_layout->replaceChannel(oldID, newID);
    // Emitted last, since a receiver may remove the panel in response.
    emit closeRequested();
}

// Restoring means removing the user's definition, after which the catalog entry under the same id
// applies again. Unsaved edits and the chosen category are not written.
void ChannelPanel::restoreFactory() {
    if (m_kind != ChannelKind::overridden) return;
    m_database.removeMathChannels({m_info->name});
    emit closeRequested();
}

}  // namespace zavora
