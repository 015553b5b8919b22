#pragma once

#include <vector>

#include <QString>
#include <QWidget>

#include "design_system/components/section_card.h"
#include "design_system/foundation/status_palette.h"

namespace pos {

class StatusBadge;

// A labelled signed amount with the tone of its bar.
struct TrendDatum {
    QString label;
    double value = 0;
    StatusTone tone = StatusTone::neutral;
};

// What the card draws: amounts under 0.01 are dropped before anything is computed.
struct PaymentMixModel {
    struct Row {
        TrendDatum datum;
        int percent = 0;        // share of the absolute total, rounded
        double fraction = 0;    // of the largest absolute amount, 0..1
    };
    std::vector<Row> rows;
    double net = 0;
    StatusTone netTone = StatusTone::neutral;
    QString netLabel;  // "Net GHS -20.00"

    static PaymentMixModel from(const std::vector<TrendDatum>& data);
};

// How a report's money splits over payment methods, in the order given.
class PaymentMixCard : public SectionCard {
    Q_OBJECT
public:
    explicit PaymentMixCard(const std::vector<TrendDatum>& data, QWidget* parent = nullptr);
    const PaymentMixModel& model() const { return _model; }
    // Other amounts: the rows shown are set in place when the methods shown are the same, else made again.
    void setData(const std::vector<TrendDatum>& data);

private:
    QWidget* rowsBody() const;

    PaymentMixModel _model;
    StatusBadge* _net;
};

// A rounded bar on a light track, filled to a fraction in a tone's border colour.
class PaymentMixBar : public QWidget {
    Q_OBJECT
public:
    PaymentMixBar(double fraction, StatusTone tone, QWidget* parent = nullptr);
    double fraction() const { return _fraction; }
    void setFraction(double fraction);
    QSize sizeHint() const override { return {120, 7}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _fraction;
    StatusTone _tone;
};

}  // namespace pos
