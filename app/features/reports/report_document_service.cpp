/*
 * Turns a report into a paged document, written as PDF or painted on a given device, or hands it
 * to the workbook builder for XLSX. buildBody feeds Layout with text lines and tables, Layout
 * measures each as a Block, paginate spreads the blocks over pages, and paintPage draws them.
 * Measuring is complete before painting begins, since every page prints the total page count.
 * Heights found while measuring are reused while painting, so fonts, padding, wrapping and gap
 * rules must stay the same in both. Lengths are in points, and paint scales the painter to match
 * the device.
 */
#include "features/reports/report_document_service.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>

#include "core_domain/services/receipt_numbers.h"
#include "core_domain/value_objects/date_time_text.h"
#include "design_system/foundation/display_format.h"
#include "features/reporting/report_text.h"
#include "reports/documents/report_workbook.h"

namespace pos {
namespace {

constexpr QRgb kBrandBlue = 0xFF0B6CF0;
constexpr QRgb kGrey = 0xFF6B7280;
constexpr QRgb kRule = 0xFFC8CDD5;
constexpr QRgb kHeaderFill = 0xFFE4EEFF;
constexpr double kCellPadding = 4;

// A cell's text wraps between words; only a word wider than the cell is broken inside.
QTextOption cellWrap(Qt::Alignment alignment) {
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// The height of `text` wrapped as a cell wraps it within `width`.
double wrappedHeight(const QFont& font, const QString& text, double width) {
    QTextLayout layout(text, font);
    layout.setTextOption(cellWrap(Qt::AlignLeft));
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the height is read: it is what breaks the text and fixes
        // this line's size.
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return height;
}
constexpr double kHeaderBand = 24;  // brand line, rule and the gap under it
constexpr double kFooterBand = 18;

struct Fonts {
    QString family;
};

// The Windows pair is embedded only when both files exist; anything else keeps the writer's default face.
Fonts documentFonts() {
    const char* windir = std::getenv("WINDIR");
    const QString root = windir ? QString::fromLocal8Bit(windir) : QStringLiteral("C:\\Windows");
    const QString regular = root + QStringLiteral("\\Fonts\\segoeui.ttf");
    const QString bold = root + QStringLiteral("\\Fonts\\segoeuib.ttf");
    if (QFile::exists(regular) && QFile::exists(bold)) {
        const int regularId = QFontDatabase::addApplicationFont(regular);
        // font() asks for bold by family name and setBold, so the bold face has to be registered
        // too, though its id is not kept.
        QFontDatabase::addApplicationFont(bold);
        const auto families = QFontDatabase::applicationFontFamilies(regularId);
        if (!families.isEmpty()) return {families.first()};
    }
    return {QFont().defaultFamily()};
}

QFont font(const Fonts& fonts, double points, bool bold = false) {
    QFont f(fonts.family);
    // Sizes in the layout's own units (points), so measuring and painting agree on every device.
    f.setPixelSize(qRound(points));
    f.setBold(bold);
    // No ligatures: "fi" in "Profit" must stay two letters for search and copy in PDF readers.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// Inside this function money::formatAmount still means the namespace, because the lookup of a name
// before :: ignores functions.
QString money(const ReportDocumentInput& input, double amount) {
    return QString::fromStdString(input.currencyCode + " " + money::formatAmount(amount));
}


struct Table {
    QStringList header;
    std::vector<double> weights;
    std::vector<QStringList> rows;
};

// One thing placed on a page: a line of text, or one row of a table.
struct Block {
    enum Kind { text, row } kind = text;
    QString content;
    QFont font;
    QRgb color = 0xFF111827;
    double gapBefore = 0;
    const Table* table = nullptr;
    int rowIndex = -1;  // -1: the header row
    double height = 0;
};

// Collects blocks in document order and splits them into pages. It keeps a reference to Fonts and
// hands out blocks that point at its own tables, so the Fonts object must outlive it and it must
// outlive the pages.
class Layout {
public:
    Layout(const Fonts& fonts, double width) : _fonts(fonts), _width(width) {}

    void text(const QString& content, double points, bool bold = false, double gapBefore = 0, QRgb color = 0xFF111827) {
        Block block{Block::text, content, font(_fonts, points, bold), color, gapBefore};
        block.height = QFontMetricsF(block.font).height();
        _blocks.push_back(block);
    }

    // An empty title adds no heading, and an empty table becomes a grey note instead of a lone
    // header row.
    void section(const QString& title, const Table& table) {
        if (!title.isEmpty()) text(title, 14, true, 14);
        if (table.rows.empty()) {
            text(QStringLiteral("No records for this period."), 9, false, 4, kGrey);
            return;
        }
        // Blocks keep the table's address. The copy outlives buildBody's local tables, and the
        // unique_ptr keeps it in place when _tables grows.
        _tables.push_back(std::make_unique<Table>(table));
        const Table* owned = _tables.back().get();
        addRow(owned, -1, 6);
        for (int i = 0; i < static_cast<int>(owned->rows.size()); ++i) addRow(owned, i, 0);
    }

    // Places the blocks on pages of `height`; a table's header row is repeated at the top of each new page.
    std::vector<std::vector<Block>> paginate(double height) const {
        std::vector<std::vector<Block>> pages(1);
        double y = 0;
        for (const auto& block : _blocks) {
            // The first block on a page gets no gap; paintPage applies the same rule with i > 0,
            // and the two must agree or blocks drift from their planned places.
            const double need = (pages.back().empty() ? 0 : block.gapBefore) + block.height;
            // A page that is still empty takes its block whatever the height, which avoids a blank
            // page before an oversized one. With 736 available, a 20 high row at y = 720 would end
            // at 740, so it opens a new page.
            if (y + need > height && !pages.back().empty()) {
                pages.emplace_back();
                y = 0;
                if (block.kind == Block::row && block.rowIndex >= 0) {
                    Block header = rowBlock(block.table, -1, 0);
                    pages.back().push_back(header);
                    y += header.height;
                }
            }
            y += (pages.back().empty() ? 0 : block.gapBefore) + block.height;
            pages.back().push_back(block);
        }
        return pages;
    }

    double width() const { return _width; }
    QFont cellFont(bool bold) const { return font(_fonts, 8, bold); }

    // Weights are relative, so their sum is free as long as it is not zero: 3 and 2 over 531
    // points give 318.6 and 212.4. Both measuring and painting call this, so wrapped heights fit
    // the drawn cells.
    std::vector<double> columnWidths(const Table& table) const {
        double total = 0;
        for (double w : table.weights) total += w;
        std::vector<double> widths;
        for (double w : table.weights) widths.push_back(_width * w / total);
        return widths;
    }

private:
    // The height is that of the tallest cell plus padding above and below, and never less than one
    // line, so a row of empty cells keeps its height.
    Block rowBlock(const Table* table, int index, double gapBefore) const {
        Block block{Block::row, {}, cellFont(index < 0), 0xFF111827, gapBefore, table, index};
        const QStringList& cells = index < 0 ? table->header : table->rows[static_cast<std::size_t>(index)];
        const QFontMetricsF metrics(block.font);
        const auto widths = columnWidths(*table);
        double tallest = metrics.height();
        for (int c = 0; c < cells.size() && c < static_cast<int>(widths.size()); ++c) {
            const double inner = widths[static_cast<std::size_t>(c)] - 2 * kCellPadding;
            // Most cells fit on one line; only the others pay for a wrapped measurement.
            if (metrics.horizontalAdvance(cells[c]) <= inner) continue;
            tallest = std::max(tallest, wrappedHeight(block.font, cells[c], inner));
        }
        block.height = tallest + 2 * kCellPadding;
        return block;
    }

    void addRow(const Table* table, int index, double gapBefore) { _blocks.push_back(rowBlock(table, index, gapBefore)); }

    const Fonts& _fonts;
    double _width;
    std::vector<Block> _blocks;
    std::vector<std::unique_ptr<Table>> _tables;
};

// The order of the calls is the order in the document. Cells are matched to columns by position,
// so header, weights and the cells of each row must be changed together.
void buildBody(Layout& layout, const ReportDocumentInput& input) {
    const auto& report = input.summary;
    layout.text(toQString(input.storeName), 22, true);
    layout.text(toQString(input.branchLabel + " | " + input.periodLabel), 11, false, 4);
    layout.text(toQString(input.filterSummary), 10, false, 2, kGrey);
    layout.text(QStringLiteral("Summary"), 16, true, 14);

    Table summary{{"Metric", "Value"}, {3, 2}, {}};
    const auto amount = [&](const char* label, double value) { summary.rows.push_back({label, money(input, value)}); };
    amount("Net sales", report.netSales);
    amount("Gross sales", report.grossSales);
    amount("Refunds", report.refunds);
    amount("Discounts", report.discounts);
    amount("Tax", report.tax);
    amount("Cost of goods", report.costOfGoodsSold);
    amount("Profit", report.profit);
    summary.rows.push_back({"Transactions", QString::number(report.transactionCount())});
    summary.rows.push_back({"Items sold", QString::number(report.itemCount)});
    amount("Average sale", report.averageSaleValue());
    layout.section(QString(), summary);

    Table payments{{"Method", "Transactions", "Amount"}, {2, 1, 1.4}, {}};
    for (const auto& line : report.paymentBreakdown) {
        payments.rows.push_back({toQString(std::string(label(line.method))), QString::number(line.transactionCount()),
                                 money(input, line.amount)});
    }
    layout.section(QStringLiteral("Payments"), payments);

    Table items{{"Item", "SKU", "Qty", "Revenue", "Profit"}, {3, 1.6, 0.8, 1.4, 1.4}, {}};
    for (const auto& line : report.productPerformance) {
        // An item without a SKU gets an empty cell, which keeps the later cells under their
        // headings.
        items.rows.push_back({toQString(line.productName), toQString(line.sku.value_or("")), QString::number(line.quantity),
                              money(input, line.revenue), money(input, line.profit())});
    }
    layout.section(QStringLiteral("Item performance"), items);

    Table sales{{"Date", "Receipt", "Operator", "Customer", "Status", "Total"}, {1.5, 2, 1.3, 1.5, 1, 1.2}, {}};
    for (const auto& sale : report.sales) {
        sales.rows.push_back({toQString(shortDateTime(sale.createdAt)), toQString(receiptNumberForSale(sale)),
                              toQString(report_words::staffLabel(input, sale.operatorId)),
                              toQString(report_words::customerLabel(sale)), toQString(report_words::titleWord(name(sale.status))),
                              money(input, sale.totalAmount)});
    }
    layout.section(QStringLiteral("Sales"), sales);

    Table stock{{"SKU", "Item", "On hand", "Reorder", "Unit price", "Status"}, {1.4, 2.6, 0.9, 0.9, 1.3, 1.2}, {}};
    for (const auto& product : input.products) {
        stock.rows.push_back({toQString(product.sku), toQString(product.name), QString::number(product.stockOnHand),
                              QString::number(product.reorderLevel), money(input, product.unitPrice),
                              toQString(report_words::stockStatus(product))});
    }
    layout.section(QStringLiteral("Stock"), stock);
}

// Walks the columns, not the cells, so a row with fewer cells still gets its full grid.
void paintRow(QPainter& painter, const Layout& layout, const Block& block, double y) {
    const auto widths = layout.columnWidths(*block.table);
    const bool header = block.rowIndex < 0;
    const QStringList& cells = header ? block.table->header : block.table->rows[static_cast<std::size_t>(block.rowIndex)];
    painter.setFont(block.font);
    double x = 0;
    for (std::size_t c = 0; c < widths.size(); ++c) {
        const QRectF cell(x, y, widths[c], block.height);
        if (header) painter.fillRect(cell, QColor::fromRgba(kHeaderFill));
        painter.setPen(QPen(QColor::fromRgba(kRule), 0.5));
        painter.drawRect(cell);
        painter.setPen(QColor::fromRgba(block.color));
        const QRectF inner = cell.adjusted(kCellPadding, kCellPadding, -kCellPadding, -kCellPadding);
        const QTextOption wrap = cellWrap(header ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignTop));
        if (static_cast<int>(c) < cells.size()) painter.drawText(inner, cells[static_cast<int>(c)], wrap);
        x += widths[c];
    }
}

// Coordinates start at the top left of the printable area. The header band comes first, then the
// body of the given height, then the footer; blocks are stacked from kHeaderBand by the heights
// paginate counted with.
void paintPage(QPainter& painter, const Layout& layout, const Fonts& fonts, const std::vector<Block>& blocks,
               int page, int pages, double height, const QString& footer) {
    const double width = layout.width();
    painter.setFont(font(fonts, 10, true));
    painter.setPen(QColor::fromRgba(kBrandBlue));
    painter.drawText(QRectF(0, 0, width, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("NELBAR POS"));
    painter.setFont(font(fonts, 9));
    painter.setPen(QColor::fromRgba(kGrey));
    painter.drawText(QRectF(0, 0, width, 14), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("Page %1 of %2").arg(page).arg(pages));
    painter.setPen(QPen(QColor::fromRgba(kRule), 1));
    painter.drawLine(QPointF(0, 16), QPointF(width, 16));

    double y = kHeaderBand;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& block = blocks[i];
        if (i > 0) y += block.gapBefore;
        if (block.kind == Block::text) {
            painter.setFont(block.font);
            painter.setPen(QColor::fromRgba(block.color));
            painter.drawText(QRectF(0, y, width, block.height), Qt::AlignLeft | Qt::AlignVCenter, block.content);
        } else {
            paintRow(painter, layout, block, y);
        }
        y += block.height;
    }
    painter.setFont(font(fonts, 8));
    painter.setPen(QColor::fromRgba(kGrey));
    // The 4 taken off the band's height makes up for the 4 added to its top: with a body of 736
    // the box runs from 764 to 778, the full height of the area.
    painter.drawText(QRectF(0, kHeaderBand + height + 4, width, kFooterBand - 4), Qt::AlignLeft | Qt::AlignVCenter,
                     footer);
}

}  // namespace

// Draws on any paged device and returns the number of pages, which is at least one. The device
// must already have its page layout, since everything is measured from it, and no other painter
// may be active on it.
int ReportDocumentService::paint(const ReportDocumentInput& input, QPagedPaintDevice& device) {
    const Fonts fonts = documentFonts();
    const QRectF area = device.pageLayout().paintRect(QPageLayout::Point);
    Layout layout(fonts, area.width());
    buildBody(layout, input);
    // A4 with margins of 32 leaves 842 - 64 = 778 points, and the two bands leave 736 for blocks.
    const double bodyHeight = area.height() - kHeaderBand - kFooterBand;
    const auto pages = layout.paginate(bodyHeight);
    const QString footer = QStringLiteral("Generated %1. Local report data from Nelbar POS.")
                               .arg(toQString(shortDateTime(input.generatedAt)));

    QPainter painter(&device);
    if (!painter.isActive()) throw std::runtime_error("The report could not be laid out on this page.");
    // Points everywhere, whatever the device's resolution.
    painter.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // A device starts on its first page, so newPage runs only between pages.
        if (i > 0) device.newPage();
        paintPage(painter, layout, fonts, pages[i], static_cast<int>(i) + 1, static_cast<int>(pages.size()), bodyHeight,
                  footer);
    }
    painter.end();
    return static_cast<int>(pages.size());
}

QByteArray ReportDocumentService::buildPdf(const ReportDocumentInput& input) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer is scoped so that it is gone before the buffer is closed and the bytes are
        // read.
        QPdfWriter writer(&buffer);
        writer.setTitle(toQString(input.storeName + " sales report"));
        writer.setCreator(QStringLiteral("Nelbar POS"));
        // At 72 dots per inch a device unit is one point, so the scaling in paint becomes 1.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(32, 32, 32, 32),
                                         QPageLayout::Point));
        paint(input, writer);
    }
    buffer.close();
    if (bytes.isEmpty()) throw std::runtime_error("The PDF report could not be written.");
    return bytes;
}

QByteArray ReportDocumentService::buildXlsx(const ReportDocumentInput& input) {
    const auto bytes = buildReportWorkbook(input);
    // The size is passed explicitly because a workbook may contain zero bytes, and the constructor
    // copies, so the result outlives the local buffer.
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace pos
