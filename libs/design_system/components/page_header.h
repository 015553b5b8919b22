#pragma once

#include <QWidget>

namespace pos {

class AdaptiveRowLayout;
class ElidedLabel;

// Opens a page: an upper-case eyebrow, the title and a muted description, with an optional trailing control
// beside the heading from 640 wide or under it (aligned right) when narrower. Narrow headers use a smaller title
// and allow more lines.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactBelow = 640;

    explicit PageHeader(const QString& title, const QString& description = {}, const QString& eyebrow = {},
                        QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDescription(const QString& description);
    void setEyebrow(const QString& eyebrow);
    // The header takes ownership; nullptr removes the trailing control.
    void setTrailing(QWidget* trailing);
    bool isCompact() const { return _compact; }

    ElidedLabel* eyebrowLabel() const { return _eyebrow; }
    ElidedLabel* titleLabel() const { return _title; }
    ElidedLabel* descriptionLabel() const { return _description; }

private:
    void setCompact(bool compact);

    AdaptiveRowLayout* _row;
    ElidedLabel* _eyebrow;
    ElidedLabel* _title;
    ElidedLabel* _description;
    QWidget* _descriptionGap;
    bool _compact = false;
};

}  // namespace pos
