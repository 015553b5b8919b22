#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <optional>

#include "design_system/components/app_dialog.h"

class QLineEdit;
class QPushButton;

namespace pos {

class AppConfirmationDialog;
class ElidedLabel;

// The words a vocabulary (categories or units) uses on the Catalog page.
struct CatalogVocabularyTexts {
    QString saveAction;
    QString removalAction;
    QString newTitle;
    QString renameTitle;
    QString createButton;
    QString renameButton;
    QString fieldLabel;
    QString fieldHint;
    QString required;
    QString removalTitle;
};

const CatalogVocabularyTexts& categoryTexts();
const CatalogVocabularyTexts& unitTexts();

// Asks for one name. Enter or Ctrl+Enter submits: a name blank after trimming shows the required message and keeps
// the dialog; otherwise it closes with the trimmed name. Escape or Cancel closes at once while the text is exactly
// the initial name, else asks before throwing the change away.
class CatalogNameDialog : public AppDialog {
    Q_OBJECT
public:
    CatalogNameDialog(QWidget* parent, const CatalogVocabularyTexts& texts, bool rename, const QString& initial);

    static QCoro::Task<std::optional<QString>> ask(QWidget* parent, const CatalogVocabularyTexts& texts, bool rename,
                                                   QString initial);

    std::optional<QString> answer() const { return _answer; }
    QLineEdit* field() const { return _field; }
    QPushButton* submitButton() const { return _submit; }
    QPushButton* cancelButton() const { return _cancel; }
    bool isRequiredShown() const;
    // The discard question while it is open, else null.
    AppConfirmationDialog* discardQuestion() const;

    void submit();
    void requestCancel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    CatalogVocabularyTexts _texts;
    QString _initial;
    std::optional<QString> _answer;
    QLineEdit* _field;
    ElidedLabel* _required;
    QPushButton* _cancel;
    QPushButton* _submit;
    QPointer<AppConfirmationDialog> _discardQuestion;
};

}  // namespace pos
