// The panel beside a registry list in which one record is created, changed or deleted (300 px
// wide). From the top: the title (the kind's "Novo …" for a new record, else the name as it is
// being typed, cut with "…" when it does not fit) and the close button; for a stored record its use
// (sessions, best lap) with "Ver sessões"; one block per field of the kind, in form order (a text
// field, or a text area for notes; a championship's categories as `CategoryRows`, its track with a
// menu of the registered tracks beside the field); for a stored record the note that renaming
// updates the sessions; for a stored track its maps (`TrackMapsSection`, under the name it is
// stored with); the error line of the last failed save; then the bar with "Excluir" (stored
// records) and the main button ("Cadastrar" or "Salvar", also Return in any one-line field).
//
// Everything is edited on a copy (the draft): nothing reaches the library before the save, and
// closing drops it without asking. Escape closes the editor too, while nothing was typed. The library trims and checks the name and renames the tags of
// the sessions; its refusal ("Informe o nome.", "Já existe um cadastro com o nome "…".") is shown
// as is and every edit is kept. Deleting asks first, in a confirmation named after the name the
// record is stored under (not what is typed), saying how many sessions keep the name in their
// tags.
#pragma once

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <optional>

#include "ZavoraUI/database/registry/RegistryRules.h"
#include "ZavoraUI/database/registry/RegistrySpec.h"
#include "library/RegistryRecord.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QToolButton;

namespace zavora {

class CategoryRows;
class ElidedLabel;
class RegistryData;
class Settings;
class TrackMapsSection;

class RegistryEditor : public QFrame {
    Q_OBJECT
public:
    static constexpr int width = 300;

    RegistryEditor(RegistryData& data, Settings& settings, RegistryItem record, bool isNew,
                   RegistryStats stats, QWidget* parent = nullptr);

    const RegistryItem& draft() const { return m_draft; }
    bool isNew() const { return m_isNew; }
    const QString& savedName() const { return m_savedName; }
    const std::optional<QString>& error() const { return m_error; }

    // Stores the draft; true when the library took it (the editor then tells `saved`).
    bool save();
    // "Excluir": opens the confirmation.
    void requestDelete();
    // The confirmation's "Excluir".
    void confirmDelete();
    void focusFirstField();

    // ---- Pieces, for tests and pictures
    ElidedLabel* titleLabel() const { return m_title; }
    QLineEdit* lineEdit(const QString& fieldId) const;
    QPlainTextEdit* textArea(const QString& fieldId) const;
    QAbstractButton* mainButton() const { return m_main; }
    QAbstractButton* deleteButton() const { return m_delete; }
    QAbstractButton* showSessionsButton() const { return m_showSessions; }
    QAbstractButton* closeButton() const { return m_close; }
    QLabel* errorLabel() const { return m_errorText; }
    CategoryRows* categoryRows() const { return m_categories; }
    QToolButton* trackMenu() const { return m_trackMenu; }
    TrackMapsSection* maps() const { return m_maps; }
    QMessageBox* confirmation() const { return m_confirmation; }

signals:
    void saved(const zavora::RegistryItem& stored);
    void deleted();
    void showSessionsRequested();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildForm(Settings& settings);
    QWidget* fieldBlock(const RegistryField& field, QWidget* parent);
    void showError();
    void recolour();

    RegistryData& m_data;
    RegistrySpec m_spec;
    RegistryItem m_draft;
    bool m_isNew;
    RegistryStats m_stats;
    QString m_savedName;
    std::optional<QString> m_error;

    ElidedLabel* m_title = nullptr;
    QAbstractButton* m_close = nullptr;
    QAbstractButton* m_showSessions = nullptr;
    QLabel* m_best = nullptr;
    QHash<QString, QLineEdit*> m_lines;
    QHash<QString, QPlainTextEdit*> m_areas;
    CategoryRows* m_categories = nullptr;
    QToolButton* m_trackMenu = nullptr;
    TrackMapsSection* m_maps = nullptr;
    QWidget* m_errorLine = nullptr;
    QLabel* m_errorIcon = nullptr;
    QLabel* m_errorText = nullptr;
    QAbstractButton* m_delete = nullptr;
    QAbstractButton* m_main = nullptr;
    QPointer<QMessageBox> m_confirmation;
    // The draft and the categories as the editor opened.
    RegistryItem m_opened;
    QList<RegistryRules::CategoryRow> m_openedRows;
};

}  // namespace zavora
