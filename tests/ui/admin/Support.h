// The console as the administration tab shows it, for the tests: its state over a driver, the
// frame and the sidebar in one window (the sidebar's choices go to the console as the root view
// passes them), and what the console asked the root view to open. Helpers find a row of the
// accounts table by e-mail and click it, and click a question's button.
#pragma once

#include <QHBoxLayout>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>

#include "ZavoraUI/admin/AccountsTable.h"
#include "ZavoraUI/admin/AdminConsole.h"
#include "ZavoraUI/admin/AdminView.h"
#include "ZavoraUI/admin/UsersPage.h"

namespace admintest {

struct Viewed {
    QString account;
    QString email;
    QString folder;
};

struct Console {
    QWidget window;
    zavora::AdminConsole* console;
    zavora::AdminView* view;
    zavora::AdminSidebar* sidebar;
    QList<Viewed> viewed;

    explicit Console(zavora::CloudSync& cloud,
                     zavora::AdminSection section = zavora::AdminSection::users) {
        console = new zavora::AdminConsole(
            cloud, section,
            [this](const QString& a, const QString& e, const QString& f) {
                viewed.append({a, e, f});
            },
            &window);
        view = new zavora::AdminView(*console, &window);
        sidebar = new zavora::AdminSidebar(
            *console, [this](int s) { console->setSection(zavora::AdminSection(s)); }, &window);
        auto* row = new QHBoxLayout(&window);
        row->addWidget(sidebar);
        row->addWidget(view, 1);
        window.resize(1200, 760);
        window.show();
    }

    zavora::AccountsTable* table() const { return view->usersPage()->table(); }

    // The row of the accounts table showing `email`, or -1.
    int rowOf(const QString& email) const {
        for (int r = 0; r < table()->model()->rowCount(); ++r)
            if (table()->userAt(r).email == email) return r;
        return -1;
    }

    void clickRow(int row) {
        zavora::AccountsTable* t = table();
        const QModelIndex index = t->model()->index(row, 0);
        t->scrollTo(index);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(index).center());
    }
};

// The widgets Tab stops on inside `root`, in the window's focus order.
inline QList<QWidget*> tabStops(QWidget* root) {
    QList<QWidget*> out;
    QWidget* window = root->window();
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (root->isAncestorOf(w) && w->isVisible() && w->isEnabled() && !w->focusProxy() &&
            (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            out << w;
    }
    return out;
}

inline QPushButton* button(QMessageBox* box, const QString& text) {
    if (!box) return nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

}  // namespace admintest
