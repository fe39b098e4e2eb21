// The account section of the settings page. `AccountRows` shows one explanatory row while there
// is no usable login (demo mode, no backend set up, signed out) and the signed-in rows otherwise
// (SignedInRows.h); it follows the sync driver's backend and session, and drops the signed-in
// rows, with their state, as soon as the session ends (sign-out, deletion, expiry).
//
// `AccountRow` is one row: a title in 14 px semibold and a detail of at most three lines in
// 12 px secondary text, and a control at the trailing edge, 16 px apart and inset 16 px.
// `UsageBar` is the 140 × 6 px capsule of the plan's space in use: the hairline colour under an
// orange fill, red from 90 %, never thinner than 2 % of the bar; its tooltip gives the
// percentage.
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "ZavoraUI/account/AccountRules.h"

namespace zavora {

class CloudSync;
class SignedInRows;
class ToneLabel;

class AccountRow : public QWidget {
    Q_OBJECT
public:
    AccountRow(const QString& title, const QString& detail, QWidget* control,
               QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDetail(const QString& detail);
    QString title() const;
    QString detail() const;

private:
    ToneLabel* m_title;
    ToneLabel* m_detail;
};

class UsageBar : public QWidget {
    Q_OBJECT
public:
    explicit UsageBar(QWidget* parent = nullptr);

    // None hides the bar.
    void setFraction(std::optional<double> fraction);
    std::optional<double> fraction() const { return m_fraction; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> m_fraction;
};

class AccountRows : public QWidget {
    Q_OBJECT
public:
    // `cloud` is the store's sync driver; none in demo mode.
    explicit AccountRows(CloudSync* cloud, QWidget* parent = nullptr);

    AccountRules::Rows kind() const { return m_kind; }
    // The signed-in rows while they are shown.
    SignedInRows* signedIn() const;
    // The explanatory row while there is no login.
    AccountRow* single() const;

private:
    void rebuild(bool force);

    QPointer<CloudSync> m_cloud;
    AccountRules::Rows m_kind = AccountRules::Rows::demo;
    QPointer<SignedInRows> m_signedIn;
    QPointer<AccountRow> m_single;
};

}  // namespace zavora
