#pragma once

#include <QTableView>
#include <optional>
#include <string>

namespace pos {

class CustomerDirectoryModel;

// The directory list under its column header: avatar and bold name, contact, location, receipts, net spend and the
// row's two 30 px actions ("View customer", and the edit pencil or, while edits are paused, a lock). A click on the
// row elsewhere selects it. Keys: Enter views the current customer, Ctrl+E edits it.
class CustomerDirectoryView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 52;
    static constexpr int kActionSize = 30;

    explicit CustomerDirectoryView(CustomerDirectoryModel* model, QWidget* parent = nullptr);

    CustomerDirectoryModel* directory() const { return _model; }
    void setSelectedCustomerId(const std::optional<std::string>& id);
    // The two action rectangles of a row, in viewport coordinates: view, then edit.
    QRect viewActionRect(int row) const;
    QRect editActionRect(int row) const;

signals:
    void selectRequested(const QString& customerId);
    void viewRequested(const QString& customerId);
    void editRequested(const QString& customerId);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString idAt(int row) const;

    CustomerDirectoryModel* _model;
};

}  // namespace pos
