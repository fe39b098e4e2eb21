// The row of password rules under a new-password entry: "8 ou mais", "letras", "números", in
// 11 px, 12 px apart. A rule that is met shows a filled green tick and green text; one that is
// not, an empty circle and secondary text. The caller hands in the three flags it computed for
// the password (the sign-in model's password checks), so the rule lives in one place.
#pragma once

#include <QWidget>
#include <array>

namespace zavora {

class PasswordChecks : public QWidget {
    Q_OBJECT
public:
    struct Flags {
        bool length = false;   // 8 or more characters
        bool letters = false;  // a letter
        bool digits = false;   // a number
        bool operator==(const Flags&) const = default;
    };

    explicit PasswordChecks(QWidget* parent = nullptr);

    void setFlags(Flags flags);
    Flags flags() const { return m_flags; }

    static const std::array<QString, 3>& titles();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Flags m_flags;
};

}  // namespace zavora
