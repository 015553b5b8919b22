/*
 * Shows the directory model as a table with custom-painted cells and reports what the user asks
 * for as signals carrying a customer id. The two action buttons are drawn, not real widgets, so
 * the mouse handler finds out which one was hit from the same actionRect geometry that the
 * delegate paints with. A change of the current row emits selectRequested, while
 * setSelectedCustomerId moves it silently, so the owner can push a selection in without getting it
 * back as a request. Whether editing is allowed is read from the model when painting and again on
 * a click or key.
 */
#include "features/customers/customer_directory_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/painting.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/customers/customer_directory_model.h"
#include "features/customers/customer_row_painting.h"

namespace pos {
namespace {

// Places button 0 or 1 in a cell, centred vertically. In a cell 92 wide and 52 high, button 0
// covers x 8 to 38, button 1 x 46 to 76, and both start 11 px down. Painting and hit testing both
// rely on this, so a change here moves the two together.
QRect actionRect(const QRect& cell, int which) {
    const int size = CustomerDirectoryView::kActionSize;
    const int top = cell.top() + (cell.height() - size) / 2;
    return {cell.left() + 8 + which * (size + 8), top, size, size};
}

class DirectoryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const AppSemanticColors& c = appColors(option.widget);
        QPainter& p = *painter;
        // The painter is shared between cells, so the pen, font and render hint set below must be
        // undone by the restore at the end.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        paintCustomerRow(p, option, &AppSemanticColors::surfaceCard);
        const QRect cell = option.rect.adjusted(12, 0, -12, 0);
        QFont font = option.font;
        switch (index.column()) {
            case CustomerDirectoryModel::customerColumn: {
                // A 32 px square centred in the row: at a height of 52 it starts 10 px down. The
                // name begins 44 px in, which leaves a 12 px gap after it.
                const QRect avatar(cell.left(), cell.top() + (cell.height() - 32) / 2, 32, 32);
                paintBox(p, QRectF(avatar), selected ? color(c.primary) : color(c.primarySoft), Qt::transparent, 8);
                font.setBold(true);
                p.setFont(font);
                p.setPen(selected ? onPrimary(c) : color(c.primaryStrong));
                p.drawText(avatar, Qt::AlignCenter, index.data(CustomerDirectoryModel::InitialsRole).toString());
                p.setPen(color(c.ink));
                const QRect name = cell.adjusted(44, 0, 0, 0);
                p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                           QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, name.width()));
                break;
            }
            case CustomerDirectoryModel::actionsColumn: {
                const bool editable = index.data(CustomerDirectoryModel::EditEnabledRole).toBool();
                const auto button = [&](const QRect& rect, AppIcon icon, bool enabled) {
                    paintBox(p, QRectF(rect), color(c.surfaceElevated), color(c.stroke), 8);
                    paintIcon(p, QRectF(rect).adjusted(6, 6, -6, -6), icon,
                              enabled ? color(c.inkSoft) : withOpacity(c.inkMuted, 0.6));
                };
                // Takes the full option.rect, not the inset cell, because the hit test passes the
                // full cell rectangle too; using the inset one would draw the buttons 12 px away
                // from where clicks are accepted.
                button(actionRect(option.rect, 0), AppIcon::visibility, true);
                button(actionRect(option.rect, 1), editable ? AppIcon::edit : AppIcon::lock, editable);
                break;
            }
            default: {
                font.setBold(index.column() == CustomerDirectoryModel::netSpendColumn);
                p.setFont(font);
                p.setPen(index.column() == CustomerDirectoryModel::contactColumn ||
                                 index.column() == CustomerDirectoryModel::locationColumn
                             ? color(c.inkSoft)
                             : color(c.ink));
                // The model decides the alignment, which sets the receipt and net spend columns to
                // the right and the others to the left.
                const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
                p.drawText(cell, align,
                           QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, cell.width()));
            }
        }
        p.restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(CustomerDirectoryView::kRowHeight);
        // Two 30 px buttons and 32 px of spacing make 92, the same width the constructor gives the
        // column.
        if (index.column() == CustomerDirectoryModel::actionsColumn) size.setWidth(2 * CustomerDirectoryView::kActionSize + 32);
        return size;
    }
};

}  // namespace

