// The console's sidebar and frame (see AdminView.h).
#include "ZavoraUI/admin/AdminView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ZavoraUI/admin/AccountDetail.h"
#include "ZavoraUI/admin/AccountsTable.h"
#include "ZavoraUI/admin/AdminConsole.h"
#include "ZavoraUI/admin/AdminPages.h"
#include "ZavoraUI/admin/SecondFactorPage.h"
#include "ZavoraUI/admin/UsersPage.h"
#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/Fmt.h"
#include "ZavoraUI/kit/Focus.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/Marca.h"
#include "ZavoraUI/kit/PanelPieces.h"
#include "ZavoraUI/kit/Panes.h"
#include "ZavoraUI/kit/Rule.h"
#include "ZavoraUI/kit/ScreenPieces.h"

namespace zavora {

AdminSidebar::AdminSidebar(AdminConsole& console, std::function<void(int)> choose, QWidget* parent)
    : QWidget(parent), m_console(console), m_choose(std::move(choose)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 18, 12, 12);
    column->setSpacing(6);
    column->addWidget(new ToneLabel(QStringLiteral("Admin"), Fonts::sidebarHeading, QFont::DemiBold,
                                    ToneLabel::Tone::secondary, this));
    column->addStretch(1);
    connect(&console, &AdminConsole::gateChanged, this, &AdminSidebar::rebuild);
    connect(&console, &AdminConsole::sectionChanged, this, &AdminSidebar::rebuild);
    rebuild();
}

void AdminSidebar::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The keyboard on a row made again (the row just pressed) stays on the row at its place: once
    // the old row is deleted, Qt would leave the window with no focused control at all.
    const QWidget* focus = window()->focusWidget();
    int focused = -1;
    for (int i = 0; i < m_items.size(); ++i)
        if (focus && (focus == m_items.at(i) || m_items.at(i)->isAncestorOf(focus))) focused = i;
    for (SidebarItem* item : std::as_const(m_items)) {
        column->removeWidget(item);
        item->deleteLater();
    }
    m_items.clear();
    m_unlocked = m_console.gatePassed();
    int at = 1;
    if (!m_unlocked) {
        auto* locked =
            new SidebarItem(QStringLiteral("Segunda etapa"), QStringLiteral("lock.shield"), this);
        locked->setOn(true);
        column->insertWidget(at, locked);
        m_items << locked;
        if (focused >= 0) Focus::moveTo(locked, this);
        return;
    }
    for (const AdminSection s : AdminSections::all()) {
        auto* item = new SidebarItem(AdminSections::title(s), AdminSections::icon(s), this);
        item->setOn(s == m_console.section());
        connect(item, &SidebarItem::clicked, this, [this, s] {
            // The section's own row also leads back to its start: "Usuários" from an account's
            // detail shows the list again.
            if (s == m_console.section()) m_console.setSelected(std::nullopt);
            if (m_choose) m_choose(int(s));
        });
        column->insertWidget(at++, item);
        m_items << item;
    }
    if (focused >= 0 && !m_items.isEmpty())
        Focus::moveTo(m_items.at(std::min(focused, int(m_items.size()) - 1)), this);
}

AdminView::AdminView(AdminConsole& console, QWidget* parent) : QWidget(parent), m_console(console) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 0);
    column->setSpacing(0);
    // The title in the other pages' type (Download, Configuração); a long e-mail is elided.
    m_title = new ElidedLabel(QString(), this);
    m_title->setFont(Marca::sans(Fonts::title, QFont::Bold));
    column->addWidget(m_title);
    column->addSpacing(16);
    column->addWidget(new Rule(this));
    column->addSpacing(16);

    // The error line and the busy line share a strip that keeps the room of one of them when
    // both are gone: an operation starting or ending (a setting saved, a list read) never moves
    // the page under the pointer, where the next click would land on another field.
    auto* status = new QWidget(this);
    auto* lines = new QVBoxLayout(status);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    m_error = new ToneLabel(QString(), Fonts::body, QFont::Normal, ToneLabel::Tone::red, status);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(m_error);
    m_busyRow = new QWidget(status);
    auto* busyLayout = new QHBoxLayout(m_busyRow);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->setSpacing(8);
    m_spinner = new Spinner(m_busyRow);
    m_busy =
        new ToneLabel(QString(), Fonts::body, QFont::Normal, ToneLabel::Tone::secondary, m_busyRow);
    busyLayout->addWidget(m_spinner);
    busyLayout->addWidget(m_busy, 1);
    lines->addWidget(m_busyRow);
    status->setMinimumHeight(
        std::max(m_busyRow->sizeHint().height(), QFontMetrics(m_error->font()).lineSpacing() + 2));
    column->addWidget(status);
    column->addSpacing(4);

    m_pages = new QStackedWidget(this);
    m_secondFactor = new SecondFactorPage(console);
    m_users = new UsersPage(console);
    m_detail = new AccountDetail(console);
    m_settings = new AppSettingsPage(console);
    m_audit = new AuditPage(console);
    m_invites = new InvitesPage(console);
    m_pages->addWidget(scrollingPage(m_secondFactor, m_pages));
    m_pages->addWidget(m_users);
    m_pages->addWidget(scrollingPage(m_detail, m_pages));
    m_pages->addWidget(scrollingPage(m_settings, m_pages));
    m_pages->addWidget(m_audit);
    m_pages->addWidget(scrollingPage(m_invites, m_pages));
    column->addWidget(m_pages, 1);

    for (auto signal : {&AdminConsole::gateChanged, &AdminConsole::sectionChanged,
                        &AdminConsole::selectedChanged}) {
        connect(&console, signal, this, &AdminView::refresh);
    }
    connect(&console, &AdminConsole::busyChanged, this, &AdminView::refreshStatus);
    connect(&console, &AdminConsole::errorChanged, this, &AdminView::refreshStatus);
    connect(&console, &AdminConsole::confirmationChanged, this, &AdminView::askConfirmation);
    refresh();
    refreshStatus();
}

