// The channel picker: where the user decides which channels the analysis sidebar's list shows.
// `ChannelPickerButton`, the small accent plus beside the sidebar's channel section, opens it in a
// popup (Escape or a click outside closes it; its search and open rename start afresh each time).
// The picker lists every channel the analysis offers (`everyChannel`) under the user's
// categories, with a search field ("Buscar canal", case- and accent-blind, over names only) and a
// button that creates a category. A row shows a check box, the name, a "calculado" badge for
// derived channels, the unit and a second line: the catalog's note, or, for a catalog channel the
// open session cannot provide, why not (then the row is dimmed and cannot be switched). A click
// switches the channel for the sidebar by rewriting "analiseCanaisMudados"; the sidebar's list
// follows at once. Moving, renaming and deleting categories are the grouped list's.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <optional>

#include "analysis/model/AnalysisRecords.h"

class QLabel;
class QLineEdit;
class QScrollArea;

namespace zavora {

class AnalysisState;
class GroupedChannels;
class Settings;

// The search of the picker: the channels whose name contains the text (the whole list for "").
QList<AnalysisChannel> pickerMatches(const QList<AnalysisChannel>& all, const QString& search);

class ChannelPicker : public QFrame {
    Q_OBJECT
public:
    static constexpr int width = 400;
    static constexpr int height = 560;

    ChannelPicker(AnalysisState& state, Settings& settings, QWidget* parent = nullptr);

    QLineEdit* search() const { return m_search; }
    QAbstractButton* newCategoryButton() const { return m_newGroup; }
    GroupedChannels* grouped() const { return m_grouped; }
    QLabel* nothingFound() const { return m_nothing; }
    QScrollArea* scrollArea() const { return m_scroll; }

    // Why the open sessions cannot provide a catalog channel; none when they can or it is not one.
    std::optional<QString> reason(const AnalysisChannel& channel) const;
    // Switches the channel for the sidebar (nothing for a channel with a reason).
    void toggle(const AnalysisChannel& channel);
    void addCategory();

private:
    void refresh();

    AnalysisState& m_state;
    Settings& m_settings;
    QLineEdit* m_search;
    QAbstractButton* m_newGroup;
    QScrollArea* m_scroll;
    QLabel* m_nothing;
    GroupedChannels* m_grouped;
    QSet<QString> m_provided;
};

class ChannelPickerButton : public QToolButton {
    Q_OBJECT
public:
    ChannelPickerButton(AnalysisState& state, Settings& settings, QWidget* parent = nullptr);

    // The open picker, or null.
    ChannelPicker* picker() const { return m_picker; }
    void openPicker();

    QSize sizeHint() const override { return {24, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnalysisState& m_state;
    Settings& m_settings;
    QPointer<ChannelPicker> m_picker;
};

}  // namespace zavora
