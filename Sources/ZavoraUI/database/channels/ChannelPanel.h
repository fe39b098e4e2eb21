// The math-channel editor beside the page's list. It creates a new math channel, edits one of the
// user's, overrides the formula, unit and frequency of a catalog channel that has a factory
// formula (and goes back to it with "Restaurar original"), and puts any channel into one of the
// user's categories. What the user types stays in the panel until "Salvar" (Ctrl+S); closing
// discards it (so does Escape, while nothing was typed or chosen). Five cases, decided from the
// channel's descriptor alone (see `ChannelKind`): the name is typed only for new and user
// channels, the formula block is read-only for a fixed channel, and a factory channel is written
// only when something differs from the catalog.
//
// Live checks while typing: the formula through the math engine (its Portuguese error shown as
// plain text under the box, scrolled into view on a short panel, or "Escreva a fórmula" when it is
// blank after being written), the name against the listed channels and the catalog ("Já existe um
// canal com esse nome."). Saving writes the channel to the library, and when its id changes (a
// rename) puts the new id in place of the old in every category and in every card of every saved
// analysis view; then it moves the channel to the chosen category and asks the host to close the
// panel. The categories are read afresh whenever they are needed, so changes made elsewhere while
// the panel is open are its base.
#pragma once

#include <QFrame>
#include <QList>
#include <QSet>
#include <QStringList>
#include <optional>

#include "ZavoraUI/database/channels/ChannelInfo.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QAbstractButton;

namespace zavora {

class AnalysisLayout;
class SessionDatabase;
class Settings;

class ChannelPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int width = 340;

    // `layout`: the saved analysis views a rename follows (none: no views to update).
    ChannelPanel(SessionDatabase& database, Settings& settings, AnalysisLayout* layout,
                 std::optional<ChannelInfo> info, QList<AnalysisChannel> all,
                 QWidget* parent = nullptr);

    ChannelKind kind() const { return m_kind; }
    const std::optional<ChannelInfo>& info() const { return m_info; }

    // The live rules over what is typed now.
    std::optional<QString> syntax() const;
    bool clash() const;
    bool canSave() const;
    // The category the channel is shown in now ("none" for a new channel).
    QString current() const;

    void save();
    void restoreFactory();

    // The controls, for tests and pictures (null when the case has none).
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* unitField() const { return m_unit; }
    QPlainTextEdit* formulaField() const { return m_formula; }
    QComboBox* categoryPicker() const { return m_category; }
    QComboBox* frequencyPicker() const { return m_frequency; }
    QLabel* clashLabel() const { return m_clashLabel; }
    QLabel* checkLabel() const { return m_check; }
    QAbstractButton* saveButton() const { return m_save; }
    QAbstractButton* deleteButton() const { return m_delete; }
    QAbstractButton* restoreButton() const { return m_restore; }
    double frequency() const { return m_hz; }

signals:
    void deleteRequested(const QSet<QString>& ids);
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void showCheck();
    void fillCategories();
    void fillFrequencies();
    // What the fields hold now: name, unit, formula, category and frequency.
    QStringList typed() const;

    SessionDatabase& m_database;
    Settings& m_settings;
    AnalysisLayout* m_layout;
    std::optional<ChannelInfo> m_info;
    QList<AnalysisChannel> m_all;
    ChannelKind m_kind;
    double m_hz = 10;
    QString m_chosenCategory;

    QLineEdit* m_name = nullptr;
    QLabel* m_clashLabel = nullptr;
    QComboBox* m_category = nullptr;
    QLineEdit* m_unit = nullptr;
    QComboBox* m_frequency = nullptr;
    QPlainTextEdit* m_formula = nullptr;
    QLabel* m_check = nullptr;
    QLabel* m_checkIcon = nullptr;
    QScrollArea* m_scroll = nullptr;
    bool m_formulaEdited = false;  // the formula has changed since the panel opened
    QStringList m_opened;          // `typed()` as the panel opened
    QAbstractButton* m_save = nullptr;
    QAbstractButton* m_delete = nullptr;
    QAbstractButton* m_restore = nullptr;
};

}  // namespace zavora
