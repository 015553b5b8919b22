#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/customer.h"
#include "core_domain/entities/sale.h"

namespace pos {

// Avatar letters: no word gives "?", one word its first letter, more the first letters of the first and last word.
QString customerInitials(const QString& name);
// The trimmed phone and e-mail joined with " • ", or "No contact details yet".
QString customerContactSummary(const Customer& customer);
// The trimmed address, or "—".
QString customerAddressText(const Customer& customer);
// Whether the lower-cased name, phone or e-mail holds the query key (the trimmed, lower-cased query); a blank key
// keeps everyone.
bool customerMatchesQuery(const Customer& customer, const QString& query);
// The path trimmed, with ".csv" added unless it already ends so in any letter case.
QString withCustomerCsvExtension(const QString& path);
// "GHS 12.50" of a major amount.
QString customerMoneyText(double amount);

// One directory row: the customer with the receipt count and net spend of its history.
struct CustomerDirectoryRow {
    Customer customer;
    int receipts = 0;
    double netSpend = 0;
};

// The shown customers, one row each, in the columns of the directory header. The last column holds the row's
// two actions (view, edit); while `editBlockedReason` is set the edit action is paused.
class CustomerDirectoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { customerColumn, contactColumn, locationColumn, receiptsColumn, netSpendColumn, actionsColumn };
    enum Role { InitialsRole = Qt::UserRole + 1, CustomerIdRole, EditEnabledRole, EditToolTipRole };
    static constexpr int kColumnCount = 6;

    using QAbstractTableModel::QAbstractTableModel;

    void setRows(std::vector<CustomerDirectoryRow> rows);
    void setEditBlockedReason(std::optional<QString> reason);
    const std::vector<CustomerDirectoryRow>& rows() const { return _rows; }
    const CustomerDirectoryRow& rowAt(int row) const { return _rows.at(static_cast<std::size_t>(row)); }
    std::optional<int> rowOfCustomer(const std::string& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<CustomerDirectoryRow> _rows;
    std::optional<QString> _editBlockedReason;
};

}  // namespace pos
