#pragma once

#include <QLineEdit>

class QAction;

namespace pos {

// The search field of list toolbars: a search icon at the start and, while it holds any text, a clear button
// (tooltip "Clear search") at the end. textChanged reports every edit; the clear button empties the field and
// emits cleared().
class SearchInput : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchInput(const QString& hintText, const QString& semanticLabel = {}, QWidget* parent = nullptr);

    QAction* clearAction() const { return _clear; }
    bool isClearShown() const;

signals:
    void cleared();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshIcons();

    QAction* _search;
    QAction* _clear;
};

// The scan field of the sell screen. It takes the keyboard focus when shown; Enter submits the text (scanners
// type a code and press Enter). The normal form carries the caption "Scan barcode".
class BarcodeInput : public QWidget {
    Q_OBJECT
public:
    explicit BarcodeInput(bool compact = false, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return _edit; }
    QString text() const;
    void setText(const QString& text);
    void clear();
    bool isCompact() const { return _compact; }
    void setCompact(bool compact);
    QWidget* caption() const { return _caption; }

signals:
    void submitted(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    bool _compact;
    QWidget* _caption;
    QLineEdit* _edit;
    QAction* _scanner;
};

}  // namespace pos
