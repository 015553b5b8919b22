/*
 * Turns customer records into the text and table cells of a directory list. The rows sit in a
 * shared, read-only vector, and a separate list of indices says which of them are shown and in
 * what order, so a search can swap indices and leave the rows alone. Receipt figures may come
 * later than the rest: while they are pending their cells read as loading, and setFigures then
 * puts in a vector of the same order and ends the wait. Cell text is made on demand in data, from
 * the free functions above it.
 */
#include "features/customers/customer_directory_model.h"

#include "core_domain/value_objects/money.h"
#include "features/reporting/report_range.h"
#include "providers/drop_later.h"

namespace pos {

namespace {

// Between the fields of a search key.
constexpr QChar kKeySeparator = QChar(0x1F);

// Gives a missing and a blank field the same empty result, so callers need only test isEmpty.
QString trimmed(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text).trimmed() : QString();
}

}  // namespace

QString customerInitials(const QString& name) {
    // The trim and the split on whole runs of whitespace keep stray spaces from counting as words:
    // "  corner   shop ltd " gives "CL", with the middle word ignored.
    const QStringList parts = name.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return QStringLiteral("?");
    if (parts.size() == 1) return parts.front().left(1).toUpper();
    return (parts.front().left(1) + parts.back().left(1)).toUpper();
}

QString customerContactSummary(const Customer& customer) {
    QStringList parts;
    if (const QString phone = trimmed(customer.phone); !phone.isEmpty()) parts << phone;
    if (const QString email = trimmed(customer.email); !email.isEmpty()) parts << email;
    return parts.isEmpty() ? QStringLiteral("No contact details yet") : parts.join(QStringLiteral(" \u2022 "));
}

QString customerAddressText(const Customer& customer) {
    const QString address = trimmed(customer.address);
    return address.isEmpty() ? QStringLiteral("\u2014") : address;
}

QString customerSearchKey(const Customer& customer) {
    QString key = QString::fromStdString(customer.name).toLower();
    for (const std::optional<std::string>& field : {customer.phone, customer.email}) {
        // The separator goes in even when the field is missing, so a customer without a phone has
        // two in a row between name and e-mail and the fields keep their places.
        key += kKeySeparator;
        if (field) key += QString::fromStdString(*field).toLower();
    }
    return key;
}

bool customerKeyMatches(const QString& searchKey, const QString& queryKey) {
    if (queryKey.isEmpty()) return true;
    // A key with the separator in it would match across two fields.
    return !queryKey.contains(kKeySeparator) && searchKey.contains(queryKey);
}

QString withCustomerCsvExtension(const QString& path) { return report_range::ensureExtension(path.trimmed(), QStringLiteral("csv")); }

QString customerMoneyText(double amount) { return QString::fromStdString(money::formatGhs(amount)); }

// Hands over the model's share of the rows; the vector is freed only when no other holder of the
// pointer is left.
CustomerDirectoryModel::~CustomerDirectoryModel() { dropLater(std::move(_all)); }

// Each index in shown must be valid in all, as rowAt checks the row but not the index it leads to.
// Both members change inside one reset because the old indices mean nothing against new rows. A
// reset drops the view's current row and selection, so the caller has to select again. The pending
// flag is left as it was.
void CustomerDirectoryModel::setRows(std::shared_ptr<const std::vector<CustomerDirectoryRow>> all,
                                     std::vector<int> shown) {
    beginResetModel();
    _all = std::move(all);
    _shown = std::move(shown);
    endResetModel();
}

// Keeps _shown, so the new vector must hold the same customers at the same positions. Using
// dataChanged instead of a reset preserves selection and scrolling. The flag is cleared before the
// signal, since a view that reads the cells in response would otherwise still get the loading
// text.
void CustomerDirectoryModel::setFigures(std::shared_ptr<const std::vector<CustomerDirectoryRow>> all) {
    _all = std::move(all);
    _figuresPending = false;
    if (!_shown.empty()) emit dataChanged(index(0, receiptsColumn), index(rowCount() - 1, netSpendColumn));
}

void CustomerDirectoryModel::setEditBlockedReason(std::optional<QString> reason) {
    if (reason == _editBlockedReason) return;
    _editBlockedReason = std::move(reason);
    // With no rows the last index would be row -1, so nothing is sent.
    if (!_shown.empty()) emit dataChanged(index(0, actionsColumn), index(rowCount() - 1, actionsColumn));
}

// Returns the row in the shown list, not the position in _all; a customer that the search leaves
// out gives no value.
std::optional<int> CustomerDirectoryModel::rowOfCustomer(const std::string& id) const {
    for (std::size_t i = 0; i < _shown.size(); ++i) {
        if (rowAt(static_cast<int>(i)).customer.id == id) return static_cast<int>(i);
    }
    return std::nullopt;
}

int CustomerDirectoryModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(_shown.size());
}

int CustomerDirectoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant CustomerDirectoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CustomerDirectoryRow& row = rowAt(index.row());
    const QString name = QString::fromStdString(row.customer.name);
    const QString editTip = _editBlockedReason ? QStringLiteral("Edit paused: ") + _editBlockedReason->trimmed()
                                               : QStringLiteral("Edit customer");
    const bool figure = index.column() == receiptsColumn || index.column() == netSpendColumn;
    // Alignment is let through so that the ellipsis stands where the figure will. Other roles,
    // CustomerIdRole among them, come back empty here, so an id should be read from a column that
    // is never pending.
    if (figure && _figuresPending && role != Qt::TextAlignmentRole) {
        if (role == Qt::DisplayRole) return QStringLiteral("\u2026");
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) return QStringLiteral("Loading");
        return {};
    }
    switch (role) {
        case CustomerIdRole:
            return QString::fromStdString(row.customer.id);
        case InitialsRole:
            return customerInitials(name);
        case EditEnabledRole:
            return !_editBlockedReason.has_value();
        case EditToolTipRole:
            return editTip;
        case Qt::TextAlignmentRole:
            return index.column() == receiptsColumn || index.column() == netSpendColumn
                       ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ToolTipRole:
            if (index.column() == actionsColumn) return QStringLiteral("View customer; ") + editTip;
            // The tooltip repeats the whole cell text, which helps where the view cuts it short.
            return data(index, Qt::DisplayRole);
        case Qt::AccessibleTextRole:
            if (index.column() == actionsColumn) return QStringLiteral("View customer, ") + editTip;
            return data(index, Qt::DisplayRole);
        case Qt::DisplayRole:
            switch (index.column()) {
                case customerColumn:
                    return name;
                case contactColumn:
                    return customerContactSummary(row.customer);
                case locationColumn:
                    return customerAddressText(row.customer);
                case receiptsColumn:
                    return row.receipts;
                case netSpendColumn:
                    return customerMoneyText(row.netSpend);
                default:
                    return {};
            }
        default:
            return {};
    }
}

QVariant CustomerDirectoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    // The titles must stay in the order of the Column enum; value gives an empty string for a
    // section outside the list.
    static const QStringList titles{"Customer", "Contact", "Location", "Receipts", "Net spend", "Actions"};
    return titles.value(section);
}

}  // namespace pos
