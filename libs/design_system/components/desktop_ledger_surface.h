#pragma once

#include "design_system/foundation/surface_box.h"

namespace pos {

class AdaptiveRowLayout;
class ElidedLabel;
class StatusBadge;

// The titled box of a list page: a heading with the record count, an optional column header between two
// dividers, and the body (or the empty view). Placed where its height is not bounded (a scrolling page with
// room to spare below), the body is exactly `fallbackHeight` high; in a fixed pane it fills what is left.
class DesktopLedgerSurface : public SurfaceBox {
    Q_OBJECT
public:
    static constexpr int kBadgeBesideFrom = 520;

    explicit DesktopLedgerSurface(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setRecordCount(int count);
    int recordCount() const { return _count; }
    // The surface takes ownership of header, body and empty child; nullptr removes.
    void setHeader(QWidget* header);
    void setBody(QWidget* body);
    void setEmptyChild(QWidget* emptyChild);
    void setShowEmpty(bool showEmpty);
    void setFallbackHeight(int height);

    // "1 record", "0 records", "12 records".
    static QString recordCountAnnouncement(int count);

    QWidget* heading() const { return _heading; }
    ElidedLabel* titleLabel() const { return _title; }
    StatusBadge* countBadge() const { return _badge; }
    bool isBadgeBeside() const;
    // The body or the empty child, whichever is shown.
    QWidget* shownBody() const;
    // The parents a header and a body are best made with: placed there, they are not moved again.
    QWidget* headerHost() const { return _headerHost; }
    QWidget* bodyHost() const { return _bodyHost; }

private:
    void refreshBody();
    void setSlot(QWidget*& slot, QWidget* widget);

    QWidget* _heading;
    AdaptiveRowLayout* _headingRow;
    ElidedLabel* _title;
    ElidedLabel* _subtitle;
    StatusBadge* _badge;
    QWidget* _headerTop;
    QWidget* _headerBottom;
    QWidget* _headerHost;
    QWidget* _bodyHost;
    QWidget* _header = nullptr;
    QWidget* _body = nullptr;
    QWidget* _empty = nullptr;
    bool _showEmpty = false;
    int _count = 0;
};

}  // namespace pos
