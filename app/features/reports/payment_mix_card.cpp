/*
 * Reduces signed amounts per payment method to display rows with a share, a bar length and a net
 * total, and draws them as a card. PaymentMixModel::from does the arithmetic; rowsBody turns its
 * rows into widgets, each ending in a PaymentMixBar. The constructor and setData both go through
 * that model, but setData writes into the existing widgets when the labels and tones match. That
 * refresh finds widgets by object name, so the names given in rowsBody are a contract between the
 * two methods.
 */
#include "features/reports/payment_mix_card.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "design_system/components/operational_state_view.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

// Two passes are needed, because a row's share and bar length depend on totals known only after
// the last amount. Sizes count without their sign: 80 and -20 give a net of 60 but a total of 100,
// so the rows get 80% and 20% and the bars 1.0 and 0.25.
PaymentMixModel PaymentMixModel::from(const std::vector<TrendDatum>& data) {
    PaymentMixModel model;
    double largest = 0;
    double total = 0;
    for (const auto& datum : data) {
        if (std::fabs(datum.value) < 0.01) continue;
        model.rows.push_back({datum});
        largest = std::max(largest, std::fabs(datum.value));
        total += std::fabs(datum.value);
        model.net += datum.value;
    }
    if (model.rows.empty()) largest = 1;
    for (auto& row : model.rows) {
        const double magnitude = std::fabs(row.datum.value);
        // Each share is rounded alone, so the column need not add up to 100: three equal amounts
        // show 33% each.
        row.percent = total == 0 ? 0 : static_cast<int>(std::lround(magnitude / total * 100));
        row.fraction = largest == 0 ? 0 : std::clamp(magnitude / largest, 0.0, 1.0);
    }
    // A band around zero counts as neutral, so floating-point residue from amounts that cancel
    // does not colour the badge: 0.004 is neutral, -20 is a warning and 60 is info.
    model.netTone = model.net < -0.009 ? StatusTone::warning : (model.net < 0.01 ? StatusTone::neutral : StatusTone::info);
    model.netLabel = QStringLiteral("Net ") + QString::fromStdString(money::formatGhs(model.net));
    return model;
}

PaymentMixBar::PaymentMixBar(double fraction, StatusTone tone, QWidget* parent)
    : QWidget(parent), _fraction(fraction), _tone(tone) {
    setFixedHeight(7);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Takes the value as it is; the range 0 to 1 is kept by the clamp in PaymentMixModel::from.
void PaymentMixBar::setFraction(double fraction) {
    _fraction = fraction;
    update();
}

void PaymentMixBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const qreal radius = track.height() / 2;
    const auto& colors = appColors(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(colors.surfaceMuted));
    painter.drawRoundedRect(track, radius, radius);
    if (_fraction <= 0) return;
    QRectF filled = track;
    // The fill is at least as wide as it is high, so a tiny share still shows as a full round dot:
    // 0.01 of a 120 wide track is 1.2, drawn as 7.
    filled.setWidth(std::max(track.height(), track.width() * _fraction));
    painter.setBrush(color(StatusPalette::fromTheme(this, _tone).border));
    painter.drawRoundedRect(filled, radius, radius);
}

PaymentMixCard::PaymentMixCard(const std::vector<TrendDatum>& data, QWidget* parent)
    : SectionCard(nullptr, parent), _model(PaymentMixModel::from(data)) {
    setTitle(QStringLiteral("Payments"));
    setSubtitle(QStringLiteral("By method."));
    _net = new StatusBadge(_model.netLabel, _model.netTone, AppIcon::store);
    _net->setObjectName(QStringLiteral("paymentMixNet"));
    setTrailing(_net);
    setAccessibleName(QStringLiteral("Payment mix. ") + _model.netLabel);
    // rowsBody reads _model, which the initialiser list has already filled.
    setChild(rowsBody());
}

namespace {

QString amountText(const PaymentMixModel::Row& row) {
    return QString::fromStdString(money::formatGhs(row.datum.value));
}

QString rowName(const PaymentMixModel::Row& row) {
    return row.datum.label + QStringLiteral(", ") + QString::number(row.percent) + QStringLiteral("%, ") +
           amountText(row);
}

}  // namespace

// Builds from _model alone and returns a container without a parent, which the caller must hand to
// setChild.
QWidget* PaymentMixCard::rowsBody() const {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("paymentMixRows"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (_model.rows.empty()) {
        column->addWidget(new EmptyStateView(AppIcon::receipt, QStringLiteral("No payments yet"),
                                             QStringLiteral("Appears after checkout."), true));
    }
    for (const auto& row : _model.rows) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("paymentMixRow_") + row.datum.label);
        line->setAccessibleName(rowName(row));
        auto* rows = new QVBoxLayout(line);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(new StatusBadge(row.datum.label, row.datum.tone));
        auto* share = new ElidedLabel(QString::number(row.percent) + QStringLiteral("%"), TextRole::labelMedium);
        share->setObjectName(QStringLiteral("share"));
        share->setColorToken(&AppSemanticColors::inkMuted);
        top->addWidget(share);
        top->addStretch(1);
        auto* value = new ElidedLabel(amountText(row), TextRole::titleSmall);
        value->setObjectName(QStringLiteral("amount"));
        value->setRole(TextRole::titleSmall, 800);
        top->addWidget(value);
        rows->addLayout(top);
        rows->addWidget(new PaymentMixBar(row.fraction, row.datum.tone));
        column->addWidget(line);
    }
    return body;
}

void PaymentMixCard::setData(const std::vector<TrendDatum>& data) {
    PaymentMixModel next = PaymentMixModel::from(data);
    // A method's row keeps its label and tone: the same methods shown means the same rows.
    const auto sameRows = [&] {
        // Compared position by position, so a changed order also rebuilds the rows. Tone counts
        // because a PaymentMixBar takes it only at construction.
        if (next.rows.size() != _model.rows.size()) return false;
        for (std::size_t i = 0; i < next.rows.size(); ++i) {
            if (next.rows[i].datum.label != _model.rows[i].datum.label ||
                next.rows[i].datum.tone != _model.rows[i].datum.tone) {
                return false;
            }
        }
        return true;
    }();
    // next is moved from here on, so the comparison above has to run first.
    _model = std::move(next);
    _net->setLabel(_model.netLabel);
    _net->setTone(_model.netTone);
    setAccessibleName(QStringLiteral("Payment mix. ") + _model.netLabel);
    auto* shown = body()->findChild<QWidget*>(QStringLiteral("paymentMixRows"), Qt::FindDirectChildrenOnly);
    if (!sameRows || !shown) {
        if (shown) {
            shown->hide();
            shown->setParent(nullptr);  // lookups no longer find it; deleted by setChild
        }
        setChild(rowsBody());
        return;
    }
    for (const auto& row : _model.rows) {
        auto* line =
            shown->findChild<QWidget*>(QStringLiteral("paymentMixRow_") + row.datum.label, Qt::FindDirectChildrenOnly);
        line->setAccessibleName(rowName(row));
        line->findChild<ElidedLabel*>(QStringLiteral("share"))
            ->setText(QString::number(row.percent) + QStringLiteral("%"));
        line->findChild<ElidedLabel*>(QStringLiteral("amount"))->setText(amountText(row));
        line->findChild<PaymentMixBar*>()->setFraction(row.fraction);
    }
}

}  // namespace pos
