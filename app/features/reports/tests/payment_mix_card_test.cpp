/*
 * Checks how payment totals per tender become the rows, bar lengths and net badge of the payment
 * mix. The first test runs the model alone over a table of cases; the second builds the card and
 * finds its child widgets by object name.
 */
#include <gtest/gtest.h>

#include "design_system/components/operational_state_view.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "features/reports/payment_mix_card.h"
#include "test_support/qt_application.h"

namespace pos {
namespace {

TEST(PaymentMix, SharesBarsAndNetBadge) {
    struct Row {
        QString label;
        int percent;
        double fraction;
    };
    struct Case {
        const char* name;
        std::vector<TrendDatum> data;
        std::vector<Row> rows;
        QString badge;
        StatusTone tone;
    };
    // Percent is a tender's share of the summed magnitudes, and fraction is its size against the
    // largest one. For -30 and 10 the magnitudes total 40, giving 75% and 25%, with bars of 1 and
    // 10/30. The badge keeps the sign: -30 + 10 = -20.
    const std::vector<Case> cases = {
        {"all zero",
         {{"Cash", 0, StatusTone::success}, {"MoMo", 0, StatusTone::info}, {"Card", 0, StatusTone::warning},
          {"Other", 0, StatusTone::neutral}},
         {},
         "Net GHS 0.00",
         StatusTone::neutral},
        {"dust dropped", {{"Cash", 100, StatusTone::success}, {"Card", 0.004, StatusTone::warning}},
         {{"Cash", 100, 1.0}}, "Net GHS 100.00", StatusTone::info},
        {"refunds above sales", {{"Cash", -30, StatusTone::success}, {"MoMo", 10, StatusTone::info}},
         {{"Cash", 75, 1.0}, {"MoMo", 25, 1.0 / 3}}, "Net GHS -20.00", StatusTone::warning},
        {"input order kept", {{"Cash", 1, StatusTone::success}, {"Card", 3, StatusTone::warning}},
         {{"Cash", 25, 1.0 / 3}, {"Card", 75, 1.0}}, "Net GHS 4.00", StatusTone::info},
    };
    for (const auto& c : cases) {
        const auto model = PaymentMixModel::from(c.data);
        // Stops here on a mismatch, because the loop below indexes the model's rows by the
        // expected count.
        ASSERT_EQ(model.rows.size(), c.rows.size()) << c.name;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(model.rows[i].datum.label, c.rows[i].label) << c.name;
            EXPECT_EQ(model.rows[i].percent, c.rows[i].percent) << c.name;
            EXPECT_NEAR(model.rows[i].fraction, c.rows[i].fraction, 1e-9) << c.name;
        }
        EXPECT_EQ(model.netLabel, c.badge) << c.name;
        EXPECT_EQ(model.netTone, c.tone) << c.name;
    }
}

TEST(PaymentMix, CardShowsRowsOrTheEmptyView) {
    // Qt needs an application object before any widget is built.
    test::qtApplication();
    PaymentMixCard empty({{"Cash", 0, StatusTone::success}});
    ASSERT_NE(empty.findChild<EmptyStateView*>(), nullptr);
    EXPECT_EQ(empty.findChild<EmptyStateView*>()->titleLabel()->text(), "No payments yet");
    EXPECT_EQ(empty.findChild<StatusBadge*>(QStringLiteral("paymentMixNet"))->label(), "Net GHS 0.00");

    PaymentMixCard card({{"Cash", -30, StatusTone::success}, {"MoMo", 10, StatusTone::info}});
    EXPECT_EQ(card.findChild<EmptyStateView*>(), nullptr);
    auto* cash = card.findChild<QWidget*>(QStringLiteral("paymentMixRow_Cash"));
    ASSERT_NE(cash, nullptr);
    // The share ignores the sign, while the amount read out keeps it.
    EXPECT_EQ(cash->accessibleName(), "Cash, 75%, GHS -30.00");
    EXPECT_EQ(card.findChild<StatusBadge*>(QStringLiteral("paymentMixNet"))->tone(), StatusTone::warning);
}

}  // namespace
}  // namespace pos