CustomerDirectoryView::CustomerDirectoryView(CustomerDirectoryModel* model, QWidget* parent)
    : QTableView(parent), _model(model) {
    setObjectName(QStringLiteral("customer-directory"));
    setAccessibleName(QStringLiteral("Customer directory"));
    // Must come before the header and selection set-up below: the header has no sections to
    // configure without a model, and setModel installs a new selection model, so a connection made
    // to an earlier one would not follow.
    setModel(model);
    // The view does not take ownership of a delegate, so it is given the view as parent.
    setItemDelegate(new DirectoryDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = horizontalHeader();
    header->setAccessibleName(QStringLiteral("Customer directory columns"));
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Sets all sections to stretch first; the three fixed columns are exceptions made afterwards
    // and would be undone if this call came later.
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(CustomerDirectoryModel::receiptsColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(CustomerDirectoryModel::netSpendColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(CustomerDirectoryModel::actionsColumn, QHeaderView::Fixed);
    header->resizeSection(CustomerDirectoryModel::receiptsColumn, 90);
    header->resizeSection(CustomerDirectoryModel::netSpendColumn, 130);
    header->resizeSection(CustomerDirectoryModel::actionsColumn, 2 * kActionSize + 32);
    // Fires for mouse and keyboard alike, but only when the row changes, so moving between cells
    // of one row sends nothing.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (current.isValid()) emit selectRequested(idAt(current.row()));
    });
}

QString CustomerDirectoryView::idAt(int row) const {
    // Column 0 is used because the model gives the id there even while the figure columns are
    // pending.
    return _model->index(row, 0).data(CustomerDirectoryModel::CustomerIdRole).toString();
}

// A missing id, or a customer not among the shown rows, clears the selection. That path needs no
// blocker, as clearing the selection leaves the current row alone and so emits no selectRequested.
void CustomerDirectoryView::setSelectedCustomerId(const std::optional<std::string>& id) {
    const std::optional<int> row = id ? _model->rowOfCustomer(*id) : std::nullopt;
    if (!row) {
        clearSelection();
        return;
    }
    // Without the blocker the new current row would come back to the owner as a selectRequested.
    // It also keeps the view's own slots from hearing of the change, which is why the viewport is
    // repainted by hand below.
    const QSignalBlocker quiet(selectionModel());
    const QModelIndex index = _model->index(*row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    viewport()->update();
}

QRect CustomerDirectoryView::viewActionRect(int row) const {
    return actionRect(visualRect(_model->index(row, CustomerDirectoryModel::actionsColumn)), 0);
}

QRect CustomerDirectoryView::editActionRect(int row) const {
    return actionRect(visualRect(_model->index(row, CustomerDirectoryModel::actionsColumn)), 1);
}

// The base class goes first so that its own handling of the release is complete before a signal
// lets the owner act. The event position and the action rectangles are both in viewport
// coordinates, so they compare directly. A click on the edit button while edits are paused does
// nothing.
void CustomerDirectoryView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    const QString id = idAt(index.row());
    if (viewActionRect(index.row()).contains(event->position().toPoint())) {
        emit viewRequested(id);
    } else if (editActionRect(index.row()).contains(event->position().toPoint())) {
        if (index.data(CustomerDirectoryModel::EditEnabledRole).toBool()) emit editRequested(id);
    }
}

void CustomerDirectoryView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit viewRequested(idAt(current.row()));
        return;
    }
    // Needs Control alone, so Ctrl+Shift+E goes on to the base class. While edits are paused the
    // key is still consumed, without a signal.
    if (current.isValid() && event->key() == Qt::Key_E && event->modifiers() == Qt::ControlModifier) {
        if (current.data(CustomerDirectoryModel::EditEnabledRole).toBool()) emit editRequested(idAt(current.row()));
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace pos