QMessageBox* AdminView::question() const { return m_question.data(); }

QString AdminView::titleText() const { return m_title->text(); }

QString AdminView::busyText() const { return m_busyRow->isHidden() ? QString() : m_busy->text(); }

QWidget* AdminView::currentPage() const {
    QWidget* shown = m_pages->currentWidget();
    if (auto* area = qobject_cast<QScrollArea*>(shown)) return area->widget();
    return shown;
}

void AdminView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshTitleTip();
}

void AdminView::refreshTitleTip() {
    const QString text = m_title->text();
    const bool cut = QFontMetrics(m_title->font()).horizontalAdvance(text) > m_title->width();
    m_title->setToolTip(cut ? text : QString());
}

void AdminView::refresh() {
    m_title->setText(m_console.title());
    refreshTitleTip();
    QWidget* page = nullptr;
    if (!m_console.gatePassed()) {
        page = m_secondFactor;
    } else {
        switch (m_console.section()) {
            case AdminSection::users:
                page = m_console.selected() ? static_cast<QWidget*>(m_detail) : m_users;
                break;
            case AdminSection::config:
                page = m_settings;
                break;
            case AdminSection::audit:
                page = m_audit;
                break;
            case AdminSection::invites:
                page = m_invites;
                break;
        }
    }
    // Which page the keyboard was on, before the stack hands it to the control the new page had
    // last (the previous account's "Tornar admin", where the next Space would act on this one).
    const QWidget* focus = window()->focusWidget();
    const bool focusInPages = focus && m_pages->isAncestorOf(focus);
    const QWidget* before = currentPage();
    for (int i = 0; i < m_pages->count(); ++i) {
        QWidget* w = m_pages->widget(i);
        auto* area = qobject_cast<QScrollArea*>(w);
        if (w == page || (area && area->widget() == page)) m_pages->setCurrentIndex(i);
    }
    // The list shown again has the account just seen as its current row.
    if (page == m_users && before == m_detail && m_seen)
        m_users->table()->setCurrentAccount(*m_seen);
    if (m_console.selected()) m_seen = m_console.selected()->id;
    if (page != before && focusInPages) Focus::moveTo(focusTarget(), this);
}

QWidget* AdminView::focusTarget() const {
    const QWidget* page = currentPage();
    if (page == m_detail) return m_detail->openButton();
    if (page == m_users) return m_users->table();
    if (page == m_secondFactor) return m_secondFactor->codeBoxes()->entry();
    if (page == m_settings) return m_settings->firstField();
    if (page == m_audit) return m_audit->accountPicker();
    if (page == m_invites) return m_invites->emailField();
    return nullptr;
}

void AdminView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The pane given the keyboard (its tab chosen, the console shown again after a read-only
    // copy) hands it to the control that continues the task on its page.
    if (QWidget* target = focusTarget()) Focus::moveTo(target, this);
}

void AdminView::refreshStatus() {
    m_error->setText(Fmt::sentence(m_console.error().value_or(QString())));
    m_error->setVisible(m_console.error().has_value());
    m_busy->setText(m_console.busy().value_or(QString()));
    m_busyRow->setVisible(m_console.busy().has_value());
}

void AdminView::askConfirmation() {
    const auto& pending = m_console.confirmation();
    if (!pending || m_question) return;
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Confirmar"));
    box->setText(pending->title);
    QPushButton* yes = box->addButton(QStringLiteral("Confirmar"), QMessageBox::AcceptRole);
    QPushButton* no = box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, yes] {
        // The box is let go at once: the answer may raise the next question before it is deleted.
        m_question.clear();
        box->deleteLater();
        if (box->clickedButton() == yes)
            m_console.confirm();
        else
            m_console.dismiss();
    });
    m_question = box;
    box->open();
}

}  // namespace zavora
