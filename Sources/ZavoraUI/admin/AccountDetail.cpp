// One account's detail (see AccountDetail.h).
#include "ZavoraUI/admin/AccountDetail.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ZavoraUI/admin/AdminConsole.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/PanelPieces.h"
#include "cloud/CloudSync.h"

namespace zavora {

// Shows whichever account the console has selected and keeps no copy of it. Clicks change nothing
// here: they call the console, whose `selectedChanged` and `busyChanged` signals bring control
// back to `refresh`. That method reads the account again and rewrites the fact rows and buttons.
// The widgets are reused from one account to the next, so whatever `refresh` sets for one account
// it must also be able to undo for another.
AccountDetail::AccountDetail(AdminConsole& console, QWidget* parent)
    : QWidget(parent), m_console(console) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(12);
    m_back = new LinkButton(QStringLiteral("‹ Todas as contas"), this);
    m_back->setFont(Fonts::sans(Fonts::body, QFont::Medium));
    column->addWidget(m_back, 0, Qt::AlignLeft);

    auto* card = new CardBox(this);
    m_facts = new QGridLayout(card);
    m_facts->setContentsMargins(16, 16, 16, 16);
    m_facts->setHorizontalSpacing(0);
    m_facts->setVerticalSpacing(6);
    // With no horizontal spacing, the values line up 16 + 170 = 186 px from the card's left edge,
    // as long as no label needs more than 170 px.
    m_facts->setColumnMinimumWidth(0, 170);
    m_facts->setColumnStretch(1, 1);
    column->addWidget(card);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_open = new HeaderButton(QStringLiteral("Abrir na Análise"), QStringLiteral("eye"), this);
    m_open->setMain(true);
    m_plan = new HeaderButton(QString(), QString(), this);
    m_role = new HeaderButton(QString(), QString(), this);
    m_login = new HeaderButton(QString(), QString(), this);
    for (HeaderButton* b : {m_open, m_plan, m_role, m_login}) actions->addWidget(b);
    actions->addStretch(1);
    column->addLayout(actions);
    auto* note = new ToneLabel(QStringLiteral("Abrir na Análise baixa uma cópia só para ler, "
                                              "separada dos seus dados. Ela some quando você "
                                              "sai."),
                               Fonts::label, QFont::Normal, ToneLabel::Tone::secondary, this);
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch(1);

    // The context object is the console although the lambda uses `this`. The sender is a child of
    // this widget, so the connection does not outlast it.
    connect(m_back, &QAbstractButton::clicked, &console,
            [this] { m_console.setSelected(std::nullopt); });
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        // The selection can be empty here, because `refresh` leaves the buttons as they were when
        // no account is selected.
        if (m_console.selected()) m_console.openMirror(*m_console.selected());
    });
    // Builds one click handler per kind of change. The kind is copied into the handler when it is
    // connected, but the account is read at each click, so the same button acts on the account
    // selected at that moment.
    const auto asking = [this](AdminRules::Change change) {
        return [this, change] {
            if (m_console.selected()) m_console.ask(change, *m_console.selected());
        };
    };
    connect(m_plan, &QAbstractButton::clicked, this, asking(AdminRules::Change::plan));
    connect(m_role, &QAbstractButton::clicked, this, asking(AdminRules::Change::role));
    connect(m_login, &QAbstractButton::clicked, this, asking(AdminRules::Change::login));
    connect(&console, &AdminConsole::selectedChanged, this, &AccountDetail::refresh);
    connect(&console, &AdminConsole::busyChanged, this, &AccountDetail::refresh);
    refresh();
}

QList<QPair<QString, QString>> AccountDetail::facts() const {
    QList<QPair<QString, QString>> out;
    for (const auto& [label, value] : m_factLabels)
        out.append(QPair<QString, QString>(label->text(), value->text()));
    return out;
}

void AccountDetail::refresh() {
    const std::optional<AdminUser>& user = m_console.selected();
    const QList<QPair<QString, QString>> facts =
        user ? AdminRules::facts(*user) : QList<QPair<QString, QString>>();
    // Rows are added only when an account has more facts than any shown before, and the row number
    // is the count so far. If the first account has 8 facts, rows 0 to 7 are made; a next one with
    // 6 adds none, and the loop below hides rows 6 and 7.
    while (m_factLabels.size() < facts.size()) {
        const int row = int(m_factLabels.size());
        auto* label =
            new ToneLabel(QString(), Fonts::body, QFont::Normal, ToneLabel::Tone::secondary, this);
        auto* value =
            new ToneLabel(QString(), Fonts::body, QFont::Normal, ToneLabel::Tone::primary, this);
        // Selectable to copy an e-mail or an id; by mouse only, so Tab skips the facts.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        m_facts->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        // The value fills its column, so a long one wraps at the card's width instead of at a
        // guessed width and then being cut to one line.
        m_facts->addWidget(value, row, 1, Qt::AlignTop);
        m_factLabels.append(QPair<ToneLabel*, ToneLabel*>(label, value));
    }
    for (qsizetype i = 0; i < m_factLabels.size(); ++i) {
        const bool shown = i < facts.size();
        m_factLabels[i].first->setVisible(shown);
        m_factLabels[i].second->setVisible(shown);
        if (!shown) continue;
        m_factLabels[i].first->setText(facts[i].first);
        m_factLabels[i].second->setText(facts[i].second);
    }
    // Without a selection the facts are all hidden by now, and the buttons keep their last texts,
    // since there is no account to take new ones from.
    if (!user) return;
    const CloudSync* cloud = m_console.cloud();
    // The signed-in user's id, or nothing when there is no driver or no session; `ownAccount` then
    // has no id to compare with.
    const std::optional<QString> me =
        cloud && cloud->session() ? std::optional(cloud->session()->userID) : std::nullopt;
    const bool own = AdminRules::ownAccount(*user, me);
    // Only this button follows the console's busy state; it is the reason `busyChanged` is
    // connected to `refresh`.
    m_open->setEnabled(!m_console.busy());
    m_plan->setText(AdminRules::buttonTitle(AdminRules::Change::plan, *user));
    m_role->setText(AdminRules::buttonTitle(AdminRules::Change::role, *user));
    m_login->setText(AdminRules::buttonTitle(AdminRules::Change::login, *user));
    // An account that can still sign in gets the destructive look, as the button would turn its
    // login off. For a disabled account the look is taken away again.
    m_login->setDestructive(!user->disabled);
    for (HeaderButton* b : {m_plan, m_role, m_login}) {
        b->setAccessibleName(b->text());
        // The new text may be longer or shorter than the last, so the row is told to ask for the
        // button's size again.
        b->updateGeometry();
    }
    // Set both ways on each pass: after the administrator's own account, the next one needs these
    // two buttons back.
    m_role->setVisible(!own);
    m_login->setVisible(!own);
}

}  // namespace zavora
