#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <string>
#include <vector>

#include "core_domain/json.h"
#include "design_system/components/app_dialog.h"

class QPushButton;
class QScrollArea;

namespace pos {

class DesktopLedgerSurface;
class DesktopLedgerRow;
class ExpandableSection;

// The rows of a hotel list answer: a wide table from 760 pixels, a compact list below, and the "No matching
// records" notice when there are none. Activating a row opens its record.
class HotelRowsLedger : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 760;
    HotelRowsLedger(std::vector<JsonMap> rows, QString storageId, QWidget* parent = nullptr);
    bool isWide() const { return _wide; }
    const std::vector<std::string>& columns() const { return _columns; }
    QList<DesktopLedgerRow*> rows() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build(bool wide);
    QWidget* wideRow(const JsonMap& record);
    QWidget* compactRow(const JsonMap& record);
    void open(const JsonMap& record);

    std::vector<JsonMap> _rows;  // flattened
    QString _storageId;
    std::vector<std::string> _columns;
    bool _wide = true;
    bool _built = false;
    QWidget* _content = nullptr;
    QScrollArea* _scroll = nullptr;
};

// One record as a grid of labelled fields (two columns from 700 pixels), or a check-circle notice with
// `emptyTitle` when it has nothing to show.
class HotelRecordSummary : public QWidget {
    Q_OBJECT
public:
    HotelRecordSummary(const JsonMap& record, const QString& emptyTitle, bool scrolls, QWidget* parent = nullptr);
    // The shown (label, value) pairs in order.
    const std::vector<std::pair<QString, QString>>& fields() const { return _fields; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    std::vector<std::pair<QString, QString>> _fields;
    QList<QWidget*> _boxes;
    QWidget* _grid = nullptr;
    int _columns = 0;
};

// A record opened from the ledger: its summary, its technical JSON under a collapsed section, and "Close".
class HotelRecordDialog : public AppDialog {
    Q_OBJECT
public:
    HotelRecordDialog(const QString& title, const JsonMap& record, QWidget* parent);
    HotelRecordSummary* summary() const { return _summary; }
    ExpandableSection* technical() const { return _technical; }
    QPushButton* closeButton() const { return _close; }
    bool answer() const { return true; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    HotelRecordSummary* _summary;
    ExpandableSection* _technical;
    QPushButton* _close;
};

// Opens the record dialog and completes when it closes.
QCoro::Task<void> showHotelRecord(QWidget* parent, JsonMap record, QString title);

// Selectable JSON text in the monospace face, in a bordered box: the technical views.
QWidget* hotelJsonBlock(const JsonMap& value);

}  // namespace pos
