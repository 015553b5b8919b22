#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <memory>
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
// The lower-cased name, phone and e-mail, apart, that a search looks in.
QString customerSearchKey(const Customer& customer);
// Whether the search key holds the query key (the trimmed, lower-cased query) within one field; a blank key keeps
// everyone.
bool customerKeyMatches(const QString& searchKey, const QString& queryKey);
// The path trimmed, with ".csv" added unless it already ends so in any letter case.
QString withCustomerCsvExtension(const QString& path);
// "GHS 12.50" of a major amount.
QString customerMoneyText(double amount);

// One directory row: the customer with the receipt count and net spend of its history.
struct CustomerDirectoryRow {
    Customer customer;
    int receipts = 0;
    double netSpend = 0;
    QString searchKey;  // customerSearchKey
};

// The shown customers, one row each, in the columns of the directory header, over the rows read (a search only
// changes which are shown). The last column holds the row's
// two actions (view, edit); while `editBlockedReason` is set the edit action is paused.
class CustomerDirectoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { customerColumn, contactColumn, locationColumn, receiptsColumn, netSpendColumn, actionsColumn };
    enum Role { InitialsRole = Qt::UserRole + 1, CustomerIdRole, EditEnabledRole, EditToolTipRole };
    static constexpr int kColumnCount = 6;

    using QAbstractTableModel::QAbstractTableModel;
    // The rows go on the thread pool (see dropLater).
    ~CustomerDirectoryModel() override;

    void setRows(std::shared_ptr<const std::vector<CustomerDirectoryRow>> all, std::vector<int> shown);
    // While set, the receipt and net spend cells read as loading.
    void setFiguresPending(bool pending) { _figuresPending = pending; }
    bool figuresPending() const { return _figuresPending; }
    // The same rows in the same places, with their receipt figures read; no longer pending.
    void setFigures(std::shared_ptr<const std::vector<CustomerDirectoryRow>> all);
    void setEditBlockedReason(std::optional<QString> reason);
    const CustomerDirectoryRow& rowAt(int row) const {
        return (*_all)[static_cast<std::size_t>(_shown.at(static_cast<std::size_t>(row)))];
    }
    std::optional<int> rowOfCustomer(const std::string& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::shared_ptr<const std::vector<CustomerDirectoryRow>> _all;
    std::vector<int> _shown;
    bool _figuresPending = false;
    std::optional<QString> _editBlockedReason;
};

}  // namespace pos
